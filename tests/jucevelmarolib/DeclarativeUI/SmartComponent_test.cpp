// The base widget: layout from skin attributes, the other shared attributes, drawing, mouse handling and
// listeners, visibility vetoes, children, state files and url opening.
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"

using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::CountPixels;
using lumbra_test::LogCapture;
using lumbra_test::Report;
using lumbra_test::Reports;
using lumbra_test::WritePng;
using lumbra_test::XmlText;

using lumbra_test::ExceptionText;

namespace
{
// Opaque test colours written as ARGB; drawn pixels are compared with them exactly.
const juce::Colour kGreen(0xff00ff00U);
const juce::Colour kBlue(0xff0000ffU);
const juce::Colour kRed(0xffff0000U);
const juce::Colour kWhite(0xffffffffU);

// Every call a listener receives, as "<event> <component>".
class Recorder : public ISmartComponentListener
{
public:
    // The name is what the trace reports show, as in Add Listeners for widget c : recorder.
    explicit Recorder(std::string inName = "recorder") : ISmartComponentListener(std::move(inName)) {}

    void onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent&) override
    {
        Record("clicked", inComponent);
        // Runs after recording, so a test can detach listeners or destroy the component in the
        // middle of a notification.
        if (mOnClick)
            mOnClick();
    }
    void onSmartComponentMouseEnter(SmartComponent* inComponent, const juce::MouseEvent&) override
    {
        Record("enter", inComponent);
    }
    void onSmartComponentMouseExit(SmartComponent* inComponent, const juce::MouseEvent&) override
    {
        Record("exit", inComponent);
    }
    void onSmartComponentMouseUp(SmartComponent* inComponent, const juce::MouseEvent&) override
    {
        Record("up", inComponent);
    }
    void onSmartComponentMouseDrag(SmartComponent* inComponent, const juce::MouseEvent&) override
    {
        Record("drag", inComponent);
    }
    bool onSmartComponentVisibilityChange(SmartComponent* inComponent, bool inShown) override
    {
        Record(inShown ? "show?" : "hide?", inComponent);
        // Answers every visibility question the same way; false vetoes the change.
        return mAllowVisibility;
    }
    void onSmartComponentDeleted(SmartComponent* inComponent) override { Record("deleted", inComponent); }

    std::vector<std::string> mCalls;
    bool mAllowVisibility = true;
    std::function<void()> mOnClick;

private:
    void Record(const char* inEvent, SmartComponent* inComponent)
    {
        mCalls.push_back(std::string(inEvent) + " " + inComponent->getName().toStdString());
    }
};

// Records each call of its slots by name.
struct SignalReceiver : Slots
{
    std::vector<std::string> mCalls;
    SignalReceiver()
    {
        // A string slot and a void slot, connected to a component's MouseDown and MouseDownVoid
        // signals below.
        RegisterSlot("Name", kSignalString,
                     SlotString([this](const std::string& inName) { mCalls.push_back(inName); }));
        RegisterSlot("Void", kSignalVoid, SlotVoid([this] { mCalls.push_back("void"); }));
    }
};

// Offers one void signal, to drive a component's slots.
struct SignalEmitter : Signals
{
    SignalVoid mSignal;
    // Registered by address, so mSignal is the object the connections reach when a test calls it.
    SignalEmitter() { RegisterSignal("Go", kSignalVoid, &mSignal); }
};

// A synthetic mouse event at one point, with the component as both event and originating
// component, one click, at the current time.
juce::MouseEvent MouseAt(SmartComponent& inComponent, float inX = 5.0f, float inY = 5.0f)
{
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {inX, inY}, juce::ModifierKeys(), 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &inComponent, &inComponent, now, {inX, inY}, now, 1, false);
}

// The message and the "::Line n)" suffix of a CException text; the file in between is the compiler's.
void ExpectException(const std::string& inText, const std::string& inMessage, int inLine)
{
    // rfind from position 0 returns 0 only when the text starts with the message and an opening
    // parenthesis.
    EXPECT_EQ(inText.rfind(inMessage + "(", 0), 0u) << inText;
    const std::string suffix = "::Line " + std::to_string(inLine) + ")";
    // The size test comes first, so compare is never asked for a range before the start of the
    // text.
    EXPECT_TRUE(inText.size() >= suffix.size() &&
                inText.compare(inText.size() - suffix.size(), suffix.size(), suffix) == 0)
        << inText;
}

class SmartComponentTest : public lumbra_test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        // One capture at a time: the old one unhooks the logger when it goes.
        mLog.reset();
        mLog = std::make_unique<LogCapture>(std::vector<std::string>{"gui", "gui_event", "description", "midi"});
        // Each test starts with a 100 x 50 panel, which the layout cases use as the parent size.
        mParent = std::make_unique<SmartComponent>("panel");
        mParent->setSize(100, 50);
    }

    void TearDown() override
    {
        mParent.reset();
        LookTest::TearDown();
    }

    // A component built the way the builder builds one: a framework child of the panel, its attributes
    // read, then registered with the panel.
    SmartComponent* Build(const std::string& inXml)
    {
        auto* component = BuildUnregistered(inXml);
        // Registering after reading makes the panel own the component. Its bounds then become the
        // sibling reference for the next Build, as the offset cases show.
        mParent->RegisterChild(component);
        return component;
    }

    SmartComponent* BuildUnregistered(const std::string& inXml)
    {
        XmlText xml(inXml);
        const xml_tools::Attribute* name = xml.Root()->first_attribute("name");
        auto component = std::make_unique<SmartComponent>(name != nullptr ? name->value() : "c");
        // The component is a child of the panel before its attributes are read, so FILL and the
        // bounds checks see the panel's size.
        mParent->addAndMakeVisible(component.get());
        SmartComponent::ReadCommonAttributes(xml.Root(), component.get(), mContext);
        // Ownership leaves the unique_ptr here, since the panel takes it on registration.
        return component.release();
    }

    // The text of the exception reading these attributes throws, "" when none. The component is dropped.
    std::string BuildError(const std::string& inXml)
    {
        XmlText xml(inXml);
        // A component on the stack, so a failed read leaves nothing registered with the panel.
        SmartComponent component("c");
        mParent->addAndMakeVisible(component);
        return ExceptionText([&] { SmartComponent::ReadCommonAttributes(xml.Root(), &component, mContext); });
    }

    juce::Image Snapshot(SmartComponent& inComponent)
    {
        // Paints the component alone into an image of its own size.
        return lumbra_test::Paint(inComponent.getWidth(), inComponent.getHeight(),
                                  [&](juce::Graphics& g) { inComponent.paintEntireComponent(g, true); });
    }

    UIBuilderContext mContext;
    std::unique_ptr<SmartComponent> mParent;
};

