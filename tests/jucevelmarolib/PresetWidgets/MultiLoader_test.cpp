#include "jucevelmarolib/src/Preset/widgets/PresetMultiLoaderComponent.h"

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/Preset/widgets/PresetLoaderComponent.h"
#include "jucevelmarolib/src/Preset/widgets/SaveMultiLoaderComponent.h"
#include "jucevelmarolib/src/dialogs/OkCancelDialog.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "tests/jucevelmarolib/PresetWidgets/PresetWidgetsTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"

namespace DeclarativeUI = Velmaro::JuceVelmaroLib::DeclarativeUI;
using PresetWidgetsTest::PresetWidgetsFixture;
using Velmaro::JuceVelmaroLib::ChangeNameComponent;
using Velmaro::JuceVelmaroLib::MultiLoaderVoice;
using Velmaro::JuceVelmaroLib::OkCancelDialog;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;
using Velmaro::JuceVelmaroLib::PresetLoaderComponent;
using Velmaro::JuceVelmaroLib::PresetMultiLoaderComponent;
using Velmaro::JuceVelmaroLib::SaveMultiLoaderComponent;
using Velmaro::JuceVelmaroLib::VelmaroDialog;
using Velmaro::JuceVelmaroLib::VelmaroToolbarPreset;
using MultiLoaderButton = Velmaro::JuceVelmaroLib::Button;

namespace
{
// Singles A, B, C, D of bank "Bank" (A_Cut 0.1, 0.2, 0.3, 0.9), multi presets over them made current on
// demand, and a multi-loader built in code: row n holds the slot "PresetMultiLoader_Preset_Single<n>", its
// previous, next, save and single buttons (single on) and its group label, inside a plain row component.
class MultiLoaderTest : public PresetWidgetsFixture
{
protected:
    void SetUp() override
    {
        PresetWidgetsFixture::SetUp();
        const std::vector<std::pair<std::string, float>> singles = {{"A", 0.1f}, {"B", 0.2f}, {"C", 0.3f}, {"D", 0.9f}};
        for (const auto& [name, cut] : singles)
            WritePreset("Bank", name, "Lead", false, 0, {}, {{"Volume", 0.5f}, {"A_Cut", cut}, {"B_Cut", cut}});
        Refresh();
    }
    void TearDown() override
    {
        mMulti.reset();
        PresetWidgetsFixture::TearDown();
    }

    static PresetDataId Single(const std::string& inName) { return PresetDataId(inName, "Bank", "Lead"); }

    // Writes the multi of that kind over the singles named, then makes it current.
    void MakeCurrentMulti(int inKind, const std::vector<std::string>& inParts, const std::string& inName = "M")
    {
        std::vector<PresetDataId> parts;
        for (const std::string& part : inParts)
            parts.push_back(Single(part));
        WritePreset("Bank", inName, "Multi", false, inKind, parts);
        Refresh();
        mStore.SetCurrentPreset(PresetDataId(inName, "Bank", "Multi"));
    }

