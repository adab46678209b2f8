// The description on recording descriptors (calls in order, the failures), and the render procedure: bypass,
// silence while the instance is not ready, rendering, and a plug-in that throws.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "Tessel/src/aax/CWrapperGUI.h"
#include "Tessel/src/aax/TesselDescription.h"
#include "tests/Tessel/aax/unit/TesselFakes.h"
#include "tests/Tessel/support/AaxTestHost.h"

namespace TesselTest
{
namespace
{
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Every call on any descriptor of a scan, in order; each New... can be made to give none.
struct Recorder
{
    // Each entry is a call's name followed by its arguments, separated by single spaces. The tests
    // compare whole vectors, so the order of calls across every descriptor level matters.
    std::vector<std::string> calls;
    // When set, the matching New... call still records itself but returns null. A failure case
    // uses this to see where the description stops.
    bool noDescriptor = false;
    bool noComponent = false;
    bool noPropertyMap = false;
    // The slot is the low bit of the ProcPtrID. The expected ids are 0 and 1, so slot 0 holds the
    // parameters factory and slot 1 holds the GUI factory.
    void* procPointers[2] = {nullptr, nullptr};
    // Holds the procedure passed to AddProcessProc_Native, so the scan test can compare it with
    // Tessel_ProcessContexts.
    ProcessProc renderProc = nullptr;

