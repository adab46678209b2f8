/*
 * Tests PlugInHandler against the scriptable test engine module, which shares a
 * TestEngine::Control block with the test. The test sets failure switches in the block and reads
 * back the counters the engine updates. Each fixture test attaches the block through EngineControl
 * before the handler loads the same module file. Loading, initialising and using a handler follow
 * the handler's required order: Load, then Initialize, then setup, parameters and processing, then
 * Terminate or destruction. The tests check the results returned, the engine calls counted and the
 * log lines written in each category. The static value scaling and the logging and dump callbacks
 * the handler offers the engine are tested separately.
 */
#include "wrapperlib/src/VelmaroProcessor/PlugInHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>

#include "tests/wrapperlib/VelmaroProcessor/EngineTestSupport.h"
#include "wrapperlib/src/Params/ParameterDescriptor.h"

using Velmaro::Processor::ParameterInfo;
using Velmaro::Processor::ParameterPacket;
using Velmaro::Processor::VelmaroProcessData;
using Velmaro::WrapperLib::ParameterDescriptor;
using Velmaro::WrapperLib::PlugInHandler;

namespace
{

// These are the process-category messages of a successful load, in order. The version, vendor and
// name come from the test engine's factory.
std::vector<std::string> SuccessLines()
{
    return {std::string("Loading PlugIn ") + EngineTest::TestEnginePath() + "...",
            "Loaded.",
            "Factory Create Ptr found.",
            "Factory loaded",
            " -- Version : 1.2.3",
            " -- Vendor  : Test vendor",
            " -- Name    : Test engine",
            "Processor Created"};
}

class PlugInHandlerTest : public EngineTest::EngineFixture
{
protected:
    // Two parameters unless the test says otherwise.
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The block is on the heap so its address stays fixed while the module holds a pointer to
        // it.
        mControl = std::make_unique<TestEngine::Control>();
        mControl->mParameterNumber = 2;
        EngineTest::SetParam(*mControl, 0, "Cutoff", 0);
        EngineTest::SetParam(*mControl, 1, "Wave", 8);
        // This opens the module and hands it the block. The assertion stops the setup if the
        // module cannot be opened.
        mAttach = std::make_unique<EngineTest::EngineControl>(*mControl);
        ASSERT_TRUE(mAttach->IsOpen());
    }

    void TearDown() override
    {
        // The module is detached before the logger and before the block is freed. Close resets the
        // module to its own defaults, so it never keeps a pointer to freed memory.
        mAttach.reset();
        EngineFixture::TearDown();
    }

    std::unique_ptr<PlugInHandler> LoadedHandler()
    {
        // The handler keeps this name, which GetName returns.
        auto handler = std::make_unique<PlugInHandler>("engine");
        EXPECT_TRUE(handler->Load(EngineTest::TestEnginePath()));
        return handler;
    }

    std::unique_ptr<PlugInHandler> InitializedHandler()
    {
        auto handler = LoadedHandler();
        EXPECT_TRUE(handler->Initialize(nullptr));
        return handler;
    }

    std::unique_ptr<TestEngine::Control> mControl;
    std::unique_ptr<EngineTest::EngineControl> mAttach;
};

TEST_F(PlugInHandlerTest, LoadLogsEveryStepAndKeepsTheName)
{
    auto handler = LoadedHandler();
    // The whole process log must match, not just a prefix, so an extra or missing step fails.
    EXPECT_EQ(Messages("process"), SuccessLines());
    EXPECT_EQ(handler->GetName(), "engine");
    EXPECT_EQ(mControl->mFactoriesCreated, 1);
    // One load creates exactly one factory and one processor.
    EXPECT_EQ(mControl->mProcessorsCreated, 1);
}

struct LoadFailure
{
    const char* label;
    void (*configure)(TestEngine::Control&);
    std::string path;
    std::vector<std::string> lines; // message starts, in order, after "Loading PlugIn ..."
    // The level of the last process-category line.
    std::string lastLevel;
};

