// The preset toolbar built from its test skin over a real store: what it shows, previous/next, the menus,
// saving, deleting, import and export, and the chooser's file filter.

#include <filesystem>
#include <stdexcept>

#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/Preset/PresetExchange.h"
#include "jucevelmarolib/src/Preset/widgets/ISaveCustomComponent.h"
#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "jucevelmarolib/src/dialogs/OkCancelDialog.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/VelmaroToolbarPreset.h"
#include "tests/jucevelmarolib/PresetWidgets/PresetWidgetsTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/DialogAnswer.h"
#include "tests/support/TestEnv.h"

namespace
{
using PresetWidgetsTest::PresetWidgetsFixture;
using Velmaro::JuceVelmaroLib::Button;
using Velmaro::JuceVelmaroLib::FilePatternFilter;
using Velmaro::JuceVelmaroLib::IPresetManager;
using Velmaro::JuceVelmaroLib::ISaveCustomComponent;
using Velmaro::JuceVelmaroLib::OkCancelDialog;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;
using Velmaro::JuceVelmaroLib::VelmaroDialog;
using Velmaro::JuceVelmaroLib::VelmaroToolbarPreset;
namespace DeclarativeUI = Velmaro::JuceVelmaroLib::DeclarativeUI;

std::string ToolbarSkin()
{
    return lumbra_test::ReadFile(std::string(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) +
                                 "/jucevelmarolib/PresetWidgets/fixtures/toolbar_preset.xml");
}

// Hears the store's notifications.
class ToolbarStoreEvents : public IPresetManager::IListener
{
public:
    void OnPresetsChanged() override { ++mLists; }
    void OnCurrentPresetChanged() override { ++mCurrents; }
    void OnPresetModified(const PresetDataId& /*inId*/) override {}

    int mLists = 0;
    int mCurrents = 0;
};

// The save panel of a multi preset, as the toolbar sees it.
class ToolbarFakePanel : public ISaveCustomComponent
{
public:
    ToolbarFakePanel() : ISaveCustomComponent("FakePanel") { setSize(200, 60); }
    void OnShowInDialog() override
    {
        ++mShown;
        mHadDialog = GetDialog() != nullptr;
    }
    bool SaveParts(PresetData& ioRecord) override
    {
        ++mSaves;
        mSaved = ioRecord;
        if (mThrow)
            throw std::runtime_error("panel broke");
        return mResult;
    }

    int mShown = 0;
    bool mHadDialog = false;
    int mSaves = 0;
    PresetData mSaved;
    bool mResult = true;
    bool mThrow = false;
};

// Answers a save dialog as a user would: types the rows' texts (empty keeps a row) and presses the button.
PresetWidgetsTest::ScriptedModalSteps::DialogAnswer
ToolbarSaveAnswer(const std::string& inBank, const std::string& inType, const std::string& inName, int inButton = 1)
{
    return [=](VelmaroDialog& ioDialog) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& [row, text] : {std::pair{"bank", inBank}, {"type", inType}, {"preset", inName}})
            if (!text.empty())
                rows.emplace_back(row, text);
        std::string error;
        const int answer = lumbra_test::AnswerDialog(ioDialog, rows, inButton, error);
        EXPECT_EQ(error, "");
        return answer;
    };
}

class ToolbarPresetTest : public PresetWidgetsFixture
{
protected:
    void SetUp() override
    {
        PresetWidgetsFixture::SetUp();
        ConfigureLogText("gui debug\npreset debug\ninternal debug\n");
    }

    // Mine (user): Pad (Pad), P1 ... P6 (Lead, Volume 0.1 ... 0.6). Classic (factory): Bass (Bass), Brass (Lead).
    void WriteTree()
    {
        WritePreset("Mine", "Pad", "Pad");
        for (int i = 1; i <= 6; ++i)
            WritePreset("Mine", "P" + std::to_string(i), "Lead", false, 0, {},
                        {{"Volume", static_cast<float>(i) / 10.0f}});
        WritePreset("Classic", "Bass", "Bass", true);
        WritePreset("Classic", "Brass", "Lead", true);
        Refresh();
    }