// ---- layout

TEST_F(SmartComponentTest, PlacesComponentsFromPositionsOffsetsAndLayoutConstants)
{
    XmlText style(R"(<style name="tall" w="12" h="30"/>)");
    mContext.mStyles["tall"] = style.Root();
    struct Case
    {
        const char* sibling; // built first, when given
        const char* xml;
        juce::Rectangle<int> bounds;
    };
    // With the sibling at x 10, y 5, 20 x 8: PXE is 30, so PXE+1 gives 31, and PYB gives 5. PW/4
    // is 100 / 4 = 25, and PH-PYE is 50 - 13 = 37. The offset rows give 10 + 20 + 5 = 35 and 5 + 8
    // + 2 = 15.
    const Case cases[] = {
        // After a sibling at x 10 width 20: offset-x counts from its right edge, the rest copies it.
        {R"(<c name="s" x="10" y="5" w="20" h="8"/>)", R"(<c offset-x="5"/>)", {35, 5, 20, 8}},
        {R"(<c name="s" x="10" y="5" w="20" h="8"/>)", R"(<c offset-y="2"/>)", {10, 15, 20, 8}},
        // The first child: the sibling constants start at 0.
        {nullptr, R"(<c offset-y="7" x="3" w="10" h="10"/>)", {3, 7, 10, 10}},
        // FILL is the room left to the parent's edge (100 x 50); ending exactly at the edge passes.
        {nullptr, R"(<c x="30" y="10" w="FILL" h="FILL"/>)", {30, 10, 70, 40}},
        {R"(<c name="s" x="10" y="5" w="20" h="8"/>)",
         R"(<c x="PXE+1" y="PYB" w="PW/4" h="PH-PYE"/>)",
         {31, 5, 25, 37}},
        // Truncated toward zero; check-bounds off lets a component leave its parent.
        {nullptr, R"(<c x="10.9" y="0.5" w="5.99" h="1.5"/>)", {10, 0, 5, 1}},
        {nullptr, R"(<c x="90" y="45" w="20" h="10" check-bounds="0"/>)", {90, 45, 20, 10}},
        // A style gives what the node leaves out.
        {nullptr, R"(<c x="1" y="2" h="4" predefined-style="tall"/>)", {1, 2, 12, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        // A fresh panel per case, so one case's sibling never feeds the next.
        mParent = std::make_unique<SmartComponent>("panel");
        mParent->setSize(100, 50);
        if (c.sibling != nullptr)
            Build(c.sibling);
        EXPECT_EQ(Build(c.xml)->getBounds(), c.bounds);
    }
}

TEST_F(SmartComponentTest, RefusesBadLayoutsWithTheirTexts)
{
    struct Case
    {
        const char* xml;
        std::string message;
        int line;
    };
    // Bounds are checked on the values as read, before truncation. 90.5 + 9.75 = 100.25 passes the
    // panel's 100, and 45 + 10 = 55 passes its 50. Negative positions come only through
    // expressions such as 2-3.
    const Case cases[] = {
        // A fresh component is 0 wide: a missing "w" reads as a null width, not as a missing attribute.
        {R"(<c x="1" y="1" h="5"/>)", "Width is negative or null for component c", 615},
        {R"(<c x="1" y="1" w="5"/>)", "Height is negative or null for component c", 626},
        {R"(<c x="1" y="1" w="0-5" h="5"/>)", "Width is negative or null for component c", 615},
        {R"(<c y="1" w="5" h="5"/>)", "Attribute (x) required not defined", 588},
        {R"(<c x="1" w="5" h="5"/>)", "Attribute (y) required not defined", 598},
        {R"(<c x="2-3" y="1" w="5" h="5"/>)", "Position X is negative for component c", 593},
        {R"(<c x="1" y="0-1" w="5" h="5"/>)", "Position Y is negative for component c", 603},
        {R"(<c x="90" y="0" w="20" h="5"/>)", "Horizontal Bounds Failure: c (x:90,w:20) Parent : panel (w:100)\n", 641},
        {R"(<c x="90.5" y="0" w="9.75" h="5"/>)",
         "Horizontal Bounds Failure: c (x:90.5,w:9.75) Parent : panel (w:100)\n", 641},
        {R"(<c x="0" y="45" w="5" h="10"/>)", "Vertical Bounds Failure: c (y:45,h:10) Parent : panel (h:50)\n", 647},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        ExpectException(BuildError(c.xml), c.message, c.line);
    }
    // Errors of the shared readers come through as they are.
    EXPECT_NE(BuildError(R"(<c x="1" y="1" w="5" h="5" check-bounds="yes"/>)")
                  .find("Invalid argument for attribute check-bounds in node c: required 0 or 1"),
              std::string::npos);
    EXPECT_NE(BuildError(R"(<c x="1" y="1" w="5" h="5" predefined-style="none"/>)").find("Style none not existing"),
              std::string::npos);
}

TEST_F(SmartComponentTest, ExtremeNumbersNeverReachTheRenderer)
{
    // Sizes the renderer cannot take are refused.
    for (const char* size : {"0/0", "1/0", "0-1/0"})
    {
        // 0/0, 1/0 and 0-1/0 evaluate to NaN, plus infinity and minus infinity.
        SCOPED_TRACE(size);
        EXPECT_EQ(BuildError(std::string(R"(<c x="1" y="1" w="5" h="5" rounded-corners-size=")") + size + "\"/>")
                      .rfind("Rounded corners size is not a finite number for component c(", 0),
                  0u);
    }
    // An endless component let out of its parent is cut to what the framework's integers hold, and paints.
    SmartComponent* huge = Build(R"(<c x="0" y="0" w="1/0" h="1/0" check-bounds="0" bg-color="ff00ff00"/>)");
    EXPECT_EQ(huge->getX(), 0);
    EXPECT_GT(huge->getWidth(), 1 << 29);
    EXPECT_EQ(Snapshot(*mParent).getPixelAt(50, 25), kGreen);

    // Text areas at the ends of the int range still draw (nothing visible).
    for (const char* area :
         {R"(text-x="-2147483648" text-y="-2147483648")", R"(text-x="2147483647" text-w="2147483647")",
          R"(text-x="-2147483648" text-w="2147483647" text-h="2147483647")"})
    {
        // Each area pairs values at the ends of the int range. text-x keeps a value other than 0,
        // and drawing leaves the probed pixel transparent.
        SCOPED_TRACE(area);
        mParent = std::make_unique<SmartComponent>("panel");
        mParent->setSize(100, 50);
        SmartComponent* text = Build(std::string(R"(<c x="0" y="0" w="10" h="10" text="t" )") + area + "/>");
        EXPECT_NE(text->GetTextX(), 0);
        EXPECT_EQ(Snapshot(*text).getPixelAt(5, 5), juce::Colour(0x00000000U));
    }
}

TEST_F(SmartComponentTest, ABackgroundImageSizesTheComponentUnlessAWidthFollows)
{
    // A 30 x 12 red PNG written into the test resources.
    WritePng(Resource("bitmap/bg.png"), 30, 12, kRed);
    // bg-image names a string constant here, so the path is substituted before loading.
    mContext.mStringConstants["IMG"] = "bitmap/bg.png";
    SmartComponent* sized = Build(R"(<c name="a" bg-image="IMG" x="0" y="0"/>)");
    EXPECT_EQ(sized->getBounds(), juce::Rectangle<int>(0, 0, 30, 12));
    EXPECT_EQ(sized->GetBackgroundImagePath(), "bitmap/bg.png");
    EXPECT_TRUE(sized->GetBackgroundImage().isValid());
    // Without bg-image-hover, the hover image comes from the background image too.
    EXPECT_TRUE(sized->GetHoverImage().isValid());

    SmartComponent* wider = Build(R"(<c name="b" bg-image="bitmap/bg.png" x="0" y="20" w="50"/>)");
    // w from the node wins over the image width while the height still comes from the image: 50 x
    // 12.
    EXPECT_EQ(wider->getBounds(), juce::Rectangle<int>(0, 20, 50, 12));
}

TEST_F(SmartComponentTest, ReadsTheOtherSharedAttributes)
{
    mContext.mStringConstants["WORD"] = "hello";
    // Attributes are read in their own ways. text substitutes constants but tooltip does not.
    // text-y 4x reads its leading 4, text-w keeps -2 and text-h abc gives 0. rounded-corners-size
    // evaluates 2*3 to 6. intercept-mouse 0 with allow-click-on-children 1 gives self false and
    // children true.
    XmlText xml(R"(<c x="1" y="1" w="40" h="20" text="say WORD" uppercase="0" text-x="3" text-y="4x" text-w="-2"
        text-h="abc" fontsize="21.5" bold="1" italic="1" text-color="ff112233" text-display="0" tooltip="tip WORD"
        url="http://example.org/" border-color="ff0000ff" bg-color="ff00ff00" fg-color="10ffffff"
        hover-color="ff010203" disable="1" disable-color="ff040506" alpha-hit-test="0" intercept-mouse="0"
        allow-click-on-children="1" dropshadow="1" rounded-corners-size="2*3" check-bounds="0"/>)");
    SmartComponent c("c");
    mParent->addAndMakeVisible(c);
    // Set before reading, to show that text overrides it.
    c.SetJustification(1);
    SmartComponent::ReadCommonAttributes(xml.Root(), &c, mContext);

    EXPECT_EQ(c.GetText(), "say hello");
    // "text" resets the justification; "uppercase" counts by its presence.
    EXPECT_EQ(c.GetJustification(), 36);
    EXPECT_EQ(c.GetUppercase(), 1);
    EXPECT_EQ(c.findColour(0x1000280), juce::Colour(0x00ffffffU));
    EXPECT_EQ(c.GetTextX(), 3);
    EXPECT_EQ(c.GetTextY(), 4);
    EXPECT_EQ(c.GetTextW(), -2);
    EXPECT_EQ(c.GetTextH(), 0);
    EXPECT_FLOAT_EQ(c.GetFont().getHeight(), 21.5f);
    EXPECT_TRUE(c.GetFont().isBold());
    EXPECT_TRUE(c.GetFont().isItalic());
    EXPECT_FALSE(c.GetFont().isUnderlined());
    EXPECT_EQ(c.GetTextColour().getARGB(), 0xff112233U);
    EXPECT_FALSE(c.GetTextDisplay());
    EXPECT_EQ(c.GetTooltipText(), "tip WORD");
    EXPECT_EQ(c.GetUrl(), "http://example.org/");
    EXPECT_TRUE(c.HasBorder());
    EXPECT_EQ(c.GetBorderColour(), kBlue);
    EXPECT_EQ(c.GetBackgroundColour(), kGreen);
    EXPECT_EQ(c.GetForegroundColour().getARGB(), 0x10ffffffU);
    EXPECT_EQ(c.GetHoverColour().getARGB(), 0xff010203U);
    // disable=1 leaves the component disabled, with its own disable colour.
    EXPECT_FALSE(c.isEnabled());
    EXPECT_EQ(c.GetDisableColour().getARGB(), 0xff040506U);
    EXPECT_FALSE(c.GetAlphaHitTest());
    EXPECT_FALSE(c.GetCheckBounds());
    bool self = true;
    bool children = false;
    c.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);
    // dropshadow installs a component effect.
    EXPECT_NE(c.getComponentEffect(), nullptr);
    EXPECT_TRUE(c.HasRoundedCorners());
    EXPECT_FLOAT_EQ(c.GetCornerSize(), 6.0f);
    EXPECT_TRUE(c.isVisible());

    // "text-justify" given as well wins; "hide" closes; no attribute leaves the defaults.
    XmlText second(R"(<c x="1" y="1" w="4" h="4" text="t" text-justify="12" hide="1"/>)");
    SmartComponent d("d");
    mParent->addAndMakeVisible(d);
    SmartComponent::ReadCommonAttributes(second.Root(), &d, mContext);
    EXPECT_EQ(d.GetJustification(), 12);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.GetUppercase(), 0);
    EXPECT_FALSE(d.HasBorder());
    EXPECT_TRUE(d.GetAlphaHitTest());
    // Defaults when nothing is given: a font 15 high, black text, a transparent background and
    // alpha hit testing on.
    EXPECT_FLOAT_EQ(d.GetFont().getHeight(), 15.0f);
    EXPECT_EQ(d.GetTextColour(), juce::Colour(0xff000000U));
    EXPECT_EQ(d.GetBackgroundColour(), juce::Colour(0x00ffffffU));
}

