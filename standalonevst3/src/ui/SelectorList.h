#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
class PropertiesFile;
}

namespace Velmaro::Standalone
{
class HostIOManager;
class SelectorList;

// One row of a selector list: a tick square and a text. A click on the row or its text goes to the list.
class SelectorListItem : public juce::Component
{
public:
    static constexpr int kHeight = 20;

    explicit SelectorListItem(SelectorList& inOwner);
    ~SelectorListItem() override;
    SelectorListItem(const SelectorListItem&) = delete;
    SelectorListItem& operator=(const SelectorListItem&) = delete;

    void mouseDown(const juce::MouseEvent& inEvent) override;
    void paint(juce::Graphics& ioGraphics) override;
    void resized() override;

    juce::String GetText() const { return mLabel.getText(); }
    void SetText(const juce::String& inText);
    bool IsSelected() const { return mSelected; }
    void SetSelected(bool inSelected);
    int GetIndex() const { return mIndex; }
    void SetIndex(int inIndex) { mIndex = inIndex; }

private:
    bool mSelected = false;
    int mIndex = 0;
    juce::Label mLabel;
    SelectorList& mOwner;
};

// A small scrolling list of tickable 20-pixel rows whose content and clicks the derived list defines.
class SelectorList : public juce::Viewport
{
public:
    // Rows visible at once when the list is laid out without a height of its own.
    static constexpr int kVisibleRows = 3;

    // inPreferences: "standalone.pref", not owned (may be null: nothing is written then).
    SelectorList(const juce::String& inName, juce::PropertiesFile* inPreferences);
    ~SelectorList() override;
    SelectorList(const SelectorList&) = delete;
    SelectorList& operator=(const SelectorList&) = delete;

    virtual void ItemClicked(SelectorListItem* inRow) = 0;
    virtual int GetNumItems() = 0;
    virtual void SavePreferences() = 0;
    virtual juce::String GetItemText(int inIndex) = 0;
    virtual bool IsItemSelected(int inIndex) = 0;

    void paint(juce::Graphics& ioGraphics) override;

    // Once only: a second, different manager is a programming error (asserted).
    void SetHostIOManager(HostIOManager* inIOManager);
    // Rebuilds the rows, then lets the settings panel lay itself out again.
    void Refresh();
    // Lays the rows and the list out; a height of 0 shows at most three rows, the rest scroll.
    void SetRowsBounds(int inX, int inY, int inWidth, int inHeight);

    int GetNumRows() const { return mRows.size(); }
    SelectorListItem* GetRow(int inIndex) const { return mRows[inIndex]; }

protected:
    HostIOManager* GetIOManager() const { return mIOManager; }
    juce::PropertiesFile* GetPreferences() const { return mPreferences; }

private:
    juce::Component mContent;
    HostIOManager* mIOManager = nullptr;
    juce::PropertiesFile* mPreferences;
    juce::OwnedArray<SelectorListItem> mRows;
};

// The open device's output channels in pairs; one pair plays at a time unless the preferences named more.
class OutputChanSelectorList : public SelectorList
{
public:
    using SelectorList::SelectorList;

    void ItemClicked(SelectorListItem* inRow) override;
    int GetNumItems() override;
    void SavePreferences() override;
    juce::String GetItemText(int inIndex) override;
    bool IsItemSelected(int inIndex) override;

    // The device back on its default output channels; "OutputChannels" leaves the preferences.
    void ResetToDefaultChannels();

    // "Out 1" and "Out 2" give "Out 1 + 2": the second name loses the words both share.
    static juce::String GetNameForChannelPair(const juce::String& inFirst, const juce::String& inSecond);

private:
    juce::StringArray GetChannelNames() const;
};

// The MIDI inputs present; a tick enables the input. The enabled ones are kept as "MidiDevice_1", ...
class MidiDeviceSelectorList : public SelectorList
{
public:
    using SelectorList::SelectorList;

    void ItemClicked(SelectorListItem* inRow) override;
    int GetNumItems() override;
    void SavePreferences() override;
    juce::String GetItemText(int inIndex) override;
    bool IsItemSelected(int inIndex) override;
};

// The panel's "Play Test Tone" button with a drawing of its own.
class AntiBufferOverrunTextButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    void paintButton(juce::Graphics& ioGraphics, bool inMouseOver, bool inButtonDown) override;
};
}
