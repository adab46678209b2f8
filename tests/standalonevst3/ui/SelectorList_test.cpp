// The settings panel's two lists: output-channel pairs (names, clicks on the device's setup, "OutputChannels")
// and MIDI inputs (enabling, "MidiDevice_k" numbering), and how many rows show.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/standalonevst3/ui/PanelRig.h"

using panel_test::DeviceSelector;
using panel_test::FakeKeys;
using panel_test::FakeWorld;
using panel_test::PanelRig;
using Velmaro::Standalone::MidiDeviceSelectorList;
using Velmaro::Standalone::OutputChanSelectorList;
using Velmaro::Standalone::SelectorList;

namespace
{
// The texts of a list's rows, in order, read through GetRow.
std::vector<std::string> RowTexts(const SelectorList& inList)
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(inList.GetNumRows()));
    for (int i = 0; i < inList.GetNumRows(); ++i)
        texts.push_back(inList.GetRow(i)->GetText().toStdString());
    return texts;
}

// Each row's tick state, in row order.
std::vector<bool> RowTicks(const SelectorList& inList)
{
    std::vector<bool> ticks;
    ticks.reserve(static_cast<size_t>(inList.GetNumRows()));
    for (int i = 0; i < inList.GetNumRows(); ++i)
        ticks.push_back(inList.GetRow(i)->IsSelected());
    return ticks;
}

// A default fake world with only its output channel names replaced.
FakeWorld WorldWithChannels(const juce::StringArray& inChannels)
{
    FakeWorld world;
    world.channels = inChannels;
    return world;
}

// "Keys 1" to "Keys n": the rig's MIDI input names, also used to ask the fake ports which inputs
// are open.
std::vector<std::string> Names(int inCount)
{
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(inCount));
    for (int i = 0; i < inCount; ++i)
        names.push_back("Keys " + std::to_string(i + 1));
    return names;
}