// ---- drawing

TEST_F(SmartComponentTest, DrawsBackgroundBorderImageTextAndOverlay)
{
    WritePng(Resource("bitmap/red.png"), 10, 10, kRed);
    struct Probe
    {
        int x;
        int y;
        juce::Colour colour;
    };
    struct Case
    {
        const char* xml;
        std::vector<Probe> probes;
    };
    // Edge probes at 0 and 39 catch the border, and the centre probe shows what lies beneath.
    const Case cases[] = {
        {R"(<c x="0" y="0" w="40" h="20" bg-color="ff00ff00"/>)", {{0, 0, kGreen}, {39, 19, kGreen}}},
        {R"(<c x="0" y="0" w="40" h="20" bg-color="ff00ff00" border-color="ff0000ff"/>)",
         {{0, 0, kBlue}, {39, 10, kBlue}, {20, 10, kGreen}}},
        // The image is stretched over the whole component, above the background.
        {R"(<c x="0" y="0" w="40" h="20" bg-color="ff00ff00" bg-image="bitmap/red.png"/>)",
         {{1, 1, kRed}, {20, 10, kRed}}},
        // The overlay covers everything, the image included.
        {R"(<c x="0" y="0" w="40" h="20" bg-image="bitmap/red.png" fg-color="ff0000ff"/>)",
         {{0, 0, kBlue}, {20, 10, kBlue}}},
        // Rounded corners leave the corners empty.
        {R"(<c x="0" y="0" w="40" h="20" bg-color="ff00ff00" rounded-corners-size="8"/>)",
         {{0, 0, juce::Colour(0x00000000U)}, {20, 10, kGreen}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        // A fresh panel per case; only the built component is painted.
        mParent = std::make_unique<SmartComponent>("panel");
        mParent->setSize(100, 50);
        const juce::Image image = Snapshot(*Build(c.xml));
        for (const Probe& probe : c.probes)
            EXPECT_EQ(image.getPixelAt(probe.x, probe.y), probe.colour) << probe.x << "," << probe.y;
    }
}

// Where the dark pixels of a drawn text lie: their count and horizontal extent.
struct Ink
{
    int mCount = 0;
    // mLeft starts far right and mRight at -1, so the first dark pixel sets both. An image without
    // ink keeps mRight below mLeft.
    int mLeft = 1 << 20;
    int mRight = -1;
};

Ink InkOf(const juce::Image& inImage)
{
    Ink ink;
    // Dark means brightness below one half, against the white background of the text tests.
    for (int y = 0; y < inImage.getHeight(); ++y)
        for (int x = 0; x < inImage.getWidth(); ++x)
            if (inImage.getPixelAt(x, y).getBrightness() < 0.5f)
            {
                ++ink.mCount;
                ink.mLeft = std::min(ink.mLeft, x);
                ink.mRight = std::max(ink.mRight, x);
            }
    return ink;
}

TEST_F(SmartComponentTest, DrawsTheTextInItsArea)
{
    const char* base = R"(x="0" y="0" w="100" h="30" bg-color="ffffffff" text-color="ff000000" )";
    // Each draw builds on a fresh panel, with a white background and black text over the full 100
    // x 30 area.
    auto draw = [&](const std::string& inAttributes) {
        mParent = std::make_unique<SmartComponent>("panel");
        mParent->setSize(100, 50);
        return Snapshot(*Build("<c " + std::string(base) + inAttributes + "/>"));
    };
    const Ink centred = InkOf(draw(R"(text="MM")"));
    EXPECT_GT(centred.mCount, 0);
    // With no text-justify the text is centred, so its ink stays between 30 and 70 of 100 pixels.
    EXPECT_GT(centred.mLeft, 30);
    EXPECT_LT(centred.mRight, 70);

    // Left-justified from text-x; with text-w 0 the area runs to the right edge.
    const Ink left = InkOf(draw(R"(text="MM" text-justify="1" text-x="60" text-w="0")"));
    EXPECT_GT(left.mCount, 0);
    EXPECT_GE(left.mLeft, 60);
    // The ink starts at x 60 or within four pixels after it.
    EXPECT_LT(left.mLeft, 64);
    // Right-justified in a 20 pixel area from x 10.
    const Ink right = InkOf(draw(R"(text="MM" text-justify="2" text-x="10" text-w="20")"));
    // The area runs from x 10 to 30, so right-justified ink ends between 24 and 30.
    EXPECT_GT(right.mRight, 24);
    EXPECT_LT(right.mRight, 30);

    EXPECT_EQ(InkOf(draw(R"(text="MM" text-display="0")")).mCount, 0);
    EXPECT_EQ(InkOf(draw(R"(text="")")).mCount, 0);

    // Upper-casing happens at drawing time.
    const juce::Image upper = draw(R"(text="abc" uppercase="0")");
    const juce::Image written = draw(R"(text="ABC")");
    const juce::Image lower = draw(R"(text="abc")");
    // White pixels are counted because upper-casing changes the glyphs drawn. abc with uppercase
    // covers the same white as ABC, and plain abc does not.
    EXPECT_EQ(CountPixels(upper, kWhite), CountPixels(written, kWhite));
    EXPECT_NE(CountPixels(lower, kWhite), CountPixels(written, kWhite));
}

TEST_F(SmartComponentTest, TheOffscreenImageReplacesTheDrawing)
{
    // Built normally first, with a green background.
    SmartComponent* c = Build(R"(<c x="0" y="0" w="40" h="20" bg-color="ff00ff00"/>)");
    // Asking for offscreen graphics creates the image. From then on a snapshot shows that image
    // instead of the normal drawing.
    juce::Graphics* offscreen = c->GetOffscreenGraphics();
    ASSERT_NE(offscreen, nullptr);
    EXPECT_TRUE(c->HasOffscreenImage());
    EXPECT_EQ(Snapshot(*c).getPixelAt(20, 10), juce::Colour(0x00000000U)); // created transparent
    offscreen->fillAll(kBlue);
    EXPECT_EQ(Snapshot(*c).getPixelAt(20, 10), kBlue);
    c->ReleaseOffscreenImage();
    EXPECT_FALSE(c->HasOffscreenImage());
    // After release the normal drawing, green, is back.
    EXPECT_EQ(Snapshot(*c).getPixelAt(20, 10), kGreen);
}

TEST_F(SmartComponentTest, TheDebugDisplayOutlinesEveryComponentButTheRootWindow)
{
    for (const char* name : {"dbg", "RootWindow"})
    {
        SCOPED_TRACE(name);
        SmartComponent* c =
            Build(std::string("<c name=\"") + name + R"(" x="0" y="0" w="40" h="20" bg-color="ff00ff00"/>)");
        c->SetOptions(kOptionDebugDisplay);
        // The corner pixel stays green only for the component named RootWindow; any other gets the
        // debug outline there.
        const juce::Colour corner = Snapshot(*c).getPixelAt(0, 0);
        EXPECT_EQ(corner == kGreen, std::string(name) == "RootWindow") << corner.toDisplayString(true);
    }
}

// The window system's pointer position is out of reach without a display: the hover test answers for it.
struct Hoverable : SmartComponent
{
    using SmartComponent::SmartComponent;
    // Overrides the hover test so a test can set the hovered state directly.
    bool IsHovered() const override { return mHovered; }
    bool mHovered = false;
};

TEST_F(SmartComponentTest, TheHoverImageShowsWhileTheMouseIsOver)
{
    WritePng(Resource("bitmap/red.png"), 10, 10, kRed);
    WritePng(Resource("bitmap/blue.png"), 10, 10, kBlue);
    Hoverable c("c");
    mParent->addAndMakeVisible(c);
    XmlText xml(R"(<c x="10" y="10" w="40" h="20" bg-image="bitmap/red.png" bg-image-hover="bitmap/blue.png"/>)");
    SmartComponent::ReadCommonAttributes(xml.Root(), &c, mContext);
    // Not hovered shows the background image, hovered shows the hover image.
    EXPECT_EQ(Snapshot(c).getPixelAt(20, 10), kRed);
    c.mHovered = true;
    EXPECT_EQ(Snapshot(c).getPixelAt(20, 10), kBlue);

    // Without a hover image of its own, the background image stays.
    Hoverable plain("plain");
    mParent->addAndMakeVisible(plain);
    XmlText second(R"(<c x="10" y="10" w="40" h="20" bg-image="bitmap/red.png"/>)");
    SmartComponent::ReadCommonAttributes(second.Root(), &plain, mContext);
    plain.mHovered = true;
    EXPECT_EQ(Snapshot(plain).getPixelAt(20, 10), kRed);

    // The framework's own test by default: no pointer is over anything here.
    SmartComponent real("real");
    EXPECT_FALSE(real.IsHovered());
}

// ---- images

TEST_F(SmartComponentTest, ASkinChangeKeepsTheImageSize)
{
    WritePng(Resource("skins/dark/knob.png"), 8, 4, kRed);
    WritePng(Resource("skins/light/knob.png"), 16, 16, kBlue);
    mContext.mCurrentSkin = "dark";
    // __SKIN__ in the path is the current skin, dark, so the 8 x 4 image loads and sizes the
    // component.
    SmartComponent* c = Build(R"(<c x="0" y="0" bg-image="skins/__SKIN__/knob.png"/>)");
    EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(0, 0, 8, 4));

    RegistryEntry slot;
    ASSERT_TRUE(c->GetSlot("ReloadSkin", slot));
    // Reloading with light loads the 16 x 16 blue image but keeps it at 8 x 4, the size the
    // component already had. The hover image follows.
    std::any_cast<SlotString>(slot.mContent)("light");
    EXPECT_EQ(c->GetBackgroundImage().getWidth(), 8);
    EXPECT_EQ(c->GetBackgroundImage().getHeight(), 4);
    EXPECT_EQ(c->GetBackgroundImage().getPixelAt(1, 1), kBlue);
    EXPECT_EQ(c->GetHoverImage().getPixelAt(1, 1), kBlue);

    // Without a path, a named skin keeps the current image and no skin drops it.
    const juce::Image current = c->GetBackgroundImage();
    EXPECT_TRUE(c->LoadImage("", current, "dark").isValid());
    EXPECT_FALSE(c->LoadImage("", current, "").isValid());
}

// ---- mouse and listeners

TEST_F(SmartComponentTest, AClickNotifiesOnceOnPressOrOnRelease)
{
    struct Case
    {
        bool trigger;
        bool enabled;
        bool parentEnabled;
        std::vector<std::string> afterDown;
        std::vector<std::string> afterUp;
    };
    // Rows: trigger on mouse down, component enabled, parent enabled. With trigger the click goes
    // out on press, without it on release. A disabled component or parent tells its listeners
    // nothing.
    const Case cases[] = {
        {true, true, true, {"clicked c"}, {"clicked c", "up c"}},
        {false, true, true, {}, {"clicked c", "up c"}},
        {true, false, true, {}, {}},
        {false, false, true, {}, {}},
        {false, true, false, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.trigger) + std::to_string(c.enabled) + std::to_string(c.parentEnabled));
        SmartComponent component("c");
        component.setBounds(0, 0, 40, 20);
        mParent->addAndMakeVisible(component);
        mParent->setEnabled(c.parentEnabled);
        component.setEnabled(c.enabled);
        component.SetTriggerOnMouseDown(c.trigger);
        Recorder recorder;
        component.AddListeners(&recorder);
        SignalReceiver receiver;
        // Both press signals are connected so the test can show they fire even when listeners are
        // told nothing.
        ASSERT_TRUE(SignalConnector(component, receiver).Connect("MouseDown", "Name"));
        ASSERT_TRUE(SignalConnector(component, receiver).Connect("MouseDownVoid", "Void"));

        component.mouseDown(MouseAt(component));
        EXPECT_EQ(recorder.mCalls, c.afterDown);
        component.mouseDrag(MouseAt(component));
        component.mouseUp(MouseAt(component));
        std::vector<std::string> afterUp = c.afterUp;
        // The drag goes before the last entry when the click came on press, giving clicked, drag,
        // up. Without trigger it goes before clicked, giving drag, clicked, up.
        if (c.enabled && c.parentEnabled)
            afterUp.insert(afterUp.end() - (c.trigger ? 1 : 2), "drag c");
        EXPECT_EQ(recorder.mCalls, afterUp);
        // Disabled or not, a press is announced.
        EXPECT_EQ(receiver.mCalls, (std::vector<std::string>{"c", "void"}));
        // The component outlives the recorder in this scope and tells its listeners when
        // destroyed, as the deleted call further down shows, so the recorder is detached first.
        component.RemoveListeners(&recorder);
    }
}