TEST_F(PlugInHandlerTest, EveryLoadFailureLogsItsStepsAndAnswersFalse)
{
    // A file that has a library's name but plain text content must be reported like a missing
    // file.
    const std::string notALibrary = mDir + "/not_a_library.so";
    std::ofstream(notALibrary) << "plain text";

    const std::vector<std::string> factorySteps = {"Loaded.", "Factory Create Ptr found."};
    // The lambda takes the steps by value, so the shared factorySteps list is never changed.
    auto with = [](std::vector<std::string> steps, const std::vector<std::string>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    // These are the steps logged once the factory exists and has reported its info, before any
    // processor is created.
    const std::vector<std::string> untilFactory =
        with(factorySteps, {"Factory loaded", " -- Version : ", " -- Vendor  : ", " -- Name    : "});
    const std::string engine = EngineTest::TestEnginePath();
    const std::vector<LoadFailure> cases = {
        {"missing file",
         nullptr,
         mDir + "/missing.so",
         {"Library not found - Path = " + mDir + "/missing.so"},
         "notice"},
        {"not a library", nullptr, notALibrary, {"Library not found - Path = " + notALibrary}, "notice"},
        {"relative name found nowhere",
         nullptr,
         "no_such_engine.so",
         {"Library not found - Path = no_such_engine.so"},
         "notice"},
        {"no export", nullptr, EngineTest::NoExportEnginePath(), {"Loaded.", "ERROR : "}, "error"},
        {"export answers null", [](TestEngine::Control& c) { c.mExportReturnsNull = true; }, engine,
         with(factorySteps, {"ERROR : Factory could not be created"}), "error"},
        {"export throws", [](TestEngine::Control& c) { c.mExportThrows = true; }, engine,
         with(factorySteps, {"ERROR : exception catched"}), "error"},
        {"no processor", [](TestEngine::Control& c) { c.mCreateReturnsNull = true; }, engine,
         with(untilFactory, {"ERROR : Processor could not be created"}), "error"},
        {"creating the processor throws", [](TestEngine::Control& c) { c.mCreateThrows = true; }, engine,
         with(untilFactory, {"ERROR : exception catched"}), "error"},
    };

    for (const LoadFailure& c : cases)
    {
        SCOPED_TRACE(c.label);
        *mControl = TestEngine::Control();
        // The block was reset in place just above, so the module's pointer stays valid. Cases that
        // vary only the path have no configure function.
        if (c.configure)
            c.configure(*mControl);
        mSink.Clear();
        {
            PlugInHandler handler("engine");
            EXPECT_FALSE(handler.Load(c.path));
            const std::vector<std::string> lines = Messages("process");
            // One more line than the case lists, for the "Loading PlugIn" line first; a missing
            // file, for example, gives 2 lines.
            ASSERT_EQ(lines.size(), c.lines.size() + 1);
            EXPECT_EQ(lines[0], "Loading PlugIn " + c.path + "...");
            for (size_t i = 0; i < c.lines.size(); ++i)
                EXPECT_EQ(lines[i + 1].rfind(c.lines[i], 0), 0u) << lines[i + 1];
            std::string lastLevel;
            for (const EngineTest::Line& line : mSink.Lines())
                if (line.category == "process")
                    lastLevel = line.level;
            EXPECT_EQ(lastLevel, c.lastLevel);

            // Without a processor nothing can be initialised or run.
            EXPECT_FALSE(handler.Initialize(nullptr));
            // After a failed load Process is refused, even with a null data pointer.
            EXPECT_FALSE(handler.Process(nullptr));
        }
        // Whatever was created is gone with the handler.
        EXPECT_EQ(mControl->mFactoriesDestroyed, mControl->mFactoriesCreated);
        // Every factory and processor that was created has been destroyed. For example, in the "no
        // processor" case one factory is created and destroyed and no processor is.
        EXPECT_EQ(mControl->mProcessorsDestroyed, mControl->mProcessorsCreated);
    }

    // The missing export names the symbol in the loader's text.
    *mControl = TestEngine::Control();
    mSink.Clear();
    PlugInHandler handler("engine");
    EXPECT_FALSE(handler.Load(EngineTest::NoExportEnginePath()));
    // The streamed text shows the loader's error line if the symbol name is missing.
    EXPECT_TRUE(Logged("GetProcessorFactory")) << Find("ERROR : ").message;
}

TEST_F(PlugInHandlerTest, RelativeNamesComeFromTheModuleFoldersNeverTheCurrentDirectory)
{
    // A copy of the engine under a name found only in the current directory is not loaded.
    const std::string copy = mDir + "/planted_engine.so";
    std::filesystem::copy_file(EngineTest::TestEnginePath(), copy);
    // The copy is placed in the temporary folder, which is now the current directory, so a lookup
    // that used the current directory would find it.
    const EngineTest::ScopedCurrentPath inTemporaryFolder(mDir);

    PlugInHandler planted("planted");
    EXPECT_FALSE(planted.Load("planted_engine.so"));
    EXPECT_EQ(mControl->mFactoriesCreated, 0);

    // The test engine lies beside this program, the folder a module's engines are first looked up in.
    PlugInHandler beside("beside");
    // Only the file name is passed, so the handler must resolve it itself.
    const std::string name = std::filesystem::path(EngineTest::TestEnginePath()).filename();
    EXPECT_TRUE(beside.Load(name));
    // The fixture attached its block to this same module file, so this counter records this load.
    EXPECT_EQ(mControl->mFactoriesCreated, 1);
}

TEST_F(PlugInHandlerTest, InitializeReadsTheEngineParameters)
{
    mControl->mParameterNumber = 3;
    // With three parameters, indices 0 and 2 both have the name Cutoff, and the lookup must return
    // 2.
    EngineTest::SetParam(*mControl, 2, "Cutoff", 5); // the later of two equal names wins the name
    auto handler = InitializedHandler();

    // The engine recorded the handler it was given during Initialize, which must be this handler.
    EXPECT_EQ(mControl->mLastHandler, static_cast<Velmaro::Processor::IProcessorHandler*>(handler.get()));
    uint32_t index = 99;
    ASSERT_TRUE(handler->FindParameterIndex("Cutoff", index));
    EXPECT_EQ(index, 2u);
    ASSERT_TRUE(handler->FindParameterIndex("Wave", index));
    EXPECT_EQ(index, 1u);
    // The lookup is case sensitive.
    EXPECT_FALSE(handler->FindParameterIndex("cutoff", index));

    ParameterInfo info;
    ASSERT_TRUE(handler->GetParameterInfo(0, &info));
    EXPECT_STREQ(info.mName, "Cutoff");
    EXPECT_EQ(info.mValuesNb, 0);
    ASSERT_TRUE(handler->GetParameterInfo(2, &info));
    EXPECT_EQ(info.mValuesNb, 5);

    mSink.Clear();
    EXPECT_FALSE(handler->GetParameterInfo(3, &info));
    // Indices 0 to 2 are valid, so index 3 is refused, and the log names both the index and the
    // count.
    EXPECT_TRUE(Logged("out of range processor param id 3 nb of available parameters in engine is 3"));

    // The info block is copied whole, trailing bytes included.
    const auto* copied = handler->GetInfo();
    EXPECT_EQ(copied->mParameterNumber, 3);
    // The reserved fields hold values set by the test engine. Matching them shows the copy reaches
    // the end of the info block.
    EXPECT_EQ(copied->mReserved0, 7);
    EXPECT_EQ(copied->mReserved1, 9);
}

TEST_F(PlugInHandlerTest, AnEngineWithoutParametersIsReportedButAccepted)
{
    mControl->mParameterNumber = 0;
    auto handler = InitializedHandler();
    // The assertion text and the error that follows it are one message, separated by a newline.
    const EngineTest::Line line = Find("assert fail  => mProcessor->GetInfo().mParameterNumber!=0");
    EXPECT_EQ(line.category, "process");
    EXPECT_NE(line.message.find("\nERROR : mProcessor->GetInfo().mParameterNumber empty !"), std::string::npos);
    ParameterInfo info;
    // There are no parameters, so even index 0 is refused.
    EXPECT_FALSE(handler->GetParameterInfo(0, &info));
}

TEST_F(PlugInHandlerTest, InitializeFailuresLeaveTheHandlerUnusable)
{
    struct Case
    {
        const char* label;
        void (*configure)(TestEngine::Control&);
        const char* line;
    };
    const Case cases[] = {
        {"refused", [](TestEngine::Control& c) { c.mRefuseInitialize = true; }, nullptr},
        {"parameter info refused", [](TestEngine::Control& c) { c.mRefuseParameterInfoAt = 1; },
         "ERROR : Processor Parameters info can not be accessed"},
        {"throws", [](TestEngine::Control& c) { c.mThrowInInitialize = true; }, "exception catched in "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The switch is set before loading, so it is in force when Initialize reaches the engine.
        c.configure(*mControl);
        auto handler = LoadedHandler();
        mSink.Clear();
        EXPECT_FALSE(handler->Initialize(nullptr));
        // The refused case logs no error line of its own, so only the other two cases check one.
        if (c.line)
        {
            EXPECT_EQ(Find(c.line).level, "error");
        }

        VelmaroProcessData data;
        const int processCalls = mControl->mProcessCalls;
        EXPECT_FALSE(handler->Process(&data));
        // Process is refused without calling the engine, so the engine's count is unchanged.
        EXPECT_EQ(mControl->mProcessCalls, processCalls);
        EXPECT_FALSE(handler->SetParameter(0, 0.5f));
        EXPECT_EQ(mControl->mSetParameterCalls, 0);
        *mControl = TestEngine::Control();
        // The block is reset in place, and the two parameters the fixture set up are restored for
        // the next case.
        mControl->mParameterNumber = 2;
    }
}

TEST_F(PlugInHandlerTest, OperationsBeforeInitializeAreRefusedWithTheirLines)
{
    auto handler = LoadedHandler();
    mSink.Clear();
    float rate = 48000.0f;
    ParameterInfo info;
    std::uint64_t size = 0;

    EXPECT_FALSE(handler->Terminate());
    EXPECT_FALSE(handler->SetUpProcessing(&rate));
    EXPECT_FALSE(handler->SetState(nullptr, 0));
    EXPECT_FALSE(handler->GetState(nullptr, &size));
    EXPECT_FALSE(handler->GetParameterInfo(0, &info));
    // GetInfo still returns a block, which reports zero parameters.
    EXPECT_EQ(handler->GetInfo()->mParameterNumber, 0);
    EXPECT_FALSE(handler->SetParameter(0, 1.0f));
    EXPECT_FALSE(handler->Reserved(nullptr));

    // Eight calls give six lines, each at error level and in call order, so two of the calls write
    // no line.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"process", "ERROR : Handler is not initialized, always call initialize first"},
        {"init", "PlugInHandler : audio engine not yet initialized"},
        {"state", "call SetState before plug engine initialization"},
        {"state", "call GetState before plug engine initialization"},
        {"internal", " The Pluginhandler is not initialized "},
        {"process", "ERROR : Handler is not initialized, always call initialize first"}};
    const std::vector<EngineTest::Line> lines = mSink.Lines();
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(lines[i].category, expected[i].first);
        EXPECT_EQ(lines[i].level, "error");
        EXPECT_EQ(lines[i].message.rfind(expected[i].second, 0), 0u) << lines[i].message;
    }
    // No refused call reached the engine.
    EXPECT_EQ(mControl->mSetUpCalls + mControl->mTerminateCalls + mControl->mSetParameterCalls, 0);
}

