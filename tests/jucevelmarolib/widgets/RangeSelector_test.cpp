/*
 * Tests RangeSelector, a widget built from XML through a context whose resolver maps the names
 * "Start" and "Stop" to ids 1 and 2. Its values are read from a fake controller generator that
 * records every BeginEdit, SetValue and EndEdit call. The fixture places a 400-wide child at x 20,
 * so a value v sits at 20 + 400 v: 0.25 lands at 120 and 0.75 at 320. The tests cover build
 * errors, which handle a press grabs, how drags are written and handed between handles, clicks
 * from inside a keyboard child, and painting.
 */
#include "jucevelmarolib/src/widgets/RangeSelector.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/widgets/Keyboard.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/FakeParameterController.h"
#include "tests/support/TempDir.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using DeclarativeUI::UIBuilderContext;
using lumbra_test::FakeControllerGenerator;
using lumbra_test::FakeParameter;
using lumbra_test::LogCapture;
using lumbra_test::MouseAt;
using lumbra_test::XmlText;
using Velmaro::CException;

namespace
{
// The ids returned by the resolver below; the one with the lower id is treated as the first
// handle.
constexpr std::uint32_t kStart = 1;
constexpr std::uint32_t kStop = 2;

// A selector 440 x 60 over a child at (20, 10), 400 wide, with the start at 0.25 and the stop at 0.75: the
// handles sit at x 120 and 320.
class RangeSelectorTest : public ::testing::Test
{
protected:
    RangeSelectorTest()
    {
        mContext.mGenerator = &mGenerator;
        // Only the attribute text is looked at; any other name resolves to kNoParamId.
        mContext.mResolveParameterId = [](const std::string&, const std::string& inText, bool) -> std::uint32_t {
            static const std::map<std::string, std::uint32_t> kIds = {{"Start", kStart}, {"Stop", kStop}};
            const auto found = kIds.find(inText);
            return found != kIds.end() ? found->second : DeclarativeUI::kNoParamId;
        };
    }

    // Assigns over the generator object in place, so the pointer in mContext stays valid; it must
    // run before Build because the value checks happen at creation.
    void Values(float inStart, float inStop)
    {
        mGenerator = FakeControllerGenerator(
            {{kStart, FakeParameter{"Start", {}, 0.0f, inStart}}, {kStop, FakeParameter{"Stop", {}, 1.0f, inStop}}});
    }

    // mXml keeps the parsed root alive for the selector's lifetime; each call replaces the
    // previous one.
    std::unique_ptr<RangeSelector> Build(const std::string& inXml)
    {
        mXml = std::make_unique<XmlText>(inXml);
        return std::unique_ptr<RangeSelector>(RangeSelector::Create(mXml->Root(), "rs", mContext));
    }

    // The selector with its child (a plain component unless given).
    std::unique_ptr<RangeSelector> WithChild(const std::string& inXml, SmartComponent* inChild = nullptr)
    {
        auto selector = Build(inXml);
        selector->setBounds(0, 0, 440, 60);
        // "rs_Child" is the child name the selector requires, as the error in BuildErrors shows.
        SmartComponent* child = inChild != nullptr ? inChild : new SmartComponent("rs_Child");
        selector->RegisterChild(child);
        selector->addAndMakeVisible(child);
        child->setBounds(20, 10, 400, 50);
        // Must follow registering the child; without one it throws. Clearing the calls afterwards
        // leaves only the edits made by the test itself.
        selector->UpdateAfterChildrenLoading();
        mGenerator.Calls().clear();
        return selector;
    }

