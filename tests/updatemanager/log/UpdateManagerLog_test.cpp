// The update-manager log against a temporary home folder: banner, line format, counter, rotation and
// collection, the filter, the once-guard and an unwritable folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "tests/support/TempDir.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/log/UpdateManagerLog.h"

namespace
{
using lumbra_test::updater::UpdaterLogSession;
using Velmaro::UpdateManager::Channel;
using Velmaro::UpdateManager::UpdateManagerLog;
namespace fs = std::filesystem;

// The error_code overload turns a missing log file into size 0 instead of throwing.
std::uintmax_t FileSize(const std::string& folder, int number)
{
    std::error_code error;
    const auto size = fs::file_size(folder + "/updatemanager_" + std::to_string(number) + ".log", error);
    return error ? 0 : size;
}

bool Exists(const std::string& folder, int number)
{
    return fs::exists(folder + "/updatemanager_" + std::to_string(number) + ".log");
}

// The session is opened while the current directory is a folder with a '"' in its name, so the
// banner must escape it. The old directory is restored right afterwards so later tests are
// unaffected.
TEST(UpdateManagerLog, BannerAndCurrentDirectoryWithAmpersandEscapes)
{
    lumbra_test::TempFolder work;
    const std::string quoted = work / "a\"b";
    fs::create_directories(quoted);
    const fs::path before = fs::current_path();
    fs::current_path(quoted);
    UpdaterLogSession log;
    fs::current_path(before);
    ASSERT_TRUE(log.Initialised());

    const auto lines = log.Lines();
    // A fresh log holds exactly the three banner lines.
    ASSERT_EQ(lines.size(), 3U);
    const std::string expected[] = {
        "| app      |  <info> ======================================",
        "| app      |  <info> =     UPDATE MANAGER LOG INIT        =",
        "| app      |  <info> Current directory: \"" + work.Path() + "/a&\"b\"",
    };
    for (std::size_t i = 0; i < 3; ++i)
    {
        // "[<time stamp>]: " then the label.
        ASSERT_EQ(lines[i].front(), '[') << lines[i];
        // Each line starts with a bracketed timestamp. Only the text after "]: " is compared,
        // since the timestamp varies.
        const auto end = lines[i].find("]: ");
        ASSERT_NE(end, std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].substr(end + 3), expected[i]);
    }
    EXPECT_TRUE(Exists(log.LogFolder(), 0));
}

