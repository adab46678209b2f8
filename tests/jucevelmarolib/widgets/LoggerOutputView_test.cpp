#include "jucevelmarolib/src/widgets/LoggerOutputView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "log/CLog.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using CodeTok = LoggerOutputView::CodeTok;
using LineQueue = LoggerOutputView::LineQueue;

namespace
{
// The token type of every line of the text, read as the editor reads it: one tokeniser, line after line.
std::vector<int> TypesOfLines(const std::string& inText)
{
    juce::CodeDocument document;
    document.replaceAllContent(juce::String::fromUTF8(inText.c_str()));
    CodeTok tokeniser;
    juce::CodeDocument::Iterator source(document);
    std::vector<int> types;
    while (source.getPosition() < document.getNumCharacters())
        types.push_back(tokeniser.readNextToken(source));
    return types;
}

std::string Text(LoggerOutputView& inView)
{
    return inView.GetDocument().getAllContent().toStdString();
}

// The logger writes the category "test" into a file of its own (not to standard output) and hands every line
// to the sink.
class LoggerOutputViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lumbra_test::ReadLogConf(mLogDir, "OutputFile " + (mLogDir / "out.log") + "\ntest debug\n");
    }
    void TearDown() override
    {
        CLog* log = CLog::GetInstance();
        log->mOutput = nullptr;
        log->ReadConf("");
    }

    // Runs the message loop until the view shows the text; false only after a hang.
    static bool PumpUntilShown(LoggerOutputView& inView, const std::string& inText)
    {
        return lumbra_test::PumpUntil([&] { return Text(inView).find(inText) != std::string::npos; });
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::TempFolder mLogDir;
};
} // namespace

// The highest-numbered level name found anywhere in a line wins; a line naming none keeps the type before it,
// and before any line that type is debug.
TEST(LoggerOutputViewTokeniser, ColoursEachLineByTheLevelItNames)
{
    struct Case
    {
        const char* mName;
        std::string mText;
        std::vector<int> mTypes;
    };
    const Case cases[] = {
        {"a warning and its continuation line",
         "[LOG] 1 | 2 | gui | warning | first\nsecond line\n[LOG] 3 | 2 | gui | info | next\n",
         {CodeTok::kWarning, CodeTok::kWarning, CodeTok::kInfo}},
        {"a debug line that says error", "[LOG] 1 | 2 | gui | debug | an error came\n", {CodeTok::kError}},
        {"info and error", "info error\n", {CodeTok::kError}},
        {"every level",
         "debug\ninfo\nnotice\nwarning\nerror\nexcept\nassert\n",
         {CodeTok::kDebug, CodeTok::kInfo, CodeTok::kNotice, CodeTok::kWarning, CodeTok::kError, CodeTok::kExcept,
          CodeTok::kAssert}},
        {"no level before",
         "plain\nnotice\n\nplain\n",
         {CodeTok::kDebug, CodeTok::kNotice, CodeTok::kNotice, CodeTok::kNotice}},
        {"no line end at the end", "except\nerror", {CodeTok::kExcept, CodeTok::kError}},
        {"names are case-sensitive", "notice\nWARNING Error\n", {CodeTok::kNotice, CodeTok::kNotice}},
        {"other characters match no name", "notice\n\xC4\x95rror \xC5\xA5rror\n", {CodeTok::kNotice, CodeTok::kNotice}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(TypesOfLines(c.mText), c.mTypes);
    }
}

TEST_F(LoggerOutputViewTest, TheEditorShowsTheLevelColours)
{
    LoggerOutputView view("Log");
    const juce::CodeEditorComponent::ColourScheme scheme = view.GetTokeniser().getDefaultColourScheme();
    const std::vector<std::pair<std::string, juce::uint32>> expected = {
        {"debug", 0xFF0000FFU}, {"info", 0xFF000000U},   {"notice", 0xFF000000U}, {"warning", 0xFFFFA500U},
        {"error", 0xFFFF0000U}, {"except", 0xFF800080U}, {"assert", 0xFFFF0000U},
    };
    ASSERT_EQ(scheme.types.size(), static_cast<int>(expected.size()));
    for (int type = 0; type < static_cast<int>(expected.size()); ++type)
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(scheme.types[type].name.toStdString(), expected[static_cast<std::size_t>(type)].first);
        EXPECT_EQ(view.GetEditor().getColourForTokenType(type).getARGB(),
                  expected[static_cast<std::size_t>(type)].second);
    }
}