    juce::Image Paint(RangeSelector& inSelector)
    {
        juce::Image image(juce::Image::ARGB, inSelector.getWidth(), inSelector.getHeight(), true);
        juce::Graphics graphics(image);
        // A white background is what the expected shading colours are computed against.
        graphics.fillAll(juce::Colours::white);
        inSelector.paintEntireComponent(graphics, true);
        return image;
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    FakeControllerGenerator mGenerator{
        {{kStart, FakeParameter{"Start", {}, 0.0f, 0.25f}}, {kStop, FakeParameter{"Stop", {}, 1.0f, 0.75f}}}};
    UIBuilderContext mContext;
    std::unique_ptr<XmlText> mXml;
};

const char* kXml = R"(<rangeselector param-id-start="Start" param-id-stop="Stop"/>)";
} // namespace

TEST_F(RangeSelectorTest, BuildErrors)
{
    struct Case
    {
        float start, stop;
        std::string xml;
        const char* error;
    };
    // Cases: the stop below the start, values outside 0 to 1, and each required attribute missing.
    const Case cases[] = {
        {0.8f, 0.2f, kXml, "Value param 2 is lower than value param 1"},
        {0.2f, 1.5f, kXml, "Param Value should be normalized 1.5"},
        {-0.1f, 0.5f, kXml, "Param Value should be normalized -0.1"},
        {0.2f, 0.5f, R"(<rangeselector param-id-start="Start"/>)", "Attribute (param-id-stop) required not defined"},
        {0.2f, 0.5f, R"(<rangeselector param-id-stop="Stop"/>)", "Attribute (param-id-start) required not defined"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        Values(c.start, c.stop);
        try
        {
            Build(c.xml);
            // Reached only when Build did not throw.
            ADD_FAILURE();
        }
        catch (const CException& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }

    // The stop with the lower id is the first handle: its value must then not exceed the start's.
    Values(0.6f, 0.2f);
    EXPECT_THROW(Build(R"(<rangeselector param-id-start="Stop" param-id-stop="Start"/>)"), CException);

    Values(0.25f, 0.75f);
    // Builds without ever registering a child, so the later update has nothing to find.
    auto lonely = Build(kXml);
    try
    {
        lonely->UpdateAfterChildrenLoading();
        ADD_FAILURE();
    }
    catch (const CException& e)
    {
        EXPECT_NE(std::string(e.what()).find("Midi Zone should have a keyboard child name rs_Child"),
                  std::string::npos);
    }
}

TEST_F(RangeSelectorTest, GrabbingTheNearestHandle)
{
    auto selector = WithChild(kXml);
    // 20 + 0.25 × 400 = 120.
    EXPECT_FLOAT_EQ(selector->GetPositionFromValue(0.25f), 120.0f);
    struct Case
    {
        float x;
        bool grabbed;
        std::uint32_t id;
    };
    // A press grabs a handle when it is less than 10 px away: 128 and 111 are 8 and 9 px from 120,
    // while 130 is exactly 10 away and misses. 329.5 is 9.5 px from the stop at 320. At 200 no
    // handle is close enough.
    const Case cases[] = {{128, true, kStart}, {130, false, 0},       {111, true, kStart},
                          {312, true, kStop},  {329.5f, true, kStop}, {200, false, 0}};
    for (const Case& c : cases)
    {
        selector->mouseDown(MouseAt(*selector, c.x, 5));
        EXPECT_EQ(selector->IsDragging(), c.grabbed) << c.x;
        if (c.grabbed)
        {
            EXPECT_EQ(selector->GetDraggedParamId(), c.id) << c.x;
        }
        // Releasing ends any drag, so every case starts fresh.
        selector->mouseUp(MouseAt(*selector, c.x, 5));
        EXPECT_FALSE(selector->IsDragging());
    }
}

TEST_F(RangeSelectorTest, DraggingWritesAndHandsOverAtTheOtherHandle)
{
    LogCapture log({"gui"});
    auto selector = WithChild(kXml);
    selector->mouseDown(MouseAt(*selector, 121, 5));
    selector->mouseDrag(MouseAt(*selector, 220, 5, 121, 5)); // 0.5
    // (400 − 20) / 400 = 0.95 is beyond the stop at 0.75, so the write moves to parameter 2 and
    // the dragged id becomes kStop.
    selector->mouseDrag(MouseAt(*selector, 400, 5, 121, 5)); // 0.95: past the stop
    // Each drag step is written as its own Begin/Set/End triple.
    EXPECT_EQ(mGenerator.Calls(), (std::vector<std::string>{"BeginEdit 1", "SetValue 1 0.5", "EndEdit 1", "BeginEdit 2",
                                                            "SetValue 2 0.95", "EndEdit 2"}));
    EXPECT_EQ(selector->GetDraggedParamId(), kStop);
    EXPECT_TRUE(log.Contains("Drag (rs: val = 0.95 for param 2"));

    // Beyond the child's ends the values stop at 0 and 1; back below the start the drag returns to it.
    mGenerator.Calls().clear();
    // 439 maps to 419 / 400, above 1, and is clamped to 1. x 0 maps below 0, is clamped to 0, and
    // falls below the start, so the drag returns to parameter 1.
    selector->mouseDrag(MouseAt(*selector, 439, 5, 121, 5));
    selector->mouseDrag(MouseAt(*selector, 0, 5, 121, 5));
    EXPECT_EQ(mGenerator.Calls(), (std::vector<std::string>{"BeginEdit 2", "SetValue 2 1", "EndEdit 2", "BeginEdit 1",
                                                            "SetValue 1 0", "EndEdit 1"}));

    // Without a width nothing is written.
    mGenerator.Calls().clear();
    // With zero width no value can be derived from x.
    selector->FindChild("rs_Child")->setSize(0, 50);
    selector->mouseDrag(MouseAt(*selector, 100, 5, 121, 5));
    EXPECT_TRUE(mGenerator.Calls().empty());

    selector->mouseUp(MouseAt(*selector, 100, 5));
    mGenerator.Calls().clear();
    // A drag with no preceding grab writes nothing.
    selector->mouseDrag(MouseAt(*selector, 100, 5));
    EXPECT_TRUE(mGenerator.Calls().empty());
}

TEST_F(RangeSelectorTest, EventsFromInsideTheKeyboardChildAreTakenInTheSelectorsCoordinates)
{
    lumbra_test::TempFolder folder;
    lumbra_test::WriteFile(folder / "info.txt", "");
    // Writes an up and a down PNG for notes 60 and 61, each 200 wide, whose file names carry the
    // offset (note − 60) × 200. That places key 61 at x 200 inside the keyboard.
    for (const char* kind : {"up", "down"})
        for (int note = 60; note < 62; ++note)
        {
            juce::Image image(juce::Image::ARGB, 200, 50, true);
            image.clear(image.getBounds(), juce::Colours::white);
            juce::FileOutputStream stream(
                juce::File(folder / ("key_" + std::string(kind) + "_" + std::to_string(note) + "_bounds_" +
                                     std::to_string((note - 60) * 200) + ".png")));
            ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, stream));
        }
    auto* keyboard = new Keyboard("rs_Child", folder.Path(), 50, 60, 2, &mGenerator, false);
    // The keyboard serves as the selector's required child in place of a plain component.
    auto selector = WithChild(kXml, keyboard);
    keyboard->InitAsynchronouslyAtTheEnd();
    auto* key = keyboard->FindChild("rs_Child_61");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->getX(), 200);