TEST_F(SmartComponentTest, TracesMouseActivity)
{
    SmartComponent c("c");
    c.setBounds(0, 0, 40, 20);
    mParent->addAndMakeVisible(c);
    Recorder recorder;
    c.AddListeners(&recorder);
    c.mouseEnter(MouseAt(c, 3, 4));
    c.mouseMove(MouseAt(c, 3, 4));
    c.mouseDown(MouseAt(c, 3, 4));
    c.mouseExit(MouseAt(c, 3, 4));
    // Only enter and exit reach listeners; move and press are only traced.
    EXPECT_EQ(recorder.mCalls, (std::vector<std::string>{"enter c", "exit c"}));
    // Each trace names the component, the event position, its size and the parent's size.
    const std::string where = "Component c (x:3,y:4)(w:40,h:20) Parent panel (w:100,h:50) on component c";
    const std::vector<Report> expected = {
        {"gui", "debug", "Add Listeners for widget c : recorder"},
        {"gui_event", "info", "Enter " + where},
        {"gui_event", "info", "Move " + where},
        {"gui_event", "info", "Down " + where + " - BgImage = "},
        {"gui_event", "info", "Exit " + where},
    };
    EXPECT_EQ(Reports(*mLog), expected);
    c.RemoveListeners(&recorder);
    // Removing twice is traced once, because the second removal finds nothing.
    c.RemoveListeners(&recorder);
    EXPECT_EQ(mLog->Count("Remove Listeners for widget c : recorder"), 1u);

    // With the debug display, a move names the top-level component after the position; a press traces higher.
    c.SetOptions(kOptionDebugDisplay);
    c.mouseMove(MouseAt(c, 1, 2));
    // The panel is the top-level component here, so it takes the text, without the on component
    // part of the traces.
    EXPECT_EQ(mParent->getName().toStdString(), "Component c (x:1,y:2)(w:40,h:20) Parent panel (w:100,h:50)");
    mLog->Clear();
    c.mouseDown(MouseAt(c, 1, 2));
    ASSERT_EQ(Reports(*mLog).size(), 1u);
    // Under the debug display a press gives one trace at notice instead of info.
    EXPECT_EQ(Reports(*mLog)[0].mLevel, "notice");
}

