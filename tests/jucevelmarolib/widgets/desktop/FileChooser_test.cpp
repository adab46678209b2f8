// The file navigator's chooser on a real (virtual) screen: the framework's own dialog, answered from inside its
// modal loop. A confirmed file or folder becomes the current entry and is announced; a cancel changes nothing.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/widgets/FileNavigator.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/TempDir.h"

using Velmaro::JuceVelmaroLib::FileNavigator;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;
namespace UI = Velmaro::JuceVelmaroLib::DeclarativeUI;

namespace
{
// The framework's dialog whatever the desktop has installed: its answer can be given from here.
class FrameworkDialogNavigator : public FileNavigator
{
public:
    using FileNavigator::FileNavigator;

protected:
    bool UsesNativeDialog() const override { return false; }
};

template <typename Kind>
Kind* FindInside(juce::Component& inParent)
{
    for (juce::Component* child : inParent.getChildren())
    {
        if (auto* found = dynamic_cast<Kind*>(child))
            return found;
        if (Kind* found = FindInside<Kind>(*child))
            return found;
    }
    return nullptr;
}

juce::TextButton* ButtonNamed(juce::Component& inParent, const juce::String& inText)
{
    std::vector<juce::Component*> pending{&inParent};
    while (!pending.empty())
    {
        juce::Component* component = pending.back();
        pending.pop_back();
        if (auto* button = dynamic_cast<juce::TextButton*>(component);
            button != nullptr && button->getButtonText() == inText)
            return button;
        for (juce::Component* child : component->getChildren())
            pending.push_back(child);
    }
    return nullptr;
}

// Runs on the message loop the dialog's modal loop drives: once the dialog is up, makes its choice in the
// browser and, once the browser holds it, presses the button. Gives up (cancelling) after many rounds.
class DialogAnswer : public juce::Timer
{
public:
    // inChoose prepares the browser and answers whether it now holds the choice.
    DialogAnswer(std::function<bool(juce::FileBrowserComponent&)> inChoose, juce::String inButton)
        : mChoose(std::move(inChoose)), mButton(std::move(inButton))
    {
        startTimer(10);
    }
    ~DialogAnswer() override { stopTimer(); }
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;

    void timerCallback() override
    {
        auto* box = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
        if (box == nullptr)
            return;
        mTitle = box->getName().toStdString();
        juce::FileBrowserComponent* browser = FindInside<juce::FileBrowserComponent>(*box);
        if (++mRounds > 2000 || browser == nullptr)
        {
            mGaveUp = true;
            stopTimer();
            box->exitModalState(0);
            return;
        }
        if (!mChoose(*browser))
            return;
        stopTimer();
        if (juce::TextButton* button = ButtonNamed(*box, mButton))
            button->triggerClick();
        else
            box->exitModalState(0);
    }

    std::string mTitle;
    bool mGaveUp = false;

private:
    std::function<bool(juce::FileBrowserComponent&)> mChoose;
    juce::String mButton;
    int mRounds = 0;
};

class FileChooserTest : public lumbra_test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
        lumbra_test::WriteFile(mFolder / "a.wav", "");
        lumbra_test::WriteFile(mFolder / "b.wav", "");
        std::filesystem::create_directories(mFolder / "sub");
    }

    void Listen(FileNavigator& ioNavigator)
    {
        mSink.RegisterSlot("Got", UI::kSignalString,
                           UI::SlotString([this](const std::string& inPath) { mChanged.push_back(inPath); }));
        ASSERT_TRUE(UI::SignalConnector(ioNavigator, mSink).Connect("FileChanged", "Got"));
    }

    juce::File Folder(const std::string& inName = "") const
    {
        return juce::File(juce::String::fromUTF8((inName.empty() ? mFolder.Path() : mFolder / inName).c_str()));
    }

    lumbra_test::TempFolder mFolder;
    UI::Slots mSink;
    std::vector<std::string> mChanged;
};
} // namespace

// A click on the selector opens the chooser; the file confirmed there is taken and announced.
TEST_F(FileChooserTest, AConfirmedFileIsTakenAndAnnounced)
{
    FrameworkDialogNavigator navigator("Nav", 0, "*.wav");
    navigator.RegisterChild(new SmartComponent("file_selector"));
    navigator.UpdateAfterChildrenLoading();
    Listen(navigator);

    const juce::File chosen = Folder("b.wav");
    DialogAnswer answer(
        [&](juce::FileBrowserComponent& ioBrowser) {
            if (ioBrowser.getRoot() != Folder())
                ioBrowser.setRoot(Folder());
            ioBrowser.setFileName("b.wav");
            return ioBrowser.getNumSelectedFiles() == 1 && ioBrowser.getSelectedFile(0) == chosen;
        },
        "Open");
    SmartComponent& selector = *navigator.GetFileSelector();
    navigator.onSmartComponentClicked(&selector, lumbra_test::MouseAt(selector, 5, 5));

    EXPECT_FALSE(answer.mGaveUp);
    EXPECT_EQ(answer.mTitle, FileNavigator::kChooserTitle);
    EXPECT_EQ(navigator.GetCurrentFile(), mFolder / "b.wav");
    EXPECT_EQ(selector.GetText(), "b.wav");
    EXPECT_EQ(mChanged, std::vector<std::string>{mFolder / "b.wav"});
}

// In folder mode the browser's folder is the answer; a cancelled dialog changes nothing.
TEST_F(FileChooserTest, AFolderIsChosenInFolderModeAndACancelKeepsTheEntry)
{
    FrameworkDialogNavigator navigator("Nav", 1, "*");
    Listen(navigator);
    {
        DialogAnswer answer(
            [&](juce::FileBrowserComponent& ioBrowser) {
                if (ioBrowser.getRoot() != Folder("sub"))
                    ioBrowser.setRoot(Folder("sub"));
                return ioBrowser.getSelectedFile(0) == Folder("sub");
            },
            "Open");
        EXPECT_TRUE(navigator.OpenChooser());
        EXPECT_FALSE(answer.mGaveUp);
    }
    EXPECT_EQ(navigator.GetCurrentFile(), mFolder / "sub");
    EXPECT_EQ(mChanged, std::vector<std::string>{mFolder / "sub"});

    DialogAnswer cancel([](juce::FileBrowserComponent&) { return true; }, "Cancel");
    EXPECT_FALSE(navigator.OpenChooser());
    EXPECT_FALSE(cancel.mGaveUp);
    EXPECT_EQ(navigator.GetCurrentFile(), mFolder / "sub");
    EXPECT_EQ(mChanged.size(), 1U);
}
