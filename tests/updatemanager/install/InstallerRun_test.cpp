// Running an installer: the arguments it receives, the exit code and signal mapping, the mode it is given, and
// the check right before the run that refuses any file the product description does not describe, whatever its
// confirm file says.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/updatemanager/install/InstallerFiles.h"
#include "updatemanager/src/install/Installer.h"

namespace
{
using lumbra_test::ReadFile;
using lumbra_test::TempFolder;
using lumbra_test::WriteFile;
using lumbra_test::updater::Described;
using lumbra_test::updater::Logged;
using lumbra_test::updater::UpdaterLogSession;
using lumbra_test::updater::WriteConfirmedInstaller;
using Velmaro::UpdateManager::Installer;
using Velmaro::UpdateManager::QuotedPath;
using Velmaro::UpdateManager::UpdateStatus;
namespace fs = std::filesystem;

// A downloaded installer in a Downloads folder whose name has a blank: the script appends "$0|$#|$*" to a
// journal and ends as its body says.
class InstallerRun : public ::testing::Test
{
protected:
    std::string Script(const std::string& ending) const
    {
        return "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$0\" \"$#\" \"$*\" >> '" + mJournal + "'\n" + ending + "\n";
    }

    // A verified download of `script` at the installer path, with its confirm file; the description describes it.
    void Place(const std::string& script)
    {
        WriteConfirmedInstaller(mPath, script);
        mExpected = Described(script);
    }

    // Installed, queued and run as the install thread does, expecting what the description says.
    UpdateStatus Run(bool silent)
    {
        Installer installer("http://127.0.0.1/setup.sh", mPath, UpdateStatus::Error);
        installer.SetExpected(mExpected);
        installer.SetSilent(silent);
        installer.SetStatus(UpdateStatus::InstallInProgress);
        installer.Install();
        EXPECT_EQ(installer.GetProgress(), -1.0);
        return installer.GetStatus();
    }

    std::string Journal() const { return fs::exists(mJournal) ? ReadFile(mJournal) : std::string(); }

    // The private folders of runs under the test's runtime folder.
    std::vector<std::string> PrivateFolders() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(mRuntime))
            found.push_back(entry.path().string());
        return found;
    }

    void SetUp() override
    {
        fs::create_directories(mRuntime);
        fs::permissions(mRuntime, fs::perms::owner_all);
        mRuntimeScope.emplace("XDG_RUNTIME_DIR", mRuntime);
    }

    UpdaterLogSession mLog;
    TempFolder mFolder;
    std::string mDownloads = mFolder / "Down loads";
    std::string mPath = mDownloads + "/setup.sh";
    std::string mJournal = mFolder / "install.journal";
    std::string mRuntime = mFolder / "runtime";
    std::optional<lumbra_test::ScopedEnv> mRuntimeScope;
    Installer::Expected mExpected;
};

