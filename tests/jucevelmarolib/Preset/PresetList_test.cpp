/*
 * Tests the preset cache and the helpers around it. The first tests scan a folder tree with
 * LoadPresetsFromFolder, which appends to the vector it is given. They check the two-level layout,
 * the entries the scan passes over, the error lines it logs and its memory cap. The later tests
 * check PresetList lookups, cache order, sorting, duplication, unique-name rules, filters and file
 * listing. The anonymous-namespace helpers turn records or ids into "bank/preset" strings, so a
 * whole expected order compares in one check. The fixture gives each test a fresh log capture and
 * a fresh temporary root.
 */
#include "jucevelmarolib/src/Preset/PresetList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "basictools/SafeFile.h"

#include "tests/wrapperlib/VST3/Presets/PresetTestSupport.h"

using namespace Velmaro::JuceVelmaroLib;
using namespace PresetTest;

namespace
{

// Builds one "bank/preset" string per record; for example, a record in bank "gamma" named "a"
// gives "gamma/a".
std::vector<std::string> Names(const std::vector<PresetData>& inRecords)
{
    std::vector<std::string> names;
    for (const PresetData& record : inRecords)
        names.push_back(record.mId.mBankName + "/" + record.mId.mPresetName);
    return names;
}

std::vector<std::string> Names(const std::vector<PresetDataId>& inIds)
{
    std::vector<std::string> names;
    for (const PresetDataId& id : inIds)
        names.push_back(id.mBankName + "/" + id.mPresetName);
    return names;
}

// Adds the records in the given order; the lookup and neighbour tests rely on this insertion order
// being the cache order.
PresetList ListOf(const std::vector<PresetData>& inRecords)
{
    PresetList list;
    for (const PresetData& record : inRecords)
        list.Add(record);
    return list;
}

// Writes the record's archive text at the path; on a scan the path, not the stored id, gives the
// bank and the preset name.
void WritePreset(const std::string& inPath, const PresetData& inRecord)
{
    WriteText(inPath, PresetDataToArchiveText(inRecord));
}

} // namespace

// mLog keeps the log lines for checks by text and level with Has; mRoot is the scanned root, and
// "/" joins a relative path onto it.
class PresetListTest : public ::testing::Test
{
protected:
    LogCapture mLog;
    TempDir mRoot;
};

TEST_F(PresetListTest, ScanReadsTwoFolderLevelsInSortedOrder)
{
    // Stored identities differ from the places: the folder names the bank, the file names the preset.
    WritePreset(mRoot / "User/gamma/c", MakeRecord("stored", "elsewhere"));
    // "B" and "b" are two distinct files; the scan keeps both and orders them between "a" and "c".
    WritePreset(mRoot / "User/gamma/B", MakeRecord("x", "y"));
    WritePreset(mRoot / "User/gamma/a", MakeRecord("x", "y", false, "Drums"));
    WritePreset(mRoot / "User/gamma/b", MakeRecord("x", "y"));
    WritePreset(mRoot / "User/alpha/one", MakeRecord("x", "y", true));
    WritePreset(mRoot / "Factory/Beta/two", MakeRecord("x", "y", true));
    // Not read: files at the first two levels and anything below a bank folder.
    WritePreset(mRoot / "loose", MakeRecord("x", "y"));
    WritePreset(mRoot / "User/loose", MakeRecord("x", "y"));
    WritePreset(mRoot / "User/gamma/Deep/three", MakeRecord("x", "y"));
    WriteText(mRoot / "User/gamma/junk", "not a preset");
    // A temporary file left by an interrupted save is not a preset.
    WritePreset(mRoot / "User/gamma/.c.Ab12Cd", MakeRecord("x", "y"));
    // Neither is a FIFO or a device, which is never opened.
    ASSERT_EQ(::mkfifo((mRoot / "User/gamma/pipe").c_str(), 0600), 0);
    // The link resolves to a device, so it is logged as not a regular file instead of being
    // opened.
    ASSERT_EQ(::symlink("/dev/null", (mRoot / "User/gamma/null").c_str()), 0);

    std::vector<PresetData> records{MakeRecord("already", "there")};
    LoadPresetsFromFolder(mRoot.Path(), records);
    // The record already in the vector stays first and the new ones follow it: Factory before
    // User, then bank folders, then files, with "B" ahead of "b".
    EXPECT_EQ(Names(records), (std::vector<std::string>{"there/already", "Beta/two", "alpha/one", "gamma/a", "gamma/B",
                                                        "gamma/b", "gamma/c"}));
    // Type, flag and values come from the file.
    EXPECT_EQ(records[3].mId.mType, "Drums");
    // records[2] is alpha/one, which lies under User but was written with the factory flag set, so
    // the flag comes from the file's content.
    EXPECT_TRUE(records[2].mId.mIsFactory);
    // records[6] is gamma/c, stored as "stored"/"elsewhere"; its values match a record made under
    // other names, so only the values are compared.
    EXPECT_EQ(records[6].mVstValues, MakeRecord("a", "b").mVstValues);
    EXPECT_TRUE(mLog.Has("Invalid preset : could not read data gamma junk", "error"));
    EXPECT_TRUE(mLog.Has("Invalid preset : could not read data gamma pipe (not a regular file)", "error"));
    EXPECT_TRUE(mLog.Has("Invalid preset : could not read data gamma null (not a regular file)", "error"));
    // The info line names preset c in bank gamma, taken from the path, not the stored identity.
    EXPECT_TRUE(mLog.Has("+ preset c in bank gamma from file " + mRoot.Path() + "/User/gamma/c", "info"));

    std::vector<PresetData> none;
    // A missing root and a root that is a plain file both add nothing and leave the vector empty.
    LoadPresetsFromFolder(mRoot / "missing", none);
    LoadPresetsFromFolder(mRoot / "loose", none);
    EXPECT_TRUE(none.empty());
}

