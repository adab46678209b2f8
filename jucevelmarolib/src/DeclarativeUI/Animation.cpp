/*
 * Builds timer-driven animations of one SmartComponent from skin XML and runs them. Create checks
 * the node and passes its values to the constructor, which loads the image sequence for the
 * current skin, registers a ReloadSkin slot that reloads it, and then listens to the target.
 * Toggle-state and visibility callbacks call Start, which resets mCurrentStep and restarts the
 * timer. Each timerCallback then sets the fade opacity, draws one image over the target's
 * offscreen graphics and rearms the timer. After the last step it hides the target if its recorded
 * visibility is false, and the step returns to idle (-1).
 */
#include "jucevelmarolib/src/DeclarativeUI/Animation.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
namespace
{
constexpr int kLineTime = 190;
constexpr int kLineSteps = 193;
constexpr int kLineType = 196;
constexpr int kLineNotButton = 200;
constexpr int kLineUnknownType = 203;
constexpr int kLineTooManySteps = 206;
constexpr const char* kCreate = "Velmaro::JuceVelmaroLib::DeclarativeUI::Animation::Create";

// Each step may load an image: a skin cannot make the editor load without end.
constexpr long kMaxSteps = 10000;

// Returns a pointer into inText's own buffer, so the result is valid only while inText lives
// unchanged; the cast to unsigned char keeps bytes above 127 valid for std::isspace.
const char* SkipBlanks(const std::string& inText)
{
    const char* text = inText.c_str();
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text)) != 0)
        ++text;
    return text;
}

// The leading decimal number of the text, in the "C" notation whatever the locale; 0 without one (or for a
// number that is not finite).
float LeadingFloat(const std::string& inText)
{
    const char* text = SkipBlanks(inText);
    // std::from_chars does not accept a leading '+', so it is skipped here: " +2.5px" reads 2.5,
    // and "abc" or "inf" gives 0.
    if (*text == '+')
        ++text;
    double value = 0.0;
    const char* end = text + std::char_traits<char>::length(text);
    if (std::from_chars(text, end, value, std::chars_format::general).ec != std::errc() || !std::isfinite(value))
        return 0.0f;
    return static_cast<float>(value);
}
} // namespace

Animation::Animation(const std::string& inName, SmartComponent* inTarget, int inTime, int inSteps,
                     const std::string& inType, const std::string& inImagePath, const std::string& inSkin,
                     bool inReverse, float inAlphaBegin, float inAlphaEnd)
    : ISmartComponentListener(inName),
      mTarget(inTarget),
      mTime(inTime),
      mSteps(inSteps),
      mReverse(inReverse),
      mType(inType),
      mImagePath(inImagePath),
      mAlphaBegin(inAlphaBegin),
      mAlphaEnd(inAlphaEnd),
      // The end of an animation hides the target when this is false: start from what the target shows.
      mRecordedVisibility(inTarget != nullptr && inTarget->isVisible())
{
    // The slot catches and logs so that a failed reload does not escape into the emitter; mImages
    // then holds only the images loaded before the failure.
    RegisterSlot("ReloadSkin", kSignalString, SlotString([this](const std::string& inNewSkin) {
                     try
                     {
                         LoadImageSequence(inNewSkin);
                     }
                     catch (const std::exception& e)
                     {
                         LOG_CATCH("gui", "Velmaro::JuceVelmaroLib::DeclarativeUI::Animation ReloadSkin", e);
                     }
                 }));
    // Loaded before listening: a failed load leaves nothing registered on the target.
    LoadImageSequence(inSkin);
    if (mTarget != nullptr)
        mTarget->AddListeners(this);
}

Animation::~Animation()
{
    // The timer is stopped first, so no further tick is scheduled for an object being destroyed.
    stopTimer();
    // mTarget is null once onSmartComponentDeleted has run, so a destroyed target is not touched
    // here.
    if (mTarget != nullptr)
        mTarget->RemoveListeners(this);
}

