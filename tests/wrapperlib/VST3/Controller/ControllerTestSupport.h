#pragma once

// Shared by the edit controller's tests: a private product layout made from the demo contents file
// (resources, factory presets, factory MIDI configurations), a recording component handler, a recording
// peer, a stand-in editor view, and a fixture that creates and initialises controllers.

#include <atomic>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/CLog.h"
#include "log/Resources.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/ParamValues.h"
#include "tests/support/RecordingConnection.h"
#include "tests/support/TestEnv.h"
#include "tests/wrapperlib/VST3/Midi/MidiTestSupport.h"
#include "wrapperlib/src/Params/BaseParameter.h"
#include "wrapperlib/src/Params/IParamListener.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/VST3/BaseController.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"
#include "wrapperlib/src/VelmaroProcessor/ParamMessage.h"

namespace ControllerTest
{
using namespace Steinberg;
using lumbra_test::Float;
using Velmaro::WrapperLib::BaseController;
using Velmaro::WrapperLib::ParamValue;
namespace Ids = Velmaro::WrapperLib::InternalParamIds;

// Ids of the demo contents file.
constexpr uint32_t kFilterCutoff = 8;
constexpr uint32_t kAmpSustain = 12;
constexpr uint32_t kVolume = 14;
constexpr uint32_t kPitchBend = 19;
constexpr uint32_t kSustain = 20;
constexpr uint32_t kFirstHelper = 22;
constexpr uint32_t kActiveVoices = 0x80000006u;
constexpr uint32_t kStatus = 0x80000007u;
constexpr uint32_t kNoteTuning = 0x80000008u;

// The layout beside a module: <root>/resources (contents, skin, factory MIDI file), <root>/preset/Factory;
// the working folder in the user data folder.
struct Layout
{
    std::string mRoot;
    std::string mResources;
    std::string mContents;
    std::string mSkin;
    std::string mPresets;
    // The working folder in the user data folder, and the user MIDI file in it.
    std::string mTmp;
    std::string mUserMidi;
    // Where older versions kept the working folder, inside the installed product.
    std::string mFormerTmp;
};

inline Layout MakeLayout(const std::string& root)
{
    Layout layout;
    layout.mRoot = root;
    layout.mResources = root + "/resources";
    layout.mContents = layout.mResources + "/lumbra_vst3.xml";
    layout.mSkin = layout.mResources + "/lumbra_vst3_gui.xml";
    layout.mPresets = root + "/preset";
    layout.mFormerTmp = root + "/tmp";

    std::filesystem::create_directories(layout.mResources);
    std::filesystem::copy_file(lumbra_test::DemoResource("lumbra_vst3.xml"), layout.mContents);
    std::filesystem::copy_file(lumbra_test::DemoResource("plugin.prefmidi.xml"),
                               layout.mResources + "/plugin.prefmidi.xml");
    MidiTest::WriteFile(layout.mSkin, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                      "<rootnode><default_preset bank=\"Demo\" preset=\"Init\"/></rootnode>\n");

    Velmaro::JuceVelmaroLib::PresetData init;
    init.mId = Velmaro::JuceVelmaroLib::PresetDataId("Init", "Demo", "Unknown", true);
    init.mVstValues["Volume"] = 0.25f;
    init.mVstValues["AmpSustain"] = 0.5f;
    EXPECT_TRUE(init.SaveToFile(layout.mPresets));
    Velmaro::JuceVelmaroLib::PresetData bright = init;
    bright.mId.mPresetName = "Bright";
    bright.mVstValues["Volume"] = 0.75f;
    bright.mVstValues["FilterCutoff"] = 1.0f;
    EXPECT_TRUE(bright.SaveToFile(layout.mPresets));
    return layout;
}

// The host's side of the edit controller: records begin, perform and end edits and restarts.
class RecordingHandler : public Vst::IComponentHandler
{
public:
    struct Edit
    {
        uint32_t id;
        double value;
    };

    RecordingHandler() = default;
    virtual ~RecordingHandler() = default;

    tresult PLUGIN_API beginEdit(Vst::ParamID id) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mBegins.push_back(id);
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEdits.push_back({id, value});
        return mRefuse ? kResultFalse : kResultOk;
    }
    tresult PLUGIN_API endEdit(Vst::ParamID id) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnds.push_back(id);
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRestarts.push_back(flags);
        return kResultOk;
    }

    std::vector<Edit> Edits()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEdits;
    }
    std::vector<int32> Restarts()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRestarts;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEdits.clear();
        mBegins.clear();
        mEnds.clear();
        mRestarts.clear();
    }

    std::vector<uint32_t> mBegins;
    std::vector<uint32_t> mEnds;
    bool mRefuse = false;

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        QUERY_INTERFACE(iid, object, FUnknown::iid, Vst::IComponentHandler)
        QUERY_INTERFACE(iid, object, Vst::IComponentHandler::iid, Vst::IComponentHandler)
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++mReferences; }
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --mReferences;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<uint32> mReferences{1};
    std::mutex mMutex;
    std::vector<Edit> mEdits;
    std::vector<int32> mRestarts;
};

