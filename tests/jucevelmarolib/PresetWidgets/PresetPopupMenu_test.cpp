// The preset menus walked as built, answered through the scripted modal steps, and next/previous.

#include <algorithm>

#include "jucevelmarolib/src/Preset/widgets/PresetPopupMenu.h"
#include "tests/jucevelmarolib/PresetWidgets/PresetWidgetsTestSupport.h"

namespace
{
using PresetWidgetsTest::DescribeMenu;
using PresetWidgetsTest::FindMenuId;
using PresetWidgetsTest::MenuIds;
using PresetWidgetsTest::ScriptedModalSteps;
using Velmaro::JuceVelmaroLib::PresetDataId;
using Velmaro::JuceVelmaroLib::PresetMenuKey;
using Velmaro::JuceVelmaroLib::PresetPopupMenu;

// 0 Kit/Bass (user, Bass), 1 Kit/Lead (user, Lead), 2 Kit/Bass again (user, Pad), 3 Kit/Pluck (user, Lead),
// 4 Gold/Air (factory, Lead), 5 Gold/Bell (factory, Lead), 6 Gold/Deep (factory, Bass), 7 Kit/Zap (factory, Lead).
std::vector<PresetDataId> MenuPresets()
{
    return {PresetDataId("Bass", "Kit", "Bass"),        PresetDataId("Lead", "Kit", "Lead"),
            PresetDataId("Bass", "Kit", "Pad"),         PresetDataId("Pluck", "Kit", "Lead"),
            PresetDataId("Air", "Gold", "Lead", true),  PresetDataId("Bell", "Gold", "Lead", true),
            PresetDataId("Deep", "Gold", "Bass", true), PresetDataId("Zap", "Kit", "Lead", true)};
}

std::vector<std::string> Names(const std::vector<PresetDataId>& inIds)
{
    std::vector<std::string> names;
    names.reserve(inIds.size());
    for (const PresetDataId& id : inIds)
        names.push_back(id.mBankName + "/" + id.mPresetName);
    return names;
}

std::vector<std::string> Walk(PresetPopupMenu& ioMenu, bool inNext)
{
    std::vector<std::string> names;
    while (const PresetDataId* id = inNext ? ioMenu.GetNextPreset() : ioMenu.GetPreviousPreset())
        names.push_back(id->mBankName + "/" + id->mPresetName);
    return names;
}

bool HasId(const juce::PopupMenu& inMenu, int inId)
{
    const std::vector<int> ids = MenuIds(inMenu);
    return std::find(ids.begin(), ids.end(), inId) != ids.end();
}

class PresetPopupMenuTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::LogCapture mLog{{"gui"}};
    ScriptedModalSteps mSteps;
    Velmaro::JuceVelmaroLib::ScopedModalSteps mStepsScope{mSteps};
};
} // namespace

