/*
 * Drives UpdateFlow between a FakeUpdateDriver and a recording window to check how Start,
 * product-changed events, timer ticks, Fail and the Launch Installer button turn the first
 * product's status into window text, progress, buttons, close requests, quit and relaunch flags,
 * and driver calls. Row wires a driver, a view and the flow, plus a listener that hands engine
 * events to the flow. StartWith brings a flow to a known phase and then wipes every record, so
 * each check sees only the step under test. Case names give statuses by number, as in the "Update
 * status not handled" output, e.g. 2 is UpdateNeeded, 6 InstallerAvailable, 9 InstallComplete.
 */
#include "updater/src/UpdateFlow.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/updater/support/FakeUpdateDriver.h"

namespace
{
using lumbra_test::updater::FakeUpdateDriver;
using Velmaro::Updater::ProductChangedListener;
using Velmaro::Updater::UpdateFlow;
using Velmaro::Updater::UpdateStatus;
using Statuses = std::vector<UpdateStatus>;

// What the flow did to the window since the last Clear.
struct RecordingView : Velmaro::Updater::IUpdaterView
{
    std::string message; // last text set; "" when none
    // Every value pushed is kept in order, so a test can tell one push of 0.25 from none at all.
    std::vector<double> progress;
    // nullopt means ShowButtons was not called since the last Clear, which is different from a
    // call with false.
    std::optional<bool> buttons;
    int closes = 0;
    std::optional<bool> onTop;

    void SetMessage(const std::string& text) override { message = text; }
    void SetProgress(double value) override { progress.push_back(value); }
    void ShowButtons(bool show) override { buttons = show; }
    void RequestClose() override { ++closes; }
    void SetAlwaysOnTop(bool top) override { onTop = top; }
    // Assigning a default-built object resets every field at once, including the close count.
    void Clear() { *this = RecordingView{}; }
};

// Forwards the engine's event to the flow, as the window does.
struct FlowListener : ProductChangedListener
{
    // Must point at a live flow before the driver fires an event; Row's constructor sets it.
    UpdateFlow* flow = nullptr;
    void HandleEvent(const Velmaro::UpdateManager::ProductChangedEvent&) override { flow->OnProductChanged(); }
};

// A driver, a window and the flow between them.
struct Row
{
    Row() { listener.flow = &flow; }

    // A started flow (status 2, forced download accepted), then `events` fired in order; the view forgets it all.
    void StartWith(const Statuses& events)
    {
        // ASSERT in a void helper only leaves the helper, so callers wrap StartWith in
        // ASSERT_NO_FATAL_FAILURE to stop the test case too.
        ASSERT_TRUE(flow.Start(listener));
        for (const UpdateStatus status : events)
            driver.Change(status);
        // Start has already set "Downloading latest version..." and made SetProducts and
        // RefreshProduct calls; clearing here keeps those out of every later expectation.
        view.Clear();
        driver.calls.clear();
        out.str("");
    }

