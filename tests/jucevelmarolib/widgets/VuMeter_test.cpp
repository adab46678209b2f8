// The level meter: its decibel scale, peak and fall on direct timer ticks, the timer that sleeps while
// nothing moves, the rows and columns it reveals, direct mode, and the "vumeter" element.
#include "jucevelmarolib/src/widgets/VuMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "tests/jucevelmarolib/DeclarativeUI/SkinBuildTestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/FakeParameterController.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using lumbra_test::FakeControllerGenerator;
using lumbra_test::FakeParameter;

namespace
{
// One parameter id is shared by the fake generator and every meter, so Set reaches the meter under
// test.
constexpr std::uint32_t kMeterLevel = 3;
constexpr float kTolerance = 1.0e-4f;
// Opaque red, so lit pixels are told apart from the transparent rest.
const juce::Colour kLit(0xffff0000U);
const float kNan = std::numeric_limits<float>::quiet_NaN();

// A foreground of one opaque colour.
juce::Image Foreground(int inWidth, int inHeight)
{
    juce::Image image(juce::Image::ARGB, inWidth, inHeight, false);
    image.clear(image.getBounds(), kLit);
    return image;
}

// The value as the parameter's owner would set it: stored, then the widget told.
void Set(VuMeter& ioMeter, float inValue)
{
    // GetParamId must find kMeterLevel on the meter; every meter here is made with that id.
    ioMeter.GetParamId(kMeterLevel)->SetValue(inValue, true);
}

// Counts the ticks the real timer delivers.
class CountingMeter : public VuMeter
{
public:
    using VuMeter::VuMeter;
    void timerCallback() override
    {
        // Counts and then forwards, so the meter still runs its own tick.
        ++mTicks;
        VuMeter::timerCallback();
    }
    int mTicks = 0;
};

class VuMeterTest : public lumbra_test::LookTest
{
protected:
    std::unique_ptr<VuMeter> Make(float inValue, bool inVertical, bool inGoBackToZero, int inWidth = 10,
                                  int inHeight = 100)
    {
        auto meter = std::make_unique<VuMeter>("M", &mGenerator, kMeterLevel, Foreground(inWidth, inHeight), inVertical,
                                               inGoBackToZero);
        meter->setSize(inWidth, inHeight);
        // The value is set after sizing.
        Set(*meter, inValue);
        return meter;
    }