    PresetMultiLoaderComponent& Make(int inVoices, VelmaroToolbarPreset* inToolbar = nullptr)
    {
        mMulti = std::make_unique<PresetMultiLoaderComponent>("ML", &mStore, inVoices, inToolbar);
        const juce::Image image(juce::Image::ARGB, 12, 12, true);
        for (int i = 1; i <= inVoices; ++i)
        {
            const std::string n = std::to_string(i);
            auto row = std::make_unique<DeclarativeUI::SmartComponent>("Row" + n);
            row->RegisterChild(new PresetLoaderComponent("PresetMultiLoader_Preset_Single" + n, &mStore, 0));
            for (const char* kind : {"previous", "next", "save"})
                row->RegisterChild(new MultiLoaderButton(std::string("PresetMultiLoader_Button_") + kind + n, image,
                                                         image, image, image, false));
            auto* single =
                new MultiLoaderButton("PresetMultiLoader_Button_Single" + n, image, image, image, image, true);
            single->SetToggleState(true);
            row->RegisterChild(single);
            row->RegisterChild(new DeclarativeUI::SmartComponent("PresetMultiLoader_SC_Group" + n));
            mMulti->RegisterChild(row.release());
        }
        mSink = std::make_unique<DeclarativeUI::Slots>();
        mSink->RegisterSlot("State", DeclarativeUI::kSignalIntInt,
                            DeclarativeUI::SlotIntInt([this](int inVoice, int inState) {
                                mEvents.push_back("state " + std::to_string(inVoice) + ":" + std::to_string(inState));
                            }));
        mSink->RegisterSlot(
            "Name", DeclarativeUI::kSignalString,
            DeclarativeUI::SlotString([this](const std::string& s) { mEvents.push_back("name " + s); }));
        mSink->RegisterSlot("Id", DeclarativeUI::kSignalString,
                            DeclarativeUI::SlotString([this](const std::string& s) { mEvents.push_back("id " + s); }));
        DeclarativeUI::SignalConnector connector(*mMulti, *mSink);
        EXPECT_TRUE(connector.Connect("Children_State_Changed", "State"));
        EXPECT_TRUE(connector.Connect("CurrentGroupChanged_PresetName", "Name"));
        EXPECT_TRUE(connector.Connect("CurrentGroupChanged_Id", "Id"));
        mMulti->UpdateAfterChildrenLoading();
        mMulti->InitAfterAllGUILoaded();
        return *mMulti;
    }

    template <typename T = DeclarativeUI::SmartComponent>
    T* Part(const std::string& inName, int inVoice) const
    {
        return dynamic_cast<T*>(mMulti->FindChild(inName + std::to_string(inVoice), true));
    }
    PresetLoaderComponent* Slot(int inVoice) const
    {
        return Part<PresetLoaderComponent>("PresetMultiLoader_Preset_Single", inVoice);
    }
    void Click(const std::string& inName, int inVoice)
    {
        DeclarativeUI::SmartComponent* component = Part(inName, inVoice);
        ASSERT_NE(component, nullptr) << inName << inVoice;
        mMulti->onSmartComponentClicked(component, lumbra_test::MouseAt(*component, 1.0f, 1.0f));
    }
    void CallSlot(const std::string& inSlot)
    {
        DeclarativeUI::RegistryEntry entry;
        ASSERT_TRUE(mMulti->GetSlot(inSlot, entry));
        std::any_cast<DeclarativeUI::SlotString>(entry.mContent)(std::string());
    }

    std::vector<int> Groups() const
    {
        std::vector<int> groups;
        for (const MultiLoaderVoice& voice : mMulti->GetVoices())
            groups.push_back(voice.mGroup);
        return groups;
    }
    std::vector<std::string> CurrentPartNames() const
    {
        std::vector<std::string> names;
        for (const PresetDataId& part : mStore.GetCurrentPresetCopy().mParts)
            names.push_back(part.mPresetName);
        return names;
    }

    std::unique_ptr<PresetMultiLoaderComponent> mMulti;
    std::unique_ptr<DeclarativeUI::Slots> mSink;
    std::vector<std::string> mEvents;
};

using MultiLoaderStrings = std::vector<std::string>;
} // namespace

