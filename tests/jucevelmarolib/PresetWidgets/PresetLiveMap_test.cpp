#include "jucevelmarolib/src/Preset/widgets/PresetLiveMapComponent.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/Preset/widgets/PresetLoaderComponent.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/SCList.h"
#include "log/Resources.h"
#include "tests/jucevelmarolib/DeclarativeUI/SkinBuildTestSupport.h"
#include "tests/jucevelmarolib/PresetWidgets/LiveMapSkin.h"
#include "tests/jucevelmarolib/PresetWidgets/PresetWidgetsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;

namespace
{
// A store whose cache the test fills and whose loads are only recorded.
class LiveMapStore : public IPresetManager
{
public:
    IPresetParamWrapper* GetParamWrapper() override { return nullptr; }
    bool Load(const PresetData& inRecord) override
    {
        mLoads.push_back(inRecord.mId.mBankName + "/" + inRecord.mId.mPresetName);
        return inRecord.mId.IsComplete();
    }
    void AddRecord(const PresetData& inRecord) { mPresets.Add(inRecord); }

    std::vector<std::string> mLoads;
};

using LiveMapTest::LiveMapSkin;

class PresetLiveMapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Velmaro::Resources::Kill();
        ASSERT_TRUE(Velmaro::Resources::GetInstance()->InitSearchFolders(mTemp / "data", mTemp / "bin/lumbra_vst3.so"));
        for (const PresetData& record : LiveMapTest::LiveMapPresets())
            mStore.AddRecord(record);
    }
    void TearDown() override
    {
        Close();
        Velmaro::Resources::Kill();
    }

    std::string MapFile() const { return mTemp / "data/Velmaro/lumbra_vst3/tmp/plugin.preflivemap.xml"; }

    void WriteMapFile(const std::string& inText) const
    {
        std::filesystem::create_directories(std::filesystem::path(MapFile()).parent_path());
        lumbra_test::WriteFile(MapFile(), inText);
    }

    bool Build(const std::string& inSkin)
    {
        mRoot = std::make_unique<SmartComponent>("root");
        mRoot->setSize(400, 400);
        mBuilder = std::make_unique<PresetWidgetsTest::PresetSkinBuilder>(&mStore, mRoot.get());
        lumbra_test::WriteFile(mTemp / "skin.xml", inSkin);
        return mBuilder->BuildUI(mTemp / "skin.xml");
    }

    // The editor closes: the map writes its file.
    void Close()
    {
        mRoot.reset();
        mBuilder.reset();
    }

    PresetLiveMapComponent& Map() const
    {
        auto* map = dynamic_cast<PresetLiveMapComponent*>(mBuilder->GetComponent("LiveMap"));
        EXPECT_NE(map, nullptr);
        return *map;
    }
    PresetLoaderComponent& Slot(std::size_t inRow) const { return *Map().GetRows().at(inRow).mPresetLoader; }
    std::string ModeText(std::size_t inRow) const { return Map().GetRows().at(inRow).mModeComponent->GetText(); }
    Button& StepButton(const char* inName) const
    {
        auto* button = dynamic_cast<Button*>(mBuilder->GetComponent(inName));
        EXPECT_NE(button, nullptr);
        return *button;
    }
    // Which rows show as selected, as "01000".
    std::string Lit() const
    {
        std::string lit;
        for (const LiveMapRow& row : Map().GetRows())
            lit += row.mItemButton != nullptr && row.mItemButton->GetToggleState() ? '1' : '0';
        return lit;
    }
    // A press and release of a step button ("ToggleStateChanged" 1, then 0).
    void Step(const char* inName) const
    {
        StepButton(inName).SetToggleState(true);
        StepButton(inName).SetToggleState(false);
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::TempFolder mTemp;
    lumbra_test::LogCapture mLog{{"gui"}};
    LiveMapStore mStore;
    std::unique_ptr<SmartComponent> mRoot;
    std::unique_ptr<DeclarativeUI::UIBuilder> mBuilder;
};
} // namespace