    // Builds the skin with the current preset (bank, name) and listens to the store.
    VelmaroToolbarPreset* Build(const std::string& inBank, const std::string& inName,
                                const std::string& inSkin = ToolbarSkin())
    {
        PresetData record;
        if (mStore.mPresets.Find(inBank, inName, record))
            mStore.Load(record);
        EXPECT_TRUE(BuildSkin(inSkin));
        mStore.AddListener(&mEvents);
        return Built<VelmaroToolbarPreset>("ToolbarPreset");
    }

    Button* ButtonNamed(const std::string& inName) const { return Built<Button>("Toolbar_Preset_" + inName); }
    std::string Text(const std::string& inButton) const { return ButtonNamed(inButton)->GetText(); }

    void Click(const std::string& inButton)
    {
        Button* button = ButtonNamed(inButton);
        ASSERT_NE(button, nullptr) << inButton;
        button->mouseDown(lumbra_test::MouseAt(*button, 2.0f, 2.0f));
        button->mouseUp(lumbra_test::MouseAt(*button, 2.0f, 2.0f));
    }

    // Edits the shared parameter as a host would: the current preset is marked modified.
    void Edit(float inVolume)
    {
        mStore.mWrapper->Value("Volume") = inVolume;
        mStore.OnParameterChanged(0);
    }

    std::string UserFile(const std::string& inBank, const std::string& inName) const
    {
        return mRoot + "/User/" + inBank + "/" + inName;
    }

    float StoredVolume(const std::string& inPath) const
    {
        PresetData record;
        Velmaro::JuceVelmaroLib::ReadPresetDataArchiveText(record, lumbra_test::ReadFile(inPath));
        return record.mVstValues.at("Volume");
    }

    void TearDown() override
    {
        mStore.RemoveListener(&mEvents);
        PresetWidgetsFixture::TearDown();
    }

    ToolbarStoreEvents mEvents;
};
} // namespace

// The test skin builds the toolbar with its ten buttons and template; it shows the current preset and
// follows an edit with "*", also on its name signal.
TEST_F(ToolbarPresetTest, TheSkinBuildsAndShowsTheCurrentPreset)
{
    WriteTree();
    VelmaroToolbarPreset* toolbar = Build("Mine", "P2");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->IsMandatoryButtonsDefined());
    EXPECT_EQ(Text("Bank"), "Mine");
    EXPECT_EQ(Text("Type"), "Lead");
    EXPECT_EQ(Text("Preset"), "P2");

    DeclarativeUI::Slots names;
    std::vector<std::string> heard;
    names.RegisterSlot("Name", DeclarativeUI::kSignalString,
                       DeclarativeUI::SlotString([&](const std::string& inName) { heard.push_back(inName); }));
    ASSERT_TRUE(DeclarativeUI::SignalConnector(*toolbar, names).Connect("ChangeCurrentPresetName", "Name"));
    Edit(0.9f);
    EXPECT_EQ(Text("Preset"), "P2*");
    EXPECT_EQ(heard, std::vector<std::string>{"P2*"});
    EXPECT_EQ(toolbar->GetImportPattern(), "*.lbp;*.lbpx;");
    EXPECT_EQ(toolbar->GetExportPattern(), "*.lbp");
}

// The chooser patterns from the attributes; a toolbar without New still builds; without a mandatory button
// every use logs the missing buttons and no click reaches the toolbar, while the bank still shows.
TEST_F(ToolbarPresetTest, PatternsAndMissingButtons)
{
    WriteTree();
    struct Case
    {
        std::string mAttributes;
        std::string mImport;
        std::string mExport;
    };
    const Case cases[] = {
        {"", "*.;", "*"},
        {R"(extension="lbp")", "*.lbp;", "*.lbp"},
        {R"(extension="lbp" extension-import="x,y")", "*.x;*.y;", "*.lbp"},
        {R"(extension-import="")", "*.;", "*"},
    };
    std::string skin = ToolbarSkin();
    skin.replace(skin.find(R"(extension="lbp" extension-import="lbp,lbpx")"),
                 std::string(R"(extension="lbp" extension-import="lbp,lbpx")").size(), "@");
    const std::size_t newButton = skin.find("<button title=\"Toolbar_Preset_New\"");
    skin.erase(newButton, skin.find("/>", newButton) + 2 - newButton);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mAttributes);
        std::string text = skin;
        text.replace(text.find('@'), 1, c.mAttributes);
        VelmaroToolbarPreset* toolbar = Build("Mine", "P1", text);
        ASSERT_NE(toolbar, nullptr);
        EXPECT_TRUE(toolbar->IsMandatoryButtonsDefined());
        EXPECT_EQ(toolbar->GetImportPattern(), c.mImport);
        EXPECT_EQ(toolbar->GetExportPattern(), c.mExport);
    }

    const std::size_t save = skin.find("<button title=\"Toolbar_Preset_Save\"");
    skin.erase(save, skin.find("/>", save) + 2 - save);
    skin.replace(skin.find('@'), 1, "");
    ClearLog();
    VelmaroToolbarPreset* toolbar = Build("Mine", "P1", skin);
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(WasLogged("null ptr error "));
    EXPECT_TRUE(WasLogged("VelmaroToolbarPreset::IsMandatoryButtonsDefined"));
    EXPECT_EQ(Text("Bank"), "Mine");
    Click("Bank");
    EXPECT_EQ(mSteps.mMenusShown, 0);
}

