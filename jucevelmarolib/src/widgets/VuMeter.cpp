/*
 * Builds and drives the level meter. Create reads the skin element, where "horizontal" defaults to
 * off, "go-back-to-zero" to on, and "fg-image" is required. In peak mode UpdateView only wakes the
 * timer. timerCallback then reads the parameter, maps it through LinearToMeterPosition, jumps to
 * each new peak and lowers the level step by step, and stops once level and count reach zero. In
 * direct mode UpdateView clamps the raw value to 0..1 and repaints only when it differs.
 * DrawComponent reveals the part of the foreground image that matches mLevel.
 */
#include "jucevelmarolib/src/widgets/VuMeter.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
using DeclarativeUI::AttributeText;
// Each fall step removes this share of the peak, so ten steps take a peak of 0.8 down by 0.08 at a
// time to zero.
constexpr float kFallFraction = 0.1f;
constexpr float kLowestDecibels = -120.0f;
constexpr float kHighestDecibels = 6.0f;

} // namespace

VuMeter::VuMeter(const std::string& inName, DeclarativeUI::IParameterControllerGenerator* inGenerator,
                 std::uint32_t inParamId, const juce::Image& inForegroundImage, bool inVertical, bool inGoBackToZero)
    : SmartComponent(inName),
      IViewControlled(inGenerator, inParamId, this),
      mIsVertical(inVertical),
      mGoBackToZero(inGoBackToZero),
      mForegroundImage(inForegroundImage)
{
    UpdateOpacity();
    // At rest the timer sleeps: a meter made in silence waits for its parameter's first change.
    if (mGoBackToZero && HasLevelToShow())
        startTimer(kTimerIntervalMs);
}

VuMeter::~VuMeter()
{
    stopTimer();
}

VuMeter* VuMeter::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                         const DeclarativeUI::UIBuilderContext& inContext)
{
    const xml_tools::Attribute* horizontal = inNode->first_attribute("horizontal");
    const bool isHorizontal = horizontal != nullptr && xml_tools::GetBoolAttribute(horizontal, inTitle);
    const xml_tools::Attribute* goBack = inNode->first_attribute("go-back-to-zero");
    const bool goBackToZero = goBack == nullptr || xml_tools::GetBoolAttribute(goBack, inTitle);
    const xml_tools::Attribute* imageAttribute = inNode->first_attribute("fg-image");
    XML_REQUIRED_ATTRIBUTE(imageAttribute, "fg-image");
    const std::string path =
        DeclarativeUI::SubstituteConstants(AttributeText(imageAttribute), inContext.mStringConstants);
    const juce::Image image = VelmaroImageManager::GetInstance()->GetImage(path, "");
    const DeclarativeUI::ParamAttributes parameters =
        DeclarativeUI::ReadParameterAttributes(inNode, inTitle, inContext);

    // Held in a unique_ptr so that a throw from ApplyParameterAttributes or the tooltip step frees
    // the meter; the caller gets ownership only on success.
    std::unique_ptr<VuMeter> meter(
        new VuMeter(inTitle, inContext.mGenerator, parameters.mId, image, !isHorizontal, goBackToZero));
    DeclarativeUI::ApplyParameterAttributes(inNode, inTitle, inContext, parameters, *meter);
    if (inContext.mParamTooltipManager != nullptr && parameters.mTooltip)
        inContext.mParamTooltipManager->RecordComponent(meter.get(), meter.get());
    return meter.release();
}

float VuMeter::LinearToMeterPosition(float inValue)
{
    // Computed once: about 1e-6 and 1.995 as amplitudes, and about -4.932 and 1.817 as cube roots
    // of the decibel bounds.
    static const float kLowest = std::pow(10.0f, kLowestDecibels / 20.0f);
    static const float kHighest = std::pow(10.0f, kHighestDecibels / 20.0f);
    static const float kCbrtLowest = std::cbrt(kLowestDecibels);
    static const float kCbrtHighest = std::cbrt(kHighestDecibels);

    // Not a number falls to the bottom with everything below -120 dB.
    float value = inValue >= kLowest ? inValue : kLowest;
    value = std::min(value, kHighest);
    const float decibels = 20.0f * std::log10(value);
    // For 1.0 (0 dB) the position is (0 + 4.932) / (1.817 + 4.932), about 0.731; -120 dB gives 0
    // and +6 dB gives 1.
    const float position = (std::cbrt(decibels) - kCbrtLowest) / (kCbrtHighest - kCbrtLowest);
    // The bounds' own rounding must not reach past the image.
    return std::clamp(position, 0.0f, 1.0f);
}

