// The module's description through dlopen: what a scan records, in call order, and what a host that refuses a
// descriptor gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/Tessel/aax/module/TesselSandbox.h"

namespace AaxTest
{
namespace
{
// The journal one scan should produce, in call order: descriptor and component setup, the audio,
// MIDI, port and private data lines, sixteen aux output stems, then the property map, process
// procedure, effect and package.
std::vector<std::string> ExpectedDescription()
{
    std::vector<std::string> lines = {
        "NewDescriptor",
        "NewComponentDescriptor",
        "AddName \"Lumbra Q\"",
        "AddCategory 2048",
        "AddAudioIn 5",
        "AddAudioOut 6",
        "AddAudioBufferLength 7",
        "AddMIDINode 2 0 \"Lumbra Q\" 0xffff",
        "AddMIDINode 3 1 \"Lumbra Q\" 0xffff",
        "AddMIDINode 4 3 \"Lumbra Q\" 0xffff",
        "AddSampleRate 1",
        "AddDataInPort 0 4 1",
        "AddPrivateData 8 8 0",
    };
    // Stems OutputStem_0 to OutputStem_15, each with the same format.
    for (int i = 0; i < 16; ++i)
        lines.push_back("AddAuxOutputStem 0 0x10002 \"OutputStem_" + std::to_string(i) + "\"");
    const std::vector<std::string> tail = {
        "NewPropertyMap",
        "AddProperty 11 0x56656c6d", // 'Velm'
        "AddProperty 12 0x4c756d62", // 'Lumb'
        "AddProperty 60 0x1",
        "AddProperty 151 0x0",
        "AddProperty 51 0x10002",
        "AddProperty 52 0x10002",
        "AddProperty 13 0x4c756d62",
        "AddProperty 58 0x7fffffff",
        "AddProcessProc_Native proc=1 properties=1 init=0 background=0 selector=0",
        "AddComponent",
        "AddProcPtr 0",
        "AddProcPtr 1",
        "AddEffect \"com.velmaro.aax.Lumbra-Q\"",
        "SetManufacturerName \"Velmaro\"",
        "AddPackageName \"Lumbra Q\"",
        "SetPackageVersion 1",
    };
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

// The package lines end the journal even when a refused object cuts the description short.
const std::vector<std::string> kPackageLines = {"SetManufacturerName \"Velmaro\"", "AddPackageName \"Lumbra Q\"",
                                                "SetPackageVersion 1"};

class DescriptionTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(DescriptionTest, OneEffectInCallOrderWithItsFactoriesAndRenderProcedure)
{
    // One sandbox per kind, so each parameter value gets its own module and log.
    TesselSandbox sandbox(GetParam());
    {
        // The module lives only in this block, so its logger has written its file before the log
        // lines are counted below.
        AaxModule module(sandbox.ModulePath());
        ASSERT_TRUE(module.IsLoaded()) << module.Error();
        const Description& description = module.GetDescription();
        EXPECT_EQ(description.result, 0);
        EXPECT_EQ(description.lines, ExpectedDescription());
        EXPECT_EQ(description.effectID, "com.velmaro.aax.Lumbra-Q");
        EXPECT_NE(description.effectFactory, nullptr);
        EXPECT_NE(description.guiFactory, nullptr);
        EXPECT_NE(description.processProc, nullptr);
        // A second scan says the same.
        EXPECT_EQ(module.DescribeAgain().lines, description.lines);
        // The logger the scans started writes its file out when the module's last instance goes.
        AaxInstance instance(module, {48000.f, 64, InstanceSettings::Stage::kCreated});
    }
    // GetDescription and DescribeAgain each log one line, so the two scans give 2.
    EXPECT_EQ(sandbox.LogWith("GetEffectDescriptions").size(), 2u);
    EXPECT_EQ(sandbox.LogWith("Private data added").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, DescriptionTest, ::testing::Values("vst3", "vst"));

// A host that has no descriptor (or component, or property map) to give: a failure, no effect offered, the
// package named all the same.
TEST(DescriptionRefusedTest, NullDescriptorsFailWithoutAnEffect)
{
    TesselSandbox sandbox("vst3");
    AaxModule module(sandbox.ModulePath());
    ASSERT_TRUE(module.IsLoaded()) << module.Error();

    // Which host object is refused, and the journal line that shows the refusal.
    struct Case
    {
        const char* name;
        DescribeRefusals refusals;
        const char* refusedLine;
    };
    const Case cases[] = {
        {"descriptor", {true, false, false}, "NewDescriptor null"},
        {"component", {false, true, false}, "NewComponentDescriptor null"},
        {"property map", {false, false, true}, "NewPropertyMap null"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case rescans the same loaded module with just that one refusal.
        const Description description = module.DescribeAgain(c.refusals);
        EXPECT_EQ(description.result, Velmaro::Aax::kErrorNullObject);
        // At least three lines are needed before the last three can be taken for the package
        // check.
        ASSERT_GE(description.lines.size(), 3u);
        EXPECT_NE(std::find(description.lines.begin(), description.lines.end(), c.refusedLine),
                  description.lines.end());
        // The package is still named after the refusal.
        EXPECT_EQ(std::vector<std::string>(description.lines.end() - 3, description.lines.end()), kPackageLines);
        EXPECT_TRUE(description.effectID.empty());
        EXPECT_EQ(description.processProc, nullptr);
    }
    // The logger the scans started goes with the module's last instance.
    AaxInstance instance(module, {48000.f, 64, InstanceSettings::Stage::kCreated});
}
} // namespace
} // namespace AaxTest
