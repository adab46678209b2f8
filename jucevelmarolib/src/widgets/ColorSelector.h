#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "jucevelmarolib/src/DeclarativeUI/Signals.h"

namespace Velmaro::JuceVelmaroLib
{
namespace DeclarativeUI
{
class SmartComponent;
}

// A skin designer's colour picker window over a list of named colours. Each change of the chooser is stored
// into the current entry, the whole list is written to "color.txt" on the Desktop ("name : aarrggbb" lines)
// and "ColorChanged" is emitted. Backspace and space step through the list.
class ColorSelector : public juce::DocumentWindow, public DeclarativeUI::Signals, public juce::ChangeListener
{
public:
    // A colour as 32-bit ARGB and its name.
    using Entry = std::pair<std::uint32_t, std::string>;

    // With a component, "ColorChanged" reaches its slot "UpdateOnColorChanged". Throws CException when that
    // connection fails.
    explicit ColorSelector(DeclarativeUI::SmartComponent* inComponent);
    ~ColorSelector() override;
    ColorSelector(const ColorSelector&) = delete;
    ColorSelector& operator=(const ColorSelector&) = delete;

    // Replaces the list and selects its first entry.
    void SetColours(const std::vector<Entry>& inColours);
    // Shows the window with the chooser and the current entry.
    void Open();
    void ShowCurrentColour();
    void SaveColours();
    void changeListenerCallback(juce::ChangeBroadcaster* inSource) override;
    // Backspace selects the previous entry, space the next one, both wrapping around. Every key is taken.
    bool keyStateChanged(bool inIsKeyDown) override;
    // The key handler's decision, for a backspace or space state read elsewhere.
    void StepThroughColours(bool inBackspaceDown, bool inSpaceDown);
    void closeButtonPressed() override;

    const std::vector<Entry>& GetColours() const { return mColours; }
    int GetCurrentIndex() const { return mCurrentIndex; }
    juce::ColourSelector& GetChooser() { return *mChooser; }

private:
    std::unique_ptr<juce::ColourSelector> mChooser;
    std::vector<Entry> mColours;
    int mCurrentIndex = -1;
    DeclarativeUI::SignalVoid mColorChanged;
};
} // namespace Velmaro::JuceVelmaroLib