TEST_F(SmartComponentTest, AListenerDetachedOrAComponentDestroyedDuringANotificationIsSafe)
{
    // Each detaches the other: whichever the set calls first, the second is skipped.
    auto c = std::make_unique<SmartComponent>("c");
    Recorder first("first");
    Recorder second("second");
    first.mOnClick = [&] { c->RemoveListeners(&second); };
    second.mOnClick = [&] { c->RemoveListeners(&first); };
    c->AddListeners(&first);
    c->AddListeners(&second);
    // Adding first again keeps one entry, as the total of two calls shows. The listener called
    // first gets the click and the release; the other is detached before its turn.
    c->AddListeners(&first);
    c->mouseUp(MouseAt(*c));
    EXPECT_EQ(first.mCalls.size() + second.mCalls.size(), 2u); // one click, one release

    // A listener that destroys the component ends the notification.
    Recorder killer("killer");
    // Resetting the owning pointer inside the click destroys the component mid-notification.
    killer.mOnClick = [&] { c.reset(); };
    c = std::make_unique<SmartComponent>("c");
    c->AddListeners(&killer);
    c->mouseUp(MouseAt(*c));
    EXPECT_EQ(c, nullptr);
    // The click is recorded, then the destructor's deleted notice. The release that would follow
    // never comes.
    EXPECT_EQ(killer.mCalls, (std::vector<std::string>{"clicked c", "deleted c"}));
}