// Lines written on any thread wait for the UI thread's update; they go in at the caret, which follows them,
// and leave the text a user selected (which moved the caret) in place.
TEST_F(LoggerOutputViewTest, LinesAppearAtTheCaretOnTheUiThread)
{
    LoggerOutputView view("Log");
    view.setSize(300, 200);
    EXPECT_EQ(view.GetEditor().getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
    view.Write("[LOG] first | info | one\n");
    view.Write("two\nthree\n");
    EXPECT_EQ(Text(view), "");
    ASSERT_TRUE(PumpUntilShown(view, "three"));
    EXPECT_EQ(Text(view), "[LOG] first | info | one\ntwo\nthree\n");

    view.GetEditor().selectRegion(juce::CodeDocument::Position(view.GetDocument(), 0),
                                  juce::CodeDocument::Position(view.GetDocument(), 5));
    view.Write("four\n");
    ASSERT_TRUE(PumpUntilShown(view, "four"));
    EXPECT_EQ(Text(view), "[LOG]four\n first | info | one\ntwo\nthree\n");
}

// The UI thread is blocked (it runs no message loop) while a worker logs through the logger: every call returns,
// and once the UI thread runs the lines are there, in order.
TEST_F(LoggerOutputViewTest, AWorkerLoggingWhileTheUiThreadIsBlockedNeverWaits)
{
    LoggerOutputView view("Log");
    CLog::GetInstance()->mOutput = &view;
    constexpr int kLines = 300;
    static_assert(kLines < static_cast<int>(LineQueue::kSlotCount), "every line fits the queue");
    std::promise<void> done;
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i)
            CLog::Log("test", CLog::kInfo, "line ", i, ".");
        done.set_value();
    });
    const bool returned = done.get_future().wait_for(lumbra_test::kHangBound) == std::future_status::ready;
    EXPECT_TRUE(returned) << "a logging thread waited for the UI thread";
    if (!returned)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1000);
    worker.join();
    EXPECT_EQ(Text(view), "");

    ASSERT_TRUE(PumpUntilShown(view, "line " + std::to_string(kLines - 1) + "."));
    const std::string text = Text(view);
    std::size_t last = 0;
    for (int i = 0; i < kLines; ++i)
    {
        const std::size_t at = text.find("| line " + std::to_string(i) + ".\n");
        ASSERT_NE(at, std::string::npos) << i;
        EXPECT_GE(at, last) << i;
        last = at;
    }
    EXPECT_EQ(text.find("dropped"), std::string::npos);
}

// A full queue drops the line and counts it; the UI thread shows the count once, after the pending lines, and
// the queue takes lines again.
TEST_F(LoggerOutputViewTest, AFullQueueDropsAndCountsTheLines)
{
    LoggerOutputView view("Log");
    for (std::size_t i = 0; i < LineQueue::kSlotCount + 7; ++i)
        view.Write("line " + std::to_string(i) + "\n");
    ASSERT_TRUE(PumpUntilShown(view, "dropped"));
    const std::string text = Text(view);
    const std::string lastKept = "line " + std::to_string(LineQueue::kSlotCount - 1) + "\n";
    EXPECT_NE(text.find(lastKept), std::string::npos);
    EXPECT_EQ(text.find("line " + std::to_string(LineQueue::kSlotCount) + "\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.find(lastKept) + lastKept.size()),
              "[LOG] warning: 7 log lines dropped, the log view's queue was full\n");

    view.Write("again\n");
    ASSERT_TRUE(PumpUntilShown(view, "again"));
    EXPECT_EQ(Text(view).substr(text.size()), "again\n");
}

// A line longer than a slot is cut where no character is split and still ends its line.
TEST(LoggerOutputViewQueue, LongLinesAreCutAtACharacterBoundary)
{
    struct Case
    {
        const char* mName;
        std::string mLine;
        std::string mExpected;
    };
    std::string twoByteCharacters;
    for (int i = 0; i < 1000; ++i)
        twoByteCharacters += "\xC3\xA9";
    const std::string fits(LineQueue::kSlotBytes - 1, 'a');
    const Case cases[] = {
        {"fits exactly", fits + "\n", fits + "\n"},
        {"one byte over", fits + "bc", fits + "\n"},
        {"two-byte characters", twoByteCharacters + "\n",
         twoByteCharacters.substr(0, LineQueue::kSlotBytes - 2) + "\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        LineQueue queue;
        ASSERT_TRUE(queue.Push(c.mLine));
        ASSERT_TRUE(queue.Push("next\n"));
        std::string text;
        ASSERT_TRUE(queue.Pop(text));
        EXPECT_EQ(text, c.mExpected);
        ASSERT_TRUE(queue.Pop(text));
        EXPECT_EQ(text, c.mExpected + "next\n");
        EXPECT_FALSE(queue.Pop(text));
    }
}

// Many producers at once: every line comes out whole, and each producer's lines in its order.
TEST(LoggerOutputViewQueue, SeveralProducersLoseAndMixNothing)
{
    LineQueue queue;
    constexpr int kProducers = 4;
    constexpr int kLinesEach = 2000;
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&queue, &go, p] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kLinesEach; ++i)
            {
                const std::string line = std::to_string(p) + " " + std::to_string(i) + "\n";
                while (!queue.Push(line))
                    std::this_thread::yield();
            }
        });
    go = true;
    std::vector<int> next(kProducers, 0);
    int received = 0;
    std::string text;
    while (received < kProducers * kLinesEach)
    {
        text.clear();
        if (!queue.Pop(text))
        {
            std::this_thread::yield();
            continue;
        }
        ++received;
        const std::size_t blank = text.find(' ');
        ASSERT_NE(blank, std::string::npos) << text;
        const int producer = std::stoi(text.substr(0, blank));
        ASSERT_EQ(text,
                  std::to_string(producer) + " " + std::to_string(next[static_cast<std::size_t>(producer)]) + "\n");
        ++next[static_cast<std::size_t>(producer)];
    }
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_FALSE(queue.Pop(text));
}

