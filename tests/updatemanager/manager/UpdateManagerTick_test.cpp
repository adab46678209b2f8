// The update manager's refusals, its tick and events, and installers run through the install thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/updatemanager/manager/ManagerFixture.h"
#include "tests/updatemanager/support/ConfirmForger.h"
#include "updatemanager/src/install/ConfirmFile.h"
#include "updatemanager/src/install/InstallThread.h"
#include "updatemanager/src/install/Installer.h"

namespace
{
using namespace lumbra_test::updater;
using lumbra_test::ReadFile;
using lumbra_test::WriteFile;
using Velmaro::UpdateManager::FormatConfirmText;
using Velmaro::UpdateManager::Installer;
using Velmaro::UpdateManager::InstallThread;

class TickTest : public ManagerTest
{
public:
    // Product `sku` ("Soft <sku>", version 2.0.0.0) whose installer is /files/<file>.
    Resource Described(const std::string& sku, const std::string& file) const
    {
        Resource resource;
        resource.sku = sku;
        resource.name = "Soft " + sku;
        resource.permalink = server.Url("/files/" + file);
        resource.checksum = Md5("unused");
        return resource;
    }
    void PublishProduct(const std::string& sku, const std::string& file) { Publish(Described(sku, file)); }
    // A confirmed installer script in Downloads, as an earlier download left it, and product `sku` ("Soft <sku>",
    // version 2.0.0.0) published with its size and MD5: the script records "$#:$*" in <temp>/<file>.journal,
    // then runs `body`.
    std::string PlaceInstaller(const std::string& sku, const std::string& file, const std::string& body = "exit 0\n")
    {
        const std::string script = "#!/bin/sh\necho \"$#:$*\" >> '" + (temp / file) + ".journal'\n" + body;
        std::string path = DownloadPath(file);
        WriteFile(path, script);
        WriteFile(path + ".confirm", FormatConfirmText(static_cast<std::int64_t>(script.size()), Md5(script)));
        Resource described = Described(sku, file);
        described.size = static_cast<std::int64_t>(script.size());
        described.checksum = Md5(script);
        Publish(described);
        return path;
    }
    std::string RunJournal(const std::string& file) const { return ReadFile(temp / (file + ".journal")); }

