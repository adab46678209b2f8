#pragma once

// Shared by the tests of the widgets' parameter controllers and of the editor's skin builder: a real edit
// controller initialised on a copy of the demo contents file, a parameter manager that records the view's
// hooks on its way to that controller, a bound test widget and helpers that pump the message loop.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucedwrapperlib/src/DeclarativeUI/JucedUIBuilder.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "tests/support/ControllerSession.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "wrapperlib/src/Params/IParamManager.h"
#include "wrapperlib/src/Params/InternalParamIds.h"

namespace EditorBindingTest
{
using Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;
using Velmaro::WrapperLib::ParamValue;
namespace Ids = Velmaro::WrapperLib::InternalParamIds;

// Ids of the demo contents file.
constexpr std::uint32_t kWave = 0;
constexpr std::uint32_t kCutoff = 8;
constexpr std::uint32_t kResonance = 9;
// Assigned to no MIDI controller in the factory configuration (the cutoff is on controller 74).
constexpr std::uint32_t kDecay = 11;
constexpr std::uint32_t kPitchBend = 19;

// Forwards to the controller; records the view's three hooks ("value", "begin", "end" and the id).
class RecordingParamManager : public Velmaro::WrapperLib::IParamManager
{
public:
    explicit RecordingParamManager(Velmaro::WrapperLib::BaseController& ioController) : mController(ioController) {}

    Velmaro::WrapperLib::IMidiAssignmentManager* GetMidiAssignmentManager() override
    {
        return mController.GetMidiAssignmentManager();
    }
    Steinberg::tresult BeginEdit(int32_t inToken, uint32_t inId) override
    {
        return mController.BeginEdit(inToken, inId);
    }
    Steinberg::tresult EndEdit(int32_t inToken, uint32_t inId) override { return mController.EndEdit(inToken, inId); }
    bool SendValueToHost(int32_t inToken, uint32_t inId, const ParamValue& inValue, bool inUnused) override
    {
        return mController.SendValueToHost(inToken, inId, inValue, inUnused);
    }
    void ViewNotification1(uint32_t inId, juce::Component*) override
    {
        mHooks.push_back("value " + std::to_string(inId));
    }
    void ViewNotification2(uint32_t inId, juce::Component*) override
    {
        mHooks.push_back("begin " + std::to_string(inId));
    }
    void ViewNotification3(uint32_t inId, juce::Component*) override
    {
        mHooks.push_back("end " + std::to_string(inId));
    }
    uint32_t RegisterListener(uint32_t inId, Velmaro::WrapperLib::IParamListener* inListener) override
    {
        return mController.RegisterListener(inId, inListener);
    }
    void UnregisterListener(uint32_t inId, Velmaro::WrapperLib::IParamListener* inListener) override
    {
        mController.UnregisterListener(inId, inListener);
    }
    Velmaro::WrapperLib::BaseParameter& GetParamInterface(uint32_t inId) override
    {
        return mController.GetParamInterface(inId);
    }
    void SelectParameterForMidiLearn(uint32_t inId, bool inUnassign, void* inContext) override
    {
        mController.SelectParameterForMidiLearn(inId, inUnassign, inContext);
    }

    std::vector<std::string> mHooks;

private:
    Velmaro::WrapperLib::BaseController& mController;
};

// A bound widget: records what it is told to show; paints white, then the MIDI-learn tint over everything.
class BoundWidget : public SmartComponent, public IViewControlled
{
public:
    BoundWidget(Velmaro::JuceVelmaroLib::DeclarativeUI::IParameterControllerGenerator* inGenerator,
                const std::vector<std::uint32_t>& inIds)
        : SmartComponent("Knob"), IViewControlled(inGenerator, inIds, this)
    {
    }
    void UpdateView(std::uint32_t inParamId) override { mViews.push_back(inParamId); }
    void paint(juce::Graphics& ioGraphics) override
    {
        ioGraphics.fillAll(juce::Colours::white);
        if (FindController(GetParamIdByIndex(0))->PaintMidiLearn(ioGraphics))
            ioGraphics.fillAll();
    }
    juce::Colour PixelAt(int inX, int inY)
    {
        return createComponentSnapshot(getLocalBounds(), false, 1.0f).getPixelAt(inX, inY);
    }

    std::vector<std::uint32_t> mViews;
};

// The demo contents file in a private resources folder, a user data folder and a desktop folder of the
// test's own, the UI framework and one initialised controller with the editor's builder over it.
class EditorBindingFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", (mDir / "data").c_str(), 1);
        ::setenv("XDG_DESKTOP_DIR", (mDir / "Desktop").c_str(), 1);
        std::filesystem::create_directories(mDir / "resources");
        std::filesystem::create_directories(mDir / "Desktop");
        mContents = mDir / "resources/lumbra_vst3.xml";
        std::filesystem::copy_file(lumbra_test::DemoResource("lumbra_vst3.xml"), mContents);
        std::filesystem::copy_file(lumbra_test::DemoResource("plugin.prefmidi.xml"),
                                   mDir / "resources/plugin.prefmidi.xml");
        mSkin = mDir / "resources/lumbra_vst3_gui.xml";
        lumbra_test::WriteFile(mSkin, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode/>\n");
        mSession = std::make_unique<lumbra_test::ControllerSession>(mContents, mSkin);
        ASSERT_TRUE(mSession->IsReady());
        mManager = std::make_unique<RecordingParamManager>(Controller());
        mRoot = std::make_unique<SmartComponent>("Root");
        mBuilder = std::make_unique<Velmaro::JucedWrapperLib::DeclarativeUI::JucedUIBuilder>(
            nullptr, mRoot.get(), mManager.get(), Controller().GetMidiAssignmentManager());
        Handler().Clear();
    }

    void TearDown() override
    {
        mRoot.reset();
        mBuilder.reset();
        mManager.reset();
        mSession.reset();
    }

    Velmaro::WrapperLib::BaseController& Controller() { return mSession->Controller(); }
    lumbra_test::RecordingComponentHandler& Handler() { return mSession->Handler(); }

    std::unique_ptr<BoundWidget> Widget(const std::vector<std::uint32_t>& inIds)
    {
        auto widget = std::make_unique<BoundWidget>(mBuilder.get(), inIds);
        widget->setBounds(0, 0, 40, 40);
        widget->mViews.clear();
        return widget;
    }

    // Set as the controller's own internal change (token 2), from the calling thread.
    void SetInternal(std::uint32_t inId, float inValue)
    {
        ParamValue value;
        value.SetFloat(inValue);
        Controller().SendValueToHost(Velmaro::WrapperLib::kTokenInternal, inId, value, false);
    }

    // Runs the message loop until the condition holds; false only after a hang.
    static bool PumpUntil(const std::function<bool()>& inCondition) { return lumbra_test::PumpUntil(inCondition); }

    // Handles everything posted so far.
    static void PumpPosted() { EXPECT_TRUE(lumbra_test::PumpPosted()); }

    lumbra_test::TempFolder mDir;
    juce::ScopedJuceInitialiser_GUI mGui;
    std::string mContents;
    std::string mSkin;
    std::unique_ptr<lumbra_test::ControllerSession> mSession;
    std::unique_ptr<RecordingParamManager> mManager;
    std::unique_ptr<SmartComponent> mRoot;
    std::unique_ptr<Velmaro::JucedWrapperLib::DeclarativeUI::JucedUIBuilder> mBuilder;
};
} // namespace EditorBindingTest