TEST(SelectorListTest, PairNameDropsTheWordsBothNamesShare)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* pair;
    };
    // Leading words both names share, compared without regard to case, drop from the second name.
    // Words split at spaces, so "Out1"/"Out2" stay whole, and a leading space stops the match
    // though the result is trimmed. "Main Out L"/"Main Mix R" drop only "Main", identical names
    // keep their last word, and an empty first name gives " + Out 2".
    const std::vector<Case> cases = {
        {"Out 1", "Out 2", "Out 1 + 2"},
        {"Speaker L", "Speaker R", "Speaker L + R"},
        {"Left", "Right", "Left + Right"},
        {"Out1", "Out2", "Out1 + Out2"},
        {"Main Out L", "Main Out R", "Main Out L + R"},
        {"Main Out L", "Main Mix R", "Main Out L + Mix R"},
        {"speaker l", "SPEAKER R", "speaker l + R"},
        {" Out 1 ", "Out 2 ", "Out 1 + Out 2"},
        {"Out 1", "Out 1", "Out 1 + 1"},
        {"", "Out 2", " + Out 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputChanSelectorList::GetNameForChannelPair(c.first, c.second), c.pair)
            << c.first << "|" << c.second;
}

TEST(SelectorListTest, OutputRowsPairTheDeviceChannels)
{
    struct Case
    {
        juce::StringArray channels;
        std::vector<std::string> rows;
    };
    // An odd last channel gets a row of its own, and a lone channel's name is trimmed.
    const std::vector<Case> cases = {
        {{"Out 1", "Out 2", "Out 3"}, {"Out 1 + 2", "Out 3"}},
        {{"Speaker L", "Speaker R"}, {"Speaker L + R"}},
        {{"Left", "Right", "Front Left", "Front Right"}, {"Left + Right", "Front Left + Right"}},
        {{" Mono "}, {"Mono"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channels.joinIntoString("|").toStdString());
        PanelRig rig(WorldWithChannels(c.channels), FakeKeys());
        ASSERT_TRUE(rig.started);
        const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();
        EXPECT_EQ(RowTexts(panel->GetOutputChannelList()), c.rows);
        // The device starts on its first two channels: the first row.
        EXPECT_TRUE(panel->GetOutputChannelList().GetRow(0)->IsSelected());
    }
}

TEST(SelectorListTest, AtMostThreeRowsShowTheRestScroll)
{
    struct Case
    {
        int rows;
        int height;
    };
    // Rows are 20 high plus 2, up to three rows: 1 gives 22, 3 gives 62, and 5 also give 62 and
    // scroll.
    for (const Case& c : std::vector<Case>{{1, 22}, {2, 42}, {3, 62}, {5, 62}})
    {
        SCOPED_TRACE(c.rows);
        PanelRig rig(FakeWorld{}, FakeKeys(), Names(c.rows));
        const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();
        MidiDeviceSelectorList& list = panel->GetMidiList();
        ASSERT_EQ(list.GetNumRows(), c.rows);
        // A height of 0 lets the list pick its own height. Its width is the rows' width plus the
        // scrollbar.
        list.SetRowsBounds(30, 40, 240, 0);
        EXPECT_EQ(list.getBounds(), juce::Rectangle<int>(30, 40, 240 + list.getScrollBarThickness(), c.height));
        ASSERT_NE(list.getViewedComponent(), nullptr);
        EXPECT_EQ(list.getViewedComponent()->getHeight(), 20 * c.rows);
        const int last = c.rows - 1;
        // Rows are inset by one pixel: 240-wide rows come out 238 wide, and the row at index k
        // sits at 20k + 1.
        EXPECT_EQ(list.GetRow(last)->getBounds(), juce::Rectangle<int>(1, 20 * last + 1, 238, 20));
        EXPECT_EQ(list.GetRow(last)->GetText(), juce::String(Names(c.rows)[static_cast<size_t>(last)]));

        // A given height is kept.
        list.SetRowsBounds(0, 0, 100, 30);
        EXPECT_EQ(list.getHeight(), 30);
    }
}

TEST(SelectorListTest, MidiKeysAreRenumberedOverTheTickedInputs)
{
    lumbra_test::PreferenceKeys keys = FakeKeys();
    // A numbered key past the five inputs and a key with no number. The first is emptied by the
    // next write, and the second is left alone.
    keys.emplace_back("MidiDevice_9", "Old");
    keys.emplace_back("MidiDevice_x", "Kept");
    PanelRig rig(FakeWorld{}, keys, Names(5));
    const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();
    MidiDeviceSelectorList& list = panel->GetMidiList();
    ASSERT_EQ(list.GetNumRows(), 5);
    EXPECT_EQ(RowTicks(list), std::vector<bool>(5, false));

    // Ticking every row in order opens each input and numbers the keys 1 to 5 in row order.
    for (int i = 0; i < 5; ++i)
        list.ItemClicked(list.GetRow(i));
    std::map<std::string, std::string> stored = rig.Stored();
    for (int k = 1; k <= 5; ++k)
    {
        EXPECT_EQ(stored["MidiDevice_" + std::to_string(k)], "Keys " + std::to_string(k));
        EXPECT_TRUE(rig.midi.IsOpen("Keys " + std::to_string(k)));
    }
    // operator[] also gives "" for a missing key, so this holds whether the old key was removed or
    // emptied.
    EXPECT_EQ(stored["MidiDevice_9"], "");

    // After the first four rows are unticked, only Keys 5 is ticked and it becomes MidiDevice_1.
    // Keys 2 to 5 stay in the file with empty values.
    for (int i = 0; i < 4; ++i)
        list.ItemClicked(list.GetRow(i));
    stored = rig.Stored();
    EXPECT_EQ(stored["MidiDevice_1"], "Keys 5");
    for (int k = 2; k <= 5; ++k)
    {
        ASSERT_EQ(stored.count("MidiDevice_" + std::to_string(k)), 1U);
        EXPECT_EQ(stored["MidiDevice_" + std::to_string(k)], "");
        EXPECT_FALSE(rig.midi.IsOpen("Keys " + std::to_string(k - 1)));
    }
    EXPECT_EQ(stored["MidiDevice_x"], "Kept");
    EXPECT_TRUE(rig.midi.IsOpen("Keys 5"));
    EXPECT_EQ(RowTicks(list), (std::vector<bool>{false, false, false, false, true}));

    // A fresh panel shows what is enabled.
    const std::unique_ptr<DeviceSelector> again = rig.MakePanel();
    EXPECT_EQ(RowTicks(again->GetMidiList()), (std::vector<bool>{false, false, false, false, true}));
}

TEST(SelectorListTest, AClickOnARowReachesItsList)
{
    PanelRig rig(FakeWorld{}, FakeKeys(), Names(2));
    const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();
    MidiDeviceSelectorList& list = panel->GetMidiList();
    // A mouse event whose event and origin components are both the second row, for that row's
    // mouseDown.
    const juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, list.GetRow(1), list.GetRow(1), juce::Time::getCurrentTime(), {},
                                 juce::Time::getCurrentTime(), 1, false);
    list.GetRow(1)->mouseDown(click);
    // The row hands the press to its list, so the input opens and, as the only enabled one,
    // becomes MidiDevice_1.
    EXPECT_TRUE(rig.midi.IsOpen("Keys 2"));
    EXPECT_EQ(rig.Stored()["MidiDevice_1"], "Keys 2");
}

class OutputPairTest : public ::testing::Test
{
protected:
    // mRig is declared first, so the panel is made after the device opens. mList refers into
    // mPanel.
    OutputPairTest() : mPanel(mRig.MakePanel()), mList(mPanel->GetOutputChannelList()) {}

    // Several pairs playing, as "OutputChannels" may name them.
    void PlayOn(int inChannelBits)
    {
        // Starts from the current setup so that only the channels change. An empty error string
        // means the manager took it, and Refresh rereads the ticks.
        juce::AudioDeviceManager::AudioDeviceSetup setup = mRig.Devices().getAudioDeviceSetup();
        setup.useDefaultOutputChannels = false;
        setup.outputChannels = inChannelBits;
        ASSERT_TRUE(mRig.Devices().setAudioDeviceSetup(setup, true).isEmpty());
        mList.Refresh();
    }
    void Click(int inRow) { mList.ItemClicked(mList.GetRow(inRow)); }
    int Channels() { return mRig.OutputChannels().toInteger(); }

    // Six channels make three pairs: bits 0b11, 0b1100 and 0b110000.
    PanelRig mRig{WorldWithChannels({"Out 1", "Out 2", "Out 3", "Out 4", "Out 5", "Out 6"}), FakeKeys()};
    std::unique_ptr<DeviceSelector> mPanel;
    OutputChanSelectorList& mList;
};

TEST_F(OutputPairTest, AnUnselectedPairBecomesTheOnlyOne)
{
    ASSERT_EQ(RowTicks(mList), (std::vector<bool>{true, false, false}));
    Click(1);
    // 0b1100 is 12, the value stored under "OutputChannels".
    EXPECT_EQ(Channels(), 0b1100);
    EXPECT_EQ(RowTicks(mList), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(mRig.Stored()["OutputChannels"], "12");
    EXPECT_FALSE(mRig.Devices().getAudioDeviceSetup().useDefaultOutputChannels);
}

TEST_F(OutputPairTest, TheOnlySelectedPairStaysOn)
{
    // Clicking the only ticked pair leaves it on and writes nothing.
    Click(0);
    EXPECT_EQ(Channels(), 0b11);
    EXPECT_EQ(RowTicks(mList), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(mRig.Stored().count("OutputChannels"), 0U);
    EXPECT_TRUE(mRig.io->HasCurrentDevice());
}

TEST_F(OutputPairTest, ASelectedPairAmongSeveralStopsAlone)
{
    struct Case
    {
        int playing;
        int clicked;
        int after;
        const char* stored;
    };
    // From 0b111111, clicking row 0 clears bits 0–1 to give 0b111100 = 60, and clicking row 2
    // clears bits 4–5 to give 15. From 0b110011, row 2 leaves 3. A sole pair stays on and nothing
    // is stored.
    const std::vector<Case> cases = {
        {0b111111, 0, 0b111100, "60"},
        {0b111111, 2, 0b001111, "15"},
        {0b110011, 2, 0b000011, "3"},
        {0b001100, 1, 0b001100, nullptr}, // the last pair
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.playing);
        // Clearing and saving the key before each case lets the last case check that nothing was
        // written.
        mRig.preferences->removeValue("OutputChannels");
        mRig.preferences->saveIfNeeded();
        PlayOn(c.playing);
        Click(c.clicked);
        EXPECT_EQ(Channels(), c.after);
        if (c.stored == nullptr)
            EXPECT_EQ(mRig.Stored().count("OutputChannels"), 0U);
        else
            EXPECT_EQ(mRig.Stored()["OutputChannels"], c.stored);
        EXPECT_TRUE(mRig.io->HasCurrentDevice());
    }
}

TEST_F(OutputPairTest, RefreshingThePanelPutsTheDeviceBackOnItsDefaultChannels)
{
    Click(2);
    // Row 2 is channels 5 and 6, bits 0b110000 = 48.
    ASSERT_EQ(mRig.Stored()["OutputChannels"], "48");
    // Refreshing the whole panel puts the device back on its first pair and removes the key.
    mPanel->Refresh();
    EXPECT_EQ(Channels(), 0b11);
    EXPECT_EQ(mRig.Stored().count("OutputChannels"), 0U);
    EXPECT_EQ(RowTicks(mList), (std::vector<bool>{true, false, false}));
}

TEST(SelectorListTest, OpeningThePanelTicksThePairTheDeviceIsPutBackOn)
{
    lumbra_test::PreferenceKeys keys = FakeKeys();
    keys.emplace_back("OutputChannels", "12");
    PanelRig rig(WorldWithChannels({"Out 1", "Out 2", "Out 3", "Out 4"}), keys);
    // The manager starts on the stored 12, channels 3 and 4. Building the panel moves it to 0b11
    // and drops the key, so the first row is ticked.
    ASSERT_EQ(rig.OutputChannels().toInteger(), 0b1100);
    const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();
    EXPECT_EQ(rig.OutputChannels().toInteger(), 0b11);
    EXPECT_EQ(RowTicks(panel->GetOutputChannelList()), (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.Stored().count("OutputChannels"), 0U);
}
} // namespace