// Rows run through the lists in order and are numbered from 1 on screen; the file holds one item per row in
// row order, its attributes in the order idx, bank, preset, and reads back as it was written.
TEST_F(PresetLiveMapTest, RowsAcrossListsAndTheFileTheyWrite)
{
    ASSERT_TRUE(Build(LiveMapSkin({3, 2}, R"(nb-items="5" nb-comp="2")"))) << lumbra_test::BuildError(mLog);
    ASSERT_EQ(Map().GetRows().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        const LiveMapRow& row = Map().GetRows()[i];
        EXPECT_EQ(row.mLiveMapIdx, i);
        EXPECT_EQ(row.mList->getName(), i < 3 ? "LiveMap_List_1" : "LiveMap_List_2");
        EXPECT_EQ(row.mIndexInList, i < 3 ? static_cast<int>(i) : static_cast<int>(i) - 3);
        EXPECT_NE(row.mItemButton, nullptr);
        EXPECT_EQ(row.mIdComponent->GetText(), std::to_string(i + 1));
        EXPECT_EQ(ModeText(i), "");
    }
    // The file was missing: logged, every row empty.
    EXPECT_EQ(lumbra_test::GuiLines(mLog, "Error on opening LiveMap XML file").size(), 1u);
    EXPECT_TRUE(mLog.Contains(" Error on opening LiveMap XML file : " + MapFile()));

    // Names go out as they are (escaped by the writer), the second row current.
    Slot(0).SetPreset(PresetDataId("Piano", "Keys"));
    Slot(3).SetPreset(PresetDataId("A \"B\" & <C>", "Odd'Bank"));
    Step("LiveMap_Next");
    EXPECT_EQ(Map().GetCurrentIndex(), 1);
    Close();
    EXPECT_EQ(lumbra_test::ReadFile(MapFile()),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<rootnode current-idx=\"1\">\n"
              "\t<item idx=\"0\" bank=\"Keys\" preset=\"Piano\"/>\n"
              "\t<item idx=\"1\" bank=\"\" preset=\"\"/>\n"
              "\t<item idx=\"2\" bank=\"\" preset=\"\"/>\n"
              "\t<item idx=\"3\" bank=\"Odd'Bank\" preset='A \"B\" &amp; &lt;C&gt;'/>\n"
              "\t<item idx=\"4\" bank=\"\" preset=\"\"/>\n"
              "</rootnode>\n\n");

    // The next opening shows the same rows, without loading anything.
    ASSERT_TRUE(Build(LiveMapSkin({3, 2}, R"(nb-items="5" nb-comp="2" load-on-active="1")")));
    EXPECT_EQ(Map().GetCurrentIndex(), 1);
    EXPECT_EQ(Slot(0).GetPreset(), PresetDataId("Piano", "Keys", "", false));
    EXPECT_EQ(Slot(3).GetPresetName(), "A \"B\" & <C>");
    EXPECT_EQ(Slot(3).GetBankName(), "Odd'Bank");
    EXPECT_EQ(ModeText(0), "Single");
    EXPECT_TRUE(mStore.mLoads.empty());
}

// What a file may say: current-idx is clamped to 0..row count, items outside the rows are skipped, an item
// without an attribute stops the reading where it stands.
TEST_F(PresetLiveMapTest, WhatTheFileSays)
{
    struct Case
    {
        const char* name;
        std::string items;
        int current;
        std::vector<std::string> presets;
        const char* error;
    };
    const std::string rowsOk = R"(<item idx="7" bank="Keys" preset="Organ"/><item idx="-1" bank="Keys" preset="Organ"/>
                                  <item idx="2" bank="Sets" preset="Split"/><item idx="2" bank="Keys" preset="Organ"/>)";
    const std::vector<Case> cases = {
        {"past the end",
         R"(<rootnode current-idx="99">)" + rowsOk + "</rootnode>",
         5,
         {"", "", "Organ", "", ""},
         nullptr},
        {"negative", R"(<rootnode current-idx="-3">)" + rowsOk + "</rootnode>", 0, {"", "", "Organ", "", ""}, nullptr},
        {"last row", R"(<rootnode current-idx="4"/>)", 4, {"", "", "", "", ""}, nullptr},
        {"no bank",
         R"(<rootnode current-idx="3"><item idx="1" bank="Keys" preset="Piano"/><item idx="2" preset="Organ"/>
                       <item idx="3" bank="Keys" preset="Organ"/></rootnode>)",
         0,
         {"", "Piano", "", "", ""},
         " : Attribute (bank) required not defined(PresetLiveMapComponent::Line "},
        {"not xml", "<rootnode current-idx=\"2\"><item", 0, {"", "", "", "", ""}, " : "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Close();
        WriteMapFile("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + c.items);
        mLog.Clear();
        ASSERT_TRUE(Build(LiveMapSkin({5}, R"(nb-items="5")")));
        EXPECT_EQ(Map().GetCurrentIndex(), c.current);
        for (std::size_t i = 0; i < c.presets.size(); ++i)
            EXPECT_EQ(Slot(i).GetPresetName(), c.presets[i]) << i;
        const std::vector<std::string> errors = lumbra_test::GuiLines(mLog, "[XML] Error on parse live map file ");
        if (c.error == nullptr)
        {
            EXPECT_TRUE(errors.empty());
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("[XML] Error on parse live map file " + MapFile() + c.error, 0), 0u) << errors[0];
    }
}