TEST_F(PresetListTest, ScanReadsSavedNamesThatStartWithADot)
{
    // Names a user may type, also ones shaped like an earlier version's temporary files; only a save's
    // leftover temporary file is passed over.
    ASSERT_TRUE(MakeRecord(".Pad", ".Keys").SaveToFile(mRoot.Path()));
    // Both saves land in User/.Keys through SaveToFile, and both names start with a dot, like the
    // leftover-shaped files written next.
    ASSERT_TRUE(MakeRecord(".My.Preset", ".Keys").SaveToFile(mRoot.Path()));
    WritePreset(mRoot / "User/.Keys/.Pad.a1B2c3", MakeRecord("x", "y"));
    // Leftovers of an earlier version hold their target's record, or a part of it.
    WritePreset(mRoot / "User/.Keys/..Pad.Zz9Yy8", MakeRecord(".Pad", ".Keys"));
    // Only the first 20 characters of an archive are written, so this file would fail to parse if
    // read; the missing "Invalid preset" error shows it is passed over by name.
    WriteText(mRoot / "User/.Keys/.Lead.Qq1Ww2", PresetDataToArchiveText(MakeRecord("Lead", ".Keys")).substr(0, 20));
    // A save in progress, or its leftover, has a name no preset can have.
    WritePreset(mRoot / (std::string("User/.Keys/.Pad") + Velmaro::kTempNameMark + "Ab12Cd"),
                MakeRecord(".Pad", ".Keys"));
    std::vector<PresetData> records;
    LoadPresetsFromFolder(mRoot.Path(), records);
    // Only the two saved presets appear, ".My.Preset" before ".Pad"; none of the leftover-shaped
    // files is loaded or logged as invalid.
    EXPECT_EQ(Names(records), (std::vector<std::string>{".Keys/.My.Preset", ".Keys/.Pad"}));
    EXPECT_FALSE(mLog.Has("Invalid preset", "error"));
}

TEST_F(PresetListTest, ScanSkipsAFolderItCannotRead)
{
    // The super-user ignores permission bits, so the closed folder would still be readable and the
    // expectation would not hold.
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind the super-user";
    WritePreset(mRoot / "User/open/a", MakeRecord("a", "open"));
    WritePreset(mRoot / "User/closed/b", MakeRecord("b", "closed"));
    // With no permissions the bank folder cannot be listed. They are restored right after the
    // scan, before any expectation can fail, so the tree is left readable.
    fs::permissions(mRoot / "User/closed", fs::perms::none);
    std::vector<PresetData> records;
    LoadPresetsFromFolder(mRoot.Path(), records);
    fs::permissions(mRoot / "User/closed", fs::perms::owner_all);
    EXPECT_EQ(Names(records), std::vector<std::string>{"open/a"});
    EXPECT_TRUE(mLog.Has("could not read the folder " + mRoot.Path() + "/User/closed", "error"));
}

