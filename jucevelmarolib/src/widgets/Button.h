#pragma once

#include <optional>
#include <string>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
// The skin's image button: a toggle (each click inverts a state that stays) or a monostable one (on while
// held). Every state change is emitted as "ToggleStateChanged" and told to the listeners.
class Button : public DeclarativeUI::SmartComponent
{
public:
    // An image and the path it came from (kept so the skin can reload it; a colour text for a filled image).
    using ImageRecord = std::pair<std::string, juce::Image>;

    // What a "button" element says about the images and the behaviour.
    struct ToggleAttribute
    {
        ImageRecord mOn;
        ImageRecord mHoverOn;
        ImageRecord mOff;
        ImageRecord mHoverOff;
        bool mToggleable = true;
        bool mTrigOnMouseDown = false;
        juce::Colour mTextColourActive{0x00ffffffU};
    };

    Button(const std::string& inName, const ImageRecord& inOn, const ImageRecord& inHoverOn, const ImageRecord& inOff,
           const ImageRecord& inHoverOff, bool inToggleable);
    Button(const std::string& inName, const juce::Image& inOn, const juce::Image& inHoverOn, const juce::Image& inOff,
           const juce::Image& inHoverOff, bool inToggleable);
    ~Button() override;
    Button(const Button&) = delete;
    Button& operator=(const Button&) = delete;

    // The "button" element. Throws CException for a bad attribute.
    static Button* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                          const DeclarativeUI::UIBuilderContext& inContext);
    // Reads the images and flags of a button element (the name is for the error texts). Throws CException.
    static ToggleAttribute GetToggleAttribute(const xml_tools::Node* inNode, const std::string& inName,
                                              const DeclarativeUI::UIBuilderContext& inContext);

    // Emits and notifies on every call, also when the state does not change.
    void SetToggleState(bool inState);
    bool GetToggleState() const { return mToggleState; }
    bool IsToggleable() const { return mToggleable; }
    void SetTextColourActive(juce::Colour inColour);
    void SetTrigOnMouseDown(bool inTrigger) { SetTriggerOnMouseDown(inTrigger); }
    // The image for the state and the hover, with the default square for a missing one.
    const juce::Image& GetCurrentImage() const;
    // The mouse is over the button itself, children excluded. While a release is handled, the answer is
    // where that release happened (the same as the pointer's in real use, and right for built events too).
    virtual bool IsMouseOverButton() const;

    void mouseDown(const juce::MouseEvent& inEvent) override;
    void mouseUp(const juce::MouseEvent& inEvent) override;
    bool hitTest(int inX, int inY) override;
    void UpdateAfterChildrenLoading() override;
    void DrawComponent(juce::Graphics& ioGraphics) override;
    void ReloadImages(const std::string& inSkin) override;

protected:
    // The state images carry the background colour ("bg-color" is the off image): a fill under them would
    // only hide the on state.
    bool DrawsBackgroundColour() const override { return false; }
    // Fills, in the graphics' current colour, the shape of the current image (its opaque pixels), or the whole
    // component when that image is missing or fully transparent.
    void FillCurrentShape(juce::Graphics& ioGraphics) const;

private:
    void ReloadRecord(ImageRecord& ioRecord, const std::string& inSkin);
    // The off image (or the default square) at the point, scaled to the component: alpha 64 and more hits.
    bool HitsOffImage(int inX, int inY) const;

    bool mToggleable = true;
    bool mToggleState = false;
    bool mUseActiveTextColour = false;
    juce::Colour mTextColour{0x00ffffffU};
    juce::Colour mTextColourActive{0x00ffffffU};
    ImageRecord mOn;
    ImageRecord mHoverOn;
    ImageRecord mOff;
    ImageRecord mHoverOff;
    juce::Image mDefaultImage;
    DeclarativeUI::SignalInt mToggleStateChanged;
    // Where the release being handled happened, in the button's coordinates.
    std::optional<juce::Point<int>> mReleasePosition;
};
} // namespace Velmaro::JuceVelmaroLib