    // The last float is the value the parameter shows (as the 0.001 of "sounding" below shows), so
    // these meters start silent.
    FakeControllerGenerator mGenerator{{{kMeterLevel, FakeParameter{"Output", {}, 0.0f, 0.0f}}}};
};

TEST_F(VuMeterTest, LinearAmplitudesFollowTheCubeRootDecibelScale)
{
    struct Case
    {
        float mValue;
        float mPosition;
    };
    // Values at or below the floor, zero, negatives and NaN give 0; about 1.9953 and above, and
    // infinity, give 1; 1.0 gives 0.7308.
    const Case cases[] = {
        {1.0e-6f, 0.0f}, {0.001f, 0.1508f},
        {0.1f, 0.3286f}, {0.5f, 0.4612f},
        {1.0f, 0.7308f}, {1.5f, 0.9562f},
        {1.9953f, 1.0f}, {2.0f, 1.0f},
        {1.0e30f, 1.0f}, {0.0f, 0.0f},
        {-1.0f, 0.0f},   {1.0e-9f, 0.0f},
        {kNan, 0.0f},    {std::numeric_limits<float>::infinity(), 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mValue);
        const float position = VuMeter::LinearToMeterPosition(c.mValue);
        EXPECT_NEAR(position, c.mPosition, kTolerance);
        // Every input, NaN included, stays within [0, 1].
        EXPECT_GE(position, 0.0f);
        EXPECT_LE(position, 1.0f);
    }
}

// A peak shows at once and falls by a tenth of itself per tick; a steady input shows as 0.9 of its
// position. Once level and fall reach zero the timer stops, and the parameter's next change wakes it.
TEST_F(VuMeterTest, PeaksFallInTenTicksAndTheTimerSleepsAtZero)
{
    std::unique_ptr<VuMeter> meter = Make(0.0f, true, true);
    EXPECT_FALSE(meter->isTimerRunning()) << "made in silence, nothing to show";
    Set(*meter, 1.0f);
    EXPECT_TRUE(meter->isTimerRunning());
    for (int tick = 0; tick < 3; ++tick)
    {
        meter->timerCallback();
        // A steady 1.0 shows as 0.9 × 0.7308 = 0.6577, with a fall step of 0.07308 (a tenth of
        // 0.7308) and 9 falls left; all three stay the same while the input holds.
        EXPECT_NEAR(meter->GetLevel(), 0.6577f, kTolerance);
        EXPECT_NEAR(meter->GetFallStep(), 0.07308f, kTolerance);
        EXPECT_EQ(meter->GetFallCount(), 9);
    }

    Set(*meter, 0.0f);
    // Silence does not stop the timer while the level is still up.
    EXPECT_TRUE(meter->isTimerRunning());
    std::vector<float> levels;
    // The cap of 20 ends the loop if the timer never stops.
    while (meter->isTimerRunning() && levels.size() < 20)
    {
        meter->timerCallback();
        levels.push_back(meter->GetLevel());
    }
    // After 8 falls 0.6577 − 8 × 0.07308 ≈ 0.0731 is left; the 9th brings it to about 0, and
    // rounding may need a 10th, hence 9 or 10 ticks.
    ASSERT_GE(levels.size(), 9U);
    ASSERT_LE(levels.size(), 10U);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_NEAR(levels[k], 0.6577f - 0.07308f * static_cast<float>(k + 1), kTolerance) << k;
    EXPECT_EQ(levels.back(), 0.0f);
    EXPECT_GT(levels[levels.size() - 2], 0.0f) << "stopped before the level was down";
    EXPECT_LE(meter->GetFallCount(), 0);

    // A tick the sleeping timer would have delivered changes nothing.
    meter->timerCallback();
    EXPECT_EQ(meter->GetLevel(), 0.0f);
    // The fall count still drops to −1 while the level stays 0.
    EXPECT_EQ(meter->GetFallCount(), -1);
    EXPECT_FALSE(meter->isTimerRunning());

    Set(*meter, 0.5f);
    EXPECT_TRUE(meter->isTimerRunning());
    meter->timerCallback();
    // 0.9 × 0.4612 = 0.4151.
    EXPECT_NEAR(meter->GetLevel(), 0.9f * 0.4612f, kTolerance);

    // A meter made while its parameter shows a level starts ticking at once.
    FakeControllerGenerator sounding({{kMeterLevel, FakeParameter{"Output", {}, 0.0f, 0.001f}}});
    // The parameter already reads 0.001, so the constructor starts the timer, and the first tick
    // shows 0.9 × 0.1508.
    VuMeter opened("M", &sounding, kMeterLevel, Foreground(10, 100), true, true);
    EXPECT_TRUE(opened.isTimerRunning());
    opened.timerCallback();
    EXPECT_NEAR(opened.GetLevel(), 0.9f * 0.1508f, kTolerance);
}

// Through the real message loop: a meter made at rest never ticks, and a change of its parameter brings the
// ticks until the level is down again.
TEST_F(VuMeterTest, NoTimerFiresWhenNothingMoves)
{
    // Made on the real message loop, with the parameter at 0.
    CountingMeter meter("M", &mGenerator, kMeterLevel, Foreground(10, 100), true, true);
    auto* loop = juce::MessageManager::getInstance();
    // PumpUntil runs the loop until the condition holds and reports whether it did.
    const auto runUntilAsleep = [&] { return lumbra_test::PumpUntil([&] { return !meter.isTimerRunning(); }); };
    EXPECT_FALSE(meter.isTimerRunning());
    loop->runDispatchLoopUntil(5 * VuMeter::kTimerIntervalMs);
    EXPECT_EQ(meter.mTicks, 0);

    // Silence told again wakes nothing.
    Set(meter, 0.0f);
    EXPECT_FALSE(meter.isTimerRunning());

    Set(meter, 1.0f);
    EXPECT_TRUE(lumbra_test::PumpUntil([&] { return meter.mTicks >= 1; }));
    Set(meter, 0.0f);
    ASSERT_TRUE(runUntilAsleep());
    const int ticks = meter.mTicks;
    // At least one tick at the raised level plus the nine falling ticks.
    EXPECT_GE(ticks, 1 + 9);
    loop->runDispatchLoopUntil(5 * VuMeter::kTimerIntervalMs);
    // Once asleep, five more timer intervals deliver nothing.
    EXPECT_EQ(meter.mTicks, ticks);
    EXPECT_EQ(meter.GetLevel(), 0.0f);

    // Direct mode has no timer at all.
    std::unique_ptr<VuMeter> direct = Make(0.0f, true, false);
    EXPECT_FALSE(direct->isTimerRunning());
    Set(*direct, 0.7f);
    EXPECT_FALSE(direct->isTimerRunning());
}

// The foreground is revealed unscaled from the component's top-left corner: the bottom rows of a vertical
// meter, the left columns of a horizontal one. Direct mode shows the normalized value as it is.
TEST_F(VuMeterTest, RevealsRowsFromTheBottomAndColumnsFromTheLeft)
{
    struct Case
    {
        const char* mName;
        bool mVertical;
        bool mGoBackToZero;
        float mValue;
        // For a 0 dB peak after one tick the level is 0.6577: the vertical case lights rows 34 to
        // 99 (100 − 65.77 rounded down to 34), the horizontal case lights 65 columns (65.77
        // rounded down).
        int mFirstLit; // vertical: first lit row; horizontal: number of lit columns
    };
    const Case cases[] = {
        {"quarter", true, false, 0.25f, 75},
        {"half", true, false, 0.5f, 50},
        {"zero", true, false, 0.0f, 100},
        {"full", true, false, 1.0f, 0},
        {"beyond full", true, false, 1.5f, 0},
        {"not a number", true, false, kNan, 100},
        {"peak of 0 dB after its tick", true, true, 1.0f, 34},
        {"horizontal quarter", false, false, 0.25f, 25},
        {"horizontal zero", false, false, 0.0f, 0},
        {"horizontal full", false, false, 1.0f, 100},
        {"horizontal peak of 0 dB after its tick", false, true, 1.0f, 65},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const int width = c.mVertical ? 10 : 100;
        const int height = c.mVertical ? 100 : 10;
        std::unique_ptr<VuMeter> meter = Make(0.0f, c.mVertical, c.mGoBackToZero, width, height);
        Set(*meter, c.mValue);
        // Only the falling mode needs a tick to show the new level.
        if (c.mGoBackToZero)
            meter->timerCallback();
        const juce::Image image =
            lumbra_test::Paint(width, height, [&](juce::Graphics& g) { meter->paintEntireComponent(g, true); });

        int expectedLit = 0;
        if (c.mVertical)
        {
            // A vertical meter lights every row from mFirstLit to the bottom.
            expectedLit = (height - c.mFirstLit) * width;
            if (c.mFirstLit > 0)
            {
                // The row just above the first lit row must be fully transparent.
                EXPECT_EQ(image.getPixelAt(5, c.mFirstLit - 1).getAlpha(), 0);
            }
            if (c.mFirstLit < height)
            {
                EXPECT_EQ(image.getPixelAt(5, c.mFirstLit), kLit);
            }
        }
        else
        {
            expectedLit = c.mFirstLit * height;
            if (c.mFirstLit > 0)
            {
                EXPECT_EQ(image.getPixelAt(c.mFirstLit - 1, 5), kLit);
            }
            if (c.mFirstLit < width)
            {
                EXPECT_EQ(image.getPixelAt(c.mFirstLit, 5).getAlpha(), 0);
            }
        }
        EXPECT_EQ(lumbra_test::CountPixels(image, kLit), expectedLit);
        // Every pixel is either exactly lit or fully transparent, so no row or column is blended.
        EXPECT_EQ(lumbra_test::CountPixels(image, kLit) + lumbra_test::CountPixels(image, juce::Colour()),
                  width * height);
    }
}

class VuMeterSkinTest : public lumbra_test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        // 8 x 50, the same size as the element, so the foreground is not scaled.
        lumbra_test::WritePng(Resource("bitmap/meter.png"), 8, 50, kLit);
    }
    void TearDown() override
    {
        mBuilder.reset();
        mRoot.reset();
        LookTest::TearDown();
    }

    bool Build(const std::string& inComponents, const std::string& inConstants = "")
    {
        // The builder holds the old root, so it is freed before the root is replaced; TearDown
        // keeps the same order.
        mBuilder.reset();
        mRoot = std::make_unique<SmartComponent>("root");
        mBuilder = std::make_unique<lumbra_test::ContentsTestBuilder>(mRoot.get(),
                                                                      lumbra_test::DemoResource("lumbra_vst3.xml"));
        // Clearing the log leaves only this build's messages for Error().
        mLog->Clear();
        const std::string path = Resource("skin.xml");
        lumbra_test::WriteFile(path, "<rootnode><constants>" + inConstants +
                                         R"(</constants><components x="0" y="0" w="400" h="200">)" + inComponents +
                                         "</components></rootnode>");
        return mBuilder->BuildUI(path);
    }

    std::string Error() const { return lumbra_test::BuildError(*mLog); }

    // Null if nothing named "M" exists or it is not a VuMeter.
    VuMeter* Meter() const { return dynamic_cast<VuMeter*>(mBuilder->GetComponent("M")); }

    std::unique_ptr<SmartComponent> mRoot;
    std::unique_ptr<lumbra_test::ContentsTestBuilder> mBuilder;
};

