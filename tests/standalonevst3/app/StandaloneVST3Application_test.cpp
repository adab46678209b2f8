// The application's start-up steps before the host: the folders derived from the program file, the search
// order they give, the resources folder with and without "log.conf", and the system report's layout.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

#include "log/Resources.h"
#include "standalonevst3/src/app/StandaloneVST3Application.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using lumbra_test::TempFolder;
using lumbra_test::WriteFile;
using Velmaro::Resources;
using Velmaro::Standalone::StandaloneFolders;
using Velmaro::Standalone::StandaloneVST3Application;

namespace
{
// Each case's base is the folder three levels above the program file. For "/P/X/bin/prog" the
// parents are /P/X/bin, /P/X and /P, so the base is "/P". The doubled slash in the last case is
// expected to count as one level, and the blanks in the second case must survive untouched. Data
// and resources are the base plus "/data" and "/data/resources".
TEST(StandaloneFolders, ThreeLevelsUpIsTheBase)
{
    struct Case
    {
        const char* program;
        const char* base;
    };
    const Case cases[] = {
        {"/P/X/bin/prog", "/P"},
        {"/opt/Lumbra Q/bin/x86_64-linux/Lumbra Q", "/opt/Lumbra Q"},
        {"/root/a/b/Lumbra Q", "/root"},
        {"/P/X/bin//prog", "/P"},
    };
    for (const Case& c : cases)
    {
        const StandaloneFolders folders = StandaloneFolders::FromProgramPath(c.program);
        // Streaming the program path into each expectation names the failing row, since all cases
        // run in one test.
        EXPECT_EQ(folders.base, c.base) << c.program;
        EXPECT_EQ(folders.data, std::string(c.base) + "/data") << c.program;
        EXPECT_EQ(folders.resources, std::string(c.base) + "/data/resources") << c.program;
    }
}

// A program at <root>/bin/x86_64-linux/Lumbra Q with its ProgramData in <root>/programdata.
class ApplicationResources : public ::testing::Test
{
protected:
    // Every test starts from a new singleton whose search folders are rooted in this test's own
    // temporary folder.
    void SetUp() override { Reset(); }
    // Killing the singleton here keeps its folders, which point into a removed temporary folder,
    // from reaching later tests in the same process.
    void TearDown() override { Resources::Kill(); }

    // The old singleton is killed first, so InitSearchFolders runs on a fresh one. An ASSERT
    // inside this helper returns only from Reset, not from the calling test.
    void Reset()
    {
        Resources::Kill();
        ASSERT_TRUE(Resources::GetInstance()->InitSearchFolders(mRoot / "programdata", mProgram));
    }

