/*
 * Tests GetKnownFolder, which maps each KnownFolder id to a path. The path comes from an
 * environment variable or, failing that, from HOME. The fixture saves the six variables the cases
 * use and restores them after each test, so cases may set or unset them freely. Each case sets
 * every variable, with null meaning unset. It then expects the folder call to succeed with a path
 * that has no trailing slash.
 */
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using Velmaro::Platform::GetKnownFolder;
using Velmaro::Platform::KnownFolder;

namespace
{
// The fixture's save and restore loops index this array, so mSaved lines up with it position for
// position.
const char* const kVariables[] = {"HOME",
                                  "XDG_DATA_HOME",
                                  "XDG_DESKTOP_DIR",
                                  "XDG_DOWNLOAD_DIR",
                                  "LUMBRA_PROGRAM_FILES_DIR",
                                  "LUMBRA_PROGRAM_FILES_X86_DIR"};

// Sets the variables a case names, unsets the others, and restores everything afterwards.
class KnownFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : kVariables)
        {
            const char* value = std::getenv(name);
            // An unset variable is saved as nullopt so TearDown can unset it again instead of
            // setting it to an empty string.
            mSaved.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kVariables); ++i)
            Apply(kVariables[i], mSaved[i]);
    }
    // Sets the variable to the given text, or unsets it when the value is nullopt.
    static void Apply(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    // One entry per name in kVariables, in the same order, filled by SetUp.
    std::vector<std::optional<std::string>> mSaved;
};

struct Case
{
    // Each text field holds the value for one variable, or nullptr to leave it unset.
    const char* home;
    const char* data;
    const char* desktop;
    const char* downloads;
    const char* programFiles;
    const char* programFilesX86;
    KnownFolder folder;
    const char* expected;
};
}

TEST_F(KnownFolders, MapsToTheEnvironmentOrHome)
{
    const Case cases[] = {
        {"/h", nullptr, nullptr, nullptr, nullptr, nullptr, KnownFolder::ProgramData, "/h/.local/share"},
        {"/h", "/data/", nullptr, nullptr, nullptr, nullptr, KnownFolder::ProgramData, "/data"},
        {"/h", "relative/data", nullptr, nullptr, nullptr, nullptr, KnownFolder::ProgramData, "/h/.local/share"},
        {"/h", "", nullptr, nullptr, nullptr, nullptr, KnownFolder::ProgramData, "/h/.local/share"},
        {"/h/", nullptr, nullptr, nullptr, nullptr, nullptr, KnownFolder::Desktop, "/h/Desktop"},
        {"/h", nullptr, "/desk", nullptr, nullptr, nullptr, KnownFolder::Desktop, "/desk"},
        {"/", nullptr, nullptr, nullptr, nullptr, nullptr, KnownFolder::Desktop, "/Desktop"},
        {"/h", nullptr, nullptr, nullptr, nullptr, nullptr, KnownFolder::Downloads, "/h/Downloads"},
        {"/h", nullptr, nullptr, "/dl//", nullptr, nullptr, KnownFolder::Downloads, "/dl"},
        {"/h//", nullptr, nullptr, nullptr, nullptr, nullptr, KnownFolder::Profile, "/h"},
        {"/h", nullptr, nullptr, nullptr, nullptr, nullptr, KnownFolder::ProgramFiles, "/opt"},
        {"/h", nullptr, nullptr, nullptr, nullptr, nullptr, KnownFolder::ProgramFilesX86, "/opt"},
        {"/h", nullptr, nullptr, nullptr, "/pf/", "/pf86", KnownFolder::ProgramFiles, "/pf"},
        {"/h", nullptr, nullptr, nullptr, "/pf", "/pf86//", KnownFolder::ProgramFilesX86, "/pf86"},
        {"/h", nullptr, nullptr, nullptr, "relative/pf", "", KnownFolder::ProgramFiles, "/opt"},
        {"/h", nullptr, nullptr, nullptr, "/pf", "relative/pf86", KnownFolder::ProgramFilesX86, "/opt"},
    };
    for (const Case& c : cases)
    {
        Apply("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
        Apply("XDG_DATA_HOME", c.data ? std::optional<std::string>(c.data) : std::nullopt);
        Apply("XDG_DESKTOP_DIR", c.desktop ? std::optional<std::string>(c.desktop) : std::nullopt);
        Apply("XDG_DOWNLOAD_DIR", c.downloads ? std::optional<std::string>(c.downloads) : std::nullopt);
        Apply("LUMBRA_PROGRAM_FILES_DIR", c.programFiles ? std::optional<std::string>(c.programFiles) : std::nullopt);
        Apply("LUMBRA_PROGRAM_FILES_X86_DIR",
              c.programFilesX86 ? std::optional<std::string>(c.programFilesX86) : std::nullopt);
        std::string path = "unchanged";
        EXPECT_TRUE(GetKnownFolder(c.folder, path)) << c.expected;
        EXPECT_EQ(path, c.expected);
    }
}

TEST_F(KnownFolders, WithoutHomeFallsBackToTheUserDatabase)
{
    // With HOME unset, the desktop path must still be absolute and end in "/Desktop". That path
    // comes from the user database entry.
    unsetenv("HOME");
    unsetenv("XDG_DESKTOP_DIR");
    std::string path;
    ASSERT_TRUE(GetKnownFolder(KnownFolder::Desktop, path));
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.substr(path.size() - 8), "/Desktop");
}

TEST_F(KnownFolders, UnknownIdFailsAndLeavesThePath)
{
    std::string path = "unchanged";
    // 99 is outside the enum, so the call returns false and leaves the output path untouched.
    EXPECT_FALSE(GetKnownFolder(static_cast<KnownFolder>(99), path));
    EXPECT_EQ(path, "unchanged");
}