    // The stop handle is at 320: x 100 on the key of note 61 lies at 20 + 200 + 100.
    selector->mouseDown(MouseAt(*key, 100, 5));
    EXPECT_TRUE(selector->IsDragging());
    EXPECT_EQ(selector->GetDraggedParamId(), kStop);
    mGenerator.Calls().clear();
    // 20 + 200 + 140 = 360, and (360 − 20) / 400 = 0.85.
    selector->mouseDrag(MouseAt(*key, 140, 5, 100, 5)); // 360 in the selector: 0.85
    EXPECT_EQ(mGenerator.Calls(), (std::vector<std::string>{"BeginEdit 2", "SetValue 2 0.85", "EndEdit 2"}));

    // Near the key's own left edge, far from any handle, nothing is grabbed.
    selector->mouseDown(MouseAt(*key, 5, 5));
    // x 5 on key 61 is 225 in the selector, at least 95 px from both handles.
    EXPECT_FALSE(selector->IsDragging());
}

TEST_F(RangeSelectorTest, ShadingHandlesAndImages)
{
    auto selector = WithChild(kXml);
    const juce::Image plain = Paint(*selector);
    // Outside the range the view is shaded with grey 85 at half alpha over white. x 60 lies left
    // of the start, x 400 right of the stop, and x 200 between them stays white.
    const juce::Colour shaded = juce::Colours::white.overlaidWith(juce::Colour(85, 85, 85).withAlpha(0.5f));
    EXPECT_EQ(plain.getPixelAt(60, 40).getARGB(), shaded.getARGB());
    EXPECT_EQ(plain.getPixelAt(400, 40).getARGB(), shaded.getARGB());
    EXPECT_EQ(plain.getPixelAt(200, 40).getARGB(), 0xffffffffU);
    // The arrows and lines in blue at the handles.
    EXPECT_EQ(plain.getPixelAt(120, 1).getBlue(), 255);
    // Pure blue with no red marks the arrow and line drawn at each handle.
    EXPECT_EQ(plain.getPixelAt(120, 1).getRed(), 0);
    EXPECT_EQ(plain.getPixelAt(320, 50).getBlue(), 255);
    EXPECT_EQ(plain.getPixelAt(320, 50).getRed(), 0);

    // A lone second image serves the first handle, left edge at its position; the stop stays an arrow.
    juce::Image red(juce::Image::ARGB, 6, 6, true);
    red.clear(red.getBounds(), juce::Colours::red);
    lumbra_test::TempFolder folder;
    {
        juce::FileOutputStream stream(juce::File(folder / "red.png"));
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(red, stream));
    }
    auto imaged = WithChild(R"(<rangeselector param-id-start="Start" param-id-stop="Stop" selector-img-path2=")" +
                            folder / "red.png" + "\"/>");
    const juce::Image drawn = Paint(*imaged);
    // The 6 × 6 image is drawn from the start position at x 120 over the full height, so x 122 at
    // y 40 is red while x 118 is not.
    EXPECT_EQ(drawn.getPixelAt(122, 40).getARGB(), 0xffff0000U); // stretched to the full height
    EXPECT_NE(drawn.getPixelAt(118, 40).getARGB(), 0xffff0000U);
    EXPECT_EQ(drawn.getPixelAt(320, 50).getBlue(), 255);

    // A child too close to the top is reported on every paint, and drawn all the same.
    LogCapture log({"gui"});
    // The child moves to y 5. A single Paint afterwards is expected to log the arrow message
    // twice, along with the child's y.
    selector->FindChild("rs_Child")->setTopLeftPosition(20, 5);
    Paint(*selector);
    EXPECT_EQ(log.Count("Arrow on RangeSelector will not be displayed"), 2U);
    EXPECT_TRUE(log.Contains("[LOG] ## mCompChild->getY() = 5"));
}
