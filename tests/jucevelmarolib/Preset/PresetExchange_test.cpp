/*
 * Checks that preset records exported to a ZIP archive come back equal on import, and that bad
 * records, bad paths and damaged archives give failures or empty results rather than throws. Each
 * test gets a fresh captured log and temporary folder from the fixture. EntryNames opens an
 * archive through the project's ZipFile reader, WriteArchive writes one with any entry names, and
 * Multi builds a multi record with two parts.
 */
#include "jucevelmarolib/src/Preset/PresetExchange.h"

#include <cstdlib>
#include <sstream>

#include "tests/wrapperlib/VST3/Presets/PresetTestSupport.h"
#include "ziptool/src/ZipFile.h"

using namespace Velmaro::JuceVelmaroLib;
using namespace PresetTest;
using Velmaro::zip::ZipFile;

namespace
{

// Reads the whole file into a binary string stream and returns the entry names in the order
// GetContents yields them, which the tests compare against exact vectors.
std::vector<std::string> EntryNames(const std::string& inPath)
{
    ZipFile archive;
    std::istringstream in(ReadText(inPath), std::ios::in | std::ios::binary);
    archive.Open(in);
    std::vector<std::string> names;
    for (const auto& entry : archive.GetContents())
        names.push_back(entry.first);
    return names;
}

// An archive with the given entries, written as this project's ZIP writer makes it.
void WriteArchive(const std::string& inPath, const std::vector<std::pair<std::string, std::string>>& inEntries)
{
    ZipFile archive;
    for (const auto& [name, data] : inEntries)
    {
        std::istringstream in(data, std::ios::in | std::ios::binary);
        // An ASSERT here returns only from this helper, so on a refused entry the archive file is
        // not written and the calling test goes on.
        ASSERT_TRUE(archive.AddFile(name, in)) << name;
    }
    std::ostringstream out(std::ios::out | std::ios::binary);
    archive.WriteTo(out);
    WriteText(inPath, out.str());
}

// Built anew on each call so that expected values can be compared against an equal copy.
PresetData Multi()
{
    PresetData multi = MakeRecord("Split", "Live", false, "Multi");
    multi.mMode = 1;
    multi.mParts = {PresetDataId("Pad", "Keys"), PresetDataId("Lead", "Keys", "Unknown", true)};
    return multi;
}

} // namespace

class PresetExchangeTest : public ::testing::Test
{
protected:
    LogCapture mLog;
    TempDir mDir;
};