TEST_F(PlugInHandlerTest, InitializedOperationsReachTheEngine)
{
    auto handler = InitializedHandler();
    mSink.Clear();

    float rate = 48000.0f;
    EXPECT_TRUE(handler->SetUpProcessing(&rate));
    EXPECT_EQ(mControl->mLastSampleRate, 48000.0f);
    // The sample rate is logged without a fractional part.
    EXPECT_EQ(Find("SetUpProcessing to audio engine, samplerate=").message,
              "SetUpProcessing to audio engine, samplerate=48000");
    mControl->mRefuseSetUp = true;
    // When the engine refuses setup, the handler passes the false result on.
    EXPECT_FALSE(handler->SetUpProcessing(&rate));

    EXPECT_TRUE(handler->SetParameter(1, 0.25f));
    ASSERT_EQ(mControl->mSetParameterCalls, 1);
    // The engine records each SetParameter call's index and value in order.
    EXPECT_EQ(mControl->mSetParameters[0].mIndex, 1u);
    EXPECT_EQ(mControl->mSetParameters[0].mValue, 0.25f);

    VelmaroProcessData data;
    data.mNumSamples = 64;
    EXPECT_TRUE(handler->Process(&data));
    // The sample count reaches the engine unchanged.
    EXPECT_EQ(mControl->mLastProcessSamples, 64u);

    EXPECT_TRUE(handler->Terminate());
    EXPECT_EQ(mControl->mTerminateCalls, 1);
    // After Terminate the handler is no longer initialised, so Process is refused.
    EXPECT_FALSE(handler->Process(&data));
    handler.reset();
    // The handler's destructor does not terminate an engine that was already terminated.
    EXPECT_EQ(mControl->mTerminateCalls, 1); // nothing left to terminate
}

