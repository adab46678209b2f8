#pragma once

// Shared by the widget tests on a virtual X screen: a skin built into a root window on the screen, the real
// pointer moved and pressed through the X test extension, and screen pixels read back.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>
// Before the X headers below: the colour picker test, batched after a file that includes this one, needs it.
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/KColour.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/Resources.h"
#include "tests/support/FakeParameterController.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/ScreenShot.h"
#include "tests/support/TempDir.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace lumbra_test
{
// The skin builder of these tests: parameters from a fake table, and the test's own elements.
class DesktopBuilder : public Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder
{
public:
    using Factory = std::function<Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent*(
        DesktopBuilder&, const xml_tools::Node*, const std::string&)>;

    DesktopBuilder(juce::Component* inRoot, std::map<std::uint32_t, FakeParameter> inParameters)
        : UIBuilder(nullptr, inRoot), mParameters(std::move(inParameters))
    {
    }

    Velmaro::JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t inParamId, juce::Component* inOwner,
                              Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inWidget) override
    {
        return mParameters.CreateParameterController(inParamId, inOwner, inWidget);
    }

    Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent* CreateCustomComponent(const xml_tools::Node* inNode,
                                                                                  const std::string& inTitle) override
    {
        const auto found = mFactories.find(std::string(inNode->name(), inNode->name_size()));
        return found != mFactories.end() ? found->second(*this, inNode, inTitle) : nullptr;
    }

    FakeControllerGenerator mParameters;
    std::map<std::string, Factory> mFactories;
};

// The real pointer of the X server, driven as a user would.
class Pointer
{
public:
    Pointer() : mDisplay(XOpenDisplay(nullptr)) {}
    ~Pointer()
    {
        if (mDisplay != nullptr)
            XCloseDisplay(mDisplay);
    }
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    bool IsOpen() const { return mDisplay != nullptr; }
    void MoveTo(juce::Point<int> inScreen)
    {
        XTestFakeMotionEvent(mDisplay, -1, inScreen.x, inScreen.y, CurrentTime);
        XSync(mDisplay, False);
    }
    void Press() { Button(true); }
    void Release() { Button(false); }

private:
    void Button(bool inDown)
    {
        XTestFakeButtonEvent(mDisplay, 1, inDown ? True : False, CurrentTime);
        XSync(mDisplay, False);
    }

    Display* mDisplay;
};

inline double NowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

inline Rgb ToRgb(juce::Colour inColour)
{
    return Rgb{inColour.getRed(), inColour.getGreen(), inColour.getBlue()};
}

// Waits until the screen shows that colour at the point; false (with what it saw) only after a hang.
inline bool ScreenShows(juce::Point<int> inScreen, Rgb inColour, Rgb& outSeen)
{
    ScreenShot shot;
    return PumpUntil(
        [&] {
            if (!shot.Take())
                return false;
            outSeen = shot.At(inScreen.x, inScreen.y);
            return outSeen == inColour;
        },
        kHangBound, 50);
}

// A root window at (100, 100) of the screen holding the skin built from the text, with its resources in a
// temporary folder; the look's singletons go with the fixture.
class DesktopSkinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
        ASSERT_TRUE(mPointer.IsOpen());
        Velmaro::Resources::Kill();
        ASSERT_TRUE(Velmaro::Resources::GetInstance()->InitSearchFolders(mTemp / "data", mTemp / "bin/lumbra_vst3.so"));
        std::filesystem::create_directories(Resources());
        Velmaro::Resources::GetInstance()->SetResourcesFolder(Resources());
        // Out of the way of every widget: the pointer starts in the screen's far corner.
        mPointer.MoveTo({1200, 1000});
    }

    void TearDown() override
    {
        if (mRoot != nullptr)
            mRoot->removeFromDesktop();
        mBuilder.reset();
        mRoot.reset();
        Velmaro::JuceVelmaroLib::KLookAndFeel::Kill();
        Velmaro::JuceVelmaroLib::VelmaroImageManager::Kill();
        Velmaro::JuceVelmaroLib::KColour::Kill();
        Velmaro::Resources::Kill();
    }

    std::string Resources() const { return mTemp / "bin/resources"; }

    // Builds the skin and shows it on the screen; fails the test when either does not happen.
    void BuildAndShow(const std::string& inSkin, std::map<std::uint32_t, FakeParameter> inParameters,
                      std::map<std::string, DesktopBuilder::Factory> inFactories = {})
    {
        mRoot = std::make_unique<Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent>("root");
        mBuilder = std::make_unique<DesktopBuilder>(mRoot.get(), std::move(inParameters));
        mBuilder->mFactories = std::move(inFactories);
        WriteFile(Resources() + "/skin.xml", inSkin);
        ASSERT_TRUE(mBuilder->BuildUI(Resources() + "/skin.xml"));
        mRoot->setTopLeftPosition(100, 100);
        mRoot->addToDesktop(0);
        mRoot->setVisible(true);
        ASSERT_TRUE(PumpUntil([&] { return mRoot->isShowing(); }));
        Rgb seen;
        ASSERT_TRUE(ScreenShows({101, 101}, ToRgb(mRoot->GetBackgroundColour()), seen)) << seen;
    }

    template <typename T>
    T* Find(const std::string& inName) const
    {
        return dynamic_cast<T*>(mRoot->FindChild(inName, true));
    }

    // The screen position of a point of a component.
    static juce::Point<int> OnScreen(const juce::Component& inComponent, int inX, int inY)
    {
        return inComponent.localPointToGlobal(juce::Point<int>(inX, inY));
    }
    static juce::Point<int> CentreOf(const juce::Component& inComponent)
    {
        return inComponent.getScreenBounds().getCentre();
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    TempFolder mTemp;
    Pointer mPointer;
    std::unique_ptr<Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent> mRoot;
    std::unique_ptr<DesktopBuilder> mBuilder;
};
} // namespace lumbra_test
