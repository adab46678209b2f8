// The MIDI configuration toolbar over a real edit controller: its menu, choosing, copying and deleting
// configurations through the name dialogs, export and import through the file choosers, and a skin without
// its menu button. The modal steps are answered by a script.
#include "jucedwrapperlib/src/widgets/VelmaroToolbarMidiConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/dialogs/OkCancelDialog.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "tests/jucedwrapperlib/MidiUiTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"

namespace midiui_test
{
using Velmaro::JucedWrapperLib::IMidiConfigModalSteps;
using Velmaro::JucedWrapperLib::VelmaroToolbarMidiConfig;
using Velmaro::JuceVelmaroLib::OkCancelDialog;

namespace
{
// Answers the toolbar's modal steps and keeps what they were asked.
class ScriptedMidiConfigSteps : public IMidiConfigModalSteps
{
public:
    // Records the button or other component the menu is opened at and answers the scripted item id
    // without looking at the menu. The default 0 acts as a dismissed menu.
    int ShowMenu(juce::PopupMenu& /*ioMenu*/, juce::Component* inTarget) override
    {
        mMenuTargets.push_back(inTarget);
        return mMenuAnswer;
    }
    // Records the dialog's component name as its title. With no script set, it returns 0 without
    // touching a button, as a cancelled dialog.
    int RunDialog(OkCancelDialog& ioDialog) override
    {
        mDialogTitles.push_back(ioDialog.getName().toStdString());
        return mDialog ? mDialog(ioDialog) : 0;
    }
    // Records "title|pattern" and answers the scripted path. An empty path stands for a cancelled
    // chooser, after which the toolbar reads nothing.
    std::string ChooseFileToOpen(const std::string& inTitle, const std::string& inPattern) override
    {
        mChoosers.push_back(inTitle + "|" + inPattern);
        return mOpenPath;
    }
    // Records "title|pattern|folder", for example "Export MIDI Configuration|*.mcf|" followed by
    // the home folder. An empty path means nothing is written.
    std::string ChooseFileToSave(const std::string& inTitle, const std::string& inPattern,
                                 const std::string& inFolder) override
    {
        mChoosers.push_back(inTitle + "|" + inPattern + "|" + inFolder);
        return mSavePath;
    }
    // Collects "title|text" instead of showing anything, so a test can compare the exact failure
    // message.
    void ShowError(const std::string& inTitle, const std::string& inText) override
    {
        mErrors.push_back(inTitle + "|" + inText);
    }

    // The scripted answers, set by each test before it triggers the toolbar.
    int mMenuAnswer = 0;
    std::function<int(OkCancelDialog&)> mDialog;
    std::string mOpenPath;
    std::string mSavePath;
    // What the toolbar asked, in call order.
    std::vector<juce::Component*> mMenuTargets;
    std::vector<std::string> mDialogTitles;
    std::vector<std::string> mChoosers;
    std::vector<std::string> mErrors;
};

// One line per menu entry: "header <text>", "separator", or "<id> <text> [disabled] [ticked]".
std::vector<std::string> MenuLines(const juce::PopupMenu& inMenu)
{
    std::vector<std::string> lines;
    // Walks the menu's own items in order, so a whole menu can be compared as one vector of
    // strings.
    for (juce::PopupMenu::MenuItemIterator it(inMenu); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        if (item.isSectionHeader)
            lines.push_back("header " + item.text.toStdString());
        else if (item.isSeparator)
            lines.push_back("separator");
        else
            lines.push_back(std::to_string(item.itemID) + " " + item.text.toStdString() +
                            (item.isEnabled ? "" : " [disabled]") + (item.isTicked ? " [ticked]" : ""));
    }
    return lines;
}

// The dialog's text editor of that name.
juce::TextEditor& Editor(OkCancelDialog& ioDialog, const std::string& inName)
{
    // Searches only the dialog's direct children, by component name. It returns the first one that
    // is a TextEditor.
    for (juce::Component* child : ioDialog.getChildren())
        if (child->getName().toStdString() == inName)
            if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
                return *editor;
    // Throws instead of returning a dangling reference, so a dialog without that editor fails the
    // test loudly.
    throw std::runtime_error("no editor " + inName);
}

// Calls the dialog's click handler directly with the button at that index, with no mouse event and
// no message loop. In these dialogs 0 cancels, 1 is OK, and 3 is the Overwrite button that appears
// later.
void Press(OkCancelDialog& ioDialog, std::size_t inButton)
{
    ioDialog.buttonClicked(ioDialog.GetButton(inButton));
}

class ToolbarMidiConfigTest : public MidiUiFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because MakeToolbar uses mController.
        MidiUiFixture::SetUp();
        mToolbar = MakeToolbar("mcf", true);
    }
    void TearDown() override
    {
        // The toolbar is destroyed before the base tear-down, because it was built on the
        // controller and holds it.
        mToolbar.reset();
        MidiUiFixture::TearDown();
    }

