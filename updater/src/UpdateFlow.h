#pragma once

#include <ostream>
#include <string>

#include "updater/src/UpdateDriver.h"

namespace Velmaro::Updater
{
// What the flow does to the window.
class IUpdaterView
{
public:
    virtual ~IUpdaterView() = default;
    virtual void SetMessage(const std::string& text) = 0;
    virtual void SetProgress(double progress) = 0;
    virtual void ShowButtons(bool show) = 0;
    // closeButtonPressed: asks the application to quit (posted to the message loop).
    virtual void RequestClose() = 0;
    virtual void SetAlwaysOnTop(bool onTop) = 0;
};

// The window's decisions, apart from JUCE: start, the product-changed handler, the 50 ms tick and the
// "Launch Installer" button, by the status of the first product. Messages: "Downloading latest version...",
// "Install in progress...", "Install failed.", "Update failed."; an unhandled status writes "Update status not
// handled: " + the number (no line end) to `out`.
//
// Failure rulings kept here: after the installer was launched, status 2 (its file vanished) is an install
// failure like 5 and 11 ("Install failed." and the buttons), unless the install completed (relaunch
// requested), where status 2 follows the clean-up and is ignored. An exception out of a driver call is caught
// by the caller of these operations (UpdaterWindow), logged, and ends as Fail().
//
// Threads: message thread only.
class UpdateFlow
{
public:
    // "Update failed." stays this many ticks (5 s at 50 ms) before the program ends by itself, so that it can
    // be read; the user may close the window sooner. "Install failed." stays until the user acts.
    static constexpr int kFailureShownTicks = 100;

    UpdateFlow(IUpdateDriver& driver, IUpdaterView& view, std::string sku, std::ostream& out);

    // Start steps 2 to 6: SetProducts({sku}), RefreshProduct, adds `listener`, reads the status; 0, 10 or 11
    // answer false (exit code 1, no window); a refused forced download answers false; else message
    // "Downloading latest version..." and true. The caller then shows the window and starts the timer.
    bool Start(ProductChangedListener& listener);
    // Removes `listener` (the window's Stop and destructor).
    void Stop(ProductChangedListener& listener);

    // The product-changed table (HandleEvent).
    void OnProductChanged();
    // One tick: the count-down of a shown "Update failed." (the quit once it ends), UpdateStates,
    // ProcessCompletedInstallers, the progress and failure checks, then RequestClose when a quit was requested
    // (on every tick until the loop ends).
    void OnTimer();
    // "Launch Installer": RefreshProduct, LaunchInstaller(silent false); on true SetAlwaysOnTop(false).
    void OnLaunchInstaller();
    // The failure end for an unexpected error: "Install failed." and the buttons after a launch, else
    // "Update failed." and a quit kFailureShownTicks ticks later.
    void Fail();

    bool IsQuitRequested() const;
    bool IsRelaunchRequested() const;
    bool IsInstallerLaunched() const;

private:
    // 5, 11 (and 2 after a launch): "Install failed." and the buttons once the installer was launched, else
    // "Update failed." and the count-down to the quit; the product-changed handler also sets the progress to 0.
    void ShowFailure(bool fromEvent);

    IUpdateDriver& mDriver;
    IUpdaterView& mView;
    std::string mSku;
    std::ostream& mOut;
    bool mQuitRequested = false;
    bool mRelaunchRequested = false;
    bool mInstallerLaunched = false;
    int mFailureTicksLeft = 0; // above 0 while "Update failed." is shown before the quit
};
} // namespace Velmaro::Updater