// An editor without a preset store cannot build the toolbar: the build fails and says why.
TEST_F(ToolbarPresetTest, WithoutAStoreTheSkinFails)
{
    WriteTree();
    ASSERT_NE(Build("Mine", "P1"), nullptr);
    DeclarativeUI::SmartComponent root("root");
    root.setSize(400, 200);
    PresetWidgetsTest::PresetSkinBuilder builder(nullptr, &root);
    EXPECT_FALSE(builder.BuildUI(mTemp / "bin/resources/skin.xml"));
    EXPECT_TRUE(WasLogged("toolbar_preset ToolbarPreset needs a preset store, and this editor has none"));
}

// Five Next steps within the delay show each name and move the selection; only the fifth preset loads,
// once, when the timer fires. At the end of the list a step only logs; "GetNext" with 0 does nothing at all.
TEST_F(ToolbarPresetTest, FiveNextStepsLoadOnlyTheLast)
{
    WriteTree();
    VelmaroToolbarPreset* toolbar = Build("Mine", "P1");
    ASSERT_NE(toolbar, nullptr);
    for (int i = 2; i <= 6; ++i)
    {
        Click("Next");
        EXPECT_EQ(Text("Preset"), "P" + std::to_string(i));
        EXPECT_TRUE(toolbar->isTimerRunning());
    }
    EXPECT_EQ(mEvents.mCurrents, 0);
    EXPECT_EQ(mStore.GetCurrentPresetCopy().mId.mPresetName, "P1");
    toolbar->timerCallback();
    EXPECT_FALSE(toolbar->isTimerRunning());
    EXPECT_EQ(mEvents.mCurrents, 1);
    EXPECT_EQ(mStore.GetCurrentPresetCopy().mId.mPresetName, "P6");
    EXPECT_FLOAT_EQ(mStore.mWrapper->Value("Volume"), 0.6f);
    EXPECT_EQ(Text("Preset"), "P6");

    ClearLog();
    Click("Next");
    EXPECT_TRUE(WasLogged("Load Next Preset - val:1"));
    EXPECT_FALSE(WasLogged("PreviousNextReloadTimer"));
    EXPECT_FALSE(toolbar->isTimerRunning());

    // As a controlled button's parameter would send it.
    DeclarativeUI::SignalDouble value;
    DeclarativeUI::Signals source;
    source.RegisterSignal("Value", DeclarativeUI::kSignalDouble, &value);
    ASSERT_TRUE(DeclarativeUI::SignalConnector(source, *toolbar).Connect("Value", "GetPrevious"));
    ClearLog();
    value(0.0);
    EXPECT_FALSE(WasLogged("Load Previous Preset"));
    EXPECT_FALSE(toolbar->isTimerRunning());
    value(1.0);
    EXPECT_EQ(Text("Preset"), "P5");
    EXPECT_TRUE(toolbar->isTimerRunning());
}

