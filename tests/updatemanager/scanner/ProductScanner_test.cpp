// The scanner definition as the update manager reads it: files that cannot be used, bad entries and rules with
// their warnings, placeholders, registry rules over an injected map, and which version a product's rules find.
// Records are read back from the update-manager log of each test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/updatemanager/scanner/VersionFileFixture.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/scanner/ProductScanner.h"

namespace
{
using lumbra_test::ScopedEnv;
using lumbra_test::updater::UpdaterLogSession;
using lumbra_test::updater::VersionRecord;
using namespace Velmaro::UpdateManager;
using Found = std::pair<std::string, std::string>;

class ProductScannerTest : public ::testing::Test
{
protected:
    // The local channel's records from the n-th on, as "<severity> message"; a record's further lines follow
    // it as they stand.
    std::vector<std::string> Records(std::size_t from = 0) const
    {
        std::vector<std::string> records;
        for (const auto& line : mLog.Lines())
        {
            const auto label = line.find("]: | local    |  ");
            if (label != std::string::npos)
                records.push_back(line.substr(label + 17));
            else if (line.empty() || line.front() != '[')
                records.push_back(line);
        }
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(std::min(from, records.size())));
        return records;
    }

    std::string Definition(const std::string& json, const std::string& name = "scanner.json") const
    {
        lumbra_test::WriteFile(mFolder / name, json);
        return mFolder / name;
    }

    std::string VersionFile(const std::string& name, const std::string& content) const
    {
        lumbra_test::WriteFile(mFolder / name, content);
        return mFolder / name;
    }

    UpdaterLogSession mLog;
    lumbra_test::TempFolder mFolder;
};

TEST_F(ProductScannerTest, UnusableDefinitionsLeaveNoProducts)
{
    const std::string big = Definition(std::string(1048577, ' '), "big.json");
    const std::string deep = Definition(std::string(100000, '['), "deep.json");
    const std::string broken = Definition("{\"scanner\": [", "broken.json");
    const std::string parseHead = " Caught exception while parsing json file ";
    const std::string parseTail = " for the following reason:";
    struct Case
    {
        std::string path;
        bool loaded;
        std::vector<std::string> records; // each the start of a record, in order
    };
    const Case cases[] = {
        // The updater itself passes an empty path.
        {"", false, {"<error> " + parseHead + parseTail, "<unspecified file>: cannot open file"}},
        {mFolder / "missing.json",
         false,
         {"<error> Could not find scanner definition file: " + mFolder / "missing.json"}},
        {mFolder.Path(),
         false,
         {"<error> " + parseHead + mFolder.Path() + parseTail, mFolder.Path() + ": cannot open file"}},
        {broken, false, {"<error> " + parseHead + broken + parseTail, broken + "(1): "}},
        {big, false, {"<error> " + parseHead + big + parseTail, big + ": larger than 1048576 bytes"}},
        {deep, false, {"<error> " + parseHead + deep + parseTail, deep + ": nested deeper than 512 levels"}},
        {Definition("{\"other\": 1}", "other.json"),
         true,
         {"<error> 'scanner' node not found in scanner definition file: No such node (scanner)"}},
        {Definition("[1]", "array.json"), true, {"<error> 'scanner' node not found in scanner definition file: "}},
        {Definition("{\"scanner\": \"APP1\"}", "text.json"), true, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::size_t before = Records().size();
        const ProductScanner scanner(c.path);
        EXPECT_EQ(scanner.IsLoaded(), c.loaded);
        EXPECT_EQ(scanner.FindVersion("APP1"), Found());
        EXPECT_TRUE(scanner.ScanAll().empty());

        const auto records = Records(before);
        ASSERT_EQ(records.size(), c.records.size() + 3) << ::testing::PrintToString(records);
        for (std::size_t i = 0; i < c.records.size(); ++i)
            EXPECT_EQ(records[i].substr(0, c.records[i].size()), c.records[i]);
        EXPECT_EQ(records[c.records.size()], "<info> Searching for APP1");
        EXPECT_EQ(records[c.records.size() + 1], "<info> Found /");
        EXPECT_EQ(records[c.records.size() + 2], "<info> FULL SCAN");
    }
}

TEST_F(ProductScannerTest, BadEntriesAndRulesAreSkippedWithTheirWarnings)
{
    const ProductScanner scanner(Definition(R"({"scanner": [
        {"sku": "S1", "rules": []},
        {"name": "N2", "rules": []},
        {"name": "N3", "sku": "S3"},
        {"name": "Good", "sku": "S4", "rules": [
            {"regkey": ["HKEY_CURRENT_USER\\K\\V"]},
            {"regkey": ["HKEY_CURRENT_USER\\K\\V", "a", "b", "c"]},
            {"foo": "x"},
            {"file": "a.bin", "foo": "only the first member counts"},
            {"regkey": ["HKEY_CURRENT_USER\\K\\V", "a.bin"]},
            {"regkey": ["HKEY_CURRENT_USER\\K\\V", "a.bin", "sub"]},
            "bare",
            {}]},
        {"name": "Again", "sku": "S4", "rules": [{"file": "b.bin"}]},
        {"name": "Empty", "sku": "S5", "rules": []}]})"));
    EXPECT_TRUE(scanner.IsLoaded());
    const std::vector<std::string> expected = {
        "<warning> Bad scanner definition for product '': No such node (name)",
        "<warning> Bad scanner definition for product 'N2': No such node (sku)",
        "<warning> Bad scanner definition for product 'N3': No such node (rules)",
        "<warning> Missing a string in  RegkeyVersionFinder definition in json'regkey'",
        "<warning> Could not add Unknown Rule 'regkey'",
        "<warning> Missing a string in  RegkeyVersionFinder definition in json'regkey'",
        "<warning> Could not add Unknown Rule 'regkey'",
        "<warning> Could not add Unknown Rule 'foo'",
        "<warning> Could not add Unknown Rule ''",
        "<warning> Could not add Unknown Rule ''",
        "<info> Product S4 has 3 rules to find the product",
        "<info> Product S4 has 4 rules to find the product",
        "<info> Product S5 has 0 rules to find the product",
    };
    EXPECT_EQ(Records(), expected);
    const std::pair<const char*, std::size_t> counts[] = {{"S1", 0}, {"S3", 0}, {"S4", 4}, {"S5", 0}};
    for (const auto& [sku, count] : counts)
        EXPECT_EQ(scanner.RuleCount(sku), count) << sku;
}

