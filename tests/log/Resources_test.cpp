/*
 * Tests Resources: building an ordered list of search folders from a ProgramData folder and a
 * module path, finding files in that list under several look-up kinds, and the resources and user
 * data folders. Most tests use a TestResources object of their own on a BundleFixture, a fake
 * bundle whose module file holds only text, so the process-wide instance is touched only by the
 * lazy-filling tests. CurrentDirectory moves the working directory so the empty search entry,
 * which stands for the current directory, can be planted with files. LogCapture records log output
 * so tests can check what was written and how often.
 */
#include "log/Resources.h"

#include "log/CLog.h"
#include "log/PathTools.h"
#include "tests/basictools/TestHelpers.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

using lumbra_test::LogCapture;
using lumbra_test::TempFolder;
using lumbra_test::WriteFile;
using Velmaro::Resources;

namespace
{
// A registry of its own per test; the process-wide one is used only where its lazy filling is the point.
class TestResources : public Resources
{
};

// Runs with the current directory moved into a folder and moved back afterwards.
class CurrentDirectory
{
public:
    // Saves the current directory before moving; the destructor moves back even when an assertion
    // ends the test early.
    explicit CurrentDirectory(const std::string& inFolder) : mSaved(std::filesystem::current_path())
    {
        std::filesystem::current_path(inFolder);
    }
    ~CurrentDirectory() { std::filesystem::current_path(mSaved); }

private:
    std::filesystem::path mSaved;
};

// A bundle in a temporary folder, with a separate ProgramData and current directory.
struct BundleFixture
{
    TempFolder root;
    // Members initialise in declaration order, so root exists before these paths are built from
    // it; binary ends in '/' so names append directly.
    const std::string bundle = root / "lumbra_vst3.vst3";
    const std::string binary = bundle + "/Contents/x86_64-linux/";
    const std::string module = binary + "lumbra_vst3.so";
    const std::string programData = root / "programdata";
    const std::string cwd = root / "cwd";

    // The seven defaults InitSearchFolders must yield, in search order: the module's folder, its
    // resources subfolder, Contents/resources reached as "../resources/", Contents itself, the
    // current directory as an empty entry, then the product folder under ProgramData and its
    // resources subfolder.
    std::vector<std::string> ExpectedFolders() const
    {
        return {binary,
                binary + "resources/",
                binary + "../resources/",
                binary + "../",
                "",
                programData + "/Velmaro/lumbra_vst3/",
                programData + "/Velmaro/lumbra_vst3/resources/"};
    }

    BundleFixture()
    {
        // The product name lumbra_vst3 is taken from this file's name without its extension.
        WriteFile(module, "not really code");
        std::filesystem::create_directories(cwd);
        std::filesystem::create_directories(programData);
    }
};
} // namespace

TEST(Resources, SearchFoldersOfABundleInOrder)
{
    LogCapture log({"description"});
    BundleFixture f;
    TestResources resources;
    ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
    EXPECT_EQ(resources.GetSearchFolders(), f.ExpectedFolders());
    EXPECT_EQ(resources.GetProductName(), "lumbra_vst3");
    EXPECT_TRUE(log.Contains("| notice | [CONF] productname:lumbra_vst3"));
    EXPECT_TRUE(log.Contains("[CONF] Get Current Binary Folder absolute path:" + f.binary));
    EXPECT_TRUE(
        log.Contains("[CONF] Get Program Data Product Absolute path:" + f.programData + "/Velmaro/lumbra_vst3/"));

    // Filled once: a second initialisation adds nothing.
    ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
    // Still seven entries after the second call, so defaults are not appended twice.
    EXPECT_EQ(resources.GetSearchFolders().size(), 7u);
}

