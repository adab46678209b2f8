// A user's session with the instrument, end to end, in vst3_editor_host's host code on a private copy of the
// built bundle: the processor plays on the host's audio thread, pointer and keyboard go through XTEST, menus,
// dialogs and file choosers are answered by a robot on a thread of its own (the plug-in runs them modally
// inside a turn of the host's run loop), the states go to files when the host quits and come back when it
// starts again. Outcomes are checked as a host and a user see them: the host's edits and values, the sound,
// pixels, and the files on disk. Each step's picture is kept under $LUMBRA_TEST_ARTIFACTS.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/vst3/editor_host/ControllerState.h"
#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "tests/platform/vst3/editor_host/EditorHostFixture.h"
#include "tests/platform/vst3/editor_host/ScreenRobot.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

using namespace lumbra_editor_host;
using Steinberg::Vst::kNoParamId;
using Steinberg::Vst::ParamID;

namespace
{
namespace fs = std::filesystem;

// Places of the demo skin, editor coordinates.
struct ScenarioPlace
{
    int x;
    int y;
};
// The cutoff knob (its top-left corner; 48 x 48).
constexpr ScenarioPlace kScenarioCutoff{290, 168};
constexpr int kScenarioKnobSize = 48;
// The footer's MIDI learn switch (72 x 24 around that centre).
constexpr ScenarioPlace kScenarioLearn{208, 620};
constexpr int kScenarioLearnW = 72;
constexpr int kScenarioLearnH = 24;
// The preset toolbar's buttons and the preset button that shows the current preset's name (160 x 24).
constexpr ScenarioPlace kScenarioBankMenu{208, 27};
constexpr ScenarioPlace kScenarioSaveAs{660, 27};
constexpr ScenarioPlace kScenarioImport{718, 27};
constexpr ScenarioPlace kScenarioExport{774, 27};
constexpr ScenarioPlace kScenarioName{316, 15};
constexpr int kScenarioNameW = 160;
constexpr int kScenarioNameH = 24;
// The page tabs: the main page and the presets page, with the live map's first row and its preset slot.
constexpr ScenarioPlace kScenarioMainTab{72, 67};
constexpr ScenarioPlace kScenarioPresetsTab{292, 67};
constexpr ScenarioPlace kScenarioLiveSlot{228, 334};
constexpr int kScenarioLiveSlotW = 150;
constexpr int kScenarioLiveSlotH = 22;

// Bank menu lines (the live map's slot menu has the same first ones): ALL BANKS, "Factory", Demo, Keys, "User",
// then the user banks. A bank's submenu: ALL TYPES, then its types; a type's: its presets.
const std::vector<int> kScenarioSquareBass{2, 1, 0};
// The first user bank (the one Save As makes), its first type, its first preset.
const std::vector<int> kScenarioUserPreset{5, 1, 0};

// Where the Save As dialog's rows are (relative to its window): the bank box and the name box.
constexpr ScenarioPlace kScenarioDialogBank{240, 80};
constexpr ScenarioPlace kScenarioDialogName{240, 148};

// How long a test waits for what the editor must do: only a hang reaches it.
constexpr int kScenarioPatienceMs = static_cast<int>(lumbra_test::kHangBound.count());
// How long a picture may keep moving before it is taken as it is.
constexpr int kScenarioSettleMs = 5000;
constexpr ScreenRect kScenarioKnobRect{kScenarioCutoff.x, kScenarioCutoff.y, kScenarioKnobSize, kScenarioKnobSize};
constexpr ScreenRect kScenarioNameRect{kScenarioName.x, kScenarioName.y, kScenarioNameW, kScenarioNameH};
// The inside of the live map slot: its rounded corners show the row's look, which tells the current row.
constexpr ScreenRect kScenarioSlotRect{kScenarioLiveSlot.x + 4, kScenarioLiveSlot.y + 3, kScenarioLiveSlotW - 8,
                                       kScenarioLiveSlotH - 6};
constexpr int kScenarioController = 74;
const std::string kScenarioBank = "Scenario";
const std::string kScenarioPreset = "Scenario Sound";

// The output over 50 ms.
std::vector<float> ScenarioWindow(EditorInstance& inEditor)
{
    return inEditor.Audio().Recent(2400);
}

class EditorScenarioTest : public EditorHostFixture
{
protected:
    void SetUp() override
    {
        EditorHostFixture::SetUp();
        if (HasFatalFailure())
            return;
        mRoot = fs::path(mCopy->UserDataPath()).parent_path();
        mUserPresets = fs::path(mCopy->UserDataPath()) / "Velmaro/lumbra_vst3/preset/User";
        mArtifacts = lumbra_test::EnvPath("LUMBRA_TEST_ARTIFACTS");
        std::error_code error;
        fs::create_directories(mArtifacts, error);
        // The factory configuration gives the controller to the cutoff already: without that line, learning
        // it is what assigns it.
        const std::string midi = mCopy->Path() + "/Contents/resources/plugin.prefmidi.xml";
        std::istringstream lines(lumbra_test::ReadFile(midi));
        std::ofstream out(midi, std::ios::trunc);
        for (std::string line; std::getline(lines, line);)
            if (line.find("controller=\"" + std::to_string(kScenarioController) + "\"") == std::string::npos)
                out << line << "\n";
        // `unzip` found before the plug-in's file choosers lose the desktop's ones with the rest of PATH.
        std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
        for (std::string entry; mUnzip.empty() && std::getline(path, entry, ':');)
            if (::access((entry + "/unzip").c_str(), X_OK) == 0)
                mUnzip = entry + "/unzip";
        ASSERT_FALSE(mUnzip.empty()) << "no unzip on PATH";
        ASSERT_TRUE(HideDesktopFileChoosers((mRoot / "bin").string()));
    }