TEST_F(ProductScannerTest, PlaceholdersOnlyExactAndAtTheStart)
{
    const ScopedEnv pf86("LUMBRA_PROGRAM_FILES_X86_DIR", mFolder / "pf86");
    const ScopedEnv pf64("LUMBRA_PROGRAM_FILES_DIR", mFolder / "pf64");
    const ScopedEnv data("XDG_DATA_HOME", mFolder / "data");
    const std::pair<std::string, std::string> cases[] = {
        {"<pf86>\\App\\app.exe", mFolder / "pf86/App/app.exe"},
        {"<pf86>App", mFolder / "pf86App"}, // no separator added
        {"<pf64>\\App", mFolder / "pf64/App"},
        {"<data>\\App", mFolder / "data/App"},
        {"<user>\\App", mLog.Home() + "/App"},
        {"<PF86>\\App", "<PF86>/App"},
        {"<foo>\\App", "<foo>/App"},
        {"x<pf86>\\App", "x<pf86>/App"},
        {"<pf86\\App", "<pf86/App"},
        {"/opt/App/app", "/opt/App/app"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ExpandPathPlaceholders(path), expected) << path;
}

TEST_F(ProductScannerTest, RegistryRulesFindTheFileInTheNamedFolder)
{
    const std::string folder = mFolder / "installed";
    VersionFile("installed/app.bin", VersionRecord(1, 2, 3, 4));
    VersionFile("installed/sub/app2.bin", VersionRecord(5, 6, 7, 8));
    VersionFile("installed/plain.bin", "no record here");
    auto registry = std::make_shared<MapRegistry>();
    registry->Set(RegistryRoot::LocalMachine, "Soft\\Key", "Value", folder);
    // Padded with separators to the reader's limit and one past it.
    registry->Set(RegistryRoot::LocalMachine, "Soft\\Key", "Longest", folder + std::string(2047 - folder.size(), '/'));
    registry->Set(RegistryRoot::LocalMachine, "Soft\\Key", "TooLong", folder + std::string(2048 - folder.size(), '/'));
    struct Case
    {
        const char* key;
        const char* file;
        const char* sub;
        const char* version; // nullptr: none read
        bool exists;
    };
    const Case cases[] = {
        {"HKEY_LOCAL_MACHINE\\Soft\\Key\\Value", "app.bin", "", "1.2.3.4", true},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key/Value", "app.bin", "", "1.2.3.4", true},
        {"hkey_local_machine\\Soft\\Key\\Value", "app.bin", "", "1.2.3.4", true},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key\\Value", "app2.bin", "sub", "5.6.7.8", true},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key\\Value", "sub\\app2.bin", "", "5.6.7.8", true},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key\\Longest", "app.bin", "", "1.2.3.4", true},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key\\Value", "plain.bin", "", nullptr, true},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key\\Value", "missing.bin", "", nullptr, false},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key\\Value", "app2.bin", "", nullptr, false},
        {"HKEY_USERS\\Soft\\Key\\Value", "app.bin", "", nullptr, false},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key\\Missing", "app.bin", "", nullptr, false},
        {"HKEY_LOCAL_MACHINE\\Soft\\Key\\TooLong", "app.bin", "", nullptr, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + c.file + " " + c.sub);
        const RegKeyVersionFinder finder(registry, c.key, c.file, c.sub);
        std::string version = "unknown";
        bool exists = !c.exists;
        EXPECT_EQ(finder.FindVersion(version, exists), c.version != nullptr);
        EXPECT_EQ(version, c.version != nullptr ? c.version : "unknown");
        EXPECT_EQ(exists, c.exists);
    }
    const RegKeyVersionFinder split(registry, "HKEY_LOCAL_MACHINE\\Soft\\Key/Value", "app.bin", "");
    EXPECT_EQ(split.GetKeyPath(), "HKEY_LOCAL_MACHINE\\Soft\\Key");
    EXPECT_EQ(split.GetValueName(), "Value");
    EXPECT_EQ(Records().front(),
              "<info> RegKeyVersion: Found version 1.2.3.4 for item HKEY_LOCAL_MACHINE\\Soft\\Key/Value");
}

