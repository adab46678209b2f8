#include "jucevelmarolib/src/widgets/ClickAndDragSelector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/Slider.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/widgets/SliderTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using lumbra_test::LogCapture;
using lumbra_test::MouseAt;
using lumbra_test::XmlText;

namespace
{
std::unique_ptr<Button> MakeButton(const std::string& inName, bool inTrigger)
{
    auto button = std::make_unique<Button>(inName, juce::Image(), juce::Image(), juce::Image(), juce::Image(), true);
    button->setSize(20, 20);
    button->SetAlphaHitTest(false);
    button->SetTriggerOnMouseDown(inTrigger);
    return button;
}

// "Root" holds "Row", which holds the buttons b0..b3 side by side (press on mouse down) and "b9" (not).
class SelectorTest : public ::testing::Test
{
protected:
    SelectorTest()
    {
        mRoot.setSize(200, 50);
        auto row = std::make_unique<SmartComponent>("Row");
        mRow = row.get();
        mRow->setBounds(10, 10, 100, 20);
        mRoot.addAndMakeVisible(mRow);
        mRoot.RegisterChild(row.release());
        for (int i = 0; i < 5; ++i)
        {
            const std::string name = i < 4 ? "b" + std::to_string(i) : "b9";
            auto button = MakeButton(name, i < 4);
            mButtons.push_back(button.get());
            button->setTopLeftPosition(i * 20, 0);
            mRow->addAndMakeVisible(button.get());
            mRow->RegisterChild(button.release());
        }
        mContext.mRootComponent = &mRoot;
    }