    std::unique_ptr<VelmaroToolbarMidiConfig> MakeToolbar(const std::string& inExtension, bool inMenuButton)
    {
        // The controller is passed twice, once as a pointer and once as a reference. The extension
        // becomes the choosers' pattern: "mcf" gives "*.mcf" and "" gives "*".
        auto toolbar =
            std::make_unique<VelmaroToolbarMidiConfig>("MidiToolbar", mController.get(), *mController, inExtension);
        if (inMenuButton)
            toolbar->RegisterChild(new Velmaro::JuceVelmaroLib::Button(
                "Toolbar_MidiConfig_MidiMenu", juce::Image(), juce::Image(), juce::Image(), juce::Image(), false));
        // Runs after the optional button is registered, because this step looks that child up.
        // Without the button it logs "Child Toolbar_MidiConfig_MidiMenu not found".
        toolbar->UpdateAfterChildrenLoading();
        auto steps = std::make_unique<ScriptedMidiConfigSteps>();
        // mSteps does not own the script: the toolbar does. The pointer is only valid while this
        // toolbar lives, and each call repoints it at the newest toolbar's script.
        mSteps = steps.get();
        toolbar->SetModalSteps(std::move(steps));
        return toolbar;
    }

    // Configurations A, B and C in that order (A and C with one assignment each), B current.
    void UseABC()
    {
        // Removing "Default" leaves exactly A, B and C, so the menu's entry ids 5 to 7 are fixed.
        mController->DeleteMidiConfig("Default");
        MidiAssignmentConfig a("A");
        a.Assign(1, 0, kVolume);
        MidiAssignmentConfig b("B");
        MidiAssignmentConfig c("C");
        c.Assign(3, 4, kPan);
        // The range is stored as read back later: the copy test expects 32/127 as the minimum, not
        // exactly 0.25.
        c.SetRange(3, 4, 0.25f, 0.5f);
        ASSERT_TRUE(mController->SetMidiConfig("A", a));
        ASSERT_TRUE(mController->SetMidiConfig("B", b));
        ASSERT_TRUE(mController->SetMidiConfig("C", c));
        mController->SetCurrentMidiConfig("B");
        // Anything but -1, to see the announcement.
        SetInternal(Ids::kParamIdMidiAssignmentChanged, 3.0f);
    }

    std::unique_ptr<VelmaroToolbarMidiConfig> mToolbar;
    ScriptedMidiConfigSteps* mSteps = nullptr;
    lumbra_test::TempFolder mFiles;
};

TEST_F(ToolbarMidiConfigTest, MenuListsTheConfigurationsAndChoosingOneAnnouncesIt)
{
    UseABC();
    const std::vector<std::string> expected = {
        "header MIDI Controller Configs",
        "1 Copy Current Config... ",
        "2 Delete Current Config",
        "separator",
        "3 Import Config",
        "4 Export Current Config",
        "separator",
        "5 A",
        "6 B [ticked]",
        "7 C",
    };
    // Ids 1 to 4 are the fixed actions. Configurations follow from id 5 in list order, and only
    // the current one is ticked.
    EXPECT_EQ(MenuLines(mToolbar->BuildMidiMenu()), expected);

    // The menu button opens it at the button; the chosen entry becomes current and is announced.
    mSteps->mMenuAnswer = 7;
    auto* button = mToolbar->FindChild("Toolbar_MidiConfig_MidiMenu");
    ASSERT_NE(button, nullptr);
    // The toolbar listens to its own menu button exactly once.
    ASSERT_EQ(button->GetListeners().count(mToolbar.get()), 1u);
    // A click at (2,2) inside the button opens the menu through the script, which answers 7.
    mToolbar->onSmartComponentClicked(button, lumbra_test::MouseAt(*button, 2, 2));
    ASSERT_EQ(mSteps->mMenuTargets.size(), 1u);
    EXPECT_EQ(mSteps->mMenuTargets[0], button);
    EXPECT_EQ(mController->GetCurrentMidiConfigName(), "C");
    // Choosing sets the announcement parameter to -1. UseABC left it at 3, so the change is
    // visible.
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), -1.0f);

    // Dismissed, or an id beyond the list read again: nothing changes.
    SetInternal(Ids::kParamIdMidiAssignmentChanged, 3.0f);
    // 0 is a dismissed menu, and 8 is one past the last entry (5 + 3 − 1 = 7). Each of these ids,
    // like 100 and -4, is ignored: the current configuration stays and the parameter stays at 3.
    for (int id : {0, 8, 100, -4})
    {
        mToolbar->HandleMidiMenuResult(id);
        EXPECT_EQ(mController->GetCurrentMidiConfigName(), "C") << id;
    }
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), 3.0f);

    // No configuration at all: nothing to delete or export, no list.
    for (const char* name : {"A", "B", "C"})
        mController->DeleteMidiConfig(name);
    const std::vector<std::string> empty = {
        "header MIDI Controller Configs",
        "1 Copy Current Config... ",
        "2 Delete Current Config [disabled]",
        "separator",
        "3 Import Config",
        "4 Export Current Config [disabled]",
        "separator",
    };
    // With an empty list, Copy stays enabled, Delete and Export are disabled, and nothing follows
    // the second separator.
    EXPECT_EQ(MenuLines(mToolbar->BuildMidiMenu()), empty);
}