Animation* Animation::Create(const xml_tools::Node* inNode, const std::string& inName, SmartComponent* inTarget,
                             const UIBuilderContext& inContext)
{
    const xml_tools::Attribute* time = inNode->first_attribute("time-ms");
    xml_tools::GetRequiredAttribute(time, __FILE__, kLineTime, "time-ms");
    const xml_tools::Attribute* steps = inNode->first_attribute("nb-step");
    xml_tools::GetRequiredAttribute(steps, __FILE__, kLineSteps, "nb-step");
    const xml_tools::Attribute* type = inNode->first_attribute("type");
    xml_tools::GetRequiredAttribute(type, __FILE__, kLineType, "type");
    if (inTarget == nullptr)
        throw CException("No component to animate for animation " + inName, kCreate, kLineNotButton);

    // "on" and "off" react to a button's toggle state, so they need a Button target; "show" and
    // "hide" react to visibility changes.
    const std::string kind = AttributeText(type);
    if (kind == "on" || kind == "off")
    {
        if (dynamic_cast<Button*>(inTarget) == nullptr)
            throw CException(inTarget->getName().toStdString() + " should be a button to have access to type on or off",
                             kCreate, kLineNotButton);
    }
    else if (kind != "show" && kind != "hide")
        throw CException("Type not known for animation " + inName + ". Enabled are show or hide", kCreate,
                         kLineUnknownType);

    // Only an upper bound is checked: zero or negative step counts pass, and such an animation
    // ends on its first tick.
    const int stepCount = ReadLeadingInt(AttributeText(steps));
    if (stepCount > kMaxSteps)
        throw CException("Animation " + inName + " has " + std::to_string(stepCount) + " steps, at most " +
                             std::to_string(kMaxSteps) + " are allowed",
                         kCreate, kLineTooManySteps);

    const xml_tools::Attribute* imagePath = inNode->first_attribute("img-path");
    const xml_tools::Attribute* reverse = inNode->first_attribute("reverse");
    // A missing "reverse" attribute means forward order.
    const bool reversed = reverse != nullptr && xml_tools::GetBoolAttribute(reverse, inName);

    // -1 disables fading, because timerCallback fades only when both values are at least 0.
    // "alpha-fading" supplies defaults and explicit values override them: type "show" with
    // alpha-fading and alpha-end="0.5" gives begin 0 and end 0.5.
    float begin = -1.0f;
    float end = -1.0f;
    if (inNode->first_attribute("alpha-fading") != nullptr)
    {
        begin = kind == "show" ? 0.0f : 1.0f;
        end = kind == "show" ? 1.0f : 0.0f;
    }
    if (const xml_tools::Attribute* alphaBegin = inNode->first_attribute("alpha-begin"))
        begin = LeadingFloat(AttributeText(alphaBegin));
    if (const xml_tools::Attribute* alphaEnd = inNode->first_attribute("alpha-end"))
        end = LeadingFloat(AttributeText(alphaEnd));

    return new Animation(inName, inTarget, ReadLeadingInt(AttributeText(time)), stepCount, kind,
                         imagePath != nullptr ? AttributeText(imagePath) : std::string(), inContext.mCurrentSkin,
                         reversed, begin, end);
}

void Animation::LoadImageSequence(const std::string& inSkin)
{
    // Cleared first, so a skin reload replaces the old sequence. An empty image path leaves no
    // images, and the timer then only fades.
    mImages.clear();
    if (mImagePath.empty())
        return;
    VelmaroImageManager* images = VelmaroImageManager::GetInstance();
    for (int i = 1; i <= mSteps; ++i)
    {
        // With path "anim/fade", 3 steps and reverse set, k runs 3, 2, 1 and loads
        // "anim/fade3.png", "anim/fade2.png", "anim/fade1.png" in that order.
        const int k = mReverse ? mSteps - i + 1 : i;
        mImages.push_back(images->GetImage(mImagePath + std::to_string(k) + ".png", inSkin));
    }
}

void Animation::Start()
{
    // A start during a running animation restarts it from step 0 instead of running two sequences.
    mCurrentStep = 0;
    if (isTimerRunning())
        stopTimer();
    startTimer(0);
}

void Animation::onSmartComponentStateChanged(SmartComponent* inComponent)
{
    const auto* button = dynamic_cast<Button*>(inComponent);
    if (button == nullptr)
        return;
    // Only the transition that matches the type starts the animation: "on" plays when the button
    // turns on, "off" when it turns off.
    const bool on = button->GetToggleState();
    if ((on && mType == "on") || (!on && mType == "off"))
        Start();
}

