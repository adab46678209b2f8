// The combo box's real menu on a (virtual) X screen: where it opens, what the screen shows, and that a
// click on an item, or a dismissal, comes back through the menu's own modal loop.
#include "jucevelmarolib/src/widgets/Combobox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/jucevelmarolib/widgets/ComboboxTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/ScreenShot.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using lumbra_test::ListGenerator;
using lumbra_test::ListParameter;
using lumbra_test::Rgb;
using lumbra_test::ScreenShot;
using lumbra_test::ToRgb;
using Velmaro::JuceVelmaroLib::Combobox;

namespace
{
constexpr std::uint32_t kWave = 20;
const juce::Colour kWindowColour(0xff20c040U);

// Moves and clicks the pointer through the X server, as a mouse would.
class Mouse
{
public:
    Mouse() : mDisplay(XOpenDisplay(nullptr)) {}
    ~Mouse()
    {
        if (mDisplay != nullptr)
            XCloseDisplay(mDisplay);
    }
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    void MoveTo(juce::Point<int> inScreen)
    {
        if (mDisplay == nullptr)
            return;
        XTestFakeMotionEvent(mDisplay, -1, inScreen.x, inScreen.y, 0);
        XSync(mDisplay, False);
    }
    void Button(bool inDown)
    {
        if (mDisplay == nullptr)
            return;
        XTestFakeButtonEvent(mDisplay, 1, inDown ? True : False, 0);
        XSync(mDisplay, False);
    }

private:
    Display* mDisplay;
};

class Window : public juce::Component
{
public:
    void paint(juce::Graphics& ioGraphics) override { ioGraphics.fillAll(kWindowColour); }
};

// Calls its step every 20 ms while a menu's loop runs.
class Driver : public juce::Timer
{
public:
    void timerCallback() override { mStep(); }
    std::function<void()> mStep;
};

class ComboboxPopupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
        mWave = mGenerator.Add(kWave, "Wave", {"Sine", "Triangle", "Sawtooth", "Square"}, 0.0f);
        mCombobox = std::make_unique<Combobox>("Combo", &mGenerator, kWave);
        mCombobox->setBounds(20, 20, 120, 24);
        mWindow.setBounds(100, 100, 300, 260);
        mWindow.setWantsKeyboardFocus(true);
        mWindow.addAndMakeVisible(*mCombobox);
        mWindow.addToDesktop(0);
        mWindow.setVisible(true);
        ASSERT_TRUE(PumpUntil([&] { return mWindow.isShowing(); }));
        // The menu dismisses itself unless one of our windows has the focus.
        mWindow.toFront(true);
        mWindow.grabKeyboardFocus();
        ASSERT_TRUE(PumpUntil([&] { return mWindow.hasKeyboardFocus(true); }));
    }

    static bool PumpUntil(const std::function<bool()>& inCondition) { return lumbra_test::PumpUntil(inCondition); }

    // The showing menu window with its header and four items, or none.
    juce::Component* Menu() const
    {
        juce::Desktop& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            juce::Component* candidate = desktop.getComponent(i);
            if (candidate != &mWindow && candidate->isShowing() && candidate->getNumChildComponents() == 5)
                return candidate;
        }
        return nullptr;
    }

    // Presses the combo box; the step runs inside the menu's loop until it stops the driver. A guard
    // dismisses a menu that never answers, so a broken menu fails instead of hanging.
    void PressWith(const std::function<bool(juce::Component&)>& inStep)
    {
        int rounds = 0;
        mDriver.mStep = [&] {
            juce::Component* menu = Menu();
            if (++rounds > 1500)
            {
                juce::PopupMenu::dismissAllActiveMenus();
                mDriver.stopTimer();
            }
            else if (menu != nullptr && inStep(*menu))
            {
                mDriver.stopTimer();
            }
        };
        mDriver.startTimer(20);
        mCombobox->mouseDown(lumbra_test::MouseAt(*mCombobox, 5, 5));
        mDriver.stopTimer();
        EXPECT_LE(rounds, 1500) << "the menu never answered";
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    ListGenerator mGenerator;
    std::shared_ptr<ListParameter> mWave;
    Window mWindow;
    std::unique_ptr<Combobox> mCombobox;
    Driver mDriver;
};
} // namespace

TEST_F(ComboboxPopupTest, TheMenuOpensUnderTheComboBoxAndAClickedItemIsSent)
{
    Mouse mouse;
    ScreenShot shot;
    juce::Rectangle<int> menuBounds;
    Rgb itemPixel;
    Rgb windowPixel;
    Rgb menuColour;
    int phase = 0;
    int shots = 0;
    PressWith([&](juce::Component& inMenu) {
        juce::Component* square = inMenu.getChildComponent(4);
        const juce::Point<int> target = square->localPointToGlobal(square->getLocalBounds().getCentre());
        switch (phase)
        {
        case 0:
            // What the screen shows, once the menu is drawn: its own background in the last item, our
            // window beside it.
            menuBounds = inMenu.getScreenBounds();
            menuColour = ToRgb(inMenu.findColour(juce::PopupMenu::backgroundColourId));
            if (!shot.Take())
                return false;
            itemPixel = shot.At(square->getScreenBounds().getRight() - 4, target.y);
            windowPixel = shot.At(mWindow.getScreenX() + 280, mWindow.getScreenY() + 240);
            if (!(itemPixel == menuColour) && ++shots < 50)
                return false;
            phase = 1;
            return false;
        case 1:
            mouse.MoveTo(target);
            break;
        case 2:
            mouse.Button(true);
            break;
        default:
            // Released; clicked again until the menu takes it (it ignores a release that comes too soon).
            mouse.Button(false);
            phase = 1;
            break;
        }
        ++phase;
        return false;
    });

    const juce::Rectangle<int> combo = mCombobox->getScreenBounds();
    EXPECT_GE(menuBounds.getY(), combo.getBottom() - 1) << menuBounds.toString() << " under " << combo.toString();
    EXPECT_LE(std::abs(menuBounds.getX() - combo.getX()), 8) << menuBounds.toString() << " under " << combo.toString();
    EXPECT_EQ(itemPixel, menuColour);
    EXPECT_EQ(windowPixel, ToRgb(kWindowColour));

    EXPECT_EQ(mWave->mCalls, (std::vector<std::string>{"BeginEdit", "SetValue 1", "EndEdit"}));
    EXPECT_EQ(mCombobox->GetText(), "Square");
    EXPECT_EQ(Menu(), nullptr);
}

TEST_F(ComboboxPopupTest, ADismissedMenuSendsNothing)
{
    PressWith([](juce::Component&) {
        juce::PopupMenu::dismissAllActiveMenus();
        return true;
    });
    EXPECT_TRUE(mWave->mCalls.empty());
    EXPECT_EQ(mCombobox->GetText(), "Sine");
}
