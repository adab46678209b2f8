#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
// Builder option bits, kept per component.
enum BuilderOptions : int
{
    kOptionDebugDisplay = 1 << 0,
    kOptionStrict = 1 << 1
};

// The base of every widget a skin creates, and the plain "label"/"smartcomponent" widget itself: reads the
// attributes every skin element shares, draws background, images, text and border from them, owns its
// children by name, reports mouse activity to its listeners and writes its subtree to a state file.
class SmartComponent : public juce::Component, public Slots, public Signals
{
public:
    using Properties = std::map<std::string, std::string>;

    explicit SmartComponent(const std::string& inName);
    ~SmartComponent() override;
    SmartComponent(const SmartComponent&) = delete;
    SmartComponent& operator=(const SmartComponent&) = delete;

    // Reads the shared attributes of a skin element (position and size with layout expressions, colours,
    // images, text, font, border, tooltip, visibility) into the component. Throws CException.
    static void ReadCommonAttributes(const xml_tools::Node* inNode, SmartComponent* inComponent,
                                     const UIBuilderContext& inContext);

    void mouseMove(const juce::MouseEvent& inEvent) override;
    void mouseEnter(const juce::MouseEvent& inEvent) override;
    void mouseExit(const juce::MouseEvent& inEvent) override;
    void mouseDown(const juce::MouseEvent& inEvent) override;
    void mouseDrag(const juce::MouseEvent& inEvent) override;
    void mouseUp(const juce::MouseEvent& inEvent) override;
    // Asks every listener first; any refusal leaves the visibility unchanged.
    void setVisible(bool inShown) override;
    void paint(juce::Graphics& ioGraphics) override;
    void paintOverChildren(juce::Graphics& ioGraphics) override;
    void resized() override {}

    // Called once the builder has built the component's children.
    virtual void UpdateAfterChildrenLoading() {}
    // Called on every named component once the whole skin is built.
    virtual void InitAfterAllGUILoaded() {}
    virtual void InitAsynchronouslyAtTheEnd() {}
    virtual void DrawComponent(juce::Graphics& ioGraphics);
    virtual void DrawOverChildren(juce::Graphics& /*ioGraphics*/) {}
    virtual void ReloadImages(const std::string& inSkin);
    virtual void UpdateOnColorChanged() {}
    virtual void Open(const std::string& inText);
    virtual void Close(const std::string& inText);
    virtual void OpenOrClose(int inValue);
    virtual void CloseOrOpen(int inValue);
    virtual Properties WriteNameToProperties();
    virtual bool ReadNameFromProperties(const Properties& inProperties);

    // Takes ownership and files the child under its name; a taken name destroys the new child.
    void RegisterChild(SmartComponent* inChild);
    SmartComponent* FindChild(const std::string& inName, bool inRecursive = false, int inDepth = 0) const;
    SmartComponent* GetLastChild() const;
    std::size_t GetNumChildren() const { return mChildren.size(); }

    void AddListeners(ISmartComponentListener* inListener);
    void RemoveListeners(ISmartComponentListener* inListener);
    // The registered listeners, for widgets that report their own events (a button's state change).
    const std::set<ISmartComponentListener*>& GetListeners() const { return mListeners; }

    void SetText(const std::string& inText);
    std::string GetText() const { return mText; }
    void SetFont(const juce::Font& inFont);
    juce::Font GetFont() const { return mFont; }
    std::string GetTooltipText() const { return mTooltipText; }

    bool GetCheckBounds() const { return mCheckBounds; }
    void SetCheckBounds(bool inCheck) { mCheckBounds = inCheck; }
    bool GetAlphaHitTest() const { return mAlphaHitTest; }
    void SetAlphaHitTest(bool inAlphaHitTest) { mAlphaHitTest = inAlphaHitTest; }
    const juce::Image& GetBackgroundImage() const { return mBackgroundImage; }
    const std::string& GetBackgroundImagePath() const { return mBackgroundImagePath; }
    const juce::Image& GetHoverImage() const { return mHoverImage; }
    std::string GetUrl() const { return mUrl; }
    juce::Colour GetTextColour() const { return mTextColour; }
    void SetTextColour(juce::Colour inColour);
    juce::Colour GetBackgroundColour() const { return mBackgroundColour; }
    void SetBackgroundColour(juce::Colour inColour) { mBackgroundColour = inColour; }
    juce::Colour GetForegroundColour() const { return mForegroundColour; }
    void SetForegroundColour(juce::Colour inColour) { mForegroundColour = inColour; }
    juce::Colour GetHoverColour() const { return mHoverColour; }
    juce::Colour GetBorderColour() const { return mBorderColour; }
    void SetBorderColour(juce::Colour inColour) { mBorderColour = inColour; }
    juce::Colour GetDisableColour() const { return mDisableColour; }
    bool HasBorder() const { return mBorder; }
    void SetBorder(bool inBorder) { mBorder = inBorder; }
    bool HasRoundedCorners() const { return mRoundedCorners; }
    float GetCornerSize() const { return mCornerSize; }
    int GetJustification() const { return mJustification; }
    void SetJustification(int inJustification);
    int GetTextX() const { return mTextX; }
    int GetTextY() const { return mTextY; }
    int GetTextW() const { return mTextW; }
    int GetTextH() const { return mTextH; }
    bool GetTextDisplay() const { return mTextDisplay; }
    void SetTextDisplay(bool inDisplay);
    int GetUppercase() const { return mUppercase; }
    bool GetTriggerOnMouseDown() const { return mTriggerOnMouseDown; }
    void SetTriggerOnMouseDown(bool inTrigger) { mTriggerOnMouseDown = inTrigger; }
    int GetOptions() const { return mOptions; }
    void SetOptions(int inOptions) { mOptions = inOptions; }

