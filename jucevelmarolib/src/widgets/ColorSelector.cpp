/*
 * Drives a colour picker window over a list of named ARGB colours. The constructor makes a
 * juce::ColourSelector with alpha, a swatch at the top and sliders, listens to its changes and,
 * given a component, connects the "ColorChanged" signal to it. Open puts the chooser into the
 * window as content the window does not own and shows the current entry. The chooser's change
 * callback writes the colour back into that entry, saves the list and emits the signal. Key
 * presses step the index; mCurrentIndex stays -1 until SetColours, so nothing is shown before a
 * list is set.
 */
#include "jucevelmarolib/src/widgets/ColorSelector.h"

#include <cstdio>

#include "basictools/SafeFile.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "log/CException.h"
#include "platform/KnownFolders.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr int kLineConnect = 41;
constexpr int kEdgeGap = 4;
// The edge gap and the gap around the colour space passed to the juce::ColourSelector constructor.
constexpr int kColourSpaceGap = 7;
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 200;
const char* const kTitle = "Color Selector";
const char* const kSlot = "UpdateOnColorChanged";
} // namespace

ColorSelector::ColorSelector(DeclarativeUI::SmartComponent* inComponent)
    : juce::DocumentWindow(kTitle, juce::Colour(0xffffffffU),
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton |
                               juce::DocumentWindow::closeButton,
                           true),
      mChooser(std::make_unique<juce::ColourSelector>(juce::ColourSelector::showAlphaChannel |
                                                          juce::ColourSelector::showColourAtTop |
                                                          juce::ColourSelector::showSliders,
                                                      kEdgeGap, kColourSpaceGap))
{
    // Must be undone in the destructor, since this window is the listener and goes before the
    // chooser it owns.
    mChooser->addChangeListener(this);
    RegisterSignal("ColorChanged", DeclarativeUI::kSignalVoid, &mColorChanged);
    if (inComponent != nullptr)
    {
        DeclarativeUI::SignalConnector connector(*this, *inComponent);
        if (!connector.Connect("ColorChanged", kSlot))
            throw CException(std::string("Cannot connect signal ColorChanged from ColorSelector to slot ") + kSlot +
                                 " from SmartComponent",
                             __FILE__, kLineConnect);
    }
}

ColorSelector::~ColorSelector()
{
    mChooser->removeChangeListener(this);
    // The chooser is shown without being owned by the window.
    clearContentComponent();
}

void ColorSelector::SetColours(const std::vector<Entry>& inColours)
{
    mColours = inColours;
    // Selects the first entry even for an empty list; the range checks below then block any use of
    // it.
    mCurrentIndex = 0;
}

void ColorSelector::Open()
{
    setVisible(true);
    // The window does not own the chooser, which the unique_ptr deletes; hence
    // clearContentComponent in the destructor.
    setContentNonOwned(mChooser.get(), false);
    setResizable(true, true);
    setSize(kWindowWidth, kWindowHeight);
    mChooser->setSize(getWidth(), getHeight() * 2);
    ShowCurrentColour();
}

void ColorSelector::ShowCurrentColour()
{
    // Covers -1 before SetColours and an empty list.
    if (mCurrentIndex < 0 || static_cast<std::size_t>(mCurrentIndex) >= mColours.size())
        return;
    const Entry& entry = mColours[static_cast<std::size_t>(mCurrentIndex)];
    setName(juce::String(kTitle) + " : " + juce::String::fromUTF8(entry.second.c_str()));
    // The chooser tells its change asynchronously, which stores and saves it.
    mChooser->setCurrentColour(juce::Colour(entry.first));
}

void ColorSelector::changeListenerCallback(juce::ChangeBroadcaster* inSource)
{
    // Only the chooser's changes are stored, but any broadcaster still triggers the save and the
    // signal.
    if (mCurrentIndex >= 0 && static_cast<std::size_t>(mCurrentIndex) < mColours.size() && inSource == mChooser.get())
        mColours[static_cast<std::size_t>(mCurrentIndex)].first = mChooser->getCurrentColour().getARGB();
    SaveColours();
    mColorChanged();
}

void ColorSelector::SaveColours()
{
    std::string desktop;
    // Without a Desktop folder nothing is written and no error is reported.
    if (!Platform::GetKnownFolder(Platform::KnownFolder::Desktop, desktop))
        return;
    std::string text;
    for (const Entry& entry : mColours)
    {
        char colour[16];
        // "%x" does not pad: 0xff336699 gives "ff336699", but 0x00ffffff gives "ffffff".
        std::snprintf(colour, sizeof(colour), "%x", static_cast<unsigned int>(entry.first));
        text += entry.second + " : " + colour + "\n";
    }
    ReplaceFileWith(desktop + "/color.txt", text, {}, "gui");
}

bool ColorSelector::keyStateChanged(bool /*inIsKeyDown*/)
{
    // Reads the current key states, not the changed key, so with both keys down backspace wins.
    StepThroughColours(juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::backspaceKey),
                       juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey));
    return true;
}

void ColorSelector::StepThroughColours(bool inBackspaceDown, bool inSpaceDown)
{
    const int count = static_cast<int>(mColours.size());
    // Also keeps the modulo below from dividing by zero.
    if (count == 0)
        return;
    if (inBackspaceDown)
        mCurrentIndex = (mCurrentIndex - 1 + count) % count;
    else if (inSpaceDown)
        mCurrentIndex = (mCurrentIndex + 1) % count;
    // Called even when neither key is down, so the chooser is given the current entry again.
    ShowCurrentColour();
}

void ColorSelector::closeButtonPressed()
{
    // The builder owns the window: closing only hides it.
    setVisible(false);
}
} // namespace Velmaro::JuceVelmaroLib
