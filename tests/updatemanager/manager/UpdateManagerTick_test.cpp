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
    // Publishes product `sku` ("Soft <sku>", version 2.0.0.0) whose installer is /files/<file>.
    void PublishProduct(const std::string& sku, const std::string& file)
    {
        Resource resource;
        resource.sku = sku;
        resource.name = "Soft " + sku;
        resource.permalink = server.Url("/files/" + file);
        resource.checksum = Md5("unused");
        Publish(resource);
    }
    // A confirmed installer script in Downloads: records "$#:$*" in <temp>/<file>.journal, then runs `body`.
    std::string PlaceInstaller(const std::string& file, const std::string& body = "exit 0\n")
    {
        const std::string script = "#!/bin/sh\necho \"$#:$*\" >> '" + (temp / file) + ".journal'\n" + body;
        std::string path = DownloadPath(file);
        WriteFile(path, script);
        WriteFile(path + ".confirm", FormatConfirmText(static_cast<std::int64_t>(script.size()), Md5(script)));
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
    PublishProduct("S", "setup.sh");
    const std::string path = PlaceInstaller("setup.sh");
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

TEST_F(TickTest, FullInstallQueueFailsTheProductInsteadOfLeavingItWaiting)
{
    PublishProduct("A", "slow.sh");
    PublishProduct("B", "quick.sh");
    const std::string go = temp / "go";
    const std::string started = temp / "started";
    // Holds the install thread until the test lets it go (the bound, about a minute, only ends a hang).
    PlaceInstaller("slow.sh", "touch '" + started + "'\ni=0\nwhile [ ! -e '" + go +
                                  "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\nexit 0\n");
    const std::string quick = PlaceInstaller("quick.sh");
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
    PublishProduct("A", "setup.sh");
    PublishProduct("B", "missing.bin");
    PublishProduct("C", "other.bin");
    PlaceInstaller("setup.sh");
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
    PublishProduct("Q", "setup.sh");
    PublishProduct("R", "other.bin");
    PlaceInstaller("setup.sh");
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