TEST_F(ProductScannerTest, TheFirstRuleThatReadsAVersionWins)
{
    const ScopedEnv pf64("LUMBRA_PROGRAM_FILES_DIR", mFolder / "pf64");
    const std::string second = VersionFile("second.bin", VersionRecord(2, 0, 0, 1));
    VersionFile("third.bin", VersionRecord(3, 0, 0, 0));
    VersionFile("plain.bin", "no record here");
    VersionFile("pf64/App/app.bin", VersionRecord(300, 2, 3, 4));
    VersionFile("reg/app.bin", VersionRecord(4, 0, 0, 0));
    auto registry = std::make_shared<MapRegistry>();
    registry->Set(RegistryRoot::CurrentUser, "Soft\\App", "Dir", mFolder / "reg");
    const std::string dir = mFolder.Path();
    const ProductScanner scanner(Definition(R"({"scanner": [
        {"name": "First", "sku": "FIRST", "rules": [{"file": ")" +
                                            dir + R"(/missing.bin"},
            {"file": ")" + dir + R"(/second.bin"}, {"file": ")" +
                                            dir + R"(/third.bin"}]},
        {"name": "Plain", "sku": "PLAIN", "rules": [{"file": ")" +
                                            dir + R"(/plain.bin"}]},
        {"name": "Folder", "sku": "FOLDER", "rules": [{"file": ")" +
                                            dir + R"("}]},
        {"name": "Absent", "sku": "ABSENT", "rules": [{"file": ")" +
                                            dir + R"(/missing.bin"},
            {"regkey": ["HKEY_CURRENT_USER\\Soft\\App\\Nothing", "app.bin"]}]},
        {"name": "Placed", "sku": "PLACED", "rules": [{"file": "<pf64>\\App\\app.bin"}]},
        {"name": "Registered", "sku": "REG", "rules": [{"file": ")" +
                                            dir + R"(/missing.bin"},
            {"regkey": ["HKEY_CURRENT_USER\\Soft\\App\\Dir", "app.bin"]}]},
        {"name": "None", "sku": "NONE", "rules": []}]})"),
                                 registry);
    const std::pair<const char*, Found> cases[] = {
        {"FIRST", {"FIRST", "2.0.0.1"}},
        {"PLAIN", {"PLAIN", "unknown"}},
        {"FOLDER", {"FOLDER", "unknown"}},
        {"ABSENT", {}},
        {"PLACED", {"PLACED", "44.2.3.4"}},
        {"REG", {"REG", "4.0.0.0"}},
        {"NONE", {}},
        {"NOPE", {}},
    };
    for (const auto& [sku, expected] : cases)
    {
        const std::size_t before = Records().size();
        EXPECT_EQ(scanner.FindVersion(sku), expected) << sku;
        const auto records = Records(before);
        ASSERT_GE(records.size(), 2U);
        EXPECT_EQ(records.front(), std::string("<info> Searching for ") + sku);
        EXPECT_EQ(records.back(), "<info> Found " + expected.first + "/" + expected.second);
    }
    const auto records = Records();
    EXPECT_NE(std::find(records.begin(), records.end(), "<info> FileVersion: Found version 2.0.0.1 for item " + second),
              records.end());
    // The third rule was never tried.
    for (const auto& record : records)
        EXPECT_EQ(record.find("3.0.0.0"), std::string::npos) << record;
    EXPECT_NE(std::find(records.begin(), records.end(), "<info> VersionFinderSet: Didn't find any version number."),
              records.end());

    const std::map<std::string, std::string> all = {
        {"FIRST", "2.0.0.1"}, {"FOLDER", "unknown"}, {"PLACED", "44.2.3.4"}, {"PLAIN", "unknown"}, {"REG", "4.0.0.0"}};
    EXPECT_EQ(scanner.ScanAll(), all);
    EXPECT_EQ(Records(records.size()).front(), "<info> FULL SCAN");
}
} // namespace
