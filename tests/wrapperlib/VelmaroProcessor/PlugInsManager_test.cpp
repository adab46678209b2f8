/*
 * Tests for PlugInsManager. The fixture copies a test engine module once per processor and
 * registers it in the ProcessorDescriptors singleton. It registers parameters in the
 * ParameterDescriptors singleton, then builds a manager whose CreateHandlers call takes a
 * component modifier. LoadEngines binds each parameter to an engine index and sends initial
 * values, which each engine records in its TestEngine::Control block. SetUpProcessing passes on
 * the sample rate, and destroying the manager terminates the engines. Each test checks those
 * records, the bound indices and the log lines read through the fixture's Find and Logged.
 */
#include "wrapperlib/src/VelmaroProcessor/PlugInsManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "demo/engine/DemoEngineParameters.h"
#include "log/Resources.h"
#include "tests/wrapperlib/VelmaroProcessor/EngineTestSupport.h"
#include "wrapperlib/src/Params/IParametersModifier.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VelmaroProcessor/ContentLoader.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessorDescriptors.h"

using Velmaro::WrapperLib::int32;
using Velmaro::WrapperLib::IParametersModifier;
using Velmaro::WrapperLib::ParameterDescriptor;
using Velmaro::WrapperLib::ParameterDescriptors;
using Velmaro::WrapperLib::PlugInsManager;
using Velmaro::WrapperLib::ProcessorDescriptors;
using Velmaro::WrapperLib::uint32;
using Velmaro::WrapperLib::InternalParamIds::MakeInternalParamId;

namespace
{

// The component's copy of the values, as far as the engine manager reads it.
class FakeModifier : public IParametersModifier
{
public:
    // Ids never set read as -1.0f.
    float GetVstValue(uint32 id) override { return mVst.count(id) ? mVst[id] : -1.0f; }
    void SetVstValue(uint32 id, float value, int32) override { mVst[id] = value; }
    // An absent id reports size 0 and null data rather than leaving the out-parameters untouched.
    void GetInternalValue(uint32 id, uint32& size, const void*& data) override
    {
        const auto found = mInternal.find(id);
        size = found == mInternal.end() ? 0 : static_cast<uint32>(found->second.size());
        data = found == mInternal.end() ? nullptr : found->second.data();
    }
    bool SetInternalValue(uint32 id, uint32 size, const void* data, int32) override
    {
        // Copies the bytes, so the caller's buffer need not outlive the call; storing never fails.
        const auto* bytes = static_cast<const uint8_t*>(data);
        mInternal[id].assign(bytes, bytes + size);
        return true;
    }
    // Stores the float's four raw bytes, the layout the manager reads back as a float internal
    // value (0.75f below reaches the engine unchanged).
    void SetInternalFloat(uint32 id, float value) { SetInternalValue(id, 4, &value, 0); }

    std::map<uint32, float> mVst;
    std::map<uint32, std::vector<uint8_t>> mInternal;
};

// One engine instance: the path of its copied module, the control block that engine reads its
// setup from and records calls into, and the attachment that links the two while the test runs.
struct Engine
{
    std::string path;
    TestEngine::Control control;
    std::unique_ptr<EngineTest::EngineControl> attach;
};

class PlugInsManagerTest : public EngineTest::EngineFixture
{
protected:
    // Both descriptor singletons are emptied so no processor or parameter registered by an earlier
    // test is numbered into this one.
    void SetUp() override
    {
        EngineFixture::SetUp();
        ProcessorDescriptors::Kill();
        ParameterDescriptors::Kill();
    }

    void TearDown() override
    {
        // The manager goes first because destroying it terminates the engines, which still record
        // into the control blocks held in mEngines.
        mManager.reset();
        mEngines.clear();
        ProcessorDescriptors::Kill();
        ParameterDescriptors::Kill();
        EngineFixture::TearDown();
    }