// Preset i answers 4i+1 .. 4i+4 by scope; the second Kit/Bass resolves to the first one's ids.
TEST_F(PresetPopupMenuTest, ItemIdsFollowPositionAndScope)
{
    PresetPopupMenu menu(false);
    menu.SetPresets(MenuPresets(), PresetDataId("Lead", "Kit", "Lead"));
    const juce::PopupMenu bank = menu.BuildBankMenu();
    const struct
    {
        const char* mPath;
        int mId;
    } cases[] = {
        {"ALL BANKS/ALL TYPES/Lead", 5},
        {"ALL BANKS/Lead/Lead", 6},
        {"User/Kit/ALL TYPES/Lead", 0},
        {"Kit/ALL TYPES/Lead", 7},
        {"Kit/Lead/Lead", 8},
        {"ALL BANKS/ALL TYPES/Zap", 29},
        {"Kit/Lead/Zap", 32},
        {"ALL BANKS/Pad/Bass", 2},
        {"Kit/Pad/Bass", 4},
        {"Kit/Bass/Bass", 4},
        {"Gold/Bass/Deep", 28},
        {"ALL BANKS/ALL TYPES/Deep", 25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindMenuId(bank, c.mPath), c.mId) << c.mPath;
    // The duplicate's own ids (9..12) are never offered.
    for (int id = 9; id <= 12; ++id)
        EXPECT_FALSE(HasId(bank, id)) << id;

    // A chosen item sets the whole selection; an id without a key resolves to nothing, logged.
    mSteps.QueueMenuPath("ALL BANKS/Pad/Bass");
    EXPECT_EQ(menu.ShowBankMenu(nullptr), 2);
    EXPECT_EQ(menu.GetSelection(), (PresetMenuKey{"Kit", "Bass", true, false}));
    mSteps.QueueMenuId(10);
    mSteps.QueueMenuId(33);
    EXPECT_EQ(menu.ShowBankMenu(nullptr), 0);
    EXPECT_EQ(menu.ShowBankMenu(nullptr), 0);
    EXPECT_EQ(menu.GetSelection(), (PresetMenuKey{"Kit", "Bass", true, false}));
    EXPECT_EQ(mLog.Count("could not find the preset from index 10"), 1U);
    EXPECT_EQ(mLog.Count("could not retrieve preset and bank names from index in map"), 2U);
    EXPECT_TRUE(mLog.Contains(
        "presetselected on popupmenu : Name [ Bass ] - Bank [ Kit ] - All Banks [ 1 ] - All Types [0] res =2"));
}

// The whole bank menu of a user current preset with delete on: sections, sorting, ticks and delete entries.
TEST_F(PresetPopupMenuTest, BankMenuLayout)
{
    PresetPopupMenu menu(true);
    menu.SetPresets({PresetDataId("Lead", "Kit", "Lead"), PresetDataId("Bass", "Kit", "Bass"),
                     PresetDataId("Air", "Gold", "Lead", true), PresetDataId("Arp", "Kit", "Lead", true)},
                    PresetDataId("Lead", "Kit", "Lead"));
    const std::vector<std::string> expected = {
        "ALL BANKS/",
        "ALL BANKS/ALL TYPES/",
        "ALL BANKS/ALL TYPES/Air #9",
        "ALL BANKS/ALL TYPES/Arp #13",
        "ALL BANKS/ALL TYPES/Bass #5",
        "ALL BANKS/ALL TYPES/Lead #1 v",
        "ALL BANKS/ALL TYPES/---",
        "ALL BANKS/ALL TYPES/Delete Preset Lead #-5",
        "ALL BANKS/---",
        "ALL BANKS/Bass/",
        "ALL BANKS/Bass/Bass #6",
        "ALL BANKS/Bass/---",
        "ALL BANKS/Bass/Delete Preset Lead #-5",
        "ALL BANKS/Lead/ v",
        "ALL BANKS/Lead/Air #10",
        "ALL BANKS/Lead/Arp #14",
        "ALL BANKS/Lead/Lead #2 v",
        "ALL BANKS/Lead/---",
        "ALL BANKS/Lead/Delete Preset Lead #-5",
        "ALL BANKS/---",
        "ALL BANKS/Delete in all users banks : Type Lead #-4",
        "ALL BANKS/Delete in current bank : Type Lead #-3",
        "---",
        "[Factory]",
        "Gold/",
        "Gold/ALL TYPES/",
        "Gold/ALL TYPES/Air #11",
        "Gold/ALL TYPES/---",
        "Gold/ALL TYPES/Delete Preset Lead #-5",
        "Gold/---",
        "Gold/Lead/ v",
        "Gold/Lead/Air #12",
        "Gold/Lead/---",
        "Gold/Lead/Delete Preset Lead #-5",
        "Gold/---",
        "Gold/Delete in all users banks : Type Lead #-4",
        "Gold/Delete in current bank : Type Lead #-3",
        "Kit/ v",
        "Kit/ALL TYPES/",
        "Kit/ALL TYPES/Arp #15",
        "Kit/ALL TYPES/---",
        "Kit/ALL TYPES/Delete Preset Lead #-5",
        "Kit/---",
        "Kit/Lead/ v",
        "Kit/Lead/Arp #16",
        "Kit/Lead/---",
        "Kit/Lead/Delete Preset Lead #-5",
        "Kit/---",
        "Kit/Delete in all users banks : Type Lead #-4",
        "Kit/Delete in current bank : Type Lead #-3",
        "---",
        "[User]",
        "Kit/ v",
        "Kit/ALL TYPES/",
        "Kit/ALL TYPES/Bass #7",
        "Kit/ALL TYPES/Lead #3 v",
        "Kit/ALL TYPES/---",
        "Kit/ALL TYPES/Delete Preset Lead #-5",
        "Kit/---",
        "Kit/Bass/",
        "Kit/Bass/Bass #8",
        "Kit/Bass/---",
        "Kit/Bass/Delete Preset Lead #-5",
        "Kit/Lead/ v",
        "Kit/Lead/Lead #4 v",
        "Kit/Lead/---",
        "Kit/Lead/Delete Preset Lead #-5",
        "Kit/---",
        "Kit/Delete in all users banks : Type Lead #-4",
        "Kit/Delete in current bank : Type Lead #-3",
        "---",
        "Delete All Users Banks #-2",
        "Delete Bank Kit #-1",
    };
    EXPECT_EQ(DescribeMenu(menu.BuildBankMenu()), expected);
}

// Without presets only the two headers (and the delete-all entry) remain, and a show answers 0.
TEST_F(PresetPopupMenuTest, EmptyListMenus)
{
    PresetPopupMenu withDelete(true);
    EXPECT_EQ(DescribeMenu(withDelete.BuildBankMenu()),
              (std::vector<std::string>{"[Factory]", "---", "[User]", "---", "Delete All Users Banks #-2"}));
    PresetPopupMenu plain(false);
    EXPECT_EQ(DescribeMenu(plain.BuildBankMenu()), (std::vector<std::string>{"[Factory]", "---", "[User]"}));
    EXPECT_EQ(plain.ShowBankMenu(nullptr), 0);
    EXPECT_EQ(plain.GetNextPreset(), nullptr);
    EXPECT_EQ(plain.GetPreviousPreset(), nullptr);
}

// A factory current preset never offers -1, -3 or -5; -2 and -4 stay. With delete off no negative id exists.
TEST_F(PresetPopupMenuTest, DeleteEntriesFollowOriginAndFlag)
{
    PresetPopupMenu factory(true);
    factory.SetPresets(MenuPresets(), PresetDataId("Air", "Gold", "Lead", true));
    for (const juce::PopupMenu& built : {factory.BuildBankMenu(), factory.BuildTypeMenu(), factory.BuildPresetMenu()})
    {
        for (const int id : {-1, -3, -5})
            EXPECT_FALSE(HasId(built, id)) << id;
    }
    EXPECT_TRUE(HasId(factory.BuildBankMenu(), -2));
    EXPECT_TRUE(HasId(factory.BuildTypeMenu(), -4));

    PresetPopupMenu user(true);
    user.SetPresets(MenuPresets(), PresetDataId("Pluck", "Kit", "Lead"));
    const juce::PopupMenu bank = user.BuildBankMenu();
    for (const int id : {-1, -2, -3, -4, -5})
        EXPECT_TRUE(HasId(bank, id)) << id;
    // A negative answer comes back unchanged and leaves the selection alone.
    mSteps.QueueMenuId(-5);
    EXPECT_EQ(user.ShowPresetMenu(nullptr), -5);
    EXPECT_EQ(user.GetSelection(), (PresetMenuKey{"Kit", "Pluck", false, false}));

    PresetPopupMenu off(false);
    off.SetPresets(MenuPresets(), PresetDataId("Pluck", "Kit", "Lead"));
    for (const juce::PopupMenu& built : {off.BuildBankMenu(), off.BuildTypeMenu(), off.BuildPresetMenu()})
    {
        const std::vector<int> ids = MenuIds(built);
        EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [](int inId) { return inId > 0; }));
    }
}

