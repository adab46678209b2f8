#include "updater/src/UpdaterPanel.h"

namespace Velmaro::Updater
{
UpdaterPanel::UpdaterPanel(const juce::String& name, std::function<void()> onLaunchInstaller,
                           std::function<void()> onQuit)
    : juce::Component(name), mProgressBar(mProgress), mOnLaunchInstaller(std::move(onLaunchInstaller)),
      mOnQuit(std::move(onQuit))
{
}

UpdaterPanel::~UpdaterPanel() = default;

void UpdaterPanel::SetMessage(const juce::String& text)
{
}

void UpdaterPanel::SetProgress(double value)
{
}

void UpdaterPanel::ShowButtons(bool show)
{
}

void UpdaterPanel::resized()
{
}

const juce::Label& UpdaterPanel::GetMessageLabel() const
{
    return mMessageLabel;
}

const juce::ProgressBar& UpdaterPanel::GetProgressBar() const
{
    return mProgressBar;
}

const juce::TextButton& UpdaterPanel::GetLaunchInstallerButton() const
{
    return mLaunchInstallerButton;
}

const juce::TextButton& UpdaterPanel::GetQuitButton() const
{
    return mQuitButton;
}

double UpdaterPanel::GetProgress() const
{
    return mProgress;
}

void UpdaterPanel::buttonClicked(juce::Button* button)
{
}
} // namespace Velmaro::Updater
