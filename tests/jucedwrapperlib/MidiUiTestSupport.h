#pragma once

// Shared by the MIDI-learn dialog and MIDI configuration toolbar tests: a real edit controller initialised on
// the demo contents file and its factory MIDI configuration in a private folder, the UI framework, and
// waiting for posted messages.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "wrapperlib/src/Params/BaseParameter.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VST3/BaseController.h"

namespace midiui_test
{
using Velmaro::WrapperLib::BaseController;
using Velmaro::WrapperLib::MidiAssignmentConfig;
using Velmaro::WrapperLib::ParamValue;
namespace Ids = Velmaro::WrapperLib::InternalParamIds;

// Ids of the demo contents file; its factory configuration "Default" assigns CC 7 on channel 0 to Volume and
// CC 74 on channel 0 to FilterCutoff.
constexpr int32_t kFilterCutoff = 8;
constexpr int32_t kFilterResonance = 9;
constexpr int32_t kAmpSustain = 12;
constexpr int32_t kVolume = 14;
constexpr int32_t kPan = 15;

// A controller over a private copy of the demo resources, with the framework running on the test's thread.
class MidiUiFixture : public lumbra_test::LoggedTest
{
protected:
    static void SetUpTestSuite()
    {
        sRoot = new lumbra_test::TempFolder();
        // A user data folder of this process's own: the controller keeps its MIDI file there.
        ::setenv("XDG_DATA_HOME", (sRoot->Path() + "/data").c_str(), 1);
        const std::string resources = sRoot->Path() + "/resources";
        std::filesystem::create_directories(resources);
        std::filesystem::copy_file(lumbra_test::DemoResource("lumbra_vst3.xml"), resources + "/lumbra_vst3.xml");
        std::filesystem::copy_file(lumbra_test::DemoResource("plugin.prefmidi.xml"),
                                   resources + "/plugin.prefmidi.xml");
        lumbra_test::WriteFile(resources + "/lumbra_vst3_gui.xml",
                               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode/>\n");
    }
    static void TearDownTestSuite()
    {
        delete sRoot;
        sRoot = nullptr;
    }

    void SetUp() override
    {
        lumbra_test::LoggedTest::SetUp();
        std::error_code ignored;
        std::filesystem::remove_all(sRoot->Path() + "/data", ignored);
        const std::string resources = sRoot->Path() + "/resources";
        mController =
            Steinberg::owned(new BaseController(resources + "/lumbra_vst3.xml", resources + "/lumbra_vst3_gui.xml"));
        ASSERT_EQ(mController->initialize(&mHostApp), Steinberg::kResultOk);
    }

    void TearDown() override
    {
        if (mController)
            mController->terminate();
        mController = nullptr;
        lumbra_test::LoggedTest::TearDown();
    }

    void SetInternal(uint32_t inId, float inValue)
    {
        ParamValue value;
        value.SetFloat(inValue);
        mController->SendValueToHost(Velmaro::WrapperLib::kTokenInternal, inId, value);
    }
    float Internal(uint32_t inId)
    {
        const ParamValue& value = mController->GetParamInterface(inId).GetValue();
        return value.IsFloat() ? value.GetFloat() : -100.0f;
    }

    // A MIDI control change as the host delivers it: the value of the helper parameter standing for it.
    void SendControlChange(int inController, int inChannel, double inValue)
    {
        const int32_t first = Velmaro::WrapperLib::ParameterDescriptors::GetInstance()->mFirstMIDIHelper;
        ASSERT_GE(first, 0);
        ASSERT_EQ(
            mController->setParamNormalized(static_cast<uint32_t>(first + inChannel * 128 + inController), inValue),
            Steinberg::kResultOk);
    }

    // Runs the message loop until everything posted before this call was handled.
    static void Flush()
    {
        ASSERT_TRUE(lumbra_test::PumpPosted()) << "the message loop did not get to the end of its queue";
    }

    juce::ScopedJuceInitialiser_GUI mJuce;
    Steinberg::Vst::HostApplication mHostApp;
    Steinberg::IPtr<BaseController> mController;

    inline static lumbra_test::TempFolder* sRoot = nullptr;
};
} // namespace midiui_test
