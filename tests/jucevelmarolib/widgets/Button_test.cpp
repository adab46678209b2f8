// The image button: state signals and slots, the element's attributes and their precedence, press and release
// by kind, hit test, missing images, drawing with tints and text colours.
#include "jucevelmarolib/src/widgets/Button.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using DeclarativeUI::UIBuilderContext;
using lumbra_test::MouseAt;
using lumbra_test::RecordingListener;
using lumbra_test::WritePng;
using lumbra_test::XmlText;

namespace
{
// Opaque colours that tell images apart when a test reads one pixel back.
const juce::Colour kRed(0xffff0000U);
const juce::Colour kGreen(0xff00ff00U);
const juce::Colour kBlue(0xff0000ffU);
const juce::Colour kYellow(0xffffff00U);
const juce::Colour kMagenta(0xffff00ffU);
const juce::Colour kCyan(0xff00ffffU);
const juce::Colour kGrey(0xff808080U);
const juce::Colour kBlack(0xff000000U);

// A button whose "mouse over" the test decides when it wants to.
class HoverButton : public Button
{
public:
    using Button::Button;
    // Uses mOver when a test has set it and the base class's answer otherwise, so hover can be
    // forced without moving a real mouse.
    bool IsMouseOverButton() const override { return mOver.has_value() ? *mOver : Button::IsMouseOverButton(); }
    std::optional<bool> mOver;
};

// Image of the given size in one colour; 10 x 10 unless told otherwise.
juce::Image Filled(juce::Colour inColour, int inWidth = 10, int inHeight = 10)
{
    juce::Image image(juce::Image::ARGB, inWidth, inHeight, true);
    image.clear(image.getBounds(), inColour);
    return image;
}

// Left half of the colour, right half transparent.
juce::Image LeftHalf(juce::Colour inColour)
{
    juce::Image image(juce::Image::ARGB, 10, 10, true);
    image.clear({0, 0, 5, 10}, inColour);
    return image;
}

// The colour of an image record's top-left pixel; transparent black for no image.
juce::Colour ColourOf(const Button::ImageRecord& inRecord)
{
    return inRecord.second.isValid() ? inRecord.second.getPixelAt(0, 0) : juce::Colour();
}

// Paints the component into a fresh image of its own size.
juce::Image Painted(SmartComponent& inComponent)
{
    return lumbra_test::Paint(inComponent.getWidth(), inComponent.getHeight(),
                              [&inComponent](juce::Graphics& ioGraphics) { inComponent.paint(ioGraphics); });
}

class ButtonTest : public lumbra_test::LookTest
{
protected:
    // A button without images whose whole rectangle hits.
    static std::unique_ptr<HoverButton> Plain(bool inToggleable = true)
    {
        // All four images empty; the size and the disabled alpha test make the whole 20 x 20
        // rectangle hit.
        auto button = std::make_unique<HoverButton>("b", juce::Image(), juce::Image(), juce::Image(), juce::Image(),
                                                    inToggleable);
        button->setSize(20, 20);
        button->SetAlphaHitTest(false);
        return button;
    }

    // The element of a skin text; its "style" children fill the style table.
    const xml_tools::Node* Element(const std::string& inXml)
    {
        // Wrapped in a root so that style siblings and the element parse together. mXml keeps the
        // text alive while the returned node is used, and the next call replaces it.
        mXml = std::make_unique<XmlText>("<skin>" + inXml + "</skin>");
        const xml_tools::Node* element = nullptr;
        // Each "style" child is stored by its name in the context's style table; the last node
        // that is not a style is returned, or null if there is none.
        for (const xml_tools::Node* node = mXml->Root()->first_node(); node != nullptr; node = node->next_sibling())
        {
            if (std::string(node->name()) == "style")
                mContext.mStyles[node->first_attribute("name")->value()] = node;
            else
                element = node;
        }
        return element;
    }

    // The button an element builds, as far as its factory goes.
    std::unique_ptr<Button> Build(const std::string& inXml)
    {
        return std::unique_ptr<Button>(Button::Create(Element(inXml), "b", mContext));
    }