bool Animation::onSmartComponentVisibilityChange(SmartComponent* inComponent, bool inShown)
{
    // The first notification only records the state and lets it through, because the visibility
    // taken at construction may not yet be settled.
    if (!mVisibilityKnown)
    {
        mRecordedVisibility = inShown;
        mVisibilityKnown = true;
        return true;
    }
    // A repeated state is refused, so the animation does not restart.
    if (inShown == mRecordedVisibility)
        return false;

    mRecordedVisibility = inShown;
    CLog::Log("gui", CLog::kNotice, "I'm visible ", inShown ? 1 : 0, " :", inComponent->getName().toStdString(),
              " for animation ", GetName());
    // Any running animation is cut short before the new transition starts.
    mCurrentStep = 0;
    if (isTimerRunning())
        stopTimer();

    if (inShown)
    {
        // Shown at once, without asking the listeners again; the fade (if any) runs over it.
        if (mTarget != nullptr)
            mTarget->juce::Component::setVisible(true);
        // For other types the target is made fully opaque, undoing any opacity left by an earlier
        // fade.
        if (mType == "show")
            Start();
        else if (mTarget != nullptr)
            mTarget->setAlpha(1.0f);
        // false, because the target has already been shown above.
        return false;
    }
    // Refusing the hide keeps the target visible while it fades; the last tick sees
    // mRecordedVisibility false and hides it.
    if (mType == "hide")
    {
        // The end of the animation hides the target.
        Start();
        return false;
    }
    // Types other than "hide" do not animate the hide and let it happen.
    return true;
}

void Animation::onSmartComponentDeleted(SmartComponent* /*inComponent*/)
{
    // Clearing mTarget makes later ticks return early and keeps the destructor from unregistering
    // from a dead component.
    stopTimer();
    mTarget = nullptr;
}

void Animation::timerCallback()
{
    if (mTarget == nullptr)
        return;
    try
    {
        const int steps = mSteps;
        const int step = mCurrentStep;
        // End of the run. With zero or negative steps the first tick lands here, so the division
        // further down never sees a zero step count.
        if (step >= steps)
        {
            mCurrentStep = -1;
            stopTimer();
            if (!mRecordedVisibility)
                mTarget->juce::Component::setVisible(false);
            mTarget->ReleaseOffscreenImage();
            mTarget->repaint();
            return;
        }
        if (mAlphaBegin >= 0.0f && mAlphaEnd >= 0.0f)
        {
            // A single step shows the final opacity.
            const double f = steps > 1 ? static_cast<double>(step) / (steps - 1) : 1.0;
            const double begin = mAlphaBegin;
            const double end = mAlphaEnd;
            // Linear interpolation between the two opacities. With the hide defaults (begin 1, end
            // 0) and 5 steps, f is 0, 0.25, 0.5, 0.75, 1, and alpha is 1, 0.75, 0.5, 0.25, 0.
            const double alpha = begin < end ? begin + f * (end - begin) : 1.0 - (f * (begin - end) + end);
            mTarget->setAlpha(static_cast<float>(alpha));
        }
        // With no image path mImages is empty and this is skipped; each image is scaled to the
        // target's full size.
        if (step >= 0 && static_cast<std::size_t>(step) < mImages.size())
        {
            const juce::Image& image = mImages[static_cast<std::size_t>(step)];
            if (juce::Graphics* overlay = mTarget->GetOffscreenGraphics())
                overlay->drawImage(image, 0, 0, mTarget->getWidth(), mTarget->getHeight(), 0, 0, image.getWidth(),
                                   image.getHeight());
        }
        mTarget->repaint();
        ++mCurrentStep;
        // Integer division spreads the total time evenly over the steps: 500 ms over 10 steps
        // rearms every 50 ms, and 100 ms over 3 steps every 33 ms.
        startTimer(mTime / steps);
    }
    catch (const std::exception& e)
    {
        // A failing step stops the run and returns it to idle, so the error is logged once rather
        // than on every tick.
        stopTimer();
        mCurrentStep = -1;
        LOG_CATCH("gui", "Velmaro::JuceVelmaroLib::DeclarativeUI::Animation::timerCallback", e);
    }
}
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
