#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmaro::Updater
{
// The updater window's content: a centred status line ("message"), a progress bar bound to `progress`, and
// "Launch Installer" and "Quit", hidden until ShowButtons(true). The bar and the buttons share the lower half
// and are never shown together. Layout (w, h the panel's size, integer division):
//   label 0, 0, w, h/2; bar 10, 3h/4 - b, w - 20, b with b = min(h/2, 30);
//   buttons w/4 - 55 and 3w/4 - 55, 3h/4 - 24, 110 x 24.
// Threads: message thread only. Failures: a click whose callback is empty does nothing; no exception leaves
// buttonClicked.
class UpdaterPanel : public juce::Component, private juce::Button::Listener
{
public:
    UpdaterPanel(const juce::String& name, std::function<void()> onLaunchInstaller, std::function<void()> onQuit);
    ~UpdaterPanel() override;
    UpdaterPanel(const UpdaterPanel&) = delete;
    UpdaterPanel& operator=(const UpdaterPanel&) = delete;

    // The label's text, with an asynchronous change notification.
    void SetMessage(const juce::String& text);
    // 0..1 a fraction; -1 indeterminate (drawn empty by UpdaterLookAndFeel).
    void SetProgress(double value);
    // true: bar hidden, both buttons shown; false: the reverse.
    void ShowButtons(bool show);

    void resized() override;

    // For tests: the parts, read-only.
    const juce::Label& GetMessageLabel() const;
    const juce::ProgressBar& GetProgressBar() const;
    const juce::TextButton& GetLaunchInstallerButton() const;
    const juce::TextButton& GetQuitButton() const;
    double GetProgress() const;

private:
    void buttonClicked(juce::Button* button) override;

    double mProgress = 0.0;
    juce::Label mMessageLabel;
    juce::ProgressBar mProgressBar;
    juce::TextButton mLaunchInstallerButton;
    juce::TextButton mQuitButton;
    std::function<void()> mOnLaunchInstaller;
    std::function<void()> mOnQuit;
};
} // namespace Velmaro::Updater
