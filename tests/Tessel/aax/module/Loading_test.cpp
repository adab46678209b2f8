// How an instance of the module finds and accepts the hosted plug-in, through dlopen and the test modules:
// the candidate places in order (one "VST file not found on " line per miss), a folder that is no module, the
// maker's name in any case, the product code of the VST2 form, and the parameters an accepted plug-in gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FourCharCode.h"
#include "tests/Tessel/aax/module/TesselSandbox.h"

namespace AaxTest
{
namespace
{
constexpr const char* kMissLine = "VST file not found on ";

int HostedParameters(const std::string& kind)
{
    return kind == "vst" ? FakeVst2::kDefaultParameters : FakeVst3::kParameterCount;
}

class LoadingTest : public ::testing::TestWithParam<const char*>
{
protected:
    FakeKnobs knobs;
};

// The module placed at each place in turn (and nowhere): the places before it are each missed once, in order
// (the resources place is only a candidate when it holds the file), and the plug-in there gives its parameters.
TEST_P(LoadingTest, CandidatesInOrderWithOneLinePerMiss)
{
    const std::string kind = GetParam();
    ASSERT_TRUE(knobs.vst2.IsOpen() && knobs.vst3.IsOpen());
    std::vector<Place> places = TesselSandbox::AllPlaces();
    for (size_t found = 0; found <= places.size(); ++found)
    {
        const bool none = found == places.size();
        SCOPED_TRACE(none ? std::string("nowhere") : "place " + std::to_string(found));
        TesselSandbox sandbox(kind);
        if (!none)
            sandbox.PlaceHosted(places[found]);
        std::vector<std::string> misses;
        for (size_t p = 1; p < found; ++p)
            misses.push_back(kMissLine + sandbox.PathOf(places[p]));
        {
            AaxModule module(sandbox.ModulePath());
            AaxInstance instance(module);
            ASSERT_TRUE(instance.IsValid()) << instance.Error();
            EXPECT_EQ(instance.ParameterIDs(), ExpectedIDs(none ? 0 : HostedParameters(kind)));
        }
        EXPECT_EQ(sandbox.LogWith(kMissLine), misses);
        // Nothing found: the host object has no plug-in and so no vendor.
        EXPECT_EQ(sandbox.LogWith("WARNING !!! Plugins not enabled, coming from").size(), none ? 1u : 0u);
    }
}

// A folder under the module's name is no module (and, for the VST3 form, a folder without the bundle's module
// is no bundle): missed, and the next place is taken.
TEST_P(LoadingTest, AFolderThatIsNoModuleIsMissed)
{
    const std::string kind = GetParam();
    TesselSandbox sandbox(kind);
    std::filesystem::create_directories(sandbox.PathOf(Place::kVelmaroX86) + "/Contents");
    sandbox.PlaceHosted(Place::kVstPlugins);
    {
        AaxModule module(sandbox.ModulePath());
        AaxInstance instance(module);
        EXPECT_EQ(instance.ParameterIDs(), ExpectedIDs(HostedParameters(kind)));
    }
    EXPECT_EQ(sandbox.LogWith(kMissLine), std::vector<std::string>{kMissLine + sandbox.PathOf(Place::kVelmaroX86)});
}

INSTANTIATE_TEST_SUITE_P(BothKinds, LoadingTest, ::testing::Values("vst3", "vst"));

// What a refused plug-in leaves: only the master bypass, an empty 'Lumb' chunk, silent outputs.
void ExpectRefused(AaxInstance& instance)
{
    EXPECT_EQ(instance.ParameterIDs(), ExpectedIDs(0));
    uint32_t size = 1;
    EXPECT_EQ(instance.Effect()->GetChunkSize(LumbChunkID(), &size), 0);
    EXPECT_EQ(size, 0u);
    instance.GetBlock().FillOutputs(0.5f);
    ASSERT_TRUE(instance.RenderBlock());
    for (const auto& channel : instance.GetBlock().outputs)
        ASSERT_EQ(channel, std::vector<float>(channel.size(), 0.f));
}

// The maker's name is compared without case; a longer vendor text is another maker.
TEST(VendorTest, MakerNameInAnyCaseOnly)
{
    FakeKnobs knobs;
    ASSERT_TRUE(knobs.vst3.IsOpen());
    struct Case
    {
        std::string vendor;
        bool accepted;
    };
    const Case cases[] = {{"Velmaro", true}, {"VELMARO", true}, {"velmaro", true}, {"Velmaro Inc", false}, {"", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("vendor \"" + c.vendor + "\"");
        knobs.vst3.Reset();
        // An empty text sets the bundle's own; one zero byte gives an empty vendor.
        knobs.vst3.SetVendor(c.vendor.empty() ? "\0" : c.vendor.c_str(), c.vendor.empty() ? 1 : c.vendor.size());
        TesselSandbox sandbox("vst3");
        sandbox.PlaceHosted(Place::kVelmaroX86);
        {
            AaxModule module(sandbox.ModulePath());
            AaxInstance instance(module);
            if (c.accepted)
            {
                EXPECT_EQ(instance.ParameterIDs(), ExpectedIDs(FakeVst3::kParameterCount));
            }
            else
            {
                ExpectRefused(instance);
            }
        }
        std::string lower = c.vendor;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(sandbox.LogWith("WARNING !!! Plugins not enabled, coming from "),
                  c.accepted ? std::vector<std::string>{}
                             : std::vector<std::string>{"WARNING !!! Plugins not enabled, coming from " + lower});
        EXPECT_EQ(sandbox.LogWith("## Vendor   : "), std::vector<std::string>{"## Vendor   : " + c.vendor});
    }
}

// The VST2 form's unique ID: none (0) or the product code passes, any other is refused.
TEST(ProductCodeTest, Vst2UniqueIdMustBeTheProductCode)
{
    FakeKnobs knobs;
    ASSERT_TRUE(knobs.vst2.IsOpen());
    struct Case
    {
        int32_t id;
        bool accepted;
    };
    const Case cases[] = {{static_cast<int32_t>(Velmaro::Platform::FourCharCode("Lumb")), true},
                          {0, true},
                          {FakeVst2::kDefaultUniqueId, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        knobs.vst2.SetUniqueId(c.id);
        TesselSandbox sandbox("vst");
        sandbox.PlaceHosted(Place::kVstPlugins);
        {
            AaxModule module(sandbox.ModulePath());
            AaxInstance instance(module);
            if (c.accepted)
            {
                EXPECT_EQ(instance.ParameterIDs(), ExpectedIDs(FakeVst2::kDefaultParameters));
            }
            else
            {
                ExpectRefused(instance);
            }
        }
        EXPECT_EQ(sandbox.LogWith("WARNING !!! AAX Plugins product ID different of VST unique id ").size(),
                  c.accepted ? 0u : 1u);
        if (!c.accepted)
        {
            EXPECT_EQ(sandbox.LogWith("[LOG] ## VSTUniqueID = "),
                      std::vector<std::string>{"[LOG] ## VSTUniqueID = " + std::to_string(c.id)});
            // The product code's bytes in memory order.
            EXPECT_EQ(sandbox.LogWith("[LOG] ## cWrapper_ProductID = "),
                      std::vector<std::string>{"[LOG] ## cWrapper_ProductID = bmuL"});
        }
    }
}
} // namespace
} // namespace AaxTest