    // mRoot must be declared before mProgram, because members are built in declaration order and
    // mProgram is made from mRoot.
    TempFolder mRoot;
    const std::string mProgram = mRoot / "bin/x86_64-linux/Lumbra Q";
};

TEST_F(ApplicationResources, SearchOrderStartsWithTheResourceThenTheDataFolder)
{
    // SetUpResources runs on the singleton that Reset prepared in SetUp. Only some of the nine
    // folders are checked: the resource folder first, the data folder second, the program's own
    // folder third, and the user data folder eighth.
    StandaloneVST3Application::SetUpResources(mProgram);
    const std::vector<std::string> folders = Resources::GetInstance()->GetSearchFolders();
    // The count is asserted before any indexing, so a shorter list stops the test instead of
    // reading past the vector.
    ASSERT_EQ(folders.size(), 9u);
    EXPECT_EQ(folders[0], mRoot / "data/resources/");
    EXPECT_EQ(folders[1], mRoot / "data/");
    EXPECT_EQ(folders[2], mRoot / "bin/x86_64-linux/");
    EXPECT_EQ(folders[7], mRoot / "programdata/Velmaro/Lumbra Q/");
    // The user data folder is the same path as the eighth search folder, with its trailing slash.
    EXPECT_EQ(Resources::GetInstance()->GetUserDataFolder(), mRoot / "programdata/Velmaro/Lumbra Q/");
}

TEST_F(ApplicationResources, ResourcesFolderIsWhereLogConfIsElseTheResourceFolder)
{
    struct Case
    {
        std::vector<std::string> confs; // relative to the root
        std::string resources;          // relative to the root
    };
    // Search order decides ties. In the first case both data/resources and data hold a "log.conf",
    // and data/resources wins because it is searched first.
    const std::vector<Case> cases = {
        {{"data/resources/log.conf", "data/log.conf"}, "data/resources"},
        {{"data/log.conf"}, "data"},
        {{"bin/x86_64-linux/log.conf"}, "bin/x86_64-linux"},
        // No "log.conf": never an empty folder.
        {{}, "data/resources"},
    };
    for (const Case& c : cases)
    {
        // The previous case's "log.conf" files are removed so they don't carry over. Only
        // programdata is kept.
        std::filesystem::remove_all(mRoot / "data");
        std::filesystem::remove_all(mRoot / "bin");
        for (const std::string& conf : c.confs)
            WriteFile(mRoot / conf, "description debug\n");
        // Each case rebuilds the singleton after its files are written and before SetUpResources
        // looks for "log.conf".
        Reset();
        StandaloneVST3Application::SetUpResources(mProgram);
        // Failures are labelled with the case's first "log.conf", or "none" for the fallback case.
        EXPECT_EQ(Resources::GetInstance()->GetResourcesFolder(), mRoot / c.resources)
            << (c.confs.empty() ? "none" : c.confs[0]);
    }
}

TEST_F(ApplicationResources, LogConfInTheCurrentDirectoryIsNotRead)
{
    // The temporary folder is declared before the directory change and outlives the change back,
    // so it is never removed while it is the current directory.
    const TempFolder cwd;
    WriteFile(cwd / "log.conf", "description debug\n");
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(cwd.Path());
    StandaloneVST3Application::SetUpResources(mProgram);
    std::filesystem::current_path(saved);
    // The current directory holds a "log.conf", yet the fallback resource folder is expected. So
    // the current directory is not among the places searched.
    EXPECT_EQ(Resources::GetInstance()->GetResourcesFolder(), mRoot / "data/resources");
}

TEST(ApplicationUserData, NamedAfterTheProductUnderAnyProgramFileName)
{
    const TempFolder root;
    // The old value is copied into a string before setenv, because setenv may overwrite the string
    // that getenv returned.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string previous = saved != nullptr ? saved : "";
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (root / "programdata").c_str(), 1), 0);
    // Nothing calls InitSearchFolders here, so SetUpResources builds the singleton alone and takes
    // ProgramData from XDG_DATA_HOME. The user data folder still carries the product name although
    // the program file is called "renamed copy".
    Resources::Kill();
    StandaloneVST3Application::SetUpResources(root / "bin/x86_64-linux/renamed copy");
    EXPECT_EQ(Resources::GetInstance()->GetUserDataFolder(), root / "programdata/Velmaro/Lumbra Q/");
    const std::vector<std::string> folders = Resources::GetInstance()->GetSearchFolders();
    ASSERT_EQ(folders.size(), 9u);
    EXPECT_EQ(folders[2], root / "bin/x86_64-linux/");
    // The singleton is killed and the variable is restored or removed, so later tests see the
    // environment they started with.
    Resources::Kill();
    if (saved != nullptr)
        ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(SystemInfo, LinesInOrder)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // GetSystemInfo returns a juce::String; the JUCE initialiser above stays alive for the whole
    // test.
    const std::string info = StandaloneVST3Application::GetSystemInfo().toStdString();
    const std::vector<std::string> labels = {
        "Time and date: ",
        "\nOperating system: ",
        "\nCPU vendor: ",
        "\nCPU speed: ",
        "MHz\n\nNumber of CPUs: ",
        "\nCPU has MMX: ",
        "\nCPU has SSE: ",
        "\nCPU has SSE2: ",
        "\nCPU has 3DNOW: ",
        "\nMemory size: ",
        "MB\nCurrent executable file: ",
        "\nCurrent application file: ",
        "\nUser home directory: ",
        "\nUser documents directory: ",
        "\nUser application data directory: ",
        "\nCommon application data directory: ",
        "\nTemp directory: ",
    };
    // Each search starts just past the previous label, so the labels must appear in this order and
    // must not overlap. Labels such as "MHz\n\nNumber of CPUs: " also pin the text between two
    // values.
    size_t at = 0;
    for (const std::string& label : labels)
    {
        const size_t found = info.find(label, at);
        ASSERT_NE(found, std::string::npos) << label;
        at = found + label.size();
    }
    // 15 is the length of "Time and date: ", so the report must begin with that label.
    EXPECT_EQ(info.compare(0, 15, "Time and date: "), 0);
    ASSERT_GE(info.size(), 2u);
    EXPECT_EQ(info.substr(info.size() - 2), "\n\n");
    // Adding 3, the length of "MHz", gives the position of the first blank line. The check
    // requires that no earlier "\n\n" exists.
    EXPECT_EQ(info.find("\n\n"), info.find("MHz\n\n") + 3) << "only the speed line is followed by a blank line";

    // A 12-hour clock, and yes/no answers.
    const std::string time = info.substr(15, info.find('\n') - 15);
    // The time runs from offset 15 to the first newline and must contain "am" or "pm".
    EXPECT_TRUE(time.find("am") != std::string::npos || time.find("pm") != std::string::npos) << time;
    for (const char* feature : {"MMX: ", "SSE: ", "SSE2: ", "3DNOW: "})
    {
        // Each answer starts right after its label and runs to the next newline, so it must be
        // exactly "yes" or "no".
        const size_t value = info.find(feature) + std::string(feature).size();
        const std::string answer = info.substr(value, info.find('\n', value) - value);
        EXPECT_TRUE(answer == "yes" || answer == "no") << feature << answer;
    }
    // A path starting with "/" means the executable is reported as an absolute path.
    EXPECT_NE(info.find("Current executable file: /"), std::string::npos);
}
} // namespace