    // The host started, an instance made (its states read from the project folder when there are any), a
    // note playing, the editor open.
    EditorInstance* StartHost(bool inRestoreStates)
    {
        EditorInstance* editor = StartOnCopy() ? NewInstance() : nullptr;
        if (editor == nullptr)
            return nullptr;
        if (inRestoreStates && !editor->LoadState(Project()))
        {
            ADD_FAILURE() << editor->Error();
            return nullptr;
        }
        if (!editor->StartAudio() || !editor->NoteOn(60, 100))
        {
            ADD_FAILURE() << editor->Error();
            return nullptr;
        }
        EXPECT_TRUE(mHost.PumpUntil([&] { return Rms(ScenarioWindow(*editor)) > 1.0e-3; }, kScenarioPatienceMs))
            << "the note is not heard";
        if (!OpenEditor(*editor))
            return nullptr;
        return editor;
    }

    std::string Project() const { return (mRoot / "project").string(); }

    void Shot(EditorInstance& inEditor, const std::string& inName)
    {
        EXPECT_TRUE(inEditor.SaveScreenshot(mArtifacts + "/scenario_" + inName + ".png")) << inName;
    }

    void Click(EditorInstance& inEditor, ScenarioPlace inPlace)
    {
        ASSERT_TRUE(inEditor.Press(inPlace.x, inPlace.y));
        ASSERT_TRUE(inEditor.Release(inPlace.x, inPlace.y));
        // Away again, so that no bubble over a widget changes its pixels.
        mHost.ParkPointer();
        mHost.Pump(50);
    }

    // A click that opens something modal (a menu, a dialog, a file chooser), answered by a robot's script,
    // until `inOutcome` holds: on a loaded machine the robot sometimes points at the wrong menu line or types
    // before a box has the focus. Whatever a failed attempt left open is dismissed with Escape.
    bool AnswerUntil(EditorInstance& inEditor, ScenarioPlace inPlace, const ScreenRobot::Script& inScript,
                     const std::function<bool()>& inOutcome)
    {
        std::string error;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            {
                ScreenRobot robot(inScript);
                if (!inEditor.Press(inPlace.x, inPlace.y) || !inEditor.Release(inPlace.x, inPlace.y))
                    return false;
                const bool done = mHost.PumpUntil([&] { return robot.Done(); }, 3 * kScenarioPatienceMs);
                error = done ? robot.Error() : "the robot never finished";
            }
            mHost.ParkPointer();
            if (error.empty() && mHost.PumpUntil(inOutcome, kScenarioPatienceMs))
                return true;
            ScreenRobot dismiss([](ScreenRobot& inRobot) {
                for (int i = 0; i < 3; ++i)
                {
                    inRobot.Key("Escape");
                    inRobot.Sleep(100);
                }
                return std::string();
            });
            mHost.PumpUntil([&] { return dismiss.Done(); }, kScenarioPatienceMs);
            mHost.Pump(300);
        }
        ADD_FAILURE() << "no outcome after three attempts; the last robot said: " << error;
        return false;
    }

