// The MIDI configuration toolbar's real modal windows on a real (virtual) screen, inside an editor window away
// from the screen's middle: its name dialogs open centred over the editor, and its failures show in the
// framework's real message box drawn by the editor's look, which closes and lets the toolbar go on. Only the
// file choosers are answered by a script.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jucedwrapperlib/src/widgets/VelmaroToolbarMidiConfig.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "tests/jucedwrapperlib/MidiUiTestSupport.h"
#include "tests/support/MessageBoxUser.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XInput.h"

namespace midiui_test
{
using Velmaro::JucedWrapperLib::VelmaroToolbarMidiConfig;
using Velmaro::JuceVelmaroLib::GetDesktopModalSteps;
using Velmaro::JuceVelmaroLib::KLookAndFeel;
using Velmaro::JuceVelmaroLib::TempDialog;
using Velmaro::JuceVelmaroLib::VelmaroDialog;

namespace
{
// The desktop's steps, but for the file choosers, which answer the paths given.
class ChooserScriptSteps : public Velmaro::JuceVelmaroLib::IModalSteps
{
public:
    int ShowMenu(juce::PopupMenu& /*ioMenu*/, juce::Component* /*inTarget*/) override { return 0; }
    int RunDialog(VelmaroDialog& ioDialog) override { return GetDesktopModalSteps().RunDialog(ioDialog); }
    std::string ChooseFileToOpen(const std::string& /*inTitle*/, const std::string& /*inPattern*/) override
    {
        return mOpenPath;
    }
    std::string ChooseFileToSave(const std::string& /*inTitle*/, const std::string& /*inPattern*/,
                                 const std::string& /*inFolder*/) override
    {
        return mSavePath;
    }
    void ShowMessage(const std::string& inTitle, const std::string& inText, juce::Component* inOwner) override
    {
        GetDesktopModalSteps().ShowMessage(inTitle, inText, inOwner);
    }

    std::string mOpenPath;
    std::string mSavePath;
};

// Waits from inside a dialog's modal loop until its window shows, keeps where it shows, and cancels it; a
// dialog that never shows meets the hang bound only.
class DialogCanceller : private juce::Timer
{
public:
    DialogCanceller() { startTimer(10); }
    ~DialogCanceller() override { stopTimer(); }
    DialogCanceller(const DialogCanceller&) = delete;
    DialogCanceller& operator=(const DialogCanceller&) = delete;

    const std::string& Title() const { return mTitle; }
    const juce::Rectangle<int>& Bounds() const { return mBounds; }

private:
    void timerCallback() override
    {
        auto* window = dynamic_cast<TempDialog*>(juce::Component::getCurrentlyModalComponent());
        if (window != nullptr && window->isShowing())
        {
            mTitle = window->getName().toStdString();
            mBounds = window->getScreenBounds();
            stopTimer();
            auto* dialog = dynamic_cast<VelmaroDialog*>(window->getContentComponent());
            if (dialog != nullptr && dialog->GetNumButtons() > 0)
                dialog->GetButton(0)->triggerClick();
            else
                window->exitModalState(0);
            return;
        }
        if (std::chrono::steady_clock::now() - mStart > lumbra_test::kHangBound)
        {
            ADD_FAILURE() << "no dialog showed";
            stopTimer();
            if (juce::Component* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState(0);
        }
    }

    std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
    std::string mTitle;
    juce::Rectangle<int> mBounds;
};

class ToolbarMidiConfigWindowsTest : public MidiUiFixture
{
protected:
    void SetUp() override
    {
        MidiUiFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
        juce::LookAndFeel::setDefaultLookAndFeel(KLookAndFeel::GetInstance());
        mToolbar = std::make_unique<VelmaroToolbarMidiConfig>("MidiToolbar", mController.get(), *mController, "mcf");
        mToolbar->RegisterChild(new Velmaro::JuceVelmaroLib::Button(
            "Toolbar_MidiConfig_MidiMenu", juce::Image(), juce::Image(), juce::Image(), juce::Image(), false));
        mToolbar->UpdateAfterChildrenLoading();
        // The editor, in the screen's upper left quarter: the screen's middle is outside it.
        mEditor.setBounds(60, 40, 480, 360);
        mToolbar->setBounds(0, 320, 480, 40);
        mEditor.addAndMakeVisible(*mToolbar);
        mEditor.addToDesktop(0);
        mEditor.setVisible(true);
    }
    void TearDown() override
    {
        mEditor.removeFromDesktop();
        mToolbar.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        MidiUiFixture::TearDown();
    }