TEST_F(PlugInHandlerTest, AProcessExceptionReachesTheCallerAndTheHandlerGoesOn)
{
    auto handler = InitializedHandler();
    VelmaroProcessData data;
    mControl->mProcessThrows = true;
    // The handler does not catch the engine's exception, and its state is unchanged, so the next
    // call succeeds.
    EXPECT_THROW(handler->Process(&data), std::runtime_error);
    mControl->mProcessThrows = false;
    EXPECT_TRUE(handler->Process(&data));
}

TEST_F(PlugInHandlerTest, ARefusedTerminateIsRetriedByTheDestructor)
{
    auto handler = InitializedHandler();
    mControl->mRefuseTerminate = 1;
    // A refused Terminate returns false and leaves the handler initialised.
    EXPECT_FALSE(handler->Terminate());
    ParameterInfo info;
    EXPECT_TRUE(handler->GetParameterInfo(0, &info)); // still initialised

    mSink.Clear();
    handler.reset();
    // The destructor tries Terminate again, which makes the engine's second terminate call.
    EXPECT_EQ(mControl->mTerminateCalls, 2);
    EXPECT_EQ(Find("Dtor (call terminate) for plugins ").message,
              std::string("Dtor (call terminate) for plugins ") + EngineTest::TestEnginePath() + "...");
}

