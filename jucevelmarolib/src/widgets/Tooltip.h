#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"

namespace Velmaro::JuceVelmaroLib
{
namespace DeclarativeUI
{
class SmartComponent;
}

// The floating bubble of a tooltip manager. It hides itself, fading out, once its hide time has passed.
class Tooltip : public juce::BubbleComponent, public juce::Timer
{
public:
    Tooltip();
    ~Tooltip() override;

    // Lays the text out and shows the bubble beside the target, on the desktop.
    virtual void ShowTooltip(DeclarativeUI::SmartComponent* inTarget, const std::string& inText);
    // Fades out in inDelayMs (0: no hide pending); starts the bubble's timer when idle.
    void HideAfter(std::uint32_t inDelayMs);

    std::uint32_t GetHideTime() const { return mHideTime; }
    // The last text shown.
    const std::string& GetText() const { return mText; }
    // Whether the bubble fills its whole window (the display blends no translucent window).
    bool IsDrawnOpaque() const { return mOpaque; }

    void mouseDown(const juce::MouseEvent& inEvent) override;
    void getContentSize(int& outWidth, int& outHeight) override;
    void paint(juce::Graphics& ioGraphics) override;
    void visibilityChanged() override;
    void paintContent(juce::Graphics& ioGraphics, int inWidth, int inHeight) override;
    void timerCallback() override;

    // The millisecond clock the hide times use; tests replace it.
    static std::function<std::uint32_t()>& Clock();

private:
    juce::TextLayout mLayout;
    std::uint32_t mHideTime = 0;
    std::string mText;
    bool mOpaque = false;
    // The component the bubble was last shown for.
    juce::Component::SafePointer<juce::Component> mTarget;
};

// The shared parameter tooltip; may list every notified parameter of a widget.
class ParamTooltip : public Tooltip
{
public:
    explicit ParamTooltip(bool inDisplayAllNotified) : mDisplayAllNotified(inDisplayAllNotified) {}
    // Reads "display-all-notified" (0 or 1). Throws CException for a bad value.
    static ParamTooltip* Create(const xml_tools::Node* inNode, const std::string& inName);

    bool GetDisplayAllNotified() const { return mDisplayAllNotified; }

private:
    bool mDisplayAllNotified = false;
};
} // namespace Velmaro::JuceVelmaroLib
