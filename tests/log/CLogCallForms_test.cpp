/*
 * Tests the logger's call forms: plain and fixed-level calls, the trace, catch, assert and check
 * macros, `BaseName`, and that lines which are not written cost no allocation. Each test starts
 * the logger from a configuration text through the fixture's `StartLogger`. It then reads the
 * result back with `Output()` or `Captured()`, and `Messages` picks out one channel's messages.
 * The global `operator new` is replaced so `tAllocations` counts the calling thread's allocations.
 * The assert tests call `Kill` and restart the logger for each case, because a failed assert stops
 * the writer thread.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <new>
#include <stdexcept>

#include "log/CLog.h"
#include "tests/log/LogTestSupport.h"

// The counting replacements below pair malloc with free; g++ cannot see that once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

using LogTest::Messages;

// Allocation count of the calling thread, for the "not configured costs nothing" checks.
namespace
{
// Thread-local, so only allocations made by the test's own thread are counted and work done on any
// other thread does not move the figure.
thread_local long tAllocations = 0;
}

// Every scalar allocation bumps the counter. A request for 0 bytes asks `malloc` for 1, so a valid
// zero-size request does not end in `bad_alloc`.
void* operator new(std::size_t size)
{
    ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    // Forwards to the scalar form, so an array allocation is counted exactly once.
    return operator new(size);
}
// All delete forms release with `free` to pair with the `malloc` above. The sized forms ignore the
// size.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
class CLogCallFormsTest : public LogTest::LoggerFixture
{
};

struct Streamed
{
    int value;
};
std::ostream& operator<<(std::ostream& s, const Streamed& v)
{
    // A user type with its own `operator<<` is accepted as a log argument; `Streamed{4}` must come
    // out as `S(4)`.
    return s << "S(" << v.value << ")";
}

// An argument that logs while it is being streamed.
struct Nested
{
};
std::ostream& operator<<(std::ostream& s, const Nested&)
{
    // Logging from inside an argument's streaming. The expected list shows `inner` written as its
    // own line before the outer line `outer`.
    CLog::LogInfo("forms", "inner");
    return s << "outer";
}

TEST_F(CLogCallFormsTest, MessageIsThePlainConcatenation)
{
    StartLogger("forms debug\n");
    const std::string name = "Cutoff";
    const void* pointer = reinterpret_cast<const void*>(0x1234);
    // Arguments are joined with no separator added, so this gives `idx = 7 name : Cutoff`.
    CLog::Log("forms", CLog::kInfo, "idx = ", 7, " name : ", name);
    CLog::Log("forms", CLog::kInfo, 3.14159265, ' ', 1e20, ' ', 0.5f, ' ', -2LL, ' ', 42u);
    CLog::Log("forms", CLog::kInfo, 'c', pointer);
    // Manipulators take effect inside one call: 255 in hex is `ff`, and `setw(5)` pads 1 to four
    // spaces and `1`.
    CLog::Log("forms", CLog::kInfo, std::hex, 255, std::setw(5), 1);
    // 255 prints in decimal and 1.0/3 at the default precision as `0.333333`, so `hex` did not
    // carry over from the previous call.
    CLog::Log("forms", CLog::kInfo, 255, " ", 1.0 / 3); // no format left over from the line before
    CLog::Log("forms", CLog::kInfo, Streamed{4});
    // No arguments gives an empty message.
    CLog::Log("forms", CLog::kInfo);
    // Inserting a null `const char*` fails the stream, so `b` is dropped and the message is `a`.
    CLog::Log("forms", CLog::kInfo, "a", static_cast<const char*>(nullptr), "b"); // a failed insertion
    CLog::Log("forms", CLog::kInfo, Nested{});

    const std::vector<std::string> expected{"idx = 7 name : Cutoff",
                                            "3.14159 1e+20 0.5 -2 42",
                                            "c0x1234",
                                            "ff    1",
                                            "255 0.333333",
                                            "S(4)",
                                            "",
                                            "a",
                                            "inner",
                                            "outer"};
    EXPECT_EQ(Messages(Output(), "forms"), expected);
}

TEST_F(CLogCallFormsTest, FixedLevelForms)
{
    StartLogger("forms debug\n");
    CLog::LogDebug("forms", "d");
    CLog::LogInfo("forms", "i");
    CLog::LogNotice("forms", "n");
    CLog::LogWarning("forms", "w");
    CLog::LogError("forms", "e");
    const std::string out = Output();
    // The level column is padded to six characters, so `warning` has a single space before the
    // bar. The channel is padded to fifteen.
    for (const char* level : {"debug  | d", "info   | i", "notice | n", "warning | w", "error  | e"})
        EXPECT_NE(out.find(std::string(" | forms           | ") + level + "\n"), std::string::npos) << level;
}

TEST_F(CLogCallFormsTest, TraceShapes)
{
    StartLogger("forms debug\n");
    const int inParamId = 5;
    // Each macro's expected line is computed from this one: `LOG_CATCH` sits at line+11 and
    // `LOG_CATCH_UNKNOWN` at line+19.
    const int line = __LINE__;
    LOG_IN("forms", "Velmaro::A::run");
    LOG_IN("forms", "Velmaro::A::A", "extra ", 1);
    LOG_OUT("forms", "Velmaro::A::run");
    LOG_AT("forms", CLog::kError, "Velmaro::A::run", "bad paramid ", LOG_NAMED(inParamId));
    try
    {
        throw std::runtime_error("boom");
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("forms", "Velmaro::A::run", e);
    }
    try
    {
        throw 1;
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("forms", "Velmaro::A::run");
    }

    // Builds the location prefix the trace macros write: the file's base name, the line, and the
    // start of the bracketed function name.
    auto where = [](int l) { return "CLogCallForms_test.cpp:" + std::to_string(l) + " [ Velmaro::A::"; };
    const std::vector<std::string> expected{
        "In : " + where(line + 1) + "run ] ",
        "In : " + where(line + 2) + "A ] extra 1",
        "Out : " + where(line + 3) + "run ] ",
        where(line + 4) + "run ] bad paramid ",
        "[LOG] ## inParamId = 5",
        "exception catched in " + where(line + 11) + "run ]  what : boom",
        "unknown exception catched in " + where(line + 19) + "run ] ",
    };
    const std::string out = Output();
    std::vector<std::string> got = Messages(out, "forms");
    // A `LOG_NAMED` value is written as a separate `[LOG] ## ` line without the channel columns,
    // so `Messages` does not return it. It is inserted here to compare the full sequence, and the
    // next check proves it directly follows the error line.
    got.insert(got.begin() + 4, "[LOG] ## inParamId = 5"); // the named value is a line of its own
    EXPECT_EQ(got, expected) << out;
    EXPECT_NE(out.find("| error  | " + where(line + 4) + "run ] bad paramid \n[LOG] ## inParamId = 5\n"),
              std::string::npos);
}

TEST_F(CLogCallFormsTest, BaseNameAcceptsBothSeparators)
{
    // Both backslash and slash count as separators, and null gives an empty string.
    EXPECT_STREQ(CLog::BaseName("C:\\src\\BaseProcessor.cpp"), "BaseProcessor.cpp");
    EXPECT_STREQ(CLog::BaseName("/src/a/Base.cpp"), "Base.cpp");
    EXPECT_STREQ(CLog::BaseName("Base.cpp"), "Base.cpp");
    EXPECT_STREQ(CLog::BaseName(nullptr), "");
}

// One configuration case: `written` says whether the assert text must appear, and `throws` says
// whether `LOG_ASSERT` throws `logic_error`.
struct AssertCase
{
    const char* conf;
    bool written;
    bool throws;
};

TEST_F(CLogCallFormsTest, AssertWritesFlushesAndThrowsAsConfigured)
{
    // `check` at debug or error writes and throws, at `except` throws only, at `assert` does
    // neither, and an unconfigured `check` channel does neither.
    const AssertCase cases[] = {
        {"check debug\n", true, true},    {"check error\n", true, true},   {"check except\n", false, true},
        {"check assert\n", false, false}, {"other debug\n", false, false},
    };
    for (const AssertCase& c : cases)
    {
        SCOPED_TRACE(c.conf);
        // Each case gets a fresh logger and empty capture. The `next debug` line lets the restart
        // check below write.
        CLog::Kill();
        ClearCaptured();
        StartLogger((std::string(c.conf) + "next debug\n").c_str());
        CLog::LogError("check", "before");
        const int x = 2;
        bool threw = false;
        int line = 0;
        try
        {
            // The macro sits on the following line.
            line = __LINE__ + 1;
            LOG_ASSERT(x == 3, "check", "the text");
        }
        catch (const std::logic_error& e)
        {
            threw = true;
            // The exception text is the condition exactly as written in the macro call.
            EXPECT_STREQ(e.what(), "x == 3");
        }
        EXPECT_EQ(threw, c.throws);

        // The writer was stopped, which flushed: everything is out without any further call.
        EXPECT_FALSE(CLog::GetInstance()->IsThreadRunning());
        const std::string out = Captured();
        EXPECT_NE(out.find("LOG FLUSH DONE "), std::string::npos);
        const std::string message =
            "assert fail  => x == 3\nat file : CLogCallForms_test.cpp +" + std::to_string(line) + "\nthe text\n";
        EXPECT_EQ(out.find("| error  | " + message) != std::string::npos, c.written) << out;
        if (c.written)
        {
            // Lines logged before the assert come out ahead of its text.
            EXPECT_LT(out.find("before"), out.find("assert fail"));
        }

        // The next line starts the writer again.
        ClearCaptured();
        CLog::LogError("next", "after");
        EXPECT_TRUE(CLog::GetInstance()->IsThreadRunning());
        // `rfind` at position 0 tests for a prefix: the capture must begin with the start marker,
        // so the next logged line restarted the writer.
        EXPECT_EQ(Captured().rfind("LOG - START THREAD ", 0), 0u);
    }
}

// An output that refuses every byte, as a full disk or a closed pipe would.
class RefusingBuffer : public std::streambuf
{
protected:
    // Both the single-character and the bulk output paths throw, so any write through this buffer
    // fails.
    int_type overflow(int_type) override { throw std::runtime_error("refused"); }
    std::streamsize xsputn(const char*, std::streamsize) override { throw std::runtime_error("refused"); }
};

TEST_F(CLogCallFormsTest, QuietAssertWritesAndFlushesButNeverThrows)
{
    // The quiet form never throws in any of these cases, yet still writes and flushes when
    // configured, with each `LOG_NAMED` value appended as a `[LOG] ## ` line.
    for (const AssertCase& c : {AssertCase{"check debug\n", true, false}, AssertCase{"check except\n", false, false},
                                AssertCase{"other debug\n", false, false}})
    {
        SCOPED_TRACE(c.conf);
        CLog::Kill();
        ClearCaptured();
        StartLogger(c.conf);
        CLog::LogError("check", "before");
        const int x = 2;
        const int line = __LINE__ + 1;
        EXPECT_NO_THROW(LOG_ASSERT_QUIETLY(x == 3, "check", "the text", LOG_NAMED(x)));

        EXPECT_FALSE(CLog::GetInstance()->IsThreadRunning());
        const std::string out = Captured();
        EXPECT_NE(out.find("LOG FLUSH DONE "), std::string::npos);
        const std::string message = "assert fail  => x == 3\nat file : CLogCallForms_test.cpp +" +
                                    std::to_string(line) + "\nthe text\n[LOG] ## x = 2\n";
        EXPECT_EQ(out.find("| error  | " + message) != std::string::npos, c.written) << out;
    }

    // An output that cannot be written: the throwing form lets the output's error out, the quiet one does not.
    CLog::Kill();
    StartLogger("check error\n");
    RefusingBuffer refusing;
    std::streambuf* captured = nullptr;
    {
        // `cout` is swapped under the logger's output mutex so it cannot change in the middle of a
        // write. `badbit` exceptions make the stream let the buffer's exception out.
        std::lock_guard<std::mutex> lock(CLogBuffers::OutputMutex());
        captured = std::cout.rdbuf(&refusing);
        std::cout.exceptions(std::ios_base::badbit);
    }
    EXPECT_ANY_THROW(LOG_ASSERT(false, "check"));
    EXPECT_NO_THROW(LOG_ASSERT_QUIETLY(false, "check"));
    // The function behind the quiet macro, called directly with condition text, line, file,
    // channel and message.
    EXPECT_NO_THROW(CLog::AssertQuietly(false, "false", __LINE__, __FILE__, "check", "text"));
    {
        std::lock_guard<std::mutex> lock(CLogBuffers::OutputMutex());
        // Exceptions are turned off and the error state cleared before the original buffer
        // returns, so later tests get a usable `cout`.
        std::cout.exceptions(std::ios_base::goodbit);
        std::cout.clear();
        std::cout.rdbuf(captured);
    }
}

TEST_F(CLogCallFormsTest, HoldingConditionDoesNothing)
{
    StartLogger("check debug\n");
    LOG_ASSERT(1 + 1 == 2, "check", "never");
    LOG_ASSERT_QUIETLY(1 + 1 == 2, "check", "never");
    LOG_CHECK(true, "check", "never");
    // A holding condition neither writes nor stops the writer.
    EXPECT_TRUE(CLog::GetInstance()->IsThreadRunning());
    EXPECT_TRUE(Messages(Output(), "check").empty());
}

TEST_F(CLogCallFormsTest, CheckOnlyLogs)
{
    StartLogger("check debug\n");
    const int inParamId = 7;
    const std::string filename = "a.xml";
    const int line = __LINE__;
    // `LOG_CHECK` writes the same text as a failed assert but neither throws nor stops the writer.
    // The message text is optional.
    EXPECT_NO_THROW(LOG_CHECK(false, "check", "with text"));
    EXPECT_NO_THROW(LOG_CHECK(false, "check"));
    EXPECT_NO_THROW(LOG_CHECK(false, "check", "[XML] not found", LOG_NAMED(filename), LOG_NAMED(inParamId)));
    EXPECT_NO_THROW(LOG_CHECK(false, "check", LOG_NAMED(inParamId)));
    EXPECT_TRUE(CLog::GetInstance()->IsThreadRunning());

    const std::string out = Output();
    const std::string at = "at file : CLogCallForms_test.cpp +";
    for (const std::string& message : {
             "assert fail  => false\n" + at + std::to_string(line + 1) + "\nwith text\n",
             "assert fail  => false\n" + at + std::to_string(line + 2) + "\n",
             "assert fail  => false\n" + at + std::to_string(line + 3) +
                 "\n[XML] not found\n[LOG] ## filename = a.xml\n[LOG] ## inParamId = 7\n",
             "assert fail  => false\n" + at + std::to_string(line + 4) + "\n[LOG] ## inParamId = 7\n",
         })
    {
        EXPECT_NE(out.find("| error  | " + message), std::string::npos) << message << "\n---\n" << out;
    }
}

TEST_F(CLogCallFormsTest, UnwrittenCallsFormatAndAllocateNothing)
{
    StartLogger("quiet error\nloud debug\n");
    // Done before the count starts, so the one-time per-thread setup is not counted.
    CLog::LogInfo("loud", "warm up ", 1); // the thread's first line claims its slot and buffers
    const int value = 3;
    const std::string text(100, 't');

    // None of these calls may write: either the channel is unconfigured, the level is below the
    // configured one, or the condition holds. So the 100-character string and the numbers must
    // never be formatted or copied.
    long before = tAllocations;
    for (int i = 0; i < 100; ++i)
    {
        CLog::LogDebug("unconfigured", "value ", value, text, 2.5);
        CLog::LogWarning("quiet", "below the level ", value, text); // configured at error
        LOG_IN("unconfigured", "A::b", &value);
        LOG_AT("quiet", CLog::kInfo, "A::b", "x", LOG_NAMED(value));
        LOG_CHECK(value == 3, "unconfigured", "t");
        LOG_ASSERT_QUIETLY(value == 3, "quiet", "t", LOG_NAMED(text));
        LOG_CHECK(value == 4, "unconfigured", "t", LOG_NAMED(text));
    }
    EXPECT_EQ(tAllocations - before, 0);

    // A written line from a thread that owns its slot allocates nothing either.
    before = tAllocations;
    for (int i = 0; i < 20; ++i)
        CLog::LogInfo("loud", "line ", i, " ", text, 2.5);
    EXPECT_EQ(tAllocations - before, 0);
    // 21 lines in all: the warm-up line plus the 20 from the loop.
    EXPECT_EQ(Messages(Output(), "loud").size(), 21u);
}
} // namespace