// A single preset: every voice shows it, disabled, buttons and group hidden, all in group 0 with voice 0
// active. Grouped by preset: A, B, A, C give groups 0, 1, 0, 2; a group per voice: 0, 1, 2, 3.
TEST_F(MultiLoaderTest, TheKindOfTheCurrentPresetGroupsTheVoices)
{
    struct Case
    {
        int mKind; // -1: the single A is current
        std::vector<int> mGroups;
        MultiLoaderStrings mEvents;
        MultiLoaderStrings mGroupTexts;
    };
    const std::vector<Case> cases = {
        {-1,
         {0, 0, 0, 0},
         {"state 0:1", "state 1:0", "state 2:0", "state 3:0", "name A", "id 1"},
         {"1", "1", "1", "1"}},
        {1, {0, 1, 0, 2}, {"state 0:1", "state 1:0", "state 2:1", "state 3:0", "name A", "id 1"}, {"1", "2", "1", "3"}},
        {2, {0, 1, 2, 3}, {"state 0:1", "state 1:0", "state 2:0", "state 3:0", "name A", "id 1"}, {"1", "2", "3", "4"}},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE("kind " + std::to_string(entry.mKind));
        if (entry.mKind < 0)
            mStore.SetCurrentPreset(Single("A"));
        else
            MakeCurrentMulti(entry.mKind, {"A", "B", "A", "C"});
        mEvents.clear();
        Make(4);
        EXPECT_EQ(Groups(), entry.mGroups);
        EXPECT_EQ(mEvents, entry.mEvents);
        EXPECT_EQ(mMulti->GetCurrentGroup(), 0);
        for (int voice = 1; voice <= 4; ++voice)
        {
            EXPECT_EQ(Part("PresetMultiLoader_SC_Group", voice)->GetText(), entry.mGroupTexts[voice - 1]);
            EXPECT_EQ(Slot(voice)->isEnabled(), entry.mKind >= 0);
            EXPECT_EQ(Part("PresetMultiLoader_Button_next", voice)->isVisible(), entry.mKind >= 0);
            EXPECT_EQ(Part("PresetMultiLoader_SC_Group", voice)->isVisible(), entry.mKind >= 0);
        }
        EXPECT_EQ(Slot(3)->GetPresetName(), "A");
        EXPECT_EQ(Slot(4)->GetPresetName(), entry.mKind < 0 ? "A" : "C");
    }

    // A modified part shows its mark in the group's name.
    MakeCurrentMulti(1, {"A", "B", "A", "C"});
    PresetData part0 = mStore.GetPartStates().at(0).mPresetData;
    mStore.SetPartState(0, part0, true);
    mEvents.clear();
    mMulti->RefreshVoices();
    EXPECT_EQ(MultiLoaderStrings(mEvents.end() - 2, mEvents.end()), (MultiLoaderStrings{"name A*", "id 1"}));
}

// A preset picked in a slot goes to every voice of its group, loads into their parts and leaves the multi
// preset modified. A name that no longer exists is logged and changes nothing: no empty part is committed.
TEST_F(MultiLoaderTest, APickMovesTheWholeGroupAndAnUnknownPresetChangesNothing)
{
    MakeCurrentMulti(1, {"A", "B", "A", "C"});
    Make(4);

    Slot(2)->SetPreset(PresetDataId("Gone", "Bank"));
    mMulti->OnVoicePresetChanged("PresetMultiLoader_Preset_Single2");
    EXPECT_TRUE(WasLogged("Preset not existing : p : Gone b : Bank"));
    EXPECT_EQ(CurrentPartNames(), (MultiLoaderStrings{"A", "B", "A", "C"}));
    EXPECT_FALSE(mStore.IsModified());
    EXPECT_EQ(Slot(2)->GetPresetName(), "B");

    mEvents.clear();
    Slot(3)->SetPreset(Single("D"));
    mMulti->OnVoicePresetChanged("PresetMultiLoader_Preset_Single3");
    EXPECT_EQ(CurrentPartNames(), (MultiLoaderStrings{"D", "B", "D", "C"}));
    EXPECT_TRUE(mStore.IsModified());
    EXPECT_EQ(Slot(1)->GetPresetName(), "D");
    EXPECT_EQ(Slot(3)->GetPresetName(), "D");
    // Part 0 plays D now.
    EXPECT_FLOAT_EQ(mStore.mWrapper->Value("A_Cut"), 0.9f);
    EXPECT_EQ(MultiLoaderStrings(mEvents.end() - 2, mEvents.end()), (MultiLoaderStrings{"name D", "id 1"}));
}

// An edit of a part marks every slot showing that part's preset, and the group's name when it is current.
TEST_F(MultiLoaderTest, AnEditedPartMarksItsSlots)
{
    MakeCurrentMulti(1, {"A", "B", "A", "C"});
    Make(4);
    mEvents.clear();
    // A_Cut belongs to part 0, which plays A.
    mStore.OnParameterChanged(1);
    EXPECT_EQ(Slot(1)->GetText(), "A*");
    EXPECT_EQ(Slot(3)->GetText(), "A*");
    EXPECT_EQ(Slot(2)->GetText(), "B");
    EXPECT_EQ(mEvents, (MultiLoaderStrings{"name A*", "name A*"}));
}

