#pragma once

#include <map>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "log/CSingleton.h"

namespace Velmaro::JuceVelmaroLib
{
// A text editor's caret that blinks only while its owner has the keyboard focus. The framework's own runs its
// blink timer for every text editor, focused or not, so an idle editor full of them never stops waking the host.
class FocusCaret : public juce::CaretComponent
{
public:
    explicit FocusCaret(juce::Component* inOwner);
    // The text editor calls this when the caret moves and when its focus comes or goes.
    void setCaretPosition(const juce::Rectangle<int>& inCharacterArea) override;
    bool IsBlinking() const { return mBlink.isTimerRunning(); }

private:
    static constexpr int kBlinkMs = 380;
    struct Blink : public juce::Timer
    {
        explicit Blink(FocusCaret& inCaret) : mCaret(inCaret) {}
        void timerCallback() override;
        FocusCaret& mCaret;
    };
    bool ShouldShow() const;

    juce::Component* mOwner;
    Blink mBlink;
};

// The process-wide look of the editor's windows, dialogs and framework widgets: framework colours taken
// from the colour table, a set of replaced drawing methods, and four numeric look constants the skin's
// "lookandfeel" node may change. The GUI layer's start makes it the framework's default look. UI thread only.
class KLookAndFeel : public juce::LookAndFeel_V3, public CSingleton<KLookAndFeel>
{
public:
    // Applies a skin's "lookandfeel" node (none: only the colours are applied again). Throws CException,
    // or the colour parser's errors, on a bad child; children before it keep their effect.
    virtual bool InitFromXML(const xml_tools::Node* inNode);
    // Sets the framework colour ids from the colour table.
    virtual void ApplyColours();

    // ScrollBar
    void drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    int getMinimumScrollbarThumbSize(juce::ScrollBar& bar) override;
    int getDefaultScrollbarWidth() override;
    int getScrollbarButtonSize(juce::ScrollBar& bar) override;

    // Button
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                        bool isButtonDown) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                          bool isButtonDown) override;
    void drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;

    // TextEditor
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    juce::CaretComponent* createCaretComponent(juce::Component* keyFocusOwner) override;

    // TreeView
    void drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                  bool isOpen, bool isMouseOver) override;

    // BubbleComponent
    void drawBubble(juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                    const juce::Rectangle<float>& body) override;

    // Fonts
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& inFont) override;

    // AlertWindow
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType, int numButtons,
                                         juce::Component* associatedComponent) override;
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowFont() override;

    // PopupMenu
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& menuBar) override;
    int getDefaultMenuBarHeight() override;

    // ComboBox
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;

    // Slider
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, const juce::Slider::SliderStyle style, juce::Slider& slider) override;

    // ResizableWindow
    void drawCornerResizer(juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableWindowBorder(juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                   juce::ResizableWindow& window) override;

    // DocumentWindow
    void drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton(int buttonType) override;

    // TooltipWindow
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

protected:
    KLookAndFeel();
    ~KLookAndFeel() override;

private:
    friend class CSingleton<KLookAndFeel>;

    float GetConstant(const char* inName) const;

    // Toggle buttons and tick boxes keep the framework's drawing until the skin asks for this look's own.
    bool mDefaultToggleLook = true;
    std::map<std::string, float> mConstants;
};

// The look the GUI layer makes the framework's default (created on first use).
juce::LookAndFeel* GetSkinLookAndFeel();
// Destroys the look (with it the colour table and the fonts) and the image cache; each is created again on
// its next use. The look stops being the framework's default first.
void DestroySkinLookSingletons();
}
