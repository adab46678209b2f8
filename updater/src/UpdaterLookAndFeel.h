#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmaro::Updater
{
// The updater's look: the version-3 look with a light-blue (0xFFADD8E6) progress-bar foreground and a flat
// bar: background over the whole area, then 0, 0, width * clamp(progress, 0, 1) (truncated), height in the
// foreground (-1 draws empty, 1.5 full; no moving pattern); a non-empty text centred in a colour contrasting
// with both, font height 0.6 * height, never shortened with an ellipsis.
// Threads: message thread (painting).
class UpdaterLookAndFeel : public juce::LookAndFeel_V3
{
public:
    UpdaterLookAndFeel();

    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                         const juce::String& text) override;
};
} // namespace Velmaro::Updater
