/*
 * Implements the tickable device lists of the audio and MIDI settings panel. Each SelectorList
 * rebuilds one SelectorListItem row per item from the derived list's GetNumItems, GetItemText and
 * IsItemSelected, and a mouse-down on a row calls back into the list's ItemClicked. The
 * output-channel list shows the current audio device's output channels two per row and changes the
 * setup through the HostIOManager's AudioDeviceManager. The MIDI list switches inputs on the
 * manager directly. Both write their choice to the preferences after each click when a preferences
 * file was given, and without a manager both lists have no rows.
 */
#include "standalonevst3/src/ui/SelectorList.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <juce_data_structures/juce_data_structures.h>

#include "log/CLog.h"
#include "standalonevst3/src/HostIOManager.h"
#include "standalonevst3/src/ui/DeviceSelector.h"

namespace Velmaro::Standalone
{
namespace
{
// Context tag for the log entries of exceptions caught in row clicks.
constexpr const char* kItemMouseDown = "Velmaro::Standalone::SelectorListItem::mouseDown";
// Output channels a setup may name; the pair of row i is channels 2i and 2i + 1.
constexpr int kMaxOutputChannels = 256;

// The list background fills both the viewport and each row, so rows show no seams against the
// list.
const juce::Colour kListBackground{0xff181818};
const juce::Colour kTickOutline{0xff808080};
// Button gradient from top to bottom; the hover pair replaces it while the mouse is over the
// button.
const juce::Colour kButtonTop{0xff323232};
const juce::Colour kButtonBottom{0xff252525};
const juce::Colour kButtonOverTop{0xff252525};
const juce::Colour kButtonOverBottom{0xff373f46};
}

// ---- SelectorListItem

SelectorListItem::SelectorListItem(SelectorList& inOwner) : mOwner(inOwner)
{
    mLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    // A click on the text is a click on the row.
    mLabel.addMouseListener(this, false);
    addAndMakeVisible(mLabel);
}

SelectorListItem::~SelectorListItem()
{
    // The row registered itself on its label, so it unregisters before the label member is
    // destroyed.
    mLabel.removeMouseListener(this);
}

void SelectorListItem::mouseDown(const juce::MouseEvent& /*inEvent*/)
{
    // Exceptions from the list's click handling end here, so none reach the UI framework's mouse
    // dispatch.
    try
    {
        // The list may rebuild its rows: this row is gone afterwards.
        mOwner.ItemClicked(this);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", kItemMouseDown, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("gui", kItemMouseDown);
    }
}

void SelectorListItem::paint(juce::Graphics& ioGraphics)
{
    ioGraphics.fillAll(kListBackground);
    // Tick square in row pixels, 12 by 12 at x 8 and y 5 of the 20-pixel row, filled when selected
    // and outlined otherwise.
    const juce::Rectangle<float> tick(8.0f, 5.0f, 12.0f, 12.0f);
    if (mSelected)
    {
        ioGraphics.setColour(juce::Colours::white);
        ioGraphics.fillRoundedRectangle(tick, 2.0f);
    }
    else
    {
        ioGraphics.setColour(kTickOutline);
        ioGraphics.drawRoundedRectangle(tick, 2.0f, 1.0f);
    }
}

void SelectorListItem::resized()
{
    // Example: a 200-pixel row puts the label at x 30 and makes it 160 wide.
    mLabel.setBounds(static_cast<int>(getWidth() * 0.15), 0, static_cast<int>(getWidth() * 0.8), getHeight());
}

void SelectorListItem::SetText(const juce::String& inText)
{
    mLabel.setText(inText, juce::dontSendNotification);
    repaint();
}

void SelectorListItem::SetSelected(bool inSelected)
{
    mSelected = inSelected;
    repaint();
}

// ---- SelectorList

SelectorList::SelectorList(const juce::String& inName, juce::PropertiesFile* inPreferences)
    : juce::Viewport(inName), mPreferences(inPreferences)
{
    // The viewport does not own mContent (false); the destructor detaches it again. Only the
    // vertical scroll bar is shown.
    setViewedComponent(&mContent, false);
    setScrollBarsShown(true, false);
}

SelectorList::~SelectorList()
{
    // Rows go first while mContent, their parent, still exists; then the viewport lets go of
    // mContent before that member is destroyed.
    mRows.clear(true);
    setViewedComponent(nullptr, false);
}

void SelectorList::paint(juce::Graphics& ioGraphics)
{
    ioGraphics.fillAll(kListBackground);
    ioGraphics.setColour(juce::Colours::black);
    ioGraphics.drawRect(getLocalBounds(), 1);
}

void SelectorList::SetHostIOManager(HostIOManager* inIOManager)
{
    // Reported; the list takes the new manager as asked.
    if (mIOManager != nullptr && inIOManager != mIOManager)
        LOG_ASSERT_QUIETLY(false, "deprecated_printf ");
    mIOManager = inIOManager;
}

void SelectorList::Refresh()
{
    // Deleting every row invalidates each row pointer handed out earlier, including the one passed
    // to ItemClicked.
    mRows.clear(true);
    const int count = GetNumItems();
    for (int i = 0; i < count; ++i)
    {
        auto row = std::make_unique<SelectorListItem>(*this);
        mContent.addChildComponent(row.get());
        row->SetText(GetItemText(i));
        row->SetSelected(IsItemSelected(i));
        row->setVisible(true);
        // Rows stack 20 pixels apart inside a 1-pixel border: row 2 sits at y 41, with a width of
        // the list minus 2, or 0 while the list has no width.
        row->setBounds(1, 1 + SelectorListItem::kHeight * i, std::max(0, getWidth() - 2), SelectorListItem::kHeight);
        // ItemClicked and SetRowsBounds find a row's item through this index.
        row->SetIndex(i);
        mRows.add(row.release());
    }
    // Only a DeviceSelector parent is told to lay out again; a list placed elsewhere just
    // repaints.
    if (auto* panel = dynamic_cast<DeviceSelector*>(getParentComponent()))
        panel->UpdateLayout();
    repaint();
}

void SelectorList::SetRowsBounds(int inX, int inY, int inWidth, int inHeight)
{
    // The content is exactly as tall as all rows, e.g. 5 rows make 100 pixels, and the viewport
    // scrolls over it.
    mContent.setSize(inWidth, SelectorListItem::kHeight * mRows.size());
    for (SelectorListItem* row : mRows)
        row->setBounds(1, SelectorListItem::kHeight * row->GetIndex() + 1, std::max(0, mContent.getWidth() - 2),
                       SelectorListItem::kHeight);
    // A height of 0 fits up to kVisibleRows rows plus the 2-pixel border: 5 rows give 20 * 3 + 2 =
    // 62, 1 row gives 22 and none gives 2.
    if (inHeight == 0)
        inHeight = SelectorListItem::kHeight * std::min(mRows.size(), kVisibleRows) + 2;
    // The list is wider than the content by the scroll bar's thickness, so the rows keep their
    // width whether or not the bar shows.
    setBounds(inX, inY, mContent.getWidth() + getScrollBarThickness(), inHeight);
}

// ---- OutputChanSelectorList

juce::StringArray OutputChanSelectorList::GetChannelNames() const
{
    // No manager or no open audio device gives no names, hence no rows.
    if (GetIOManager() == nullptr)
        return {};
    juce::AudioIODevice* device = GetIOManager()->GetAudioDeviceManager().getCurrentAudioDevice();
    if (device == nullptr)
        return {};
    return device->getOutputChannelNames();
}

int OutputChanSelectorList::GetNumItems()
{
    // Pairs are rounded up: 5 channels give 3 rows, the last holding channel 4 alone.
    return (GetChannelNames().size() + 1) / 2;
}

juce::String OutputChanSelectorList::GetItemText(int inIndex)
{
    const juce::StringArray names = GetChannelNames();
    const int k = 2 * inIndex;
    const int n = names.size();
    // An odd last channel stands alone: with 5 names, index 2 gives k 4 and n 5, so the text is
    // names[4].
    if (n == k + 1)
        return names[k].trim();
    if (k < n - 1)
        return GetNameForChannelPair(names[k], names[k + 1]);
    return {};
}

bool OutputChanSelectorList::IsItemSelected(int inIndex)
{
    if (GetIOManager() == nullptr || !GetIOManager()->HasCurrentDevice())
        return false;
    const juce::BigInteger channels = GetIOManager()->GetAudioDeviceManager().getAudioDeviceSetup().outputChannels;
    const int k = 2 * inIndex;
    const int n = GetChannelNames().size();
    // A single-channel row is ticked by its one channel; a pair is ticked when either of its two
    // channels is on.
    if (n == k + 1)
        return channels[k];
    if (k < n - 1)
        return channels[k] || channels[k + 1];
    return false;
}

void OutputChanSelectorList::ItemClicked(SelectorListItem* inRow)
{
    if (inRow == nullptr || GetIOManager() == nullptr)
        return;
    int selectedRows = 0;
    for (int i = 0; i < GetNumRows(); ++i)
        if (GetRow(i)->IsSelected())
            ++selectedRows;
    // The last pair playing stays on: without an output channel no sound would come out at all.
    if (inRow->IsSelected() && selectedRows <= 1)
        return;
    const int index = inRow->GetIndex();
    if (index < 0 || index >= GetNumRows())
        return;

    juce::AudioDeviceManager& devices = GetIOManager()->GetAudioDeviceManager();
    juce::AudioDeviceManager::AudioDeviceSetup setup = devices.getAudioDeviceSetup();
    // Without this the device manager would keep the default channels instead of the set built
    // below.
    setup.useDefaultOutputChannels = false;
    const int first = 2 * index;
    if (inRow->IsSelected())
    {
        // Another pair plays as well: only this one stops.
        setup.outputChannels.setRange(first, 2, false);
    }
    else
    {
        // The pair becomes the only one playing.
        setup.outputChannels.clear();
        if (first + 1 < kMaxOutputChannels)
            setup.outputChannels.setRange(first, 2, true);
    }
    // The second argument marks this setup as the chosen one in the device manager.
    devices.setAudioDeviceSetup(setup, true);
    // Rows are rebuilt from the setup the device actually took; inRow no longer exists from here
    // on.
    Refresh();
    SavePreferences();
}

void OutputChanSelectorList::SavePreferences()
{
    if (GetPreferences() == nullptr || GetIOManager() == nullptr)
        return;
    const juce::BigInteger channels = GetIOManager()->GetAudioDeviceManager().getAudioDeviceSetup().outputChannels;
    // The channels are stored as a base-10 bit mask of at least one digit: channels 0 and 1 give
    // "3", channels 2 and 3 give "12".
    GetPreferences()->setValue(HostIOManager::kOutputChannelsKey, channels.toString(10, 1));
    GetPreferences()->saveIfNeeded();
}

void OutputChanSelectorList::ResetToDefaultChannels()
{
    // The device is reset only when one is open; the stored key is removed either way.
    if (GetIOManager() != nullptr && GetIOManager()->HasCurrentDevice())
    {
        juce::AudioDeviceManager& devices = GetIOManager()->GetAudioDeviceManager();
        juce::AudioDeviceManager::AudioDeviceSetup setup = devices.getAudioDeviceSetup();
        setup.useDefaultOutputChannels = true;
        devices.setAudioDeviceSetup(setup, true);
    }
    if (GetPreferences() != nullptr)
    {
        GetPreferences()->removeValue(HostIOManager::kOutputChannelsKey);
        GetPreferences()->saveIfNeeded();
    }
}

juce::String OutputChanSelectorList::GetNameForChannelPair(const juce::String& inFirst, const juce::String& inSecond)
{
    juce::String common;
    // Keeps the longest leading part, shorter than inFirst, that both names share ignoring case;
    // for "Out 1" and "Out 2" that is "Out " at j 4.
    for (int j = 0; j < inFirst.length(); ++j)
        if (inFirst.substring(0, j).equalsIgnoreCase(inSecond.substring(0, j)))
            common = inFirst.substring(0, j);
    // The shared part ends at a word boundary.
    while (common.isNotEmpty() && !juce::CharacterFunctions::isWhitespace(common.getLastCharacter()))
        common = common.dropLastCharacters(1);
    // "Speaker L" and "Speaker R" give "Speaker L + R"; names sharing no whole word keep the
    // second in full, as in "Left + Right".
    return inFirst.trim() + " + " + inSecond.substring(common.length()).trim();
}

// ---- MidiDeviceSelectorList

int MidiDeviceSelectorList::GetNumItems()
{
    if (GetIOManager() == nullptr)
        return 0;
    return GetIOManager()->GetMidiInputs().size();
}

juce::String MidiDeviceSelectorList::GetItemText(int inIndex)
{
    if (GetIOManager() == nullptr)
        return {};
    // Indexes the manager's input list in the same order GetNumItems counted.
    return GetIOManager()->GetMidiInputs()[inIndex].name;
}

bool MidiDeviceSelectorList::IsItemSelected(int inIndex)
{
    if (GetIOManager() == nullptr)
        return false;
    // A row's tick follows the manager's enabled state for the input of that name.
    return GetIOManager()->IsMidiInputEnabled(GetItemText(inIndex));
}

void MidiDeviceSelectorList::ItemClicked(SelectorListItem* inRow)
{
    if (inRow == nullptr || GetIOManager() == nullptr)
        return;
    // The row is flipped in place instead of rebuilding the list, so inRow stays valid for the
    // lines after.
    GetIOManager()->SetMidiInputEnabled(inRow->GetText(), !inRow->IsSelected());
    inRow->SetSelected(!inRow->IsSelected());
    SavePreferences();
    repaint();
}

void MidiDeviceSelectorList::SavePreferences()
{
    juce::PropertiesFile* preferences = GetPreferences();
    if (preferences == nullptr)
        return;
    // Enabled inputs are numbered from 1 in row order: with rows A, B and C and only A and C
    // ticked, A goes to _1 and C to _2.
    int selected = 0;
    for (int i = 0; i < GetNumRows(); ++i)
    {
        const SelectorListItem* row = GetRow(i);
        if (row->IsSelected())
            preferences->setValue(juce::String(HostIOManager::kMidiDeviceKey) + "_" + juce::String(++selected),
                                  row->GetText());
    }
    // Keys left from a longer list are emptied, not removed.
    const juce::StringArray keys = preferences->getAllProperties().getAllKeys();
    for (const juce::String& key : keys)
    {
        // Only keys whose part before the first underscore is kMidiDeviceKey are looked at.
        if (key.upToFirstOccurrenceOf("_", false, false) != HostIOManager::kMidiDeviceKey)
            continue;
        // A key with no number after the underscore reads as 0 and is left alone; with 2 enabled
        // now and _3 stored from before, _3 is emptied.
        const int number = key.fromFirstOccurrenceOf("_", false, false).getIntValue();
        if (number != 0 && number > selected)
            preferences->setValue(key, juce::String());
    }
    preferences->saveIfNeeded();
}

// ---- AntiBufferOverrunTextButton

void AntiBufferOverrunTextButton::paintButton(juce::Graphics& ioGraphics, bool inMouseOver, bool inButtonDown)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    const juce::Colour top = inMouseOver ? kButtonOverTop : kButtonTop;
    const juce::Colour bottom = inMouseOver ? kButtonOverBottom : kButtonBottom;
    // Vertical gradient inside a 1-pixel inset, framed by a black rounded outline drawn over the
    // full bounds.
    ioGraphics.setGradientFill(juce::ColourGradient(top, 0.0f, 1.0f, bottom, 0.0f, height - 2.0f, false));
    ioGraphics.fillRoundedRectangle(1.0f, 1.0f, width - 2.0f, height - 2.0f, 2.0f);
    ioGraphics.setColour(juce::Colours::black);
    ioGraphics.drawRoundedRectangle(0.0f, 0.0f, width, height, 1.0f, 1.0f);
    // The look-and-feel draws the text, so only the background is drawn here.
    getLookAndFeel().drawButtonText(ioGraphics, *this, inMouseOver, inButtonDown);
}
}