TEST_F(SmartComponentTest, AListenerCanVetoVisibility)
{
    SmartComponent c("c");
    mParent->addAndMakeVisible(c);
    // Hidden first, so the emitter's signal asks to show it.
    c.Close("");
    Recorder veto("veto");
    Recorder other("other");
    veto.mAllowVisibility = false;
    c.AddListeners(&veto);
    c.AddListeners(&other);
    SignalEmitter emitter;
    ASSERT_TRUE(SignalConnector(emitter, c).Connect("Go", "OpenComponentVoid"));

    emitter.mSignal();
    // A single veto keeps it hidden.
    EXPECT_FALSE(c.isVisible());
    // Every listener is asked, whatever the others answered.
    EXPECT_EQ(veto.mCalls, (std::vector<std::string>{"show? c"}));
    EXPECT_EQ(other.mCalls, (std::vector<std::string>{"show? c"}));

    c.RemoveListeners(&veto);
    emitter.mSignal();
    // With the veto gone, the remaining listener allows the change and the component shows.
    EXPECT_TRUE(c.isVisible());

    // The int slots: a positive value opens "OpenOrClose" and closes "CloseOrOpen".
    RegistryEntry slot;
    ASSERT_TRUE(c.GetSlot("CloseOrOpen", slot));
    std::any_cast<SlotInt>(slot.mContent)(1);
    EXPECT_FALSE(c.isVisible());
    ASSERT_TRUE(c.GetSlot("OpenOrClose", slot));
    std::any_cast<SlotInt>(slot.mContent)(1);
    EXPECT_TRUE(c.isVisible());
    // 0 on OpenOrClose closes it.
    std::any_cast<SlotInt>(slot.mContent)(0);
    EXPECT_FALSE(c.isVisible());
    c.RemoveListeners(&other);
}

TEST_F(SmartComponentTest, RegistersItsSignalsAndSlotsWithTheirCodes)
{
    SmartComponent c("c");
    // Each signal and slot is found by name and carries its type code.
    const std::pair<const char*, int> signals[] = {
        {"ComponentChanged", kSignalString}, {"MouseDown", kSignalString}, {"MouseDownVoid", kSignalVoid}};
    for (const auto& [name, code] : signals)
    {
        RegistryEntry entry;
        ASSERT_TRUE(c.GetSignal(name, entry)) << name;
        EXPECT_EQ(entry.mType, code) << name;
    }
    const std::pair<const char*, int> slots[] = {
        {"ReloadSkin", kSignalString},       {"UpdateOnColorChanged", kSignalVoid}, {"SetText", kSignalString},
        {"OpenComponent", kSignalString},    {"CloseComponent", kSignalString},     {"OpenComponentVoid", kSignalVoid},
        {"CloseComponentVoid", kSignalVoid}, {"OpenOrClose", kSignalInt},           {"CloseOrOpen", kSignalInt}};
    for (const auto& [name, code] : slots)
    {
        RegistryEntry entry;
        ASSERT_TRUE(c.GetSlot(name, entry)) << name;
        EXPECT_EQ(entry.mType, code) << name;
    }
    RegistryEntry setText;
    ASSERT_TRUE(c.GetSlot("SetText", setText));
    // The slot's content holds a callable of the registered type. Calling SetText replaces the
    // text.
    std::any_cast<SlotString>(setText.mContent)("new text");
    EXPECT_EQ(c.GetText(), "new text");
}