// A preset chosen in the bank menu loads at once; a dismissed menu changes nothing.
TEST_F(ToolbarPresetTest, AMenuChoiceLoads)
{
    WriteTree();
    ASSERT_NE(Build("Mine", "P1"), nullptr);
    Click("Bank");
    EXPECT_EQ(mStore.GetCurrentPresetCopy().mId.mPresetName, "P1");
    mSteps.QueueMenuPath("Classic/Bass/Bass");
    Click("Bank");
    EXPECT_EQ(mStore.GetCurrentPresetCopy().mId, PresetDataId("Bass", "Classic", "Bass", true));
    EXPECT_EQ(Text("Bank"), "Classic");
    EXPECT_EQ(Text("Type"), "Bass");
    EXPECT_EQ(Text("Preset"), "Bass");
}

// Save on a user preset rewrites it in place without a dialog and clears the mark.
TEST_F(ToolbarPresetTest, SaveInPlace)
{
    WriteTree();
    ASSERT_NE(Build("Mine", "P2"), nullptr);
    Edit(0.9f);
    Click("Save");
    EXPECT_EQ(mSteps.mDialogsRun, 0);
    EXPECT_FLOAT_EQ(StoredVolume(UserFile("Mine", "P2")), 0.9f);
    EXPECT_EQ(Text("Preset"), "P2");
    EXPECT_TRUE(mSteps.mMessages.empty());
}

// Save on a factory preset opens Save As, shaped by the template, with bank "Default", the preset's type and
// a unique name; OK writes that user preset and makes it current.
TEST_F(ToolbarPresetTest, SavingAFactoryPresetAsksForANewName)
{
    WriteTree();
    ASSERT_NE(Build("Classic", "Bass"), nullptr);
    Edit(0.7f);
    std::map<std::string, std::string> rows;
    std::string title;
    int width = 0;
    mSteps.QueueDialog([&](VelmaroDialog& ioDialog) {
        title = ioDialog.GetWindowTitle();
        width = ioDialog.getWidth();
        for (juce::Component* child : ioDialog.getChildren())
        {
            if (auto* combo = dynamic_cast<juce::ComboBox*>(child))
                rows[child->getName().toStdString()] = combo->getText().toStdString();
            if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
            {
                rows[child->getName().toStdString()] = editor->getText().toStdString();
                EXPECT_EQ(editor->getHeight(), 28);
            }
        }
        EXPECT_EQ(ioDialog.GetEditLength(), 24);
        EXPECT_EQ(ioDialog.GetPaddingW(), 80);
        ioDialog.CollectResults();
        return 1;
    });
    Click("Save");
    EXPECT_EQ(title, "Save Preset As...");
    EXPECT_EQ(width, 460);
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"bank", "Default"}, {"type", "Bass"}, {"preset", "Bass_1"}}));
    EXPECT_FLOAT_EQ(StoredVolume(UserFile("Default", "Bass_1")), 0.7f);
    EXPECT_EQ(mStore.GetCurrentPresetCopy().mId, PresetDataId("Bass_1", "Default", "Bass"));
    EXPECT_EQ(Text("Preset"), "Bass_1");
}

// Save As onto a user preset's bank and name (another type) asks before overwriting; onto a factory preset's
// it refuses whatever the answer. Nothing is written unless the overwrite is confirmed.
TEST_F(ToolbarPresetTest, SaveAsOntoAnExistingPreset)
{
    struct Case
    {
        const char* mBank;
        const char* mName;
        int mSecondAnswer;
        const char* mSecondTitle;
        bool mWritten;
    };
    const Case cases[] = {
        {"Mine", "Pad", 0, "Overwrite existing file ?", false},
        {"Mine", "Pad", 1, "Overwrite existing file ?", true},
        {"Classic", "Brass", 1, "Existing Factory file", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.mName) + " " + std::to_string(c.mSecondAnswer));
        std::filesystem::remove_all(mRoot);
        WriteTree();
        ASSERT_NE(Build("Mine", "P1"), nullptr);
        Edit(0.8f);
        mSteps.QueueDialog(ToolbarSaveAnswer(c.mBank, "Lead", c.mName));
        std::string secondTitle;
        mSteps.QueueDialog([&](VelmaroDialog& ioDialog) {
            secondTitle = ioDialog.GetWindowTitle();
            return c.mSecondAnswer;
        });
        Click("SaveAs");
        EXPECT_EQ(secondTitle, c.mSecondTitle);
        const std::string written = UserFile(c.mBank, c.mName);
        EXPECT_EQ(std::filesystem::exists(written) && StoredVolume(written) == 0.8f, c.mWritten);
        EXPECT_EQ(Text("Preset"), c.mWritten ? c.mName : "P1*");
    }
}

