#include "updater/src/UpdaterWindow.h"

#include <iostream>

#include "updatemanager/src/ServerConfig.h"

namespace Velmaro::Updater
{
UpdaterWindow::UpdaterWindow(const std::string& sku)
    : UpdaterWindow(sku, std::make_unique<ManagerDriver>(UpdateManager::GetResourcesServerUrl()))
{
}

UpdaterWindow::UpdaterWindow(const std::string& sku, std::unique_ptr<IUpdateDriver> driver)
    : juce::DocumentWindow("Auto Update", juce::Colour(0xFFD3D3D3), juce::DocumentWindow::closeButton),
      mPanel("main", [this] { OnLaunchInstaller(); }, [this] { closeButtonPressed(); }), mDriver(std::move(driver)),
      mSku(sku), mFlow(*mDriver, *this, sku, std::cout)
{
}

UpdaterWindow::~UpdaterWindow() = default;

bool UpdaterWindow::Start()
{
    return false;
}

void UpdaterWindow::Stop()
{
}

void UpdaterWindow::OnLaunchInstaller()
{
}

void UpdaterWindow::closeButtonPressed()
{
}

void UpdaterWindow::HandleEvent(const UpdateManager::ProductChangedEvent& event)
{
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
    : juce::DocumentWindow("Log window", juce::Colour(0xFFFFFFFF), juce::DocumentWindow::allButtons)
{
}

void UpdaterWindow::SecondaryWindow::closeButtonPressed()
{
}

void UpdaterWindow::timerCallback()
{
}

void UpdaterWindow::SetMessage(const std::string& text)
{
}

void UpdaterWindow::SetProgress(double progress)
{
}

void UpdaterWindow::ShowButtons(bool show)
{
}

void UpdaterWindow::RequestClose()
{
}

void UpdaterWindow::SetAlwaysOnTop(bool onTop)
{
}
} // namespace Velmaro::Updater