// The group menu lists the used groups and "Create New group" with the first free group's id (0 when none is
// free). Joining a group takes its first voice's preset and sound.
TEST_F(MultiLoaderTest, TheGroupMenuMovesAVoiceIntoAnotherGroup)
{
    MakeCurrentMulti(1, {"A", "B", "A", "C"});
    Make(4);
    mSteps.QueueMenuId(2);
    Click("PresetMultiLoader_SC_Group", 4);
    EXPECT_EQ(mSteps.mLastMenu,
              (MultiLoaderStrings{"[Assign To]", "G1: A #1", "G2: B #2", "G3: C #3", "---", "Create New group #4"}));
    EXPECT_TRUE(WasLogged("Copy voice 1 to 3 onto group 1"));
    EXPECT_EQ(CurrentPartNames(), (MultiLoaderStrings{"A", "B", "A", "B"}));
    EXPECT_EQ(Part("PresetMultiLoader_SC_Group", 4)->GetText(), "2");
    EXPECT_EQ(Slot(4)->GetPresetName(), "B");

    MakeCurrentMulti(2, {"A", "B", "A", "C"});
    Click("PresetMultiLoader_SC_Group", 1);
    EXPECT_EQ(mSteps.mLastMenu.back(), "Create New group #0");
    EXPECT_EQ(Groups(), (std::vector<int>{0, 1, 2, 3}));

    // Two parts: the joining part takes the other part's live values.
    MakeCurrentMulti(1, {"A", "B"}, "Pair");
    Make(2);
    mStore.mWrapper->Value("A_Cut") = 0.7f;
    mSteps.QueueMenuId(1);
    Click("PresetMultiLoader_SC_Group", 2);
    EXPECT_TRUE(WasLogged("Copy voice 0 to 1 onto group 0"));
    EXPECT_FLOAT_EQ(mStore.mWrapper->Value("B_Cut"), 0.7f);
    EXPECT_EQ(CurrentPartNames(), (MultiLoaderStrings{"A", "A"}));
}

// Next and previous group wrap around; a group whose first voice has its single button off is skipped, and
// with none left the current group stays.
TEST_F(MultiLoaderTest, NextAndPreviousGroupWrapAndSkipSwitchedOffVoices)
{
    MakeCurrentMulti(1, {"A", "B", "A", "C"});
    Make(4);
    std::vector<int> visited;
    for (int i = 0; i < 3; ++i)
    {
        CallSlot("EditNextGroup");
        visited.push_back(mMulti->GetCurrentGroup());
    }
    CallSlot("EditPreviousGroup");
    visited.push_back(mMulti->GetCurrentGroup());
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 0, 2}));

    Part<MultiLoaderButton>("PresetMultiLoader_Button_Single", 1)->SetToggleState(false);
    Part<MultiLoaderButton>("PresetMultiLoader_Button_Single", 2)->SetToggleState(false);
    CallSlot("EditNextGroup");
    EXPECT_EQ(mMulti->GetCurrentGroup(), 2);
    EXPECT_TRUE(WasLogged("PresetMultiLoaderComponent : No free group - dont change the active one's"));
}

