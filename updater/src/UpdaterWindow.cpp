/*
 * Hosts UpdateFlow in a JUCE window that serves as the flow's view, its product-changed listener
 * and its timer. Each of these entries becomes one flow call. Start must succeed before the window
 * joins the desktop; from then on the timer drives OnTimer every 50 ms until Stop or destruction.
 * The button, product-change and tick entries run through Guarded, which logs an exception and
 * hands the flow its failure path.
 */
#include "updater/src/UpdaterWindow.h"

#include <exception>
#include <iostream>

#include "updatemanager/src/log/UpdateManagerLog.h"
#include "updatemanager/src/resources/ServerConfig.h"

namespace Velmaro::Updater
{
namespace
{
constexpr int kWidth = 300;
constexpr int kHeight = 100;
constexpr int kTickMs = 50;

// The log call is wrapped because it runs inside catch blocks and from the noexcept Guarded, where
// an escaping exception would end the program.
void LogFailure(const char* where, const char* what)
{
    try
    {
        UPDATER_LOG(App, error) << "Update window: " << where << " failed: " << what;
    }
    catch (...)
    {
        // Nothing more can be done about a log that cannot write.
    }
}
} // namespace

UpdaterWindow::UpdaterWindow(const std::string& sku)
    : UpdaterWindow(sku, std::make_unique<ManagerDriver>(UpdateManager::GetResourcesServerUrl()))
{
}

// The window joins the desktop only once Start succeeds: a start that fails leaves no window of ours anywhere.
UpdaterWindow::UpdaterWindow(const std::string& sku, std::unique_ptr<IUpdateDriver> driver)
    : juce::DocumentWindow("Auto Update", juce::Colour(0xFFD3D3D3), juce::DocumentWindow::closeButton, false),
      mPanel(
          "main", [this] { OnLaunchInstaller(); }, [this] { closeButtonPressed(); }),
      mDriver(std::move(driver)),
      mSku(sku),
      mFlow(*mDriver, *this, sku, std::cout)
{
}

UpdaterWindow::~UpdaterWindow()
{
    // Stop runs first so that no tick or product event reaches the flow while members are torn
    // down. The panel is then detached, since it is a member the window does not own.
    Stop();
    clearContentComponent();
}

bool UpdaterWindow::Start()
{
    try
    {
        // The panel's size is set first because centreWithSize below reads it back.
        mPanel.setBounds(0, 0, kWidth, kHeight);
        // On false the window has not joined the desktop yet, so there is nothing to undo.
        if (!mFlow.Start(*this))
            return false;
        setUsingNativeTitleBar(true);
        // Before the window joins the desktop: turned on afterwards, it would be made again under a close request
        // already sent to the first one.
        setAlwaysOnTop(true);
        centreWithSize(mPanel.getWidth(), mPanel.getHeight());
        addToDesktop();
        setVisible(true);
        // Non-owned: the panel is a member destroyed with the window, so the window must not
        // delete it.
        setContentNonOwned(&mPanel, true);
        toFront(true);
        startTimer(kTickMs);
        return true;
    }
    catch (const std::exception& error)
    {
        LogFailure("start", error.what());
    }
    catch (...)
    {
        LogFailure("start", "unknown exception");
    }
    // Reached only after an exception. The timer and listener are stopped, and the window is
    // hidden and taken off the desktop, however far the steps above had got.
    Stop();
    setVisible(false);
    removeFromDesktop();
    return false;
}

void UpdaterWindow::Stop()
{
    stopTimer();
    try
    {
        mFlow.Stop(*this);
    }
    catch (...)
    {
        LogFailure("stop", "unknown exception");
    }
}

void UpdaterWindow::OnLaunchInstaller()
{
    Guarded("launch installer", [this] { mFlow.OnLaunchInstaller(); });
}

void UpdaterWindow::closeButtonPressed()
{
    // Every close path ends in the application quit, not in hiding the window: the title-bar
    // button, the panel's Quit and the flow's RequestClose.
    juce::JUCEApplicationBase::quit();
}

void UpdaterWindow::HandleEvent(const UpdateManager::ProductChangedEvent&)
{
    Guarded("product change", [this] { mFlow.OnProductChanged(); });
}

bool UpdaterWindow::IsRelaunchRequested() const
{
    return mFlow.IsRelaunchRequested();
}

UpdaterPanel& UpdaterWindow::GetPanel()
{
    return mPanel;
}

UpdaterWindow::SecondaryWindow::SecondaryWindow()
    : juce::DocumentWindow("Log window", juce::Colour(0xFFFFFFFF), juce::DocumentWindow::allButtons, false)
{
}

void UpdaterWindow::SecondaryWindow::closeButtonPressed()
{
    // Closing the log window hides it; it stays alive as a member of UpdaterWindow.
    setVisible(false);
}

void UpdaterWindow::timerCallback()
{
    Guarded("timer", [this] { mFlow.OnTimer(); });
}

template <typename Action>
void UpdaterWindow::Guarded(const char* where, Action&& action) noexcept
{
    try
    {
        action();
        return;
    }
    catch (const std::exception& error)
    {
        LogFailure(where, error.what());
    }
    catch (...)
    {
        LogFailure(where, "unknown exception");
    }
    // Without this the window would keep its last words forever ("Downloading latest version...").
    try
    {
        mFlow.Fail();
        // Example: InstallComplete has set the quit, and on the next tick UpdateStates throws.
        // OnTimer's RequestClose at its end is then skipped, and this line sends the quit instead.
        if (mFlow.IsQuitRequested())
            closeButtonPressed();
    }
    catch (...)
    {
        LogFailure(where, "the failure display");
    }
}

void UpdaterWindow::SetMessage(const std::string& text)
{
    // The flow's messages are std::string and are read as UTF-8 into the JUCE string.
    mPanel.SetMessage(juce::String::fromUTF8(text.c_str()));
}

void UpdaterWindow::SetProgress(double progress)
{
    mPanel.SetProgress(progress);
}

void UpdaterWindow::ShowButtons(bool show)
{
    mPanel.ShowButtons(show);
}

void UpdaterWindow::RequestClose()
{
    closeButtonPressed();
}

void UpdaterWindow::SetAlwaysOnTop(bool onTop)
{
    setAlwaysOnTop(onTop);
}
} // namespace Velmaro::Updater
