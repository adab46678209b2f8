#pragma once

// A user in front of the framework's real message box, for window tests (tests/support/xvfb_window.sh): made
// before the step that shows the box, it waits from inside the box's modal loop until the box is on the screen
// and painted, reads its title and message, and presses its button through the X server's test extension.
// A box that never shows, or never gets painted, only meets the hang bound: the test fails and the box is
// closed, so the program's modal loop ends. UI thread only.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/MessageBoxLook.h"
#include "tests/support/ScreenShot.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XInput.h"

namespace lumbra_test
{
// The message box on the desktop that is visible and modal; null when there is none. Asked without a round
// trip to the X server (as isShowing() makes): one made from a timer reads the events waiting on the
// framework's connection into its queue, and the framework, which waits for its connection to have data,
// would not see the click that closes the box.
inline juce::AlertWindow* ShownMessageBox()
{
    juce::Desktop& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i));
            box != nullptr && box->isVisible() && box->isCurrentlyModal())
            return box;
    return nullptr;
}

// How many message boxes are on the desktop, shown or not.
inline int MessageBoxesOnDesktop()
{
    int count = 0;
    juce::Desktop& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)) != nullptr)
            ++count;
    return count;
}

class MessageBoxUser : private juce::Timer
{
public:
    // The colour the editor's look fills a box with, at half its height (a vertical gradient from
    // rgb(29, 54, 75) to rgb(24, 38, 51)).
    static constexpr Rgb kFillAtMiddle{27, 46, 63};

    MessageBoxUser() { startTimer(20); }
    ~MessageBoxUser() override { stopTimer(); }
    MessageBoxUser(const MessageBoxUser&) = delete;
    MessageBoxUser& operator=(const MessageBoxUser&) = delete;

    // Its button was clicked once the box showed painted; the test sees that the box is gone.
    bool Clicked() const { return mClicked; }
    const std::string& Title() const { return mTitle; }
    const std::string& Text() const { return mText; }
    // How many light pixels the screen showed where the box draws its message.
    int TextPixels() const { return mTextPixels; }
    // Where the box showed on the screen, and what the screen showed at a point of it (box coordinates) then.
    const juce::Rectangle<int>& Bounds() const { return mBounds; }
    Rgb At(const juce::Point<int>& inPoint) const
    {
        return mShot.At(mBounds.getX() + inPoint.x, mBounds.getY() + inPoint.y);
    }

    // The box opened centred over `inCentre` (screen coordinates), and with no compositing manager what its
    // outline leaves outside shows the fill, not black.
    void ExpectCentredOverAndFilled(const juce::Point<int>& inCentre) const
    {
        EXPECT_LE(std::abs(mBounds.getCentreX() - inCentre.x), 2) << mBounds.toString();
        EXPECT_LE(std::abs(mBounds.getCentreY() - inCentre.y), 2) << mBounds.toString();
        for (const auto& [x, y] : MessageBoxMarginPoints(mBounds.getWidth(), mBounds.getHeight()))
            EXPECT_TRUE(Near(At({x, y}), MessageBoxFillAt(y, mBounds.getHeight()), 3))
                << At({x, y}) << " at " << x << ", " << y;
    }

private:
    void timerCallback() override
    {
        juce::AlertWindow* box = ShownMessageBox();
        if (mPressed && box == nullptr)
        {
            stopTimer();
            return;
        }
        if (mPressed)
        {
            // The pointer rests on the button, a pixel to and fro, as a hand does: the framework reads its X
            // connection when data arrives, and the click may have been read already, into the queue, by one
            // of its own requests that waited for a reply.
            mWiggle = !mWiggle;
            mInput.Move(mButtonCentre.translated(mWiggle ? 1 : 0, 0));
        }
        else if (box != nullptr && Act(*box))
        {
            mStart = std::chrono::steady_clock::now();
            return;
        }
        if (std::chrono::steady_clock::now() - mStart > kHangBound)
        {
            ADD_FAILURE() << (mPressed         ? std::string("the message box stays after its button")
                              : box == nullptr ? std::string("no message box showed")
                                               : "the message box was never painted: " + mError);
            mPressed = true;
            mStart = std::chrono::steady_clock::now();
            if (box != nullptr)
                box->exitModalState(0);
        }
    }

    // Reads the box once it shows its fill on the screen and presses its button; false while it does not yet.
    bool Act(juce::AlertWindow& ioBox)
    {
        const juce::Rectangle<int> area = ioBox.getScreenBounds();
        ScreenShot& shot = mShot;
        if (!shot.Take())
        {
            mError = shot.Error();
            return false;
        }
        // Left of the message, at half the height: inside the outline, clear of the text.
        const Rgb fill = shot.At(area.getX() + 4, area.getCentreY());
        if (!Near(fill, kFillAtMiddle, 3))
        {
            mError = "the screen shows " + ToText(fill);
            return false;
        }
        // The message drawn light on the fill: inside the outline, under the title's tab and above the button.
        mTextPixels = 0;
        for (int y = area.getY() + 24; y < area.getCentreY(); ++y)
            for (int x = area.getX() + 8; x < area.getRight() - 8; ++x)
                if (const Rgb seen = shot.At(x, y); std::min({seen.mRed, seen.mGreen, seen.mBlue}) >= 150)
                    ++mTextPixels;
        mBounds = area;
        mTitle = ioBox.getName().toStdString();
        juce::TextButton* button = nullptr;
        for (juce::Component* child : ioBox.getChildren())
        {
            // The box keeps "<title>. <message>" in a label of its own, for accessibility.
            if (auto* label = dynamic_cast<juce::Label*>(child))
                mText = label->getText().fromFirstOccurrenceOf(ioBox.getName() + ". ", false, false).toStdString();
            if (auto* textButton = dynamic_cast<juce::TextButton*>(child))
                button = textButton;
        }
        if (button == nullptr)
            return false;
        mButtonCentre = button->getScreenBounds().getCentre();
        if (!mInput.Click(mButtonCentre))
            return false;
        mPressed = true;
        mClicked = true;
        return true;
    }

    static std::string ToText(const Rgb& inRgb)
    {
        return "rgb(" + std::to_string(inRgb.mRed) + ", " + std::to_string(inRgb.mGreen) + ", " +
               std::to_string(inRgb.mBlue) + ")";
    }

    XInput mInput;
    std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
    bool mPressed = false;
    juce::Point<int> mButtonCentre;
    bool mWiggle = false;
    std::string mTitle;
    std::string mText;
    bool mClicked = false;
    int mTextPixels = 0;
    std::string mError;
    ScreenShot mShot;
    juce::Rectangle<int> mBounds;
};
} // namespace lumbra_test