std::string MeterElement(const std::string& inAttributes)
{
    // title="M" gives the name that Meter() looks up.
    return R"(<vumeter title="M" x="0" y="0" w="8" h="50" )" + inAttributes + "/>";
}

TEST_F(VuMeterSkinTest, TheElementReadsItsAttributes)
{
    struct Case
    {
        const char* mAttributes;
        bool mVertical;
        bool mGoBackToZero;
        bool mOpaque;
    };
    const Case cases[] = {
        {R"(param="Volume" fg-image="bitmap/meter.png")", true, true, false},
        {R"(param="Volume" fg-image="#DIR/meter.png" horizontal="1" go-back-to-zero="0")", false, false, false},
        {R"(param="Volume" fg-image="bitmap/meter.png" horizontal="0" go-back-to-zero="1" bg-color="ff102030")", true,
         true, true},
        // Only a background that hides what lies behind makes the meter opaque.
        {R"(param="Volume" fg-image="bitmap/meter.png" bg-color="80102030")", true, true, false},
        {R"(param="Volume" fg-image="bitmap/meter.png" bg-color="ff102030" rounded-corners="1")", true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mAttributes);
        ASSERT_TRUE(Build(MeterElement(c.mAttributes), R"(<string name="#DIR" value="bitmap"/>)")) << Error();
        VuMeter* meter = Meter();
        ASSERT_NE(meter, nullptr);
        EXPECT_EQ(meter->IsVertical(), c.mVertical);
        EXPECT_EQ(meter->GoesBackToZero(), c.mGoBackToZero);
        EXPECT_EQ(meter->isTimerRunning(), c.mGoBackToZero);
        EXPECT_EQ(meter->isOpaque(), c.mOpaque);
        EXPECT_EQ(meter->GetForegroundImage().getBounds(), juce::Rectangle<int>(0, 0, 8, 50));
        EXPECT_NE(mBuilder->FindId("Volume", false), lumbra_test::ContentsTestBuilder::kUnknownId);
        EXPECT_EQ(meter->GetParamIdByIndex(0), mBuilder->FindId("Volume", false));
    }

    // A foreground that does not load leaves the background alone.
    ASSERT_TRUE(Build(MeterElement(R"(param="Volume" fg-image="bitmap/none.png" go-back-to-zero="0")")));
    EXPECT_FALSE(Meter()->GetForegroundImage().isValid());
    Set(*Meter(), 1.0f);
    const juce::Image image =
        lumbra_test::Paint(8, 50, [&](juce::Graphics& g) { Meter()->paintEntireComponent(g, true); });
    EXPECT_EQ(lumbra_test::CountPixels(image, juce::Colour()), 8 * 50);
}

TEST_F(VuMeterSkinTest, BadAttributesFailTheBuild)
{
    struct Case
    {
        const char* mAttributes;
        const char* mError; // its beginning
    };
    const Case cases[] = {
        {R"(param="Volume")", "Attribute (fg-image) required not defined(VuMeter::Line "},
        {R"(param="Volume" fg-image="bitmap/meter.png" horizontal="2")",
         "Invalid argument for attribute horizontal in node M: required 0 or 1"},
        {R"(param="Volume" fg-image="bitmap/meter.png" go-back-to-zero="yes")",
         "Invalid argument for attribute go-back-to-zero in node M: required 0 or 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mAttributes);
        EXPECT_FALSE(Build(MeterElement(c.mAttributes)));
        // rfind at position 0 checks that the build error starts with the expected text.
        EXPECT_EQ(Error().rfind(c.mError, 0), 0U) << Error();
    }
}
} // namespace