TEST_F(PresetListTest, ScanKeepsTheCacheWithinItsCap)
{
    // Large presets: 40,000 host values and a 64 KiB data value each; one small one read last.
    PresetData large = MakeRecord("x", "y");
    // 40,000 host values make each archive text large, so a few files are enough to reach a cap.
    for (int i = 0; i < 40000; ++i)
        large.mVstValues["Param " + std::to_string(i)] = static_cast<float>(i % 1000) / 1000.0f;
    large.mInternalValues["Table"] = std::string(65536, '\0');
    const std::string text = PresetDataToArchiveText(large);
    for (const char* name : {"a", "b", "c"})
        WriteText(mRoot / ("User/big/" + std::string(name)), text);
    WritePreset(mRoot / "User/small/d", MakeRecord("x", "y"));

    PresetData one;
    ReadPresetDataArchiveText(one, text);
    // The cost of one parsed large record is the unit from which both caps below are derived.
    const std::size_t cost = GetPresetMemoryCost(one);
    // Kept compact: a small multiple of its text.
    EXPECT_LE(cost, 3 * text.size()) << text.size();

    // The cap is 2.5 times cost: a and b fill 2 times cost, and c would bring it to 3 times, so c
    // is refused. The half cost left still holds the small d; for a cost of 1,000,000 the cap is
    // 2,500,000.
    const std::size_t cap = cost * 5 / 2;
    std::vector<PresetData> records;
    LoadPresetsFromFolder(mRoot.Path(), records, cap);
    // A refusal skips only that file; the scan goes on and still loads small/d after it.
    EXPECT_EQ(Names(records), (std::vector<std::string>{"big/a", "big/b", "small/d"}));
    std::size_t total = 0;
    for (const PresetData& record : records)
        total += GetPresetMemoryCost(record);
    EXPECT_LE(total, cap);
    EXPECT_EQ(records[1].mVstValues, one.mVstValues);
    EXPECT_TRUE(mLog.Has("Preset cache full (" + std::to_string(cap) + " bytes) : preset not loaded big c", "error"));

    // A full cache reads nothing more; the stated cap holds every preset here.
    std::vector<PresetData> full{one, one, one};
    // The three records already there cost 3 times cost, over this 2 times cap, so nothing is
    // added.
    LoadPresetsFromFolder(mRoot.Path(), full, 2 * cost);
    EXPECT_EQ(full.size(), 3u);
    std::vector<PresetData> all;
    // With the default cap all four files load.
    LoadPresetsFromFolder(mRoot.Path(), all);
    EXPECT_EQ(all.size(), 4u);
}

// A file larger than what is left of the budget is refused before it is read: a sparse 60 MB file (which would
// take long to read and then fail to parse) is passed over as "cache full" at once, the small one after it loads.
TEST_F(PresetListTest, AFileOverTheBudgetIsRefusedUnread)
{
    fs::create_directories(mRoot / "User/big");
    {
        std::ofstream sparse(mRoot / "User/big/huge");
        // Seeking to one byte before 60 MiB and writing a single byte makes a 60 MiB file that is
        // mostly holes, so it is cheap to create.
        sparse.seekp(60 * 1024 * 1024 - 1);
        sparse.put('\0');
    }
    WritePreset(mRoot / "User/small/d", MakeRecord("x", "y"));
    // A 1 MiB cap is far below the file size, so the size check refuses the file before reading
    // it; the log quotes that size.
    const std::size_t cap = 1024 * 1024;
    std::vector<PresetData> records;
    LoadPresetsFromFolder(mRoot.Path(), records, cap);
    EXPECT_EQ(Names(records), (std::vector<std::string>{"small/d"}));
    EXPECT_TRUE(mLog.Has("Preset cache full (" + std::to_string(cap) + " bytes) : preset not loaded big huge (" +
                             std::to_string(60 * 1024 * 1024) + " bytes in its file)",
                         "error"));
    // No parse error was logged, which shows the huge file was never read.
    EXPECT_FALSE(mLog.Has("Invalid preset", "error"));
}

