// Downloads driven by the update manager's tick against the loopback server: the partial file, its move into
// place and the confirm file, stop and resume, failures, files the updater did not write, and clean-up.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/updatemanager/manager/ManagerFixture.h"
#include "updatemanager/src/download/DownloaderBackgrounder.h"
#include "updatemanager/src/install/ConfirmFile.h"

namespace
{
using namespace lumbra_test::updater;
using lumbra_test::ReadFile;
using lumbra_test::WriteFile;
using Velmaro::UpdateManager::DownloadStatus;
using Velmaro::UpdateManager::FormatConfirmText;
namespace fs = std::filesystem;

// Deterministic content: byte i is seed plus i % 61. For example, Bytes(3, 'a') is "abc".
// Different seeds give different bytes, and so different MD5 values, for the same size.
std::string Bytes(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + static_cast<char>(i % 61));
    return bytes;
}

// Fixture for a single product "S" whose installer the loopback server serves as /files/setup.bin.
class DownloadTest : public ManagerTest
{
public:
    // The description is published before the manager is made and refreshed, so the refresh finds
    // it and S starts out at UpdateNeeded.
    void Start(const std::string& bytes, Reply fileReply)
    {
        resource = PublishWithInstaller("S", "setup.bin", bytes, std::move(fileReply));
        MakeManager();
        manager->SetProducts({"S"});
        manager->RefreshProduct("S");
    }
    // Keeps only installer requests: rfind at position 0 is a prefix test, so description requests
    // under /api are left out.
    std::vector<JournalEntry> FileRequests() const
    {
        std::vector<JournalEntry> found;
        for (const JournalEntry& entry : server.Journal())
        {
            if (entry.target.rfind("/files/", 0) == 0)
                found.push_back(entry);
        }
        return found;
    }
    // The path where these tests expect the updater to write the installer: the permalink's file
    // name inside Downloads.
    std::string Installer() const { return DownloadPath("setup.bin"); }

    // The last published description, kept so that tests can republish changed copies of it.
    Resource resource;
};

TEST_F(DownloadTest, DownloadedIntoThePartialFileThenMovedAndConfirmed)
{
    const std::string bytes = Bytes(100000, 'a');
    Start(bytes, FileReply(bytes));
    ASSERT_EQ(Status("S"), UpdateStatus::UpdateNeeded);
    // The fixture only points Downloads at a folder; the folder does not exist yet, so the next
    // checks show that the launch creates it.
    ASSERT_FALSE(fs::exists(Downloads()));

    ASSERT_TRUE(manager->LaunchDownload("S", false));
    EXPECT_TRUE(fs::is_directory(Downloads())); // made for the download
    EXPECT_EQ(Status("S"), UpdateStatus::DownloadInProgress);
    // TickWhile returns false only when the hang bound runs out, so this fails instead of blocking
    // forever.
    ASSERT_TRUE(TickWhile("S", UpdateStatus::DownloadInProgress));

    EXPECT_EQ(Status("S"), UpdateStatus::InstallerAvailable);
    EXPECT_EQ(ReadFile(Installer()), bytes);
    EXPECT_FALSE(fs::exists(Installer() + ".part"));
    // The confirm file records the size as a string ("100000") and the MD5 hex digest of the
    // bytes.
    EXPECT_EQ(ReadFile(Installer() + ".confirm"),
              "{\n    \"size\": \"100000\",\n    \"checksum\": \"" + Md5(bytes) + "\"\n}\n");
    ASSERT_FALSE(journal.progress.empty());
    EXPECT_EQ(journal.progress.back().sku, "S");
    EXPECT_EQ(journal.progress.back().progress, 100.0);
    EXPECT_TRUE(journal.progress.back().complete);
    EXPECT_EQ(Messages("State for product"),
              std::vector<std::string>{
                  "State for product Product S (sku=S) switch from download in progress to installer available"});
    const std::vector<JournalEntry> requests = FileRequests();
    ASSERT_EQ(requests.size(), 1U);
    // With no partial file on disk, the first request asks for the whole file and carries no Range
    // header.
    EXPECT_FALSE(requests[0].HasHeader("Range"));
    // Recomputed on every tick while available: stays.
    manager->UpdateStates();
    EXPECT_EQ(Status("S"), UpdateStatus::InstallerAvailable);
}