TEST(UpdateManagerLog, ChannelLabelsSeveritiesAndFilter)
{
    UpdaterLogSession log;
    ASSERT_TRUE(log.Initialised());
    struct Case
    {
        Channel channel;
        const char* label;
    };
    // Each label pads the channel name to eight characters between bars.
    const Case cases[] = {
        {Channel::App, "| app      | "},     {Channel::Download, "| download | "},
        {Channel::Install, "| install  | "}, {Channel::Internet, "| internet | "},
        {Channel::Local, "| local    | "},   {Channel::Resources, "| resource | "},
        {Channel::User, "| user     | "},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(UpdateManagerLog::GetChannelLabel(c.channel), c.label);

    UPDATER_LOG(Local, warning) << "scanner " << 42;
    UPDATER_LOG(Download, error) << "worker";
    UPDATER_LOG(Internet, fatal) << "gone";
    UPDATER_LOG(Resources, debug) << "hidden debug";
    UPDATER_LOG(Install, trace) << "hidden trace";

    EXPECT_EQ(log.LinesContaining("]: | local    |  <warning> scanner 42").size(), 1U);
    EXPECT_EQ(log.LinesContaining("]: | download |  <error> worker").size(), 1U);
    EXPECT_EQ(log.LinesContaining("]: | internet |  <fatal> gone").size(), 1U);
    // Debug and trace records are filtered out, while warning, error and fatal are written.
    EXPECT_TRUE(log.LinesContaining("hidden").empty());
}

TEST(UpdateManagerLog, SecondInitAddsNothing)
{
    UpdaterLogSession log;
    ASSERT_TRUE(log.Initialised());
    // A second Init still reports success, but the single banner and single "once" line show it
    // adds no second banner or second output.
    EXPECT_TRUE(UpdateManagerLog::Init());
    UPDATER_LOG(App, info) << "once";
    EXPECT_EQ(log.LinesContaining("once").size(), 1U);
    EXPECT_EQ(log.LinesContaining("UPDATE MANAGER LOG INIT").size(), 1U);
}

// The session created file 0 and a stray file 4 is then added. The next Init writes 5, the one
// after writes 6, and 1 is never made. That gives three banners, one each in 0, 5 and 6.
TEST(UpdateManagerLog, CounterContinuesAfterHighestFile)
{
    UpdaterLogSession log;
    ASSERT_TRUE(log.Initialised());
    UpdateManagerLog::Shutdown();
    // A stray higher number from an earlier run: the next start continues after it.
    std::ofstream(log.LogFolder() + "/updatemanager_4.log") << "old\n";
    ASSERT_TRUE(UpdateManagerLog::Init());
    UpdateManagerLog::Shutdown();
    ASSERT_TRUE(UpdateManagerLog::Init());

    EXPECT_TRUE(Exists(log.LogFolder(), 0));
    EXPECT_FALSE(Exists(log.LogFolder(), 1));
    EXPECT_TRUE(Exists(log.LogFolder(), 5));
    EXPECT_TRUE(Exists(log.LogFolder(), 6));
    EXPECT_EQ(log.LinesContaining("UPDATE MANAGER LOG INIT").size(), 3U);
}

TEST(UpdateManagerLog, RotatesAfterTwoMebibytesAndCollectsOldFiles)
{
    UpdaterLogSession log;
    ASSERT_TRUE(log.Initialised());
    // Each record is about 4005 bytes, so 1100 of them make about 4.4 MB, enough to fill more than
    // two files at the 2 MiB limit (2097152 bytes).
    const std::string text(4000, 'x');
    // About 4.4 MiB: files 0 and 1 fill up; storing 1 removes 0 to stay near 256 KiB.
    for (int i = 0; i < 1100; ++i)
        UPDATER_LOG(App, info) << i << ' ' << text;

    EXPECT_FALSE(Exists(log.LogFolder(), 0));
    const auto full = FileSize(log.LogFolder(), 1);
    EXPECT_LE(full, 2097152U);
    // A full file stops within one record's worth of the limit; 8192 leaves room for two 4 KB
    // records.
    EXPECT_GT(full, 2097152U - 8192U);
    EXPECT_TRUE(Exists(log.LogFolder(), 2));
    // The last record is present exactly once, so rotation neither lost nor repeated it.
    EXPECT_EQ(log.LinesContaining("1099 xxx").size(), 1U);
}

TEST(UpdateManagerLog, UnmakeableFolderSwitchesLoggingOff)
{
    UpdaterLogSession log;
    UpdateManagerLog::Shutdown();
    // "updatemanager" is a file: the folder cannot be made, whoever runs the test.
    fs::remove_all(log.Home() + "/updatemanager");
    std::ofstream(log.Home() + "/updatemanager") << "in the way";

    bool initialised = true;
    // Init reports failure without throwing, and later logging goes nowhere without error.
    EXPECT_NO_THROW(initialised = UpdateManagerLog::Init());
    EXPECT_FALSE(initialised);
    EXPECT_NO_THROW(UPDATER_LOG(App, error) << "goes nowhere");
}
// A FIFO (or anything but a regular file) under a log name would hold the first record for ever: logging is
// switched off instead, at once.
TEST(UpdateManagerLog, ALogNameThatIsNotARegularFileSwitchesLoggingOff)
{
    UpdaterLogSession log;
    UpdateManagerLog::Shutdown();
    fs::remove_all(log.LogFolder());
    fs::create_directories(log.LogFolder());
    // A FIFO takes the first log file's name, so opening it for writing would block without a
    // reader.
    ASSERT_EQ(::mkfifo((log.LogFolder() + "/updatemanager_0.log").c_str(), 0600), 0);

    bool initialised = true;
    EXPECT_NO_THROW(initialised = UpdateManagerLog::Init());
    EXPECT_FALSE(initialised);
    EXPECT_NO_THROW(UPDATER_LOG(App, error) << "goes nowhere");
}
} // namespace
