// Where installers lie: safe file names from the permalink, the Downloads folder, and the move of a verified
// download that never replaces a file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"
#include "updatemanager/src/install/InstallerPaths.h"

namespace
{
using lumbra_test::ReadFile;
using lumbra_test::TempFolder;
using lumbra_test::WriteFile;
using Velmaro::UpdateManager::GetDownloadPath;
using Velmaro::UpdateManager::GetPartialPath;
using Velmaro::UpdateManager::InstallerFileName;
using Velmaro::UpdateManager::MoveVerifiedDownload;
namespace fs = std::filesystem;

// The name is the permalink's last path segment once the query and fragment are dropped, so
// "#/../../x" still gives "setup.bin". The cases fall back to "<sku>-installer" for an empty or
// missing segment, ".", "..", a blank, a trailing slash, percent escapes, backslashes, non-ASCII
// bytes, or more than 240 characters (241 'a' falls back, 240 is kept). When the SKU is itself
// unusable ("a/b", "..", empty), the fallback is plain "installer".
TEST(InstallerPaths, FileNameFromThePermalink)
{
    struct Case
    {
        std::string permalink;
        std::string sku;
        std::string expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/files/setup.bin?x=1#f", "S1", "setup.bin"},
        {"https://host/a/b/Setup_1.2-3.exe", "S1", "Setup_1.2-3.exe"},
        {"setup.bin", "S1", "setup.bin"},
        {"https://host/files/setup.bin#/../../x", "S1", "setup.bin"},
        {"", "S1", "S1-installer"},
        {"http://host", "S1", "S1-installer"},
        {"http://host/", "S1", "S1-installer"},
        {"http://host/files/.", "S1", "S1-installer"},
        {"http://host/files/..", "S1", "S1-installer"},
        {"http://host/files/a b", "S1", "S1-installer"},
        {"http://host/files/x/", "S1", "S1-installer"},
        {"http://host/files/%2e%2e", "S1", "S1-installer"},
        {"http://host/files/..\\..\\x", "S1", "S1-installer"},
        {"http://host/files/s\xC3\xA9tup.bin", "S1", "S1-installer"},
        {"http://host/files/" + std::string(241, 'a'), "S1", "S1-installer"},
        {"http://host/files/" + std::string(240, 'a'), "S1", std::string(240, 'a')},
        {"http://host/", "a/b", "installer"},
        {"http://host/", "..", "installer"},
        {"http://host/", "", "installer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstallerFileName(c.permalink, c.sku), c.expected) << c.permalink << " / " << c.sku;
}

TEST(InstallerPaths, DownloadsFolderAndPartialFile)
{
    TempFolder folder;
    const char* before = std::getenv("XDG_DOWNLOAD_DIR");
    // The old value is copied before setenv, because the pointer from getenv may not stay valid
    // once the variable is changed.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_DOWNLOAD_DIR", folder.Path().c_str(), 1);
    const fs::path path = GetDownloadPath("http://host/files/setup.bin?v=2", "S1").string();
    // The environment is restored right after the call and before any expectation, so the variable
    // never leaks into later tests.
    if (before != nullptr)
        ::setenv("XDG_DOWNLOAD_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DOWNLOAD_DIR");
    EXPECT_EQ(path, fs::path(folder / "setup.bin"));
    // The partial path is the target with ".part" appended.
    EXPECT_EQ(GetPartialPath(folder / "setup.bin").string(), folder / "setup.bin.part");
}

TEST(InstallerPaths, AVerifiedDownloadNeverReplacesAFile)
{
    TempFolder folder;
    const std::string partial = folder / "setup.bin.part";
    const std::string target = folder / "setup.bin";
    WriteFile(partial, "ours");
    WriteFile(target, "the user's");
    std::string error;
    // An existing target makes the move fail and set an error, leaving both the partial file and
    // the user's file untouched.
    EXPECT_FALSE(MoveVerifiedDownload(partial, target, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(partial), "ours");
    EXPECT_EQ(ReadFile(target), "the user's");

    // A dangling link is a file there too.
    fs::remove(target);
    // The link points to a name that does not exist. The move must still refuse it, and checking
    // that "elsewhere" was never created shows nothing was written through the link.
    fs::create_symlink(folder / "elsewhere", target);
    EXPECT_FALSE(MoveVerifiedDownload(partial, target, error));
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));

    fs::remove(target);
    error.clear();
    EXPECT_TRUE(MoveVerifiedDownload(partial, target, error)) << error;
    EXPECT_EQ(ReadFile(target), "ours");
    EXPECT_FALSE(fs::exists(partial));
    // After a successful move the partial file is gone, so a second move fails and the target
    // keeps its content.
    EXPECT_FALSE(MoveVerifiedDownload(partial, target, error));
    EXPECT_EQ(ReadFile(target), "ours");
}
} // namespace
