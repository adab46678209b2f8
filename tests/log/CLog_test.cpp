#include "log/CLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <thread>
#include <utility>

#include "log/InstanceCounter.h"
#include "platform/DynamicLibrary.h"
#include "tests/log/LogTestSupport.h"
#include "tests/support/TestEnv.h"

using LogTest::Lines;
using LogTest::Messages;
using LogTest::ReadFile;

namespace
{
class CLogTest : public LogTest::LoggerFixture
{
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(CLogTest, LineHasTheFixedLayout)
{
    StartLogger("init debug\n");
    CLog::Log("init", CLog::kInfo, "idx = ", 7, " name : ", "Cutoff");

    std::vector<std::string> logLines;
    for (const std::string& line : Lines(Output()))
        if (line.rfind("[LOG] ", 0) == 0)
            logLines.push_back(line);
    ASSERT_EQ(logLines.size(), 1u);

    std::smatch m;
    const std::regex layout(R"(^\[LOG\] (\d+) *\| (\d+) *\| init            \| info   \| idx = 7 name : Cutoff$)");
    ASSERT_TRUE(std::regex_match(logLines[0], m, layout)) << logLines[0];
    EXPECT_EQ(logLines[0].substr(6, 9), m[1].str() + std::string(6 - m[1].length(), ' ') + " | ");
    EXPECT_EQ(std::stoul(m[2].str()), static_cast<unsigned long>(gettid()));
}

TEST_F(CLogTest, LongFieldsAreNotCut)
{
    CLog* log = StartLogger(nullptr);
    const std::string line = log->FormatLine("a_category_longer_than_15", 3, "msg");
    EXPECT_TRUE(Contains(line, " | a_category_longer_than_15 | warning | msg\n")) << line;
    EXPECT_EQ(log->FormatLine("c", 9, "m").find(" | 9      | m\n") != std::string::npos, true);
}

TEST_F(CLogTest, WithoutConfNothingIsLoggedButStartupTextsAppear)
{
    StartLogger(nullptr);
    CLog::Log("init", CLog::kAssert, "never");
    LOG_IN("init", "A::b");
    const std::string out = Output();
    EXPECT_TRUE(Contains(out, "#### Log engine initialization.\n"));
    EXPECT_TRUE(Contains(out, "Conf file " + FixedConfPath() + " not found.\n"));
    EXPECT_TRUE(Contains(out, "#### Output file not open ()\n"));
    EXPECT_FALSE(Contains(out, "[LOG] "));
}

TEST_F(CLogTest, StartupTextsWithConf)
{
    StartLogger("init debug\n");
    const std::string out = Output();
    const std::string expected = "## Config File : " + FixedConfPath() +
                                 "\n###################### \n## Log Conf parsing ## \n###################### \n"
                                 "## Category : init         level : debug\n###################### \n";
    EXPECT_TRUE(Contains(out, expected)) << out;
}

struct ConfCase
{
    const char* name;
    std::string conf;
    std::map<std::string, int> categories;
    const char* printed; // expected on standard output, or null
};

TEST_F(CLogTest, ConfParsing)
{
    const std::string longLine(300, 'x');
    const ConfCase cases[] = {
        {"one category", "init debug", {{"init", 0}}, nullptr},
        {"first line wins", "init warning\ninit debug\n", {{"init", 3}}, nullptr},
        {"debug-all before", "DebugAllFlag 1\nstate error\n", {{"state", 0}}, "## DebugAllFlag : 1\n"},
        {"debug-all after", "state error\nDebugAllFlag 1\n", {{"state", 4}}, nullptr},
        {"debug-all not a number", "DebugAllFlag abc\nstate info\n", {{"state", 1}}, nullptr},
        {"blanks between tokens",
         "init  debug\nstate\tinfo\n  gui   notice  \n",
         {{"init", 0}, {"state", 1}, {"gui", 2}},
         nullptr},
        {"three tokens",
         "init debug extra\n",
         {},
         "## WARNING : this line is ignored as not well-formed init debug extra\n"},
        {"one token", "init\n", {}, "## WARNING : this line is ignored as not well-formed init\n"},
        {"comment", "//init debug\n\n   \t \n", {}, nullptr},
        {"indented comment is a category", "  //init debug\n", {{"//init", 0}}, nullptr},
        {"unknown level", "init Debug\n", {{"init", 4}}, "Log level Debug not existing.\n"},
        {"case-sensitive names", "Init info\ninit error\n", {{"Init", 1}, {"init", 4}}, nullptr},
        {"CR LF lines", "init debug\r\nstate info\r\n", {{"init", 0}, {"state", 1}}, nullptr},
        {"no final line feed", "init notice", {{"init", 2}}, nullptr},
        {"over-long line skipped",
         "a debug\n" + longLine + " debug\nb info\n",
         {{"a", 0}, {"b", 1}},
         "## WARNING : this line is ignored as longer than 255 characters\n"},
        {"255 characters fit", std::string(249, 'c') + " debug\n", {{std::string(249, 'c'), 0}}, nullptr},
        {"binary content", std::string("\x00\x01\xff\xfe\x7f", 5) + "\n\xff\xff\n" + "ok info\n", {{"ok", 1}}, nullptr},
        {"empty file", "", {}, nullptr},
        {"output file line", "OutputFile /x/y.txt\n", {}, "## OutputFile : /x/y.txt\n"},
    };

    CLog* log = StartLogger(nullptr);
    for (const ConfCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearCaptured();
        log->ReadConf(WriteConf("case.conf", c.conf));
        EXPECT_EQ(log->GetCategories(), c.categories);
        if (c.printed != nullptr)
        {
            EXPECT_TRUE(Contains(Captured(), c.printed)) << Captured();
        }
    }
}

TEST_F(CLogTest, EmptyOrMissingConfPathEmptiesTheTable)
{
    CLog* log = StartLogger("init debug\n");
    ASSERT_EQ(log->GetCategoryLevel("init"), 0);
    log->ReadConf("");
    EXPECT_TRUE(log->GetCategories().empty());
    EXPECT_TRUE(Contains(Captured(), "#### Log conf file empty.\n"));

    log->ReadConf(WriteConf("a.conf", "init debug\n"));
    log->ReadConf(mDir + "/missing.conf");
    EXPECT_TRUE(log->GetCategories().empty());
    EXPECT_TRUE(Contains(Captured(), "Conf file " + mDir + "/missing.conf not found.\n"));

    log->ReadConf(mDir); // a folder: refused
    EXPECT_TRUE(log->GetCategories().empty());
}

// A conf that is no regular file or is too large ends the reading at once (a FIFO would block an open, a
// device would be read for ever) with an error printed, and leaves no category configured.
TEST_F(CLogTest, ConfThatIsNoRegularFileOrTooLargeIsRefusedAtOnce)
{
    CLog* log = StartLogger(nullptr);
    ASSERT_EQ(::mkfifo((mDir + "/fifo.conf").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (mDir + "/zero.conf").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/urandom", (mDir + "/random.conf").c_str()), 0);
    std::string big = "init debug\n";
    big.resize(1024 * 1024, '\n');
    WriteConf("cap.conf", big);
    WriteConf("over.conf", big + "\n");

    const struct
    {
        const char* name;
        const char* printed; // nullptr: read
    } cases[] = {
        {"fifo.conf", "not a regular file"},
        {"zero.conf", "not a regular file"},
        {"random.conf", "not a regular file"},
        {"over.conf", "larger than allowed"},
        {"cap.conf", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        log->ReadConf(WriteConf("good.conf", "state info\n"));
        ClearCaptured();
        log->ReadConf(mDir + "/" + c.name);
        if (c.printed == nullptr)
        {
            EXPECT_EQ(log->GetCategories(), (std::map<std::string, int>{{"init", 0}}));
            continue;
        }
        EXPECT_TRUE(log->GetCategories().empty());
        EXPECT_TRUE(Contains(Captured(), "## ERROR : conf file " + mDir + "/" + c.name + " not read : " + c.printed))
            << Captured();
    }
}

TEST_F(CLogTest, TheCategoryTableIsBounded)
{
    CLog* log = StartLogger(nullptr);
    std::string conf;
    for (int i = 0; i < 1100; ++i)
        conf += "c" + std::to_string(i) + " info\n";
    conf += "c0 debug\n"; // a category already there is no new entry
    log->ReadConf(WriteConf("many.conf", conf));
    const auto categories = log->GetCategories();
    EXPECT_EQ(categories.size(), 1024u);
    EXPECT_EQ(categories.at("c0"), 1);
    EXPECT_EQ(categories.count("c1023"), 1u);
    EXPECT_EQ(categories.count("c1024"), 0u);
    EXPECT_TRUE(Contains(Captured(), "## WARNING : this line is ignored as more than 1024 categories are configured"));
}

TEST_F(CLogTest, LevelFilterAndAssertLevel)
{
    StartLogger("init warning\nother except\n");
    for (int level = 0; level <= 6; ++level)
    {
        CLog::Log("init", level, "init ", level);
        CLog::Log("other", level, "other ", level);
    }
    CLog::Log("unknown", CLog::kAssert, "x");
    const std::string out = Output();
    EXPECT_EQ(Messages(out, "init"), (std::vector<std::string>{"init 3", "init 4", "init 5", "init 6"}));
    EXPECT_EQ(Messages(out, "other"), (std::vector<std::string>{"other 5", "other 6"}));
    EXPECT_TRUE(Messages(out, "unknown").empty());
}

TEST_F(CLogTest, OutputFileReceivesTheLogAndStdoutIsLeftAlone)
{
    const std::string file = mDir + "/out.txt";
    StartLogger(("OutputFile " + file + "\ninit debug\n").c_str());
    EXPECT_EQ(CLog::GetInstance()->GetOutputFileName(), file);
    // The process's standard output still writes where its owner put it.
    EXPECT_EQ(std::cout.rdbuf(), &mCaptured);
    std::cout << "not the logger's" << std::flush;
    CLog::LogInfo("init", "to the file");
    CLog::Kill();

    const std::string text = ReadFile(file);
    EXPECT_TRUE(Contains(text, "#### Stdout redirected to file " + file + "\n"));
    EXPECT_EQ(Messages(text, "init"), std::vector<std::string>{"to the file"});
    EXPECT_TRUE(Contains(text, "LOG - STOP THREAD asked "));
    EXPECT_TRUE(Contains(text, "#### Log engine destruction.\n"));
    EXPECT_FALSE(Contains(text, "not the logger's"));

    // Standard output has the logger's texts from before the file opened, and none after.
    const std::string out = Captured();
    EXPECT_TRUE(Contains(out, "## Final Output File : " + file + "\n"));
    EXPECT_TRUE(Contains(out, "not the logger's"));
    EXPECT_FALSE(Contains(out, "redirected to file"));
    EXPECT_FALSE(Contains(out, "[LOG] "));
    EXPECT_FALSE(Contains(out, "#### Log engine destruction."));
    EXPECT_EQ(std::cout.rdbuf(), &mCaptured);
}

// A hosted plug-in's module has a logger of its own beside its host's. Both write at once, into files of their
// own or into one file that both configurations name, and neither touches the process's standard output. In one
// file no line is lost, overwritten or split by the other logger's.
TEST_F(CLogTest, TwoModulesLogTheirWholeLinesIntoTheirFiles)
{
    Velmaro::Platform::DynamicLibrary module;
    ASSERT_TRUE(module.Open(lumbra_test::EnvPath("LUMBRA_LOGGER_MODULE"))) << module.GetError();
    const auto moduleReadConf = reinterpret_cast<void (*)(const char*)>(module.GetSymbol("ModuleLogReadConf"));
    const auto moduleLog = reinterpret_cast<void (*)(const char*, const char*)>(module.GetSymbol("ModuleLogInfo"));
    const auto moduleKill = reinterpret_cast<void (*)()>(module.GetSymbol("ModuleLogKill"));
    ASSERT_TRUE(moduleReadConf != nullptr && moduleLog != nullptr && moduleKill != nullptr) << module.GetError();

    // Fewer lines than a ring holds: every line comes out through the writer. A long tail makes a line written
    // over another show.
    constexpr int kLines = 40;
    const std::string tail(100, '=');
    const auto message = [&tail](const char* own, int i) { return own + std::to_string(i) + " " + tail; };
    const struct
    {
        const char* programFile;
        const char* moduleFile;
    } cases[] = {{"program.log", "module.log"}, {"shared.log", "shared.log"}};
    for (const auto& c : cases)
    {
        const std::string programFile = mDir + "/" + c.programFile;
        const std::string moduleFile = mDir + "/" + c.moduleFile;
        SCOPED_TRACE(moduleFile);
        // Left from an earlier run: the first logger to open the file starts it afresh.
        LogTest::WriteFile(programFile, "stale line\n");
        // The program's logger has its file before the module's logger prints: the captured standard output is a
        // plain string buffer, which two modules' locks would not keep apart.
        CLog* log = StartLogger(nullptr);
        log->ReadConf(WriteConf("program.conf", "OutputFile " + programFile + "\nboth debug\n"));
        moduleReadConf(WriteConf("module.conf", "OutputFile " + moduleFile + "\nboth debug\n").c_str());

        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
        {
            threads.emplace_back([&message] {
                for (int i = 0; i < kLines; ++i)
                    CLog::LogInfo("both", message("program ", i));
            });
            threads.emplace_back([&message, moduleLog] {
                for (int i = 0; i < kLines; ++i)
                    moduleLog("both", message("module ", i).c_str());
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        CLog::Kill();
        moduleKill();

        for (const std::string& file : {programFile, moduleFile})
        {
            const std::string text = ReadFile(file);
            std::vector<std::string> expected;
            int loggers = 0;
            for (const auto& [own, ownFile] : {std::pair{"program ", programFile}, std::pair{"module ", moduleFile}})
            {
                if (ownFile != file)
                    continue;
                ++loggers;
                for (int i = 0; i < 2 * kLines; ++i)
                    expected.push_back(message(own, i / 2));
            }
            std::vector<std::string> messages = Messages(text, "both");
            std::sort(messages.begin(), messages.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(messages, expected) << file;
            const auto count = [&text](const std::string& part) {
                int n = 0;
                for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
                    ++n;
                return n;
            };
            EXPECT_EQ(count("#### Stdout redirected to file " + file + "\n"), loggers) << file;
            EXPECT_EQ(count("#### Log engine destruction.\n"), loggers) << file;
            EXPECT_FALSE(Contains(text, "stale line")) << file;
        }
        EXPECT_EQ(std::cout.rdbuf(), &mCaptured);
        EXPECT_FALSE(Contains(Captured(), "[LOG] "));
    }
}

// The output file is opened only as a regular file, never through a link and never with an open that could
// block; whatever it is, the log is owner-only.
TEST_F(CLogTest, OutputFileIsARegularFileOfTheOwnerOnly)
{
    const std::string target = mDir + "/target.txt";
    LogTest::WriteFile(target, "kept\n");
    ASSERT_EQ(::symlink(target.c_str(), (mDir + "/link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((mDir + "/fifo.txt").c_str(), 0600), 0);
    LogTest::WriteFile(mDir + "/open.txt", "stale\n");
    ASSERT_EQ(::chmod((mDir + "/open.txt").c_str(), 0644), 0);

    const struct
    {
        const char* name;
        bool opens;
    } cases[] = {{"new.txt", true}, {"open.txt", true}, {"link.txt", false}, {"fifo.txt", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearCaptured();
        const std::string file = mDir + "/" + c.name;
        StartLogger(("OutputFile " + file + "\ninit debug\n").c_str());
        CLog::LogInfo("init", "line");
        const std::string out = Output();
        CLog::Kill();
        if (!c.opens)
        {
            EXPECT_TRUE(Contains(out, "#### Output file not open, not a regular file (" + file + ")\n")) << out;
            EXPECT_EQ(Messages(out, "init"), std::vector<std::string>{"line"});
            continue;
        }
        EXPECT_EQ(Messages(ReadFile(file), "init"), std::vector<std::string>{"line"});
        EXPECT_FALSE(Contains(ReadFile(file), "stale"));
        struct stat info = {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(ReadFile(target), "kept\n");
}

// Sets or clears the append-only attribute of a file: such a file can be appended to, but not have its mode
// changed, as on a file system that keeps no modes. False when the file system or the user's rights do not allow
// it.
bool SetAppendOnly(const std::string& path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// A file the user does not own is never written into nor has its mode changed, and one that others could read
// and whose mode cannot be made owner-only is not written into either: the log stays on standard output.
TEST_F(CLogTest, OutputFileOfAnotherUserOrThatStaysReadableByOthersIsRefused)
{
    const std::string others = mDir + "/others.txt";
    LogTest::WriteFile(others, "theirs\n");
    ASSERT_EQ(::chmod(others.c_str(), 0666), 0);
    // Only root can give a file away; as root, another user's file is still not the process's.
    const uid_t otherUser = ::geteuid() == 65534 ? 65533 : 65534;
    const bool haveOthers = ::chown(others.c_str(), otherUser, static_cast<gid_t>(-1)) == 0;

    const std::string fixed = mDir + "/fixed.txt";
    LogTest::WriteFile(fixed, "kept\n");
    ASSERT_EQ(::chmod(fixed.c_str(), 0644), 0);
    const bool haveFixed = SetAppendOnly(fixed, true);
    struct Unfix
    {
        std::string path;
        bool on;
        ~Unfix()
        {
            if (on)
                SetAppendOnly(path, false);
        }
    } unfix{fixed, haveFixed};
    // Held by another logger: it is appended to, not emptied.
    const int holder = ::open(fixed.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);

    const struct
    {
        const std::string& file;
        bool available;
        const char* refusal;
        const char* content;
        mode_t mode;
    } cases[] = {
        {others, haveOthers, "owned by another user", "theirs\n", 0666},
        {fixed, haveFixed, "cannot be made owner-only", "kept\n", 0644},
    };
    for (const auto& c : cases)
    {
        if (!c.available)
            continue;
        SCOPED_TRACE(c.file);
        ClearCaptured();
        StartLogger(("OutputFile " + c.file + "\ninit debug\n").c_str());
        CLog::LogInfo("init", "line");
        const std::string out = Output();
        CLog::Kill();
        EXPECT_TRUE(Contains(out, "#### Output file not open, " + std::string(c.refusal) + " (" + c.file + ")\n"))
            << out;
        EXPECT_EQ(Messages(out, "init"), std::vector<std::string>{"line"});
        EXPECT_EQ(ReadFile(c.file), c.content);
        struct stat info = {};
        ASSERT_EQ(::stat(c.file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode);
    }
    ::close(holder);
    if (!haveOthers || !haveFixed)
        GTEST_SKIP() << "not tried: " << (haveOthers ? "" : "another user's file (needs root) ")
                     << (haveFixed ? "" : "an append-only file (needs the right and a file system that has it)");
}

// Files may not grow past a limit for as long as it lives: writes past it fail as on a full disk (with EFBIG),
// and the write that reaches it is cut short.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(off_t size)
    {
        mHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &mSaved);
        rlimit limited = mSaved;
        limited.rlim_cur = static_cast<rlim_t>(size);
        mSet = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &mSaved);
        std::signal(SIGXFSZ, mHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool IsSet() const { return mSet; }

private:
    rlimit mSaved = {};
    void (*mHandler)(int) = nullptr;
    bool mSet = false;
};

// The lines of a write the file refuses are lost, and no more: once the file takes text again the logger goes on
// writing into it, first a line saying how many lines were lost, on a line of its own after a line a short write
// cut.
TEST_F(CLogTest, OutputFileTakesLinesAgainAfterRefusedWritesAndCountsTheLost)
{
    const std::string file = mDir + "/out.txt";
    CLog* log = StartLogger(("OutputFile " + file + "\ninit debug\n").c_str());
    CLog::LogInfo("init", "before");
    log->Flush();
    struct stat info = {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    constexpr off_t kCut = 10;
    {
        const FileSizeLimit limit(info.st_size + kCut);
        ASSERT_TRUE(limit.IsSet());
        CLog::LogInfo("init", "cut");
        log->Flush();
        CLog::LogInfo("init", "refused");
        log->Flush();
        log->PrintToOutput("refused too\n");
    }
    CLog::LogInfo("init", "after");
    CLog::Kill();

    const std::string text = ReadFile(file);
    EXPECT_EQ(Messages(text, "init"), (std::vector<std::string>{"before", "after"})) << text;
    EXPECT_EQ(Messages(text, "log"),
              std::vector<std::string>{"3 log lines lost (write failed: " + std::string(std::strerror(EFBIG)) + ")"})
        << text;
    EXPECT_EQ(text.find('\n', static_cast<size_t>(info.st_size)), static_cast<size_t>(info.st_size + kCut)) << text;
    EXPECT_FALSE(Contains(text, "refused")) << text;
    EXPECT_TRUE(Contains(text, "#### Log engine destruction.\n")) << text;
}

// Both loggers of one file meet the same failures. When a write of one is cut inside a line, the other's count of
// its lost lines still starts a line of its own.
TEST_F(CLogTest, LostLinesNoticeStartsItsOwnLineAfterAnotherLoggersCutLine)
{
    Velmaro::Platform::DynamicLibrary module;
    ASSERT_TRUE(module.Open(lumbra_test::EnvPath("LUMBRA_LOGGER_MODULE"))) << module.GetError();
    const auto moduleReadConf = reinterpret_cast<void (*)(const char*)>(module.GetSymbol("ModuleLogReadConf"));
    const auto moduleLog = reinterpret_cast<void (*)(const char*, const char*)>(module.GetSymbol("ModuleLogInfo"));
    const auto moduleWriteOut = reinterpret_cast<void (*)()>(module.GetSymbol("ModuleLogWriteOut"));
    const auto moduleKill = reinterpret_cast<void (*)()>(module.GetSymbol("ModuleLogKill"));
    ASSERT_TRUE(moduleReadConf != nullptr && moduleLog != nullptr && moduleWriteOut != nullptr && moduleKill != nullptr)
        << module.GetError();

    const std::string file = mDir + "/shared.log";
    CLog* log = StartLogger(nullptr);
    log->ReadConf(WriteConf("program.conf", "OutputFile " + file + "\nboth debug\n"));
    moduleReadConf(WriteConf("module.conf", "OutputFile " + file + "\nboth debug\n").c_str());
    log->Flush();
    moduleWriteOut();
    struct stat info = {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    constexpr off_t kCut = 10;
    {
        const FileSizeLimit limit(info.st_size + kCut);
        ASSERT_TRUE(limit.IsSet());
        moduleLog("both", "module cut");
        moduleWriteOut();
        CLog::LogInfo("both", "program refused");
        log->Flush();
    }
    CLog::LogInfo("both", "program after");
    log->Flush();
    moduleLog("both", "module after");
    moduleWriteOut();
    CLog::Kill();
    moduleKill();

    const std::string text = ReadFile(file);
    // The module's cut line ends where the file stopped taking text.
    EXPECT_EQ(text.find('\n', static_cast<size_t>(info.st_size)), static_cast<size_t>(info.st_size + kCut)) << text;
    const std::string notice = "1 log line lost (write failed: " + std::string(std::strerror(EFBIG)) + ")";
    EXPECT_EQ(Messages(text, "log"), (std::vector<std::string>{notice, notice})) << text;
    for (const std::string& line : Lines(text))
    {
        if (Contains(line, " lost (write failed: "))
        {
            EXPECT_EQ(line.rfind("[LOG] "), 0u) << text;
        }
    }
    std::vector<std::string> messages = Messages(text, "both");
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"module after", "program after"})) << text;
}

// Lines the file never took by the time the logger closes it (stopped, or gone to another file) cannot be said in
// the file: standard error says how many, naming the file. Lines already told in the file are not said again.
TEST_F(CLogTest, LinesStillLostWhenTheFileIsClosedAreSaidOnStandardError)
{
    enum class Close
    {
        kStopWhileRefused,
        kOtherFileWhileRefused,
        kStopAfterTakingTextAgain
    };
    const struct
    {
        const char* name;
        Close close;
    } cases[] = {
        {"stopped.log", Close::kStopWhileRefused},
        {"switched.log", Close::kOtherFileWhileRefused},
        {"recovered.log", Close::kStopAfterTakingTextAgain},
    };
    const std::string reason = std::strerror(EFBIG);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearCaptured();
        const std::string file = mDir + "/" + c.name;
        CLog* log = StartLogger(("OutputFile " + file + "\ninit debug\n").c_str());
        // Standard error is captured into a file, which the limit holds too: the log file is made larger than
        // anything said there.
        CLog::LogInfo("init", std::string(8000, '='));
        log->Flush();
        struct stat info = {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        testing::internal::CaptureStderr();
        {
            const FileSizeLimit limit(info.st_size);
            ASSERT_TRUE(limit.IsSet());
            CLog::LogInfo("init", "refused 1");
            CLog::LogInfo("init", "refused 2");
            log->Flush();
            if (c.close == Close::kStopWhileRefused)
                CLog::Kill();
            else if (c.close == Close::kOtherFileWhileRefused)
                log->ReadConf(WriteConf("other.conf", "OutputFile " + mDir + "/other.log\ninit debug\n"));
        }
        if (c.close == Close::kStopAfterTakingTextAgain)
            CLog::LogInfo("init", "after");
        CLog::Kill();
        const std::string errors = testing::internal::GetCapturedStderr();

        if (c.close == Close::kStopAfterTakingTextAgain)
        {
            EXPECT_EQ(errors, "");
            EXPECT_EQ(Messages(ReadFile(file), "log"),
                      std::vector<std::string>{"2 log lines lost (write failed: " + reason + ")"});
            continue;
        }
        const std::vector<std::string> lines = Lines(errors);
        ASSERT_EQ(lines.size(), 1u) << errors;
        lumbra_test::LogLine parsed;
        ASSERT_TRUE(lumbra_test::ParseLogLine(lines[0], parsed)) << errors;
        EXPECT_EQ(parsed.category, "log");
        EXPECT_EQ(parsed.level, "error");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(parsed.message, match,
                                     std::regex(R"(^(\d+) log lines lost \(writing (.*) failed: (.*)\)$)")))
            << parsed.message;
        // The two refused lines and at least one of the logger's own texts that followed them.
        EXPECT_GE(std::stoi(match[1].str()), 3);
        EXPECT_EQ(match[2].str(), file);
        EXPECT_EQ(match[3].str(), reason);
        EXPECT_EQ(info.st_size, static_cast<off_t>(ReadFile(file).size()));
    }
}

TEST_F(CLogTest, BareOutputFileNameGoesToTheDesktopWithAStamp)
{
    CLog* log = StartLogger("OutputFile run.txt\n");
    const std::string name = log->GetOutputFileName();
    const std::regex shape("^" + mDir + R"(/Desktop/run\.txt_\d{4}_[A-Z][a-z]{2}_\d{2}_\d{2}-\d{2}-\d{2}$)");
    EXPECT_TRUE(std::regex_match(name, shape)) << name;
    EXPECT_TRUE(std::filesystem::exists(name));
}

TEST_F(CLogTest, UnopenableOutputFileLeavesStdoutAlone)
{
    StartLogger(("OutputFile " + mDir + "/no/such/folder/x.txt\ninit debug\n").c_str());
    CLog::LogInfo("init", "still on stdout");
    const std::string out = Output();
    EXPECT_TRUE(Contains(out, "#### Output file not open (" + mDir + "/no/such/folder/x.txt)\n"));
    EXPECT_EQ(Messages(out, "init"), std::vector<std::string>{"still on stdout"});
}

TEST_F(CLogTest, SecondConfNamingAnotherFileSwitchesToIt)
{
    const std::string first = mDir + "/first.txt";
    const std::string second = mDir + "/second.txt";
    CLog* log = StartLogger(("OutputFile " + first + "\ninit debug\n").c_str());
    CLog::LogInfo("init", "one");

    // The same file again: it stays open and keeps its text.
    log->ReadConf(FixedConfPath());
    CLog::LogInfo("init", "two");

    log->ReadConf(WriteConf("second.conf", "OutputFile " + second + "\ninit debug\n"));
    CLog::LogInfo("init", "three");
    CLog::Kill();

    const std::string a = ReadFile(first);
    const std::string b = ReadFile(second);
    EXPECT_EQ(Messages(a, "init"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(Messages(b, "init"), std::vector<std::string>{"three"});
    EXPECT_TRUE(Contains(b, "#### Stdout redirected to file " + second + "\n"));
    EXPECT_FALSE(Contains(a, "redirected to file " + second));
    EXPECT_EQ(std::cout.rdbuf(), &mCaptured);
    EXPECT_FALSE(Contains(Captured(), "[LOG] "));
}

class RecordingSink : public CLog::Output
{
public:
    void Write(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

TEST_F(CLogTest, SinkGetsTheWholeLineAndTheRingGetsItCut)
{
    CLog* log = StartLogger("init debug\n");
    RecordingSink sink;
    log->mOutput = &sink;
    const std::string message(12000, 'm');
    CLog::LogInfo("init", message);
    log->Flush(); // a full ring would send the next line straight out
    log->mOutput = nullptr;
    CLog::LogInfo("init", "after");

    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].size(), log->FormatLine("init", 1, message).size());
    EXPECT_EQ(sink.lines[0].back(), '\n');

    const std::string out = Output();
    const size_t start = out.find("[LOG] ");
    ASSERT_NE(start, std::string::npos);
    // 9999 bytes of the line and no line feed of its own.
    const size_t end = out.find_first_not_of('m', out.find('m', start));
    EXPECT_EQ(end, start + 9999);
    EXPECT_NE(out[end], '\n');
    EXPECT_NE(out.find("| info   | after\n", end), std::string::npos);
}

// A sink whose call returns only once the logger's sink pointer has been cleared, that is once a clearing
// assignment has begun.
class BlockingSink : public CLog::Output
{
public:
    void Write(const std::string&) override
    {
        entered = true;
        while (CLog::GetInstance()->mOutput != nullptr)
            std::this_thread::yield();
        returned = true;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
};

TEST_F(CLogTest, ClearingTheSinkWaitsForCallsInProgress)
{
    CLog* log = StartLogger("init debug\n");
    BlockingSink sink;
    log->mOutput = &sink;
    std::thread logger([] { CLog::LogInfo("init", "x"); });
    while (!sink.entered)
        std::this_thread::yield();

    // The call in progress must have returned by the time the assignment does.
    log->mOutput = nullptr;
    EXPECT_TRUE(sink.returned);
    logger.join();
}

TEST_F(CLogTest, ReadersSeeWholeTablesWhileTheConfIsReRead)
{
    CLog* log = StartLogger(nullptr);
    const std::string a = WriteConf("a.conf", "alpha debug\nbeta debug\n");
    const std::string b = WriteConf("b.conf", "gamma info\n");
    const std::map<std::string, int> tableA{{"alpha", 0}, {"beta", 0}};
    const std::map<std::string, int> tableB{{"gamma", 1}};
    log->ReadConf(a);
    std::atomic<bool> stop{false};
    std::atomic<int> partial{0};
    std::thread reader([&] {
        while (!stop)
        {
            const std::map<std::string, int> seen = log->GetCategories();
            if (seen != tableA && seen != tableB)
                ++partial;
            CLog::LogDebug("beta", "b");
        }
    });
    for (int i = 1; i <= 100; ++i)
        log->ReadConf(i % 2 == 0 ? a : b);
    stop = true;
    reader.join();
    EXPECT_EQ(partial, 0);
}

TEST_F(CLogTest, InstanceCounterKillsTheLoggerWithTheLastInstance)
{
    using Velmaro::WrapperLib::InstanceCounter;
    StartLogger(nullptr);
    InstanceCounter::AddInstance();
    InstanceCounter::AddInstance();
    InstanceCounter::RemoveInstance("Dtor");
    EXPECT_FALSE(Contains(Captured(), "#### Log engine destruction."));
    InstanceCounter::RemoveInstance("Dtor");
    const std::string out = Captured();
    EXPECT_TRUE(Contains(out, "FirstCtor 1\nFirstCtor 2\nDtor 1\nDtor 0"));
    EXPECT_TRUE(Contains(out, " KILL\n"));
    EXPECT_TRUE(Contains(out, "#### Log engine destruction.\n"));
    EXPECT_EQ(InstanceCounter::GetCount(), 0);

    // The next use builds a fresh logger that reads its configuration again.
    ClearCaptured();
    StartLogger(nullptr);
    EXPECT_TRUE(Contains(Captured(), "#### Log engine initialization.\n"));
}

TEST_F(CLogTest, InstanceCountsGoToTheLoggersOutput)
{
    using Velmaro::WrapperLib::InstanceCounter;
    const std::string file = mDir + "/out.txt";
    StartLogger(("OutputFile " + file + "\n").c_str());
    InstanceCounter::AddInstance();
    InstanceCounter::RemoveInstance("Dtor");
    const std::string text = ReadFile(file);
    EXPECT_TRUE(Contains(text, "FirstCtor 1\nDtor 0 KILL\nLOG - STOP THREAD asked ")) << text;
    EXPECT_TRUE(Contains(text, "#### Log engine destruction.\n"));
    EXPECT_FALSE(Contains(Captured(), "FirstCtor"));

    // Without a logger the counts go to standard output, and printing them makes none.
    ClearCaptured();
    InstanceCounter::AddInstance();
    EXPECT_EQ(CLog::GetExistingInstance(), nullptr);
    InstanceCounter::RemoveInstance("Dtor");
    EXPECT_EQ(Captured(), "FirstCtor 1\nDtor 0 KILL\n\n");
    EXPECT_EQ(CLog::GetExistingInstance(), nullptr);
}
} // namespace