TEST_F(PresetListTest, Lookups)
{
    PresetData factoryPad = MakeRecord("Pad", "Keys", true);
    PresetData userPad = MakeRecord("Pad", "Keys", false, "Strings");
    // factoryPad and userPad share bank and preset name but differ in flag and type; Add keeps
    // both, in order.
    PresetList list = ListOf({factoryPad, userPad, MakeRecord("Lead", "Synth")});

    PresetData found = MakeRecord("untouched", "x");
    EXPECT_TRUE(list.Find("Keys", "Pad", found));
    EXPECT_EQ(found, factoryPad); // the first in cache order
    found = MakeRecord("untouched", "x");
    EXPECT_FALSE(list.Find("Keys", "Missing", found));
    // A failed Find leaves the output record unchanged.
    EXPECT_EQ(found, MakeRecord("untouched", "x"));

    PresetDataId id("junk", "junk", "junk", true);
    EXPECT_FALSE(list.FindId("Keys", "Missing", id));
    // A failed FindId resets the id to a default PresetDataId, whose type is "Unknown", over the
    // junk values.
    EXPECT_EQ(id, PresetDataId());
    EXPECT_EQ(id.mType, "Unknown");
    EXPECT_TRUE(list.FindId("Synth", "Lead", id));
    EXPECT_EQ(id, PresetDataId("Lead", "Synth"));

    // Contains and IsFactory match on bank and preset name only; IsFactory answers from the first
    // match, factoryPad. HasId compares the full id, type and flag included.
    EXPECT_TRUE(list.Contains(PresetDataId("Pad", "Keys", "any", true)));
    EXPECT_TRUE(list.IsFactory(PresetDataId("Pad", "Keys")));
    EXPECT_FALSE(list.Contains(PresetDataId("Lead", "Keys")));
    EXPECT_FALSE(list.IsFactory(PresetDataId("Lead", "Synth")));
    EXPECT_TRUE(list.HasId(PresetDataId("Pad", "Keys", "Strings", false)));
    EXPECT_FALSE(list.HasId(PresetDataId("Pad", "Keys", "Unknown", false)));
    EXPECT_TRUE(list.HasPreset(MakeRecord("Lead", "Synth")));
    // ContainsName looks at preset names and ContainsBank at bank names, so "Keys" is found only
    // as a bank.
    EXPECT_TRUE(list.ContainsName("Lead"));
    EXPECT_FALSE(list.ContainsName("Keys"));
    EXPECT_TRUE(list.ContainsBank("Keys"));

    PresetData replacement = MakeRecord("Pad", "Keys", false, "New");
    // Replace overwrites the first matching record; a record with no match returns false.
    EXPECT_TRUE(list.Replace(replacement));
    EXPECT_FALSE(list.Replace(MakeRecord("Nope", "Keys")));
    EXPECT_TRUE(list.Find("Keys", "Pad", found));
    EXPECT_EQ(found, replacement);

    list.Add(replacement);
    // The copy just added and the replaced entry are both equal to replacement, so both go,
    // leaving userPad and Lead.
    list.Remove(replacement); // every equal record
    EXPECT_EQ(Names(list.GetAllIds()), (std::vector<std::string>{"Keys/Pad", "Synth/Lead"}));
    // The remaining Keys/Pad is userPad, which shows that replacement had taken factoryPad's
    // place.
    EXPECT_EQ(list.GetAllIds()[0], userPad.mId);
}