    FakeUpdateDriver driver;
    RecordingView view;
    std::ostringstream out;
    // The flow is built from driver, view and out, which are declared above it because members are
    // constructed in declaration order.
    UpdateFlow flow{driver, view, "S", out};
    FlowListener listener;
};

class Flow : public ::testing::Test, protected Row
{
protected:
    int Count(const std::string& call) const
    {
        return static_cast<int>(std::count(driver.calls.begin(), driver.calls.end(), call));
    }
};

TEST_F(Flow, StartRefusesUnusableStatusesAndARefusedDownload)
{
    struct Case
    {
        const char* name;
        bool present;
        UpdateStatus status;
        bool downloadAccepted;
        bool started;
    };
    // The download is asked for with force unless the status is Unknown, PlatformNotSupported or
    // Error (checked below), so "download refused" asks but still fails, and UpToDate still
    // starts. A failed start registers no listener and sets no message.
    const Case cases[] = {
        {"no record", false, UpdateStatus::Unknown, true, false},
        {"unknown", true, UpdateStatus::Unknown, true, false},
        {"platform not supported", true, UpdateStatus::PlatformNotSupported, true, false},
        {"error", true, UpdateStatus::Error, true, false},
        {"download refused", true, UpdateStatus::UpdateNeeded, false, false},
        {"update needed", true, UpdateStatus::UpdateNeeded, true, true},
        {"up to date still downloads", true, UpdateStatus::UpToDate, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeUpdateDriver fake;
        fake.product.present = c.present;
        fake.product.status = c.status;
        fake.launchDownloadAnswer = c.downloadAccepted;
        RecordingView recording;
        // Each row gets a fresh fake and window, but shares the fixture's out stream and listener.
        UpdateFlow starting(fake, recording, "S", out);
        EXPECT_EQ(starting.Start(listener), c.started);
        EXPECT_EQ(fake.listeners.size(), c.started ? 1U : 0U);
        EXPECT_EQ(recording.message, c.started ? "Downloading latest version..." : "");
        // Whatever the outcome, the first two calls are SetProducts and then RefreshProduct for
        // SKU "S".
        EXPECT_EQ(fake.calls.front(), "SetProducts S");
        EXPECT_EQ(fake.calls.at(1), "RefreshProduct S");
        const bool asked =
            std::find(fake.calls.begin(), fake.calls.end(), "LaunchDownload S force") != fake.calls.end();
        EXPECT_EQ(asked, c.status != UpdateStatus::Unknown && c.status != UpdateStatus::PlatformNotSupported &&
                             c.status != UpdateStatus::Error);
    }
}

struct Expected
{
    std::string message;
    std::vector<double> progress;
    std::optional<bool> buttons;
    bool quit = false;
    bool relaunch = false;
    int closes = 0;
    std::string out;
    std::vector<std::string> calls;
};

// Defaults: nothing shown, nothing asked for.
Expected Shows(std::string message, std::vector<double> progress = {}, std::optional<bool> buttons = std::nullopt,
               bool quit = false, bool relaunch = false, int closes = 0, std::string out = "",
               std::vector<std::string> calls = {})
{
    return Expected{std::move(message), std::move(progress), buttons, quit, relaunch, closes,
                    std::move(out),     std::move(calls)};
}

struct EventCase
{
    const char* name;
    Statuses before;
    UpdateStatus status;
    double installerProgress;
    Expected expected;
};

TEST_F(Flow, ProductChangedActsOnTheFirstProductsStatus)
{
    const std::string downloading = "Downloading latest version...";
    const std::string installing = "Install in progress...";
    const std::string installFailed = "Install failed.";
    const std::string updateFailed = "Update failed.";
    const std::string launch = "LaunchInstaller S silent";
    // Launching the installer (6) splits the table. Before it, 5 or 11 show "Update failed." with
    // progress 0.0. After it, the same statuses, or a 2 meaning the installer file is gone, show
    // "Install failed." with the buttons. After 9 has been seen, a 2 only sets quit and relaunch,
    // with no close. A status with no branch writes "Update status not handled: N" to out.
    const EventCase cases[] = {
        {"2", {}, UpdateStatus::UpdateNeeded, -1, Shows(downloading, {0.25})},
        {"3", {}, UpdateStatus::DownloadInProgress, -1, Shows(downloading, {0.25})},
        {"5 before launch", {}, UpdateStatus::DownloadFailed, -1, Shows(updateFailed, {0.0})},
        {"11 before launch", {}, UpdateStatus::Error, -1, Shows(updateFailed, {0.0})},
        {"5 after launch",
         {UpdateStatus::InstallerAvailable},
         UpdateStatus::DownloadFailed,
         -1,
         Shows(installFailed, {0.0}, true)},
        {"11 after launch",
         {UpdateStatus::InstallerAvailable},
         UpdateStatus::Error,
         -1,
         Shows(installFailed, {0.0}, true)},
        {"2 after launch: the file vanished",
         {UpdateStatus::InstallerAvailable},
         UpdateStatus::UpdateNeeded,
         -1,
         Shows(installFailed, {0.0}, true)},
        {"2 after the install completed",
         {UpdateStatus::InstallerAvailable, UpdateStatus::InstallComplete},
         UpdateStatus::UpdateNeeded,
         -1,
         Shows("", {}, {}, true, true)},
        {"6 launches silently",
         {},
         UpdateStatus::InstallerAvailable,
         -1,
         Shows(installing, {-1.0}, {}, false, false, 0, "", {launch})},
        {"6 twice launches once", {UpdateStatus::InstallerAvailable}, UpdateStatus::InstallerAvailable, -1, Shows("")},
        {"8 indeterminate", {}, UpdateStatus::InstallInProgress, -1, Shows(installing)},
        {"8 with progress", {}, UpdateStatus::InstallInProgress, 0.5, Shows(installing, {0.5})},
        {"9", {}, UpdateStatus::InstallComplete, -1, Shows("", {}, {}, true, true, 1, "", {"CleanInstaller S"})},
        {"0", {}, UpdateStatus::Unknown, -1, Shows("", {}, {}, false, false, 0, "Update status not handled: 0")},
        {"1", {}, UpdateStatus::UpToDate, -1, Shows("", {}, {}, false, false, 0, "Update status not handled: 1")},
        {"4", {}, UpdateStatus::DownloadPaused, -1, Shows("", {}, {}, false, false, 0, "Update status not handled: 4")},
        {"7", {}, UpdateStatus::InstallerStart, -1, Shows("", {}, {}, false, false, 0, "Update status not handled: 7")},
        {"10",
         {},
         UpdateStatus::PlatformNotSupported,
         -1,
         Shows("", {}, {}, false, false, 0, "Update status not handled: 10")},
    };
    for (const EventCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Row row;
        // Statuses 2 and 3 push this download progress, so they expect {0.25}.
        row.driver.product.downloadProgress = 0.25;
        ASSERT_NO_FATAL_FAILURE(row.StartWith(c.before));
        // -1 marks indeterminate progress: status 8 then sets only the message, while 0.5 also
        // pushes 0.5 to the bar.
        row.driver.product.installerProgress = c.installerProgress;
        row.driver.Change(c.status);

        EXPECT_EQ(row.view.message, c.expected.message);
        EXPECT_EQ(row.view.progress, c.expected.progress);
        EXPECT_EQ(row.view.buttons, c.expected.buttons);
        EXPECT_EQ(row.flow.IsQuitRequested(), c.expected.quit);
        EXPECT_EQ(row.flow.IsRelaunchRequested(), c.expected.relaunch);
        EXPECT_EQ(row.view.closes, c.expected.closes);
        EXPECT_EQ(row.out.str(), c.expected.out);
        EXPECT_EQ(row.driver.calls, c.expected.calls);
    }
}

TEST_F(Flow, RefusedSilentLaunchIsAnInstallFailure)
{
    // A refused silent launch leaves the flow in the install-failed state with buttons, not
    // quitting.
    driver.launchInstallerAnswer = false;
    StartWith({});
    driver.Change(UpdateStatus::InstallerAvailable);
    EXPECT_EQ(view.message, "Install failed.");
    EXPECT_EQ(view.buttons, true);
    EXPECT_FALSE(flow.IsQuitRequested());
}

struct TickCase
{
    const char* name;
    Statuses before;
    UpdateStatus status;
    double installerProgress;
    Expected expected;
};

TEST_F(Flow, TickFollowsProgressAndEndsFailures)
{
    const std::string installFailed = "Install failed.";
    const TickCase cases[] = {
        {"3 follows the download", {}, UpdateStatus::DownloadInProgress, -1, Shows("", {0.25})},
        {"8 indeterminate", {}, UpdateStatus::InstallInProgress, -1, Shows("")},
        {"8 with progress", {}, UpdateStatus::InstallInProgress, 0.75, Shows("", {0.75})},
        {"5 before launch says so", {}, UpdateStatus::DownloadFailed, -1, Shows("Update failed.")},
        {"11 before launch says so", {}, UpdateStatus::Error, -1, Shows("Update failed.")},
        {"11 after launch",
         {UpdateStatus::InstallerAvailable},
         UpdateStatus::Error,
         -1,
         Shows(installFailed, {}, true)},
        {"2 after launch",
         {UpdateStatus::InstallerAvailable},
         UpdateStatus::UpdateNeeded,
         -1,
         Shows(installFailed, {}, true)},
        {"2 before launch", {}, UpdateStatus::UpdateNeeded, -1, Shows("")},
        {"after 9 every tick closes",
         {UpdateStatus::InstallerAvailable, UpdateStatus::InstallComplete},
         UpdateStatus::UpdateNeeded,
         -1,
         Shows("", {}, {}, true, true, 1)},
    };
    for (const TickCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Row row;
        row.driver.product.downloadProgress = 0.25;
        ASSERT_NO_FATAL_FAILURE(row.StartWith(c.before));
        // Setting the status directly, without Change, means no event fires, so only the tick's
        // own polling can see the new status.
        row.driver.product.status = c.status; // changed without an event
        row.driver.product.installerProgress = c.installerProgress;
        row.flow.OnTimer();

        // Every tick makes exactly these two driver calls, in this order, whatever the status.
        EXPECT_EQ(row.driver.calls, (std::vector<std::string>{"UpdateStates", "ProcessCompletedInstallers"}));
        EXPECT_EQ(row.view.message, c.expected.message);
        EXPECT_EQ(row.view.progress, c.expected.progress);
        EXPECT_EQ(row.view.buttons, c.expected.buttons);
        EXPECT_EQ(row.flow.IsQuitRequested(), c.expected.quit);
        EXPECT_EQ(row.view.closes, c.expected.closes);
        // The second tick doubles the close count, so once the install has completed each tick
        // asks to close again; rows without a close stay at 0.
        row.flow.OnTimer();
        EXPECT_EQ(row.view.closes, 2 * c.expected.closes) << "the close request repeats on every tick";
    }
}

TEST_F(Flow, EventInsideTheTickEndsInTheSameTick)
{
    StartWith({});
    // The fake fires the product-changed event from inside UpdateStates, so the failure is shown
    // within the same OnTimer call.
    driver.onUpdateStates = [this] { driver.product.status = UpdateStatus::DownloadFailed; };
    driver.fireOnUpdateStates = true;
    flow.OnTimer();
    EXPECT_EQ(view.message, "Update failed.");
    EXPECT_EQ(view.closes, 0) << "the message stays to be read";

    // A completed installer comes back through ProcessCompletedInstallers: clean-up, relaunch, close.
    FakeUpdateDriver fake;
    RecordingView recording;
    UpdateFlow completing(fake, recording, "S", out);
    FlowListener forward;
    forward.flow = &completing;
    ASSERT_TRUE(completing.Start(forward));
    fake.Change(UpdateStatus::InstallerAvailable);
    fake.product.status = UpdateStatus::InstallComplete;
    fake.fireOnCompletedInstallers = true;
    completing.OnTimer();
    EXPECT_TRUE(completing.IsRelaunchRequested());
    EXPECT_EQ(recording.closes, 2) << "the handler's close and the tick's";
}

TEST_F(Flow, LaunchInstallerButtonRefreshesAndDropsAlwaysOnTopOnlyWhenAccepted)
{
    for (const bool accepted : {true, false})
    {
        SCOPED_TRACE(accepted);
        FakeUpdateDriver fake;
        fake.launchInstallerAnswer = accepted;
        RecordingView recording;
        UpdateFlow tested(fake, recording, "S", out);
        // Called without Start: the button alone refreshes and launches interactively.
        // Always-on-top is dropped only when the driver accepts, and nullopt below means
        // SetAlwaysOnTop was never called.
        tested.OnLaunchInstaller();
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"RefreshProduct S", "LaunchInstaller S interactive"}));
        EXPECT_EQ(recording.onTop, accepted ? std::optional<bool>(false) : std::nullopt);
    }
}

