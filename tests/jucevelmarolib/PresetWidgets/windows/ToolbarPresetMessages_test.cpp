// The preset toolbar's failures reach the user in the framework's real message box, drawn by the editor's look
// on a real (virtual) screen: the box shows its text over the middle of the editor's window, its button closes
// it, and the toolbar goes on working. The file chooser and the menus are answered by a script; only the
// message goes to the desktop.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/Preset/PresetExchange.h"
#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/VelmaroToolbarPreset.h"
#include "tests/jucevelmarolib/PresetWidgets/PresetWidgetsTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/MessageBoxUser.h"
#include "tests/support/TestEnv.h"

namespace
{
using PresetWidgetsTest::PresetWidgetsFixture;
using PresetWidgetsTest::ScriptedModalSteps;
using Velmaro::JuceVelmaroLib::Button;
using Velmaro::JuceVelmaroLib::KLookAndFeel;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;
using Velmaro::JuceVelmaroLib::VelmaroToolbarPreset;

// The script's answers, with the messages shown on the desktop.
class DesktopMessageSteps : public ScriptedModalSteps
{
public:
    void ShowMessage(const std::string& inTitle, const std::string& inText, juce::Component* inOwner) override
    {
        ScriptedModalSteps::ShowMessage(inTitle, inText, inOwner);
        Velmaro::JuceVelmaroLib::GetDesktopModalSteps().ShowMessage(inTitle, inText, inOwner);
    }
};

class ToolbarPresetMessagesTest : public PresetWidgetsFixture
{
protected:
    void SetUp() override
    {
        PresetWidgetsFixture::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
        // As in the editor: its look draws every box.
        juce::LookAndFeel::setDefaultLookAndFeel(KLookAndFeel::GetInstance());
    }
    void TearDown() override
    {
        if (mSkinRoot != nullptr)
            mSkinRoot->removeFromDesktop();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        PresetWidgetsFixture::TearDown();
    }

    void Click(const std::string& inButton)
    {
        auto* button = Built<Button>("Toolbar_Preset_" + inButton);
        ASSERT_NE(button, nullptr) << inButton;
        button->mouseDown(lumbra_test::MouseAt(*button, 2.0f, 2.0f));
        button->mouseUp(lumbra_test::MouseAt(*button, 2.0f, 2.0f));
    }

    DesktopMessageSteps mDesktopSteps;
    Velmaro::JuceVelmaroLib::ScopedModalSteps mDesktopScope{mDesktopSteps};
};

TEST_F(ToolbarPresetMessagesTest, EachFailureShowsItsMessageInARealBoxThatClosesAndTheToolbarGoesOn)
{
    WritePreset("Mine", "Pad", "Pad");
    Refresh();
    PresetData pad;
    ASSERT_TRUE(mStore.mPresets.Find("Mine", "Pad", pad));
    mStore.Load(pad);
    ASSERT_TRUE(BuildSkin(lumbra_test::ReadFile(std::string(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) +
                                                "/jucevelmarolib/PresetWidgets/fixtures/toolbar_preset.xml")));
    ASSERT_NE(Built<VelmaroToolbarPreset>("ToolbarPreset"), nullptr);
    // The editor's window, in the screen's upper left part: the screen's middle is outside it.
    mSkinRoot->setTopLeftPosition(40, 160);
    mSkinRoot->addToDesktop(0);
    mSkinRoot->setVisible(true);
    const juce::Point<int> editorCentre = mSkinRoot->getScreenBounds().getCentre();

    const std::string text = mTemp.Path() + "/notes.lbp";
    lumbra_test::WriteFile(text, "not a preset archive\n");
    const std::string fifo = mTemp.Path() + "/pipe.lbp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        const char* mWay;
        const char* mButton;
        std::string mPath;
        std::string mTitle;
        std::string mText;
    };
    const Case cases[] = {
        {"import of a text file", "Import", text, "Import Presets", "No preset could be imported from " + text},
        {"import of a FIFO", "Import", fifo, "Import Presets", "No preset could be imported from " + fifo},
        {"export into a folder nobody writes", "Export", "/proc/x.lbp", "Export Preset User/Mine/Pad",
         "The presets could not be exported to /proc/x.lbp"},
        {"a step that throws", "Bank", "", "Presets", "Presets failed:\nno bank menu"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mWay);
        if (std::string(c.mButton) == "Import")
        {
            mDesktopSteps.QueueFileToOpen(c.mPath);
        }
        else if (std::string(c.mButton) == "Export")
        {
            mDesktopSteps.QueueMenuId(2);
            mDesktopSteps.QueueFileToSave(c.mPath);
        }
        else
        {
            mDesktopSteps.QueueMenu([](juce::PopupMenu&) -> int { throw std::runtime_error("no bank menu"); });
        }
        lumbra_test::MessageBoxUser user;
        Click(c.mButton);
        EXPECT_TRUE(user.Clicked());
        EXPECT_EQ(user.Title(), c.mTitle);
        EXPECT_EQ(user.Text(), c.mText);
        EXPECT_GE(user.TextPixels(), 100) << "the message is not drawn light on the box";
        // No compositing manager here.
        user.ExpectCentredOverAndFilled(editorCentre);
        EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
        EXPECT_EQ(lumbra_test::MessageBoxesOnDesktop(), 0);
    }
    EXPECT_EQ(mDesktopSteps.mMessages.size(), 4u);

    // An archive imports after the boxes as it does before any.
    const std::string archive = mTemp.Path() + "/one.lbp";
    PresetData imported;
    imported.mId = PresetDataId("Imported", "Shared", "Lead");
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::ExportPresetsToArchive(archive, {imported}));
    mDesktopSteps.QueueFileToOpen(archive);
    Click("Import");
    EXPECT_TRUE(std::filesystem::exists(mRoot + "/User/Shared/Imported"));
    EXPECT_EQ(mDesktopSteps.mMessages.size(), 4u);
}
} // namespace