// A file that cannot be read (random bytes, a broken item, one too large to read) is logged and left as it is at
// every close, until the user changes the map; then the map is written over it.
TEST_F(PresetLiveMapTest, AnUnreadableFileIsLeftAloneUntilTheMapChanges)
{
    std::string random(4096, '\0');
    unsigned seed = 7;
    for (char& c : random)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"random bytes", random},
        {"a broken item", R"(<rootnode current-idx="1"><item idx="1" preset="Piano"/></rootnode>)"},
        {"too large to read", "<rootnode>" + std::string(17u << 20, ' ') + "</rootnode>"},
    };
    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE(name);
        Close();
        WriteMapFile(text);
        for (int close = 0; close < 2; ++close)
        {
            mLog.Clear();
            ASSERT_TRUE(Build(LiveMapSkin({2}, R"(nb-items="2")")));
            EXPECT_EQ(lumbra_test::GuiLines(mLog, "cannot be read; it is left as it is").size(), 1u);
            Close();
            EXPECT_TRUE(lumbra_test::ReadFile(MapFile()) == text) << close;
        }
        ASSERT_TRUE(Build(LiveMapSkin({2}, R"(nb-items="2")")));
        Slot(1).SetPreset(PresetDataId("Piano", "Keys"));
        Close();
        EXPECT_NE(lumbra_test::ReadFile(MapFile()).find(R"(<item idx="1" bank="Keys" preset="Piano"/>)"),
                  std::string::npos);
    }
}

// Next walks the rows across the lists, lighting one item and loading its preset; past the last row nothing
// is current, and Previous comes back to it. A released button (state 0) does nothing.
TEST_F(PresetLiveMapTest, StepsPastTheEndAndBack)
{
    WriteMapFile(R"(<rootnode><item idx="0" bank="Keys" preset="Piano"/><item idx="1" bank="Sets" preset="Split"/>
                    <item idx="2" bank="Keys" preset="Gone"/></rootnode>)");
    ASSERT_TRUE(Build(LiveMapSkin({2, 1}, R"(nb-items="3" nb-comp="2" load-on-active="1")")));
    EXPECT_EQ(Lit(), "000");
    EXPECT_EQ(ModeText(1), "Multi");

    struct Move
    {
        const char* button;
        int current;
        const char* lit;
        const char* loaded;
    };
    const Move moves[] = {
        {"LiveMap_Previous", 0, "100", "Keys/Piano"},
        {"LiveMap_Next", 1, "010", "Sets/Split"},
        {"LiveMap_Next", 2, "001", "/"},
        {"LiveMap_Next", 3, "001", nullptr},
        {"LiveMap_Next", 3, "001", nullptr},
        {"LiveMap_Previous", 2, "001", "/"},
    };
    for (const Move& move : moves)
    {
        SCOPED_TRACE(std::string(move.button) + " to " + std::to_string(move.current));
        mStore.mLoads.clear();
        mLog.Clear();
        Step(move.button);
        EXPECT_EQ(Map().GetCurrentIndex(), move.current);
        EXPECT_EQ(Lit(), move.lit);
        EXPECT_EQ(mStore.mLoads,
                  move.loaded == nullptr ? std::vector<std::string>{} : std::vector<std::string>{move.loaded});
        const LiveMapRow& row = Map().GetRows()[static_cast<std::size_t>(std::min(move.current, 2))];
        EXPECT_EQ(row.mList->GetCurrentIndex(), row.mIndexInList);
    }
    // The row whose preset is not stored says so and loads an empty record, which the store refuses.
    EXPECT_TRUE(mLog.Contains("Preset not existing : p :  b :  t : Unknown (User)"));
}

// Without load-on-active, rows still light up and show their kind, but nothing reaches the instrument.
TEST_F(PresetLiveMapTest, LoadOnActiveOffNeverLoads)
{
    WriteMapFile(R"(<rootnode><item idx="0" bank="Keys" preset="Piano"/><item idx="1" bank="Sets" preset="Split"/>
                    </rootnode>)");
    ASSERT_TRUE(Build(LiveMapSkin({2}, R"(nb-items="2" load-on-active="0")")));
    Step("LiveMap_Next");
    Step("LiveMap_Previous");
    auto& list = dynamic_cast<SCList&>(*mBuilder->GetComponent("LiveMap_List_1"));
    list.MoveByKey(SCList::MoveKey::kDown);
    Map().OnPresetChanged("LiveMap_List_1_Item_2_Preset");
    EXPECT_EQ(Lit(), "01");
    EXPECT_EQ(ModeText(1), "Multi");
    EXPECT_TRUE(mStore.mLoads.empty());
}