TEST_F(ToolbarMidiConfigTest, WithoutItsMenuButtonTheToolbarOffersNothing)
{
    // Captures the "gui" log from here on, so the missing-button message logged while the toolbar
    // is built below is seen.
    lumbra_test::LogCapture log({"gui"});
    mToolbar = MakeToolbar("", false);
    EXPECT_TRUE(log.Contains("Child Toolbar_MidiConfig_MidiMenu not found for component MidiToolbar"));
    // Without the button, the menu is not opened at all and the script is never asked.
    mToolbar->ShowMidiMenu();
    EXPECT_TRUE(mSteps->mMenuTargets.empty());

    // A click from anything but the menu button is reported, and opens nothing.
    Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent other("Other");
    // A component that is not one of the toolbar's children only gets a log line.
    mToolbar->onSmartComponentClicked(&other, lumbra_test::MouseAt(other, 1, 1));
    EXPECT_TRUE(log.Contains("No widgets contains the event"));
    EXPECT_TRUE(mSteps->mMenuTargets.empty());
    mToolbar.reset();
}

TEST_F(ToolbarMidiConfigTest, CopyStoresTheCurrentConfigurationUnderANewName)
{
    UseABC();
    mController->SetCurrentMidiConfig("C");
    // The copy dialog is 300 by 130 pixels. Its "midiconfig" editor is prefilled with the current
    // name, C, which the script replaces with "Live" before pressing OK.
    mSteps->mDialog = [](OkCancelDialog& ioDialog) {
        EXPECT_EQ(ioDialog.getWidth(), 300);
        EXPECT_EQ(ioDialog.getHeight(), 130);
        EXPECT_EQ(ioDialog.GetDescription().getText().toStdString(),
                  "Please choose a new name \nfor this MIDI configuration");
        juce::TextEditor& name = Editor(ioDialog, "midiconfig");
        EXPECT_EQ(name.getText().toStdString(), "C");
        name.setText("Live");
        Press(ioDialog, 1);
        return 1;
    };
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kCopyConfig);
    // The dialog's title is the menu entry's text, trailing space included.
    ASSERT_EQ(mSteps->mDialogTitles, std::vector<std::string>{"Copy Current Config... "});
    EXPECT_EQ(mController->GetMidiConfigNames(), (std::vector<std::string>{"A", "B", "C", "Live"}));
    // The copy becomes current and is announced.
    EXPECT_EQ(mController->GetCurrentMidiConfigName(), "Live");
    const MidiAssignmentConfig copy = mController->GetMidiConfig("Live");
    EXPECT_EQ(copy.GetName(), "Live");
    EXPECT_EQ(copy.GetParamId(3, 4), kPan);
    // Stored in steps of 1/127: 0.25 × 127 = 31.75 becomes 32, and 32/127 ≈ 0.2520.
    EXPECT_NEAR(copy.GetMin(3, 4), 32.0f / 127.0f, 1e-6);
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), -1.0f);
}

