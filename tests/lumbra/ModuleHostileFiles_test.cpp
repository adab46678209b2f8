// Files where the module looks for its configuration that are no regular file or are too large: a FIFO, a
// link to a device or an oversized file as "log.conf" or as the user MIDI configurations ends the read at
// once with a logged error and leaves a working instrument. A "log.conf" in the host's current directory
// is never read. Each case runs in a process of its own: the logger reads its configuration once per process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "ModuleFixture.h"
#include "tests/support/TempDir.h"

using namespace LumbraTest;

namespace
{
enum class Kind
{
    kFifo,
    kZero,
    kOversized
};

// Puts the hostile file at the path.
void Plant(const std::string& inPath, Kind inKind, size_t inCap)
{
    fs::create_directories(fs::path(inPath).parent_path());
    switch (inKind)
    {
    case Kind::kFifo:
        ASSERT_EQ(::mkfifo(inPath.c_str(), 0600), 0);
        break;
    case Kind::kZero:
        ASSERT_EQ(::symlink("/dev/zero", inPath.c_str()), 0);
        break;
    case Kind::kOversized:
        lumbra_test::WriteFile(inPath, std::string(inCap + 1, '\n'));
        break;
    }
}

// In a child process: the product's folders under inHome, the current directory inCwd, standard output
// into inOutput. Plays a note on a new instance and exits 0 when it sounds; a hang ends with SIGALRM.
int RunInstrument(const std::string& inHome, const std::string& inCwd, const std::string& inOutput)
{
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::alarm(120);
        ::setenv("HOME", inHome.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (inHome + "/data").c_str(), 1);
        const int out = ::open(inOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::chdir(inCwd.c_str()) != 0)
            ::_exit(10);
        int code = 0;
        {
            Instance instance;
            if (!instance.Start(512))
                code = 11;
            else
            {
                float peak = 0;
                for (int b = 0; b < 8; ++b)
                {
                    instance.data.beginBlock(512);
                    if (b == 0)
                        instance.NoteOn(69);
                    if (instance.Process() != kResultOk)
                        code = 12;
                    peak = std::max(peak, instance.Peak());
                }
                if (code == 0 && !(peak > 0.0f))
                    code = 13;
            }
        }
        Module().Unload();
        std::cout.flush();
        std::fflush(stdout);
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

constexpr size_t kConfCap = 1024 * 1024;
constexpr size_t kXmlCap = 16 * 1024 * 1024;
const char* const kMidiLogConf = "description error\nmidi error\n";
}

TEST(ModuleHostileFiles, ConfigurationFilesThatAreNoRegularFileOrTooLargeAreRefusedAtOnce)
{
    ASSERT_FALSE(BundlePath().empty());
    const struct
    {
        const char* what;
        const char* file; // under the ProgramData folder
        Kind kind;
        size_t cap;
        const char* logConf; // written to the fixed "log.conf" first, when not null
        std::vector<std::string> expected;
    } cases[] = {
        // clang-format off
        {"fixed log.conf as a FIFO", "Velmaro/log.conf", Kind::kFifo, kConfCap, nullptr,
         {"not read : not a regular file"}},
        {"fixed log.conf as /dev/zero", "Velmaro/log.conf", Kind::kZero, kConfCap, nullptr,
         {"not read : not a regular file"}},
        {"fixed log.conf too large", "Velmaro/log.conf", Kind::kOversized, kConfCap, nullptr,
         {"not read : larger than allowed"}},
        {"product log.conf as a FIFO", "Velmaro/lumbra_vst3/log.conf", Kind::kFifo, kConfCap, "description error\n",
         {"File passed over (not a regular file) : ", "/Velmaro/lumbra_vst3/log.conf\n"}},
        {"user MIDI file as a FIFO", "Velmaro/lumbra_vst3/tmp/plugin.prefmidi.xml", Kind::kFifo, kXmlCap,
         kMidiLogConf, {"plugin.prefmidi.xml not read : not a regular file", "factory set kept"}},
        {"user MIDI file as /dev/zero", "Velmaro/lumbra_vst3/tmp/plugin.prefmidi.xml", Kind::kZero, kXmlCap,
         kMidiLogConf, {"plugin.prefmidi.xml not read : not a regular file", "factory set kept"}},
        {"user MIDI file too large", "Velmaro/lumbra_vst3/tmp/plugin.prefmidi.xml", Kind::kOversized, kXmlCap,
         kMidiLogConf, {"plugin.prefmidi.xml not read : larger than allowed", "factory set kept"}},
        // clang-format on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        lumbra_test::TempFolder home;
        const std::string data = home / "data";
        if (c.logConf != nullptr)
            lumbra_test::WriteFile(data + "/Velmaro/log.conf", c.logConf);
        Plant(data + "/" + c.file, c.kind, c.cap);
        const std::string output = home / "stdout.txt";
        EXPECT_EQ(RunInstrument(home.Path(), home.Path(), output), 0);
        const std::string printed = lumbra_test::ReadFile(output);
        for (const std::string& text : c.expected)
            EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
        // The hostile file is left as it was.
        struct stat info;
        ASSERT_EQ(::lstat((data + "/" + c.file).c_str(), &info), 0);
        EXPECT_EQ(S_ISFIFO(info.st_mode), c.kind == Kind::kFifo);
        EXPECT_EQ(S_ISLNK(info.st_mode), c.kind == Kind::kZero);
    }
}

TEST(ModuleHostileFiles, ALogConfInTheCurrentDirectoryIsIgnored)
{
    ASSERT_FALSE(BundlePath().empty());
    lumbra_test::TempFolder home;
    const std::string cwd = home / "cwd";
    const std::string victim = home / "precious.txt";
    lumbra_test::WriteFile(victim, "keep me");
    lumbra_test::WriteFile(cwd + "/log.conf", "OutputFile " + victim + "\ninit debug\n");
    const std::string output = home / "stdout.txt";
    EXPECT_EQ(RunInstrument(home.Path(), cwd, output), 0);
    EXPECT_EQ(lumbra_test::ReadFile(victim), "keep me");
    const std::string printed = lumbra_test::ReadFile(output);
    EXPECT_EQ(printed.find("## Config File : log.conf"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("[LOG] "), std::string::npos) << printed;
}