TEST_F(PresetListTest, KindsMultisAndNeighbours)
{
    PresetData multi = MakeRecord("Split", "Multi");
    multi.mMode = 1;
    multi.mParts = {PresetDataId("Pad", "Keys"), PresetDataId("Pad", "Other", "T", true),
                    PresetDataId("Lead", "Synth")};
    PresetData embedded = MakeRecord("Layer", "Multi");
    embedded.mMode = 2;
    embedded.mParts = {PresetDataId("Pad", "Anywhere")};
    const PresetData pad = MakeRecord("Pad", "Keys");
    PresetList list = ListOf({pad, multi, embedded});

    // GetIds selects by mode: 0 gives the single, 1 the mode-1 multi, and 3 returns all three
    // records here.
    EXPECT_EQ(Names(list.GetIds(0)), std::vector<std::string>{"Keys/Pad"});
    EXPECT_EQ(Names(list.GetIds(1)), std::vector<std::string>{"Multi/Split"});
    EXPECT_EQ(Names(list.GetIds(3)).size(), 3u);

    std::string text = "before\n";
    // Matching is by part preset name in any bank ("Other", "Anywhere"). Each multi found appends
    // one "<preset> on bank <bank>" line after the text already given.
    const std::set<PresetDataId> users = list.FindMultisUsing("Pad", text);
    EXPECT_EQ(users, (std::set<PresetDataId>{multi.mId, embedded.mId}));
    EXPECT_EQ(text, "before\nSplit on bank Multi\nLayer on bank Multi\n");

    PresetData out;
    // GetNext and GetPrevious walk the cache order. GetNext fails on the last record and on an
    // absent one. GetPrevious fails on the first, but for an absent record it gives the last.
    EXPECT_TRUE(list.GetNext(pad, out));
    EXPECT_EQ(out, multi);
    EXPECT_FALSE(list.GetNext(embedded, out));
    EXPECT_FALSE(list.GetNext(MakeRecord("absent", "x"), out));
    EXPECT_TRUE(list.GetPrevious(multi, out));
    EXPECT_EQ(out, pad);
    EXPECT_FALSE(list.GetPrevious(pad, out));
    EXPECT_TRUE(list.GetPrevious(MakeRecord("absent", "x"), out));
    EXPECT_EQ(out, embedded);
    list.Clear();
    EXPECT_TRUE(list.GetAllIds().empty());
}

TEST_F(PresetListTest, SortAndDuplicate)
{
    PresetList list =
        ListOf({MakeRecord("b", "Bank", true), MakeRecord("z", "Bank", false, "B"), MakeRecord("a", "Bank", false, "B"),
                MakeRecord("y", "Aaa", false, "Z"), MakeRecord("c", "Bank", false, "A")});
    // By bank first: Aaa before Bank. Inside Bank the user presets follow their types A, then B,
    // with the names a and z in order; the factory b comes last.
    list.Sort(false);
    EXPECT_EQ(Names(list.GetAllIds()), (std::vector<std::string>{"Aaa/y", "Bank/c", "Bank/a", "Bank/z", "Bank/b"}));
    // Sort logs each id in the form "p : <preset> b : <bank> t : <type>", followed by its origin.
    EXPECT_TRUE(mLog.Has("p : y b : Aaa t : Z (User)", "info"));
    // Sort(true) orders by preset name alone, across banks.
    list.Sort(true);
    EXPECT_EQ(Names(list.GetAllIds()), (std::vector<std::string>{"Bank/a", "Bank/b", "Bank/c", "Aaa/y", "Bank/z"}));

    PresetList pads = ListOf({MakeRecord("Pad", "Keys", true)});
    // The copy takes the next free "_n" name and keeps bank and flag; its type is "Unknown". A
    // source that is not found gives a default id, and each successful call adds a record.
    EXPECT_EQ(pads.Duplicate(PresetDataId("Pad", "Keys")), PresetDataId("Pad_1", "Keys", "Unknown", true));
    EXPECT_EQ(pads.Duplicate(PresetDataId("Pad", "Keys")).mPresetName, "Pad_2");
    EXPECT_EQ(pads.Duplicate(PresetDataId("Missing", "Keys")), PresetDataId());
    EXPECT_EQ(pads.GetAllIds().size(), 3u);
}