// The save button names a new single in the toolbar's Save As dialog; the voice's group takes it. Without a
// toolbar it only logs; a save that fails leaves the voice and the multi preset as they were.
TEST_F(MultiLoaderTest, TheSaveButtonSavesTheVoiceThroughTheToolbar)
{
    MakeCurrentMulti(1, {"A", "B", "A", "C"});
    Make(4);
    Click("PresetMultiLoader_Button_save", 1);
    EXPECT_TRUE(WasLogged("Cannot use the SAVE button when no toolbar preset"));

    ASSERT_TRUE(BuildSkin(lumbra_test::ReadFile(std::string(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) +
                                                "/jucevelmarolib/PresetWidgets/fixtures/toolbar_preset.xml")));
    auto* toolbar = Built<VelmaroToolbarPreset>("ToolbarPreset");
    ASSERT_NE(toolbar, nullptr);
    Make(4, toolbar);
    // The bank "Broken" cannot be made: a file has its name.
    std::filesystem::create_directories(mRoot + "/User");
    lumbra_test::WriteFile(mRoot + "/User/Broken", "x");
    const auto answer = [](const std::string& inBank, const std::string& inName) {
        return [inBank, inName](VelmaroDialog& ioDialog) {
            for (juce::Component* child : ioDialog.getChildren())
            {
                if (auto* editor = dynamic_cast<juce::TextEditor*>(child); editor && editor->getName() == "preset")
                    editor->setText(inName, false);
                if (auto* box = dynamic_cast<juce::ComboBox*>(child); box && box->getName() == "bank")
                    box->setText(inBank, juce::dontSendNotification);
            }
            return 1;
        };
    };
    mSteps.QueueDialog(answer("Broken", "A2"));
    Click("PresetMultiLoader_Button_save", 1);
    EXPECT_TRUE(WasLogged("could not save the preset of voice 0"));
    EXPECT_EQ(CurrentPartNames(), (MultiLoaderStrings{"A", "B", "A", "C"}));
    EXPECT_EQ(Slot(1)->GetPresetName(), "A");

    mSteps.QueueDialog(answer("Bank", "A2"));
    Click("PresetMultiLoader_Button_save", 3);
    EXPECT_TRUE(std::filesystem::is_regular_file(mRoot + "/User/Bank/A2"));
    EXPECT_EQ(CurrentPartNames(), (MultiLoaderStrings{"A2", "B", "A2", "C"}));
    EXPECT_EQ(Slot(1)->GetPresetName(), "A2");
}

namespace
{
// Multi "M" grouped by preset over Lead_3, B and C with parts 0 and 2 edited; "M2" also uses C. The panel is
// shown in a dialog whose names are at most 24 bytes.
class SavePanelTest : public MultiLoaderTest
{
protected:
    void SetUp() override
    {
        MultiLoaderTest::SetUp();
        WritePreset("Bank", "Lead_3", "Lead");
        WritePreset("Bank", "M2", "Multi", false, 1, {Single("C"), Single("B")});
        MakeCurrentMulti(1, {"Lead_3", "B", "C"});
        for (std::size_t part : {0U, 2U})
            mStore.SetPartState(static_cast<uint32_t>(part), mStore.GetPartStates().at(part).mPresetData, true);
        Make(3);
        mPanel = mMulti->GetSavePanel();
        mDialog.SetEditLength(24);
        mPanel->SetDialog(&mDialog);
        mPanel->OnShowInDialog();
        mPanel->setSize(300, 0);
    }

    ChangeNameComponent& Row(std::size_t inGroup) { return *mPanel->GetRows().at(inGroup); }
    static void Type(ChangeNameComponent& ioRow, const std::string& inText)
    {
        ioRow.GetNameEditor().setText(inText, false);
        ioRow.textEditorTextChanged(ioRow.GetNameEditor());
    }
    static void ClickLed(ChangeNameComponent& ioRow)
    {
        MultiLoaderButton& led = ioRow.GetButton();
        led.SetToggleState(!led.GetToggleState());
        ioRow.onSmartComponentClicked(&led, lumbra_test::MouseAt(led, 1.0f, 1.0f));
    }
    bool OkEnabled() const { return mDialog.GetButton(1)->isEnabled(); }

    SaveMultiLoaderComponent* mPanel = nullptr;
    OkCancelDialog mDialog{"Save Preset As...", "", [](VelmaroDialog&) { return true; }};
};
} // namespace

// Rows only for the edited groups, named and captioned by group, proposing a free name, stacked 60 high.
TEST_F(SavePanelTest, RowsForTheEditedGroups)
{
    const std::vector<ChangeNameComponent*> rows = mPanel->GetRows();
    ASSERT_EQ(rows.size(), 3U);
    ASSERT_NE(rows[0], nullptr);
    EXPECT_EQ(rows[1], nullptr);
    ASSERT_NE(rows[2], nullptr);
    EXPECT_EQ(rows[0]->getName(), "Save_0");
    EXPECT_EQ(rows[2]->getName(), "Save_2");
    EXPECT_EQ(rows[0]->GetLabel().GetText(), "Save Preset Lead_3 on group 1 as...");
    EXPECT_EQ(rows[2]->GetLabel().GetText(), "Save Preset C on group 3 as...");
    EXPECT_EQ(rows[0]->GetNewName(), "Lead");
    EXPECT_EQ(rows[2]->GetNewName(), "C_1");
    EXPECT_EQ(rows[0]->getBounds(), juce::Rectangle<int>(0, 0, 300, 60));
    EXPECT_EQ(rows[2]->getBounds(), juce::Rectangle<int>(0, 60, 300, 60));
    EXPECT_EQ(mPanel->getHeight(), 120);
    EXPECT_TRUE(OkEnabled());
}