// Threads keep handing lines to the logger's sink while views come and go: each destruction clears the sink
// before the queue goes.
TEST_F(LoggerOutputViewTest, DestroyingTheViewWhileThreadsLogIsClean)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 3; ++t)
        loggers.emplace_back([&] {
            const std::string line = "[LOG] busy | warning | from a thread\n";
            while (!stop.load())
                CLog::GetInstance()->mOutput.Deliver(line);
        });
    for (int round = 0; round < 20; ++round)
    {
        auto view = std::make_unique<LoggerOutputView>("Log");
        CLog::GetInstance()->mOutput = view.get();
        // Until a line shows, one update at a time (the message loop's flood would grow the document without
        // end). On a loaded machine the threads may get no turn for long, and one held between taking a slot
        // and filling it leaves only the count of dropped lines to show; the bound only ends a hang.
        lumbra_test::WaitUntil([&] { return Text(*view).find("from a thread") != std::string::npos; },
                               lumbra_test::kHangBound,
                               [&] {
                                   view->handleUpdateNowIfNeeded();
                                   std::this_thread::yield();
                               });
        ASSERT_NE(Text(*view).find("from a thread"), std::string::npos);
        view.reset();
        EXPECT_EQ(static_cast<CLog::Output*>(CLog::GetInstance()->mOutput), nullptr);
    }
    stop = true;
    for (std::thread& logger : loggers)
        logger.join();
}

// Destroying a view clears the sink whichever view it is.
TEST_F(LoggerOutputViewTest, DestroyingEitherViewStopsOnScreenLogging)
{
    for (const bool destroyTheSink : {false, true})
    {
        SCOPED_TRACE(destroyTheSink);
        auto first = std::make_unique<LoggerOutputView>("First");
        auto second = std::make_unique<LoggerOutputView>("Second");
        CLog::GetInstance()->mOutput = second.get();
        (destroyTheSink ? second : first).reset();
        EXPECT_EQ(static_cast<CLog::Output*>(CLog::GetInstance()->mOutput), nullptr);
    }
}

class LoggerOutputViewSkinTest : public lumbra_test::LookTest
{
protected:
    void TearDown() override
    {
        mBuilder.reset();
        mRoot.reset();
        CLog::GetInstance()->mOutput = nullptr;
        LookTest::TearDown();
    }

    bool Build(const std::string& inComponents)
    {
        mRoot = std::make_unique<SmartComponent>("root");
        mBuilder = std::make_unique<lumbra_test::NoParameterBuilder>(mRoot.get());
        const std::string path = Resource("skin.xml");
        lumbra_test::WriteFile(path, R"(<rootnode><components x="0" y="0" w="400" h="200">)" + inComponents +
                                         "</components></rootnode>");
        return mBuilder->BuildUI(path);
    }

    LoggerOutputView* View(const std::string& inName) const
    {
        return dynamic_cast<LoggerOutputView*>(mBuilder->GetComponent(inName));
    }

    std::unique_ptr<SmartComponent> mRoot;
    std::unique_ptr<lumbra_test::NoParameterBuilder> mBuilder;
};

// The builder makes each view the logger's sink in turn: the last one gets the lines.
TEST_F(LoggerOutputViewSkinTest, TheLastViewBuiltTakesTheLines)
{
    ASSERT_TRUE(Build(R"(<logger_output title="First" x="0" y="0" w="200" h="100"/>)"
                      R"(<logger_output title="Second" x="0" y="100" w="200" h="100" bg-color="ff102030"/>)"));
    LoggerOutputView* first = View("First");
    LoggerOutputView* second = View("Second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getBounds(), juce::Rectangle<int>(0, 100, 200, 100));
    EXPECT_EQ(second->GetBackgroundColour(), juce::Colour(0xff102030U));
    EXPECT_EQ(static_cast<CLog::Output*>(CLog::GetInstance()->mOutput), second);

    CLog::Log("gui", CLog::kError, "shown below");
    lumbra_test::PumpUntil([&] { return Text(*second).find("shown below") != std::string::npos; });
    EXPECT_NE(Text(*second).find("| error  | shown below\n"), std::string::npos);
    EXPECT_EQ(Text(*first).find("shown below"), std::string::npos);
}