TEST_F(PlugInHandlerTest, DestructionFreesFactoryThenProcessorThenTheModule)
{
    auto handler = InitializedHandler();
    mAttach->KeepControl();
    // The block is kept but the fixture's hold on the module is dropped, so only the handler keeps
    // the module loaded.
    mAttach->Close();
    ASSERT_TRUE(EngineTest::IsModuleLoaded(EngineTest::TestEnginePath()));

    handler.reset();
    EXPECT_EQ(mControl->mFactoryDestroyedAt, 1);
    // The engine numbers destructions in order: the factory first, then the processor.
    EXPECT_EQ(mControl->mProcessorDestroyedAt, 2);
    // The module is unloaded after both are destroyed, since the handler held the last reference.
    EXPECT_FALSE(EngineTest::IsModuleLoaded(EngineTest::TestEnginePath()));
}

TEST_F(PlugInHandlerTest, LoadingAgainReleasesTheHeldEngineFirst)
{
    auto handler = InitializedHandler();
    mAttach->KeepControl();
    mAttach->Close();

    // Loading on a handler that holds an engine first terminates and releases that engine, even
    // though this load then fails.
    EXPECT_FALSE(handler->Load(EngineTest::NoExportEnginePath()));
    EXPECT_EQ(mControl->mTerminateCalls, 1);
    EXPECT_EQ(mControl->mFactoryDestroyedAt, 1);
    EXPECT_EQ(mControl->mProcessorDestroyedAt, 2);
    EXPECT_FALSE(EngineTest::IsModuleLoaded(EngineTest::TestEnginePath()));
    EXPECT_FALSE(handler->Process(nullptr));
}

TEST_F(PlugInHandlerTest, MovingHandsTheEngineOver)
{
    auto source = InitializedHandler();
    // The move hands the engine and the name to the target and leaves the source empty.
    PlugInHandler target(std::move(*source));
    EXPECT_EQ(target.GetName(), "engine");
    EXPECT_TRUE(source->GetName().empty());
    VelmaroProcessData data;
    EXPECT_FALSE(source->Process(&data));
    EXPECT_TRUE(target.Process(&data));

    source.reset();
    // Destroying the moved-from source neither terminates nor destroys the engine it handed over.
    EXPECT_EQ(mControl->mTerminateCalls, 0);
    EXPECT_EQ(mControl->mProcessorsDestroyed, 0);

    // A default-constructed handler, with no engine, receives the engine by move assignment.
    PlugInHandler assigned;
    assigned = std::move(target);
    EXPECT_TRUE(assigned.Process(&data));
    EXPECT_EQ(mControl->mTerminateCalls, 0);
}

// Builds a list descriptor with items named item0, item1 and so on, plus its processor values. The
// item count and the value count may differ on purpose.
ParameterDescriptor ListDescriptor(size_t items, std::vector<int32_t> processorValues)
{
    ParameterDescriptor desc;
    desc.mName = "List";
    desc.mIsList = true;
    for (size_t i = 0; i < items; ++i)
        desc.mItems.push_back("item" + std::to_string(i));
    desc.mProcessorValues = std::move(processorValues);
    return desc;
}