    // A copy of the test engine of its own (own module, own settings) with the parameters
    // Cutoff (continuous), Wave (8 values) and Level (continuous), declared as the next processor.
    Engine& AddEngine(const std::string& instance)
    {
        // Held by unique_ptr so the returned reference stays valid when later calls grow mEngines.
        auto engine = std::make_unique<Engine>();
        engine->path = mDir + "/" + instance + ".so";
        // A separate file per instance makes each one load as its own module with its own state.
        // copy_file fails if the file exists, so instance names must differ within a test.
        std::filesystem::copy_file(EngineTest::TestEnginePath(), engine->path);
        // Engine indices follow SetParam order: Cutoff 0, Wave 1, Level 2.
        engine->control.mParameterNumber = 3;
        // The counter is shared by every engine of a test, so mTerminatedAt values rank
        // terminations across engines (1, 2, 3 in EnginesEndInTheOrderTheyWereNumbered).
        engine->control.mSequence = &mSequence;
        EngineTest::SetParam(engine->control, 0, "Cutoff", 0);
        EngineTest::SetParam(engine->control, 1, "Wave", 8);
        EngineTest::SetParam(engine->control, 2, "Level", 0);
        engine->attach = std::make_unique<EngineTest::EngineControl>(engine->control, engine->path);
        EXPECT_TRUE(engine->attach->IsOpen());
        // The processor index a parameter's mProcessorIndex refers to is the order of
        // AddDescriptor calls, including those from AddProcessorWithoutEngine.
        EXPECT_TRUE(ProcessorDescriptors::GetInstance()->AddDescriptor(engine->path, instance));
        mEngines.push_back(std::move(engine));
        return *mEngines.back();
    }

    // Registers a processor whose path is a missing file or a module the loader rejects, with no
    // control block attached.
    void AddProcessorWithoutEngine(const std::string& path, const std::string& instance)
    {
        EXPECT_TRUE(ProcessorDescriptors::GetInstance()->AddDescriptor(path, instance));
    }

    static ParameterDescriptor Float(const std::string& name, int32_t processor, const std::string& engineName,
                                     float value = 0.5f)
    {
        ParameterDescriptor desc;
        desc.mName = name;
        desc.mProcessorIndex = processor;
        desc.mProcessorParamName = engineName;
        // An empty engine name leaves the parameter unbound, as "Helper" below.
        desc.mNotBoundToEngine = engineName.empty();
        desc.mData.SetFloat(value);
        return desc;
    }

    static void AddVst(const ParameterDescriptor& desc)
    {
        ParameterDescriptors::GetInstance()->AddVstDescriptor(desc, false);
    }
    static void AddInternal(const ParameterDescriptor& desc)
    {
        ParameterDescriptors::GetInstance()->AddInternalDescriptor(desc);
    }

    static int32_t EngineIndexOf(uint32_t id)
    {
        // -1 means the parameter got no engine index.
        return ParameterDescriptors::GetInstance()->GetDescriptor(id).mEngineParamIndex;
    }

    static std::vector<std::pair<uint32_t, float>> SetParameters(const TestEngine::Control& control)
    {
        std::vector<std::pair<uint32_t, float>> calls;
        // Only the first kMaxRecorded calls are stored, though the count keeps rising.
        for (int i = 0; i < control.mSetParameterCalls && i < TestEngine::kMaxRecorded; ++i)
            calls.emplace_back(control.mSetParameters[i].mIndex, control.mSetParameters[i].mValue);
        return calls;
    }

    std::unique_ptr<PlugInsManager> Manager(IParametersModifier* modifier)
    {
        auto manager = std::make_unique<PlugInsManager>();
        // One handler is created per registered processor, even ones with no usable module; a null
        // modifier is accepted.
        EXPECT_TRUE(manager->CreateHandlers(modifier));
        return manager;
    }