    // Calls ProcessCompletedInstallers until a line holds `text`; the bound only ends a hang.
    bool ProcessUntilLogged(const std::string& text)
    {
        return lumbra_test::WaitUntil(
            [&] {
                manager->ProcessCompletedInstallers();
                return Logged(text);
            },
            lumbra_test::kHangBound, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    }
    static bool WaitFor(const std::function<bool()>& done) { return lumbra_test::WaitUntil(done); }
};

TEST_F(TickTest, RefusalsAndTheirRecords)
{
    struct Case
    {
        const char* what;
        std::function<void(TickTest&)> prepare;
        std::function<bool(Manager&)> operation;
        bool result;
        const char* line; // the whole record, with its channel and severity
        UpdateStatus after;
    };
    const Case cases[] = {
        {"download of an unknown product", nullptr, [](Manager& m) { return m.LaunchDownload("NONE", false); }, false,
         "| download |  <error> Could not find product info for NONE while launching download",
         UpdateStatus::UpdateNeeded},
        {"installer of an unknown product", nullptr, [](Manager& m) { return m.LaunchInstaller("NONE", true); }, false,
         "| download |  <error> Could not find product info for NONE while launching install",
         UpdateStatus::UpdateNeeded},
        {"stop of an unknown product", nullptr, [](Manager& m) { return m.StopDownload("NONE", true); }, false,
         "| download |  <error> Could not find product info for NONE while stopping download",
         UpdateStatus::UpdateNeeded},
        {"download when up to date", [](TickTest& t) { t.manager->RefreshProduct("S", "2.0.0.0"); },
         [](Manager& m) { return m.LaunchDownload("S", false); }, false,
         "| download |  <warning> Attempt to launch download for Soft S (S) but status is up-to-date",
         UpdateStatus::UpToDate},
        {"installer while paused",
         [](TickTest& t) {
             WriteFile(t.DownloadPath("setup.bin.part"), "partial");
             t.manager->RefreshProduct("S");
         },
         [](Manager& m) { return m.LaunchInstaller("S", true); }, false,
         "| download |  <warning> Attempt to launch installer for Soft S (S) but installer is not available.",
         UpdateStatus::DownloadPaused},
        {"forced download while the install thread holds the installer",
         [](TickTest& t) { t.manager->GetProduct("S").installer.SetStatus(UpdateStatus::InstallInProgress); },
         [](Manager& m) { return m.LaunchDownload("S", true); }, false,
         "| download |  <warning> Attempt to launch download for Soft S (S) but status is install in progress",
         UpdateStatus::InstallInProgress},
        {"download after a failed one: cleaned, then accepted",
         [](TickTest& t) {
             WriteFile(t.DownloadPath("setup.bin.part"), "partial");
             t.manager->RefreshProduct("S");
             t.manager->GetProduct("S").installer.SetStatus(UpdateStatus::DownloadFailed);
         },
         [](Manager& m) { return m.LaunchDownload("S", false); }, true,
         "| download |  <info> Launch download for Soft S (S)", UpdateStatus::DownloadInProgress},
    };
    PublishProduct("S", "setup.bin");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MakeManager();
        manager->SetProducts({"S"});
        manager->RefreshProduct("S");
        if (c.prepare)
            c.prepare(*this);
        const std::size_t mark = log.Lines().size();
        EXPECT_EQ(c.operation(*manager), c.result);
        const std::vector<std::string> lines = log.Lines();
        bool found = false;
        for (std::size_t i = mark; i < lines.size(); ++i)
            found = found || lines[i].find(c.line) != std::string::npos;
        EXPECT_TRUE(found) << c.line;
        EXPECT_EQ(Status("S"), c.after);
        manager.reset();
        std::filesystem::remove_all(Downloads());
    }
}

TEST_F(TickTest, InstallCompleteFiresOnEveryTickAndChangesAreLogged)
{
    PublishProduct("S", "setup.bin");
    MakeManager();
    manager->SetProducts({"S"});
    manager->RefreshProduct("S");
    manager->GetProduct("S").installer.SetStatus(UpdateStatus::InstallComplete);
    journal.events.clear();
    for (int tick = 0; tick < 3; ++tick)
        manager->UpdateStates();
    EXPECT_EQ(journal.events, (std::vector<std::string>{"product S", "product S", "product S"}));
    EXPECT_FALSE(Logged("State for product"));

    // A download that fails (the installer is not served): one change line naming "<error>", one event.
    manager->GetProduct("S").installer.SetStatus(UpdateStatus::UpdateNeeded);
    ASSERT_TRUE(manager->LaunchDownload("S", false));
    journal.events.clear();
    ASSERT_TRUE(TickWhile("S", UpdateStatus::DownloadInProgress));
    EXPECT_EQ(Status("S"), UpdateStatus::DownloadFailed);
    EXPECT_EQ(Messages("State for product"),
              std::vector<std::string>{"State for product Soft S (sku=S) switch from download in progress to <error>"});
    // (Progress events may come first, while the request is under way.)
    EXPECT_EQ(std::count(journal.events.begin(), journal.events.end(), "product S"), 1);
}

TEST_F(TickTest, InstallerRunsSilentlyThroughTheInstallThread)
{
    const std::string path = PlaceInstaller("S", "setup.sh");
    MakeManager();
    manager->SetProducts({"S"});
    manager->RefreshProduct("S");
    ASSERT_EQ(Status("S"), UpdateStatus::InstallerAvailable);

    ASSERT_TRUE(manager->LaunchInstaller("S", true));
    EXPECT_EQ(Status("S"), UpdateStatus::InstallerStart);
    manager->UpdateStates();
    EXPECT_FALSE(Messages("State for product Soft S (sku=S) switch from installer start to ").empty());
    journal.events.clear();
    ASSERT_TRUE(ProcessUntilLogged("Installation of "));
    EXPECT_EQ(Messages("Installation of "), std::vector<std::string>{"Installation of Soft S (\"" + path +
                                                                     "\") complete with status install complete"});
    EXPECT_EQ(RunJournal("setup.sh"), "1:/SILENT\n");
    // The product was told about, then refreshed (its confirmed installer is still there).
    ASSERT_FALSE(journal.events.empty());
    EXPECT_EQ(journal.events.front(), "product S");
    EXPECT_EQ(Status("S"), UpdateStatus::InstallerAvailable);
}

// The forged-confirm race of a process that may rename files in Downloads: the moment the tick puts the verified
// download's confirm file in place, a script of its own and a confirm file vouching for it are renamed over both
// (ConfirmForger). The install checks the bytes against the description the manager received, refuses (the
// window's "Install failed.") and runs nothing, leaving the files as they are; so does a later run of the
// manager that finds them as an earlier download (a resumed install).
TEST_F(TickTest, AForgedConfirmFileNeverRunsItsFile)
{
    const std::string script = "#!/bin/sh\necho \"$#:$*\" >> '" + temp / "setup.sh.journal" + "'\nexit 0\n";
    std::string forged = "#!/bin/sh\necho \"$#:$*\" >> '" + temp / "forged.journal" + "'\nexit 0\n";
    // Of the same size: only the bytes tell them apart.
    forged += std::string(script.size() - forged.size() - 1, '#') + "\n";
    const std::string path = DownloadPath("setup.sh");
    Resource resource = Described("S", "setup.sh");
    resource.size = static_cast<std::int64_t>(script.size());
    resource.checksum = Md5(script);
    Publish(resource);
    server.SetRoute("/files/setup.sh", FileReply(script));
    std::filesystem::create_directories(Downloads());
    ConfirmForger forger(path, forged);
    MakeManager();
    manager->SetProducts({"S"});
    manager->RefreshProduct("S");
    ASSERT_TRUE(manager->LaunchDownload("S", true));
    ASSERT_TRUE(TickWhile("S", UpdateStatus::DownloadInProgress));
    ASSERT_EQ(Status("S"), UpdateStatus::InstallerAvailable);
    ASSERT_TRUE(forger.WaitUntilSwapped(lumbra_test::kHangBound)) << forger.Error();

    for (const bool laterRun : {false, true})
    {
        SCOPED_TRACE(laterRun ? "a later run" : "the run that downloaded");
        if (laterRun)
        {
            manager.reset();
            MakeManager();
            manager->SetProducts({"S"});
            manager->RefreshProduct("S");
        }
        // The forged pair agrees with itself: the status computation takes it for a finished download.
        manager->UpdateStates();
        ASSERT_EQ(Status("S"), UpdateStatus::InstallerAvailable);
        const std::size_t mark = log.Lines().size();
        ASSERT_TRUE(manager->LaunchInstaller("S", true));
        manager->UpdateStates();
        ASSERT_TRUE(WaitFor([&] {
            manager->ProcessCompletedInstallers();
            return !MessagesSince(mark, "Installation of ").empty();
        }));
        EXPECT_EQ(MessagesSince(mark, "Installation of "),
                  std::vector<std::string>{"Installation of Soft S (\"" + path + "\") complete with status error"});
        EXPECT_EQ(MessagesSince(mark, "Refused to run "),
                  std::vector<std::string>{"Refused to run \"" + path + "\": its checksum " + Md5(forged) +
                                           " differs from the described checksum " + Md5(script)});
        EXPECT_FALSE(std::filesystem::exists(temp / "forged.journal"));
        EXPECT_FALSE(std::filesystem::exists(temp / "setup.sh.journal"));
        EXPECT_EQ(ReadFile(path), forged);
        EXPECT_TRUE(std::filesystem::exists(path + ".confirm"));
    }
}

TEST_F(TickTest, FullInstallQueueFailsTheProductInsteadOfLeavingItWaiting)
{
    const std::string go = temp / "go";
    const std::string started = temp / "started";
    // Holds the install thread until the test lets it go (the bound, about a minute, only ends a hang).
    PlaceInstaller("A", "slow.sh",
                   "touch '" + started + "'\ni=0\nwhile [ ! -e '" + go +
                       "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\nexit 0\n");
    const std::string quick = PlaceInstaller("B", "quick.sh");
    MakeManager();
    manager->SetProducts({"A", "B"});
    manager->RefreshAll();
    ASSERT_TRUE(manager->LaunchInstaller("A", true));
    manager->UpdateStates();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(started); }));

    // Fill the pending queue while the worker is busy.
    std::vector<std::unique_ptr<Installer>> others;
    for (int i = 0; i < 32; ++i)
    {
        others.push_back(std::make_unique<Installer>());
        ASSERT_TRUE(InstallThread::Enqueue(others.back().get())) << i;
    }
    ASSERT_TRUE(manager->LaunchInstaller("B", true));
    manager->UpdateStates();
    EXPECT_EQ(Status("B"), UpdateStatus::Error);
    EXPECT_EQ(Messages("Could not queue the installer"),
              std::vector<std::string>{"Could not queue the installer \"" + quick +
                                       "\" of Soft B (B): the install queue is full"});
    EXPECT_FALSE(Messages("State for product Soft B (sku=B) switch from installer start to error").empty());

    WriteFile(go, "");
    // Installers of no product come back too and are named.
    EXPECT_TRUE(ProcessUntilLogged("Could not find product information for \"\" to process completed installer"));
    EXPECT_TRUE(RunJournal("quick.sh").empty());
    manager.reset(); // waits for the worker's round, before the other installers go
}