    // Pumps until the pixels of the rectangle stop changing over a few turns.
    std::uint64_t Settled(EditorInstance& inEditor, int inX, int inY, int inWidth, int inHeight)
    {
        return mHost.SettledRegion(inEditor, inX, inY, inWidth, inHeight, kScenarioSettleMs);
    }

    // Pumps until the rectangle shows that picture again (true) or shows another one (false) than `inHash`.
    bool Shows(EditorInstance& inEditor, const ScreenRect& inRect, std::uint64_t inHash, bool inSame = true)
    {
        return mHost.PumpUntil(
            [&] { return (inEditor.RegionHash(inRect.x, inRect.y, inRect.width, inRect.height) == inHash) == inSame; },
            kScenarioPatienceMs);
    }

    std::uint64_t Knob(EditorInstance& inEditor)
    {
        return Settled(inEditor, kScenarioCutoff.x, kScenarioCutoff.y, kScenarioKnobSize, kScenarioKnobSize);
    }

    std::uint64_t NameArea(EditorInstance& inEditor)
    {
        return Settled(inEditor, kScenarioName.x, kScenarioName.y, kScenarioNameW, kScenarioNameH);
    }

    std::uint64_t LiveSlot(EditorInstance& inEditor)
    {
        return Settled(inEditor, kScenarioSlotRect.x, kScenarioSlotRect.y, kScenarioSlotRect.width,
                       kScenarioSlotRect.height);
    }

    // Every parameter's normalized value, by id.
    static std::map<ParamID, double> Values(EditorInstance& inEditor)
    {
        std::map<ParamID, double> values;
        Steinberg::Vst::IEditController* controller = inEditor.Controller();
        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == Steinberg::kResultOk &&
                (info.flags & Steinberg::Vst::ParameterInfo::kIsReadOnly) == 0)
                values[info.id] = controller->getParamNormalized(info.id);
        }
        return values;
    }

    // A bank menu walk (see ScreenRobot::WalkMenu) that must end with that preset loaded.
    void ChooseInBankMenu(EditorInstance& inEditor, const std::vector<int>& inPath, const std::string& inExpected)
    {
        EXPECT_TRUE(AnswerUntil(
            inEditor, kScenarioBankMenu, [inPath](ScreenRobot& inRobot) { return inRobot.WalkMenu(inPath); },
            [&] { return CurrentPreset(inEditor) == inExpected; }));
        EXPECT_EQ(CurrentPreset(inEditor), inExpected);
    }

    // The file box of the framework's own file chooser (its window's bottom row): the path typed, Return to
    // take it (the browser goes to its folder), Return again to confirm.
    std::string AnswerFileChooser(ScreenRobot& ioRobot, const std::string& inPath, const std::string& inShot)
    {
        ScreenRect window;
        if (!ioRobot.WaitNewWindow(window, false))
            return "no file chooser";
        ioRobot.WaitSettled(window);
        ioRobot.Click(window.x + window.width / 2, window.y + window.height - 62);
        ioRobot.Sleep(100);
        if (!ioRobot.Type(inPath))
            return "cannot type " + inPath;
        ioRobot.Sleep(100);
        ioRobot.SaveScreenshot(window, mArtifacts + "/scenario_" + inShot + ".png");
        ioRobot.Key("Return");
        ioRobot.Sleep(200);
        ioRobot.Key("Return");
        return ioRobot.WaitWindowGone() ? "" : "the file chooser stays open";
    }

    std::set<std::string> UserBanks() const
    {
        std::set<std::string> banks;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(mUserPresets, error))
            if (entry.is_directory())
                banks.insert(entry.path().filename().string());
        return banks;
    }

    // The entry names `unzip -l` lists for an archive.
    std::string ListArchive(const std::string& inPath) const
    {
        std::string listing;
        std::FILE* pipe = ::popen((mUnzip + " -l '" + inPath + "'").c_str(), "r");
        if (pipe == nullptr)
            return listing;
        char buffer[4096];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            listing.append(buffer, read);
        return ::pclose(pipe) == 0 ? listing : std::string();
    }

    fs::path mRoot;
    fs::path mUserPresets;
    std::string mArtifacts;
    std::string mUnzip;
};
} // namespace