// The first reply is slowed so the download can be stopped halfway; a second launch must then
// continue from the kept bytes.
TEST_F(DownloadTest, StoppedDownloadResumesFromThePartialFile)
{
    const std::string bytes = Bytes(512 * 1024, 'A');
    Reply slow = FileReply(bytes);
    // 512 KiB sent 8192 bytes at a time, every 20 ms, is 64 chunks, or about 1.3 s, which leaves
    // room to stop part way through.
    slow.dripBytes = 8192;
    slow.dripDelay = std::chrono::milliseconds(20);
    Start(bytes, slow);
    ASSERT_TRUE(manager->LaunchDownload("S", false));
    const std::string part = Installer() + ".part";
    // Under way once a tick reports bytes received (they may still sit in the downloader's buffer).
    ASSERT_TRUE(TickUntil([&] { return !journal.progress.empty() && journal.progress.back().progress > 0.0; }));
    EXPECT_FALSE(journal.progress.back().complete);
    EXPECT_LT(journal.progress.back().progress, 1.0);
    EXPECT_TRUE(manager->IsDownloading("S"));
    EXPECT_FALSE(manager->IsDownloading("NONE"));

    // The stop shows up on later ticks: the status leaves DownloadInProgress for DownloadPaused,
    // and the partial file stays strictly between empty and full size.
    ASSERT_TRUE(manager->StopDownload("S", true));
    ASSERT_TRUE(TickWhile("S", UpdateStatus::DownloadInProgress));
    EXPECT_EQ(Status("S"), UpdateStatus::DownloadPaused);
    const std::int64_t kept = static_cast<std::int64_t>(fs::file_size(part));
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, static_cast<std::int64_t>(bytes.size()));
    EXPECT_FALSE(fs::exists(Installer()));
    manager->UpdateStates();
    // After a tick, the installer reports the size of the partial file on disk.
    EXPECT_EQ(manager->GetProduct("S").installer.GetPartialSize(), kept);

    // The new route is full speed; a launch with a partial file present resumes it. For example,
    // with 40960 kept bytes, the Range header is "bytes=40960-".
    server.SetRoute("/files/setup.bin", FileReply(bytes));
    ASSERT_TRUE(manager->LaunchDownload("S", false));
    ASSERT_TRUE(TickWhile("S", UpdateStatus::DownloadInProgress));
    EXPECT_EQ(Status("S"), UpdateStatus::InstallerAvailable);
    EXPECT_EQ(ReadFile(Installer()), bytes);
    const std::vector<JournalEntry> requests = FileRequests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[1].HeaderValue("Range"), "bytes=" + std::to_string(kept) + "-");
}