TEST_F(ToolbarMidiConfigTest, CopyOntoAUsedNameAsksAndOverwritesWithTheNameGivenAtOk)
{
    UseABC();
    mController->SetCurrentMidiConfig("C");
    mSteps->mDialog = [this](OkCancelDialog& ioDialog) {
        juce::TextEditor& name = Editor(ioDialog, "midiconfig");
        // The current name itself is in use.
        Press(ioDialog, 1);
        EXPECT_EQ(ioDialog.GetDescription().getText().toStdString(),
                  "This config name is already in use. Click OK to overwrite.");
        EXPECT_FALSE(ioDialog.GetButton(1)->isEnabled());
        EXPECT_EQ(ioDialog.GetNumButtons(), 3u);

        name.setText("A");
        // Another used name, A, adds a fourth button, Overwrite, at index 3. A is not changed yet.
        Press(ioDialog, 1);
        EXPECT_EQ(ioDialog.GetNumButtons(), 4u);
        EXPECT_EQ(ioDialog.GetButton(3)->getButtonText().toStdString(), "Overwrite");
        EXPECT_EQ(mController->GetMidiConfig("A").GetParamId(1, 0), kVolume);

        // Typed after that OK: not used.
        name.setText("Zed");
        // Overwriting uses the name that was there when OK was pressed, so "Zed" is ignored.
        Press(ioDialog, 3);
        return 3;
    };
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kCopyConfig);
    // No new name appears. A now holds C's content and is current.
    EXPECT_EQ(mController->GetMidiConfigNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(mController->GetCurrentMidiConfigName(), "A");
    const MidiAssignmentConfig a = mController->GetMidiConfig("A");
    EXPECT_FALSE(a.IsAssigned(1, 0));
    EXPECT_EQ(a.GetParamId(3, 4), kPan);
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), -1.0f);
}

TEST_F(ToolbarMidiConfigTest, CopyRefusesNamesThatCannotBeStored)
{
    UseABC();
    // Refused by the dialog before the toolbar sees them (too long, empty, a bad character), or by the store
    // (a name that cannot name a file): the current configuration stays.
    for (const std::string& bad : {std::string(33, 'x'), std::string(), std::string("a/b"), std::string("..")})
    {
        bool okDisabled = false;
        // The script returns 0 (cancel) after checking that OK was disabled for each bad name.
        // okDisabled is captured by reference so the loop can check it.
        mSteps->mDialog = [&](OkCancelDialog& ioDialog) {
            Editor(ioDialog, "midiconfig").setText(juce::String::fromUTF8(bad.c_str()));
            Press(ioDialog, 1);
            okDisabled = !ioDialog.GetButton(1)->isEnabled();
            return 0;
        };
        mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kCopyConfig);
        EXPECT_TRUE(okDisabled) << bad;
        EXPECT_EQ(mController->GetMidiConfigNames(), (std::vector<std::string>{"A", "B", "C"})) << bad;
        EXPECT_EQ(mController->GetCurrentMidiConfigName(), "B") << bad;
    }
    // None of the four refusals announced anything.
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), 3.0f);
}

TEST_F(ToolbarMidiConfigTest, DeleteRemovesTheCurrentConfiguration)
{
    UseABC();
    mSteps->mDialog = [](OkCancelDialog& ioDialog) {
        // The confirmation dialog is only 80 pixels high and has no name editor.
        EXPECT_EQ(ioDialog.getHeight(), 80);
        EXPECT_EQ(ioDialog.GetDescription().getText().toStdString(), "Are you sure you want to delete this config?");
        Press(ioDialog, 1);
        return 1;
    };
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kDeleteConfig);
    EXPECT_EQ(mSteps->mDialogTitles, std::vector<std::string>{"Delete Current Config"});
    // Deleting B, the middle entry, leaves C, the entry after it, current.
    EXPECT_EQ(mController->GetMidiConfigNames(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(mController->GetCurrentMidiConfigName(), "C");
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), -1.0f);

    // The last of the list: the current name names nothing and the menu ticks nothing.
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kDeleteConfig);
    EXPECT_EQ(mController->GetMidiConfigNames(), std::vector<std::string>{"A"});
    // The final entry is A without "[ticked]".
    EXPECT_EQ(MenuLines(mToolbar->BuildMidiMenu()).back(), "5 A");

    // Cancel keeps it.
    mController->SetCurrentMidiConfig("A");
    mSteps->mDialog = [](OkCancelDialog& ioDialog) {
        Press(ioDialog, 0);
        return 0;
    };
    // Cancel (button 0) leaves A in place.
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kDeleteConfig);
    EXPECT_EQ(mController->GetMidiConfigNames(), std::vector<std::string>{"A"});
}

