// The demo skin's log window, built in-process through the skin build code: hidden after the build, opened by
// the footer's Log button, its view showing the logger's lines coloured by level once it is the logger's sink.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/KTopLevelComponent.h"
#include "jucevelmarolib/src/widgets/LoggerOutputView.h"
#include "log/CLog.h"
#include "tests/support/LogCapture.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"

namespace
{
using Velmaro::JuceVelmaroLib::KWindow;
using Velmaro::JuceVelmaroLib::LoggerOutputView;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

class DemoLogTest : public lumbra_test::DemoSkinFixture
{
protected:
    void SetUp() override
    {
        DemoSkinFixture::SetUp();
        if (HasFatalFailure())
            return;
        mWindow = dynamic_cast<KWindow*>(mBuild->Builder().GetComponent("LogWindow"));
        mView = dynamic_cast<LoggerOutputView*>(mBuild->Builder().GetComponent("LogView"));
        mButton = mBuild->Builder().GetComponent("LogButton");
        ASSERT_NE(mWindow, nullptr);
        ASSERT_NE(mView, nullptr);
        ASSERT_NE(mButton, nullptr);
    }
    void TearDown() override
    {
        CLog* log = CLog::GetInstance();
        log->mOutput = nullptr;
        log->ReadConf("");
        DemoSkinFixture::TearDown();
    }

    KWindow* mWindow = nullptr;
    LoggerOutputView* mView = nullptr;
    SmartComponent* mButton = nullptr;
};

TEST_F(DemoLogTest, TheFooterButtonOpensTheLogWindow)
{
    EXPECT_EQ(mView->getParentComponent(), mWindow);
    EXPECT_EQ(mView->getBounds(), juce::Rectangle<int>(8, 34, 544, 278));
    EXPECT_EQ(mWindow->GetWindowTitle(), "Log");
    EXPECT_FALSE(mWindow->isVisible());
    // The button sits in the footer's free space, inside the frame.
    const juce::Rectangle<int> button =
        mBuild->Root().getLocalArea(mButton->getParentComponent(), mButton->getBounds());
    EXPECT_GE(button.getX(), 560);
    EXPECT_LE(button.getRight(), 660);
    EXPECT_GE(button.getY(), 600);
    EXPECT_LE(button.getBottom(), 640);

    const juce::Image closed = Paint();
    const juce::Time now = juce::Time::getCurrentTime();
    const juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 10.0f},
                                 juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, mButton, mButton, now, {10.0f, 10.0f}, now, 1, false);
    mButton->mouseDown(press);
    EXPECT_TRUE(mWindow->isVisible());
    const juce::Point<int> centre = mBuild->Root().getLocalArea(mWindow, mWindow->getLocalBounds()).getCentre();
    EXPECT_NE(Paint().getPixelAt(centre.x, centre.y), closed.getPixelAt(centre.x, centre.y));
}

// In the editor the builder makes the view the logger's sink (the test tools keep their own capture); the lines
// then appear, a warning and its continuation line in the warning's colour.
TEST_F(DemoLogTest, TheViewShowsTheLoggersLinesByLevel)
{
    lumbra_test::TempFolder conf;
    lumbra_test::ReadLogConf(conf, "OutputFile " + (conf / "out.log") + "\ndemo debug\n");
    CLog::GetInstance()->mOutput = mView;
    CLog::Log("demo", CLog::kWarning, "first line\nsecond line");
    CLog::Log("demo", CLog::kInfo, "third line");
    for (int i = 0; i < 2000 && !mView->GetDocument().getAllContent().contains("third line"); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    const juce::CodeDocument& document = mView->GetDocument();
    ASSERT_TRUE(document.getAllContent().contains("third line"));

    LoggerOutputView::CodeTok tokeniser;
    juce::CodeDocument::Iterator source(document);
    std::vector<std::pair<std::string, int>> lines;
    while (source.getPosition() < document.getNumCharacters())
    {
        const int start = source.getPosition();
        const int type = tokeniser.readNextToken(source);
        const juce::String text = document.getTextBetween(juce::CodeDocument::Position(document, start),
                                                          juce::CodeDocument::Position(document, source.getPosition()));
        lines.emplace_back(text.trimEnd().fromLastOccurrenceOf("| ", false, false).toStdString(), type);
    }
    const std::vector<std::pair<std::string, int>> expected = {{"first line", LoggerOutputView::CodeTok::kWarning},
                                                               {"second line", LoggerOutputView::CodeTok::kWarning},
                                                               {"third line", LoggerOutputView::CodeTok::kInfo}};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(mView->GetEditor().getColourForTokenType(LoggerOutputView::CodeTok::kWarning), juce::Colour(0xFFFFA500U));
}
} // namespace