float VuMeter::ReadValue()
{
    return GetParamId(GetParamIdByIndex(0))->GetValue();
}

bool VuMeter::HasLevelToShow()
{
    try
    {
        // Exactly -120 dB or less maps to 0, which counts as silence.
        return LinearToMeterPosition(ReadValue()) > 0.0f;
    }
    catch (const std::exception& inError)
    {
        CLog::Log("gui", CLog::kError, "VuMeter ", getName().toStdString(), ": ", inError.what());
        return false;
    }
}

void VuMeter::UpdateView(std::uint32_t /*inParamId*/)
{
    try
    {
        if (mGoBackToZero)
        {
            // The timer reads the value; it only has to be awake when there is something to show.
            if (!isTimerRunning() && HasLevelToShow())
                startTimer(kTimerIntervalMs);
            return;
        }
        const float value = ReadValue();
        // Direct mode takes the value as already normalized; NaN or infinity shows as empty.
        const float level = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
        // Skips the repaint when the parameter changes without moving the bar.
        if (level == mLevel)
            return;
        mLevel = level;
        repaint();
    }
    catch (const std::exception& inError)
    {
        CLog::Log("gui", CLog::kError, "VuMeter ", getName().toStdString(), ": ", inError.what());
    }
}

void VuMeter::timerCallback()
{
    float position = 0.0f;
    try
    {
        position = LinearToMeterPosition(ReadValue());
    }
    catch (const std::exception& inError)
    {
        // A meter without its parameter has nothing to show: stop polling rather than log every tick.
        CLog::Log("gui", CLog::kError, "VuMeter ", getName().toStdString(), ": ", inError.what());
        stopTimer();
        return;
    }

    // A new peak restarts the fall from that height with a step proportional to it.
    if (position > mLevel)
    {
        mLevel = position;
        mFallStep = position * kFallFraction;
        mFallCount = kFallTicks;
        repaint();
    }
    if (!mGoBackToZero)
        return;

    // The count is read before it is lowered, so the level falls on every tick while the old count
    // is 0 or more, including the tick that set the peak.
    const int count = mFallCount;
    // Past the fall the count only has to stay negative.
    mFallCount = std::max(count - 1, -1);
    if (count >= 0)
    {
        mLevel -= mFallStep;
        // Written as a negation so that a NaN level is reset too; the fall then ends at once.
        if (!(mLevel >= 0.0f))
        {
            mLevel = 0.0f;
            mFallCount = -1;
        }
        repaint();
    }
    // Level and fall at zero: later ticks would change nothing until the parameter moves again.
    if (mLevel <= 0.0f && mFallCount <= 0)
        stopTimer();
}

void VuMeter::DrawComponent(juce::Graphics& ioGraphics)
{
    SmartComponent::DrawComponent(ioGraphics);
    if (!mForegroundImage.isValid())
        return;
    const int width = mForegroundImage.getWidth();
    const int height = mForegroundImage.getHeight();
    const float level = std::clamp(mLevel, 0.0f, 1.0f);
    if (mIsVertical)
    {
        // The bar grows from the bottom: at level 0.25 with a 200-pixel image, top is 150 and rows
        // 150 to 199 are drawn.
        const int top = static_cast<int>((1.0f - level) * static_cast<float>(height));
        if (top < height)
            ioGraphics.drawImage(mForegroundImage, 0, top, width, height - top, 0, top, width, height - top);
    }
    else
    {
        // At level 0.5 with a 120-pixel image, the leftmost 60 columns are drawn; a width below
        // one pixel draws nothing.
        const int shown = static_cast<int>(static_cast<float>(width) * level);
        if (shown > 0)
            ioGraphics.drawImage(mForegroundImage, 0, 0, shown, height, 0, 0, shown, height);
    }
}

void VuMeter::UpdateAfterChildrenLoading()
{
    // Background colour and corners are only known once the skin has filled them in, so opacity is
    // worked out again here and on each colour change.
    UpdateOpacity();
}

void VuMeter::UpdateOnColorChanged()
{
    UpdateOpacity();
}

void VuMeter::UpdateOpacity()
{
    // Rounded corners leave the background's corners uncovered.
    setOpaque(GetBackgroundColour().isOpaque() && !HasRoundedCorners());
}
} // namespace Velmaro::JuceVelmaroLib