TEST_F(ToolbarMidiConfigTest, ExportWritesTheCurrentConfigurationAndShowsAFailure)
{
    UseABC();
    const std::string target = mFiles / "mine.mcf";
    // The file already exists with "old" in it, so this shows that export writes over it.
    lumbra_test::WriteFile(target, "old");
    mSteps->mSavePath = target;
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kExportConfig);
    const std::string home =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
    // The save chooser gets the title, the pattern made from the extension, and the user's home
    // folder to start in.
    EXPECT_EQ(mSteps->mChoosers, std::vector<std::string>{"Export MIDI Configuration|*.mcf|" + home});
    const std::string written = lumbra_test::ReadFile(target);
    // Only the current configuration, B, is written. A's name does not appear.
    EXPECT_NE(written.find("<midiconfig name=\"B\""), std::string::npos) << written;
    EXPECT_EQ(written.find("name=\"A\""), std::string::npos) << written;
    EXPECT_TRUE(mSteps->mErrors.empty());

    // A place that cannot be written: what stands there stays, and the user is told.
    const std::string folder = mFiles / "folder.mcf";
    // The chosen path is a folder that holds a file, so writing there fails. The folder's contents
    // stay, and one error names the path.
    lumbra_test::WriteFile(folder + "/inside", "kept");
    mSteps->mSavePath = folder;
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kExportConfig);
    EXPECT_EQ(lumbra_test::ReadFile(folder + "/inside"), "kept");
    ASSERT_EQ(mSteps->mErrors.size(), 1u);
    EXPECT_EQ(mSteps->mErrors[0],
              "Export MIDI Configuration|The MIDI configuration could not be written to:\n" + folder);

    // Without a current configuration every one is written.
    mController->SetCurrentMidiConfig("none");
    mSteps->mSavePath = target;
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kExportConfig);
    const std::string all = lumbra_test::ReadFile(target);
    for (const char* name : {"A", "B", "C"})
        EXPECT_NE(all.find("<midiconfig name=\"" + std::string(name) + "\""), std::string::npos) << all;

    // Cancelled chooser: nothing written.
    mSteps->mSavePath.clear();
    std::filesystem::remove(target);
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kExportConfig);
    // An empty save path stands for a cancelled chooser: the removed file is not created again.
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ToolbarMidiConfigTest, ImportAnnouncesTheNewConfigurationAndShowsAFailure)
{
    UseABC();
    const std::string file = mFiles / "in.mcf";
    // The file names Stage as its default and gives one relative assignment (controller 11,
    // channel 1).
    lumbra_test::WriteFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode>\n"
                                 "  <defaultmidiconfig name=\"Stage\"/>\n"
                                 "  <midiconfig name=\"Stage\">\n"
                                 "    <assignment controller=\"11\" channel=\"1\" paramid=\"8\" min=\"0\" max=\"1\""
                                 " isrelative=\"1\"/>\n"
                                 "  </midiconfig>\n</rootnode>\n");
    mSteps->mOpenPath = file;
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kImportConfig);
    // The open chooser gets no folder, and its title keeps its trailing space.
    EXPECT_EQ(mSteps->mChoosers, std::vector<std::string>{"Import MIDI Configuration File |*.mcf"});
    // The imported configuration becomes current and is announced.
    EXPECT_EQ(mController->GetCurrentMidiConfigName(), "Stage");
    EXPECT_TRUE(mController->GetCurrentMidiConfig().IsRelative(11, 1));
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), -1.0f);
    EXPECT_TRUE(mSteps->mErrors.empty());

    // A file that cannot be read is shown; the store is unchanged, so nothing is announced.
    SetInternal(Ids::kParamIdMidiAssignmentChanged, 3.0f);
    // The same path now holds text that is not XML, so reading it fails.
    lumbra_test::WriteFile(file, "not xml");
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kImportConfig);
    ASSERT_EQ(mSteps->mErrors.size(), 1u);
    EXPECT_EQ(mSteps->mErrors[0],
              "Import MIDI Configuration File |The MIDI configuration file could not be read:\n" + file);
    EXPECT_EQ(mController->GetCurrentMidiConfigName(), "Stage");
    EXPECT_EQ(Internal(Ids::kParamIdMidiAssignmentChanged), 3.0f);

    // Without an extension the choosers offer every file; a cancelled one reads nothing.
    mToolbar = MakeToolbar("", true);
    mSteps->mOpenPath.clear();
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kImportConfig);
    EXPECT_EQ(mSteps->mChoosers, std::vector<std::string>{"Import MIDI Configuration File |*"});
    // An empty open path reads nothing, so Stage stays current.
    EXPECT_EQ(mController->GetCurrentMidiConfigName(), "Stage");
}
} // namespace
} // namespace midiui_test