TEST(PlugInHandlerScale, ListValuesBecomeEngineValues)
{
    struct Case
    {
        size_t items;
        std::vector<int32_t> processorValues;
        int32_t valuesNb;
        float x;
        bool ok;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In each successful list case the result is the chosen processor value divided by valuesNb
    // minus one. With 8 values, 0.26 gives 2/7, 0.5 gives 5/7 and 1.0 gives 7/7.
    const Case cases[] = {
        {4, {0, 2, 5, 7}, 8, 0.0f, true, 0.0f},
        {4, {0, 2, 5, 7}, 8, 0.26f, true, 2.0f / 7.0f},
        {4, {0, 2, 5, 7}, 8, 0.5f, true, 5.0f / 7.0f},
        {4, {0, 2, 5, 7}, 8, 1.0f, true, 1.0f},
        // Out-of-range and undefined inputs are clamped before the item is chosen.
        {4, {0, 2, 5, 7}, 8, nan, true, 0.0f},
        {4, {0, 2, 5, 7}, 8, -3.0f, true, 0.0f},
        {4, {0, 2, 5, 7}, 8, 7.0f, true, 1.0f},
        // Two items against a continuous engine parameter act as a switch.
        {2, {0, 1}, 0, 0.0f, true, 0.0f},
        {2, {0, 1}, 0, 1.0f, true, 1.0f},
        {1, {0}, 1, 1.0f, true, 0.0f},
        // Processor value not below the engine's value count.
        {2, {0, 5}, 3, 1.0f, false, 0.0f},
        // More items than processor values.
        {3, {0, 1}, 3, 1.0f, false, 0.0f},
        {0, {}, 3, 0.5f, false, 0.0f},
        // A list against a continuous engine parameter has nothing to map onto.
        {3, {0, 1, 2}, 0, 0.5f, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        // The trace names the case, since the table has several rows with equal items.
        SCOPED_TRACE(::testing::Message() << c.items << " items, valuesNb " << c.valuesNb << ", x " << c.x);
        const ParameterDescriptor desc = ListDescriptor(c.items, c.processorValues);
        ParameterInfo info;
        info.mValuesNb = c.valuesNb;
        float v = -1.0f;
        EXPECT_EQ(PlugInHandler::ScaleParamValueToIProcessor(desc, c.x, info, v), c.ok);
        // A refused mapping leaves the output at its starting value of -1.
        EXPECT_FLOAT_EQ(v, c.ok ? c.expected : -1.0f);
    }

    // A continuous parameter passes its value through untouched.
    ParameterDescriptor continuous;
    ParameterInfo info;
    float v = 0.0f;
    // A default descriptor is not a list; 1.7 shows its value is not clamped.
    EXPECT_TRUE(PlugInHandler::ScaleParamValueToIProcessor(continuous, 0.3f, info, v));
    EXPECT_FLOAT_EQ(v, 0.3f);
    EXPECT_TRUE(PlugInHandler::ScaleParamValueToIProcessor(continuous, 1.7f, info, v));
    EXPECT_FLOAT_EQ(v, 1.7f);
}

TEST_F(PlugInHandlerTest, UnmappableValuesAreLoggedWithTheirNamedValues)
{
    ParameterInfo info;
    info.mValuesNb = 3;
    float v = -1.0f;
    // The processor value 5 is not below the engine's 3 values, so the mapping fails and the log
    // names the values.
    EXPECT_FALSE(PlugInHandler::ScaleParamValueToIProcessor(ListDescriptor(2, {0, 5}), 1.0f, info, v));
    const EngineTest::Line line = Find("PlugInHandler.cpp:");
    EXPECT_EQ(line.category, "parameters");
    EXPECT_EQ(line.level, "error");
    EXPECT_NE(line.message.find("wrong value to map\n[LOG] ## desc.mName = List\n[LOG] ## _tmp_mapped = 5\n"
                                "[LOG] ## paraminfo.mValuesNb = 3"),
              std::string::npos)
        << line.message;

    mSink.Clear();
    EXPECT_FALSE(PlugInHandler::ScaleParamValueToIProcessor(ListDescriptor(3, {0, 1}), 1.0f, info, v));
    // With x at 1.0 the last of three items is chosen, index 2, but there are only 2 processor
    // values.
    EXPECT_EQ(Find("wrong value to map").message,
              "wrong value to map\n[LOG] ## _tmp = 2\n[LOG] ## desc.mDiscreteProcessorValues.size() = 2");
}

TEST_F(PlugInHandlerTest, ParameterPacketsCarryTheBoundEngineValue)
{
    mControl->mParameterNumber = 3;
    // A third engine parameter with an empty name and no values.
    EngineTest::SetParam(*mControl, 2, "", 0);
    auto handler = InitializedHandler();

    ParameterDescriptor list = ListDescriptor(4, {0, 2, 5, 7});
    list.mEngineParamIndex = 1; // "Wave", 8 values
    ParameterPacket packet;
    // The offset starts at 12 so the check shows the packet resets it to 0.
    packet.mSampleOffset = 12;
    ASSERT_TRUE(handler->CreateParameterPacket(list, 0.5f, packet));
    EXPECT_EQ(packet.mIndex, 1);
    EXPECT_EQ(packet.mSampleOffset, 0);
    // Item 2 of four maps to processor value 5 of 8 values, which is 5/7.
    EXPECT_FLOAT_EQ(packet.mValue, 5.0f / 7.0f);

    // An unmappable value still gives a packet, marked -1.
    ParameterDescriptor bad = ListDescriptor(2, {0, 9});
    bad.mEngineParamIndex = 1;
    mSink.Clear();
    ASSERT_TRUE(handler->CreateParameterPacket(bad, 1.0f, packet));
    // An unmappable list value still gives a packet, with the value -1 and a log line.
    EXPECT_EQ(packet.mValue, -1.0f);
    EXPECT_TRUE(Logged("couldnot map"));

    struct Refused
    {
        int32_t engineIndex;
        const char* line;
    };
    // Indices -1 and 3 are outside the three parameters. Index 2 exists but is the parameter with
    // the empty name, and it gives a different line.
    for (const Refused& r : {Refused{-1, "could not find the right paraminfo"},
                             Refused{3, "could not find the right paraminfo"}, Refused{2, "error paramid unknown"}})
    {
        ParameterDescriptor desc;
        desc.mEngineParamIndex = r.engineIndex;
        mSink.Clear();
        EXPECT_FALSE(handler->CreateParameterPacket(desc, 0.5f, packet));
        // The packet carries the requested engine index even when it is refused.
        EXPECT_EQ(packet.mIndex, r.engineIndex);
        EXPECT_TRUE(Logged(r.line)) << r.line;
    }
}

TEST_F(PlugInHandlerTest, EngineLinesGoToTheExternalCategory)
{
    // The engine's log levels map to 0 for notice, 1 for warning and 2 for error; any other level
    // gives notice. A null text is logged as an empty message.
    PlugInHandler handler;
    handler.Log("plain", 0);
    handler.Log("warned", 1);
    handler.Log("failed", 2);
    handler.Log("other", 17);
    handler.Log(nullptr, 2);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const EngineTest::Line& line : mSink.Lines())
        if (line.category == "external")
            seen.emplace_back(line.level, line.message);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"notice", "plain"}, {"warning", "warned"}, {"error", "failed"}, {"notice", "other"}, {"error", ""}};
    EXPECT_EQ(seen, expected);
}