TEST(Resources, FirstFolderHoldingTheFileWins)
{
    BundleFixture f;
    // The empty entry resolves against the current directory, so it is moved to f.cwd, where the
    // loop writes that entry's copies.
    CurrentDirectory inCwd(f.cwd);
    TestResources resources;
    ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
    const std::vector<std::string> folders = f.ExpectedFolders();

    // The file is placed in folder `first` and every later one; the look-up must answer folder `first`.
    for (size_t first = 0; first < folders.size(); ++first)
    {
        // A new name per round: copies of earlier rounds' names, which sit in earlier folders,
        // cannot answer this round's look-up.
        const std::string name = "data" + std::to_string(first) + ".xml";
        for (size_t i = first; i < folders.size(); ++i)
            WriteFile((folders[i].empty() ? f.cwd + "/" : folders[i]) + name, "x");

        LogCapture log({"description"});
        std::string full = "unchanged";
        ASSERT_TRUE(resources.FindFile(name, full)) << name;
        // For the empty entry the answer is the bare name, e.g. round 4 expects "data4.xml", not a
        // path under f.cwd.
        EXPECT_EQ(full, folders[first] + name);
        EXPECT_TRUE(log.Contains("| info   | [CONF] File found on " + folders[first] + name));
    }
}

TEST(Resources, NotFoundListsEveryCandidateAndLeavesThePath)
{
    LogCapture log({"description"});
    BundleFixture f;
    CurrentDirectory inCwd(f.cwd);
    TestResources resources;
    ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
    // Folders do not count as files.
    std::filesystem::create_directories(f.binary + "skin.xml");

    std::string full = "unchanged";
    // On failure full is left alone and one warning lists every candidate, one per line in search
    // order, the current directory's as the bare name.
    EXPECT_FALSE(resources.FindFile("skin.xml", full));
    EXPECT_EQ(full, "unchanged");
    std::string expected = "| warning | [CONF] File not found on ";
    for (const std::string& folder : f.ExpectedFolders())
        expected += folder + "skin.xml\n";
    EXPECT_TRUE(log.Contains(expected));
}

TEST(Resources, NativeCodeAndConfigurationAreNeverTakenFromTheCurrentDirectory)
{
    // Both kinds skip the empty current-directory entry: the default look-up finds the planted
    // log.conf as the bare name, these kinds do not, and no candidate line names it.
    for (const auto lookup : {Resources::eLookup::kNativeCode, Resources::eLookup::kConfiguration})
    {
        LogCapture log({"description"});
        BundleFixture f;
        CurrentDirectory inCwd(f.cwd);
        TestResources resources;
        ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
        WriteFile(f.cwd + "/log.conf", "planted");

        std::string full;
        EXPECT_TRUE(resources.FindFile("log.conf", full));
        EXPECT_EQ(full, "log.conf");

        full = "unchanged";
        log.Clear();
        EXPECT_FALSE(resources.FindFile("log.conf", full, lookup));
        EXPECT_EQ(full, "unchanged");
        EXPECT_FALSE(log.Contains("on log.conf\n"));
        EXPECT_FALSE(log.Contains("\nlog.conf\n"));

        // The installed copy in the product folder is found; once a copy lands in
        // Contents/resources, reached as binary + "../resources/", that one wins because its
        // folder comes earlier.
        WriteFile(f.programData + "/Velmaro/lumbra_vst3/log.conf", "installed");
        EXPECT_TRUE(resources.FindFile("log.conf", full, lookup));
        EXPECT_EQ(full, f.programData + "/Velmaro/lumbra_vst3/log.conf");
        WriteFile(f.bundle + "/Contents/resources/log.conf", "installed");
        EXPECT_TRUE(resources.FindFile("log.conf", full, lookup));
        EXPECT_EQ(full, f.binary + "../resources/log.conf");
    }
}