// Next/previous keep to the current preset's origin, bank and type, sorted by name, without wrapping.
TEST_F(PresetPopupMenuTest, NavigationScopeWithoutWrap)
{
    PresetPopupMenu menu(false);
    menu.SetPresets(MenuPresets(), PresetDataId("Bell", "Gold", "Lead", true));
    EXPECT_EQ(Names(menu.GetNavigation()), (std::vector<std::string>{"Gold/Air", "Gold/Bell"}));
    EXPECT_EQ(Walk(menu, true), std::vector<std::string>{});
    EXPECT_EQ(Walk(menu, false), (std::vector<std::string>{"Gold/Air"}));
    EXPECT_EQ(menu.GetSelection().mPresetName, "Air");

    // The user Lead presets of Kit; the factory Zap of the same bank and type stays out.
    menu.SetCurrent(PresetDataId("Lead", "Kit", "Lead"));
    EXPECT_EQ(Names(menu.GetNavigation()), (std::vector<std::string>{"Kit/Lead", "Kit/Pluck"}));
    EXPECT_EQ(Walk(menu, true), (std::vector<std::string>{"Kit/Pluck"}));
    EXPECT_EQ(Walk(menu, false), (std::vector<std::string>{"Kit/Lead"}));

    // A current preset outside the list: no step at all.
    menu.SetCurrent(PresetDataId("Gone", "Kit", "Lead"));
    EXPECT_EQ(menu.GetNextPreset(), nullptr);
    EXPECT_EQ(menu.GetPreviousPreset(), nullptr);
    EXPECT_EQ(menu.GetSelection(), (PresetMenuKey{"Kit", "Gone", false, false}));
}