TEST_F(DownloadTest, FailuresEndAtDownloadFailedWithoutAnInstaller)
{
    struct Case
    {
        const char* what;
        bool badChecksum;
        std::function<void(DownloadTest&)> prepare; // before the refresh
        bool force;
        const char* line;      // part of an error record
        const char* userBytes; // a file of the user's at the installer path, kept as it is; null: none
        std::size_t fileRequests;
    };
    // Checksum case: the description is republished with the MD5 of other bytes. Confirm case: a
    // folder sits at the confirm path, so the file cannot be written. Size case: the server sends
    // 50001 bytes where 50000 are described.
    const Case cases[] = {
        {"checksum differs", true, nullptr, false, "The checksum of ", nullptr, 1},
        {"confirm file cannot be written", false,
         [](DownloadTest& t) { fs::create_directories(t.Installer() + ".confirm"); }, false,
         "failed: no confirm file for ", nullptr, 1},
        {"more bytes than the description announces", false,
         [](DownloadTest& t) { t.server.SetRoute("/files/setup.bin", FileReply(Bytes(50001, 'k'))); }, false,
         "The server sends 50001 bytes for ", nullptr, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string bytes = Bytes(50000, 'k');
        resource = PublishWithInstaller("S", "setup.bin", bytes, FileReply(bytes));
        if (c.badChecksum)
        {
            resource.checksum = Md5("other bytes");
            Publish(resource);
        }
        // Cleared so that FileRequests counts only this case's requests.
        server.ClearJournal();
        if (c.prepare)
            c.prepare(*this);
        if (c.userBytes != nullptr)
            WriteFile(Installer(), c.userBytes);
        // Taken before the manager is made, so MessagesSince sees only the lines from this case.
        const std::size_t mark = log.Lines().size();
        MakeManager();
        manager->SetProducts({"S"});
        manager->RefreshProduct("S");
        ASSERT_EQ(Status("S"), UpdateStatus::UpdateNeeded);

        EXPECT_TRUE(manager->LaunchDownload("S", c.force));
        EXPECT_TRUE(TickWhile("S", UpdateStatus::DownloadInProgress));
        EXPECT_EQ(Status("S"), UpdateStatus::DownloadFailed);
        EXPECT_FALSE(MessagesSince(mark, c.line).empty()) << c.line;
        if (c.userBytes != nullptr)
        {
            EXPECT_EQ(ReadFile(Installer()), c.userBytes);
            EXPECT_FALSE(MessagesSince(mark, "\"" + Installer() + "\"").empty());
        }
        else
        {
            // A failed download leaves nothing at the installer path.
            EXPECT_FALSE(fs::exists(Installer()));
            EXPECT_FALSE(MessagesSince(mark, "switch from download in progress to <error>").empty());
        }
        // Each failure comes from one request: the manager does not fetch again on its own.
        EXPECT_EQ(FileRequests().size(), c.fileRequests);
        // Drops the manager and the Downloads folder so the next case starts with no files; the
        // server routes are replaced at the top of the loop.
        manager.reset();
        fs::remove_all(Downloads());
    }
}

// A file of the user's at the installer path stays as it is, and the update still installs under a free
// name beside it, with a record that says so.
TEST_F(DownloadTest, AUsersFileAtTheInstallerPathIsKeptAndTheUpdateTakesAnotherName)
{
    // Forced and unforced launches must both keep the user's file.
    for (const bool force : {false, true})
    {
        SCOPED_TRACE(force ? "forced" : "not forced");
        const std::string bytes = Bytes(50000, 'u');
        resource = PublishWithInstaller("S", "setup.bin", bytes, FileReply(bytes));
        WriteFile(Installer(), "my own notes");
        // setup-1.bin is also taken, so the first free name, and the one expected, is setup-2.bin.
        WriteFile(DownloadPath("setup-1.bin"), "more of my notes");
        const std::size_t mark = log.Lines().size();
        MakeManager();
        manager->SetProducts({"S"});
        manager->RefreshProduct("S");
        ASSERT_EQ(Status("S"), UpdateStatus::UpdateNeeded);

        EXPECT_TRUE(manager->LaunchDownload("S", force));
        EXPECT_TRUE(TickWhile("S", UpdateStatus::DownloadInProgress));
        EXPECT_EQ(Status("S"), UpdateStatus::InstallerAvailable);
        EXPECT_EQ(ReadFile(Installer()), "my own notes");
        EXPECT_EQ(ReadFile(DownloadPath("setup-1.bin")), "more of my notes");
        const std::string other = DownloadPath("setup-2.bin");
        EXPECT_EQ(manager->GetProduct("S").installer.GetPath().string(), other);
        EXPECT_EQ(ReadFile(other), bytes);
        EXPECT_TRUE(fs::exists(other + ".confirm"));
        // The record names both the kept path and the path actually used.
        EXPECT_FALSE(MessagesSince(mark, "\"" + Installer() + "\" already exists and was not written by the updater: " +
                                             "Product S (S) is downloaded to \"" + other + "\"")
                         .empty());
        manager.reset();
        fs::remove_all(Downloads());
    }
}

TEST_F(DownloadTest, CleanUpRemovesOnlyTheUpdatersOwnFiles)
{
    struct Case
    {
        const char* what;
        const char* confirmSize; // confirm file's "size"; null: no confirm file
        bool installerKept;
    };
    // "installer" is 9 bytes, so a confirm size of "9" matches and the file counts as the
    // updater's, while "8" does not and the file counts as the user's.
    const Case cases[] = {
        {"confirmed installer: ours", "9", false},
        {"installer without confirm file: the user's", nullptr, true},
        {"installer whose confirm size differs: the user's", "8", true},
    };
    const std::string bytes = "installer";
    resource = PublishWithInstaller("S", "setup.bin", bytes, FileReply(bytes));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFile(Installer(), bytes);
        WriteFile(Installer() + ".part", "partial");
        if (c.confirmSize != nullptr)
            WriteFile(Installer() + ".confirm", FormatConfirmText(std::stoll(c.confirmSize), Md5(bytes)));
        MakeManager();
        manager->SetProducts({"S"});
        manager->RefreshProduct("S");
        ASSERT_TRUE(manager->CleanInstaller("S"));
        EXPECT_EQ(fs::exists(Installer()), c.installerKept);
        if (c.installerKept)
        {
            EXPECT_EQ(ReadFile(Installer()), bytes);
        }
        // The confirm and partial files are removed in every case, whoever owns the installer.
        EXPECT_FALSE(fs::exists(Installer() + ".confirm"));
        EXPECT_FALSE(fs::exists(Installer() + ".part"));
        // After cleaning, the product is back at UpdateNeeded.
        EXPECT_EQ(Status("S"), UpdateStatus::UpdateNeeded);
        manager.reset();
        fs::remove_all(Downloads());
    }

    // A file that cannot be removed (a folder with content at the partial path): false, status kept.
    fs::create_directories(Installer() + ".part/inside");
    MakeManager();
    manager->SetProducts({"S"});
    manager->RefreshProduct("S");
    const UpdateStatus before = Status("S");
    // A removal that fails makes CleanInstaller return false, leaves the status unchanged and logs
    // the path.
    EXPECT_FALSE(manager->CleanInstaller("S"));
    EXPECT_EQ(Status("S"), before);
    EXPECT_FALSE(Messages("Could not delete \"" + Installer() + ".part\"").empty());
}