// The logger reads ProgramData + "/Velmaro/log.conf" at start: a configuration look-up finds it there too, after
// the product's own folders, so both agree on where log.conf lives.
TEST(Resources, AConfigurationLookUpEndsInTheLoggersOwnFolder)
{
    BundleFixture f;
    // Points CLog::GetFixedConfPath at this ProgramData for the test's duration.
    lumbra_test::ScopedEnv data("XDG_DATA_HOME", f.programData);
    TestResources resources;
    ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
    WriteFile(f.programData + "/Velmaro/log.conf", "gui debug\n");
    ASSERT_EQ(CLog::GetFixedConfPath(), f.programData + "/Velmaro/log.conf");

    std::string full;
    // Only the configuration kind reaches the logger's folder; the native-code kind does not find
    // the same file.
    EXPECT_TRUE(resources.FindFile("log.conf", full, Resources::eLookup::kConfiguration));
    EXPECT_EQ(full, f.programData + "/Velmaro/log.conf");
    EXPECT_FALSE(resources.FindFile("log.conf", full, Resources::eLookup::kNativeCode));
    // A product folder's file still comes first.
    WriteFile(f.bundle + "/Contents/resources/log.conf", "gui debug\n");
    EXPECT_TRUE(resources.FindFile("log.conf", full, Resources::eLookup::kConfiguration));
    EXPECT_EQ(full, f.binary + "../resources/log.conf");
}

TEST(Resources, AFifoOrDeviceUnderTheNameIsPassedOverWithoutBlocking)
{
    BundleFixture f;
    TestResources resources;
    ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
    // A FIFO in the first folder and a link to /dev/zero in the second must be passed over, not
    // read, so the search reaches the regular file in the product folder.
    ASSERT_EQ(::mkfifo((f.binary + "skin.xml").c_str(), 0600), 0);
    std::filesystem::create_directories(f.binary + "resources");
    ASSERT_EQ(::symlink("/dev/zero", (f.binary + "resources/skin.xml").c_str()), 0);
    WriteFile(f.programData + "/Velmaro/lumbra_vst3/skin.xml", "x");

    std::string full;
    EXPECT_TRUE(resources.FindFile("skin.xml", full));
    EXPECT_EQ(full, f.programData + "/Velmaro/lumbra_vst3/skin.xml");
    full = "unchanged";
    // Named by absolute path, the FIFO is refused too and full keeps its value.
    EXPECT_FALSE(resources.FindFile(f.binary + "skin.xml", full));
    EXPECT_EQ(full, "unchanged");
}

TEST(Resources, AbsoluteNameIsTakenAsItIs)
{
    BundleFixture f;
    TestResources resources;
    ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
    const std::string absolute = f.root / "elsewhere/contents.xml";
    WriteFile(absolute, "x");
    // This copy would be found if the absolute name were appended to a search folder.
    WriteFile(f.binary + absolute, "a copy under the module folder must not be found");

    for (const auto lookup : {Resources::eLookup::kAnyFile, Resources::eLookup::kNativeCode})
    {
        std::string full;
        EXPECT_TRUE(resources.FindFile(absolute, full, lookup));
        EXPECT_EQ(full, absolute);
        full = "unchanged";
        EXPECT_FALSE(resources.FindFile(absolute + ".missing", full, lookup));
        EXPECT_EQ(full, "unchanged");
    }
}

TEST(Resources, LazyFillingRunsOnceUnderConcurrentFirstUse)
{
    TempFolder programData;
    // Set before Kill so the recreated process-wide instance fills its folders from this temporary
    // ProgramData.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", programData.Path().c_str(), 1), 0);
    Resources::Kill();
    LogCapture log({"description"});

    const int kThreads = 8;
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<bool>> results;
    for (int i = 0; i < kThreads; ++i)
        results.push_back(std::async(std::launch::async, [start] {
            start.wait();
            std::string full;
            // The first of these calls to arrive fills the folder list lazily; all eight race for
            // it.
            return Resources::GetInstance()->FindFile("no-such-file.txt", full);
        }));
    go.set_value();
    for (auto& result : results)
        EXPECT_FALSE(result.get());

    const std::string module = Velmaro::GetModuleFilePath();
    const std::string product = Velmaro::RemoveExtension(Velmaro::GetFileNameOfPath(module));
    const std::vector<std::string> folders = Resources::GetInstance()->GetSearchFolders();
    ASSERT_EQ(folders.size(), 7u);
    EXPECT_EQ(folders[0], Velmaro::GetParentFolderPath(module) + "/");
    EXPECT_EQ(folders[5], programData.Path() + "/Velmaro/" + product + "/");
    // Filling logs once: one product name and one ProgramData line despite eight callers, while
    // each failed look-up logs its own warning.
    EXPECT_EQ(log.Count("[CONF] productname:"), 1u);
    EXPECT_EQ(log.Count("| info   | [CONF] ProgramData Path : " + programData.Path()), 1u);
    EXPECT_EQ(log.Count("[CONF] File not found on "), static_cast<size_t>(kThreads));
    Resources::Kill();
}