    // The button as the builder leaves it: factory, common attributes, then the end of its loading.
    std::unique_ptr<Button> BuildLoaded(const std::string& inXml)
    {
        // Element is called again here, so the second parse replaces the one the factory used;
        // both come from the same text.
        auto button = Build(inXml);
        SmartComponent::ReadCommonAttributes(Element(inXml), button.get(), mContext);
        button->UpdateAfterChildrenLoading();
        return button;
    }

    UIBuilderContext mContext;
    std::unique_ptr<XmlText> mXml;
};

// Detaches itself when told of a state change.
class LeavingListener : public RecordingListener
{
public:
    explicit LeavingListener(SmartComponent& inFrom) : RecordingListener("leaving"), mFrom(inFrom) {}
    void onSmartComponentStateChanged(SmartComponent* inComponent) override
    {
        RecordingListener::onSmartComponentStateChanged(inComponent);
        // Leaves from inside the notification; the test shows it hears only the first of six
        // changes and the others still reach every remaining listener.
        mFrom.RemoveListeners(this);
    }

private:
    SmartComponent& mFrom;
};

// Records the int signal it is connected to, and the press signal.
struct SignalSink : DeclarativeUI::Slots
{
    std::vector<int> mStates;
    int mPresses = 0;

    // Connects only the state and press signals; EXPECT_TRUE fails if a name is unknown.
    explicit SignalSink(Button& ioButton)
    {
        RegisterSlot("State", DeclarativeUI::kSignalInt,
                     DeclarativeUI::SlotInt([this](int inState) { mStates.push_back(inState); }));
        RegisterSlot("Press", DeclarativeUI::kSignalVoid, DeclarativeUI::SlotVoid([this] { ++mPresses; }));
        DeclarativeUI::SignalConnector connector(ioButton, *this);
        EXPECT_TRUE(connector.Connect("ToggleStateChanged", "State"));
        EXPECT_TRUE(connector.Connect("MouseDownVoid", "Press"));
    }
};
} // namespace

