/*
 * Paints the updater's progress bar flat. The background fills the whole area first. A foreground
 * strip then runs from the left edge, its width set by the progress clamped to 0..1. Any text is
 * drawn last, centred over both, so it stays readable whether it sits over the filled part or the
 * empty part.
 */
#include "updater/src/UpdaterLookAndFeel.h"

namespace Velmaro::Updater
{
UpdaterLookAndFeel::UpdaterLookAndFeel()
{
    setColour(juce::ProgressBar::foregroundColourId, juce::Colour(0xFFADD8E6));
}

void UpdaterLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                         double progress, const juce::String& text)
{
    const juce::Colour background = bar.findColour(juce::ProgressBar::backgroundColourId);
    const juce::Colour foreground = bar.findColour(juce::ProgressBar::foregroundColourId);

    g.setColour(background);
    g.fillRect(0, 0, width, height);

    // Not a number (a size of zero divided) draws empty like the indeterminate -1.
    const double fraction = progress > 0.0 ? juce::jmin(progress, 1.0) : 0.0;
    g.setColour(foreground);
    // Example: width 200 at progress 0.37 fills 74 pixels, and 1.5 clamps to 1 and fills all 200.
    // At 0.333 the width is 66.6, which the cast truncates to 66.
    g.fillRect(0, 0, static_cast<int>(width * fraction), height);

    if (text.isNotEmpty())
    {
        g.setColour(juce::Colour::contrasting(background, foreground));
        g.setFont(static_cast<float>(height) * 0.6F);
        g.drawText(text, 0, 0, width, height, juce::Justification::centred, false);
    }
}
} // namespace Velmaro::Updater
