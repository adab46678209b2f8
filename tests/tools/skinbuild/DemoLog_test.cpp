// The demo skin's log view, built in-process through the skin build code: on the utility page's log card,
// hidden with its page after the build, showing the logger's lines coloured by level once it is the logger's
// sink.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/LoggerOutputView.h"
#include "log/CLog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"

namespace
{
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
        mCard = mBuild->Builder().GetComponent("LogCard");
        mView = dynamic_cast<LoggerOutputView*>(mBuild->Builder().GetComponent("LogView"));
        ASSERT_NE(mCard, nullptr);
        ASSERT_NE(mView, nullptr);
    }
    void TearDown() override
    {
        CLog* log = CLog::GetInstance();
        log->mOutput = nullptr;
        log->ReadConf("");
        DemoSkinFixture::TearDown();
    }

    SmartComponent* mCard = nullptr;
    LoggerOutputView* mView = nullptr;
};

TEST_F(DemoLogTest, TheUtilityPageShowsTheLogView)
{
    EXPECT_EQ(mView->getParentComponent(), mCard);
    EXPECT_EQ(mBuild->Root().getLocalArea(mView->getParentComponent(), mView->getBounds()),
              juce::Rectangle<int>(28, 376, 904, 208));
    EXPECT_FALSE(Shown(mView));

    const juce::Image main = Paint();
    ShowPage("Utility");
    EXPECT_TRUE(Shown(mView));
    const juce::Point<int> centre = mBuild->Root().getLocalArea(mView, mView->getLocalBounds()).getCentre();
    EXPECT_NE(Paint().getPixelAt(centre.x, centre.y), main.getPixelAt(centre.x, centre.y));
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
    lumbra_test::PumpUntil([&] { return mView->GetDocument().getAllContent().contains("third line"); });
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
