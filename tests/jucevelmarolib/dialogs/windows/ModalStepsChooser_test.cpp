// The desktop modal steps' open chooser on a real (virtual) screen, for a pattern whose "*." entry stands for
// names without an extension: the framework's dialog shows with that filter and answers the confirmed file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "tests/support/TempDir.h"

namespace
{
// Depth-first search below inParent that returns the first descendant accepted by inWanted, or
// null if none is accepted. Each child is tested before its own children and before its later
// siblings, and inParent itself is never tested.
juce::Component* ChooserFindDeep(juce::Component& inParent, const std::function<bool(juce::Component&)>& inWanted)
{
    for (juce::Component* child : inParent.getChildren())
    {
        if (inWanted(*child))
            return child;
        if (juce::Component* found = ChooserFindDeep(*child, inWanted))
            return found;
    }
    return nullptr;
}

// Answers the dialog from its modal loop once the browser holds the file; cancels after many rounds.
class ChooserAnswer : public juce::Timer
{
public:
    ChooserAnswer(juce::File inFolder, juce::File inChosen) : mFolder(std::move(inFolder)), mChosen(std::move(inChosen))
    {
        // Ticks every 10 ms. The ticks must keep firing while ChooseFileToOpen blocks in the
        // dialog's modal loop, because that is how the dialog gets answered.
        startTimer(10);
    }
    ~ChooserAnswer() override { stopTimer(); }
    ChooserAnswer(const ChooserAnswer&) = delete;
    ChooserAnswer& operator=(const ChooserAnswer&) = delete;

    void timerCallback() override
    {
        auto* box = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
        // Ticks that run before the chooser box becomes modal return here and are not counted as
        // rounds.
        if (box == nullptr)
            return;
        mTitle = box->getName().toStdString();
        auto* browser = dynamic_cast<juce::FileBrowserComponent*>(ChooserFindDeep(*box, [](juce::Component& inChild) {
            return dynamic_cast<juce::FileBrowserComponent*>(&inChild) != nullptr;
        }));
        // 2000 counted rounds at 10 ms is about 20 seconds. Giving up dismisses the box with
        // result 0, so the blocking call returns and the test fails on mGaveUp instead of hanging.
        if (++mRounds > 2000 || browser == nullptr)
        {
            mGaveUp = true;
            stopTimer();
            box->exitModalState(0);
            return;
        }
        // The root is only set when it differs, so later ticks do not reset the listing again.
        if (browser->getRoot() != mFolder)
            browser->setRoot(mFolder);
        // The two probes check the filter built from "*.": the bare name "Lead" must pass and
        // "a.lbp" must not.
        mBareNameSuitable = browser->isFileSuitable(mFolder.getChildFile("Lead"));
        mExtensionSuitable = browser->isFileSuitable(mFolder.getChildFile("a.lbp"));
        // Typing the name selects the file only once the listing holds it. Until exactly that one
        // file is selected, the tick returns and tries again next round.
        browser->setFileName(mChosen.getFileName());
        if (browser->getNumSelectedFiles() != 1 || browser->getSelectedFile(0) != mChosen)
            return;
        stopTimer();
        // Clicking the "Open" button confirms through the dialog's own path. If no button with
        // that text is found, the box exits as a cancel.
        auto* open = dynamic_cast<juce::TextButton*>(ChooserFindDeep(*box, [](juce::Component& inChild) {
            auto* button = dynamic_cast<juce::TextButton*>(&inChild);
            return button != nullptr && button->getButtonText() == "Open";
        }));
        if (open != nullptr)
            open->triggerClick();
        else
            box->exitModalState(0);
    }

    std::string mTitle;
    bool mGaveUp = false;
    // Both probe flags start at the opposite of their expected values, so a probe that never runs
    // fails the test.
    bool mBareNameSuitable = false;
    bool mExtensionSuitable = true;

private:
    juce::File mFolder;
    juce::File mChosen;
    int mRounds = 0;
};
} // namespace

TEST(ModalStepsChooserTest, NamesWithoutExtensionAreOfferedAndChosen)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
    juce::ScopedJuceInitialiser_GUI gui;
    lumbra_test::TempFolder folder;
    lumbra_test::WriteFile(folder / "Lead", "");
    lumbra_test::WriteFile(folder / "a.lbp", "");
    const juce::File root(juce::String::fromUTF8(folder.Path().c_str()));

    // The answer is built before the blocking call so that its timer is already running when the
    // dialog opens.
    ChooserAnswer answer(root, root.getChildFile("Lead"));
    const std::string chosen = Velmaro::JuceVelmaroLib::GetModalSteps().ChooseFileToOpen("Import Presets", "*.;");
    EXPECT_FALSE(answer.mGaveUp);
    EXPECT_EQ(answer.mTitle, "Import Presets");
    EXPECT_TRUE(answer.mBareNameSuitable);
    EXPECT_FALSE(answer.mExtensionSuitable);
    EXPECT_EQ(chosen, folder / "Lead");
}