    int mSequence = 0;
    std::vector<std::unique_ptr<Engine>> mEngines;
    std::unique_ptr<PlugInsManager> mManager;
};

// With no processors, loading and set-up still succeed, but an error line is logged under "init".
TEST_F(PlugInsManagerTest, NoProcessorsIsNotAnError)
{
    mManager = Manager(nullptr);
    EXPECT_TRUE(mManager->mPlugInHandlers.empty());
    EXPECT_TRUE(mManager->LoadEngines());
    float rate = 44100.0f;
    EXPECT_TRUE(mManager->SetUpProcessing(&rate));
    const EngineTest::Line line = Find("PlugInsManager.cpp:");
    EXPECT_EQ(line.category, "init");
    EXPECT_EQ(line.level, "error");
    EXPECT_NE(line.message.find("mPlugInHandlers empty"), std::string::npos);
}

// Trace for Wave: normalized 0.5 over four items lands on item 2, whose processor value is 5. The
// engine's Wave has 8 steps (0..7), so 5/7 is sent.
TEST_F(PlugInsManagerTest, CurrentValuesReachTheEngineMapped)
{
    Engine& engine = AddEngine("Main");
    ParameterDescriptor wave = Float("Wave", 0, "Wave");
    wave.mIsList = true;
    wave.mItems = {"a", "b", "c", "d"};
    wave.mProcessorValues = {0, 2, 5, 7};
    AddVst(Float("Cutoff", 0, "Cutoff")); // id 0
    AddVst(wave);                         // id 1
    AddVst(Float("Helper", 0, ""));       // id 2: drives no engine parameter
    ParameterDescriptor unnamed = Float("Unnamed", 0, "");
    // Not bound, yet no engine name: the manager logs that it cannot connect it and leaves its
    // index at -1.
    unnamed.mNotBoundToEngine = false;       // bound, but without an engine name
    AddVst(unnamed);                         // id 3
    AddInternal(Float("Level", 0, "Level")); // 0x80000000
    ParameterDescriptor blob = Float("Blob", 0, "Cutoff");
    // A data value of 8 bytes is no float, so no initial value is sent, but the name still binds
    // it to Cutoff's index 0.
    blob.mData.SetData(nullptr, 8);
    AddInternal(blob); // 0x80000001: data, bound without a value

    FakeModifier modifier;
    modifier.mVst[0] = 0.25f;
    modifier.mVst[1] = 0.5f;
    modifier.SetInternalFloat(MakeInternalParamId(0), 0.75f);
    mManager = Manager(&modifier);
    ASSERT_EQ(mManager->mPlugInHandlers.size(), 1u);
    EXPECT_EQ(mManager->mPlugInHandlers.at(0).GetName(), engine.path);
    ASSERT_TRUE(mManager->LoadEngines());

    // Bound VST values are sent before internal ones, each in id order; Helper, Unnamed and Blob
    // send nothing.
    const std::vector<std::pair<uint32_t, float>> expected = {{0, 0.25f}, {1, 5.0f / 7.0f}, {2, 0.75f}};
    EXPECT_EQ(SetParameters(engine.control), expected);
    EXPECT_EQ(EngineIndexOf(0), 0);
    EXPECT_EQ(EngineIndexOf(1), 1);
    EXPECT_EQ(EngineIndexOf(2), -1);
    EXPECT_EQ(EngineIndexOf(MakeInternalParamId(0)), 2);

    uint32 bound = 0;
    // The reverse lookup maps processor 0's engine index 2 back to the internal Level id.
    ASSERT_TRUE(ParameterDescriptors::GetInstance()->GetBoundParamId(0, 2, bound));
    EXPECT_EQ(bound, MakeInternalParamId(0));
    EXPECT_TRUE(
        Logged("the parameter Unnamed did not provide processor_paramname informations and can't be connected"));
    const EngineTest::Line notFloat = Find("could not init engines value of this param because not float Blob");
    EXPECT_EQ(notFloat.level, "warning");
    EXPECT_EQ(EngineIndexOf(MakeInternalParamId(1)), 0);

    // The sample rate goes to the engine.
    float rate = 48000.0f;
    // The rate is passed by pointer and must reach each engine unchanged.
    EXPECT_TRUE(mManager->SetUpProcessing(&rate));
    EXPECT_EQ(engine.control.mLastSampleRate, 48000.0f);
}

TEST_F(PlugInsManagerTest, WithoutModifierOrStoredValueTheDefaultIsSent)
{
    Engine& engine = AddEngine("Main");
    AddVst(Float("Cutoff", 0, "Cutoff", 0.125f));
    AddInternal(Float("Level", 0, "Level", 0.375f));

    mManager = Manager(nullptr);
    ASSERT_TRUE(mManager->LoadEngines());
    // With no modifier, each descriptor's default value is sent.
    std::vector<std::pair<uint32_t, float>> expected = {{0, 0.125f}, {2, 0.375f}};
    EXPECT_EQ(SetParameters(engine.control), expected);

    // A component that holds no value for an internal parameter: its default, not whatever memory says.
    mManager.reset();
    // Resets the recorded count so the second load's calls are recorded from slot 0.
    engine.control.mSetParameterCalls = 0;
    FakeModifier modifier;
    modifier.mVst[0] = 0.5f;
    // Two bytes cannot hold a float, so Level falls back to its default 0.375 and a line says no
    // current value exists.
    modifier.mInternal[MakeInternalParamId(0)] = {1, 2}; // too short for a float
    mManager = Manager(&modifier);
    ASSERT_TRUE(mManager->LoadEngines());
    expected = {{0, 0.5f}, {2, 0.375f}};
    EXPECT_EQ(SetParameters(engine.control), expected);
    EXPECT_TRUE(Logged("no current value for param Level"));
}

TEST_F(PlugInsManagerTest, AnUnknownEngineParameterFailsTheLoadButNotTheOthers)
{
    Engine& engine = AddEngine("Main");
    AddVst(Float("Ghost", 0, "Ghost"));
    AddVst(Float("Cutoff", 0, "Cutoff"));
    mManager = Manager(nullptr);
    // An unknown name fails the whole load, yet the next parameter is still bound and sent: one
    // recorded call, Cutoff at index 0.
    EXPECT_FALSE(mManager->LoadEngines());
    EXPECT_EQ(Find("param Ghost not found in the engine ").message,
              "param Ghost not found in the engine " + engine.path);
    EXPECT_EQ(EngineIndexOf(1), 0);
    ASSERT_EQ(engine.control.mSetParameterCalls, 1);

    // An engine refusing an initial value fails the load too.
    mManager.reset();
    engine.control.mRefuseSetParameter = true;
    // Clears the log so Find sees only the second load's lines.
    mSink.Clear();
    mManager = Manager(nullptr);
    EXPECT_FALSE(mManager->LoadEngines());
    // The id in the message is the VST id, 1, not the engine index.
    EXPECT_EQ(Find("set parameter failed for param Cutoff param id 1").level, "warning");
}

TEST_F(PlugInsManagerTest, EachEngineBindsItsOwnParametersAndBadOnesDoNotStopTheOthers)
{
    Engine& first = AddEngine("First");                                      // processor 0
    AddProcessorWithoutEngine(mDir + "/missing.so", "Missing");              // processor 1
    AddProcessorWithoutEngine(EngineTest::NoExportEnginePath(), "NoExport"); // processor 2
    Engine& last = AddEngine("Last");                                        // processor 3
    AddVst(Float("LastCutoff", 3, "Cutoff", 0.3f));
    AddVst(Float("FirstWave", 0, "Wave", 0.6f));
    // Bound to processor 1, whose module is missing, so it stays at -1.
    AddInternal(Float("MissingLevel", 1, "Level"));

    mManager = Manager(nullptr);
    ASSERT_EQ(mManager->mPlugInHandlers.size(), 4u);
    // Load reports failure because of processors 1 and 2, while both real engines are still
    // initialized once and receive their own parameters.
    EXPECT_FALSE(mManager->LoadEngines());

    EXPECT_EQ(first.control.mInitializeCalls, 1);
    EXPECT_EQ(last.control.mInitializeCalls, 1);
    EXPECT_EQ(SetParameters(first.control), (std::vector<std::pair<uint32_t, float>>{{1, 0.6f}}));
    EXPECT_EQ(SetParameters(last.control), (std::vector<std::pair<uint32_t, float>>{{0, 0.3f}}));
    EXPECT_EQ(EngineIndexOf(0), 0);
    EXPECT_EQ(EngineIndexOf(1), 1);
    EXPECT_EQ(EngineIndexOf(MakeInternalParamId(0)), -1);

    // The missing file is never handed to the loader; the module without export is, and fails.
    EXPECT_FALSE(Logged("Loading PlugIn " + mDir + "/missing.so"));
    EXPECT_TRUE(Logged("could not find the engine " + mDir + "/missing.so"));
    const EngineTest::Line load = Find("could not load the engine ");
    EXPECT_EQ(load.category, "internal");
    const std::string noExport = EngineTest::NoExportEnginePath();
    // The message carries two embedded log lines naming the handler and the library path.
    EXPECT_EQ(load.message, "could not load the engine \n[LOG] ## e.second.GetName() = " + noExport +
                                "\n[LOG] ## libPath.c_str() = " + noExport);
    EXPECT_EQ(Find("could not init the engine ").message, "could not init the engine " + noExport);
}

TEST_F(PlugInsManagerTest, ARefusedSampleRateDoesNotKeepItFromTheNextEngine)
{
    Engine& first = AddEngine("First");
    Engine& second = AddEngine("Second");
    mManager = Manager(nullptr);
    ASSERT_TRUE(mManager->LoadEngines());

    first.control.mRefuseSetUp = true;
    float rate = 96000.0f;
    // SetUpProcessing reports failure, but it still goes on to the second engine.
    EXPECT_FALSE(mManager->SetUpProcessing(&rate));
    EXPECT_EQ(first.control.mSetUpCalls, 1);
    EXPECT_EQ(second.control.mLastSampleRate, 96000.0f);
    const EngineTest::Line line = Find("error when setting processor::setup on plug in handler ");
    EXPECT_EQ(line.category, "init");
    // The handler index 0 is followed straight by the source location, with no separator.
    EXPECT_EQ(line.message.rfind("error when setting processor::setup on plug in handler 0PlugInsManager.cpp:", 0), 0u)
        << line.message;
}

TEST_F(PlugInsManagerTest, EnginesEndInTheOrderTheyWereNumbered)
{
    Engine& first = AddEngine("First");
    Engine& second = AddEngine("Second");
    Engine& third = AddEngine("Third");
    mManager = Manager(nullptr);
    ASSERT_TRUE(mManager->LoadEngines());
    // Destroying the manager terminates the engines; the shared counter shows they end in
    // processor order.
    mManager.reset();
    EXPECT_EQ(first.control.mTerminatedAt, 1);
    EXPECT_EQ(second.control.mTerminatedAt, 2);
    EXPECT_EQ(third.control.mTerminatedAt, 3);
}

// The demo instrument end to end: its contents file names the demo engine, whose parameters get the
// component's values through the bindings, and a note then sounds as those values say.
class DemoValues : public FakeModifier
{
public:
    // Unset ids fall back to the descriptor's default value instead of -1, so every demo parameter
    // gets a real value.
    float GetVstValue(uint32 id) override
    {
        return mVst.count(id) ? mVst[id] : ParameterDescriptors::GetInstance()->GetDescriptor(id).mData.GetFloat();
    }
};

TEST_F(PlugInsManagerTest, TheDemoContentsDriveTheDemoEngine)
{
    // The engine lies beside the module the search folders are built for.
    Velmaro::Resources::Kill();
    // The search folders are built around a module path in the engine's folder, which lets the
    // contents file's engine name resolve there.
    const std::string engineFolder = std::filesystem::path(lumbra_test::EnvPath("LUMBRA_DEMO_ENGINE")).parent_path();
    ASSERT_TRUE(Velmaro::Resources::GetInstance()->InitSearchFolders(mDir, engineFolder + "/lumbra_vst3.so"));
    Velmaro::WrapperLib::ContentLoader loader;
    const std::string contents = lumbra_test::DemoResource("lumbra_vst3.xml");
    // The load returns 0 on success; it fills the processor and parameter tables used below.
    ASSERT_EQ(Velmaro::MultiThreadLoader::Load(&loader, contents), 0u);

    ParameterDescriptors& tables = *ParameterDescriptors::GetInstance();
    // map::at throws for a name the contents did not declare.
    auto id = [&](const char* name) { return tables.mParamNames.at(name); };
    DemoValues values;
    values.mVst[id("Osc1_Wave")] = 0.0f;    // sine
    values.mVst[id("Osc1_Coarse")] = 0.25f; // an octave down
    values.mVst[id("Osc2_Level")] = 0.0f;
    values.mVst[id("Polyphony")] = 1.0f / 15.0f; // item 1: two voices
    mManager = Manager(&values);
    ASSERT_TRUE(mManager->LoadEngines());
    // Resources is only needed for loading and is emptied before processing.
    Velmaro::Resources::Kill();

    Velmaro::WrapperLib::PlugInHandler& engine = mManager->mPlugInHandlers.at(0);
    // Every bound descriptor of both tables must carry the same index the handler finds by name.
    for (const auto* table : {&tables.mVstParamDescriptors, &tables.mInternalParamDescriptors})
        for (const ParameterDescriptor& d : *table)
        {
            uint32_t index = 0;
            if (d.mNotBoundToEngine)
                continue;
            ASSERT_TRUE(engine.FindParameterIndex(d.mProcessorParamName, index)) << d.mName;
            EXPECT_EQ(d.mEngineParamIndex.Load(), static_cast<int32_t>(index)) << d.mName;
        }

    float rate = 48000.0f;
    ASSERT_TRUE(mManager->SetUpProcessing(&rate));
    std::vector<Velmaro::Processor::VelmaroMIDIPacket> notes(3);
    // Note 69 is A4, 440 Hz in standard MIDI tuning; with Coarse an octave down the first note
    // should sound at 220 Hz.
    const uint8_t pitches[3] = {69, 72, 76};
    for (int i = 0; i < 3; ++i)
    {
        // Note-on with velocity 100.
        notes[i].mStatus = 0x90;
        notes[i].mData1 = pitches[i];
        notes[i].mData2 = 100;
        notes[i].mByteCount = 3;
    }
    // 4800 samples at 48 kHz is a tenth of a second per block.
    std::vector<float> left(4800), right(4800);
    float* outputs[2] = {left.data(), right.data()};
    std::vector<Velmaro::Processor::MessagePacket> messages(Velmaro::Processor::kMessageOutputCapacity);
    Velmaro::Processor::VelmaroProcessData data;
    data.mOutputs = outputs;
    data.mNumOutputs = 2;
    data.mNumSamples = 4800;
    data.mMidiInputs = notes.data();
    // Only the first note, 69, is sent here.
    data.mMidiInputCount = 1;
    data.mMessageOutputs = messages.data();
    ASSERT_TRUE(engine.Process(&data));
    // The second block reuses the buffers, so the analysis below sees this block, where the note
    // is still held.
    data.mMidiInputCount = 0;
    ASSERT_TRUE(engine.Process(&data));

    // A sine an octave below A4: all its energy at 220 Hz, none left at 440 Hz.
    auto power = [&](double hz) {
        const double c = 2.0 * std::cos(2.0 * 3.14159265358979 * hz / 48000.0);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const double w = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * i / (left.size() - 1));
            const double s0 = left[i] * w + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    // A pure sine leaves its harmonics at 440 and 660 Hz over a thousand times weaker than 220 Hz.
    EXPECT_GT(power(220.0), 1000.0 * power(440.0));
    EXPECT_GT(power(220.0), 1000.0 * power(660.0));

    // Two voices at most: the third note steals one.
    data.mMidiInputs = notes.data() + 1;
    data.mMidiInputCount = 2;
    data.mNumSamples = 64;
    ASSERT_TRUE(engine.Process(&data));
    // The engine reports a single output: the active voice count, capped at 2.
    ASSERT_EQ(data.mParamOutputCount, 1u);
    EXPECT_EQ(data.mParamOutputs[0].mIndex, Lumbra::DemoEngine::kActiveVoices);
    EXPECT_EQ(data.mParamOutputs[0].mValue, 2.0f);
}

} // namespace