// A preset that leaves the store empties its row at the next list change; a cleaned row keeps the current
// index.
TEST_F(PresetLiveMapTest, RowsFollowTheStore)
{
    WriteMapFile(R"(<rootnode current-idx="1"><item idx="0" bank="Keys" preset="Piano"/>
                    <item idx="1" bank="Sets" preset="Split"/></rootnode>)");
    ASSERT_TRUE(Build(LiveMapSkin({2}, R"(nb-items="2")")));
    mStore.mPresets.Clear();
    mStore.AddRecord(LiveMapTest::LiveMapRecord("Sets", "Split", 2));
    mStore.NotifyListeners();
    EXPECT_EQ(Slot(0).GetPreset(), PresetDataId());
    EXPECT_EQ(ModeText(0), "");
    EXPECT_EQ(Slot(1).GetPreset(), PresetDataId("Split", "Sets", "", false));
    EXPECT_EQ(ModeText(1), "Multi");

    Map().OnRowClean("LiveMap_List_1", 1);
    EXPECT_EQ(Slot(1).GetPreset(), PresetDataId());
    EXPECT_EQ(ModeText(1), "");
    EXPECT_EQ(Map().GetCurrentIndex(), 1);
}

// A skin the map cannot be built from is reported with its reason, and the player's file stays as it was.
TEST_F(PresetLiveMapTest, SkinErrorsLeaveTheFileAlone)
{
    const std::string kept = R"(<rootnode current-idx="1"><item idx="0" bank="Keys" preset="Piano"/></rootnode>)";
    struct Case
    {
        std::vector<int> lists;
        const char* attributes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{3, 2},
         R"(nb-items="6" nb-comp="2")",
         "The LiveMap LiveMap should have 6 items, but only 5 has been defined(PresetLiveMapComponent::Line "},
        {{3},
         R"(nb-items="3" nb-comp="2")",
         "The List container has not been defined, LiveMap should have a child called LiveMap_List_2"},
        {{3}, R"(nb-items="-1")", "The LiveMap LiveMap cannot have -1 items"},
        {{3}, R"(nb-items="3000000000")", "The LiveMap LiveMap cannot have 3000000000 items"},
        {{3}, R"(nb-comp="1")", "Attribute (nb-items) required not defined"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        WriteMapFile(kept);
        mLog.Clear();
        EXPECT_FALSE(Build(LiveMapSkin(c.lists, c.attributes)));
        EXPECT_NE(lumbra_test::BuildError(mLog).find(c.error), std::string::npos) << lumbra_test::BuildError(mLog);
        Close();
        EXPECT_EQ(lumbra_test::ReadFile(MapFile()), kept);
    }

    // An item without its slot.
    WriteMapFile(kept);
    mLog.Clear();
    std::string skin = LiveMapSkin({2}, R"(nb-items="2")");
    skin.erase(
        skin.find("<presetloader title=\"LiveMap_List_1_Item_2_Preset\""),
        std::string(R"(<presetloader title="LiveMap_List_1_Item_2_Preset" mode="all" x="30" y="0" w="100" h="30"/>)")
            .size());
    EXPECT_FALSE(Build(skin));
    EXPECT_NE(
        lumbra_test::BuildError(mLog).find("The ComponentList LiveMap_List_1 should have a child called ..._Preset"),
        std::string::npos)
        << lumbra_test::BuildError(mLog);
    Close();
    EXPECT_EQ(lumbra_test::ReadFile(MapFile()), kept);
}

// Without a user data folder the map is neither read nor written, and says so.
TEST_F(PresetLiveMapTest, NoUserDataFolderNoFile)
{
    Velmaro::Resources::Kill();
    lumbra_test::WriteFile(mTemp / "blocker", "a file where the data folder should be");
    ASSERT_TRUE(Velmaro::Resources::GetInstance()->InitSearchFolders(mTemp / "blocker", mTemp / "bin/lumbra_vst3.so"));
    ASSERT_TRUE(Build(LiveMapSkin({2}, R"(nb-items="2")")));
    EXPECT_EQ(lumbra_test::GuiLines(mLog, "no user data folder").size(), 1u);
    EXPECT_TRUE(lumbra_test::GuiLines(mLog, "LiveMap XML file").empty());
    Slot(0).SetPreset(PresetDataId("Piano", "Keys"));
    Close();
    EXPECT_TRUE(lumbra_test::GuiLines(mLog, "livemap file").empty());
}