TEST_F(PresetExchangeTest, ExportThenImportRoundTrips)
{
    const PresetData pad = MakeRecord("Pad", "Keys");
    const PresetData factoryLead = MakeRecord("Lead", "Keys", true);
    const PresetData userLead = MakeRecord("Lead", "Keys", false, "Other");
    const PresetData bass = MakeRecord("Sub", "Bass", false, "Bass");

    struct Case
    {
        const char* name;
        std::vector<PresetData> exported;
        std::vector<std::string> entries;
        std::vector<PresetData> imported; // sorted: user first, then bank, type, name
    };
    // In the mixed case six records give four entries: the second pad is dropped, and of
    // factoryLead and userLead, which share bank Keys and name Lead, only the earlier one,
    // factoryLead, is kept.
    const std::vector<Case> cases = {
        {"one preset", {pad}, {"Keys/Pad"}, {pad}},
        {"a bank", {pad, userLead}, {"Keys/Lead", "Keys/Pad"}, {userLead, pad}},
        {"mixed list with duplicates",
         {Multi(), factoryLead, pad, bass, pad, userLead},
         {"Bass/Sub", "Keys/Lead", "Keys/Pad", "Live/Split"},
         {bass, pad, Multi(), factoryLead}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases)
    {
        // The fixture's folder combined with a string gives a string path, one archive per case.
        const std::string path = mDir / (std::string(c.name) + ".zip");
        ASSERT_TRUE(ExportPresetsToArchive(path, c.exported)) << c.name;
        EXPECT_EQ(EntryNames(path), c.entries) << c.name;
        EXPECT_EQ(ImportPresetsFromArchive(path), c.imported) << c.name;
    }
    // Only the archives: no temporary file is left behind.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(mDir.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    // Four cases give four files, so even the empty "nothing" export writes an archive.
    EXPECT_EQ(files, cases.size());
}

TEST_F(PresetExchangeTest, WrittenArchivesPassUnzip)
{
    // The test is skipped rather than failed when the unzip tool is not on the PATH.
    if (std::system("command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip is not installed";
    const std::string path = mDir / "bank.zip";
    ASSERT_TRUE(ExportPresetsToArchive(path, {MakeRecord("Pad", "Keys"), Multi(), MakeRecord("Bass 1", "Low End")}));
    // The -t flag tests the archive and -q keeps it quiet; the path is single-quoted because the
    // temporary folder name is not known in advance.
    const std::string command = "unzip -tq '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(PresetExchangeTest, ExportReplacesOnlyOnSuccess)
{
    const std::string path = mDir / "out.zip";
    WriteText(path, "old content");
    ASSERT_TRUE(ExportPresetsToArchive(path, {MakeRecord("Pad", "Keys")}));
    // Exporting over an existing file logs an error but still succeeds and replaces the file.
    EXPECT_TRUE(mLog.Has("This file is already existing, delete it before exporting: " + path, "error"));
    EXPECT_EQ(EntryNames(path), std::vector<std::string>{"Keys/Pad"});

    // A refused record leaves the previous archive as it was.
    const std::string before = ReadText(path);
    // One record with a path-like name makes the whole export fail, even though the first record
    // is valid.
    EXPECT_FALSE(ExportPresetsToArchive(path, {MakeRecord("Lead", "Keys"), MakeRecord("../../x", "Keys")}));
    PresetData badPart = Multi();
    badPart.mParts.push_back(PresetDataId("x", ".."));
    // A part whose bank is ".." is refused just like a bad top-level name.
    EXPECT_FALSE(ExportPresetsToArchive(path, {badPart}));
    EXPECT_EQ(ReadText(path), before);

    // A folder is neither replaced nor removed; a missing folder is not created.
    fs::create_directories(mDir / "folder.zip/inside");
    EXPECT_FALSE(ExportPresetsToArchive(mDir / "folder.zip", {MakeRecord("Pad", "Keys")}));
    EXPECT_TRUE(fs::is_directory(mDir / "folder.zip/inside"));
    // The export fails when the target's parent folder does not exist.
    EXPECT_FALSE(ExportPresetsToArchive(mDir / "missing/out.zip", {MakeRecord("Pad", "Keys")}));
}

TEST_F(PresetExchangeTest, ImportTakesIdentitiesFromTheRecords)
{
    const PresetData pad = MakeRecord("Pad", "Keys");
    const PresetData lead = MakeRecord("Lead", "Synth");
    const std::string path = mDir / "odd.zip";
    // Entry names that look like paths, or name another bank, play no part.
    WriteArchive(path, {{"../../escaped", PresetDataToArchiveText(pad)},
                        {"/etc/passwd", PresetDataToArchiveText(lead)},
                        {"Other/Name", PresetDataToArchiveText(Multi())}});
    // Identities come from each record's own text: the three records come back ordered by bank
    // (Keys, Live, Synth), whatever their entry names.
    EXPECT_EQ(ImportPresetsFromArchive(path), (std::vector<PresetData>{pad, Multi(), lead}));
    EXPECT_FALSE(fs::exists(mDir / "../../escaped"));

    // Records whose own names are not valid file names are refused; the others still come in.
    PresetData badPart = Multi();
    badPart.mParts = {PresetDataId("Pad", "../..")};
    // Of entries a to f, only f holds a valid record; the others have a path-like name, a ".."
    // bank, an empty name, a bad part, or text that is not a preset.
    WriteArchive(path, {{"a", PresetDataToArchiveText(MakeRecord("../../x", "Keys"))},
                        {"b", PresetDataToArchiveText(MakeRecord("x", "..", true))},
                        {"c", PresetDataToArchiveText(MakeRecord("", "Keys"))},
                        {"d", PresetDataToArchiveText(badPart)},
                        {"e", "this is not a preset"},
                        {"f", PresetDataToArchiveText(pad)}});
    EXPECT_EQ(ImportPresetsFromArchive(path), std::vector<PresetData>{pad});
    EXPECT_TRUE(mLog.Has("import preset refused", "error"));
    // Entry e is the fifth entry, so the log counts entries from 1.
    EXPECT_TRUE(mLog.Has("Invalid preset : could not read entry 5 of the archive", "error"));
}

TEST_F(PresetExchangeTest, DamagedArchivesGiveNothing)
{
    EXPECT_TRUE(ImportPresetsFromArchive(mDir / "missing.zip").empty());
    EXPECT_TRUE(mLog.Has("can only import regular files : " + mDir / "missing.zip", "error"));
    // A folder path is refused just like a missing file.
    EXPECT_TRUE(ImportPresetsFromArchive(mDir.Path()).empty());

    WriteText(mDir / "text.zip", "just some text");
    EXPECT_TRUE(ImportPresetsFromArchive(mDir / "text.zip").empty());
    WriteText(mDir / "empty.zip", "");
    EXPECT_TRUE(ImportPresetsFromArchive(mDir / "empty.zip").empty());

    const std::string good = mDir / "good.zip";
    ASSERT_TRUE(ExportPresetsToArchive(good, {MakeRecord("Pad", "Keys"), MakeRecord("Lead", "Keys")}));
    const std::string bytes = ReadText(good);
    // Fresh files: rewriting one file in place is slow on some file systems.
    for (size_t length = 1; length < bytes.size(); ++length)
    {
        // Every prefix from 1 byte up to one byte short of the full archive must import nothing
        // and throw nothing.
        const std::string cut = mDir / ("cut" + std::to_string(length));
        WriteText(cut, bytes.substr(0, length));
        std::vector<PresetData> records;
        EXPECT_NO_THROW(records = ImportPresetsFromArchive(cut)) << length;
        EXPECT_TRUE(records.empty()) << length;
    }
    // Every single byte flipped: never a throw, never more records than were written.
    for (size_t at = 0; at < bytes.size(); ++at)
    {
        const std::string flipped = mDir / ("flipped" + std::to_string(at));
        std::string damaged = bytes;
        // XOR with 0xFF inverts every bit of one byte; at most the two records that were written
        // may still come in.
        damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
        WriteText(flipped, damaged);
        std::vector<PresetData> records;
        EXPECT_NO_THROW(records = ImportPresetsFromArchive(flipped)) << at;
        EXPECT_LE(records.size(), 2u) << at;
    }
}