// The processor's side of a connection: keeps every parameter message it gets.
using RecordingPeer = lumbra_test::RecordingConnection;

// Hears one parameter and keeps what it was told.
class RecordingListener : public Velmaro::WrapperLib::IParamListener
{
public:
    struct Heard
    {
        uint32_t id;
        ParamValue value;
        int32_t token;
    };
    void OnParamChanged(uint32_t id, const ParamValue& value, int32_t token) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mHeard.push_back({id, value, token});
    }
    std::vector<Heard> HeardList()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mHeard;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mHeard.clear();
    }

private:
    std::mutex mMutex;
    std::vector<Heard> mHeard;
};

// A stand-in for the editor view: what the controller asked of it, and the SDK base's reference to the
// controller, dropped when it is told to detach.
class FakeView : public Vst::EditorView, public Velmaro::WrapperLib::IControllerView
{
public:
    explicit FakeView(BaseController* controller) : EditorView(controller) {}

    IPlugView* GetPlugView() override { return this; }
    void DetachController() override
    {
        ++mDetached;
        if (controller != nullptr)
        {
            controller->release();
            controller = nullptr;
        }
    }
    void ShowMidiAssignDialog(uint32_t id, juce::Component*) override { mDialogShown.push_back(id); }
    void HideMidiAssignDialog() override { ++mDialogHidden; }
    void ViewNotification1(uint32_t id, juce::Component*) override { mNotified.push_back(id); }
    void ViewNotification2(uint32_t id, juce::Component*) override { mNotified.push_back(id + 1000); }
    void ViewNotification3(uint32_t id, juce::Component*) override { mNotified.push_back(id + 2000); }
    void ShowAboutPanel() override { ++mAbout; }

    int mDetached = 0;
    std::vector<uint32_t> mDialogShown;
    int mDialogHidden = 0;
    std::vector<uint32_t> mNotified;
    int mAbout = 0;
};

inline float FloatOf(const ParamValue& value)
{
    return value.IsFloat() ? value.GetFloat() : -100.0f;
}

// One layout per test program (the contents file is read once per process); the working folder, user
// presets and user MIDI file are cleared before each test.
class ControllerFixture : public MidiTest::LoggedTest
{
protected:
    static void SetUpTestSuite()
    {
        sDir = new MidiTest::TempDir();
        // A user data folder of this process's own (test programs run side by side).
        ::setenv("XDG_DATA_HOME", (sDir->Path() + "/data").c_str(), 1);
        sLayout = new Layout(MakeLayout(sDir->Path()));
    }
    static void TearDownTestSuite()
    {
        delete sLayout;
        delete sDir;
    }

    void SetUp() override
    {
        MidiTest::LoggedTest::SetUp();
        if (sLayout->mTmp.empty())
        {
            // Only now: a test suite may first fill the search folders its own way.
            const std::string userData = Velmaro::Resources::GetInstance()->GetUserDataFolder();
            ASSERT_FALSE(userData.empty());
            sLayout->mTmp = userData + "tmp";
            sLayout->mUserMidi = sLayout->mTmp + "/plugin.prefmidi.xml";
        }
        std::error_code ignored;
        std::filesystem::remove_all(sLayout->mTmp, ignored);
        std::filesystem::remove_all(sLayout->mFormerTmp, ignored);
        std::filesystem::remove_all(sLayout->mPresets + "/User", ignored);
        const std::string userData = Velmaro::Resources::GetInstance()->GetUserDataFolder();
        if (!userData.empty())
            std::filesystem::remove_all(userData + "preset/User", ignored);
        mHostApp = std::make_unique<Vst::HostApplication>();
        mHandler = owned(new RecordingHandler());
        BaseController::SetPresetLoadPause(nullptr);
        BaseController::ResetPresetLoadPacing();
    }

    void TearDown() override
    {
        for (auto& controller : mControllers)
        {
            if (controller)
                controller->terminate();
        }
        mControllers.clear();
        BaseController::SetViewFactory(nullptr);
        MidiTest::LoggedTest::TearDown();
    }

    // A new controller over the layout, not yet initialised; terminated at the end of the test.
    BaseController* NewController()
    {
        mControllers.push_back(owned(new BaseController(sLayout->mContents, sLayout->mSkin)));
        return mControllers.back();
    }

    // A new controller, initialised, with the recording handler.
    BaseController* Started()
    {
        BaseController* controller = NewController();
        EXPECT_EQ(controller->initialize(mHostApp.get()), kResultOk);
        controller->setComponentHandler(mHandler);
        mHandler->Clear();
        return controller;
    }

    static const Layout& L() { return *sLayout; }

    // The SDK host application counts no references: it is deleted here.
    std::unique_ptr<Vst::HostApplication> mHostApp;
    IPtr<RecordingHandler> mHandler;
    std::vector<IPtr<BaseController>> mControllers;

    inline static MidiTest::TempDir* sDir = nullptr;
    inline static Layout* sLayout = nullptr;
};

// Older test files name this; everything is defined in the header now.
#define CONTROLLER_TEST_DEFINITIONS
}
