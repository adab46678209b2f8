// Dialogs run modally on a real (virtual) X screen: the result of each way out, the texts read back, and a
// refused name that keeps the dialog open with OK disabled and the message drawn in red.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/KColour.h"
#include "jucevelmarolib/src/dialogs/OkCancelDialog.h"
#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"
#include "tests/jucevelmarolib/dialogs/DialogTestSupport.h"
#include "tests/support/ScreenShot.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XInput.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using lumbra_test::ChildNamed;
using lumbra_test::Rgb;
using lumbra_test::ScreenShot;
using lumbra_test::XInput;
using Velmaro::JuceVelmaroLib::KColour;
using Velmaro::JuceVelmaroLib::OkCancelDialog;
using Velmaro::JuceVelmaroLib::TempDialog;
using Velmaro::JuceVelmaroLib::VelmaroDialog;

namespace
{
// Steps run one after the other from the message loop while a dialog runs modally: each is polled until it
// answers true. A step that never does, or a dialog still open after the last step, fails the test and
// hides the window, which ends the run: a broken dialog cannot hang the program.
class Driver : private juce::Timer
{
public:
    using Step = std::function<bool()>;

    // Polls every 10 ms from the message loop, which keeps running during the modal run.
    explicit Driver(std::vector<std::pair<std::string, Step>> inSteps) : mSteps(std::move(inSteps)) { startTimer(10); }
    // Stopped here so that no callback can reach a destroyed Driver.
    ~Driver() override { stopTimer(); }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // True once every step has passed, or once a hang forced the end.
    bool Finished() const { return mNext == mSteps.size(); }

private:
    void timerCallback() override
    {
        // A step that answers true advances at once and restarts the clock, so each step gets its
        // own hang bound.
        if (!Finished() && mSteps[mNext].second())
        {
            ++mNext;
            mStepStart = std::chrono::steady_clock::now();
            return;
        }
        // A step that never comes true, or a dialog that stays open after the last step: only a hang.
        if (std::chrono::steady_clock::now() - mStepStart > lumbra_test::kHangBound)
        {
            ADD_FAILURE() << (Finished() ? std::string("still open after the last step")
                                         : "step never done: " + mSteps[mNext].first);
            // Marked finished so that no later step runs; the clock restarts, so an open dialog is
            // reported again only after another full bound.
            mNext = mSteps.size();
            mStepStart = std::chrono::steady_clock::now();
            // Hiding the modal TempDialog ends the run, which then answers 0.
            if (auto* window = dynamic_cast<TempDialog*>(juce::Component::getCurrentlyModalComponent()))
                window->setVisible(false);
        }
    }

    std::vector<std::pair<std::string, Step>> mSteps;
    std::size_t mNext = 0;
    std::chrono::steady_clock::time_point mStepStart = std::chrono::steady_clock::now();
};

// Null once the dialog is no longer inside a TempDialog, as after a run.
TempDialog* WindowOf(const VelmaroDialog& inDialog)
{
    return inDialog.findParentComponentOfClass<TempDialog>();
}

bool Shown(const VelmaroDialog& inDialog)
{
    TempDialog* window = WindowOf(inDialog);
    // Shown means on screen and currently modal, not merely parented to a window.
    return window != nullptr && window->isShowing() && window->isCurrentlyModal();
}

bool Reddish(const Rgb& inPixel)
{
    // Strong red with little green or blue.
    return inPixel.mRed >= 200 && inPixel.mGreen <= 60 && inPixel.mBlue <= 60;
}

// Whether a red pixel shows inside the screen area.
bool RedIn(const juce::Rectangle<int>& inArea, std::string& outError)
{
    // Captures the whole screen, so the area must be in screen coordinates; a failed capture fills
    // outError and counts as no red.
    ScreenShot shot;
    if (!shot.Take())
    {
        outError = shot.Error();
        return false;
    }
    for (int y = inArea.getY(); y < inArea.getBottom(); ++y)
        for (int x = inArea.getX(); x < inArea.getRight(); ++x)
            if (Reddish(shot.At(x, y)))
                return true;
    return false;
}

class ModalDialogTest : public ::testing::Test
{
protected:
    // The tests need an X display; without one each test stops here.
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh"; }
    // Resets the colour singleton, so each test starts with fresh colours.
    void TearDown() override { KColour::Kill(); }

    // JUCE's GUI is initialised for each test; mInput sends real X key and pointer events.
    juce::ScopedJuceInitialiser_GUI mGui;
    XInput mInput;
};
} // namespace