// Each row tells why its name is refused; OK is on only while every LED-on row holds a valid, unused name,
// whichever row changed last.
TEST_F(SavePanelTest, OkNeedsEveryRowValid)
{
    struct Case
    {
        std::size_t mRow;
        std::string mText;
        std::string mComment;
        bool mOk;
    };
    const std::vector<Case> cases = {
        {0, "B", "This file already exist, provide another name !", false},
        {2, "Fresh", "", false},
        {0, "Lead#1", "Please use alphanumeric characters or any of ' _-.&(){}[]'", false},
        {0, "", "Please enter a name for this config", false},
        {0, std::string(25, 'x'), "The name's length cannot exceed 24 characters", false},
        {0, "My Lead (2)", "", true},
        {2, "M2", "This file already exist, provide another name !", false},
        {2, "Other", "", true},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE("row " + std::to_string(entry.mRow) + " '" + entry.mText + "'");
        Type(Row(entry.mRow), entry.mText);
        EXPECT_EQ(Row(entry.mRow).GetComment(), entry.mComment);
        EXPECT_EQ(OkEnabled(), entry.mOk);
    }
    EXPECT_EQ(Row(0).getHeight(), 60);
    Type(Row(0), "B");
    EXPECT_EQ(Row(0).getHeight(), 90);
}

// Switching a row off warns once, listing every multi that uses its preset; Cancel turns it back on, OK
// keeps it off with a warning comment. The editor's late notice of the old name opens no second warning.
TEST_F(SavePanelTest, SwitchingARowOffWarnsOnce)
{
    std::string title;
    std::string message;
    mSteps.QueueDialog([&](VelmaroDialog& ioDialog) {
        title = ioDialog.getName().toStdString();
        message = ioDialog.GetDescription().getText().toStdString();
        return 0;
    });
    ClickLed(Row(2));
    EXPECT_EQ(title, "Overwriting on other presets");
    EXPECT_EQ(message, "By unselecting this,\nYou will overwrite the preset C which is used in the following presets "
                       ": \nM on bank Bank\nM2 on bank Bank\n\nThis operation can not be reverted.");
    EXPECT_TRUE(Row(2).IsActivated());
    EXPECT_TRUE(WasLogged("save action canceled by the user to not overwrite another preset C"));

    mSteps.QueueDialog([](VelmaroDialog&) { return 1; });
    Type(Row(2), "C_1");
    ClickLed(Row(2));
    EXPECT_FALSE(Row(2).IsActivated());
    EXPECT_EQ(Row(2).GetComment(), "WARNING : Save will overwrite preset C");
    const int shown = mSteps.mDialogsRun;
    // The text went from "C_1" back to "C": its notice arrives through the message loop.
    int heard = 0;
    DeclarativeUI::Slots counter;
    counter.RegisterSlot("Count", DeclarativeUI::kSignalString,
                         DeclarativeUI::SlotString([&](const std::string&) { ++heard; }));
    ASSERT_TRUE(DeclarativeUI::SignalConnector(Row(2), counter).Connect("ChangeName_StateChanged", "Count"));
    EXPECT_TRUE(lumbra_test::PumpUntil([&] { return heard > 0; }));
    EXPECT_EQ(mSteps.mDialogsRun, shown);
    EXPECT_EQ(Row(2).GetComment(), "WARNING : Save will overwrite preset C");
    EXPECT_TRUE(OkEnabled());
}