// ---- children

struct Tracked : SmartComponent
{
    // Holds a reference to a list owned by the test, and the destructor appends the name to it, so
    // the test sees which objects were destroyed.
    Tracked(const std::string& inName, std::vector<std::string>& ioGone) : SmartComponent(inName), mGone(ioGone) {}
    ~Tracked() override { mGone.push_back(getName().toStdString()); }
    std::vector<std::string>& mGone;
};

TEST_F(SmartComponentTest, OwnsItsChildrenByName)
{
    std::vector<std::string> gone;
    {
        SmartComponent root("root");
        auto* b = new Tracked("b", gone);
        root.RegisterChild(b);
        root.RegisterChild(new Tracked("a", gone));
        b->RegisterChild(new Tracked("deep", gone));
        // The last registered child is a.
        EXPECT_EQ(root.GetLastChild(), root.FindChild("a"));

        // A taken name: the newcomer is destroyed, the first one kept, and it is still the last child.
        root.RegisterChild(new Tracked("b", gone));
        EXPECT_EQ(gone, (std::vector<std::string>{"b"}));
        EXPECT_EQ(root.FindChild("b"), b);
        EXPECT_EQ(root.GetLastChild(), b);
        root.RegisterChild(b); // the same object again stays owned once
        EXPECT_EQ(root.GetNumChildren(), 2u);

        mLog->Clear();
        EXPECT_EQ(root.FindChild("deep"), nullptr);
        // Only a recursive search reaches deep, a child of b. Each miss is traced at info, with
        // the recursive flag as 0 or 1.
        EXPECT_NE(root.FindChild("deep", true), nullptr);
        EXPECT_EQ(root.FindChild("zz", true), nullptr);
        EXPECT_EQ(Reports(*mLog), (std::vector<Report>{
                                      {"gui", "info", "Child deep not found for component root - recursive search : 0"},
                                      {"gui", "info", "Child zz not found for component root - recursive search : 1"},
                                  }));
        // Drops the duplicate's entry so that only the destructions at the end of the scope
        // remain. They are sorted because their order is not checked.
        gone.clear();
    }
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::string>{"a", "b", "deep"}));
}

// ---- state files

TEST_F(SmartComponentTest, StateFilesRoundTripAndRefuseUnknownChildren)
{
    SmartComponent root("root");
    auto* b = new SmartComponent("b");
    root.RegisterChild(b);
    root.RegisterChild(new SmartComponent("a"));
    b->RegisterChild(new SmartComponent("b1"));

    const std::string path = mRoot / "state.xml";
    // Children come out in name order, a before b although b was registered first, each nested
    // under its parent. The file ends with a blank line.
    ASSERT_TRUE(root.WriteStateToFile(path));
    EXPECT_EQ(lumbra_test::ReadFile(path), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                           "<rootnode>\n"
                                           "\t<smartcomponent name=\"root\">\n"
                                           "\t\t<smartcomponent name=\"a\"/>\n"
                                           "\t\t<smartcomponent name=\"b\">\n"
                                           "\t\t\t<smartcomponent name=\"b1\"/>\n"
                                           "\t\t</smartcomponent>\n"
                                           "\t</smartcomponent>\n"
                                           "</rootnode>\n\n");
    mLog->Clear();
    EXPECT_TRUE(root.ReadStateFromFile(path));
    // Reading visits root, a, b and b1, giving four trace reports.
    EXPECT_EQ(mLog->Count("ReadStateFromNode of smart component "), 4u);

    const std::string where = "SmartComponent:365 [ Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent::"
                              "ReadStateFromFile ]  Read State failed (File:" +
                              path + ")";
    struct Case
    {
        const char* body;
        std::string error;
    };
    // Children are matched by name within their own parent. zz is unknown, the unnamed child
    // matches nothing, a is not a child of b, and the root needs a name of its own.
    const Case cases[] = {
        {R"(<smartcomponent name="root"><smartcomponent name="zz"/></smartcomponent>)",
         "could not find smart component zz in root's childrens"},
        {R"(<smartcomponent name="root"><smartcomponent/></smartcomponent>)",
         "could not find smart component  in root's childrens"},
        {R"(<smartcomponent name="root"><smartcomponent name="b"><smartcomponent name="a"/></smartcomponent>
            </smartcomponent>)",
         "could not find smart component a in b's childrens"},
        {R"(<smartcomponent/>)", "could not find smart component's name in properties"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        lumbra_test::WriteFile(path, std::string("<?xml version=\"1.0\"?><rootnode>") + c.body + "</rootnode>");
        mLog->Clear();
        EXPECT_FALSE(root.ReadStateFromFile(path));
        EXPECT_TRUE(mLog->Contains(c.error));
        // Every failed read also gives the general failure trace with the file path.
        EXPECT_TRUE(mLog->Contains(where));
    }

    // The file's names become the components' names.
    lumbra_test::WriteFile(path, R"(<rootnode><smartcomponent name="renamed"><smartcomponent name="a"/>
        </smartcomponent></rootnode>)");
    // The root is not matched by name: it takes the file's name, while its child a is still found.
    EXPECT_TRUE(root.ReadStateFromFile(path));
    EXPECT_EQ(root.getName(), "renamed");
}

// A widget with state of its own: its keys go beside the name, in key order, and come back.
struct Valued : SmartComponent
{
    using SmartComponent::SmartComponent;
    // Adds its keys to the base properties, which carry the name.
    Properties WriteNameToProperties() override
    {
        Properties properties = SmartComponent::WriteNameToProperties();
        properties["value"] = std::to_string(mValue);
        // A value holding characters that need escaping. The expected text writes it in single
        // quotes with & and < escaped.
        properties["alpha"] = "a&\"<";
        return properties;
    }
    // Refuses properties missing either key before the base reads the name.
    bool ReadNameFromProperties(const Properties& inProperties) override
    {
        const auto value = inProperties.find("value");
        if (value == inProperties.end() || inProperties.count("alpha") == 0)
            return false;
        mValue = std::stoi(value->second);
        return SmartComponent::ReadNameFromProperties(inProperties);
    }
    int mValue = 0;
};