// A forced launch over a finished installer downloads the new file from scratch.
TEST_F(DownloadTest, ForcedDownloadReplacesOurInstaller)
{
    const std::string first = Bytes(40000, '0');
    Start(first, FileReply(first));
    ASSERT_TRUE(manager->LaunchDownload("S", false));
    ASSERT_TRUE(TickWhile("S", UpdateStatus::DownloadInProgress));
    ASSERT_EQ(Status("S"), UpdateStatus::InstallerAvailable);

    const std::string second = Bytes(30000, 'Z');
    // Republishing gives a new size and checksum, which the refresh picks up before the forced
    // launch.
    PublishWithInstaller("S", "setup.bin", second, FileReply(second));
    manager->RefreshProduct("S");
    ASSERT_TRUE(manager->LaunchDownload("S", true));
    ASSERT_TRUE(TickWhile("S", UpdateStatus::DownloadInProgress));
    EXPECT_EQ(Status("S"), UpdateStatus::InstallerAvailable);
    EXPECT_EQ(ReadFile(Installer()), second);
    const std::vector<JournalEntry> requests = FileRequests();
    ASSERT_EQ(requests.size(), 2U);
    // A forced download sends no Range header, even though a complete earlier file is on disk.
    EXPECT_FALSE(requests[1].HasHeader("Range"));
}

// A permalink changed while a download runs only takes effect after that download completes.
TEST_F(DownloadTest, PermalinkChangedDuringTheDownloadIsTakenOnceItCompletes)
{
    const std::string bytes = Bytes(20000, 'p');
    Start(bytes, FileReply(bytes));
    ASSERT_TRUE(manager->LaunchDownload("S", false));
    ProductRecord& record = manager->GetProduct("S");
    // Waits on the downloader itself, with no manager ticks, until it leaves Idle and Running. The
    // download is then finished while the manager still reports it in progress.
    record.downloader->WaitForStatus(
        [](DownloadStatus status) { return status != DownloadStatus::Idle && status != DownloadStatus::Running; },
        lumbra_test::kHangBound);
    ASSERT_EQ(record.downloader->GetStatus(), DownloadStatus::Complete);

    // The server moved the installer meanwhile (same file name); the refresh while downloading kept the old URL.
    Resource moved = resource;
    moved.permalink = server.Url("/files/setup.bin?v=2");
    Publish(moved);
    manager->RefreshProduct("S");
    // While the status is DownloadInProgress, the refresh keeps the URL the download started from.
    EXPECT_EQ(record.installer.GetUrl(), resource.permalink);
    EXPECT_EQ(Status("S"), UpdateStatus::DownloadInProgress);

    // The tick that moves the download into place also takes the newer URL, without fetching
    // again.
    manager->UpdateStates();
    EXPECT_EQ(Status("S"), UpdateStatus::InstallerAvailable);
    EXPECT_EQ(record.installer.GetUrl(), moved.permalink);
    EXPECT_EQ(ReadFile(Installer()), bytes);
}
} // namespace