// Saving: an LED-on row's part goes under its new name in the multi's bank and every part that used the old
// preset points at it; an LED-off row's part goes over the old name. A refused name or a failed save writes
// nothing more and re-points nothing.
TEST_F(SavePanelTest, PartsArePointedAtWhatWasSaved)
{
    PresetData record = mStore.GetCurrentPresetCopy();

    Type(Row(0), "B");
    EXPECT_FALSE(mPanel->SaveParts(record));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/User/Bank/C_1"));

    Type(Row(0), "New Lead");
    std::filesystem::create_directories(mRoot + "/User");
    lumbra_test::WriteFile(mRoot + "/User/Broken", "x");
    record.mId.mBankName = "Broken";
    EXPECT_FALSE(mPanel->SaveParts(record));
    EXPECT_EQ(record.mParts.at(0).mPresetName, "Lead_3");

    mSteps.QueueDialog([](VelmaroDialog&) { return 1; });
    ClickLed(Row(2));
    record.mId.mBankName = "Saved";
    ASSERT_TRUE(mPanel->SaveParts(record));
    EXPECT_TRUE(std::filesystem::is_regular_file(mRoot + "/User/Saved/New Lead"));
    EXPECT_TRUE(std::filesystem::is_regular_file(mRoot + "/User/Saved/C"));
    EXPECT_EQ(record.mParts.at(0), PresetDataId("New Lead", "Saved", "Multi"));
    EXPECT_EQ(record.mParts.at(1), Single("B"));
    EXPECT_EQ(record.mParts.at(2), PresetDataId("C", "Saved", "Multi"));
}

namespace
{
// The toolbar's test skin with a multi-loader of two voices after it (nb-child "1+1"), each voice a slot of
// singles, a next button and a group label; inAttributes go on the multi-loader, inVoice2 replaces voice 2.
std::string MultiLoaderSkin(const std::string& inAttributes, const std::string& inVoice2 = {})
{
    const std::string voice2 = !inVoice2.empty() ? inVoice2 : R"(
      <presetloader title="PresetMultiLoader_Preset_Single2" x="200" y="0" w="100" h="30" mode="single"/>
      <button title="PresetMultiLoader_Button_next2" monostable="1" x="300" y="0" w="20" h="30" text="&gt;"/>
      <label title="PresetMultiLoader_SC_Group2" x="320" y="0" w="20" h="30"/>)";
    std::string skin = lumbra_test::ReadFile(std::string(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) +
                                             "/jucevelmarolib/PresetWidgets/fixtures/toolbar_preset.xml");
    const std::string loader = R"(
    <presetmultiloader title="ML" x="0" y="30" w="400" h="30" )" +
                               inAttributes + R"(>
      <presetloader title="PresetMultiLoader_Preset_Single1" x="0" y="0" w="100" h="30" mode="single"/>
      <button title="PresetMultiLoader_Button_next1" monostable="1" x="100" y="0" w="20" h="30" text="&gt;"/>
      <label title="PresetMultiLoader_SC_Group1" x="120" y="0" w="20" h="30"/>)" +
                               voice2 + R"(
    </presetmultiloader>
)";
    skin.insert(skin.rfind("  </components>"), loader);
    return skin;
}
} // namespace

