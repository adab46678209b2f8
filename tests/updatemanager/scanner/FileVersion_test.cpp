// Versions read from the fixed file-information record of files (placed anywhere, across the reader's blocks,
// truncated, repeated), files that are not regular, and registry look-ups by key path.

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "tests/support/TempDir.h"
#include "tests/updatemanager/scanner/VersionFileFixture.h"
#include "updatemanager/src/scanner/FileVersion.h"
#include "updatemanager/src/scanner/Registry.h"

namespace
{
using lumbra_test::updater::VersionRecord;
using namespace Velmaro::UpdateManager;

TEST(FileVersion, ReadsTheFirstWholeRecordOfAFile)
{
    const std::string v1234 = VersionRecord(1, 2, 3, 4);
    const std::string signature = v1234.substr(0, 4);
    struct Case
    {
        const char* what;
        std::string content;
        const char* expected; // nullptr: no version
    };
    const Case cases[] = {
        {"at the start", v1234, "1.2.3.4"},
        {"major and minor keep 8 bits", VersionRecord(300, 2, 3, 4), "44.2.3.4"},
        {"build and revision keep 16 bits", VersionRecord(65535, 65535, 65535, 65535), "255.255.65535.65535"},
        {"after other bytes and a partial signature", std::string(100, 'x') + signature.substr(0, 3) + v1234,
         "1.2.3.4"},
        {"across 4 KiB", std::string(4096 - 20, 'x') + v1234, "1.2.3.4"},
        {"across 64 KiB", std::string(65536 - 20, 'x') + v1234, "1.2.3.4"},
        {"signature split at 64 KiB", std::string(65536 - 2, 'x') + v1234, "1.2.3.4"},
        {"record ends at 64 KiB", std::string(65536 - 52, 'x') + v1234, "1.2.3.4"},
        {"across 1 MiB", std::string(1048576 - 30, 'x') + v1234, "1.2.3.4"},
        {"two records: the first", VersionRecord(2, 0, 0, 1) + v1234, "2.0.0.1"},
        {"truncated record at the end", std::string(10, 'x') + v1234.substr(0, 51), nullptr},
        {"truncated record after 64 KiB", std::string(65536 + 7, 'x') + v1234.substr(0, 40), nullptr},
        {"no record", std::string(70000, 'x'), nullptr},
        {"empty file", "", nullptr},
    };
    lumbra_test::TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "app.bin";
        lumbra_test::WriteFile(path, c.content);
        std::string version = "before";
        EXPECT_EQ(GetFileVersionString(path, version), c.expected != nullptr);
        EXPECT_EQ(version, c.expected != nullptr ? c.expected : "before");
    }
}

TEST(FileVersion, OnlyRegularFilesAreRead)
{
    lumbra_test::TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    for (const std::string& path : {folder / "fifo", folder.Path(), folder / "missing", std::string()})
    {
        SCOPED_TRACE(path);
        std::string version;
        // A FIFO without a writer would block a plain open or read.
        EXPECT_FALSE(GetFileVersionString(path, version));
        EXPECT_EQ(version, "");
    }
}

TEST(Registry, KeyPathsPickTheRootAndSubKey)
{
    lumbra_test::TempFolder folder;
    MapRegistry registry;
    registry.Set(RegistryRoot::LocalMachine, "Soft\\Key", "Value", "/opt/app");
    registry.Set(RegistryRoot::CurrentUser, "Soft\\Key", "Value", "/home/app");
    registry.Set(RegistryRoot::ClassesRoot, "Soft", "Value", "/classes");
    registry.Set(RegistryRoot::LocalMachine, "Soft\\Key", "Long", std::string(2047, 'a'));
    registry.Set(RegistryRoot::LocalMachine, "Soft\\Key", "TooLong", std::string(2048, 'a'));
    struct Case
    {
        const char* keyPath;
        const char* valueName;
        const char* expected; // nullptr: nothing read
    };
    const Case cases[] = {
        {"HKEY_LOCAL_MACHINE\\Soft\\Key", "Value", "/opt/app"},
        {"hkey_Local_Machine\\Soft\\Key", "Value", "/opt/app"},
        {"HKEY_CURRENT_USER\\Soft\\Key", "Value", "/home/app"},
        {"HKEY_CLASSES_ROOT\\Soft", "Value", "/classes"},
        {"HKEY_LOCAL_MACHINE\\Soft\\key", "Value", nullptr}, // sub-keys compare exactly
        {"HKEY_USERS\\Soft\\Key", "Value", nullptr},
        {"Soft\\Key", "Value", nullptr},
        {"HKEY_LOCAL_MACHINE", "Value", nullptr},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key", "Missing", nullptr},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key", "TooLong", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.keyPath) + " " + c.valueName);
        std::string value = "before";
        EXPECT_EQ(ReadRegistryString(registry, c.keyPath, c.valueName, value), c.expected != nullptr);
        EXPECT_EQ(value, c.expected != nullptr ? c.expected : "before");
    }
    std::string value;
    EXPECT_TRUE(ReadRegistryString(registry, "HKEY_LOCAL_MACHINE\\Soft\\Key", "Long", value));
    EXPECT_EQ(value.size(), 2047U);
    EXPECT_FALSE(ReadRegistryString(*DefaultRegistry(), "HKEY_LOCAL_MACHINE\\Soft\\Key", "Value", value));
}
} // namespace