// "Update failed." stays on screen for the count-down, then the program ends by itself; the ticks are the
// clock, so the test counts them.
TEST_F(Flow, UpdateFailedStaysForTheCountDownThenQuits)
{
    StartWith({});
    driver.Change(UpdateStatus::DownloadFailed);
    // Ticks 1 to kFailureShownTicks - 1 keep the message and do not quit; the next tick quits and
    // closes once.
    for (int tick = 1; tick < UpdateFlow::kFailureShownTicks; ++tick)
    {
        flow.OnTimer();
        ASSERT_FALSE(flow.IsQuitRequested()) << tick;
    }
    EXPECT_EQ(view.message, "Update failed.");
    EXPECT_EQ(view.closes, 0);
    flow.OnTimer();
    EXPECT_TRUE(flow.IsQuitRequested());
    EXPECT_EQ(view.closes, 1);

    // A tick that fails in the driver every time cannot hold the quit back: the window's guard calls Fail().
    Row failing;
    ASSERT_NO_FATAL_FAILURE(failing.StartWith({}));
    failing.flow.Fail();
    failing.driver.onUpdateStates = [] { throw std::runtime_error("broken"); };
    for (int tick = 0; tick < UpdateFlow::kFailureShownTicks; ++tick)
    {
        EXPECT_THROW(failing.flow.OnTimer(), std::runtime_error);
        failing.flow.Fail();
    }
    EXPECT_TRUE(failing.flow.IsQuitRequested());
}

TEST_F(Flow, FailEndsByWhatHappenedSoFar)
{
    StartWith({});
    // Fail chooses by phase: before launch it says "Update failed." and leaves quitting to the
    // count-down; after launch it shows "Install failed." with buttons; after completion it shows
    // nothing and asks to relaunch.
    flow.Fail();
    EXPECT_EQ(view.message, "Update failed.");
    EXPECT_FALSE(flow.IsQuitRequested()) << "said first, quit after the count-down";

    // Each StartWith runs Start again on the same fixture flow and clears the records before the
    // next Fail.
    StartWith({UpdateStatus::InstallerAvailable});
    flow.Fail();
    EXPECT_EQ(view.message, "Install failed.");
    EXPECT_EQ(view.buttons, true);

    StartWith({UpdateStatus::InstallComplete});
    flow.Fail();
    EXPECT_EQ(view.message, "");
    EXPECT_EQ(view.buttons, std::nullopt);
    EXPECT_TRUE(flow.IsRelaunchRequested());
}
} // namespace