    ChooserScriptSteps mSteps;
    Velmaro::JuceVelmaroLib::ScopedModalSteps mStepsScope{mSteps};
    juce::Component mEditor;
    std::unique_ptr<VelmaroToolbarMidiConfig> mToolbar;
    lumbra_test::XInput mInput;
    lumbra_test::TempFolder mFiles;
};

// Copy and Delete, asked from the menu, whose window is gone when they open.
TEST_F(ToolbarMidiConfigWindowsTest, TheNameDialogsOpenCentredOverTheEditor)
{
    // The pointer over none of the program's windows, as after the menu went.
    ASSERT_TRUE(mInput.Move({1270, 1010}));
    const juce::Point<int> editorCentre = mEditor.getScreenBounds().getCentre();
    for (const int item : {VelmaroToolbarMidiConfig::kCopyConfig, VelmaroToolbarMidiConfig::kDeleteConfig})
    {
        SCOPED_TRACE(item);
        const std::vector<std::string> before = mController->GetMidiConfigNames();
        DialogCanceller canceller;
        mToolbar->HandleMidiMenuResult(item);
        EXPECT_FALSE(canceller.Title().empty());
        EXPECT_LE(std::abs(canceller.Bounds().getCentreX() - editorCentre.x), 2) << canceller.Bounds().toString();
        EXPECT_LE(std::abs(canceller.Bounds().getCentreY() - editorCentre.y), 2) << canceller.Bounds().toString();
        EXPECT_EQ(mController->GetMidiConfigNames(), before);
    }
}

// The box opens centred over the editor, not the screen. This server has no compositing manager: the box is
// opaque, and what its outline leaves outside (the corners, the band beside the title's tab) shows its fill.
TEST_F(ToolbarMidiConfigWindowsTest, AFailedImportOrExportShowsItsMessageInARealBoxAndTheToolbarGoesOn)
{
    const juce::Point<int> editorCentre = mEditor.getScreenBounds().getCentre();
    const std::string text = mFiles.Path() + "/notes.mcf";
    lumbra_test::WriteFile(text, "plain text, no XML\n");
    struct Case
    {
        const char* mWay;
        int mItem;
        std::string mPath;
        std::string mTitle;
        std::string mText;
    };
    const Case cases[] = {
        {"import of a text file", VelmaroToolbarMidiConfig::kImportConfig, text, "Import MIDI Configuration File ",
         "The MIDI configuration file could not be read:\n" + text},
        {"export into a folder nobody writes", VelmaroToolbarMidiConfig::kExportConfig, "/proc/x.mcf",
         "Export MIDI Configuration", "The MIDI configuration could not be written to:\n/proc/x.mcf"},
    };
    const std::vector<std::string> names = mController->GetMidiConfigNames();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mWay);
        mSteps.mOpenPath = c.mPath;
        mSteps.mSavePath = c.mPath;
        lumbra_test::MessageBoxUser user;
        mToolbar->HandleMidiMenuResult(c.mItem);
        EXPECT_TRUE(user.Clicked());
        EXPECT_EQ(user.Title(), c.mTitle);
        EXPECT_EQ(user.Text(), c.mText);
        EXPECT_GE(user.TextPixels(), 100) << "the message is not drawn light on the box";
        // No compositing manager here.
        user.ExpectCentredOverAndFilled(editorCentre);
        EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
        EXPECT_EQ(lumbra_test::MessageBoxesOnDesktop(), 0);
        EXPECT_EQ(mController->GetMidiConfigNames(), names);
    }

    // An export that can be written works after the boxes as before them.
    mSteps.mSavePath = mFiles.Path() + "/kept.mcf";
    mToolbar->HandleMidiMenuResult(VelmaroToolbarMidiConfig::kExportConfig);
    EXPECT_TRUE(std::filesystem::is_regular_file(mSteps.mSavePath));
}
} // namespace
} // namespace midiui_test
