/*
 * Reads processor contents files through the content loader and checks the process-wide tables it
 * fills: the demo instrument's file in full, small data files read whole, and single param
 * snippets passed straight to the element reader. Each read lands in the ParameterDescriptors and
 * ProcessorDescriptors singletons, which the tests then inspect through Tables() and
 * GetInstance(). DemoContentsTest reads the demo file in SetUp, so every test in it starts from
 * complete tables. ReaderTest registers one engine named "Main" and one item list named "Waves"
 * before it calls ReadParamsTags on a snippet.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "ContentTestSupport.h"
#include "basictools/MultiThreadLoader.h"
#include "demo/engine/DemoEngineParameters.h"
#include "wrapperlib/src/Params/InternalParamIds.h"

using namespace Velmaro::WrapperLib;
using ContentTest::TestContentLoader;

namespace
{
// Shorthand for the singleton that every read in these tests fills.
ParameterDescriptors& Tables()
{
    return *ParameterDescriptors::GetInstance();
}

// to_string prints the most significant bit first, so "0001011" means bits 3, 1 and 0 are set.
std::string Flags(const ParameterDescriptor& descriptor)
{
    return descriptor.mFlags.to_string();
}

// ---- the demo instrument's contents file

class DemoContentsTest : public ContentTest::LoggedFixture
{
protected:
    // The ASSERT inside SetUp stops the test body from running over tables left by a failed read.
    void SetUp() override
    {
        LoggedFixture::SetUp();
        TestContentLoader loader;
        ASSERT_EQ(loader.ParseFile(ContentTest::DemoContentsPath()), 0u);
    }
};

// Expected state of one descriptor. value is compared with both the current and the reset value;
// min and max are the mapping's plain bounds.
struct ExpectedParam
{
    uint32_t id;
    std::string name;
    std::string engineName; // empty: not bound
    std::vector<std::string> items;
    float value;
    bool resetable;
    const char* unit;
    float min;
    float max;
    // -1 when the parameter has no single id.
    int32_t singleId;
    const char* flags; // bits 6..0
    bool midiAssignable;
};

// GetDescriptor serves both vst ids and internal ids from 0x80000000 up. Every row checked here
// must have processor index 0, a float value and vst flags 1, so MIDI helpers are checked
// separately.
void ExpectParam(const ExpectedParam& e)
{
    SCOPED_TRACE(e.name);
    const ParameterDescriptor& d = Tables().GetDescriptor(e.id);
    EXPECT_EQ(d.mName, e.name);
    EXPECT_EQ(d.mProcessorParamName, e.engineName);
    // A parameter counts as unbound exactly when its engine name is empty.
    EXPECT_EQ(d.mNotBoundToEngine, e.engineName.empty());
    EXPECT_EQ(d.mProcessorIndex, 0);
    EXPECT_EQ(d.mIsList, !e.items.empty());
    EXPECT_EQ(d.mItems, e.items);
    // Fatal here, so GetFloat is never called on a data parameter.
    ASSERT_TRUE(d.mData.IsFloat());
    EXPECT_FLOAT_EQ(d.mData.GetFloat(), e.value);
    EXPECT_FLOAT_EQ(d.mResetValue, e.value);
    EXPECT_EQ(d.mResetable, e.resetable);
    EXPECT_EQ(d.mUnitName, e.unit);
    EXPECT_FLOAT_EQ(d.mMapping.GetMin(), e.min);
    EXPECT_FLOAT_EQ(d.mMapping.GetMax(), e.max);
    EXPECT_EQ(d.mSingleId, e.singleId);
    EXPECT_EQ(Flags(d), e.flags);
    EXPECT_EQ(d.mMidiAssignable, e.midiAssignable);
    EXPECT_EQ(d.mVstFlags, 1);
}

// Texts for first..last inclusive: Numbers(1, 3, "Ch ") gives "Ch 1", "Ch 2", "Ch 3". The result
// is empty when first > last.
std::vector<std::string> Numbers(int first, int last, const std::string& prefix = "")
{
    std::vector<std::string> texts;
    for (int k = first; k <= last; ++k)
        texts.push_back(prefix + std::to_string(k));
    return texts;
}

TEST_F(DemoContentsTest, HostVisibleTable)
{
    const std::vector<std::string> waves = {"Sine", "Saw", "Square", "Triangle"};
    const char* saved = "0001011";
    const char* performance = "0001000"; // sent to the engine, never saved
    std::vector<ExpectedParam> expected;
    for (int osc = 0; osc < 2; ++osc)
    {
        const std::string p = "Osc" + std::to_string(osc + 1) + "_";
        // Each oscillator takes four consecutive ids, so Osc2 holds ids 4..7; the oscillator index
        // doubles as its single id.
        const uint32_t base = 4u * static_cast<uint32_t>(osc);
        // A list value is the item index over the item count minus one: with four waves, 1/3
        // selects the second item, "Saw".
        expected.push_back({base + 0, p + "Wave", p + "Wave", waves, 1.0f / 3.0f, false, "", 0, 1, osc, saved, true});
        expected.push_back(
            {base + 1, p + "Coarse", p + "Coarse", {}, 0.5f, true, "semitones", -24, 24, osc, saved, true});
        expected.push_back({base + 2, p + "Fine", p + "Fine", {}, 0.5f, true, "cents", -50, 50, osc, saved, true});
        expected.push_back({base + 3, p + "Level", p + "Level", {}, 0.8f, false, "%", 0, 100, osc, saved, true});
    }
    // Same rule on other lists: Polyphony's 1.0 is the last of 16 items, "16", and BendRange's
    // 2/24 is item 2 of 0..24.
    const std::vector<ExpectedParam> rest = {
        {8, "FilterCutoff", "FilterCutoff", {}, 0.8f, false, "Hz", 20, 20000, -1, saved, true},
        {9, "FilterResonance", "FilterResonance", {}, 0.1f, false, "", 0.5f, 20, -1, saved, true},
        {10, "AmpAttack", "AmpAttack", {}, 0.1f, false, "ms", 1, 10000, -1, saved, true},
        {11, "AmpDecay", "AmpDecay", {}, 0.5f, false, "ms", 1, 10000, -1, saved, true},
        {12, "AmpSustain", "AmpSustain", {}, 0.7f, false, "%", 0, 100, -1, saved, true},
        {13, "AmpRelease", "AmpRelease", {}, 0.4f, false, "ms", 1, 10000, -1, saved, true},
        {14, "Volume", "Volume", {}, 0.7f, true, "%", 0, 100, -1, saved, true},
        {15, "Pan", "Pan", {}, 0.5f, true, "%", -100, 100, -1, saved, true},
        {16, "VelocitySens", "VelocitySens", {}, 0.5f, false, "%", 0, 100, -1, saved, true},
        {17, "Polyphony", "Polyphony", Numbers(1, 16), 1.0f, false, "", 0, 1, -1, saved, true},
        {18, "BendRange", "BendRange", Numbers(0, 24), 2.0f / 24.0f, false, "semitones", 0, 1, -1, saved, true},
        {19, "VST3_PitchBend", "PitchBend", {}, 0.5f, false, "", 0, 1, -1, performance, false},
        {20, "VST3_CtrlSustainOnOff", "Sustain", {}, 0.0f, false, "", 0, 1, -1, performance, false},
        {21, "VST3_CtrlAllNotesOff", "AllNotesOff", {}, 0.0f, false, "", 0, 1, -1, performance, false},
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    for (const ExpectedParam& e : expected)
        ExpectParam(e);

    // 22 parameters from the file, ids 0..21, then 2048 MIDI helpers: 16 channels of 128
    // controllers.
    EXPECT_EQ(Tables().mVstParamDescriptors.size(), 22u + 2048u);
    // Maps a controller key to the id of the parameter reserved for it; here the keys point at the
    // three VST3_ parameters.
    EXPECT_EQ(Tables().mReservedControllers, (std::map<int32, uint32>{{64, 20}, {123, 21}, {129, 19}}));
}

TEST_F(DemoContentsTest, InternalTableVersionAndEngine)
{
    const auto& internals = Tables().mInternalParamDescriptors;
    // 102 entries. Indices 0..11 hold the leading parameters. 12..36 hold the keys, Key48 at
    // 0x8000000C to Key72 at 0x80000024. 37 holds SoundTag, and 38..101 hold the two modulation
    // matrices.
    ASSERT_EQ(internals.size(), 12u + 25u + 1u + 2u * 8u * 4u);
    const char* notSaved = "1000000"; // not-set-modified, never sent to the engine
    const std::vector<ExpectedParam> expected = {
        {0x80000000u, "PluginEnabled", "", {}, 1.0f, false, "", 0, 1, -1, "0001001", false},
        {0x80000001u, "MIDI Assign", "", {}, 0.0f, false, "", 0, 1, -1, notSaved, false},
        {0x80000002u, "CurrentParamIdSelectedForMidiCCAssignment", "", {}, -1.0f, false, "", 0, 1, -1, notSaved, false},
        {0x80000003u, "MIDI Channel", "", {}, 0.0f, false, "", 0, 1, -1, "0000001", false},
        {0x80000004u, "ParamIdMidiAssignmentChanged", "", {}, -1.0f, false, "", 0, 1, -1, notSaved, false},
        {0x80000005u, "CPU", "", {}, 0.0f, false, "", 0, 1, -1, notSaved, false},
        {0x80000006u, "ActiveVoices", "ActiveVoices", {}, 0.0f, false, "", 0, 1, -1, notSaved, false},
        {0x80000009u, "OutputLevel", "OutputLevel", {}, 0.0f, false, "", 0, 1, -1, notSaved, false},
        {0x8000000Au, "ZoneLow", "ZoneLow", {}, 0.0f, false, "", 0, 1, -1, "0001011", false},
        {0x8000000Bu, "ZoneHigh", "ZoneHigh", {}, 1.0f, false, "", 0, 1, -1, "0001011", false},
        // The keys: sent to the engine, never saved.
        {0x8000000Cu, "Key48", "Key48", {}, 0.0f, false, "", 0, 1, -1, "1001000", false},
        {0x80000024u, "Key72", "Key72", {}, 0.0f, false, "", 0, 1, -1, "1001000", false},
    };
    // "All" and then "Ch 1".."Ch 16": 17 items, matching the 17 engine values checked below.
    std::vector<std::string> channels = {"All"};
    for (const std::string& text : Numbers(1, 16, "Ch "))
        channels.push_back(text);
    // Taken by copy so MIDI Channel's items can be filled in without touching the const table.
    for (ExpectedParam e : expected)
    {
        if (e.name == "MIDI Channel")
            e.items = channels;
        ExpectParam(e);
    }
    // Index 3 is id 0x80000003, an internal id being 0x80000000 plus its index in this table.
    EXPECT_EQ(internals[3].mProcessorValues,
              std::vector<int32>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    // Data parameters: zeroed blocks of their size.
    const std::vector<std::tuple<std::string, uint64_t, const char*, std::size_t>> data = {
        {"Status", 8, notSaved, 7}, {"NoteTuning", 512, "0001011", 8}, {"SoundTag", 4, "0001011", 37}};
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        const ParameterDescriptor& d = internals[std::get<3>(data[i])];
        EXPECT_EQ(d.mName, std::get<0>(data[i]));
        EXPECT_EQ(d.mProcessorParamName, std::get<0>(data[i]));
        ASSERT_TRUE(d.mData.IsData());
        ASSERT_EQ(d.mData.GetDataSize(), std::get<1>(data[i]));
        // The whole block must equal size zero bytes.
        EXPECT_EQ(std::vector<uint8_t>(d.mData.GetData(), d.mData.GetData() + d.mData.GetDataSize()),
                  std::vector<uint8_t>(std::get<1>(data[i]), 0));
        EXPECT_EQ(Flags(d), std::get<2>(data[i]));
    }

    EXPECT_EQ(Tables().mVersion, (std::array<uint8_t, 3>{{1, 0, 0}}));
    auto& processors = *ProcessorDescriptors::GetInstance();
    ASSERT_EQ(processors.GetSize(), 1u);
    // The library path is kept as the file writes it, relative here.
    EXPECT_EQ(processors.GetDescriptor(0).mProcessorLibPath, "./lumbra_demo_engine.so");
    EXPECT_EQ(processors.GetDescriptor(0).mProcessorInstanceName, "DemoSynth");
}

// Two modulation matrices of 8 slots, one per oscillator, in rising ids one after the other and slot-major
// inside: the editor addresses a slot's parameters by their offset from the matrix's first id.
TEST_F(DemoContentsTest, ModulationMatricesFollowEachOtherSlotBySlot)
{
    const std::vector<std::string> sources = {"None", "LFO", "Velocity", "Envelope", "Key"};
    const std::vector<std::string> destinations = {"None", "Pitch", "Level", "Cutoff", "Pan"};
    const char* saved = "0001011";
    for (uint32_t matrix = 0; matrix < 2; ++matrix)
        for (uint32_t slot = 0; slot < 8; ++slot)
        {
            // Index 38 + 32 per matrix + 4 per slot: Osc2_Mod3 (matrix 1, slot 2) starts at index
            // 78, id 0x8000004E. The last slot ends at index 101, the table's last entry.
            const uint32_t id = 0x80000000u + 38u + matrix * 32u + slot * 4u;
            const std::string p = "Osc" + std::to_string(matrix + 1) + "_Mod" + std::to_string(slot + 1) + "_";
            const std::vector<ExpectedParam> expected = {
                {id, p + "Src", p + "Src", sources, 0.0f, false, "", 0, 1, -1, saved, false},
                {id + 1, p + "Dst", p + "Dst", destinations, 0.0f, false, "", 0, 1, -1, saved, false},
                {id + 2, p + "Amount", p + "Amount", {}, 0.5f, true, "%", -100, 100, -1, saved, false},
                {id + 3, p + "Quantize", p + "Quantize", {"Off", "On"}, 0.0f, false, "", 0, 1, -1, saved, false},
            };
            for (const ExpectedParam& e : expected)
                ExpectParam(e);
        }
}

// The file drives the demo engine: every engine parameter is bound exactly once, every binding names an
// engine parameter, and list parameters have as many items as the engine has values.
TEST_F(DemoContentsTest, BindingsMatchTheDemoEngine)
{
    // bound counts bindings per engine name across both tables. byEngineName keeps the last
    // descriptor seen for a name, which is the only one once the count is 1.
    std::map<std::string, int> bound;
    std::map<std::string, const ParameterDescriptor*> byEngineName;
    for (const auto* table : {&Tables().mVstParamDescriptors, &Tables().mInternalParamDescriptors})
        for (const ParameterDescriptor& d : *table)
            if (!d.mNotBoundToEngine)
            {
                ++bound[d.mProcessorParamName];
                byEngineName[d.mProcessorParamName] = &d;
            }

    for (const auto& engineParam : Lumbra::DemoEngine::kParamSpecs)
    {
        SCOPED_TRACE(engineParam.mName);
        // Fatal, because byEngineName would otherwise yield a null pointer for a missing name, and
        // the next line dereferences it.
        ASSERT_EQ(bound[engineParam.mName], 1);
        const ParameterDescriptor& d = *byEngineName[engineParam.mName];
        EXPECT_EQ(d.mIsList, engineParam.mValuesNb > 0);
        if (engineParam.mValuesNb > 0)
        {
            EXPECT_EQ(d.mItems.size(), static_cast<std::size_t>(engineParam.mValuesNb));
        }
        // Names checked against the engine are removed, so anything left at the end is a binding
        // to a name the engine lacks.
        bound.erase(engineParam.mName);
    }
    EXPECT_TRUE(bound.empty());
}

// The display curves show the values the engine really uses.
TEST_F(DemoContentsTest, CurvesFollowTheEngineScales)
{
    // A parameter id and the engine's own conversion from a normalized to a plain value.
    struct Scale
    {
        uint32_t id;
        std::function<double(double)> engine;
    };
    // The ends match the table's bounds. Id 8 runs from 20 to 20000, with 20·√1000 ≈ 632.5 at 0.5.
    // Id 9 runs from 0.5 to 20, and ids 10 and 13 from 1 to 10000. Id 14 gives 49 at its default
    // of 0.7.
    const Scale scales[] = {
        {8, [](double x) { return 20.0 * std::pow(1000.0, x); }},
        {9, [](double x) { return 0.5 * std::pow(40.0, x); }},
        {10, [](double x) { return std::pow(10000.0, x); }},
        {13, [](double x) { return std::pow(10000.0, x); }},
        {14, [](double x) { return 100.0 * x * x; }},
    };
    for (const Scale& s : scales)
    {
        const ParameterDescriptor& d = Tables().GetDescriptor(s.id);
        SCOPED_TRACE(d.mName);
        for (double x : {0.0, 0.25, 0.5, 0.8, 1.0})
        {
            const double expected = s.engine(x);
            // Relative tolerance of 0.1% plus 1e-4 absolute, so Volume's expected 0 at x = 0 can
            // still pass.
            EXPECT_NEAR(d.mMapping.ToPlain(static_cast<float>(x)), expected, expected * 1e-3 + 1e-4) << x;
        }
    }
}

TEST_F(DemoContentsTest, MidiHelpersFollowTheFileParameters)
{
    // The helpers begin right after the 22 file parameters.
    EXPECT_EQ(Tables().mFirstMIDIHelper, 22);
    EXPECT_EQ(Tables().GetFirstMIDICCHelperVstIndex(), 22);
    const std::vector<std::pair<int, int>> helpers = {{1, 0}, {1, 127}, {3, 7}, {16, 127}};
    for (const auto& [channel, controller] : helpers)
    {
        // id = 22 + (channel − 1) × 128 + controller: channel 3, controller 7 gives 285, and
        // channel 16, controller 127 gives 2069, the last of the 2070 entries.
        const uint32_t id = 22u + static_cast<uint32_t>((channel - 1) * 128 + controller);
        const std::string name = "MIDI CC helper " + std::to_string(controller) + " [" + std::to_string(channel) + "]";
        SCOPED_TRACE(name);
        const ParameterDescriptor& d = Tables().GetDescriptor(id);
        EXPECT_EQ(d.mName, name);
        EXPECT_EQ(Tables().mParamNames.at(name), id);
        EXPECT_FLOAT_EQ(d.mData.GetFloat(), -1.0f);
        EXPECT_FLOAT_EQ(d.mResetValue, -1.0f);
        // 0x10 is the same vst flag value a param gets from midicc="1" in
        // AttributesSetTheDescriptor.
        EXPECT_EQ(d.mVstFlags, 0x10);
        EXPECT_EQ(Flags(d), "0000000");
        EXPECT_TRUE(d.mNotBoundToEngine);
    }
    EXPECT_EQ(Tables().mVstParamDescriptors.back().mName, "MIDI CC helper 127 [16]");
}

// ---- small files read whole

class ContentFilesTest : public ContentTest::LoggedFixture
{
};

TEST_F(ContentFilesTest, BlocksNextIdsAndReplacedIds)
{
    TestContentLoader loader;
    ASSERT_EQ(loader.ParseFile(ContentTest::DataPath("valid_ids.xml")), 0u);

    struct Row
    {
        const char* name;
        const char* engineName;
        int32_t singleId;
        int32_t processorIndex;
    };
    // Indexed by vst id 0..10, in the order the file's parameters end up in the table.
    const Row rows[] = {
        {"Part1_Voice1_Level", "Part1_Voice1_level", 0, 0},
        {"Part1_Voice2_Level", "Part1_Voice2_level", 1, 0},
        {"Part1_Mute", "", 0, 1},
        {"Part2_Voice1_Level", "Part2_Voice1_level", 0, 0},
        {"Part2_Voice2_Level", "Part2_Voice2_level", 1, 0},
        {"Part2_Mute", "", 1, 1},
        {"New", "", -1, 0},
        {"A", "", -1, 0},
        {"B", "", -1, 0},
        {"Solo_Gain", "Solo_gain", -1, 0},
        {"VST3_CtrlModWheel", "", -1, 0},
    };
    ASSERT_EQ(Tables().mVstParamDescriptors.size(), std::size(rows) + 2048u);
    for (uint32_t id = 0; id < std::size(rows); ++id)
    {
        const ParameterDescriptor& d = Tables().GetDescriptor(id);
        SCOPED_TRACE(rows[id].name);
        EXPECT_EQ(d.mName, rows[id].name);
        EXPECT_EQ(d.mProcessorParamName, rows[id].engineName);
        EXPECT_EQ(d.mSingleId, rows[id].singleId);
        EXPECT_EQ(d.mProcessorIndex, rows[id].processorIndex);
    }
    EXPECT_EQ(Tables().mParamNames.count("Old"), 0u);
    EXPECT_EQ(Tables().mVersion, (std::array<uint8_t, 3>{{2, 10, 255}}));
    // A reserved controller may point at an internal id as well as a vst id.
    EXPECT_EQ(Tables().mReservedControllers, (std::map<int32, uint32>{{1, 10}, {128, 0x80000006u}}));
    // One line per engine, giving its index, library path as written, instance name and id.
    EXPECT_EQ(ProcessorDescriptors::GetInstance()->Dump(),
              "ProcessorDescriptor idx0 Type:/opt/engines/engine.so Name:Main Id:0\n"
              "ProcessorDescriptor idx1 Type:engines/aux.so Name:Aux Id:1\n");
}

// The read fails at the internal id gap, yet the six internals already read let the helpers be
// appended after the single file parameter. That puts the first helper at index 1 and 2049 entries
// in total. The logged text is followed directly by "(".
TEST_F(ContentFilesTest, HelpersAreAddedAfterAFailedReadWhenTheMandatoryParametersAreThere)
{
    TestContentLoader loader;
    const std::string path = ContentTest::DataPath("partial_internal_gap.xml");
    EXPECT_EQ(loader.ParseFile(path), 3u);
    EXPECT_TRUE(mSink.HasMessageStartingWith("[XML] Error on parse file " + path +
                                             " : internal ids are not starting at zero or contiguous("));
    EXPECT_EQ(Tables().mInternalParamDescriptors.size(), 6u);
    EXPECT_EQ(Tables().mVstParamDescriptors.size(), 1u + 2048u);
    EXPECT_EQ(Tables().mFirstMIDIHelper, 1);
}

// A failed read stays failed for every later caller; a good one is read once.
TEST_F(ContentFilesTest, OncePerPathResults)
{
    const std::string bad = ContentTest::DataPath("err_ids_gap.xml");
    ContentLoader first;
    ContentLoader second;
    // A second loader on the same bad path still gets 3.
    EXPECT_EQ(Velmaro::MultiThreadLoader::Load(&first, bad), 3u);
    EXPECT_EQ(Velmaro::MultiThreadLoader::Load(&second, bad), 3u);

    // Kill empties both singletons, so the good read does not start from what the bad read left
    // behind.
    ParameterDescriptors::Kill();
    ProcessorDescriptors::Kill();
    const std::string good = ContentTest::DemoContentsPath();
    ContentLoader third;
    ContentLoader fourth;
    EXPECT_EQ(Velmaro::MultiThreadLoader::Load(&third, good), 0u);
    // The second load of a path already read returns 1. The table still holds exactly one read's
    // 2070 entries, so nothing was appended twice.
    EXPECT_EQ(Velmaro::MultiThreadLoader::Load(&fourth, good), 1u);
    EXPECT_EQ(Tables().mVstParamDescriptors.size(), 22u + 2048u);
}

// ---- element readers on snippets

class ReaderTest : public ContentTest::LoggedFixture
{
protected:
    // "Main" becomes engine index 0, so processor_instance="Main" resolves. "Waves" pairs four
    // items with the engine values 0, 10, 20 and 30.
    void SetUp() override
    {
        LoggedFixture::SetUp();
        ProcessorDescriptors::GetInstance()->AddDescriptor("x64/engine.so", "Main");
        mLists["Waves"] = {{"Sine", "Saw", "Square", "Triangle"}, {0, 10, 20, 30}};
    }

    // Reads the children of a "vst" or "internal" element holding inXml.
    std::vector<ContentLoader::ParamEntry> Read(const std::string& inXml,
                                                ContentLoader::TableKind inKind = ContentLoader::TableKind::kVst)
    {
        const std::string kind = ContentLoader::GetKindName(inKind);
        // The text is a member because rapidxml parses in place and its nodes point into that
        // buffer, which must outlive the document.
        mText = "<" + kind + ">" + inXml + "</" + kind + ">";
        mDocument.clear();
        mDocument.parse<0>(&mText[0]);
        std::vector<ContentLoader::ParamEntry> params;
        mLoader.ReadParamsTags(params, mDocument.first_node(), mLists, inKind, "");
        return params;
    }

    // The one parameter of a snippet.
    ParameterDescriptor ReadOne(const std::string& inXml,
                                ContentLoader::TableKind inKind = ContentLoader::TableKind::kVst)
    {
        auto params = Read(inXml, inKind);
        EXPECT_EQ(params.size(), 1u);
        // Returns a default descriptor when nothing was read, so the caller's checks fail instead
        // of indexing an empty vector.
        return params.empty() ? ParameterDescriptor() : params[0].second;
    }

    TestContentLoader mLoader;
    ContentLoader::ItemLists mLists;
    std::string mText;
    rapidxml::xml_document<char> mDocument;
};

TEST_F(ReaderTest, BlockInstancesArePrefixedNumberedAndRenumbered)
{
    // Each of the nbblock instances takes consecutive ids from the block's paramid, in file order,
    // with names prefixed "VoiceN_". nbblock="0" adds nothing.
    const auto params = Read(R"(
        <param paramid="0" name="Master" processor_instance="Main"/>
        <block name="Voice" paramid="100" nbblock="4">
          <param paramid="0" name="Cutoff" processor_instance="Main" processor_paramname="cutoff"
            singleid="IDX_Voice"/>
          <param paramid="1" name="Res" processor_instance="Main"/>
        </block>
        <block name="One" paramid="next" nbblock="1">
          <param paramid="0" name="" processor_instance="Main" processor_paramname=""/>
        </block>
        <block name="None" paramid="0" nbblock="0">
          <param paramid="0" name="Never" processor_instance="Main"/>
        </block>)");

    std::vector<std::pair<int32, std::string>> ids;
    for (const auto& [id, descriptor] : params)
        ids.emplace_back(id, descriptor.mName);
    const std::vector<std::pair<int32, std::string>> expected = {
        {0, "Master"},       {100, "Voice1_Cutoff"},
        {101, "Voice1_Res"}, {102, "Voice2_Cutoff"},
        {103, "Voice2_Res"}, {104, "Voice3_Cutoff"},
        {105, "Voice3_Res"}, {106, "Voice4_Cutoff"},
        {107, "Voice4_Res"}, {9, "One"},
    };
    EXPECT_EQ(ids, expected);
    // The engine name gets the same prefix, and singleid="IDX_Voice" gives the instance index from
    // zero: Voice3 gives 2.
    EXPECT_EQ(params[5].second.mProcessorParamName, "Voice3_cutoff");
    EXPECT_EQ(params[5].second.mSingleId, 2);
    // With one instance and empty names, the parameter takes the bare block name.
    EXPECT_EQ(params[9].second.mProcessorParamName, "One");
}

// Rows without default_item expect a current value of 0 but a reset value of 0.5.
struct ListCase
{
    const char* name;
    const char* xml; // the param's items and extra attributes
    std::vector<std::string> items;
    std::vector<int32> values;
    float value;
    float reset;
    const char* logged; // start of an error line, or ""
};

// Worked cases follow. A default of 7 on three items is clamped to 2, giving 2/(3 − 1) = 1.0; −2
// becomes 0. from 3 to 1 yields no items. An item_list reference wins over a later item.
// processorvalue 2.5 becomes 2, and an item without a value after explicit ones takes its
// position, 1.
TEST_F(ReaderTest, ItemListsValuesAndDefaults)
{
    // clang-format off
    const std::vector<ListCase> cases = {
        {"range", R"(><item text="Osc" from="1" to="3"/>)", {"Osc1", "Osc2", "Osc3"}, {0, 1, 2}, 0.0f, 0.5f, ""},
        {"empty range", R"(><item text="Osc" from="3" to="1"/>)", {}, {}, 0.0f, 0.5f, ""},
        {"explicit values", R"( default_item="1"><item text="a" processorvalue="0"/><item text="b" processorvalue="10"/>
            <item text="c" processorvalue="20"/>)", {"a", "b", "c"}, {0, 10, 20}, 0.5f, 0.5f, ""},
        {"default beyond the list", R"( default_item="7"><item text="a"/><item text="b"/><item text="c"/>)",
         {"a", "b", "c"}, {0, 1, 2}, 1.0f, 1.0f, "default_item 7 is outside the 3 items of P, 2 is used"},
        {"negative default", R"( default_item="-2"><item text="a"/><item text="b"/>)", {"a", "b"}, {0, 1}, 0.0f,
         0.0f, "default_item -2 is outside the 2 items of P, 0 is used"},
        {"default on an empty list", R"( default_item="0"><item text="x" from="2" to="1"/>)", {}, {}, 0.0f, 0.0f,
         "default_item 0 given for P whose list has no items"},
        {"single item", R"( default_item="0"><item text="only"/>)", {"only"}, {0}, 0.0f, 0.0f, ""},
        {"named list", R"( default_item="3"><item_list name="Waves"/><item text="ignored"/>)",
         {"Sine", "Saw", "Square", "Triangle"}, {0, 10, 20, 30}, 1.0f, 1.0f, ""},
        {"text then range", R"(><item text="All"/><item text="Ch " from="1" to="2"/>)", {"All", "Ch 1", "Ch 2"},
         {0, 1, 2}, 0.0f, 0.5f, ""},
        {"non-integer engine value", R"(><item text="a" processorvalue="2.5"/>)", {"a"}, {2}, 0.0f, 0.5f,
         "param uses a non int discrete value, the items should be mapped to int values for the processor"},
        {"value missing after explicit ones", R"(><item text="a" processorvalue="5"/><item text="b"/>)",
         {"a", "b"}, {5, 1}, 0.0f, 0.5f, "param uses item without specifying the value for the processor\n"},
    };
    // clang-format on
    for (const ListCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared per case, so the empty-messages check sees only this case's log.
        mSink.Clear();
        const ParameterDescriptor d =
            ReadOne(std::string(R"(<param paramid="0" name="P" processor_instance="Main")") + c.xml + "</param>");
        EXPECT_TRUE(d.mIsList);
        EXPECT_EQ(d.mItems, c.items);
        EXPECT_EQ(d.mProcessorValues, c.values);
        EXPECT_FLOAT_EQ(d.mData.GetFloat(), c.value);
        EXPECT_FLOAT_EQ(d.mResetValue, c.reset);
        if (*c.logged != '\0')
            EXPECT_TRUE(mSink.HasMessageStartingWith(c.logged));
        else
            EXPECT_TRUE(mSink.Messages().empty());
    }
}

struct AttributeCase
{
    const char* attributes;
    int32_t vstFlags;
    const char* flags;
    int32_t unit;
    float value;
    float reset;
    int32_t singleId;
    bool midiAssignable;
};

// bypass adds 0x10000 to the default 1, giving 0x10001. automatable="0" leaves 0 even with bypass,
// and midicc gives 0x10. notsetmodified sets bit 6 and clears bits 1 and 0; savedinstate brings
// bit 0 back. transmittedtoprocessor="0" clears bit 3 while bits 5, 4 and 2 come on. "junk" reads
// as 0, and unknown attributes change nothing.
TEST_F(ReaderTest, AttributesSetTheDescriptor)
{
    const AttributeCase cases[] = {
        {"", 1, "0001011", 7, 0.5f, 0.5f, -1, true},
        {R"(bypass="1")", 0x10001, "0001011", 7, 0.5f, 0.5f, -1, true},
        {R"(automatable="0")", 0, "0001011", 7, 0.5f, 0.5f, -1, true},
        {R"(midicc="1")", 0x10, "0001011", 7, 0.5f, 0.5f, -1, true},
        {R"(bypass="1" automatable="0")", 0, "0001011", 7, 0.5f, 0.5f, -1, true},
        {R"(notsetmodified="1")", 1, "1001000", 7, 0.5f, 0.5f, -1, true},
        {R"(notsetmodified="1" savedinstate="1")", 1, "1001001", 7, 0.5f, 0.5f, -1, true},
        {R"(savedinpreffile="1" resetonload="1" sendatendloading="1" transmittedtoprocessor="0")", 1, "0110111", 7,
         0.5f, 0.5f, -1, true},
        {R"(unit="dB")", 1, "0001011", 3, 0.5f, 0.5f, -1, true},
        {R"(defaultvalnorm="0.25")", 1, "0001011", 7, 0.25f, 0.25f, -1, true},
        {R"(defaultvalnorm="0.25" resetvalnorm="0.75")", 1, "0001011", 7, 0.25f, 0.75f, -1, true},
        {R"(defaultvalnorm="junk")", 1, "0001011", 7, 0.0f, 0.0f, -1, true},
        {R"(singleid="7")", 1, "0001011", 7, 0.5f, 0.5f, 7, true},
        {R"(midiassignable="0" ignoreonload="x" datadefault="y" unknown="z")", 1, "0001011", 7, 0.5f, 0.5f, -1, false},
    };
    for (const AttributeCase& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        const ParameterDescriptor d =
            ReadOne(std::string(R"(<param paramid="0" name="P" processor_instance="Main" )") + c.attributes + "/>");
        EXPECT_EQ(d.mVstFlags, c.vstFlags);
        EXPECT_EQ(Flags(d), c.flags);
        EXPECT_EQ(d.mUnit, c.unit);
        EXPECT_FLOAT_EQ(d.mData.GetFloat(), c.value);
        EXPECT_FLOAT_EQ(d.mResetValue, c.reset);
        EXPECT_EQ(d.mSingleId, c.singleId);
        EXPECT_EQ(d.mMidiAssignable, c.midiAssignable);
    }
}

TEST_F(ReaderTest, MappingDataAndInternalParameters)
{
    const ParameterDescriptor curved = ReadOne(
        R"x(<param paramid="0" name="P" processor_instance="Main" mapping="X(2)" mapping-min="0" mapping-max="100"
             vstunitid="3" resetable="1"/>)x");
    // With bounds 0..100 and "X(2)", 0.5 maps to 25, that is 100 × 0.5².
    EXPECT_FLOAT_EQ(curved.mMapping.ToPlain(0.5f), 25.0f);
    EXPECT_EQ(curved.mMapping.GetPrecision(), -1);
    EXPECT_EQ(curved.mVstUnitId, 3);
    EXPECT_TRUE(curved.mResetable);

    const ParameterDescriptor linear =
        ReadOne(R"(<param paramid="0" name="P" processor_instance="Main" mapping-min="-1" mapping-max="1"/>)");
    // Linear: −1 + 2 × 0.75 = 0.5.
    EXPECT_FLOAT_EQ(linear.mMapping.ToPlain(0.75f), 0.5f);

    const ParameterDescriptor data =
        ReadOne(R"(<param paramid="0" name="Blob" processor_instance="Main" datasize="16" datatype="bytes"/>)",
                ContentLoader::TableKind::kInternal);
    // datasize gives a 16-byte data block, which is neither a list nor MIDI-assignable in the
    // internal table.
    ASSERT_TRUE(data.mData.IsData());
    EXPECT_EQ(data.mData.GetDataSize(), 16u);
    EXPECT_FALSE(data.mIsList);
    EXPECT_FALSE(data.mMidiAssignable);
    EXPECT_EQ(data.mProcessorIndex, 0);
}
}
