#include "jucevelmarolib/src/widgets/KTopLevelComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
// A 700 x 500 parent holding a 200 x 100 top-level and another child.
class TopLevelTest : public ::testing::Test
{
protected:
    KTopLevelComponent* Place(bool inCloseOnClick)
    {
        mParent.setSize(700, 500);
        mParent.addAndMakeVisible(mOther);
        mTop = std::make_unique<KTopLevelComponent>("About", inCloseOnClick);
        mTop->setSize(200, 100);
        mParent.addChildComponent(mTop.get());
        mTop->UpdateAfterChildrenLoading();
        return mTop.get();
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    SmartComponent mParent{"Root"};
    SmartComponent mOther{"Other"};
    std::unique_ptr<KTopLevelComponent> mTop;
};
} // namespace

TEST_F(TopLevelTest, BackdropCoversTheParentAndThePanelIsCentred)
{
    KTopLevelComponent* top = Place(false);
    SmartComponent* backdrop = top->GetTransparentPanel();
    EXPECT_EQ(backdrop->getName(), "About_TransparentPanel");
    EXPECT_EQ(backdrop->getParentComponent(), &mParent);
    EXPECT_EQ(backdrop->getBounds(), juce::Rectangle<int>(0, 0, 700, 500));
    EXPECT_FALSE(backdrop->isVisible());
    EXPECT_TRUE(backdrop->GetTriggerOnMouseDown());
    EXPECT_EQ(top->getPosition(), juce::Point<int>(250, 200));
}

TEST_F(TopLevelTest, OpenShowsBothInFrontAndCloseHidesBoth)
{
    KTopLevelComponent* top = Place(false);
    SmartComponent* backdrop = top->GetTransparentPanel();
    top->Open("ignored");
    EXPECT_TRUE(top->isVisible());
    EXPECT_TRUE(backdrop->isVisible());
    // Also above a component added after the opening.
    SmartComponent later("Later");
    mParent.addAndMakeVisible(later);
    EXPECT_EQ(mParent.getIndexOfChildComponent(top), mParent.getNumChildComponents() - 1);
    EXPECT_EQ(mParent.getIndexOfChildComponent(backdrop), mParent.getNumChildComponents() - 2);

    top->Close("ignored");
    EXPECT_FALSE(top->isVisible());
    EXPECT_FALSE(backdrop->isVisible());
}

TEST_F(TopLevelTest, PressOnTheBackdropClosesOnlyWithCloseOnClick)
{
    LogCapture log({"gui"});
    for (const bool closeOnClick : {false, true})
    {
        SCOPED_TRACE(closeOnClick);
        KTopLevelComponent* top = Place(closeOnClick);
        top->Open({});
        SmartComponent* backdrop = top->GetTransparentPanel();
        backdrop->mouseDown(MouseAt(*backdrop, 10, 10));
        EXPECT_EQ(top->isVisible(), !closeOnClick);
        EXPECT_EQ(backdrop->isVisible(), !closeOnClick);
        // Clicks of other components are not the backdrop's.
        top->onSmartComponentClicked(&mOther, MouseAt(mOther, 1, 1));
        mTop.reset();
    }
    EXPECT_EQ(log.Count("Click on transparent panel About_TransparentPanel"), 2U);
}

TEST_F(TopLevelTest, FactoryReadsCloseOnClickAndNeedsASmartParent)
{
    XmlText on(R"(<toplevel close-on-click="1"/>)");
    XmlText none("<toplevel/>");
    XmlText bad(R"(<toplevel close-on-click="yes"/>)");
    EXPECT_TRUE(std::unique_ptr<KTopLevelComponent>(KTopLevelComponent::Create(on.Root(), "T"))->GetCloseOnClick());
    EXPECT_FALSE(std::unique_ptr<KTopLevelComponent>(KTopLevelComponent::Create(none.Root(), "T"))->GetCloseOnClick());
    EXPECT_THROW(KTopLevelComponent::Create(bad.Root(), "T"), Velmaro::CException);

    juce::Component plainParent;
    KTopLevelComponent top("T", false);
    plainParent.addChildComponent(top);
    try
    {
        top.UpdateAfterChildrenLoading();
        ADD_FAILURE() << "no exception";
    }
    catch (const Velmaro::CException& inError)
    {
        EXPECT_EQ(std::string(inError.what()).rfind("The parent component of toplevel T should be a smartcomponent", 0),
                  0U);
    }
}