// In sound-design mode Save reads "SD" in red, also after a press, and writes a factory preset in place.
TEST_F(ToolbarPresetTest, SoundDesignSavesFactoryPresetsInPlace)
{
    WriteTree();
    mStore.mSoundDesign = true;
    ASSERT_NE(Build("Classic", "Brass"), nullptr);
    Button* save = ButtonNamed("Save");
    EXPECT_EQ(save->GetText(), "SD");
    Edit(0.3f);
    Click("Save");
    EXPECT_EQ(save->GetTextColour(), juce::Colour(0xffff0000U));
    EXPECT_EQ(mSteps.mDialogsRun, 0);
    EXPECT_FLOAT_EQ(StoredVolume(mRoot + "/Factory/Classic/Brass"), 0.3f);
}

// A save that fails keeps the mark, shows a message and is logged.
TEST_F(ToolbarPresetTest, AFailedSaveKeepsTheMark)
{
    WriteTree();
    ASSERT_NE(Build("Mine", "P2"), nullptr);
    Edit(0.9f);
    // The preset's file turns into a folder: nothing can replace it.
    std::filesystem::remove(UserFile("Mine", "P2"));
    std::filesystem::create_directory(UserFile("Mine", "P2"));
    Click("Save");
    EXPECT_EQ(Text("Preset"), "P2*");
    EXPECT_EQ(mStore.GetModifiedMark(), "*");
    ASSERT_EQ(mSteps.mMessages.size(), 1u);
    EXPECT_EQ(mSteps.mMessages[0].first, "Save Preset");
    EXPECT_TRUE(WasLogged("could not save preset ... p : P2 b : Mine"));
}

// New writes the default sound (every parameter at its default) under the bank, type and name chosen in its
// dialog, through the store, and makes it the current preset; when the store cannot write it, the user is
// told and the edited sound stays current.
TEST_F(ToolbarPresetTest, NewWritesTheDefaultSoundUnderTheChosenIdentity)
{
    WriteTree();
    ASSERT_NE(Build("Mine", "P3"), nullptr);
    Edit(0.9f);
    std::string title;
    mSteps.QueueDialog([&](VelmaroDialog& ioDialog) {
        title = ioDialog.GetWindowTitle();
        return ToolbarSaveAnswer("Fresh", "Keys", "First")(ioDialog);
    });
    Click("New");
    EXPECT_EQ(title, "New Preset...");
    const std::string written = UserFile("Fresh", "First");
    ASSERT_TRUE(std::filesystem::is_regular_file(written));
    PresetData record;
    Velmaro::JuceVelmaroLib::ReadPresetDataArchiveText(record, lumbra_test::ReadFile(written));
    EXPECT_EQ(record.mId.mType, "Keys");
    EXPECT_EQ(record.mVstValues,
              (Velmaro::JuceVelmaroLib::PresetValueMap<float>{{"A_Cut", 0.5f}, {"B_Cut", 0.5f}, {"Volume", 0.5f}}));
    EXPECT_EQ(mStore.GetCurrentPresetCopy().mId, PresetDataId("First", "Fresh", "Keys"));
    EXPECT_FLOAT_EQ(mStore.mWrapper->Value("Volume"), 0.5f);
    EXPECT_EQ(Text("Preset"), "First");
    EXPECT_TRUE(mSteps.mMessages.empty());

    // A bank folder that cannot be made: nothing is created, and the user hears why.
    Edit(0.7f);
    lumbra_test::WriteFile(mRoot + "/User/Blocked", "a file where the bank folder would go");
    mSteps.QueueDialog(ToolbarSaveAnswer("Blocked", "Keys", "Second"));
    Click("New");
    ASSERT_EQ(mSteps.mMessages.size(), 1u);
    EXPECT_EQ(mSteps.mMessages[0].first, "New Preset");
    EXPECT_EQ(Text("Preset"), "First*");
    EXPECT_FLOAT_EQ(mStore.mWrapper->Value("Volume"), 0.7f);
}

