#include "jucevelmarolib/src/widgets/Tooltip.h"

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DisplayCompositing.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr int kBubbleTimerMs = 77;
constexpr int kFadeOutMs = 150;
constexpr float kBubbleFontHeight = 14.0f;
constexpr float kMaxTextWidth = 256.0f;
constexpr float kContentMargin = 16.0f;
constexpr std::uint32_t kHalfCounterRange = 0x80000000u;
// The bubble's frame around its content, and how far its edge stays from the target.
constexpr int kFrame = 6;
constexpr int kGapToTarget = 4;
constexpr float kCornerRadius = 4.0f;

// Placing the bubble and its fading copy both ask for the display under it; without a screen there is none.
bool HasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

Tooltip::Tooltip()
{
    setAlwaysOnTop(true);
    // The bubble's drop shadow is not wanted, and a press on the bubble has to reach mouseDown.
    setComponentEffect(nullptr);
    setInterceptsMouseClicks(true, false);
}

Tooltip::~Tooltip()
{
    stopTimer();
    // A fade in progress goes with the bubble: its copy on the desktop must not outlive the windowing system.
    juce::ComponentAnimator& animator = juce::Desktop::getInstance().getAnimator();
    if (animator.isAnimating(this))
        animator.cancelAnimation(this, false);
}

std::function<std::uint32_t()>& Tooltip::Clock()
{
    static std::function<std::uint32_t()> clock = [] { return juce::Time::getMillisecondCounter(); };
    return clock;
}

void Tooltip::ShowTooltip(DeclarativeUI::SmartComponent* inTarget, const std::string& inText)
{
    mText = inText;

    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    text.append(juce::String::fromUTF8(inText.data(), static_cast<int>(inText.size())), juce::Font(kBubbleFontHeight),
                findColour(juce::TooltipWindow::textColourId));
    mLayout.createLayout(text, kMaxTextWidth);

    // A new appearance asks the display whether it blends translucent windows; while the bubble stays up (its
    // text follows a drag) it keeps the answer. The window stays a translucent one either way: the server keeps
    // what lies under it, so nothing has to be painted again when it goes.
    if (!isVisible() && HasDisplay())
        mOpaque = !DisplayHasCompositing();
    if (inTarget != nullptr)
        mTarget = inTarget;
    if (inTarget != nullptr && HasDisplay())
    {
        setPosition(inTarget, kFrame, kFrame + kGapToTarget);
        // Centred over or under a widget near the screen's edge, the bubble would reach past it: it slides
        // back along that edge (it draws no arrow that would then point elsewhere).
        if (const juce::Displays::Display* screen =
                juce::Desktop::getInstance().getDisplays().getDisplayForRect(inTarget->getScreenBounds()))
            setBounds(getBounds().constrainedWithin(screen->userArea));
    }

    toFront(false);
    addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    setVisible(true);
    setAlpha(1.0f);
    repaint();
}

void Tooltip::HideAfter(std::uint32_t inDelayMs)
{
    mHideTime = inDelayMs > 0 ? Clock()() + inDelayMs : 0;
    // A sum that wraps onto 0 would mean "no hide pending".
    if (inDelayMs > 0 && mHideTime == 0)
        mHideTime = 1;
    if (!isTimerRunning())
        startTimer(kBubbleTimerMs);
}

void Tooltip::mouseDown(const juce::MouseEvent& /*inEvent*/)
{
    mHideTime = 0;
    if (!isTimerRunning())
        startTimer(kBubbleTimerMs);
}

void Tooltip::getContentSize(int& outWidth, int& outHeight)
{
    outWidth = static_cast<int>(mLayout.getWidth() + kContentMargin);
    outHeight = static_cast<int>(mLayout.getHeight() + kContentMargin);
}

// The look's tooltip colours (light text on a dark bubble, as in the rest of the editor). Without compositing,
// corners left clear would show dark: the bubble then fills its whole window, a plain box.
void Tooltip::paint(juce::Graphics& ioGraphics)
{
    const juce::Rectangle<float> box = getLocalBounds().toFloat();
    const juce::Colour background = findColour(juce::TooltipWindow::backgroundColourId).withAlpha(1.0f);
    const juce::Colour outline = findColour(juce::TooltipWindow::outlineColourId);
    if (mOpaque)
    {
        ioGraphics.fillAll(background);
        ioGraphics.setColour(outline);
        ioGraphics.drawRect(box, 1.0f);
    }
    else
    {
        ioGraphics.setColour(background);
        ioGraphics.fillRoundedRectangle(box.reduced(0.5f), kCornerRadius);
        ioGraphics.setColour(outline);
        ioGraphics.drawRoundedRectangle(box.reduced(0.5f), kCornerRadius, 1.0f);
    }
    const juce::Rectangle<int> content = getLocalBounds().reduced(kFrame);
    juce::Graphics::ScopedSaveState state(ioGraphics);
    ioGraphics.reduceClipRegion(content);
    ioGraphics.setOrigin(content.getPosition());
    paintContent(ioGraphics, content.getWidth(), content.getHeight());
}

// Without compositing the server leaves what the bubble covered to the windows under it, and an editor in a
// host's window may not paint it again by itself: the bubble asks its target's window to.
void Tooltip::visibilityChanged()
{
    juce::BubbleComponent::visibilityChanged();
    juce::Component* target = mTarget.getComponent();
    if (isVisible() || !mOpaque || target == nullptr || !isOnDesktop())
        return;
    juce::Component* window = target->getTopLevelComponent();
    window->repaint(window->getLocalArea(nullptr, getScreenBounds()).expanded(2));
}

void Tooltip::paintContent(juce::Graphics& ioGraphics, int inWidth, int inHeight)
{
    mLayout.draw(ioGraphics,
                 juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(inWidth), static_cast<float>(inHeight)));
}

void Tooltip::timerCallback()
{
    // Nothing is scheduled (a press pinned the bubble): the next HideAfter starts the timer again.
    if (mHideTime == 0)
    {
        stopTimer();
        return;
    }
    // The counter wraps after about 49 days: the hide time has passed when it lies less than half the
    // counter's range behind now.
    const std::uint32_t sinceHideTime = Clock()() - mHideTime;
    if (sinceHideTime == 0 || sinceHideTime >= kHalfCounterRange)
        return;
    stopTimer();
    // The fade runs on a translucent copy of the bubble, which only a compositing display shows as such.
    if (HasDisplay() && !mOpaque)
        juce::Desktop::getInstance().getAnimator().fadeOut(this, kFadeOutMs);
    else
        setVisible(false);
}

ParamTooltip* ParamTooltip::Create(const xml_tools::Node* inNode, const std::string& inName)
{
    const xml_tools::Attribute* attribute =
        inNode != nullptr ? inNode->first_attribute("display-all-notified") : nullptr;
    const bool displayAll = attribute != nullptr && xml_tools::GetBoolAttribute(attribute, inName);
    return new ParamTooltip(displayAll);
}
} // namespace Velmaro::JuceVelmaroLib