// From the skin: the voice count is an expression, the toolbar shows the panel when asked to, a pick in a
// slot reaches the multi-loader, and the next button steps through the slot's presets without wrapping.
TEST_F(MultiLoaderTest, BuiltFromTheSkin)
{
    MakeCurrentMulti(1, {"A", "B"});
    ASSERT_TRUE(BuildSkin(MultiLoaderSkin(R"(nb-child="1+1" connect-on-toolbar-for-save="")")));
    auto* multi = Built<PresetMultiLoaderComponent>("ML");
    auto* toolbar = Built<VelmaroToolbarPreset>("ToolbarPreset");
    ASSERT_NE(multi, nullptr);
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(multi->GetVoices().size(), 2U);
    EXPECT_EQ(toolbar->GetSaveCustomComponent(), multi->GetSavePanel());

    auto* slot2 = Built<PresetLoaderComponent>("PresetMultiLoader_Preset_Single2");
    ASSERT_NE(slot2, nullptr);
    slot2->SelectFromMenu("Bank", "D");
    EXPECT_EQ(CurrentPartNames(), (MultiLoaderStrings{"A", "D"}));

    auto* next = Built<DeclarativeUI::SmartComponent>("PresetMultiLoader_Button_next2");
    ASSERT_NE(next, nullptr);
    multi->onSmartComponentClicked(next, lumbra_test::MouseAt(*next, 1.0f, 1.0f));
    // D is the last single of the slot's list: nothing follows it.
    EXPECT_EQ(CurrentPartNames(), (MultiLoaderStrings{"A", "D"}));
    auto* next1 = Built<DeclarativeUI::SmartComponent>("PresetMultiLoader_Button_next1");
    multi->onSmartComponentClicked(next1, lumbra_test::MouseAt(*next1, 1.0f, 1.0f));
    EXPECT_EQ(CurrentPartNames(), (MultiLoaderStrings{"B", "D"}));

    // Without the attribute the toolbar keeps no panel; the panel never outlives its multi-loader there.
    ASSERT_TRUE(BuildSkin(MultiLoaderSkin(R"(nb-child="2")")));
    EXPECT_EQ(Built<VelmaroToolbarPreset>("ToolbarPreset")->GetSaveCustomComponent(), nullptr);
}

// Skin errors: no voice count, a voice without its slot, a count beyond the bound.
TEST_F(MultiLoaderTest, SkinErrors)
{
    struct Case
    {
        std::string mAttributes;
        std::string mVoice2;
        std::string mError;
    };
    const std::vector<Case> cases = {
        {"", "", "nb-child"},
        {R"(nb-child="2")", R"(<label title="Other" x="200" y="0" w="20" h="30"/>)",
         "The PresetLoaderComponent has not been defined - PresetMultiLoader_Preset_Single2"},
        {R"(nb-child="1000000000")", "", "nb-child must be 0 to 128"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mAttributes);
        EXPECT_FALSE(BuildSkin(MultiLoaderSkin(entry.mAttributes, entry.mVoice2)));
        EXPECT_TRUE(WasLogged(entry.mError));
    }
}

// Save As of a multi preset grouped by preset, through the toolbar: the panel shows in the dialog, its rows'
// names are saved as singles and the new multi preset points at them.
TEST_F(MultiLoaderTest, TheToolbarSavesTheMultiWithItsParts)
{
    MakeCurrentMulti(1, {"A", "B"});
    ASSERT_TRUE(BuildSkin(MultiLoaderSkin(R"(nb-child="2" connect-on-toolbar-for-save="")")));
    mStore.SetPartState(0, mStore.GetPartStates().at(0).mPresetData, true);
    int rows = 0;
    mSteps.QueueDialog([&](VelmaroDialog& ioDialog) {
        for (juce::Component* child : ioDialog.getChildren())
        {
            if (auto* editor = dynamic_cast<juce::TextEditor*>(child); editor && editor->getName() == "preset")
                editor->setText("M3", false);
            if (auto* panel = dynamic_cast<SaveMultiLoaderComponent*>(child))
            {
                for (ChangeNameComponent* row : panel->GetRows())
                {
                    if (row == nullptr)
                        continue;
                    ++rows;
                    row->GetNameEditor().setText("Fresh Lead", false);
                    row->textEditorTextChanged(row->GetNameEditor());
                }
            }
        }
        return 1;
    });
    auto* saveAs = Built<DeclarativeUI::SmartComponent>("Toolbar_Preset_SaveAs");
    ASSERT_NE(saveAs, nullptr);
    Built<VelmaroToolbarPreset>("ToolbarPreset")
        ->onSmartComponentClicked(saveAs, lumbra_test::MouseAt(*saveAs, 1.0f, 1.0f));
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(mRoot + "/User/Bank/Fresh Lead"));
    PresetData saved;
    ASSERT_TRUE(mStore.mPresets.Find("Bank", "M3", saved));
    ASSERT_EQ(saved.mParts.size(), 2U);
    EXPECT_EQ(saved.mParts[0].mPresetName, "Fresh Lead");
    EXPECT_EQ(saved.mParts[1].mPresetName, "B");
}