// The save panel of a multi preset shows in the Save As dialog; it writes the parts only after OK and
// outside sound-design mode. A failed or throwing panel keeps the mark and no multi preset is written.
TEST_F(ToolbarPresetTest, TheSavePanelOfAMultiPreset)
{
    struct Case
    {
        const char* mLabel;
        int mAnswer;
        bool mSoundDesign;
        bool mResult;
        bool mThrow;
        int mSaves;
        bool mWritten;
    };
    const Case cases[] = {
        {"ok", 1, false, true, false, 1, true},          {"cancel", 0, false, true, false, 0, false},
        {"failed", 1, false, false, false, 1, false},    {"throws", 1, false, true, true, 1, false},
        {"sound design", 1, true, true, false, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        std::filesystem::remove_all(mRoot);
        WriteTree();
        WritePreset("Mine", "Duo", "Multi", false, 1, {PresetDataId("P1", "Mine", "Lead"), PresetDataId("P2", "Mine")});
        Refresh();
        mStore.mSoundDesign = c.mSoundDesign;
        VelmaroToolbarPreset* toolbar = Build("Mine", "Duo");
        ASSERT_NE(toolbar, nullptr);
        ToolbarFakePanel panel;
        toolbar->SetSaveCustomComponent(&panel);
        panel.mResult = c.mResult;
        panel.mThrow = c.mThrow;
        Edit(0.4f);
        bool panelInDialog = false;
        mSteps.QueueDialog([&](VelmaroDialog& ioDialog) {
            panelInDialog = panel.getParentComponent() == &ioDialog;
            return ToolbarSaveAnswer("Mine", "Multi", "Trio", c.mAnswer)(ioDialog);
        });
        Click("SaveAs");
        EXPECT_EQ(panel.mShown, 1);
        EXPECT_TRUE(panel.mHadDialog);
        EXPECT_TRUE(panelInDialog);
        EXPECT_EQ(panel.GetDialog(), nullptr);
        EXPECT_EQ(panel.mSaves, c.mSaves);
        if (c.mSaves > 0)
        {
            EXPECT_EQ(panel.mSaved.mId.mPresetName, "Trio");
        }
        EXPECT_EQ(std::filesystem::exists(UserFile("Mine", "Trio")), c.mWritten);
        EXPECT_EQ(Text("Preset"), c.mWritten ? "Trio" : "Duo*");
        EXPECT_EQ(mSteps.mMessages.size(), c.mWritten || c.mAnswer == 0 ? 0u : 1u);
        mSteps.mMessages.clear();
        mBuilder.reset();
        mSkinRoot.reset();
    }
}

// Delete entries ask first; Cancel keeps everything and logs. A single used by two multis asks again,
// listing both. "Delete All Users Banks" empties every user bank and leaves the factory presets.
TEST_F(ToolbarPresetTest, DeleteAsksFirst)
{
    struct Case
    {
        const char* mLabel;
        const char* mCurrent;
        int mCode;
        std::vector<int> mAnswers;
        bool mGone;
    };
    const Case cases[] = {
        {"cancel", "P3", -5, {0}, false},          {"ok", "P3", -5, {1}, true},
        {"used, cancel", "P1", -5, {1, 0}, false}, {"used, ok", "P1", -5, {1, 1}, true},
        {"all banks", "P3", -2, {1}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        std::filesystem::remove_all(mRoot);
        WriteTree();
        WritePreset("Mine", "Duo", "Multi", false, 1, {PresetDataId("P1", "Mine", "Lead")});
        WritePreset("Other", "Trio", "Multi", false, 1, {PresetDataId("P1", "Mine", "Lead")});
        Refresh();
        ASSERT_NE(Build("Mine", c.mCurrent), nullptr);
        ClearLog();
        std::vector<std::string> messages;
        for (const int answer : c.mAnswers)
            mSteps.QueueDialog([&messages, answer](VelmaroDialog& ioDialog) {
                messages.push_back(ioDialog.GetDescription().getText().toStdString());
                return answer;
            });
        mSteps.QueueMenuId(c.mCode);
        Click(c.mCode == -5 ? "Preset" : "Bank");
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], "Are you sure you want to delete presets ?\nThis operation can not be reverted.");
        if (c.mAnswers.size() > 1)
        {
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_EQ(messages[1], "You will delete the preset P1 which is used in the following presets : \nDuo on "
                                   "bank Mine\nTrio on bank Other\n\nThis operation can not be reverted.");
        }
        EXPECT_EQ(!std::filesystem::exists(UserFile("Mine", c.mCurrent)), c.mGone);
        EXPECT_EQ(WasLogged("delete action canceled by the user"), !c.mGone);
        if (c.mCode == -2)
        {
            EXPECT_FALSE(std::filesystem::exists(mRoot + "/User/Other/Trio"));
            EXPECT_TRUE(std::filesystem::exists(mRoot + "/Factory/Classic/Bass"));
        }
        mBuilder.reset();
    }
}