    // The image at the path (or the current one, see the source), sized like the current image.
    juce::Image LoadImage(const std::string& inPath, const juce::Image& inCurrent, const std::string& inSkin);

    void CreateOffscreenImage();
    juce::Graphics* GetOffscreenGraphics();
    void ReleaseOffscreenImage();
    bool HasOffscreenImage() const { return mOffscreenImage != nullptr; }

    // "Component <name> (x:..,y:..)(w:..,h:..)", with the parent's name and size when there is one.
    std::string DescribePosition(int inX, int inY) const;

    bool WriteStateToFile(const std::string& inPath);
    bool ReadStateFromFile(const std::string& inPath);
    bool WriteStateToNode(xml_tools::Node* inParent);
    bool ReadStateFromNode(const xml_tools::Node* inElement);

    // Opens an http(s) url in the desktop's browser, without a shell; any other text is logged and ignored.
    // Returns whether a browser was started.
    static bool OpenUrl(const std::string& inUrl);
    // Waits at most inTimeoutMs for every browser OpenUrl started to end; false when one still runs.
    static bool WaitForLaunchedBrowsers(int inTimeoutMs);

    // Whether the pointer is over the component itself (not its children): the hover image shows then.
    virtual bool IsHovered() const { return isMouseOver(false); }

protected:
    // The common drawing starts with a fill in the background colour unless a widget's own images carry it.
    virtual bool DrawsBackgroundColour() const { return true; }

    SignalString mComponentChanged;
    SignalString mMouseDown;
    SignalVoid mMouseDownVoid;

private:
    // Each listener in set order; a listener detached meanwhile is skipped. False when a listener destroyed
    // the component.
    template <typename Call>
    bool NotifyListeners(Call&& inCall);
    bool IsEffectivelyDisabled() const;

    // The concerns of ReadCommonAttributes, read in this order.
    struct CommonAttributes;
    static NumericConstants LayoutConstants(const SmartComponent& inComponent, const std::string& inName,
                                            const UIBuilderContext& inContext);
    // Position and size (and the background image, which gives the default size); checks the parent's bounds.
    static void ReadGeometry(const CommonAttributes& inSource, SmartComponent& ioComponent,
                             const UIBuilderContext& inContext, NumericConstants& ioConstants);
    static void ReadPointerHandling(const CommonAttributes& inSource, SmartComponent& ioComponent);
    // The hover image, the colours, enablement and the link.
    static void ReadColoursAndEnablement(const CommonAttributes& inSource, SmartComponent& ioComponent,
                                         const UIBuilderContext& inContext);
    // The text, its area and font, and the tooltip.
    static void ReadTextAndFont(const CommonAttributes& inSource, SmartComponent& ioComponent,
                                const UIBuilderContext& inContext);
    // Border, hiding, drop shadow and rounded corners.
    static void ReadFrameAndVisibility(const CommonAttributes& inSource, SmartComponent& ioComponent,
                                       const NumericConstants& inConstants);

    juce::Colour mDisableColour;
    juce::Colour mBackgroundColour{0x00ffffffU};
    juce::Colour mForegroundColour{0x00ffffffU};
    juce::Colour mHoverColour;
    juce::Colour mBorderColour{0x00ffffffU};
    std::string mUrl;
    bool mBorder = false;
    bool mCheckBounds = true;
    bool mAlphaHitTest = true;
    std::unique_ptr<juce::DropShadowEffect> mDropShadow;
    std::string mBackgroundImagePath;
    juce::Image mBackgroundImage;
    std::string mHoverImagePath;
    juce::Image mHoverImage;
    std::unique_ptr<juce::Image> mOffscreenImage;
    std::unique_ptr<juce::Graphics> mOffscreenGraphics;
    bool mRoundedCorners = false;
    float mCornerSize = 0.0f;
    std::string mTooltipText;
    juce::Font mFont{15.0f};
    int mJustification = juce::Justification::centred;
    std::string mText;
    int mTextX = 0;
    int mTextY = 0;
    int mTextW = 0;
    int mTextH = 0;
    juce::Colour mTextColour;
    bool mTextDisplay = true;
    int mUppercase = 0;
    bool mTriggerOnMouseDown = false;
    std::set<ISmartComponentListener*> mListeners;
    std::map<std::string, std::unique_ptr<SmartComponent>> mChildren;
    std::string mLastChildName;
    int mOptions = 0;
};
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
