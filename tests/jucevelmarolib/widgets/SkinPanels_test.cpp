// The CPU meter's drawing and the about panel's version texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/BuildInfo.h"
#include "jucevelmarolib/src/widgets/AboutPanel.h"
#include "jucevelmarolib/src/widgets/CpuMeter.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/support/FakeParameterController.h"

using namespace Velmaro::JuceVelmaroLib;
using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::FakeControllerGenerator;
using lumbra_test::FakeParameter;
using lumbra_test::XmlText;

namespace
{
// Tests that a CPU meter paints two bars and a right-aligned percentage for a range of parameter
// values, including NaN, infinities and overflow, and draws its skin background to the right of
// the text. They also test that an about panel fills the version labels found among its children
// and closes on a click. Pixel checks rely on the helpers below: Near compares colours loosely,
// TextColumn paints the expected text on its own, and SameColumn matches it against the meter's
// left columns. The LookTest fixture supplies the log capture and the resource folder.
constexpr std::uint32_t kCpu = 5;

bool Near(juce::Colour inActual, juce::Colour inExpected)
{
    // Each channel may differ by up to 8 either way, so a colour read inside a gradient still
    // matches. For example, red 250 against 255 passes and 246 fails.
    auto close = [](int inA, int inB) { return std::abs(inA - inB) <= 8; };
    return close(inActual.getRed(), inExpected.getRed()) && close(inActual.getGreen(), inExpected.getGreen()) &&
           close(inActual.getBlue(), inExpected.getBlue()) && close(inActual.getAlpha(), inExpected.getAlpha());
}

juce::MouseEvent MouseOn(SmartComponent& inComponent)
{
    const juce::Time now = juce::Time::getCurrentTime();
    // A plain left-free event at local point (2, 2) with no modifiers and a click count of 1,
    // aimed at and coming from the same component.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f}, juce::ModifierKeys(), 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &inComponent, &inComponent, now, {2.0f, 2.0f}, now, 1, false);
}

using SkinPanelsTest = lumbra_test::LookTest;

// The text column as the meter should draw it.
juce::Image TextColumn(const juce::String& inText, int inHeight)
{
    // The expected text: white, 10 pt, right-aligned in a 28-pixel column. Any change to the
    // meter's font, colour or text width breaks the exact comparison.
    return lumbra_test::Paint(28, inHeight, [&](juce::Graphics& g) {
        g.setColour(juce::Colours::white);
        g.setFont(juce::Font(10.0f));
        g.drawText(inText, 0, 0, 28, inHeight, juce::Justification::centredRight, false);
    });
}

bool SameColumn(const juce::Image& inMeter, const juce::Image& inColumn)
{
    // Only the column's area at the meter's top-left is compared, so the bars, which start further
    // right, never take part.
    for (int y = 0; y < inColumn.getHeight(); ++y)
        for (int x = 0; x < inColumn.getWidth(); ++x)
            if (inMeter.getPixelAt(x, y) != inColumn.getPixelAt(x, y))
                return false;
    return true;
}

TEST_F(SkinPanelsTest, TheCpuMeterDrawsBarsAndPercentage)
{
    const juce::Colour leftTop(0xffff7f27U);
    const juce::Colour leftBottom(145, 224, 250);
    const juce::Colour rightTop(0xffff0000U);
    const juce::Colour rightBottom(19, 178, 230);
    struct Case
    {
        float value;
        const char* text;
        int bar; // height in pixels, from y 25 up
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The text truncates toward zero: 0.049 shows 4 %, and 1e30 stops at the int maximum. NaN and
    // both infinities read as 0 %, and negative or non-finite values draw no bar.
    const Case cases[] = {
        {0.5f, "50 %", 11},          {1.0f, "100 %", 22}, {0.049f, "4 %", 0}, {0.1f, "10 %", 2},
        {1.5f, "150 %", 22}, // the text tells, the bars stop at full
        {-0.2f, "-20 %", 0},         {nan, "0 %", 0},     {inf, "0 %", 0},    {-inf, "0 %", 0},
        {1e30f, "2147483647 %", 22},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        FakeControllerGenerator generator({{kCpu, FakeParameter{"CPU", {}, 0.0f, c.value}}});
        CpuMeter meter("cpu", &generator, kCpu);
        EXPECT_EQ(meter.getBounds(), juce::Rectangle<int>(0, 0, 30, 0)); // no background image yet
        meter.setSize(45, 30);
        // UpdateView pulls the parameter's current value into the meter before the picture is
        // painted.
        meter.UpdateView(kCpu);
        const juce::Image image =
            lumbra_test::Paint(45, 30, [&](juce::Graphics& g) { meter.paintEntireComponent(g, true); });

        // Columns 32, 36, 37 and 41 lie inside the two bars. A bar fills rows 25 - bar through 24,
        // so 11 pixels fill y 14 to 24, and the row above it and row 25 stay transparent.
        for (const int x : {32, 36, 37, 41})
        {
            EXPECT_EQ(image.getPixelAt(x, 25 - c.bar - 1).getAlpha(), 0) << x;
            EXPECT_EQ(image.getPixelAt(x, 25).getAlpha(), 0) << x;
            if (c.bar > 0)
            {
                EXPECT_EQ(image.getPixelAt(x, 25 - c.bar).getAlpha(), 255) << x;
                EXPECT_EQ(image.getPixelAt(x, 24).getAlpha(), 255) << x;
            }
        }
        // x 31 and x 42 are just outside the bars, so the bars span x 32 to 41.
        EXPECT_EQ(image.getPixelAt(31, 24).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(42, 24).getAlpha(), 0);
        // Only full bars reach the top of the gradient, so the colour checks run just for them.
        if (c.bar == 22)
        {
            // The gradients run from y 3 to y 17 and keep their end colour below.
            EXPECT_TRUE(Near(image.getPixelAt(34, 3), leftTop)) << image.getPixelAt(34, 3).toDisplayString(true);
            EXPECT_TRUE(Near(image.getPixelAt(34, 17), leftBottom)) << image.getPixelAt(34, 17).toDisplayString(true);
            EXPECT_TRUE(Near(image.getPixelAt(34, 24), leftBottom));
            EXPECT_TRUE(Near(image.getPixelAt(39, 3), rightTop)) << image.getPixelAt(39, 3).toDisplayString(true);
            EXPECT_TRUE(Near(image.getPixelAt(39, 17), rightBottom)) << image.getPixelAt(39, 17).toDisplayString(true);
        }
        EXPECT_TRUE(SameColumn(image, TextColumn(c.text, 30)));
    }
    // This proves the comparison can fail for different texts, so a blank or shared result cannot
    // pass every case by accident.
    EXPECT_FALSE(SameColumn(TextColumn("50 %", 30), TextColumn("60 %", 30)));
}

TEST_F(SkinPanelsTest, TheCpuMeterDrawsItsBackgroundRightOfTheText)
{
    // A solid blue 5 x 10 picture written as the skin's background image.
    lumbra_test::WritePng(Resource("meter.png"), 5, 10, juce::Colour(0xff0000ffU));
    FakeControllerGenerator generator({{kCpu, FakeParameter{"CPU", {}, 0.0f, 0.0f}}});
    CpuMeter meter("cpu", &generator, kCpu);
    UIBuilderContext context;
    XmlText xml(R"(<cpumeter bg-image="meter.png" x="0" y="0" w="45" h="30"/>)");
    // Reading the common attributes applies both the bounds and the bg-image. Without a background
    // the meter began at width 30 in the test above.
    SmartComponent::ReadCommonAttributes(xml.Root(), &meter, context);
    ASSERT_EQ(meter.getBounds(), juce::Rectangle<int>(0, 0, 45, 30));
    const juce::Image image =
        lumbra_test::Paint(45, 30, [&](juce::Graphics& g) { meter.paintEntireComponent(g, true); });
    // Scaled from 5 x 10 to 15 x 30 at x 30.
    for (const auto& [x, y] : {std::pair{31, 1}, std::pair{37, 15}, std::pair{43, 28}})
        EXPECT_TRUE(Near(image.getPixelAt(x, y), juce::Colour(0xff0000ffU))) << x << "," << y;
    // Left of x 30 no background is drawn.
    EXPECT_EQ(image.getPixelAt(29, 1).getAlpha(), 0);
}

class AboutPanelTest : public lumbra_test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        mRoot = std::make_unique<SmartComponent>("root");
        mRoot->setSize(200, 100);
    }
    // The root and its tree of children are destroyed before the base fixture tears down.
    void TearDown() override
    {
        mRoot.reset();
        LookTest::TearDown();
    }