TEST_F(EditorScenarioTest, AUsersSessionFromTheFirstNoteToTheRestoredProject)
{
    // 1. The host starts and plays a note; the editor opens.
    EditorInstance* editor = StartHost(false);
    ASSERT_NE(editor, nullptr);
    const ParamID cutoff = editor->FindParam("FilterCutoff");
    ASSERT_NE(cutoff, kNoParamId);
    Shot(*editor, "1_open");

    // 2. A knob turned: one gesture reaches the host, the controller agrees, and the sound is brighter.
    {
        SCOPED_TRACE("step 2: a knob turned");
        ASSERT_TRUE(editor->SetParam(cutoff, 0.3));
        const std::uint64_t knob = Knob(*editor);
        mHost.Pump(100);
        const double before = Brightness(ScenarioWindow(*editor));
        editor->Handler().Clear();
        const int x = kScenarioCutoff.x + kScenarioKnobSize / 2;
        const int y = kScenarioCutoff.y + kScenarioKnobSize / 2;
        ASSERT_TRUE(mHost.Drag(*editor, x, y, 0, -48, 6));
        mHost.ParkPointer();
        ASSERT_TRUE(GestureEnded(*editor));
        const std::vector<Gesture> gestures = editor->Handler().Gestures();
        ASSERT_GE(gestures.size(), 3u);
        EXPECT_EQ(gestures.front().kind, Gesture::Kind::Begin);
        EXPECT_EQ(gestures.back().kind, Gesture::Kind::End);
        for (const Gesture& gesture : gestures)
            EXPECT_EQ(gesture.id, cutoff);
        const double turned = gestures[gestures.size() - 2].value;
        EXPECT_GT(turned, 0.35);
        EXPECT_NEAR(editor->GetParam(cutoff), turned, 1.0e-6);
        EXPECT_TRUE(Shows(*editor, kScenarioKnobRect, knob, false)) << "the knob does not turn";
        double after = before;
        EXPECT_TRUE(mHost.PumpUntil([&] { return (after = Brightness(ScenarioWindow(*editor))) > before * 1.1; },
                                    kScenarioPatienceMs))
            << "brightness " << before << " before, " << after << " after";
        Shot(*editor, "2_knob_turned");
    }

    // 3. MIDI learn: the controller, unassigned at first, moves the cutoff once learned.
    {
        SCOPED_TRACE("step 3: MIDI learn");
        const double value = editor->GetParam(cutoff);
        editor->SendControlChange(0, kScenarioController, 127);
        mHost.Pump(50);
        ASSERT_NEAR(editor->GetParam(cutoff), value, 1.0e-6) << "the controller was assigned before learning";
        const ScreenRect learnSwitch{kScenarioLearn.x - kScenarioLearnW / 2, kScenarioLearn.y - kScenarioLearnH / 2,
                                     kScenarioLearnW, kScenarioLearnH};
        const std::uint64_t learnOff =
            Settled(*editor, learnSwitch.x, learnSwitch.y, learnSwitch.width, learnSwitch.height);
        Click(*editor, kScenarioLearn);
        EXPECT_TRUE(Shows(*editor, learnSwitch, learnOff, false)) << "the learn switch does not show learn on";
        Click(*editor, {kScenarioCutoff.x + kScenarioKnobSize / 2, kScenarioCutoff.y + kScenarioKnobSize / 2});
        ASSERT_TRUE(editor->SendControlChange(0, kScenarioController, 64)) << editor->Error();
        mHost.Pump(100);
        Shot(*editor, "3_learn");
        Click(*editor, kScenarioLearn);
        EXPECT_TRUE(Shows(*editor, learnSwitch, learnOff)) << "learn stays on";
        const std::uint64_t knob = Knob(*editor);
        editor->Handler().Clear();
        const double brightness = Brightness(ScenarioWindow(*editor));
        ASSERT_TRUE(editor->SendControlChange(0, kScenarioController, 0)) << editor->Error();
        mHost.Turn(0);
        EXPECT_NEAR(editor->GetParam(cutoff), 0.0, 1.0e-6);
        EXPECT_TRUE(mHost.PumpUntil(
            [&] {
                return editor->RegionHash(kScenarioCutoff.x, kScenarioCutoff.y, kScenarioKnobSize, kScenarioKnobSize) !=
                       knob;
            },
            kScenarioPatienceMs))
            << "the knob does not follow the controller";
        const std::vector<Gesture> gestures = editor->Handler().Gestures();
        ASSERT_FALSE(gestures.empty());
        EXPECT_EQ(gestures.back().id, cutoff);
        EXPECT_TRUE(mHost.PumpUntil([&] { return Brightness(ScenarioWindow(*editor)) < brightness * 0.9; },
                                    kScenarioPatienceMs))
            << "the sound does not follow the controller";
        ASSERT_TRUE(editor->SendControlChange(0, kScenarioController, 100));
        mHost.Pump(50);
        Shot(*editor, "3_learned");
    }

    // 4. Save As: a user bank and a name typed in the dialog, Return; the file exists and the toolbar names it.
    std::map<ParamID, double> saved;
    std::uint64_t savedName = 0;
    {
        SCOPED_TRACE("step 4: Save As");
        const std::uint64_t unnamed = NameArea(*editor);
        const fs::path file = mUserPresets / kScenarioBank / kScenarioPreset;
        const auto saveAs = [&](ScreenRobot& inRobot) -> std::string {
            ScreenRect dialog;
            if (!inRobot.WaitNewWindow(dialog, false))
                return "no Save As dialog";
            inRobot.WaitSettled(dialog);
            inRobot.Click(dialog.x + kScenarioDialogBank.x, dialog.y + kScenarioDialogBank.y);
            inRobot.Sleep(100);
            inRobot.Key("ctrl+a");
            if (!inRobot.Type(kScenarioBank) || !inRobot.Key("Return"))
                return "cannot type the bank";
            inRobot.Click(dialog.x + kScenarioDialogName.x, dialog.y + kScenarioDialogName.y);
            inRobot.Sleep(100);
            inRobot.Key("ctrl+a");
            if (!inRobot.Type(kScenarioPreset))
                return "cannot type the name";
            inRobot.Sleep(100);
            inRobot.SaveScreenshot(dialog, mArtifacts + "/scenario_4_save_dialog.png");
            inRobot.Key("Return");
            return inRobot.WaitWindowGone() ? "" : "the dialog stays open";
        };
        ASSERT_TRUE(AnswerUntil(*editor, kScenarioSaveAs, saveAs, [&] { return fs::is_regular_file(file); }))
            << "no preset file under " << mUserPresets;
        EXPECT_EQ(CurrentPreset(*editor), kScenarioBank + "/" + kScenarioPreset);
        saved = Values(*editor);
        EXPECT_TRUE(Shows(*editor, kScenarioNameRect, unnamed, false)) << "the toolbar names no preset";
        savedName = NameArea(*editor);
        Shot(*editor, "4_saved");
    }

    // 5. Another preset loaded from the bank menu, then the saved one: its values return, its name unmarked.
    {
        SCOPED_TRACE("step 5: presets loaded");
        ChooseInBankMenu(*editor, kScenarioSquareBass, "Demo/Square Bass");
        EXPECT_NE(Values(*editor), saved);
        Shot(*editor, "5_other_preset");
        ChooseInBankMenu(*editor, kScenarioUserPreset, kScenarioBank + "/" + kScenarioPreset);
        EXPECT_TRUE(mHost.PumpUntil([&] { return Values(*editor) == saved; }, kScenarioPatienceMs));
        const std::map<ParamID, double> loaded = Values(*editor);
        for (const auto& [id, value] : saved)
            EXPECT_NEAR(loaded.at(id), value, 1.0e-5) << "parameter " << id;
        EXPECT_TRUE(Shows(*editor, kScenarioNameRect, savedName)) << "the toolbar shows another name";
        Shot(*editor, "5_saved_preset_back");
    }

    // 6. The bank exported and imported again through the toolbar, the paths typed into the framework's own
    // file chooser: the archive lists the preset, the import lands in a bank of its own.
    {
        SCOPED_TRACE("step 6: export and import");
        const fs::path exchange = mRoot / "exchange";
        fs::create_directories(exchange);
        const std::string archive = (exchange / "scenario.lbp").string();
        const auto exportBank = [&](ScreenRobot& inRobot) -> std::string {
            const std::string error = inRobot.WalkMenu({0});
            return error.empty() ? AnswerFileChooser(inRobot, archive, "6_export_chooser") : error;
        };
        ASSERT_TRUE(AnswerUntil(*editor, kScenarioExport, exportBank, [&] { return fs::is_regular_file(archive); }))
            << "no archive";
        const std::string listing = ListArchive(archive);
        EXPECT_NE(listing.find(kScenarioPreset), std::string::npos) << listing;

        const std::set<std::string> before = UserBanks();
        std::set<std::string> added;
        const auto importArchive = [&](ScreenRobot& inRobot) {
            return AnswerFileChooser(inRobot, archive, "6_import_chooser");
        };
        EXPECT_TRUE(AnswerUntil(*editor, kScenarioImport, importArchive, [&] {
            added.clear();
            for (const std::string& bank : UserBanks())
                if (before.count(bank) == 0)
                    added.insert(bank);
            return !added.empty();
        })) << "no new bank";
        ASSERT_EQ(added.size(), 1u);
        EXPECT_NE(*added.begin(), kScenarioBank);
        EXPECT_TRUE(fs::is_regular_file(mUserPresets / *added.begin() / kScenarioPreset));
        EXPECT_TRUE(fs::is_regular_file(mUserPresets / kScenarioBank / kScenarioPreset));
        Shot(*editor, "6_imported");
    }

    // 7. A live map row given a preset; the editor closed, the host quits and starts again from the project's
    // states: the knob, the preset's name, the MIDI assignment and the live map are as they were left.
    {
        SCOPED_TRACE("step 7: the project reopened");
        Click(*editor, kScenarioPresetsTab);
        const std::uint64_t emptySlot = LiveSlot(*editor);
        // The saved preset goes into the first row, which becomes the current one and loads it again.
        ASSERT_TRUE(AnswerUntil(
            *editor, {kScenarioLiveSlot.x + kScenarioLiveSlotW / 2, kScenarioLiveSlot.y + kScenarioLiveSlotH / 2},
            [](ScreenRobot& inRobot) { return inRobot.WalkMenu(kScenarioUserPreset); },
            [&] {
                return editor->RegionHash(kScenarioSlotRect.x, kScenarioSlotRect.y, kScenarioSlotRect.width,
                                          kScenarioSlotRect.height) != emptySlot;
            }));
        EXPECT_EQ(CurrentPreset(*editor), kScenarioBank + "/" + kScenarioPreset);
        const std::uint64_t liveSlot = LiveSlot(*editor);
        EXPECT_NE(liveSlot, emptySlot) << "the live map slot shows no preset";
        Shot(*editor, "7_live_map");
        Click(*editor, kScenarioMainTab);

        const double value = editor->GetParam(cutoff);
        const std::string preset = CurrentPreset(*editor);
        const std::uint64_t knob = Knob(*editor);
        const std::uint64_t name = NameArea(*editor);
        editor->Close();
        editor->StopAudio();
        ASSERT_TRUE(editor->SaveState(Project())) << editor->Error();
        mHost.Stop();

        editor = StartHost(true);
        ASSERT_NE(editor, nullptr);
        EXPECT_NEAR(editor->GetParam(cutoff), value, 1.0e-6);
        EXPECT_TRUE(Shows(*editor, kScenarioKnobRect, knob)) << "the knob shows another value";
        EXPECT_EQ(CurrentPreset(*editor), preset);
        EXPECT_TRUE(Shows(*editor, kScenarioNameRect, name)) << "the toolbar shows another name";
        Shot(*editor, "7_reopened");
        ASSERT_TRUE(editor->SendControlChange(0, kScenarioController, 0)) << editor->Error();
        mHost.Turn(0);
        EXPECT_NEAR(editor->GetParam(cutoff), 0.0, 1.0e-6) << "the controller's assignment is gone";
        // The edit marks the name: the same name without the mark was the unedited preset's.
        EXPECT_TRUE(Shows(*editor, kScenarioNameRect, name, false)) << "an edit leaves the name unmarked";
        Click(*editor, kScenarioPresetsTab);
        EXPECT_TRUE(Shows(*editor, kScenarioSlotRect, liveSlot)) << "the live map slot changed";
        Shot(*editor, "7_live_map_reopened");
    }
}