TEST_F(ButtonTest, EveryStateSetIsEmittedAndToldToEachListener)
{
    auto button = Plain();
    SignalSink sink(*button);
    RecordingListener listener;
    LeavingListener leaving(*button);
    button->AddListeners(&listener);
    button->AddListeners(&leaving);

    // The same state set twice is emitted and notified twice, giving the two leading 1s.
    button->SetToggleState(true);
    button->SetToggleState(true);
    DeclarativeUI::RegistryEntry slot;
    ASSERT_TRUE(button->GetSlot("ChangeToggleState", slot));
    // Any non-zero int switches on; 5 is emitted as 1.
    std::any_cast<DeclarativeUI::SlotInt>(slot.mContent)(5);
    EXPECT_TRUE(button->GetToggleState());
    std::any_cast<DeclarativeUI::SlotInt>(slot.mContent)(0);
    EXPECT_FALSE(button->GetToggleState());
    ASSERT_TRUE(button->GetSlot("SwitchOn", slot));
    std::any_cast<DeclarativeUI::SlotVoid>(slot.mContent)();
    EXPECT_TRUE(button->GetToggleState());
    ASSERT_TRUE(button->GetSlot("SwitchOff", slot));
    std::any_cast<DeclarativeUI::SlotVoid>(slot.mContent)();
    EXPECT_FALSE(button->GetToggleState());

    // Six sets in order: true, true, 5, 0, SwitchOn, SwitchOff.
    EXPECT_EQ(sink.mStates, (std::vector<int>{1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(listener.mEvents, std::vector<std::string>(6, "state b"));
    // The listener that left during the first notification heard only that one.
    EXPECT_EQ(leaving.mEvents, std::vector<std::string>{"state b"});
    button->RemoveListeners(&listener);
}

TEST_F(ButtonTest, ElementSetsTriggerOnPressAndKind)
{
    struct Case
    {
        const char* mXml;
        bool mTrigger;
        bool mToggleable;
    };
    // Defaults are toggle without trigger. monostable turns trigger on unless istrigonmousedown
    // says 0, and a predefined style supplies attributes like the element itself.
    const Case cases[] = {
        {"<button/>", false, true},
        {R"(<button istrigonmousedown="1"/>)", true, true},
        {R"(<button monostable="1"/>)", true, false},
        {R"(<button monostable="1" istrigonmousedown="0"/>)", false, false},
        {R"(<style name="s" istrigonmousedown="1"/><button predefined-style="s"/>)", true, true},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        auto button = Build(entry.mXml);
        EXPECT_EQ(button->getName(), "b");
        EXPECT_EQ(button->GetTriggerOnMouseDown(), entry.mTrigger);
        EXPECT_EQ(button->IsToggleable(), entry.mToggleable);
    }
}

TEST_F(ButtonTest, BadAttributesThrow)
{
    struct Case
    {
        const char* mXml;
        const char* mText;
    };
    // An empty text only checks that something was thrown, since find("") matches at 0. A colour
    // image needs both w and h, and an oversized one is rejected. A transparent active text colour
    // is refused whether given directly or through a style.
    const Case cases[] = {
        {R"(<button istrigonmousedown="yes"/>)", ""},
        {R"(<button monostable="2"/>)", ""},
        {R"(<button bg-color="red" h="10"/>)", "Attribute (w) required not defined"},
        {R"(<button bg-active-color="red" w="10"/>)", "Attribute (h) required not defined"},
        {R"(<button bg-color="red" w="100000" h="100000"/>)", "Invalid size for a colour image of button"},
        {R"(<button text-color-active="transparentwhite"/>)",
         "Cannot use transparentwhite colour for attribute text-color-active on component bas it is the default "
         "value(Velmaro::JuceVelmaroLib::Button::GetToggleAttribute::Line 285)"},
        {R"(<style name="s" text-color-active="0x00ffffff"/><button predefined-style="s"/>)",
         "Cannot use transparentwhite colour for attribute text-color-active on component bas it is"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        // Empty text means nothing was thrown.
        const std::string text = lumbra_test::ExceptionText([&] { Build(entry.mXml); });
        ASSERT_FALSE(text.empty()) << "no exception";
        EXPECT_NE(text.find(entry.mText), std::string::npos) << text;
    }
}

TEST_F(ButtonTest, LaterImageAttributesReplaceEarlierOnes)
{
    WritePng(Resource("bitmap/b/On.png"), 4, 4, kRed);
    WritePng(Resource("bitmap/b/Off.png"), 4, 4, kGreen);
    WritePng(Resource("bitmap/b/HoverOn.png"), 4, 4, kBlue);
    WritePng(Resource("bitmap/b/HoverOff.png"), 4, 4, kYellow);
    WritePng(Resource("bitmap/x/on.png"), 4, 4, kMagenta);
    WritePng(Resource("bitmap/x/off.png"), 4, 4, kCyan);
    WritePng(Resource("bitmap/x/hover.png"), 4, 4, kGrey);
    // XDIR in an image path is replaced by this constant.
    mContext.mStringConstants["XDIR"] = "bitmap/x";
    const juce::Colour none;

    struct Case
    {
        const char* mXml;
        juce::Colour mOn, mHoverOn, mOff, mHoverOff;
    };
    // img-path names four files. img-on also sets hover-on, and img-off also sets hover-off,
    // unless a hover attribute is given. Without img-path or img-on there is no on image. The
    // element's own img-off wins over its style's.
    const Case cases[] = {
        {R"(<button img-path="bitmap/b/"/>)", kRed, kBlue, kGreen, kYellow},
        {R"(<button img-path="bitmap/b/" img-on="XDIR/on.png"/>)", kMagenta, kMagenta, kGreen, kYellow},
        {R"(<button img-path="bitmap/b/" img-off="XDIR/off.png" img-hover-on="XDIR/hover.png"/>)", kRed, kGrey, kCyan,
         kCyan},
        {R"(<button img-off="XDIR/off.png" img-hover-off="XDIR/hover.png"/>)", none, none, kCyan, kGrey},
        // Any image of the off state replaces the colour.
        {R"(<button bg-color="ff000000" w="4" h="4" img-off="XDIR/off.png"/>)", none, none, kCyan, kCyan},
        {R"(<button bg-color="ff000000" bg-active-color="ffff00ff" w="4" h="4"/>)", kMagenta, none, kBlack, none},
        {R"(<style name="s" img-on="XDIR/on.png" img-off="bitmap/b/Off.png"/><button predefined-style="s"
             img-off="XDIR/off.png"/>)",
         kMagenta, kMagenta, kCyan, kCyan},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        const Button::ToggleAttribute attributes = Button::GetToggleAttribute(Element(entry.mXml), "b", mContext);
        EXPECT_EQ(ColourOf(attributes.mOn), entry.mOn);
        EXPECT_EQ(ColourOf(attributes.mHoverOn), entry.mHoverOn);
        EXPECT_EQ(ColourOf(attributes.mOff), entry.mOff);
        EXPECT_EQ(ColourOf(attributes.mHoverOff), entry.mHoverOff);
    }

    // Paths are kept for a reload: the prefix's names, a colour's text.
    const auto prefixed = Button::GetToggleAttribute(Element(R"(<button img-path="bitmap/b/"/>)"), "b", mContext);
    EXPECT_EQ(prefixed.mHoverOff.first, "bitmap/b/HoverOff.png");
    const auto coloured =
        Button::GetToggleAttribute(Element(R"(<button bg-color="ff000000" w="4" h="4"/>)"), "b", mContext);
    EXPECT_EQ(coloured.mOff.first, "ff000000");
}

// Only On.png and Off.png exist, so both hover records come back empty.
TEST_F(ButtonTest, AMissingHoverFileShowsThePlainImageUnderTheMouse)
{
    WritePng(Resource("bitmap/c/On.png"), 4, 4, kRed);
    WritePng(Resource("bitmap/c/Off.png"), 4, 4, kGreen);
    const auto attributes = Button::GetToggleAttribute(Element(R"(<button img-path="bitmap/c/"/>)"), "b", mContext);
    HoverButton button("b", attributes.mOn, attributes.mHoverOn, attributes.mOff, attributes.mHoverOff, true);
    mLog->Clear();
    // One log line per missing hover image, and no "are null" line because on and off both exist.
    button.UpdateAfterChildrenLoading();
    EXPECT_EQ(mLog->Count("Hover On image is null, set it to On Image for component b"), 1U);
    EXPECT_EQ(mLog->Count("Hover Off image is null, set it to Off Image for component b"), 1U);
    EXPECT_EQ(mLog->Count("are null"), 0U);

    button.mOver = true;
    // Forced hover with the off state shows the off image copied into the hover slot.
    EXPECT_EQ(button.GetCurrentImage().getPixelAt(0, 0), kGreen);
    button.SetToggleState(true);
    EXPECT_EQ(button.GetCurrentImage().getPixelAt(0, 0), kRed);
}

TEST_F(ButtonTest, PressAndReleaseByKind)
{
    struct Case
    {
        const char* mName;
        bool mToggleable;
        bool mTrigger;
        bool mReleaseOver;
        std::vector<int> mStates;
        std::vector<std::string> mEvents;
    };
    // Toggle: released outside changes nothing. Toggle on press: switches at press, "up" only
    // over. Monostable on press: on at press, off at release. Monostable on release: state 0 at
    // release, and clicked and up only over.
    const Case cases[] = {
        {"toggle, over", true, false, true, {1}, {"state b", "clicked b", "up b"}},
        {"toggle, outside", true, false, false, {}, {}},
        {"toggle on press, over", true, true, true, {1}, {"state b", "clicked b", "up b"}},
        {"toggle on press, outside", true, true, false, {1}, {"state b", "clicked b"}},
        {"monostable, over", false, true, true, {1, 0}, {"state b", "clicked b", "state b", "up b"}},
        {"monostable, outside", false, true, false, {1, 0}, {"state b", "clicked b", "state b"}},
        {"monostable on release, over", false, false, true, {0}, {"state b", "clicked b", "up b"}},
        {"monostable on release, outside", false, false, false, {0}, {"state b"}},
    };
    for (const Case& entry : cases)
    {
        // Over or outside as the mouse tells it, and as the release's position tells it.
        for (const bool byPosition : {false, true})
        {
            SCOPED_TRACE(std::string(entry.mName) + (byPosition ? ", by position" : ", by the mouse"));
            auto button = Plain(entry.mToggleable);
            button->SetTriggerOnMouseDown(entry.mTrigger);
            SignalSink sink(*button);
            RecordingListener listener;
            button->AddListeners(&listener);
            // When judged by position the release point decides; when judged by the mouse the
            // point is set to the opposite, so only mOver can give the expected result. For
            // example, over and by the mouse releases at 50 with mOver true.
            const float release = entry.mReleaseOver == byPosition ? 5.0f : 50.0f;
            if (!byPosition)
                button->mOver = entry.mReleaseOver;

            button->mouseDown(MouseAt(*button, 5, 5));
            button->mouseUp(MouseAt(*button, release, release, 5, 5));
            EXPECT_EQ(sink.mPresses, 1);
            EXPECT_EQ(sink.mStates, entry.mStates);
            EXPECT_EQ(listener.mEvents, entry.mEvents);
            // The final state is the last emitted one, or off if none was emitted.
            EXPECT_EQ(button->GetToggleState(), entry.mStates.empty() ? false : entry.mStates.back() == 1);
            button->RemoveListeners(&listener);
        }
    }
}

TEST_F(ButtonTest, DisabledButtonIgnoresTheMouseButIsDrawnTinted)
{
    auto button =
        std::make_unique<HoverButton>("b", LeftHalf(kRed), juce::Image(), LeftHalf(kRed), juce::Image(), true);
    // disable-color comes from the common attributes, the same path the builder uses.
    SmartComponent::ReadCommonAttributes(Element(R"(<b x="0" y="0" disable-color="ff0000ff"/>)"), button.get(),
                                         mContext);
    button->setSize(10, 10);
    button->SetTriggerOnMouseDown(true);
    RecordingListener listener;
    button->AddListeners(&listener);
    button->setEnabled(false);
    button->mouseDown(MouseAt(*button, 2, 2));
    button->mouseUp(MouseAt(*button, 2, 2));
    EXPECT_FALSE(button->GetToggleState());
    EXPECT_TRUE(listener.mEvents.empty());

    const juce::Image painted = Painted(*button);
    // The opaque half is drawn in the disable colour and the transparent half stays clear.
    EXPECT_EQ(painted.getPixelAt(2, 2), kBlue);
    EXPECT_EQ(painted.getPixelAt(7, 2).getAlpha(), 0);
    button->RemoveListeners(&listener);
}

TEST_F(ButtonTest, AlphaHitTestSamplesTheOffImageScaled)
{
    // 10 x 10: left half opaque, then a column of alpha 64 and columns of alpha 63; the on image is opaque.
    juce::Image off(juce::Image::ARGB, 10, 10, true);
    // Columns 0 to 4 opaque, column 5 alpha 64, columns 6 to 9 alpha 63.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            off.setPixelAt(x, y, juce::Colour::fromRGBA(0, 0, 0, x < 5 ? 255 : (x == 5 ? 64 : 63)));
    SmartComponent parent("parent");
    parent.setSize(100, 100);
    parent.setVisible(true);
    auto* button = new Button("b", Filled(kRed), juce::Image(), off, juce::Image(), true);
    parent.addAndMakeVisible(button);
    // The parent is sized, visible and has the button registered, so getComponentAt below goes
    // through hitTest.
    parent.RegisterChild(button);
    // The 10 x 10 image stretches to 20 x 40, two pixels per column and four per row. So (11, 20)
    // samples column 5 at alpha 64 and hits, while (13, 20) samples column 6 at alpha 63 and
    // misses.
    button->setBounds(0, 0, 20, 40);
    EXPECT_TRUE(button->hitTest(1, 39));
    EXPECT_TRUE(button->hitTest(11, 20));  // column 5
    EXPECT_FALSE(button->hitTest(13, 20)); // column 6
    EXPECT_FALSE(button->hitTest(19, 0));
    // The state does not matter: the off image decides.
    button->SetToggleState(true);
    EXPECT_FALSE(button->hitTest(19, 0));
    // A click there goes to what lies below.
    EXPECT_EQ(parent.getComponentAt(19, 0), &parent);
    EXPECT_EQ(parent.getComponentAt(1, 0), button);

    button->SetAlphaHitTest(false);
    // Without the alpha test, the transparent corner hits too.
    EXPECT_TRUE(button->hitTest(19, 0));
    EXPECT_EQ(parent.getComponentAt(19, 0), button);
}

TEST_F(ButtonTest, MissingImagesAreLoggedAndReplacedByATransparentSquare)
{
    Button button("b", juce::Image(), juce::Image(), juce::Image(), juce::Image(), true);
    button.setSize(30, 10);
    // Both log lines appear: one for all four images and one for on/off.
    button.UpdateAfterChildrenLoading();
    EXPECT_EQ(mLog->Count("ALL the 4 images are null!!!!!!!!!\n[LOG] ## getName().toStdString() = b\n"
                          "[LOG] ## mOn.first = "),
              1U);
    EXPECT_EQ(mLog->Count("One of the images On or Off are null, set a red button\n[LOG] ## "
                          "getName().toStdString() = b"),
              1U);
    const juce::Image& image = button.GetCurrentImage();
    ASSERT_TRUE(image.isValid());
    // The square takes the width for both sides: 30 x 10 gives 30 x 30.
    EXPECT_EQ(image.getWidth(), 30);
    EXPECT_EQ(image.getHeight(), 30);
    // Invisible with the default background, so nothing shows and nothing catches the mouse.
    EXPECT_EQ(image.getPixelAt(5, 5).getAlpha(), 0);
    EXPECT_FALSE(button.hitTest(5, 5));
    // 30 x 10 = 300 pixels, all transparent.
    EXPECT_EQ(lumbra_test::CountPixels(Painted(button), juce::Colour()), 300);

    // None is made for a button without width, and it still draws and tests.
    Button empty("e", juce::Image(), juce::Image(), juce::Image(), juce::Image(), true);
    // With zero width no square is made, yet hitTest and paint still run on an invalid image.
    empty.UpdateAfterChildrenLoading();
    EXPECT_FALSE(empty.GetCurrentImage().isValid());
    EXPECT_FALSE(empty.hitTest(0, 0));
    juce::Image canvas(juce::Image::ARGB, 4, 4, true);
    juce::Graphics graphics(canvas);
    empty.paint(graphics);
}

TEST_F(ButtonTest, AMissingOnImageShowsTheBackgroundColourSquare)
{
    // bg-color gives only an off image; the on image is missing.
    auto button = BuildLoaded(R"(<button x="0" y="0" bg-color="ff00ff00" w="30" h="10"/>)");
    EXPECT_EQ(mLog->Count("One of the images On or Off are null, set a red button"), 1U);
    EXPECT_EQ(mLog->Count("ALL the 4 images"), 0U);
    button->SetToggleState(true);
    const juce::Image& image = button->GetCurrentImage();
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 30);
    EXPECT_EQ(image.getHeight(), 30);
    // The on image is replaced by a width-sided square in the background colour, green to its far
    // corner.
    EXPECT_EQ(image.getPixelAt(29, 29), kGreen);
}

TEST_F(ButtonTest, DrawsTheImageOfItsStateAboveTheBackgroundColour)
{
    // "bg-color" is both the off image and the component's background colour: the on state still shows.
    auto button = BuildLoaded(R"(<button x="0" y="0" bg-color="ff0000ff" bg-active-color="ffff0000" w="20" h="20"/>)");
    EXPECT_EQ(button->GetBackgroundColour(), kBlue);
    EXPECT_EQ(Painted(*button).getPixelAt(15, 15), kBlue);
    button->SetToggleState(true);
    EXPECT_EQ(Painted(*button).getPixelAt(15, 15), kRed);

    // Images are scaled to the component.
    HoverButton scaled("s", LeftHalf(kRed), juce::Image(), Filled(kGreen, 2, 2), juce::Image(), true);
    scaled.setSize(40, 40);
    EXPECT_EQ(Painted(scaled).getPixelAt(30, 30), kGreen);
    scaled.SetToggleState(true);
    const juce::Image on = Painted(scaled);
    // Left half of the on image, scaled to x 0 to 19, is red; x 30 falls in its transparent half.
    EXPECT_EQ(on.getPixelAt(10, 30), kRed);
    EXPECT_EQ(on.getPixelAt(30, 30).getAlpha(), 0);
}

TEST_F(ButtonTest, HoverTintsTheOffShapeOnly)
{
    // Builds a button with a green hover colour, the given off image and hover forced on.
    const auto hovered = [this](const juce::Image& inOff) {
        auto button = std::make_unique<HoverButton>("b", Filled(kRed), juce::Image(), inOff, juce::Image(), true);
        SmartComponent::ReadCommonAttributes(Element(R"(<b x="0" y="0" hover-color="ff00ff00"/>)"), button.get(),
                                             mContext);
        button->setSize(10, 10);
        button->mOver = true;
        return button;
    };

    // In the image's shape.
    auto shaped = hovered(LeftHalf(kBlue));
    juce::Image painted = Painted(*shaped);
    EXPECT_EQ(painted.getPixelAt(2, 2), kGreen);
    // The tint fills only the opaque half of the off image.
    EXPECT_EQ(painted.getPixelAt(7, 2).getAlpha(), 0);
    // Not while on, not without the mouse.
    shaped->SetToggleState(true);
    // While on, the on image shows untinted; with the mouse away, the off image shows untinted.
    EXPECT_EQ(Painted(*shaped).getPixelAt(2, 2), kRed);
    shaped->SetToggleState(false);
    shaped->mOver = false;
    EXPECT_EQ(Painted(*shaped).getPixelAt(2, 2), kBlue);

    // A fully transparent image gets the whole rectangle.
    auto clear = hovered(juce::Image(juce::Image::ARGB, 10, 10, true));
    // 10 x 10 = 100 pixels, all tinted.
    EXPECT_EQ(lumbra_test::CountPixels(Painted(*clear), kGreen), 100);
}

TEST_F(ButtonTest, TextColourFollowsTheStateOnlyWithAnActiveColour)
{
    auto active = BuildLoaded(
        R"(<button x="0" y="0" w="20" h="20" text="T" text-color="ff0000ff" text-color-active="ffff0000"/>)");
    EXPECT_EQ(active->GetTextColour(), kBlue);
    active->SetToggleState(true);
    EXPECT_EQ(active->GetTextColour(), kRed);
    active->SetToggleState(false);
    EXPECT_EQ(active->GetTextColour(), kBlue);

    auto plain = BuildLoaded(R"(<button x="0" y="0" w="20" h="20" text="T" text-color="ff0000ff"/>)");
    plain->SetToggleState(true);
    // Without text-color-active the text colour does not follow the state.
    EXPECT_EQ(plain->GetTextColour(), kBlue);

    // A button already on when its loading ends shows the active colour at once.
    auto early =
        Build(R"(<button x="0" y="0" w="20" h="20" text="T" text-color="ff0000ff" text-color-active="ffff0000"/>)");
    // State set before common attributes and loading end; the update then picks the active colour.
    early->SetToggleState(true);
    // The first node of mXml is the button element that Build parsed.
    SmartComponent::ReadCommonAttributes(mXml->Root()->first_node(), early.get(), mContext);
    early->UpdateAfterChildrenLoading();
    EXPECT_EQ(early->GetTextColour(), kRed);
    early->SetToggleState(false);
    EXPECT_EQ(early->GetTextColour(), kBlue);
}

TEST_F(ButtonTest, ASkinChangeReloadsTheImagesAtTheirSizeAndKeepsColourImages)
{
    WritePng(Resource("skins/dark/on.png"), 8, 8, kRed);
    WritePng(Resource("skins/light/on.png"), 16, 16, kBlue);
    mContext.mCurrentSkin = "dark";
    // __SKIN__ in the path is replaced by the current skin, "dark" here and "light" on reload.
    auto button = Build(R"(<button img-on="skins/__SKIN__/on.png" bg-color="ff00ff00" w="8" h="8"/>)");
    button->UpdateAfterChildrenLoading();
    button->ReloadImages("light");

    button->SetToggleState(true);
    const juce::Image& on = button->GetCurrentImage();
    // The light skin's 16 x 16 image is reloaded at the button's 8 x 8 size.
    EXPECT_EQ(on.getWidth(), 8);
    EXPECT_EQ(on.getPixelAt(4, 4), kBlue);
    button->SetToggleState(false);
    // The bg-color off image is kept through the reload.
    EXPECT_EQ(button->GetCurrentImage().getPixelAt(4, 4), kGreen);
}
