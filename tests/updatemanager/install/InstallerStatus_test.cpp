// An installer's status from the installed and latest versions and from the updater's own files on disk,
// and the names and quoted paths the log writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/updatemanager/install/InstallerFiles.h"
#include "updatemanager/src/install/Installer.h"

namespace
{
using lumbra_test::ReadFile;
using lumbra_test::TempFolder;
using lumbra_test::WriteFile;
using lumbra_test::updater::Logged;
using lumbra_test::updater::UpdaterLogSession;
using Velmaro::UpdateManager::Installer;
using Velmaro::UpdateManager::QuotedPath;
using Velmaro::UpdateManager::StatusName;
using Velmaro::UpdateManager::UpdateStatus;
namespace fs = std::filesystem;

// Confirm-file JSON with the size as a string and a fixed checksum. The sparse files below are all
// zeros, yet "confirmed" still gives InstallerAvailable, so status computation compares only the
// size.
std::string ConfirmSize(const std::string& size)
{
    return "{\n    \"size\": \"" + size + "\",\n    \"checksum\": \"0123456789abcdef0123456789abcdef\"\n}\n";
}

TEST(InstallerStatus, NamesAndQuotedPaths)
{
    // Values 5 and 10 have no name and give "<error>", the same text used for 12 and -1 outside
    // the range.
    const char* names[] = {"unknown",
                           "up-to-date",
                           "update needed",
                           "download in progress",
                           "download paused",
                           "<error>",
                           "installer available",
                           "installer start",
                           "install in progress",
                           "install complete",
                           "<error>",
                           "error"};
    for (int value = 0; value < 12; ++value)
        EXPECT_STREQ(StatusName(static_cast<UpdateStatus>(value)), names[value]) << value;
    EXPECT_STREQ(StatusName(static_cast<UpdateStatus>(12)), "<error>");
    EXPECT_STREQ(StatusName(static_cast<UpdateStatus>(-1)), "<error>");

    EXPECT_EQ(QuotedPath("/home/u/Downloads/setup.bin"), "\"/home/u/Downloads/setup.bin\"");
    // The path is wrapped in double quotes, and each '"' and '&' inside is escaped by a leading
    // '&': a"b&c becomes "a&"b&&c".
    EXPECT_EQ(QuotedPath("/tmp/a\"b&c"), "\"/tmp/a&\"b&&c\"");
}

TEST(InstallerStatus, FromVersionsAlone)
{
    struct Case
    {
        const char* installed;
        const char* latest;
        UpdateStatus expected;
    };
    const Case cases[] = {
        {"1.2.0.0", "1.2", UpdateStatus::UpToDate},
        {"1.3", "1.2", UpdateStatus::UpToDate},
        {"not_installed", "1.0.0.5", UpdateStatus::UpdateNeeded},
        {"1.0", "1.0.0.1", UpdateStatus::UpdateNeeded},
        {"abc", "1.0", UpdateStatus::Unknown},
        {"", "1.0", UpdateStatus::Unknown},
        {"1.0", "", UpdateStatus::Unknown},
        {"not_installed", "x", UpdateStatus::Unknown},
    };
    TempFolder folder;
    for (const Case& c : cases)
    {
        // The temporary folder holds no files, so only the versions decide, and no partial size is
        // ever reported.
        Installer installer("http://127.0.0.1/setup.bin", folder / "setup.bin", UpdateStatus::Error, c.installed,
                            c.latest);
        EXPECT_EQ(installer.GetStatus(), c.expected) << c.installed << " / " << c.latest;
        EXPECT_EQ(installer.GetPartialSize(), 0);
    }
    // The constructor without versions gives 0; the default one is "not computed".
    EXPECT_EQ(Installer("u", folder / "setup.bin", UpdateStatus::Error).GetStatus(), UpdateStatus::Unknown);
    EXPECT_EQ(Installer().GetStatus(), UpdateStatus::Error);
}

// A product that needs its update ("not_installed" against 1.0.0.5) and what lies in its Downloads folder.
TEST(InstallerStatus, FromTheFilesOnDisk)
{
    struct Case
    {
        const char* name;
        std::int64_t installerSize; // -1: no installer file
        std::optional<std::string> confirm;
        std::int64_t partSize; // -1: no partial file
        UpdateStatus expected;
        // The value GetPartialSize should report, which is nonzero only when the status is
        // DownloadPaused.
        std::int64_t partial;
        // Whether the confirm file should survive. One whose size disagrees, is zero or is not
        // JSON is removed, while one with no installer beside it is kept.
        bool confirmKept;
    };
    // 3 << 30 is 3221225472, beyond a signed 32-bit range, so this case checks that sizes are read
    // and compared as 64-bit values.
    const std::int64_t threeGiB = std::int64_t{3} << 30;
    // The cases show a precedence: a confirmed installer wins over a stale partial file, and a
    // partial file wins over an unconfirmed installer, giving DownloadPaused.
    const Case cases[] = {
        {"confirmed", 1000000, ConfirmSize("1000000"), -1, UpdateStatus::InstallerAvailable, 0, true},
        {"confirmed above 2 GiB", threeGiB, ConfirmSize(std::to_string(threeGiB)), -1, UpdateStatus::InstallerAvailable,
         0, true},
        {"confirm of another size", 1000000, ConfirmSize("999999"), -1, UpdateStatus::UpdateNeeded, 0, false},
        {"confirm of size 0", 0, ConfirmSize("0"), -1, UpdateStatus::UpdateNeeded, 0, false},
        {"confirm not JSON", 1000000, std::string("size=1000000"), -1, UpdateStatus::UpdateNeeded, 0, false},
        {"someone else's file", 1000000, std::nullopt, -1, UpdateStatus::UpdateNeeded, 0, false},
        {"confirm without installer", -1, ConfirmSize("1000000"), -1, UpdateStatus::UpdateNeeded, 0, true},
        {"partial download", -1, std::nullopt, 1234, UpdateStatus::DownloadPaused, 1234, false},
        {"someone else's file and a partial download", 50, std::nullopt, 1234, UpdateStatus::DownloadPaused, 1234,
         false},
        {"confirmed beside a stale partial file", 1000000, ConfirmSize("1000000"), 1234,
         UpdateStatus::InstallerAvailable, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UpdaterLogSession log;
        TempFolder folder;
        const std::string path = folder / "setup.bin";
        if (c.installerSize >= 0)
        {
            WriteFile(path, "");
            // Resizing an empty file makes it sparse, so the 3 GiB case takes almost no disk
            // space.
            fs::resize_file(path, static_cast<std::uintmax_t>(c.installerSize)); // sparse
        }
        if (c.confirm)
            WriteFile(path + ".confirm", *c.confirm);
        if (c.partSize >= 0)
            WriteFile(path + ".part", std::string(static_cast<std::size_t>(c.partSize), 'p'));

        Installer installer("http://127.0.0.1/setup.bin", path, UpdateStatus::Error, "not_installed", "1.0.0.5");
        EXPECT_EQ(installer.GetStatus(), c.expected);
        EXPECT_EQ(installer.GetPartialSize(), c.partial);
        // Expected only when a confirm file was written and the case keeps it.
        EXPECT_EQ(fs::exists(path + ".confirm"), c.confirm && c.confirmKept);
        // The installer file and the partial file are never changed by a status computation.
        if (c.installerSize >= 0)
        {
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path)), c.installerSize);
        }
        if (c.partSize >= 0)
        {
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path + ".part")), c.partSize);
        }
        // Only the unparseable confirm file is expected to log a read error.
        if (std::string(c.name) == "confirm not JSON")
        {
            EXPECT_TRUE(Logged(log, "| install  |  <info> Error reading confirm file " + path + ".confirm("));
        }
    }
}