TEST_F(ModalDialogTest, TheButtonWhoseCallbackAgreesClosesTheDialogWithItsIndex)
{
    VelmaroDialog dialog("Form", 300, 150, nullptr);
    dialog.SetWindowTitle("Fill in");
    dialog.AddTextEditor("name", "Name", "", 20, 32, nullptr);
    int secondCalls = 0;
    dialog.AddButton("First", [](VelmaroDialog&) { return true; });
    dialog.AddButton("Second", [&](VelmaroDialog&) {
        ++secondCalls;
        return false;
    });
    dialog.AddButton("Third", [](VelmaroDialog&) { return true; });

    Driver driver({
        {"shown",
         [&] {
             if (!Shown(dialog))
                 return false;
             EXPECT_EQ(WindowOf(dialog)->getName(), "Fill in");
             EXPECT_TRUE(WindowOf(dialog)->isOnDesktop());
             ChildNamed<juce::TextEditor>(dialog, "name")->setText("Typed");
             // triggerClick posts the click, so the next step waits until the callback count shows
             // it arrived.
             dialog.GetButton(1)->triggerClick();
             return true;
         }},
        {"second refused",
         [&] {
             if (secondCalls != 1)
                 return false;
             EXPECT_TRUE(Shown(dialog));
             dialog.GetButton(2)->triggerClick();
             return true;
         }},
    });
    // Second refused and stayed open; Third agreed, so the run ends with its index, 2.
    EXPECT_EQ(dialog.RunModal(), 2);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(dialog.GetAttribute("name"), "Typed");
    EXPECT_EQ(WindowOf(dialog), nullptr);
    // No modal component is left once the run is over.
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
}

TEST_F(ModalDialogTest, OkAnswersOneAndEveryOtherWayOutAnswersZero)
{
    struct Case
    {
        const char* mWay;
        std::function<bool(OkCancelDialog&, XInput&)> mAct;
        int mResult;
    };
    auto editor = [](OkCancelDialog& ioDialog) { return ChildNamed<juce::TextEditor>(ioDialog, "name"); };
    const Case cases[] = {
        {"ok button",
         [](OkCancelDialog& ioDialog, XInput&) {
             ioDialog.GetButton(1)->triggerClick();
             return true;
         },
         1},
        {"cancel button",
         [](OkCancelDialog& ioDialog, XInput&) {
             ioDialog.GetButton(0)->triggerClick();
             return true;
         },
         0},
        {"close button",
         [](OkCancelDialog& ioDialog, XInput& ioInput) {
             // A real pointer click at the centre of the window's close button; false lets the
             // Driver retry.
             return ioInput.Click(WindowOf(ioDialog)->getCloseButton()->getScreenBounds().getCentre());
         },
         0},
        {"return key in the editor",
         [&](OkCancelDialog& ioDialog, XInput& ioInput) {
             // Return is typed only once the editor has focus; until then the step answers false
             // and is polled again.
             return editor(ioDialog)->hasKeyboardFocus(false) && ioInput.Type(XK_Return);
         },
         1},
        {"escape key in the editor",
         [&](OkCancelDialog& ioDialog, XInput& ioInput) {
             return editor(ioDialog)->hasKeyboardFocus(false) && ioInput.Type(XK_Escape);
         },
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mWay);
        int okCalls = 0;
        OkCancelDialog dialog("Save", "Name the preset", [&](VelmaroDialog&) {
            ++okCalls;
            return true;
        });
        dialog.AddTextEditor("name", "Name", "Warm pad", 20, 32, nullptr);
        // Each case first waits until the window is shown and has X focus, so key events reach it.
        Driver driver({{"shown", [&] { return Shown(dialog) && mInput.Focus(*WindowOf(dialog)); }},
                       {"act", [&] { return c.mAct(dialog, mInput); }}});
        EXPECT_EQ(dialog.RunModal(), c.mResult);
        EXPECT_TRUE(driver.Finished());
        // The OK callback ran exactly when the result is 1.
        EXPECT_EQ(okCalls, c.mResult);
        // The texts are collected whichever way the dialog closed.
        EXPECT_EQ(dialog.GetAttribute("name"), "Warm pad");
    }
}

TEST_F(ModalDialogTest, ARefusedNameKeepsTheDialogOpenWithOkDisabledAndTheMessageInRed)
{
    int okCalls = 0;
    OkCancelDialog dialog("Save", "Name the preset", [&](VelmaroDialog&) {
        ++okCalls;
        return true;
    });
    dialog.AddTextEditor("name", "Name", "bad/name", 20, 32, nullptr);
    auto messageArea = [&] { return dialog.GetDescription().getScreenBounds(); };
    std::string error;
    // Seeded with the failing values, so a step that never runs leaves both expectations failing.
    bool redBefore = true;
    bool redAfter = false;
    Driver driver({
        {"shown",
         [&] {
             if (!Shown(dialog))
                 return false;
             // Before OK is clicked, the description is drawn in the normal colour.
             redBefore = RedIn(messageArea(), error);
             dialog.GetButton(1)->triggerClick();
             return true;
         }},
        {"refused", [&] { return !dialog.GetButton(1)->isEnabled(); }},
        {"drawn in red",
         [&] {
             // Polled until the red message has actually been painted on screen.
             redAfter = RedIn(messageArea(), error);
             return redAfter;
         }},
        {"still open",
         [&] {
             EXPECT_TRUE(Shown(dialog));
             EXPECT_FALSE(dialog.GetButton(1)->isEnabled());
             // Cancel ends the run with 0, so the refused OK never reached its callback.
             dialog.GetButton(0)->triggerClick();
             return true;
         }},
    });
    EXPECT_EQ(dialog.RunModal(), 0);
    EXPECT_TRUE(driver.Finished());
    EXPECT_FALSE(redBefore) << error;
    EXPECT_TRUE(redAfter) << error;
    EXPECT_EQ(okCalls, 0);
    // The refusal message stays in the description after the window has closed.
    EXPECT_EQ(dialog.GetDescription().getText(), "Please use alphanumeric characters or any of ' _-.&(){}[]'");
}
