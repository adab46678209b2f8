#pragma once

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "updater/src/UpdateDriver.h"
#include "updater/src/UpdateFlow.h"
#include "updater/src/UpdaterPanel.h"

namespace Velmaro::Updater
{
// The "Auto Update" window: light grey (0xFFD3D3D3), close button only, native title bar, 300 x 100 centred,
// always on top; its content is the panel "main" (first callback OnLaunchInstaller, second
// closeButtonPressed). A hidden "Log window" is created and never shown. The decisions are UpdateFlow's; this
// class adds JUCE: the 50 ms timer, the event listener, showing the window.
//
// Threads: message thread only. Failures: no exception leaves Start, HandleEvent, timerCallback or a button:
// each is caught, logged on the update-manager log (app channel, error) and ends as UpdateFlow::Fail.
class UpdaterWindow : public juce::DocumentWindow,
                      public UpdateManager::IEventListener<UpdateManager::ProductChangedEvent>,
                      private juce::Timer,
                      private IUpdaterView
{
public:
    // The real engine (ManagerDriver with GetResourcesServerUrl).
    explicit UpdaterWindow(const std::string& sku);
    // Tests: any driver.
    UpdaterWindow(const std::string& sku, std::unique_ptr<IUpdateDriver> driver);
    // Stops the timer, removes the listener, destroys the driver, the log window and the panel.
    ~UpdaterWindow() override;
    UpdaterWindow(const UpdaterWindow&) = delete;
    UpdaterWindow& operator=(const UpdaterWindow&) = delete;

    // Panel bounds 0, 0, 300, 100; UpdateFlow::Start; false: nothing is shown (the caller ends with exit code
    // 1); else the window is shown, brought to the front, made always on top, and the 50 ms timer starts.
    virtual bool Start();
    // Stops the timer and removes the listener.
    virtual void Stop();

    void OnLaunchInstaller();
    // Asks the JUCE application to quit.
    void closeButtonPressed() override;
    void HandleEvent(const UpdateManager::ProductChangedEvent& event) override;

    bool IsRelaunchRequested() const;
    UpdaterPanel& GetPanel();

private:
    class SecondaryWindow : public juce::DocumentWindow
    {
    public:
        SecondaryWindow();
        // Hides it.
        void closeButtonPressed() override;
    };

    void timerCallback() override;
    // Runs a flow operation; an exception is logged and ends as UpdateFlow::Fail (a quit it asks for is sent at
    // once, since the tick that would send it may fail the same way).
    template <typename Action>
    void Guarded(const char* where, Action&& action) noexcept;

    // IUpdaterView
    void SetMessage(const std::string& text) override;
    void SetProgress(double progress) override;
    void ShowButtons(bool show) override;
    void RequestClose() override;
    void SetAlwaysOnTop(bool onTop) override;

    UpdaterPanel mPanel;
    SecondaryWindow mLogWindow;
    std::unique_ptr<IUpdateDriver> mDriver;
    std::string mSku;
    UpdateFlow mFlow;
};
} // namespace Velmaro::Updater