TEST_F(PlugInHandlerTest, DumpsWriteEveryByteAndNeverReplaceAnEarlierDump)
{
    // The dump files are written to the current directory, so the test moves into the temporary
    // folder.
    const EngineTest::ScopedCurrentPath inTemporaryFolder(mDir);
    PlugInHandler handler;
    const char first[] = {'a', '\0', 'b', '\0'};
    const char second[] = {'x', 'y', 'z'};
    handler.DumpData(first, sizeof(first));
    handler.DumpData(second, sizeof(second));
    // A null block is refused, which is logged, and no file is written.
    handler.DumpData(nullptr, 5);

    std::vector<std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(mDir))
    {
        if (entry.path().extension() != ".dumplog")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Files are read in binary mode, so the embedded zero bytes are kept.
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Directory order is unspecified, so the contents are sorted; "a\0b\0" sorts before "xyz".
    std::sort(contents.begin(), contents.end());
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[0], std::string(first, sizeof(first)));
    EXPECT_EQ(contents[1], std::string(second, sizeof(second)));

    const EngineTest::Line line = Find("Dump data in file ");
    EXPECT_EQ(line.category, "external");
    // Only the length of the file name is compared with the sample, so the check does not depend
    // on the name's exact text.
    EXPECT_EQ(line.message.size(), std::string("Dump data in file WedJan0202:03:551980.dumplog").size());
    EXPECT_TRUE(Logged("Dump data refused"));
}

} // namespace
