// Loading: the bundle block, the module candidates and the one chosen, the host object by kind, the maker and
// product checks, and the end of an instance (the logger stays while another instance lives).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/Tessel/aax/unit/TesselFakes.h"

namespace TesselTest
{
namespace
{
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class TesselLoadTest : public TesselFixture
{
protected:
    // Collects fakehost warnings that start with the miss prefix (rfind at position 0 is a
    // starts-with test) and keeps only the path after it.
    std::vector<std::string> Misses() const
    {
        std::vector<std::string> misses;
        for (const std::string& message : Messages("fakehost", "warning"))
            if (message.rfind("VST file not found on ", 0) == 0)
                misses.push_back(message.substr(std::strlen("VST file not found on ")));
        return misses;
    }
    // The four Program Files candidates for a file name.
    std::vector<std::string> ProgramFilesCandidates(const std::string& file) const
    {
        return {programFilesX86 / ("Velmaro/Lumbra Q/x64/" + file), programFiles / ("VstPlugins/" + file),
                programFiles / ("Common Files/" + file), programFiles / ("Steinberg/VstPlugins/" + file)};
    }
};

TEST_F(TesselLoadTest, BundleBlockNamesTheBuildAndTheFormOfThePlugIn)
{
    // For each kind the log is attached again and the sink cleared, so the first ten notices are
    // the banner written by this instance's load.
    for (const std::string kind : {"vst3", "vst"})
    {
        SCOPED_TRACE(kind);
        AttachLog();
        sink.Clear();
        KindParameters parameters(kind);
        const std::vector<std::string> notices = Messages("fakehost", "notice");
        // The seventh banner line gives the module file's extension: "so" for the vst kind and
        // "vst3" otherwise.
        ASSERT_GE(notices.size(), 10u);
        EXPECT_THAT(std::vector<std::string>(notices.begin(), notices.begin() + 10),
                    ElementsAre("########################################", "###########   Bundle Info   ############",
                                "########################################",
                                "## Bundle id           : com.velmaro.aax.Lumbra-Q", "## AAX Wrapper Version : 1.1.0",
                                "## VST Plugin          : Lumbra Q",
                                "## File extension      : " + std::string(kind == "vst" ? "so" : "vst3"),
                                "## AAX Unique ID       : 1282764130", "## Git Revision        : e04dd84",
                                "########################################"));
        // The log.conf among the resources configured the logger.
        EXPECT_EQ(CountLogged("fakehost", "Config file : " + resources / "log.conf"), 1u);
    }
}

TEST_F(TesselLoadTest, CandidatesInOrderEachMissLoggedOnce)
{
    struct Case
    {
        const char* name;
        std::string kind;
        // Made before loading, relative to the folders: "R:" resources, "X:" Program Files (x86), "P:" Program Files.
        std::vector<std::string> bundles;
        std::vector<std::string> files;
        std::vector<std::string> plainFolders;
        int chosen; // index into the expected candidates, -1: none
        // True only when a module exists under the resources folder; only then is that path
        // expected as the first candidate.
        bool resourcesHit;
    };
    // In "a folder without a module is passed over", plain folders sit at candidates 0 and 1 and
    // the bundle at 2, so 2 is chosen after two misses.
    const std::vector<Case> cases = {
        {"nothing anywhere", "vst3", {}, {}, {}, -1, false},
        {"resources bundle first", "vst3", {"R:x64/Lumbra Q.vst3", "P:VstPlugins/Lumbra Q.vst3"}, {}, {}, 0, true},
        {"last Program Files folder", "vst3", {"P:Steinberg/VstPlugins/Lumbra Q.vst3"}, {}, {}, 3, false},
        {"a folder without a module is passed over",
         "vst3",
         {"P:Common Files/Lumbra Q.vst3"},
         {},
         {"X:Velmaro/Lumbra Q/x64/Lumbra Q.vst3", "P:VstPlugins/Lumbra Q.vst3"},
         2,
         false},
        {"VST2 module file", "vst", {}, {"P:VstPlugins/Lumbra Q.so"}, {}, 1, false},
        {"VST2 resources file", "vst", {}, {"R:x64/Lumbra Q.so"}, {}, 0, true},
        {"a folder named like the VST2 file is no module",
         "vst",
         {},
         {},
         {"X:Velmaro/Lumbra Q/x64/Lumbra Q.so"},
         -1,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fresh temporary folders for each case; the two environment variables point the Program
        // Files lookups at them.
        lumbra_test::TempFolder res;
        lumbra_test::TempFolder x86;
        lumbra_test::TempFolder x64;
        Velmaro::Resources::GetInstance()->AddSearchFolder(res.Path());
        lumbra_test::WriteFile(res / "log.conf", "fakehost debug\n");
        ::setenv("LUMBRA_PROGRAM_FILES_X86_DIR", x86.Path().c_str(), 1);
        ::setenv("LUMBRA_PROGRAM_FILES_DIR", x64.Path().c_str(), 1);
        // The first letter picks the root and substr(2) drops the two-character prefix, so
        // "P:VstPlugins/x.so" becomes x64 / "VstPlugins/x.so".
        const auto at = [&](const std::string& spec) {
            const std::string rest = spec.substr(2);
            return spec[0] == 'R' ? res / rest : spec[0] == 'X' ? x86 / rest : x64 / rest;
        };
        for (const std::string& b : c.bundles)
            MakeBundle(at(b));
        for (const std::string& f : c.files)
            lumbra_test::WriteFile(at(f), "module");
        for (const std::string& d : c.plainFolders)
            std::filesystem::create_directories(at(d));

        const std::string file = "Lumbra Q." + std::string(c.kind == "vst" ? "so" : "vst3");
        // The fixed search order: the x86 vendor folder first, then three folders under Program
        // Files.
        std::vector<std::string> expected = {x86 / ("Velmaro/Lumbra Q/x64/" + file), x64 / ("VstPlugins/" + file),
                                             x64 / ("Common Files/" + file), x64 / ("Steinberg/VstPlugins/" + file)};
        if (c.resourcesHit)
            expected.insert(expected.begin(), res / ("x64/" + file));
        // CandidatePaths takes the extension alone and returns the ordered list, with the
        // resources entry only when it exists.
        EXPECT_THAT(Tessel_Parameters::CandidatePaths(c.kind == "vst" ? "so" : "vst3"), ElementsAreArray(expected));

        AttachLog();
        sink.Clear();
        world.factoryPaths.clear();
        {
            KindParameters parameters(c.kind);
            // With no module anywhere the factory is still called once, with an empty path.
            const std::string chosen = c.chosen >= 0 ? expected[static_cast<size_t>(c.chosen)] : std::string();
            EXPECT_THAT(world.factoryPaths, ElementsAre(chosen));
            // Every candidate before the chosen one is logged once as a miss, in order; with none
            // chosen all of them are. In "last Program Files folder" the choice is 3, so three
            // misses.
            const size_t missed = c.chosen >= 0 ? static_cast<size_t>(c.chosen) : expected.size();
            EXPECT_THAT(Misses(), ElementsAreArray(expected.begin(), expected.begin() + static_cast<long>(missed)));
        }
    }
}

TEST_F(TesselLoadTest, LinksToABundleAndToAModuleAreFollowed)
{
    // A link named as the product to a bundle of another name: the bundle's own name names its module.
    MakeBundle(programFiles / "real/lumbra_vst3.vst3");
    std::filesystem::create_directories(programFiles / "VstPlugins");
    std::filesystem::create_directory_symlink(programFiles / "real/lumbra_vst3.vst3",
                                              programFiles / "VstPlugins/Lumbra Q.vst3");
    lumbra_test::WriteFile(programFiles / "real/module.so", "module");
    std::filesystem::create_directories(programFiles / "Common Files");
    std::filesystem::create_symlink(programFiles / "real/module.so", programFiles / "Common Files/Lumbra Q.so");

    EXPECT_EQ(Tessel_Parameters::ChooseModule({programFiles / "VstPlugins/Lumbra Q.vst3"}),
              programFiles / "VstPlugins/Lumbra Q.vst3");
    EXPECT_EQ(Tessel_Parameters::ChooseModule({programFiles / "Common Files/Lumbra Q.so"}),
              programFiles / "Common Files/Lumbra Q.so");
    // A dangling link and an unreadable module are misses.
    std::filesystem::create_symlink(programFiles / "gone.so", programFiles / "dangling.so");
    lumbra_test::WriteFile(programFiles / "locked.so", "module");
    std::filesystem::permissions(programFiles / "locked.so", std::filesystem::perms::none);
    // A process running as root can read the file despite its permissions, so there the locked
    // file is chosen.
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(Tessel_Parameters::ChooseModule({programFiles / "dangling.so", programFiles / "locked.so"}),
              root ? programFiles / "locked.so" : std::string());
}

TEST_F(TesselLoadTest, HostObjectByKind)
{
    {
        KindParameters vst("vst");
        KindParameters vst3("vst3");
        EXPECT_NE(vst.GetHost(), nullptr);
        EXPECT_NE(vst3.GetHost(), nullptr);
        // The factory records kind and owner in construction order; the owner is each instance
        // seen as its IEffectServices.
        EXPECT_THAT(world.factoryKinds, ElementsAre("vst", "vst3"));
        EXPECT_THAT(world.factoryOwners,
                    ElementsAre(static_cast<IEffectServices*>(&vst), static_cast<IEffectServices*>(&vst3)));
    }
    AttachLog();
    sink.Clear();
    world.factoryKinds.clear();
    {
        // An unknown kind never reaches the factory: the host is null and two errors are logged,
        // the second reporting the null host.
        KindParameters other("vst4");
        EXPECT_EQ(other.GetHost(), nullptr);
        EXPECT_TRUE(world.factoryKinds.empty());
        const std::vector<std::string> errors = Messages("fakehost", "error");
        EXPECT_THAT(errors, ElementsAre("Extension not well defined \n[LOG] ## VST_PLUGIN_NAME = Lumbra Q\n"
                                        "[LOG] ## file_extension = vst4",
                                        "Fakehost null."));
    }
}

TEST_F(TesselLoadTest, MakerAndProductChecks)
{
    struct Case
    {
        std::string vendor;
        int32_t id;
        bool accepted;
        std::string refusal;
    };
    // The vendor comparison ignores case, and the refusal message shows the vendor in lower case;
    // an ID of 0 is accepted, and so is the product code, while any other value, negative ones
    // included, is refused.
    const std::vector<Case> cases = {
        {"Velmaro", 0, true, ""},
        {"VELMARO", 0, true, ""},
        {"Velmaro", static_cast<int32_t>(kProductCode), true, ""},
        {"Velmaro Inc", 0, false, "WARNING !!! Plugins not enabled, coming from velmaro inc"},
        {"", 0, false, "WARNING !!! Plugins not enabled, coming from "},
        {"Velmaro", 1234, false,
         "WARNING !!! AAX Plugins product ID different of VST unique id \n[LOG] ## VSTUniqueID = 1234\n"
         "[LOG] ## cWrapper_ProductID = bmuL"},
        {"Velmaro", -5, false,
         "WARNING !!! AAX Plugins product ID different of VST unique id \n[LOG] ## VSTUniqueID = -5\n"
         "[LOG] ## cWrapper_ProductID = bmuL"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vendor + " " + std::to_string(c.id));
        world.knobs.vendor = c.vendor;
        world.knobs.uniqueID = c.id;
        AttachLog();
        sink.Clear();
        {
            std::lock_guard<std::mutex> lock(world.mutex);
            world.journal.clear();
        }
        KindParameters parameters("vst3");
        // An accepted host is constructed and initialised; a refused one is constructed and
        // destroyed at once, without Init.
        EXPECT_EQ(parameters.GetHost() != nullptr, c.accepted);
        if (c.accepted)
            EXPECT_THAT(world.Journal(), ElementsAre("FakeHost", "Init"));
        else
            EXPECT_THAT(world.Journal(), ElementsAre("FakeHost", "~FakeHost"));
        const std::vector<std::string> notices = Messages("fakehost", "notice");
        // The last five notices are the plug-in banner, printed on both paths, with the vendor and
        // ID exactly as supplied.
        EXPECT_THAT(std::vector<std::string>(notices.end() - 5, notices.end()),
                    ElementsAre("###########   Plugins Info   ###########", "## Vendor   : " + c.vendor,
                                "## Version  : V1.2.3", "## Unique ID: " + std::to_string(c.id),
                                "########################################"));
        if (c.accepted)
            EXPECT_TRUE(Messages("fakehost", "error").empty());
        else
            EXPECT_THAT(Messages("fakehost", "error"), ElementsAre(c.refusal));
    }
}

TEST_F(TesselLoadTest, EndQuitsThenDeletesAndTheLoggerGoesWithTheLastInstance)
{
    auto first = std::make_unique<KindParameters>("vst3");
    auto second = std::make_unique<KindParameters>("vst3");
    {
        std::lock_guard<std::mutex> lock(world.mutex);
        world.journal.clear();
    }
    sink.Clear();
    first.reset();
    // Ending an instance quits its host and then deletes it; the four destructor traces carry the
    // source file prefix and the step just completed.
    EXPECT_THAT(world.Journal(), ElementsAre("Quit", "~FakeHost"));
    const std::vector<std::string> traces = Messages("parameters", "info");
    ASSERT_EQ(traces.size(), 4u);
    const std::vector<std::string> tails = {"", " QUIT OK", " DELETE  OK", " NULL  OK"};
    for (size_t i = 0; i < traces.size(); ++i)
    {
        EXPECT_EQ(traces[i].rfind("Tessel_Parameters.cpp:", 0), 0u) << traces[i];
        EXPECT_NE(traces[i].find(" [ Tessel_Parameters::~Tessel_Parameters ] " + tails[i]), std::string::npos)
            << traces[i];
    }
    // The other instance still logs through the same logger.
    CLog::Log("fakehost", CLog::kError, "still here");
    EXPECT_EQ(CountLogged("fakehost", "still here"), 1u);

    second.reset();
    // A new logger, unconfigured and without the sink.
    CLog::Log("fakehost", CLog::kError, "after the last");
    EXPECT_EQ(CountLogged("fakehost", "after the last"), 0u);
    EXPECT_EQ(CLog::GetInstance()->GetCategoryLevel("fakehost"), -1);
}

TEST_F(TesselLoadTest, NoHostObjectEndsQuietly)
{
    // The host is refused and destroyed during loading, so ending the instance has no host to quit
    // or delete and the journal stays empty.
    world.knobs.vendor = "Other";
    auto parameters = std::make_unique<KindParameters>("vst3");
    {
        std::lock_guard<std::mutex> lock(world.mutex);
        world.journal.clear();
    }
    parameters.reset();
    EXPECT_TRUE(world.Journal().empty());
}
} // namespace
} // namespace TesselTest
