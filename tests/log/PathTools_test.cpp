/*
 * Table-driven tests of the path and text helpers: parent folder, file name and extension,
 * ReplaceAll, number and time texts, system folders by index, and module paths. Each table row is
 * checked in a loop, and the path or index streamed after each check names the failing row. The
 * environment tests set HOME, TZ and XDG variables with setenv, process-wide, before calling the
 * helpers. The last test copies a test module into a folder more than 300 characters deep and asks
 * the loaded copy for its own path.
 */
#include "log/PathTools.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro;

TEST(PathTools, ParentFolder)
{
    // Both '/' and '\' act as separators, trailing separators are dropped before the parent is
    // taken, and the result uses '/': "C:\A\B\" gives "C:/A". A path with no parent, even "/A",
    // gives an empty string.
    const struct
    {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/A/B/", "/A"},
        {"/A/B/file.txt", "/A/B"},
        {"C:\\A\\B\\", "C:/A"}, // made on Windows
        {"skin\\images/knob.png", "skin/images"},
        {"/A/B\\/", "/A"},
        {"file.txt", ""},
        {"/A", ""},
        {"///", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetParentFolderPath(c.path), c.parent) << c.path;
}

TEST(PathTools, FileNameAndExtension)
{
    // Names split at either separator; RemoveExtension cuts only from the last dot after the last
    // separator and keeps everything else as written, backslashes included, so "/A.b/file" keeps
    // its folder's dot.
    const struct
    {
        const char* path;
        const char* name;
        const char* withoutExtension;
    } cases[] = {
        {"/A/B/file.txt", "file.txt", "/A/B/file"},
        {"/A/file.tar.gz", "file.tar.gz", "/A/file.tar"},
        {"/A.b/file", "file", "/A.b/file"},
        {"C:\\A.b\\file", "file", "C:\\A.b\\file"},
        {"C:\\x\\lumbra_vst3.dll", "lumbra_vst3.dll", "C:\\x\\lumbra_vst3"},
        {"name", "name", "name"},
        {"x.y", "x.y", "x"},
        {"dir/", "", "dir/"},
        {"", "", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetFileNameOfPath(c.path), c.name) << c.path;
        EXPECT_EQ(RemoveExtension(c.path), c.withoutExtension) << c.path;
    }
}

TEST(PathTools, ReplaceAll)
{
    // Matches are taken left to right without overlap, so "abab" with "ab" replaced by nothing
    // gives ""; an empty `from` returns the text unchanged.
    const struct
    {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, // inserted text is not searched again
        {"abc", "", "x", "abc"},
        {"1 + 2 * 3", " ", "", "1+2*3"},
        {"PW-PWX", "PW", "200.000000", "200.000000-200.000000X"},
        {"abab", "ab", "", ""},
        {"", "a", "b", ""},
        {"xyz", "q", "r", "xyz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected) << c.text;
}

TEST(PathTools, NumberAndTimeTexts)
{
    EXPECT_EQ(UIntToString(0), "0");
    EXPECT_EQ(UIntToString(4294967295u), "4294967295");

    // TZ is fixed to UTC and tzset applied so the expected text is the same on any machine; the
    // formatted text ends in a line feed, and the two out-of-range inputs give an empty string.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatToString(315626635), "Wed Jan 02 02:03:55 1980\n");
    EXPECT_EQ(FormatToString(-1), "");
    EXPECT_EQ(FormatToString(40000000000), "");
}

TEST(PathTools, SystemFolderIndexes)
{
    setenv("HOME", "/home/tester", 1);
    setenv("XDG_DATA_HOME", "/data", 1);
    setenv("XDG_DESKTOP_DIR", "/desk", 1);
    setenv("XDG_DOWNLOAD_DIR", "/dl", 1);
    // Indexes 0 to 6 map to the XDG folders, /opt, home or root; 7, -1 and 1000 return false and
    // must leave the out path as it was.
    const struct
    {
        int index;
        bool ok;
        const char* path;
    } cases[] = {
        {0, true, "/data"},       {1, true, "/opt"},          {2, true, "/opt"}, {3, true, "/desk"},
        {4, true, "/dl"},         {5, true, "/home/tester"},  {6, true, "/"},    {7, false, "unchanged"},
        {-1, false, "unchanged"}, {1000, false, "unchanged"},
    };
    for (const auto& c : cases)
    {
        // Preset so a failing call that wrote to path would show.
        std::string path = "unchanged";
        EXPECT_EQ(GetSystemFolderPath(c.index, path), c.ok) << c.index;
        EXPECT_EQ(path, c.path) << c.index;
    }

    std::string desktop;
    // The Desktop known folder follows the same XDG_DESKTOP_DIR as index 3.
    ASSERT_TRUE(GetKnownFolderPath(KnownFolder::Desktop, desktop));
    EXPECT_EQ(desktop, "/desk");
}

TEST(PathTools, ModuleFilePathOfProgramAndOfALongPathModule)
{
    // For the program itself, the module path is the program's path.
    EXPECT_EQ(GetModuleFilePath(), Platform::GetProgramPath());

    // A module in a folder whose path is far longer than the old 260-character limit.
    namespace fs = std::filesystem;
    const lumbra_test::TempFolder root;
    fs::path folder = root.Path();
    // Eight levels of 40 characters add 8 × 41 = 328 characters with their separators, so the
    // copy's path exceeds the 300 asserted below.
    for (int i = 0; i < 8; ++i)
        folder /= std::string(40, static_cast<char>('a' + i));
    fs::create_directories(folder);
    const fs::path copy = folder / "module.so";
    fs::copy_file(lumbra_test::EnvPath("LUMBRA_SINGLETON_MODULE"), copy);
    ASSERT_GT(copy.string().size(), 300u);

    {
        // Inside its own scope so the library is closed before root and copy are destroyed.
        Platform::DynamicLibrary library;
        ASSERT_TRUE(library.Open(copy.string())) << library.GetError();
        using PathOf = bool (*)(char*, unsigned long);
        // The copy's own exported function fills the 1024-byte buffer; it must equal the canonical
        // copy path, so the whole path over 300 characters comes back.
        auto pathOf = reinterpret_cast<PathOf>(library.GetSymbol("ModuleFilePath"));
        ASSERT_NE(pathOf, nullptr);
        char buffer[1024];
        ASSERT_TRUE(pathOf(buffer, sizeof buffer));
        EXPECT_EQ(std::string(buffer), Platform::CanonicalPath(copy.string()));
    }
}