TEST_F(InstallerRun, ArgumentsExitCodesAndSignals)
{
    struct Case
    {
        const char* name;
        bool silent;
        std::string ending;
        UpdateStatus expected;
        std::string arguments;
    };
    const Case cases[] = {
        {"silent, exit 0", true, "exit 0", UpdateStatus::InstallComplete, "1|/SILENT"},
        {"interactive, exit 0", false, "exit 0", UpdateStatus::InstallComplete, "0|"},
        {"exit 1", true, "exit 1", UpdateStatus::Error, "1|/SILENT"},
        {"exit 255", true, "exit 255", UpdateStatus::Error, "1|/SILENT"},
        {"killed by a signal", true, "kill -KILL $$", UpdateStatus::Error, "1|/SILENT"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(mJournal);
        Place(Script(c.ending));
        fs::permissions(mPath, fs::perms::owner_read | fs::perms::owner_write); // as downloaded: not executable

        EXPECT_EQ(Run(c.silent), c.expected);
        // The script runs from its verified descriptor ("$0" names that), with the arguments as given.
        const std::string journal = Journal();
        EXPECT_EQ(journal.substr(0, 8), "/dev/fd/") << journal;
        EXPECT_NE(journal.find("|" + c.arguments + "\n"), std::string::npos) << journal;
        // The download itself is left as it was, and no private copy stays behind.
        EXPECT_EQ(fs::status(mPath).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(PrivateFolders().empty());
    }
    EXPECT_TRUE(Logged(mLog, "| install  |  <info> Install " + mPath));
    EXPECT_TRUE(Logged(mLog, "| install  |  <error> " + QuotedPath(mPath) + " ended by signal 9"));
}

TEST_F(InstallerRun, AProgramThatCannotStartFails)
{
    // Neither a script nor a program the system can start.
    Place(std::string("\x7f"
                      "ELF but not really",
                      19));
    EXPECT_EQ(Run(true), UpdateStatus::Error);
    EXPECT_TRUE(Logged(mLog, "| install  |  <error> Could not start " + QuotedPath(mPath) + ": "));
}

TEST_F(InstallerRun, AGoneFileNeedsItsUpdateAgain)
{
    fs::create_directories(mDownloads);
    EXPECT_EQ(Run(true), UpdateStatus::UpdateNeeded);
    EXPECT_TRUE(Logged(mLog, "| install  |  <error> " + QuotedPath(mPath) + " does not exist"));
}

// Whatever happens to the file or its confirm file after the download, only the bytes the description describes
// run; the confirm file neither vouches for a file nor is needed for one.
TEST_F(InstallerRun, OnlyTheDescribedBytesRun)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string& path, const std::string& script, Installer::Expected& expected)> spoil;
        const char* reason; // of the refusal; null: the script runs
    };
    const auto otherBytes = [](const std::string& script) {
        std::string other = script;
        other[other.size() - 2] = '1'; // "exit 0" becomes "exit 1"
        return other;
    };
    const Case cases[] = {
        {"same size, other bytes",
         [&](const std::string& path, const std::string& script, Installer::Expected&) {
             WriteFile(path, otherBytes(script));
         },
         "differs from the described checksum"},
        // Both renamed in by whoever may write in Downloads: they agree with each other, not with the description.
        {"other bytes with a confirm file of their own",
         [&](const std::string& path, const std::string& script, Installer::Expected&) {
             WriteConfirmedInstaller(path, otherBytes(script));
         },
         "differs from the described checksum"},
        {"the earlier run's download, described otherwise now",
         [&](const std::string&, const std::string& script, Installer::Expected& expected) {
             expected = Described(otherBytes(script));
         },
         "differs from the described checksum"},
        {"description without checksum",
         [](const std::string&, const std::string&, Installer::Expected& expected) { expected.checksum.clear(); },
         "the product description gives no checksum"},
        {"longer file with a confirm file of its own",
         [](const std::string& path, const std::string& script, Installer::Expected&) {
             WriteConfirmedInstaller(path, script + "\n");
         },
         "differs from the described size"},
        {"a link to the same bytes elsewhere",
         [](const std::string& path, const std::string& script, Installer::Expected&) {
             const std::string elsewhere = fs::path(path).parent_path().parent_path() / "elsewhere.sh";
             WriteFile(elsewhere, script);
             fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
             fs::remove(path);
             fs::create_symlink(elsewhere, path);
         },
         "cannot be opened"},
        {"confirm file gone: the described bytes still run",
         [](const std::string& path, const std::string&, Installer::Expected&) { fs::remove(path + ".confirm"); },
         nullptr},
        {"confirm file without checksum: the described bytes still run",
         [](const std::string& path, const std::string& script, Installer::Expected&) {
             WriteFile(path + ".confirm",
                       "{\n    \"size\": \"" + std::to_string(script.size()) + "\",\n    \"checksum\": \"\"\n}\n");
         },
         nullptr},
        {"description without a size: the checksum decides",
         [](const std::string&, const std::string&, Installer::Expected& expected) { expected.size = 0; }, nullptr},
    };
    std::size_t refusals = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(mDownloads);
        fs::remove(mJournal);
        const std::string script = Script("exit 0");
        Place(script);
        fs::permissions(mPath, fs::perms::owner_read | fs::perms::owner_write);
        c.spoil(mPath, script, mExpected);
        const std::string onDisk = fs::is_symlink(mPath) ? std::string() : ReadFile(mPath);

        const auto refused = [&] {
            return mLog.LinesContaining("| install  |  <error> Refused to run " + QuotedPath(mPath) + ": ");
        };
        if (c.reason == nullptr)
        {
            EXPECT_EQ(Run(true), UpdateStatus::InstallComplete);
            EXPECT_NE(Journal(), "");
            EXPECT_EQ(refused().size(), refusals);
            continue;
        }
        EXPECT_EQ(Run(true), UpdateStatus::Error);
        EXPECT_EQ(Journal(), "");
        ASSERT_EQ(refused().size(), ++refusals);
        EXPECT_NE(refused().back().find(c.reason), std::string::npos) << refused().back();
        // Left as it was: not made executable (nor, through a link, the file elsewhere), nor removed.
        EXPECT_EQ(fs::status(mPath).permissions() & fs::perms::owner_exec, fs::perms::none);
        if (!onDisk.empty())
        {
            EXPECT_EQ(ReadFile(mPath), onDisk);
        }
    }
}
// A local process renames another file onto the installer path while the updater opens, checks and starts it,
// at a different moment in each try (on the updater's open of the file or on a change of its mode, seen through
// inotify). The
// other file never runs; the verified installer runs exactly once whenever the install succeeds.
TEST_F(InstallerRun, ARenameRacingTheStartNeverRunsTheOtherFile)
{
    fs::create_directories(mDownloads);
    const std::string good = Script("exit 0");
    // Same size, so only the bytes tell them apart.
    std::string evil = good;
    evil.replace(evil.find("exit 0"), 6, "exit 7");
    evil.replace(evil.find("'%s|%s|%s"), 9, "'EVIL%s|%");
    ASSERT_EQ(evil.size(), good.size());
    const std::string evilPath = mFolder / "evil.sh";

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, mDownloads.c_str(), IN_OPEN | IN_ATTRIB), 0);
    int completed = 0;
    constexpr int kTries = 60;
    for (int attempt = 0; attempt < kTries; ++attempt)
    {
        SCOPED_TRACE(attempt);
        fs::remove(mJournal);
        Place(good);
        WriteFile(evilPath, evil);
        fs::permissions(evilPath, fs::perms::owner_all);
        // Forget the events of the set-up.
        char events[4096];
        while (::read(watch, events, sizeof events) > 0)
        {
        }
        std::atomic<bool> done{false};
        std::thread attacker([&] {
            pollfd wait = {watch, POLLIN, 0};
            while (!done.load())
            {
                if (::poll(&wait, 1, 20) <= 0)
                    continue;
                const ssize_t got = ::read(watch, events, sizeof events);
                bool attributes = false;
                for (ssize_t at = 0; at < got;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    attributes = attributes || (event->mask & IN_ATTRIB) != 0;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
                // Odd tries strike right after a mode change (the moment just before a start by name); even
                // ones a little later after the open each time.
                if (attempt % 2 == 1 && !attributes)
                    continue;
                for (volatile int spin = 0; spin < (attempt % 2 == 0 ? attempt * 2000 : 0); spin = spin + 1)
                {
                }
                fs::rename(evilPath, mPath);
                return;
            }
        });
        const UpdateStatus status = Run(true);
        done = true;
        attacker.join();

        const std::string journal = Journal();
        EXPECT_EQ(journal.find("EVIL"), std::string::npos) << journal;
        if (status == UpdateStatus::InstallComplete)
        {
            ++completed;
            EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1) << journal;
        }
        else
        {
            EXPECT_EQ(status, UpdateStatus::Error);
            EXPECT_EQ(journal, "");
        }
        fs::remove(mPath);
        fs::remove(evilPath);
    }
    ::close(watch);
    // Every rename comes after the open: the bytes opened and verified are the ones that run.
    EXPECT_EQ(completed, kTries);
    EXPECT_TRUE(PrivateFolders().empty());
}
} // namespace