TEST(PresetNameRules, StripNumberSuffix)
{
    // Only a final "_" followed by an int counts: leading space, sign and trailing characters are
    // accepted, but there must be digits and the value must fit in int. So "Pad_2147483648" and
    // "Pad_" are kept whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Pad_1", "Pad"},
        {"Pad_12", "Pad"},
        {"Pad_A", "Pad_A"},
        {"Pad_2B", "Pad"},
        {"Pad_ 5", "Pad"},
        {"Pad_-3", "Pad"},
        {"Pad_+3", "Pad"},
        {"Pad_", "Pad_"},
        {"Pad_-", "Pad_-"},
        {"Pad", "Pad"},
        {"12", "12"},
        {"a_b_7", "a_b"},
        {"Pad_2147483647", "Pad"},
        {"Pad_2147483648", "Pad_2147483648"},
        {"Pad_-2147483648", "Pad"},
        {"Pad_99999999999999999999", "Pad_99999999999999999999"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(StripNumberSuffix(name), expected) << name;
}

TEST(PresetNameRules, MakeUniqueName)
{
    struct Case
    {
        std::vector<std::string> existing;
        std::string name;
        std::string expected;
    };
    // The stripped base is used when it is free ("Pad_1" becomes "Pad" in an empty list).
    // Otherwise the smallest free "_n" is appended to the name as given, so "Pad_1" becomes
    // "Pad_1_1" when "Pad" is taken.
    const std::vector<Case> cases = {
        {{}, "Pad", "Pad"},
        {{"Pad"}, "Pad", "Pad_1"},
        {{"Pad", "Pad_1"}, "Pad", "Pad_2"},
        {{}, "Pad_1", "Pad"},
        {{"Pad"}, "Pad_1", "Pad_1_1"},
        {{"Lead"}, "Lead_3", "Lead_3_1"},
        {{"Lead", "Lead_3_1"}, "Lead_3", "Lead_3_2"},
        {{"Pad_A"}, "Pad_A", "Pad_A_1"},
    };
    for (const Case& c : cases)
    {
        PresetList list;
        for (const std::string& name : c.existing)
            list.Add(MakeRecord(name, "Bank " + name)); // names are unique across banks
        EXPECT_EQ(list.MakeUniqueName(c.name), c.expected) << c.name;
        PresetList banks;
        for (const std::string& name : c.existing)
            banks.Add(MakeRecord("p", name));
        // Bank names follow the same rule, checked against the existing bank names.
        EXPECT_EQ(banks.MakeUniqueBankName(c.name), c.expected) << c.name;
    }
}

TEST(PresetFilters, OriginBankAndType)
{
    const std::vector<PresetData> records = {MakeRecord("f1", "A", true, "Bass"), MakeRecord("u1", "A", false, "Bass"),
                                             MakeRecord("u2", "B", false, "Lead"), MakeRecord("f2", "B", true, "Bass")};
    struct Case
    {
        bool factory;
        bool user;
        std::string bank;
        std::string type;
        std::vector<std::string> expected;
    };
    // Both origin flags false, or both true, apply no origin filter; an empty bank or type matches
    // any.
    const std::vector<Case> cases = {
        {false, false, "", "", {"A/f1", "A/u1", "B/u2", "B/f2"}},
        {true, true, "", "", {"A/f1", "A/u1", "B/u2", "B/f2"}},
        {true, false, "", "", {"A/f1", "B/f2"}},
        {false, true, "", "", {"A/u1", "B/u2"}},
        {false, false, "B", "", {"B/u2", "B/f2"}},
        {false, false, "", "Bass", {"A/f1", "A/u1", "B/f2"}},
        {true, false, "A", "Bass", {"A/f1"}},
        {false, true, "A", "Lead", {}},
    };
    std::vector<PresetDataId> ids;
    for (const PresetData& record : records)
        ids.push_back(record.mId);
    for (const Case& c : cases)
    {
        EXPECT_EQ(Names(FilterPresets(records, c.factory, c.user, c.bank, c.type)), c.expected);
        EXPECT_EQ(Names(FilterIds(ids, c.factory, c.user, c.bank, c.type)), c.expected);
    }

    // With true only user presets count: the preset names are u1 and u2; with false all four names
    // come back.
    EXPECT_EQ(GetBankNames(ids, false), (std::set<std::string>{"A", "B"}));
    EXPECT_EQ(GetTypeNames(ids, true), (std::set<std::string>{"Bass", "Lead"}));
    EXPECT_EQ(GetPresetNames(ids, true), (std::set<std::string>{"u1", "u2"}));
    EXPECT_EQ(GetPresetNames(ids, false).size(), 4u);
}

TEST_F(PresetListTest, ListFilesByExtension)
{
    WriteText(mRoot / "b.xml", "");
    WriteText(mRoot / "a.xml", "");
    WriteText(mRoot / "c.txt", "");
    fs::create_directories(mRoot / "d.xml");
    // Only regular files with the extension are listed, sorted as full paths. The folder d.xml is
    // left out, an empty extension matches all three files, and a file given as the folder yields
    // nothing.
    EXPECT_EQ(PresetList::ListFiles(mRoot.Path(), ".xml"),
              (std::vector<std::string>{mRoot / "a.xml", mRoot / "b.xml"}));
    EXPECT_EQ(PresetList::ListFiles(mRoot.Path(), "").size(), 3u);
    EXPECT_TRUE(PresetList::ListFiles(mRoot / "a.xml", "").empty());
}