TEST(Resources, ResourcesFolder)
{
    LogCapture log({"description"});
    TestResources resources;
    // Before any folder is set the getter returns empty and logs an error.
    EXPECT_EQ(resources.GetResourcesFolder(), "");
    EXPECT_TRUE(log.Contains("| error  | Resources Folder not yet defined"));

    resources.SetResourcesFolder("/first/resources");
    // The last set wins.
    resources.SetResourcesFolder("/last/resources");
    EXPECT_EQ(resources.GetResourcesFolder(), "/last/resources");
}

TEST(Resources, UserDataFolderIsCreatedOwnerOnlyBesideTheBundle)
{
    BundleFixture f;
    TestResources resources;
    ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
    const std::string userData = f.programData + "/Velmaro/lumbra_vst3/";
    // The user data folder is the product folder under ProgramData.
    EXPECT_EQ(resources.GetUserDataFolder(), userData);

    std::string made;
    ASSERT_TRUE(resources.CreateUserDataFolder("preset/User", made));
    EXPECT_EQ(made, userData + "preset/User/");
    // Every level created, the Velmaro folder included, has exactly the owner's read, write and
    // execute bits and none for group or others.
    for (const std::string& level : {f.programData + "/Velmaro", userData, userData + "preset/User"})
        EXPECT_EQ(std::filesystem::status(level).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << level;
    // An empty name gives the user data folder itself.
    ASSERT_TRUE(resources.CreateUserDataFolder("", made));
    EXPECT_EQ(made, userData);

    // A file where a folder should be: refused and logged, nothing thrown.
    WriteFile(userData + "tmp", "x");
    LogCapture log({"description"});
    EXPECT_FALSE(resources.CreateUserDataFolder("tmp", made));
    EXPECT_TRUE(log.Contains("tmp"));
}

// A user data folder that cannot be made: every reader of it learns so, but the log says it once, with why.
TEST(Resources, NoUserDataFolderIsSaidOnce)
{
    LogCapture log({"description", "preset", "gui"});
    BundleFixture f;
    const std::string blocker = f.root / "blocker";
    // A regular file given as ProgramData makes every folder under it impossible to create, yet
    // InitSearchFolders still succeeds.
    WriteFile(blocker, "a file where the data folder should be");
    TestResources resources;
    ASSERT_TRUE(resources.InitSearchFolders(blocker, f.module));
    // Drops the initialisation output so the counts below cover only the four calls.
    log.Clear();
    std::string made;
    EXPECT_FALSE(resources.CreateUserDataFolder("tmp", made));
    EXPECT_FALSE(resources.CreateUserDataFolder("", made));
    resources.ReportNoUserDataFolder("preset");
    resources.ReportNoUserDataFolder("gui");
    EXPECT_EQ(log.Count("no user data folder"), 1u);
    EXPECT_EQ(log.Count("[CONF] "), 1u);
}

TEST(Resources, AddedFoldersGoInFrontAndBecomeTheResourcesFolder)
{
    BundleFixture f;
    TestResources resources;
    ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
    const std::vector<std::string> defaults = f.ExpectedFolders();

    struct Step
    {
        std::string folder;
        std::vector<std::string> front; // the list's first entries afterwards
        std::string resourcesFolder;
    };
    // Each added folder goes to the front, gains a trailing '/' when missing and becomes the
    // resources folder: "/P/data" becomes "/P/data/". The seven defaults stay behind the added
    // folders, unchanged.
    const std::vector<Step> steps = {
        {"/P/data", {"/P/data/"}, "/P/data/"},
        {"/P/data/resources", {"/P/data/resources/", "/P/data/"}, "/P/data/resources/"},
        // Already ending in "/": no second one.
        {"/Q/", {"/Q/", "/P/data/resources/"}, "/Q/"},
        // Only "/" counts as the separator.
        {"/R\\", {"/R\\/", "/Q/"}, "/R\\/"},
        // Empty: nothing changes.
        {"", {"/R\\/", "/Q/"}, "/R\\/"},
    };
    size_t added = 0;
    for (const Step& step : steps)
    {
        resources.AddSearchFolder(step.folder);
        added += step.folder.empty() ? 0 : 1;
        const std::vector<std::string> folders = resources.GetSearchFolders();
        ASSERT_EQ(folders.size(), defaults.size() + added) << step.folder;
        for (size_t i = 0; i < step.front.size(); ++i)
            EXPECT_EQ(folders[i], step.front[i]) << step.folder;
        // The entries after the added ones must still be exactly the defaults.
        EXPECT_EQ(std::vector<std::string>(folders.begin() + static_cast<long>(added), folders.end()), defaults);
        EXPECT_EQ(resources.GetResourcesFolder(), step.resourcesFolder) << step.folder;
    }
}

TEST(Resources, AddingToAnEmptyListSeedsTheDefaultsFirst)
{
    TempFolder programData;
    ASSERT_EQ(::setenv("XDG_DATA_HOME", programData.Path().c_str(), 1), 0);
    // Without InitSearchFolders, AddSearchFolder seeds the seven defaults first, the last being
    // the ProgramData product folder's resources subfolder; an empty folder adds nothing more and
    // leaves the resources folder unset, a real one lands in front.
    for (const std::string folder : {"", "/P/data"})
    {
        LogCapture log({"description"});
        TestResources resources;
        resources.AddSearchFolder(folder);
        const std::vector<std::string> folders = resources.GetSearchFolders();
        ASSERT_EQ(folders.size(), folder.empty() ? 7u : 8u) << folder;
        EXPECT_EQ(folders.back(), folders[folders.size() - 2] + "resources/");
        if (folder.empty())
        {
            // The resources folder stays as it was.
            EXPECT_EQ(resources.GetResourcesFolder(), "");
            EXPECT_TRUE(log.Contains("Resources Folder not yet defined"));
        }
        else
        {
            EXPECT_EQ(folders.front(), "/P/data/");
        }
    }
}

TEST(Resources, BundleLookupTakesAFolderOrALinkToOneNeverTheCurrentDirectory)
{
    BundleFixture f;
    CurrentDirectory inCwd(f.cwd);
    TestResources resources;
    ASSERT_TRUE(resources.InitSearchFolders(f.programData, f.module));
    const std::string real = f.root / "installed/lumbra_vst3.vst3";
    std::filesystem::create_directories(real);
    std::filesystem::create_directory_symlink(real, f.cwd + "/Product.vst3");

    std::string full = "unchanged";
    // The bundle look-up skips the current-directory entry, so the link in f.cwd is not found.
    EXPECT_FALSE(resources.FindFile("Product.vst3", full, Resources::eLookup::kNativeBundle));
    EXPECT_EQ(full, "unchanged");

    // A regular file of that name is no bundle; a link to a bundle folder is.
    WriteFile(f.binary + "Product.vst3", "not a folder");
    // Added before the folder exists; the folder is created afterwards, and the look-up still
    // searches it first.
    resources.AddSearchFolder(f.root / "data/resources");
    std::filesystem::create_directories(f.root / "data/resources");
    std::filesystem::create_directory_symlink(real, f.root / "data/resources/Product.vst3");
    EXPECT_TRUE(resources.FindFile("Product.vst3", full, Resources::eLookup::kNativeBundle));
    // The answer is the link's own path, not the folder it points to.
    EXPECT_EQ(full, f.root / "data/resources/Product.vst3");

    // Absolute: as it is, when it is a folder.
    EXPECT_TRUE(resources.FindFile(real, full, Resources::eLookup::kNativeBundle));
    EXPECT_EQ(full, real);
    full = "unchanged";
    // An absolute path naming a regular file is refused for bundles and full is left alone.
    EXPECT_FALSE(resources.FindFile(f.binary + "Product.vst3", full, Resources::eLookup::kNativeBundle));
    EXPECT_EQ(full, "unchanged");
}