    // A child of the parent, the way the builder adds one.
    static SmartComponent* Add(SmartComponent& ioParent, SmartComponent* inChild)
    {
        // Both calls mirror the builder: one makes the child visible, and the other lets the panel
        // find it by name, even under another child.
        ioParent.addAndMakeVisible(inChild);
        ioParent.RegisterChild(inChild);
        return inChild;
    }

    std::unique_ptr<SmartComponent> mRoot;
};

TEST_F(AboutPanelTest, FillsTheVersionLabelsItFinds)
{
    auto* panel = static_cast<AboutPanel*>(Add(*mRoot, new AboutPanel("About")));
    panel->setSize(50, 40);
    auto* version = Add(*panel, new SmartComponent("About_Version"));
    auto* box = Add(*panel, new SmartComponent("box"));
    auto* time = Add(*box, new SmartComponent("About_BuildTime")); // found below another child
    auto* other = Add(*panel, new SmartComponent("Other_Build"));
    // Each of the four suffixes missing under the panel's own name is logged once. Other_Build is
    // left alone because its name has another prefix. Centring gives (200 - 50) / 2 = 75 and (100
    // - 40) / 2 = 30.
    panel->UpdateAfterChildrenLoading();

    EXPECT_EQ(version->GetText(), BuildInfo::Version());
    EXPECT_EQ(time->GetText(), BuildInfo::Time());
    EXPECT_EQ(other->GetText(), "");
    EXPECT_EQ(panel->GetBuildLabel(), nullptr);
    EXPECT_EQ(panel->GetBuildText(), "");
    EXPECT_EQ(panel->getPosition(), juce::Point<int>(75, 30)); // centred on its parent
    EXPECT_EQ(mLog->Count("Child About_Build not found for component About"), 1u);
    EXPECT_EQ(mLog->Count("Child About_BuildArch not found for component About"), 1u);

    auto* full = static_cast<AboutPanel*>(Add(*mRoot, new AboutPanel("Full")));
    std::vector<SmartComponent*> labels;
    for (const char* suffix : {"_Version", "_Build", "_BuildArch", "_BuildTime"})
        labels.push_back(Add(*full, new SmartComponent(std::string("Full") + suffix)));
    full->UpdateAfterChildrenLoading();
    std::vector<std::string> texts;
    texts.reserve(labels.size());
    for (SmartComponent* label : labels)
        texts.push_back(label->GetText());
    EXPECT_EQ(texts, (std::vector<std::string>{BuildInfo::Version(), BuildInfo::Commit(), BuildInfo::Architecture(),
                                               BuildInfo::Time()}));
    // The Build label, holding the commit, is the one the panel exposes.
    EXPECT_EQ(full->GetBuildLabel(), labels[1]);
    EXPECT_EQ(full->GetBuildText(), BuildInfo::Commit());
}

TEST_F(AboutPanelTest, AClickOnThePanelClosesItAClickBesideItDoesNot)
{
    auto* panel = static_cast<AboutPanel*>(Add(*mRoot, new AboutPanel("About")));
    panel->setSize(50, 40);
    panel->UpdateAfterChildrenLoading();
    EXPECT_FALSE(panel->GetCloseOnClick());

    // Opening shows both the panel and a transparent backdrop. A press on the backdrop keeps them
    // open, while a press and release on the panel hides both, even though close-on-click reads
    // false.
    panel->Open({});
    SmartComponent* backdrop = panel->GetTransparentPanel();
    ASSERT_TRUE(panel->isVisible() && backdrop->isVisible());
    backdrop->mouseDown(MouseOn(*backdrop));
    EXPECT_TRUE(panel->isVisible());

    panel->mouseDown(MouseOn(*panel));
    panel->mouseUp(MouseOn(*panel));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(backdrop->isVisible());
}
} // namespace
