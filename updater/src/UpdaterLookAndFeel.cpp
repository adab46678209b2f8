#include "updater/src/UpdaterLookAndFeel.h"

namespace Velmaro::Updater
{
UpdaterLookAndFeel::UpdaterLookAndFeel() = default;

void UpdaterLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                         double progress, const juce::String& text)
{
}
} // namespace Velmaro::Updater