    // Streams each part followed by a space, then drops the trailing space. For example,
    // Add("AddAudioIn", 5) gives "AddAudioIn 5". It always returns kSuccess, so no recorded call
    // makes the description fail.
    template <typename... Parts>
    Result Add(const Parts&... parts)
    {
        std::ostringstream line;
        ((line << parts << ' '), ...);
        std::string text = line.str();
        text.pop_back();
        calls.push_back(text);
        return kSuccess;
    }
};

class RecordingPropertyMap : public IPropertyMap
{
public:
    explicit RecordingPropertyMap(Recorder& r) : recorder(r) {}
    Result AddProperty(uint32_t id, int32_t value) override { return recorder.Add("AddProperty", id, value); }
    Recorder& recorder;
};

class RecordingComponent : public IComponentDescriptor
{
public:
    // The component owns its one property map, which shares the same recorder. NewPropertyMap
    // hands out that map, and AddProcessProc_Native can check that it gets the same map back.
    explicit RecordingComponent(Recorder& r) : recorder(r), properties(r) {}
    Result AddAudioIn(FieldIndex field) override { return recorder.Add("AddAudioIn", field); }
    Result AddAudioOut(FieldIndex field) override { return recorder.Add("AddAudioOut", field); }
    Result AddAudioBufferLength(FieldIndex field) override { return recorder.Add("AddAudioBufferLength", field); }
    Result AddSampleRate(FieldIndex field) override { return recorder.Add("AddSampleRate", field); }
    Result AddMIDINode(FieldIndex field, MidiNodeType type, const char* name, uint32_t mask) override
    {
        // The enum is cast so it prints as a number, as in "AddMIDINode 2 0 Lumbra Q 65535".
        return recorder.Add("AddMIDINode", field, static_cast<uint32_t>(type), name, mask);
    }
    Result AddDataInPort(FieldIndex field, uint32_t size, DataPortType type) override
    {
        return recorder.Add("AddDataInPort", field, size, static_cast<uint32_t>(type));
    }
    Result AddPrivateData(FieldIndex field, int32_t size, uint32_t options) override
    {
        return recorder.Add("AddPrivateData", field, size, options);
    }
    Result AddAuxOutputStem(FieldIndex field, uint32_t format, const char* name) override
    {
        return recorder.Add("AddAuxOutputStem", field, format, name);
    }
    IPropertyMap* NewPropertyMap() override
    {
        recorder.Add("NewPropertyMap");
        // Returning null here is the "no property map" case. The expected calls for that case end
        // at NewPropertyMap.
        return recorder.noPropertyMap ? nullptr : &properties;
    }
    Result AddProcessProc_Native(ProcessProc proc, IPropertyMap* map, void* init, void* background,
                                 uint32_t* selector) override
    {
        recorder.renderProc = proc;
        // The booleans stream as 1 or 0, so "AddProcessProc_Native 1 1 1 1" means two things: the
        // map is the one handed out, and the init, background and selector arguments are null.
        return recorder.Add("AddProcessProc_Native", map == &properties, init == nullptr, background == nullptr,
                            selector == nullptr);
    }
    Recorder& recorder;
    RecordingPropertyMap properties;
};

class RecordingEffect : public IEffectDescriptor
{
public:
    // Ownership runs from collection to effect to component to map, and every level refers to the
    // one Recorder. A single call list therefore shows the order across all levels.
    explicit RecordingEffect(Recorder& r) : recorder(r), component(r) {}
    IComponentDescriptor* NewComponentDescriptor() override
    {
        recorder.Add("NewComponentDescriptor");
        return recorder.noComponent ? nullptr : &component;
    }
    Result AddName(const char* name) override { return recorder.Add("AddName", name); }
    Result AddCategory(uint32_t category) override { return recorder.Add("AddCategory", category); }
    Result AddComponent(IComponentDescriptor* added) override
    {
        // Records 1 only when the component added is the one NewComponentDescriptor handed out.
        return recorder.Add("AddComponent", added == &component);
    }
    Result AddProcPtr(void* factory, ProcPtrID id) override
    {
        recorder.procPointers[static_cast<uint32_t>(id) & 1u] = factory;
        return recorder.Add("AddProcPtr", static_cast<uint32_t>(id));
    }
    Recorder& recorder;
    RecordingComponent component;
};

class RecordingCollection : public ICollection
{
public:
    explicit RecordingCollection(Recorder& r) : recorder(r), effect(r) {}
    IEffectDescriptor* NewDescriptor() override
    {
        recorder.Add("NewDescriptor");
        return recorder.noDescriptor ? nullptr : &effect;
    }
    Result AddEffect(const char* id, IEffectDescriptor* added) override
    {
        // Records 1 only when the effect added is this collection's own descriptor.
        return recorder.Add("AddEffect", id, added == &effect);
    }
    Result SetManufacturerName(const char* name) override { return recorder.Add("SetManufacturerName", name); }
    Result AddPackageName(const char* name) override { return recorder.Add("AddPackageName", name); }
    Result SetPackageVersion(uint32_t version) override { return recorder.Add("SetPackageVersion", version); }
    Recorder& recorder;
    RecordingEffect effect;
};

// These are the component calls expected between AddCategory and the property lines. They include
// 16 aux output stems, OutputStem_0 to OutputStem_15, and end with NewPropertyMap.
std::vector<std::string> ComponentCalls()
{
    std::vector<std::string> calls = {"AddAudioIn 5",
                                      "AddAudioOut 6",
                                      "AddAudioBufferLength 7",
                                      "AddMIDINode 2 0 Lumbra Q 65535",
                                      "AddMIDINode 3 1 Lumbra Q 65535",
                                      "AddMIDINode 4 3 Lumbra Q 65535",
                                      "AddSampleRate 1",
                                      "AddDataInPort 0 4 1",
                                      "AddPrivateData 8 8 0"};
    for (int i = 0; i < 16; ++i)
        calls.push_back("AddAuxOutputStem 0 65538 OutputStem_" + std::to_string(i));
    calls.emplace_back("NewPropertyMap");
    return calls;
}

// The property lines expected, in order, after NewPropertyMap. The numbers are compared as
// written.
const std::vector<std::string> kProperties = {
    "AddProperty 11 1449487469", "AddProperty 12 1282764130", "AddProperty 60 1",          "AddProperty 151 0",
    "AddProperty 51 65538",      "AddProperty 52 65538",      "AddProperty 13 1282764130", "AddProperty 58 2147483647"};

// These close every scan, including the failing ones, as the failure cases expect.
const std::vector<std::string> kCollectionEnd = {"SetManufacturerName Velmaro", "AddPackageName Lumbra Q",
                                                 "SetPackageVersion 1"};

// Concatenates the parts in the order given.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

using DescriptionTest = TesselFixture;

TEST_F(DescriptionTest, OneEffectDescribedInOrder)
{
    Recorder recorder;
    RecordingCollection collection(recorder);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(GetEffectDescriptions(&collection), kSuccess);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(
        recorder.calls,
        ElementsAreArray(Join({{"NewDescriptor", "NewComponentDescriptor", "AddName Lumbra Q", "AddCategory 2048"},
                               ComponentCalls(),
                               kProperties,
                               {"AddProcessProc_Native 1 1 1 1", "AddComponent 1", "AddProcPtr 0", "AddProcPtr 1",
                                "AddEffect com.velmaro.aax.Lumbra-Q 1"},
                               kCollectionEnd})));
    EXPECT_EQ(recorder.procPointers[0], reinterpret_cast<void*>(&Tessel_Parameters::Create));
    EXPECT_EQ(recorder.procPointers[1], reinterpret_cast<void*>(&CWrapperGUI::Create));
    EXPECT_EQ(recorder.renderProc, &Tessel_ProcessContexts);
    // Each line is searched anywhere in the output, so other printed text does not fail the test.
    for (const char* line : {" Entry point on our plugin Lumbra Q \n", " Tessel_GetPlugInDescription Lumbra Q \n",
                             " Tessel_DescribeAlgorithmComponent Lumbra Q \n"})
        EXPECT_NE(printed.find(line), std::string::npos) << line;
    EXPECT_THAT(Messages("description", "info"), ElementsAre("GetEffectDescriptions", "Private data added"));
}

TEST_F(DescriptionTest, WhatTheHostCannotGiveFailsTheScanAndThePackageIsStillNamed)
{
    struct Case
    {
        const char* name;
        bool noDescriptor, noComponent, noPropertyMap;
        std::vector<std::string> calls;
    };
    // In each case the calls stop right after the first New... that returns null, and the
    // package-naming calls still follow.
    const std::vector<Case> cases = {
        {"no effect descriptor", true, false, false, Join({{"NewDescriptor"}, kCollectionEnd})},
        {"no component descriptor", false, true, false,
         Join({{"NewDescriptor", "NewComponentDescriptor"}, kCollectionEnd})},
        // No property map: no render procedure, so no effect.
        {"no property map", false, false, true,
         Join({{"NewDescriptor", "NewComponentDescriptor", "AddName Lumbra Q", "AddCategory 2048"},
               ComponentCalls(),
               kCollectionEnd})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.noDescriptor = c.noDescriptor;
        recorder.noComponent = c.noComponent;
        recorder.noPropertyMap = c.noPropertyMap;
        RecordingCollection collection(recorder);
        // Each failure is reported as kErrorNullObject, whatever the level that got null.
        EXPECT_EQ(GetEffectDescriptions(&collection), kErrorNullObject);
        EXPECT_THAT(recorder.calls, ElementsAreArray(c.calls));
    }
    // A null collection or null descriptor fails at once, with no call recorded.
    EXPECT_EQ(GetEffectDescriptions(nullptr), kErrorNullObject);
    EXPECT_EQ(Tessel_GetPlugInDescription(nullptr), kErrorNullObject);
    EXPECT_EQ(Tessel_DescribeAlgorithmComponent(nullptr), kErrorNullObject);
}

// Render: records on instances made through the factory, their outputs at 9 until written.
class RenderTest : public TesselFixture
{
protected:
    // Writes the new instance into the block's private-data slot through ResetFieldData, as a host
    // would before rendering.
    std::unique_ptr<Tessel_Parameters> Ready(AaxTest::Block& block)
    {
        auto parameters = MakeInitialised();
        EXPECT_EQ(parameters->ResetFieldData(kFieldPrivateData, &block.slot, sizeof(block.slot)), kSuccess);
        return parameters;
    }
    // Fills every output with 9 first, so a channel the render leaves untouched would read 9 and
    // not 0. The record array is passed as a begin and end pointer.
    static void Render(std::initializer_list<AaxTest::Block*> blocks)
    {
        std::vector<AlgorithmContext*> records;
        for (AaxTest::Block* block : blocks)
        {
            block->FillOutputs(9.f);
            records.push_back(&block->context);
        }
        Tessel_ProcessContexts(records.data(), records.data() + records.size());
    }
    // Checks channels from `from` up to, but not including, `to`, across every sample.
    static bool AllAre(const AaxTest::Block& block, float value, int from = 0, int to = kOutputChannels)
    {
        for (int c = from; c < to; ++c)
            for (float s : block.outputs[static_cast<size_t>(c)])
                if (s != value)
                    return false;
        return true;
    }
};

TEST_F(RenderTest, ResetFieldDataPutsTheInstanceInTheSlot)
{
    AaxTest::Block block;
    auto parameters = Ready(block);
    // After Ready, the slot holds the instance pointer.
    EXPECT_EQ(block.slot, parameters.get());
    uint8_t big[16];
    std::memset(big, 0xEE, sizeof big);
    // The test passes a 16-byte field filled with 0xEE. The pointer lands in the first
    // pointer-sized bytes and bytes 8 to 15 are zeroed.
    ASSERT_EQ(parameters->ResetFieldData(kFieldPrivateData, big, sizeof big), kSuccess);
    void* stored = nullptr;
    std::memcpy(&stored, big, sizeof(void*));
    EXPECT_EQ(stored, static_cast<void*>(parameters.get()));
    EXPECT_TRUE(std::all_of(big + 8, big + 16, [](uint8_t b) { return b == 0; }));
    // A 4-byte field, or a null field, is refused.
    EXPECT_NE(parameters->ResetFieldData(kFieldPrivateData, big, 4), kSuccess);
    EXPECT_NE(parameters->ResetFieldData(kFieldPrivateData, nullptr, 8), kSuccess);
    // Four calls were made, including the two refused ones, and each is logged once.
    EXPECT_EQ(CountLogged("parameters", "Tessel_Parameters::ResetFieldData"), 4u);
}

TEST_F(RenderTest, BypassCopiesTheInputsAndSilencesTheRestWithoutThePlugIn)
{
    AaxTest::Block block(128);
    auto parameters = Ready(block);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < block.inputs[c].size(); ++i)
            block.inputs[c][i] = static_cast<float>(c + 1) * 0.001f * static_cast<float>(i);
    block.bypass = 1;
    Render({&block});
    EXPECT_EQ(block.outputs[0], block.inputs[0]);
    EXPECT_EQ(block.outputs[1], block.inputs[1]);
    // Channels from 2 upwards are zeroed, and processCalls stays 0, so bypass never reaches the
    // plug-in.
    EXPECT_TRUE(AllAre(block, 0.f, 2));
    EXPECT_EQ(world.processCalls.load(), 0);

    // Also before the instance is known and without inputs.
    block.slot = nullptr;
    block.context.audioInputs = nullptr;
    // With a null slot and no inputs, every channel is zero, the first two included.
    Render({&block});
    EXPECT_TRUE(AllAre(block, 0.f));
}

TEST_F(RenderTest, NotReadyInstancesAreSilent)
{
    struct Case
    {
        const char* name;
        std::function<void(AaxTest::Block&, std::unique_ptr<Tessel_Parameters>&)> make;
    };
    const std::vector<Case> cases = {
        {"slot holds null", [](AaxTest::Block& b, auto&) { b.slot = nullptr; }},
        {"no slot field", [](AaxTest::Block& b, auto&) { b.context.privateData = nullptr; }},
        {"no host object",
         [this](AaxTest::Block& b, auto& p) {
             // The instance is made while the fake host reports a different vendor. The case name
             // says this leaves no host object. The vendor knob is restored so later instances are
             // unaffected. Assigning p drops the instance made earlier.
             world.knobs.vendor = "Velmaro Inc";
             p = Ready(b);
             world.knobs.vendor = "Velmaro";
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AaxTest::Block block(32);
        // Each case starts from a ready block and then breaks one thing.
        auto parameters = Ready(block);
        c.make(block, parameters);
        Render({&block});
        EXPECT_TRUE(AllAre(block, 0.f));
    }
    // Across all three cases, Process is never reached.
    EXPECT_EQ(world.processCalls.load(), 0);
}

TEST_F(RenderTest, ReadyInstancesRender)
{
    AaxTest::Block first(64);
    AaxTest::Block second(64);
    auto a = Ready(first);
    auto b = Ready(second);
    Render({&first, &second});
    // There is one Process call per record, and each writes renderValue, 0.5, to every output.
    EXPECT_EQ(world.processCalls.load(), 2);
    EXPECT_TRUE(AllAre(first, 0.5f));
    EXPECT_TRUE(AllAre(second, 0.5f));
    // Nothing to render.
    Tessel_ProcessContexts(nullptr, nullptr);
    AlgorithmContext* none[] = {nullptr};
    Tessel_ProcessContexts(none, none + 1);
    EXPECT_EQ(world.processCalls.load(), 2);
}

TEST_F(RenderTest, AnExceptionIsLoggedAndLeavesThisAndTheRemainingRecordsSilent)
{
    struct Case
    {
        int throws;
        const char* logged;
    };
    // The processThrows knob chooses what Process throws: 1 is std::runtime_error, 2 is
    // CException, 3 is an int. Each kind is logged with different text.
    for (const Case& c : {Case{1, "Exception in Process - boom"},
                          Case{2, "Exception in Process - plug-in failed(FakeHost.cpp::Line 7)"},
                          Case{3, "Exception in Process - unknown exception"}})
    {
        SCOPED_TRACE(c.logged);
        AaxTest::Block first(64);
        AaxTest::Block second(64);
        auto a = Ready(first);
        auto b = Ready(second);
        // Attaches the sink again, because it goes with the logger. Clear leaves only this
        // render's messages.
        AttachLog();
        sink.Clear();
        world.processCalls.store(0);
        // The knob is set only around this one render, so the second render below succeeds.
        world.knobs.processThrows = c.throws;
        Render({&first, &second});
        world.knobs.processThrows = 0;
        // Only the first record reached Process. The second record was not attempted, yet both are
        // left silent.
        EXPECT_EQ(world.processCalls.load(), 1);
        EXPECT_TRUE(AllAre(first, 0.f));
        EXPECT_TRUE(AllAre(second, 0.f));
        EXPECT_THAT(Messages("process", "error"), ElementsAre(c.logged));
        // The next call renders both.
        Render({&first, &second});
        // The count is 3: one from the failed render and two from this one.
        EXPECT_EQ(world.processCalls.load(), 3);
        EXPECT_TRUE(AllAre(second, 0.5f));
    }
}
} // namespace
} // namespace TesselTest
