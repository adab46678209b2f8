/*
 * Builds the updater window's content and routes its two buttons to callbacks supplied by the
 * owner. The owner pushes state in through SetMessage, SetProgress and ShowButtons. The progress
 * bar holds a reference to mProgress, so SetProgress only stores a number that the bar picks up by
 * itself. Clicks come back through buttonClicked, which picks the matching stored callback and
 * runs it inside a catch-all.
 */
#include "updater/src/UpdaterPanel.h"

#include <exception>

#include "updatemanager/src/log/UpdateManagerLog.h"

namespace Velmaro::Updater
{
// mProgress is declared before mProgressBar, so the bar is bound to a double that is already
// constructed.
UpdaterPanel::UpdaterPanel(const juce::String& name, std::function<void()> onLaunchInstaller,
                           std::function<void()> onQuit)
    : juce::Component(name),
      mMessageLabel("message"),
      mProgressBar(mProgress),
      mLaunchInstallerButton("Launch Installer"),
      mQuitButton("Quit"),
      mOnLaunchInstaller(std::move(onLaunchInstaller)),
      mOnQuit(std::move(onQuit))
{
    mMessageLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(mMessageLabel);
    addAndMakeVisible(mProgressBar);

    // The buttons are added but left hidden (addChildComponent, not addAndMakeVisible) until
    // ShowButtons(true). The panel listens to both.
    for (auto* button : {&mLaunchInstallerButton, &mQuitButton})
    {
        button->addListener(this);
        addChildComponent(*button);
    }
}

UpdaterPanel::~UpdaterPanel()
{
    // Detaches the panel from both buttons while the panel is still whole.
    mLaunchInstallerButton.removeListener(this);
    mQuitButton.removeListener(this);
}

void UpdaterPanel::SetMessage(const juce::String& text)
{
    mMessageLabel.setText(text, juce::sendNotificationAsync);
}

void UpdaterPanel::SetProgress(double value)
{
    // The bar reads the value itself on its own timer.
    mProgress = value;
}

void UpdaterPanel::ShowButtons(bool show)
{
    mProgressBar.setVisible(!show);
    mLaunchInstallerButton.setVisible(show);
    mQuitButton.setVisible(show);
}

void UpdaterPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Example at 300 x 100: b = min(50, 30) = 30, so the bar sits at 10, 45, 280, 30. The buttons
    // sit at x 20 and 170, y 51, both ending at y 75 like the bar.
    const int barHeight = juce::jmin(h / 2, 30);
    mMessageLabel.setBounds(0, 0, w, h / 2);
    mProgressBar.setBounds(10, 3 * h / 4 - barHeight, w - 20, barHeight);
    mLaunchInstallerButton.setBounds(w / 4 - 55, 3 * h / 4 - 24, 110, 24);
    mQuitButton.setBounds(3 * w / 4 - 55, 3 * h / 4 - 24, 110, 24);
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
    const std::function<void()>* action = nullptr;
    if (button == &mLaunchInstallerButton)
        action = &mOnLaunchInstaller;
    else if (button == &mQuitButton)
        action = &mOnQuit;
    // A click on neither button, or on one whose callback is empty, does nothing.
    if (action == nullptr || !*action)
        return;
    // The owner's actions handle their own failures; this only keeps an exception out of the framework.
    try
    {
        (*action)();
    }
    catch (const std::exception& error)
    {
        UPDATER_LOG(App, error) << "Button action of '" << button->getButtonText().toStdString()
                                << "' failed: " << error.what();
    }
    catch (...)
    {
        UPDATER_LOG(App, error) << "Button action of '" << button->getButtonText().toStdString()
                                << "' failed: unknown exception";
    }
}
} // namespace Velmaro::Updater