TEST_F(TickTest, LaunchAllStartsDownloadsAndInstallers)
{
    PlaceInstaller("A", "setup.sh");
    PublishProduct("B", "missing.bin");
    PublishProduct("C", "other.bin");
    MakeManager();
    manager->SetProducts({"A", "B", "C"});
    manager->RefreshAll();
    manager->RefreshProduct("C", "2.0.0.0");
    manager->LaunchAll();
    EXPECT_EQ(Status("A"), UpdateStatus::InstallerStart);
    EXPECT_EQ(Status("B"), UpdateStatus::DownloadInProgress);
    EXPECT_EQ(Status("C"), UpdateStatus::UpToDate);
}

TEST_F(TickTest, FullRefreshKeepsRecordsTheInstallThreadPointsTo)
{
    PlaceInstaller("Q", "setup.sh");
    PublishProduct("R", "other.bin");
    MakeManager();
    manager->SetProducts({"Q", "R"});
    manager->RefreshAll();
    ASSERT_EQ(Status("Q"), UpdateStatus::InstallerAvailable);
    ASSERT_TRUE(manager->LaunchInstaller("Q", false));

    manager->SetProducts({});
    manager->RefreshAll();
    EXPECT_THROW(manager->GetProduct("R"), std::out_of_range);
    ASSERT_EQ(Status("Q"), UpdateStatus::InstallerStart);

    manager->UpdateStates();
    ASSERT_TRUE(WaitFor([&] { return Status("Q") == UpdateStatus::InstallComplete; }));
    // Ran, but not taken back yet: still pointed to.
    manager->RefreshAll();
    ASSERT_EQ(manager->GetProductCount(), 1U);
    EXPECT_EQ(RunJournal("setup.sh"), "0:\n");

    ASSERT_TRUE(ProcessUntilLogged("Installation of Soft Q"));
    manager->RefreshAll();
    EXPECT_EQ(manager->GetProductCount(), 0U);
}
} // namespace