// An unreadable installed version gives Unknown before any file is considered, and the matching
// confirm file is left in place.
TEST(InstallerStatus, AnUnreadableInstalledVersionIsUnknownEvenWithAConfirmedFile)
{
    TempFolder folder;
    WriteFile(folder / "setup.bin", std::string(10, 'x'));
    WriteFile(folder / "setup.bin.confirm", ConfirmSize("10"));
    const Installer installer("u", folder / "setup.bin", UpdateStatus::Error, "abc", "1.0");
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::Unknown);
    EXPECT_TRUE(fs::exists(folder / "setup.bin.confirm"));
}

// The expected status and zero partial size show that the failed confirm check counts as a missing
// file. The 7-byte partial file is ignored, so the status is UpdateNeeded rather than
// DownloadPaused, and the installer bytes stay unchanged.
TEST(InstallerStatus, AFailedExistenceCheckCountsAsMissingForItAndTheChecksAfterIt)
{
    UpdaterLogSession log;
    TempFolder folder;
    const std::string path = folder / "setup.bin";
    WriteFile(path, std::string(10, 'x'));
    WriteFile(path + ".part", std::string(7, 'p'));
    // A link to itself cannot be looked at (too many levels of links): the confirm file's check fails, and the
    // partial file's check after it is not made.
    fs::create_symlink("setup.bin.confirm", path + ".confirm");

    const Installer installer("u", path, UpdateStatus::Error, "not_installed", "1.0");
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::UpdateNeeded);
    EXPECT_EQ(installer.GetPartialSize(), 0);
    EXPECT_TRUE(Logged(log, "| install  |  <warning> Failed to check file existance. ("));
    EXPECT_EQ(ReadFile(path), std::string(10, 'x'));
}

// A download in progress owns the partial file; a queued or running installer owns the status.
TEST(InstallerStatus, DownloadAndInstallStatusesAreKept)
{
    TempFolder folder;
    const std::string path = folder / "setup.bin";
    WriteFile(path + ".part", std::string(1234, 'p'));
    for (const UpdateStatus kept :
         {UpdateStatus::DownloadInProgress, UpdateStatus::InstallerStart, UpdateStatus::InstallInProgress})
    {
        Installer installer("u", path, UpdateStatus::Error, "not_installed", "1.0");
        ASSERT_EQ(installer.GetPartialSize(), 1234);
        installer.SetStatus(kept);
        // An empty latest version would give Unknown if the status were recomputed, so keeping
        // these statuses proves they are left alone. The partial size is still reset to 0.
        installer.ComputeStatus("not_installed", "");
        EXPECT_EQ(installer.GetStatus(), kept);
        EXPECT_EQ(installer.GetPartialSize(), 0);
    }
}
} // namespace