// Import through the chooser: an archive's presets join the list and every listener hears it; a corrupt
// archive or one with nothing to import shows a message and tells nobody. Export writes what was asked; a
// failed export shows a message.
TEST_F(ToolbarPresetTest, ImportAndExport)
{
    WriteTree();
    ASSERT_NE(Build("Mine", "Pad"), nullptr);
    const std::string archive = mTemp.Path() + "/two.lbp";
    PresetData a;
    a.mId = PresetDataId("Imported1", "Shared", "Lead");
    PresetData b = a;
    b.mId.mPresetName = "Imported2";
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::ExportPresetsToArchive(archive, {a, b}));
    const std::string corrupt = mTemp.Path() + "/corrupt.lbp";
    lumbra_test::WriteFile(corrupt, "PK not really an archive");

    Click("Import");
    EXPECT_EQ(mSteps.mChooserCalls, std::vector<std::string>{"open Import Presets *.lbp;*.lbpx;"});
    EXPECT_EQ(mEvents.mLists, 0);

    mSteps.QueueFileToOpen(corrupt);
    Click("Import");
    EXPECT_EQ(mEvents.mLists, 0);
    ASSERT_EQ(mSteps.mMessages.size(), 1u);
    EXPECT_EQ(mSteps.mMessages[0].first, "Import Presets");

    mSteps.QueueFileToOpen(archive);
    Click("Import");
    EXPECT_EQ(mEvents.mLists, 1);
    EXPECT_TRUE(std::filesystem::exists(UserFile("Shared", "Imported2")));
    EXPECT_EQ(mSteps.mMessages.size(), 1u);

    const std::string exported = mTemp.Path() + "/bank.lbp";
    mSteps.QueueMenuId(1);
    mSteps.QueueFileToSave(exported);
    Click("Export");
    EXPECT_EQ(mSteps.mChooserCalls.back(), "save Export Bank User/Mine *.lbp ");
    EXPECT_EQ(Velmaro::JuceVelmaroLib::ImportPresetsFromArchive(exported).size(), 7u);

    mSteps.QueueMenuId(2);
    mSteps.QueueFileToSave(mTemp.Path() + "/no/such/folder/pad.lbp");
    Click("Export");
    EXPECT_EQ(mSteps.mChooserCalls.back(), "save Export Preset User/Mine/Pad *.lbp ");
    ASSERT_EQ(mSteps.mMessages.size(), 2u);
    EXPECT_EQ(mSteps.mMessages[1].first, "Export Preset User/Mine/Pad");
}

// "*.;" stands for names without an extension; other entries are wildcards; no entry takes every file.
TEST(ToolbarFilePatternTest, PatternsAcceptNames)
{
    struct Case
    {
        const char* mPattern;
        const char* mName;
        bool mAccepted;
    };
    const Case cases[] = {
        {"*", "a.lbp", true},      {"*", "Lead", true},        {"", "Lead", true},        {"*.x;*.y;", "a.x", true},
        {"*.x;*.y;", "a.y", true}, {"*.x;*.y;", "a.z", false}, {"*.x;*.y;", "a", false},  {"*.x;*.y;", "a.X", false},
        {"*.;", "Lead", true},     {"*.;", ".Lead", true},     {"*.;", "Lead.", false},   {"*.;", "a.x", false},
        {"*.x;*.;", "a.x", true},  {"*.x;*.;", "Pad", true},   {"*.x;*.;", "a.y", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.mPattern) + " " + c.mName);
        const FilePatternFilter filter(c.mPattern);
        EXPECT_EQ(filter.AcceptsName(c.mName), c.mAccepted);
        EXPECT_EQ(filter.HasNoExtensionEntry(), std::string(c.mPattern).find("*.;") != std::string::npos);
    }
}