// "ALL BANKS" then "ALL TYPES": an id 4i+1, both flags set, and after SetCurrent every preset of both origins.
// A dismissed menu afterwards changes nothing.
TEST_F(PresetPopupMenuTest, AllScopesWidenNavigation)
{
    PresetPopupMenu menu(false);
    menu.SetPresets(MenuPresets(), PresetDataId("Lead", "Kit", "Lead"));
    mSteps.QueueMenuPath("ALL BANKS/ALL TYPES/Deep");
    EXPECT_EQ(menu.ShowBankMenu(nullptr), 25);
    EXPECT_EQ(menu.GetSelection(), (PresetMenuKey{"Gold", "Deep", true, true}));
    // The navigation follows the new scope only once the owner made the choice current.
    EXPECT_EQ(Names(menu.GetNavigation()), (std::vector<std::string>{"Kit/Lead", "Kit/Pluck"}));
    menu.SetCurrent(PresetDataId("Deep", "Gold", "Bass", true));
    EXPECT_EQ(Names(menu.GetNavigation()), (std::vector<std::string>{"Gold/Air", "Kit/Bass", "Kit/Bass", "Gold/Bell",
                                                                     "Gold/Deep", "Kit/Lead", "Kit/Pluck", "Kit/Zap"}));
    EXPECT_EQ(Walk(menu, true), (std::vector<std::string>{"Kit/Lead", "Kit/Pluck", "Kit/Zap"}));

    EXPECT_EQ(menu.ShowTypeMenu(nullptr), 0);
    EXPECT_EQ(menu.GetSelection(), (PresetMenuKey{"Kit", "Zap", true, true}));

    // The type and preset menus of the widened scope list everything, with all-scope ids.
    const juce::PopupMenu types = menu.BuildTypeMenu();
    EXPECT_EQ(FindMenuId(types, "ALL TYPES/Air"), 17);
    EXPECT_EQ(FindMenuId(types, "Bass/Deep"), 26);
    // Both Kit/Bass entries are listed, under the first one's id.
    EXPECT_EQ(MenuIds(menu.BuildPresetMenu()), (std::vector<int>{17, 1, 1, 21, 25, 5, 13, 29}));

    // Back to a narrow scope through the setter the toolbar uses.
    menu.SetAllBanksAndTypes(false);
    EXPECT_EQ(Names(menu.GetNavigation()), (std::vector<std::string>{"Gold/Deep"}));
    menu.SetAllBanksAndTypes(true);
    EXPECT_TRUE(DescribeMenu(menu.BuildBankMenu()).front() == "ALL BANKS/ v");
}