    std::unique_ptr<ClickAndDragSelector> Build(const std::string& inXml)
    {
        XmlText xml(inXml);
        return std::unique_ptr<ClickAndDragSelector>(ClickAndDragSelector::Create(xml.Root(), "S", mContext));
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    SmartComponent mRoot{"Root"};
    SmartComponent* mRow = nullptr;
    std::vector<Button*> mButtons;
    DeclarativeUI::UIBuilderContext mContext;
};
} // namespace

TEST_F(SelectorTest, DragGivesThePressedStateToTheButtonsPassed)
{
    LogCapture log({"gui"});
    auto selector = Build(R"(<click_and_drag_selector parent-name="Row">
                                 <children component="b0"/><children component="b1"/><children component="b2"/>
                             </click_and_drag_selector>)");
    ASSERT_EQ(selector->GetChildCount(), 3U);
    Button& first = *mButtons[0];
    first.mouseDown(MouseAt(first, 5, 5));
    EXPECT_TRUE(first.GetToggleState());
    EXPECT_EQ(selector->GetValue(), 1.0f);
    // Over b2, then b3 (under the row, not a member), then back over b2.
    first.mouseDrag(MouseAt(first, 45, 5, 5, 5));
    first.mouseDrag(MouseAt(first, 65, 5, 5, 5));
    first.mouseDrag(MouseAt(first, 45, 5, 5, 5));
    EXPECT_FALSE(mButtons[1]->GetToggleState());
    EXPECT_TRUE(mButtons[2]->GetToggleState());
    EXPECT_TRUE(mButtons[3]->GetToggleState());
    EXPECT_EQ(log.Count("Drag on button b0->"), 2U);
    // A button hears no release outside itself; back over it, the release ends the selection.
    first.mouseUp(MouseAt(first, 45, 5, 5, 5));
    EXPECT_EQ(selector->GetValue(), 1.0f);
    first.mouseUp(MouseAt(first, 5, 5, 5, 5));
    EXPECT_EQ(selector->GetValue(), -1.0f);

    // Pressing a button that is on turns it off, and the drag turns the others off.
    mButtons[2]->mouseDown(MouseAt(*mButtons[2], 5, 5));
    mButtons[2]->mouseDrag(MouseAt(*mButtons[2], 25, 5, 5, 5));
    EXPECT_FALSE(mButtons[2]->GetToggleState());
    EXPECT_FALSE(mButtons[3]->GetToggleState());
}

TEST_F(SelectorTest, FactoryErrorsNameWhatIsMissing)
{
    struct Case
    {
        const char* mXml;
        const char* mText;
    };
    const Case cases[] = {
        {"<click_and_drag_selector/>", "Attribute (parent-name) required not defined"},
        {R"(<click_and_drag_selector parent-name="Nope"/>)",
         "Parentcomponent Nope not found for ClickAndDragSelector S"},
        {R"(<click_and_drag_selector parent-name="Row"><children/></click_and_drag_selector>)",
         "Attribute (component) required not defined"},
        {R"(<click_and_drag_selector parent-name="Row"><children component="zz"/></click_and_drag_selector>)",
         "Child component zz not found for ClickAndDragSelector S"},
        {R"(<click_and_drag_selector parent-name="Row"><children component="b9"/></click_and_drag_selector>)",
         "Button b9 should be trigonmousedown to be used on ClickAndDragSelector"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        try
        {
            Build(entry.mXml);
            ADD_FAILURE() << "no exception";
        }
        catch (const Velmaro::CException& inError)
        {
            EXPECT_EQ(std::string(inError.what()).rfind(entry.mText, 0), 0U) << inError.what();
        }
    }
    // A refused selector leaves no listener on the members it had taken.
    EXPECT_THROW(Build(R"(<click_and_drag_selector parent-name="Row">
                              <children component="b0"/><children component="b9"/>
                          </click_and_drag_selector>)"),
                 Velmaro::CException);
    EXPECT_TRUE(mButtons[0]->GetListeners().empty());
}

TEST_F(SelectorTest, ADeletedMemberLeavesNoListenerOnTheOthers)
{
    auto a = MakeButton("a", true);
    auto b = MakeButton("b", true);
    auto selector = std::make_unique<ClickAndDragSelector>("S", mRow);
    selector->AddChild(a.get());
    selector->AddChild(b.get());
    a.reset();
    EXPECT_EQ(selector->GetChildCount(), 0U);
    selector.reset();
    EXPECT_TRUE(b->GetListeners().empty());
    b->mouseDown(MouseAt(*b, 5, 5));
}

namespace
{
constexpr int kFaderWidth = 20;
constexpr int kFaderHeight = 100;

std::map<std::uint32_t, lumbra_test::SliderParameter> Parameters()
{
    std::map<std::uint32_t, lumbra_test::SliderParameter> parameters;
    for (std::uint32_t id = 1; id <= 4; ++id)
    {
        parameters[id].mName = "P" + std::to_string(id);
        parameters[id].mValue = 0.5f;
    }
    return parameters;
}

// "Root" holds "Bank" with four vertical faders side by side, 30 pixels apart, on parameters 1 to 4, all at
// 0.5; the selector takes the first three as members, the fourth only lies under the parent.
class SweepTest : public ::testing::Test
{
protected:
    SweepTest()
    {
        mRoot.setSize(200, 120);
        auto bank = std::make_unique<SmartComponent>("Bank");
        mBank = bank.get();
        mBank->setBounds(10, 10, 150, kFaderHeight);
        mRoot.addAndMakeVisible(mBank);
        mRoot.RegisterChild(bank.release());
        for (std::uint32_t id = 1; id <= 4; ++id)
        {
            auto fader = std::make_unique<Slider>("F" + std::to_string(id), juce::Image(), 0, &mParameters, id,
                                                  Slider::kVerticalFader, false);
            fader->SetFaderCursorSize(10);
            fader->setBounds(static_cast<int>(id - 1) * 30, 0, kFaderWidth, kFaderHeight);
            mFaders.push_back(fader.get());
            mBank->addAndMakeVisible(fader.get());
            mBank->RegisterChild(fader.release());
        }
        mSelector = std::make_unique<ClickAndDragSelector>("S", mBank);
        for (int i = 0; i < 3; ++i)
            mSelector->AddChild(mFaders[static_cast<std::size_t>(i)]);
        mParameters.Calls().clear();
    }

    // A drag of the first fader to (x, y) of the bank; the press was at (10, 50) of the fader.
    void DragTo(int inX, int inY)
    {
        Slider& first = *mFaders[0];
        first.mouseDrag(lumbra_test::SliderMouse(first, static_cast<float>(inX), static_cast<float>(inY),
                                                 juce::ModifierKeys::leftButtonModifier, {10.0f, 50.0f}));
    }

    float Value(std::uint32_t inId) { return mParameters.Parameter(inId).mValue; }

    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::SliderControllerGenerator mParameters{Parameters()};
    SmartComponent mRoot{"Root"};
    SmartComponent* mBank = nullptr;
    std::vector<Slider*> mFaders;
    std::unique_ptr<ClickAndDragSelector> mSelector;
};

// Every begin of an id is matched by its end before that id begins again, and nothing stays open.
void ExpectBalanced(const std::vector<std::string>& inCalls)
{
    std::map<std::string, int> open;
    for (const std::string& call : inCalls)
    {
        const std::size_t space = call.find(' ');
        const std::string kind = call.substr(0, space);
        const std::string id = call.substr(space + 1);
        if (kind == "begin")
        {
            EXPECT_EQ(++open[id], 1) << "a second begin of " << id;
        }
        else if (kind == "end")
        {
            EXPECT_EQ(--open[id], 0) << "an end of " << id << " without its begin";
        }
    }
    for (const auto& [id, count] : open)
        EXPECT_EQ(count, 0) << "gesture of " << id << " left open";
}
} // namespace

// A drag from the first fader across the others makes each jump to the pointer's height, each in a gesture of
// its own that ends at once; the first stops following once left, its tooltip hidden until the release.
TEST_F(SweepTest, SweepSetsEachFaderToThePointerInBalancedGestures)
{
    LogCapture log({"gui"});
    Slider& first = *mFaders[0];
    first.mouseDown(
        lumbra_test::SliderMouse(first, 10.0f, 50.0f, juce::ModifierKeys::leftButtonModifier, {10.0f, 50.0f}));
    EXPECT_FLOAT_EQ(mSelector->GetValue(), 0.5f);
    EXPECT_EQ(log.Count("Click on slider F1 on the ClickAndDragSelector : 0.5"), 1U);

    DragTo(40, 20); // over F2, 80 % up
    // The first fader follows the event that leaves it, then no more.
    const float left = Value(1);
    EXPECT_TRUE(first.IsDragLocked());
    EXPECT_FALSE(first.IsParamTooltipEnabled());
    EXPECT_NEAR(Value(2), 0.8f, 0.011f);
    DragTo(70, 70);  // F3
    DragTo(100, 40); // F4, not a member
    EXPECT_NEAR(Value(3), 0.3f, 0.011f);
    EXPECT_NEAR(Value(4), 0.6f, 0.011f);
    EXPECT_FLOAT_EQ(Value(1), left);
    // The members' own press reports undid the sweep's flags; the outsider keeps them.
    EXPECT_FALSE(mFaders[1]->IsDragLocked());
    EXPECT_TRUE(mFaders[1]->GetJumpOnlyOutsideCursor());
    EXPECT_TRUE(mFaders[3]->IsDragLocked());
    EXPECT_FALSE(mFaders[3]->GetJumpOnlyOutsideCursor());
    for (const Slider* fader : mFaders)
        EXPECT_EQ(fader->IsInGesture(), fader == &first) << fader->getName();

    first.mouseUp(
        lumbra_test::SliderMouse(first, 100.0f, 40.0f, juce::ModifierKeys::leftButtonModifier, {10.0f, 50.0f}));
    EXPECT_EQ(mSelector->GetValue(), -1.0f);
    EXPECT_TRUE(first.IsParamTooltipEnabled());
    ExpectBalanced(mParameters.Calls());
    for (const char* end : {"end 1", "end 2", "end 3", "end 4"})
        EXPECT_EQ(std::count(mParameters.Calls().begin(), mParameters.Calls().end(), end), 1) << end;

    // Left drag-locked, the first fader ignores a drag until a press of it reaches the selector.
    first.mouseDrag(
        lumbra_test::SliderMouse(first, 10.0f, 10.0f, juce::ModifierKeys::leftButtonModifier, {10.0f, 50.0f}));
    EXPECT_FLOAT_EQ(Value(1), left);
    first.mouseDown(
        lumbra_test::SliderMouse(first, 10.0f, 50.0f, juce::ModifierKeys::leftButtonModifier, {10.0f, 50.0f}));
    EXPECT_FALSE(first.IsDragLocked());
    first.mouseUp(
        lumbra_test::SliderMouse(first, 10.0f, 50.0f, juce::ModifierKeys::leftButtonModifier, {10.0f, 50.0f}));
}

// Once the sweep has begun, the pressed fader is swept like the others when the pointer comes back over it,
// and its gesture still ends once.
TEST_F(SweepTest, SweepBackOverThePressedFader)
{
    Slider& first = *mFaders[0];
    first.mouseDown(
        lumbra_test::SliderMouse(first, 10.0f, 50.0f, juce::ModifierKeys::leftButtonModifier, {10.0f, 50.0f}));
    DragTo(40, 50);
    DragTo(10, 20);
    EXPECT_NEAR(Value(1), 0.8f, 0.011f);
    first.mouseUp(
        lumbra_test::SliderMouse(first, 10.0f, 20.0f, juce::ModifierKeys::leftButtonModifier, {10.0f, 50.0f}));
    ExpectBalanced(mParameters.Calls());
    EXPECT_FALSE(first.IsInGesture());
}