TEST_F(SmartComponentTest, WidgetsAddTheirOwnProperties)
{
    SmartComponent root("root");
    auto* valued = new Valued("v");
    valued->mValue = 7;
    root.RegisterChild(valued);
    const std::string path = mRoot / "state.xml";
    ASSERT_TRUE(root.WriteStateToFile(path));
    // Attributes come out in key order: alpha, name, value.
    EXPECT_NE(lumbra_test::ReadFile(path).find("<smartcomponent alpha='a&amp;\"&lt;' name=\"v\" value=\"7\"/>"),
              std::string::npos)
        << lumbra_test::ReadFile(path);
    valued->mValue = 0;
    EXPECT_TRUE(root.ReadStateFromFile(path));
    EXPECT_EQ(valued->mValue, 7);

    // A widget refusing its properties fails the read.
    lumbra_test::WriteFile(path, R"(<rootnode><smartcomponent name="root"><smartcomponent name="v"/>
        </smartcomponent></rootnode>)");
    mLog->Clear();
    // Neither key is present in the file, so the widget refuses and the whole read fails.
    EXPECT_FALSE(root.ReadStateFromFile(path));
    EXPECT_TRUE(mLog->Contains("could not set properties of v"));
}

TEST_F(SmartComponentTest, UnreadableStateFilesFailWithTheirTraces)
{
    SmartComponent root("root");
    const std::string method = "Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent::ReadStateFromFile";
    struct Case
    {
        const char* content; // nullptr: no file
        std::string trace;
    };
    const std::string path = mRoot / "state.xml";
    // A missing, empty, truncated or wrongly rooted file fails at the opening step. A rootnode
    // holding only text fails later, for having no child element.
    const Case cases[] = {
        {nullptr, "SmartComponent:355 [ " + method + " ]  Error on opening XML file : inFilename = " + path},
        {"", "SmartComponent:355 [ " + method + " ]  Error on opening XML file : inFilename = " + path},
        {"<rootnode><smartcomponent", "SmartComponent:355 [ " + method + " ]  Error on opening XML file"},
        {"<other/>", "SmartComponent:355 [ " + method + " ]  Error on opening XML file"},
        {"<rootnode>text</rootnode>",
         "SmartComponent:360 [ " + method + " ]  Root as no child node. (File:" + path + ")"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.content != nullptr ? c.content : "(none)");
        std::filesystem::remove(path);
        if (c.content != nullptr)
            lumbra_test::WriteFile(path, c.content);
        mLog->Clear();
        EXPECT_FALSE(root.ReadStateFromFile(path));
        EXPECT_TRUE(mLog->Contains(c.trace));
    }

    // An unwritable place: the tree was written, the file was not.
    mLog->Clear();
    EXPECT_TRUE(root.WriteStateToFile(mRoot / "missing/dir/state.xml"));
    EXPECT_TRUE(mLog->Contains("SmartComponent:315 [ Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent::"
                               "WriteStateToFile ]  Failed to save xml on file " +
                               (mRoot / "missing/dir/state.xml")));
}

// ---- urls

class UrlTest : public SmartComponentTest
{
protected:
    void SetUp() override
    {
        SmartComponentTest::SetUp();
        // The fake opener writes its argument count, then each argument on its own line, into this
        // file.
        mRecord = mBin / "argv.txt";
        const std::string script = mBin / "xdg-open";
        // printf prints $# first and then each of $@. So one argument gives 1 and the url, and any
        // shell expansion would change the count or the text.
        lumbra_test::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + mRecord + "'\n");
        ::chmod(script.c_str(), 0755);
        // The fake bin folder goes first on PATH, so the opener found is the script; TearDown puts
        // the old PATH back.
        const char* path = std::getenv("PATH");
        mOldPath = path != nullptr ? path : "";
        ::setenv("PATH", (mBin.Path() + ":" + mOldPath).c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", mOldPath.c_str(), 1);
        SmartComponentTest::TearDown();
    }

    // The recorded arguments once every started opener has ended; "" when none ran.
    std::string Recorded()
    {
        // Waits for every started opener, with a limit of 20000, before reading. It then removes
        // the record so the next case starts without one.
        EXPECT_TRUE(SmartComponent::WaitForLaunchedBrowsers(20000));
        std::string recorded = lumbra_test::ReadFile(mRecord);
        std::filesystem::remove(mRecord);
        return recorded;
    }

    lumbra_test::TempFolder mBin;
    std::string mRecord;
    std::string mOldPath;
};

TEST_F(UrlTest, OnlyHttpUrlsOpenAndNeverThroughAShell)
{
    const std::string marker = mBin / "X";
    struct Case
    {
        std::string url;
        bool opens;
    };
    // In these rows, http and https in any letter case open when a host follows and no blank, tab
    // or control character appears. The accepted row with backquotes and $( ) reaches the opener
    // as one plain argument, so nothing runs.
    const Case cases[] = {
        {"http://example.org/a?b=c&d=e#f", true},
        {"HTTPS://example.org/", true},
        // Shell syntax without blanks reaches the opener as plain text.
        {"https://h/`touch${IFS}" + marker + "`$(touch${IFS}" + marker + ")", true},
        {"$(touch " + marker + ")", false},
        {"`touch " + marker + "`", false},
        {"http://h/ $(touch " + marker + ")", false},
        {"http://h/\t", false},
        {std::string("http://h/\x7f"), false},
        {"file:///bin/sh", false},
        {"/bin/sh", false},
        {"javascript:alert(1)", false},
        {"http://", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        mLog->Clear();
        EXPECT_EQ(SmartComponent::OpenUrl(c.url), c.opens);
        const std::string recorded = Recorded();
        if (c.opens)
        {
            // 1 and the url unchanged: one argument, passed as written.
            EXPECT_EQ(recorded, "1\n" + c.url + "\n");
        }
        else
        {
            EXPECT_EQ(recorded, "");
            // A refused url is traced and no opener runs.
            EXPECT_TRUE(mLog->Contains("Url not opened"));
        }
    }
    // No row ran the touch commands, so the marker file never appears.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(UrlTest, APressOpensTheUrlOfAnEnabledComponent)
{
    SmartComponent c("c");
    c.setBounds(0, 0, 10, 10);
    mParent->addAndMakeVisible(c);
    XmlText xml(R"(<c x="0" y="0" w="10" h="10" url="https://example.org/p"/>)");
    SmartComponent::ReadCommonAttributes(xml.Root(), &c, mContext);

    // A press on a disabled component opens nothing. Once enabled, the press opens its url.
    c.setEnabled(false);
    c.mouseDown(MouseAt(c));
    EXPECT_EQ(Recorded(), "");
    c.setEnabled(true);
    c.mouseDown(MouseAt(c));
    EXPECT_EQ(Recorded(), "1\nhttps://example.org/p\n");
}
} // namespace
