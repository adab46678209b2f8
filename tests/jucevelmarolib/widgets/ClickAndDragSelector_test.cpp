#include "jucevelmarolib/src/widgets/ClickAndDragSelector.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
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
    // A button reports only a release over itself.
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
