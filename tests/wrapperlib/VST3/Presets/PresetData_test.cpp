/*
 * Tests preset identities and records: their text, ordering and equality; archive round trips;
 * reading of older texts; the direct reader's strict acceptance; damaged input; locale
 * independence; the bound on parts; saving and deleting files; and VST3 state streams. The
 * library's archive text is checked byte for byte against a reference made by plain boost
 * serialization of TreeRecord, a mirror filled from each record by ToTree. FullMulti and
 * BinaryRecord supply records with edge values, and LimitedStream fakes short writes and streams
 * that cannot seek. File tests run in PresetFileTest, which gives each test its own log capture
 * and temporary folder.
 */
#include "wrapperlib/src/VST3/Presets/PresetData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <map>
#include <sstream>
#include <tuple>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include "public.sdk/source/common/memorystream.h"
#include "tests/wrapperlib/VST3/Presets/PresetTestSupport.h"

using namespace Velmaro::JuceVelmaroLib;
using namespace PresetTest;

namespace
{

// Sets every field away from its default: 255 is the top of the byte range, the floats cover
// denorm_min, max, a tiny negative, 1/3 and an empty key, and the strings hold a line feed, a CR
// LF, raw bytes 0x01/0x7f/0xff and an empty value. The third part is a default id.
PresetData FullMulti()
{
    PresetData record = MakeRecord("Lead", "Bank A", true, "Bass");
    record.mMode = 1;
    record.mReservedFlag = true;
    record.mReservedByte1 = 7;
    record.mReservedByte2 = 255;
    record.mReservedByte3 = 1;
    record.mParts = {PresetDataId("p1", "b1"), PresetDataId("p2", "b2", "T", true), PresetDataId()};
    record.mVstValues = {
        {"Cutoff", 0.5f},       {"Tiny", std::numeric_limits<float>::denorm_min()}, {"Third", 1.0f / 3.0f},
        {"Negative", -2.5e-7f}, {"Max", std::numeric_limits<float>::max()},         {"", 1.0f}};
    record.mInternalValues = {{"Mode", "0.500000"},
                              {"Text with spaces", "two words\nand a line\r\n"},
                              {"Bytes", std::string("\x01\x7f\xff", 3)},
                              {"Empty", ""}};
    return record;
}

// A record as it was held before its values were kept in arrays: in trees. Archived field by field in the
// record's order, so its text is what earlier versions wrote and read.
struct TreeId
{
    std::string mName, mBank, mType;
    bool mFactory = false;
    template <class Archive>
    void serialize(Archive& ioArchive, const unsigned int)
    {
        // This order fixes the token order in the reference text; swapping two fields would make
        // every byte-for-byte comparison with the library's writer fail.
        ioArchive& mName& mBank& mType& mFactory;
    }
    bool operator==(const TreeId& o) const
    {
        return std::tie(mName, mBank, mType, mFactory) == std::tie(o.mName, o.mBank, o.mType, o.mFactory);
    }
};

// The archive order is three reserved bytes, mode, flag, id, parts, then the two maps. In the
// older text in ReadsTheOlderArchiveVersion, "7 255 1" are the bytes, followed by mode 1 and flag
// 1.
struct TreeRecord
{
    uint8_t mByte1 = 0, mByte2 = 0, mByte3 = 0;
    int32_t mMode = 0;
    bool mFlag = false;
    TreeId mId;
    std::vector<TreeId> mParts;
    // std::map keeps its keys sorted and unique, which is what the duplicate-name case relies on
    // when it expects the tree's way of reading.
    std::map<std::string, float> mVst;
    std::map<std::string, std::string> mInternal;
    template <class Archive>
    void serialize(Archive& ioArchive, const unsigned int)
    {
        ioArchive& mByte1& mByte2& mByte3& mMode& mFlag& mId& mParts& mVst& mInternal;
    }
    bool operator==(const TreeRecord& o) const
    {
        return std::tie(mByte1, mByte2, mByte3, mMode, mFlag, mId, mParts, mVst, mInternal) ==
               std::tie(o.mByte1, o.mByte2, o.mByte3, o.mMode, o.mFlag, o.mId, o.mParts, o.mVst, o.mInternal);
    }
};

TreeId ToTree(const PresetDataId& inId)
{
    return {inId.mPresetName, inId.mBankName, inId.mType, inId.mIsFactory};
}

// Copies a record into the mirror, field by field. The result serves both to make the reference
// text and to compare what the library read with what boost read.
TreeRecord ToTree(const PresetData& inRecord)
{
    TreeRecord tree;
    tree.mByte1 = inRecord.mReservedByte1;
    tree.mByte2 = inRecord.mReservedByte2;
    tree.mByte3 = inRecord.mReservedByte3;
    tree.mMode = inRecord.mMode;
    tree.mFlag = inRecord.mReservedFlag;
    tree.mId = ToTree(inRecord.mId);
    for (const PresetDataId& part : inRecord.mParts)
        tree.mParts.push_back(ToTree(part));
    tree.mVst.insert(inRecord.mVstValues.begin(), inRecord.mVstValues.end());
    tree.mInternal.insert(inRecord.mInternalValues.begin(), inRecord.mInternalValues.end());
    return tree;
}

std::string TreeText(const TreeRecord& inTree)
{
    std::ostringstream stream;
    // The classic locale keeps the reference numbers in C form, whatever global locale a test has
    // set.
    stream.imbue(std::locale::classic());
    {
        // The archive lives in an inner block so it is finished before str() takes the text.
        boost::archive::text_oarchive archive(stream);
        archive << inTree;
    }
    return stream.str();
}

TreeRecord TreeFromText(const std::string& inText)
{
    std::istringstream stream(inText);
    stream.imbue(std::locale::classic());
    TreeRecord tree;
    // Damaged text throws boost's archive_exception from here, just as it does from the library's
    // reader.
    boost::archive::text_iarchive archive(stream);
    archive >> tree;
    return tree;
}

// Binary data values: a 128-float table with zeros in it and an 8-byte block.
PresetData BinaryRecord()
{
    PresetData record = MakeRecord("Tuned", "Bank");
    // 128 floats make 512 bytes. Every third slot holds i - 50 (slot 0 is -50, slot 3 is -47, slot
    // 126 is 76), and the rest stay zero bytes, so the string carries embedded NULs.
    std::string table(128 * sizeof(float), '\0');
    for (int i = 0; i < 128; i += 3)
    {
        const float cents = static_cast<float>(i) - 50.0f;
        std::memcpy(&table[static_cast<std::size_t>(i) * sizeof(float)], &cents, sizeof(float));
    }
    record.mInternalValues["NoteTuning"] = table;
    // The explicit length of 8 keeps the NUL in the second byte and everything after it.
    record.mInternalValues["Block"] = std::string("\x01\x00\x02\x03\x04\x05\x06\x07", 8);
    return record;
}

PresetData FromText(const std::string& inText)
{
    PresetData record;
    ReadPresetDataArchiveText(record, inText);
    return record;
}

// An IBStream that accepts at most inCapacity bytes and can refuse to seek.
class LimitedStream : public Steinberg::IBStream
{
public:
    // read always fails with nothing read. write takes at most mCapacity bytes in total but still
    // returns kResultOk. For a capacity of 10, a 50-byte write reports 10 written and every later
    // write reports 0. seek and tell fail when mCanSeek is false.
    explicit LimitedStream(int inCapacity, bool inCanSeek = true) : mCapacity(inCapacity), mCanSeek(inCanSeek) {}
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void**) override
    {
        return Steinberg::kNoInterface;
    }
    // Reference counts are fixed at 1; the stream lives on the test's stack and is never freed
    // through release.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API read(void*, Steinberg::int32, Steinberg::int32* outRead) override
    {
        if (outRead)
            *outRead = 0;
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API write(void*, Steinberg::int32 inBytes, Steinberg::int32* outWritten) override
    {
        const int take = std::min(inBytes, mCapacity - mWritten);
        mWritten += take;
        if (outWritten)
            *outWritten = take;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32, Steinberg::int64* outPos) override
    {
        if (outPos)
            *outPos = 0;
        return mCanSeek ? Steinberg::kResultOk : Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* outPos) override
    {
        *outPos = 0;
        return mCanSeek ? Steinberg::kResultOk : Steinberg::kResultFalse;
    }

private:
    int mCapacity;
    bool mCanSeek;
    int mWritten = 0;
};

} // namespace

// Ordering puts user before factory, then compares bank, then type, then name.
TEST(PresetDataId, TextOrderAndEquality)
{
    EXPECT_EQ(PresetDataId().ToString(), "p : "
                                         " b : "
                                         " t : Unknown (User)");
    EXPECT_EQ(PresetDataId("Pad", "Keys", "Strings", true).ToString(), "p : Pad b : Keys t : Strings (Factory)");
    PresetData multi;
    multi.mId = PresetDataId("M", "B");
    multi.mParts = {PresetDataId("a", "x"), PresetDataId("b", "y", "T", true)};
    EXPECT_EQ(multi.ToString(), "p : M b : B t : Unknown (User)\n Single - p : a b : x t : Unknown (User)\n Single - p "
                                ": b b : y t : T (Factory)");

    // User first, then bank, type, name.
    EXPECT_LT(PresetDataId("z", "z", "z", false), PresetDataId("a", "a", "a", true));
    // The bank decides before the name: "a" < "b" for the bank, although "z" > "a" for the name.
    EXPECT_LT(PresetDataId("z", "a"), PresetDataId("a", "b"));
    // The type decides before the name when the banks are equal.
    EXPECT_LT(PresetDataId("z", "a", "A"), PresetDataId("a", "a", "B"));
    EXPECT_LT(PresetDataId("a", "a"), PresetDataId("b", "a"));
    // An id made without a type gets "Unknown", so these two ids differ only in the factory flag.
    EXPECT_NE(PresetDataId("a", "a"), PresetDataId("a", "a", "Unknown", true));
}

TEST(PresetData, EqualityComparesEveryField)
{
    const PresetData base = FullMulti();
    std::vector<std::function<void(PresetData&)>> changes = {
        [](PresetData& r) { r.mVstValues["Cutoff"] = 0.50001f; },
        [](PresetData& r) { r.mInternalValues["Mode"] = "0.5"; },
        [](PresetData& r) { r.mId.mType = "Other"; },
        [](PresetData& r) { r.mReservedFlag = false; },
        [](PresetData& r) { r.mReservedByte1 = 0; },
        [](PresetData& r) { r.mReservedByte2 = 0; },
        [](PresetData& r) { r.mReservedByte3 = 0; },
        [](PresetData& r) { r.mMode = 2; },
        [](PresetData& r) { r.mParts.pop_back(); },
    };
    // Each change alters exactly one field, and the index in the message shows which field
    // equality missed.
    for (size_t i = 0; i < changes.size(); ++i)
    {
        PresetData changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
    }
    // A copy must compare equal, so the inequalities above come from the changed field alone.
    EXPECT_EQ(PresetData(base), base);
}

TEST(PresetArchive, RoundTripsKeepEveryField)
{
    PresetData onlyValues;
    onlyValues.mVstValues = {{"a", 0.0f}, {"b", 1.0f}};
    const std::vector<PresetData> cases = {PresetData(), MakeRecord("x", "y"), FullMulti(), onlyValues};
    for (const PresetData& record : cases)
    {
        const std::string text = PresetDataToArchiveText(record);
        EXPECT_EQ(FromText(text), record) << text;

        // The same records go through the stream writer and reader as well, so both forms must
        // keep every field.
        std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
        WritePresetDataArchive(stream, record);
        PresetData back;
        ReadPresetDataArchive(back, stream);
        EXPECT_EQ(back, record);
    }
    // A default id comes back with the type "Unknown", which the writer stores as text.
    EXPECT_EQ(FromText(PresetDataToArchiveText(PresetData())).mId.mType, "Unknown");
}

TEST(PresetArchive, ReadsTheOlderArchiveVersion)
{
    // Library version 10 wrote floats with eight significant digits.
    const std::string older =
        "22 serialization::archive 10 0 0 7 255 1 1 1 0 0 4 Lead 6 Bank A 4 Bass 1 0 0 2 0 2 p1 2 b1 7 Unknown 0 "
        "2 p2 2 b2 1 T 1 0 0 2 0 0 0 6 Cutoff 0.5 3 Res 0.30000001 0 0 2 0 0 0 4 Mode 8 0.500000 4 Name 11 hello "
        "world\n";
    PresetData expected;
    expected.mId = PresetDataId("Lead", "Bank A", "Bass", true);
    expected.mMode = 1;
    expected.mReservedFlag = true;
    expected.mReservedByte1 = 7;
    expected.mReservedByte2 = 255;
    expected.mReservedByte3 = 1;
    expected.mParts = {PresetDataId("p1", "b1"), PresetDataId("p2", "b2", "T", true)};
    expected.mVstValues = {{"Cutoff", 0.5f}, {"Res", 0.3f}};
    expected.mInternalValues = {{"Mode", "0.500000"}, {"Name", "hello world"}};
    // The older text stores the value as 0.30000001, which reads to the float nearest 0.3; "11
    // hello world" shows that a string's length prefix lets it contain blanks.
    EXPECT_EQ(FromText(older), expected);

    // What this library writes reads back, whatever version number it stamps.
    EXPECT_EQ(FromText(PresetDataToArchiveText(expected)), expected);
}

TEST(PresetArchive, ValuesReadAndWriteBothWaysWithTheTreeForm)
{
    for (const PresetData& record : {FullMulti(), BinaryRecord(), PresetData()})
    {
        const TreeRecord tree = ToTree(record);
        const std::string treeText = TreeText(tree);
        // There are three directions: the library writes boost's bytes, reads boost's text, and
        // boost reads the library's text.
        EXPECT_EQ(PresetDataToArchiveText(record), treeText) << record.ToString();
        EXPECT_EQ(FromText(treeText), record) << record.ToString();
        EXPECT_EQ(TreeFromText(PresetDataToArchiveText(record)), tree) << record.ToString();
    }

    // Names out of order or twice (no tree writes them so) read as a tree reads them: in order, first kept.
    TreeRecord tree;
    tree.mVst = {{"k1", 0.25f}, {"k2", 0.5f}, {"k3", 0.75f}};
    tree.mInternal = {{"t1", "a"}, {"t2", "b"}};
    std::string text = TreeText(tree);
    // The character at at + 3 is the digit of the name. "k1" becomes "k3", giving k3=0.25, k2,
    // k3=0.75, so the first k3 wins; "t2" becomes "t2" again after "t2"→"t2", so only the first t2
    // value is kept.
    for (const char* swap : {"2 k1 ", "2 t1 "})
    {
        const std::size_t at = text.find(swap);
        ASSERT_NE(at, std::string::npos);
        text[at + 3] = swap[2] == 'k' ? '3' : '2';
    }
    const PresetData read = FromText(text);
    const TreeRecord expected = TreeFromText(text);
    // The tree keeps the first k3 (0.25) and drops the later 0.75, so the record must read the
    // same way.
    EXPECT_EQ(expected.mVst, (std::map<std::string, float>{{"k2", 0.5f}, {"k3", 0.25f}}));
    EXPECT_EQ(ToTree(read), expected);
}

TEST(PresetArchive, TheDirectReaderTakesExactlyWhatTheWriterWrites)
{
    PresetData negative = MakeRecord("n", "b");
    negative.mMode = std::numeric_limits<int32_t>::min();
    // These cover negative zero, the smallest normal-range float, a large negative float, the
    // lowest int32 mode, a 300-byte all-NUL value and an empty type.
    negative.mVstValues = {{"Zero", -0.0f}, {"Small", 1e-38f}, {"Big", -3.4e38f}};
    PresetData internalOnly = MakeRecord("only internal", "b", false, "");
    internalOnly.mMode = 2;
    internalOnly.mInternalValues = {{"k", std::string(300, '\0')}};
    // The writer's text is the standard archive's, byte for byte; the direct reader takes it all.
    for (const PresetData& record : {FullMulti(), BinaryRecord(), PresetData(), negative, internalOnly})
    {
        const std::string text = PresetDataToArchiveText(record);
        EXPECT_EQ(text, TreeText(ToTree(record))) << record.ToString();
        PresetData back;
        EXPECT_TRUE(ReadPresetDataArchiveTextDirect(back, text)) << record.ToString();
        EXPECT_EQ(back, record);
    }
    PresetData notNumbers = MakeRecord("p", "b");
    notNumbers.mVstValues = {{"a", std::numeric_limits<float>::quiet_NaN()},
                             {"b", -std::numeric_limits<float>::infinity()}};
    // NaN never compares equal, so a read-back check could never pass; only the writer's bytes are
    // compared with boost's.
    EXPECT_EQ(PresetDataToArchiveText(notNumbers), TreeText(ToTree(notNumbers)));

    // Other forms the standard archive reads are left to it, and read as it reads them.
    const std::string text = PresetDataToArchiveText(FullMulti());
    // Replaces the first match. A missing pattern is reported, and the text comes back unchanged.
    const auto edited = [&](const std::string& inFrom, const std::string& inTo) {
        std::string changed = text;
        const std::size_t at = changed.find(inFrom);
        EXPECT_NE(at, std::string::npos) << inFrom;
        return at == std::string::npos ? changed : changed.replace(at, inFrom.size(), inTo);
    };
    // boost reads each of these texts, but the writer never produces them, so the direct reader
    // must refuse them and hand them to the general reader.
    const std::vector<std::pair<const char*, std::string>> others = {
        {"older version", "22 serialization::archive 10 0 0 7 255 1 1 1 0 0 4 Lead 6 Bank A 4 Bass 1 0 0 2 0 2 p1 2 b1 "
                          "7 Unknown 0 2 p2 2 b2 1 T 1 0 0 2 0 0 0 6 Cutoff 0.5 3 Res 0.30000001 0 0 2 0 0 0 4 Mode "
                          "8 0.500000 4 Name 11 hello world\n"},
        {"two blanks", edited(" 7 255 ", " 7  255 ")},
        {"a tab", edited(" 7 255 ", " 7\t255 ")},
        {"leading zero", edited(" 7 255 ", " 007 255 ")},
        {"byte beyond 255", edited(" 7 255 ", " 7 300 ")},
        {"class version 1", edited("archive 18 0 0 ", "archive 18 0 1 ")},
        {"text after the record", text + "more"},
    };
    for (const auto& [name, other] : others)
    {
        PresetData back = MakeRecord("keep", "me");
        // A refusal must leave the record exactly as it was, not half filled.
        EXPECT_FALSE(ReadPresetDataArchiveTextDirect(back, other)) << name;
        EXPECT_EQ(back, MakeRecord("keep", "me")) << name;
        // The general reader must end with what boost reads from the same text.
        EXPECT_EQ(ToTree(FromText(other)), TreeFromText(other)) << name;
    }

    // Cut anywhere before its last value, the text is not the writer's.
    for (std::size_t length = 0; length + 1 < text.size(); ++length)
    {
        PresetData back;
        // The loop stops one character short because the last character is the closing line feed.
        EXPECT_FALSE(ReadPresetDataArchiveTextDirect(back, text.substr(0, length))) << length;
    }
}

TEST(PresetArchive, ValuesThatAreNotNumbersStillRead)
{
    // Such a value must not make a whole state unreadable: the parameter takes its default when applied.
    PresetData record = MakeRecord("p", "b");
    record.mVstValues = {{"Cutoff", 0.5f}};
    const std::string text = PresetDataToArchiveText(record);
    // The writer prints floats in scientific form with ten significant digits; this exact token is
    // replaced by each case below.
    const std::string written = "5.000000000e-01";
    ASSERT_NE(text.find(written), std::string::npos);
    struct Case
    {
        const char* token;
        bool reads;
        int kind; // 0 not a number, 1 +infinity, -1 -infinity, 2 zero
    };
    // "1e-50" is below the float range and reads as zero, while "1e50" overflows and must throw.
    // Trailing letters and a doubled sign are refused.
    for (const Case& c : std::vector<Case>{{"nan", true, 0},
                                           {"-nan", true, 0},
                                           {"inf", true, 1},
                                           {"-inf", true, -1},
                                           {"1e-50", true, 2},
                                           {"1e50", false, 0},
                                           {"0.5x", false, 0},
                                           {"--1", false, 0}})
    {
        std::string changed = text;
        changed.replace(changed.find(written), written.size(), c.token);
        PresetData back;
        if (!c.reads)
        {
            EXPECT_THROW(ReadPresetDataArchiveText(back, changed), boost::archive::archive_exception) << c.token;
            continue;
        }
        ASSERT_NO_THROW(ReadPresetDataArchiveText(back, changed)) << c.token;
        const float value = back.mVstValues.at("Cutoff");
        if (c.kind == 0)
            EXPECT_TRUE(std::isnan(value)) << c.token;
        else if (c.kind == 2)
            EXPECT_EQ(value, 0.0f) << c.token;
        else
            EXPECT_EQ(value, c.kind * std::numeric_limits<float>::infinity()) << c.token;
    }
}

TEST(PresetArchive, DamagedTextThrowsAndLeavesTheRecord)
{
    const std::string good = PresetDataToArchiveText(FullMulti());
    // A header with every leading field zero, which the cases extend with damaged counts and
    // lengths.
    const std::string header = "22 serialization::archive 18 0 0 0 0 0 0 0 0 0 ";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not an archive", "hello"},
        {"newer library", "22 serialization::archive 250 0 0 0 0 0 0 0 0 0 0  0  7 Unknown 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"huge string length", header + "4000000000 abc"},
        {"string longer than the text", header + "50 abc"},
        {"huge signature length", "18446744073709551615 serialization::archive 18"},
        {"huge part count", header + "0  0  7 Unknown 0 0 0 999999999999 0"},
        {"huge value count", header + "0  0  7 Unknown 0 0 0 0 0 0 0 4000000000 0 0 0"},
        {"letters for a number", header + "0  0  7 Unknown x"},
    };
    // Each case must be refused by the direct reader and thrown by the general reader, and neither
    // may touch the record.
    for (const auto& [name, text] : cases)
    {
        PresetData record = MakeRecord("keep", "me");
        EXPECT_FALSE(ReadPresetDataArchiveTextDirect(record, text)) << name;
        EXPECT_THROW(ReadPresetDataArchiveText(record, text), boost::archive::archive_exception) << name;
        EXPECT_EQ(record, MakeRecord("keep", "me")) << name;
    }
    // Every cut of a valid text before its last value is refused (the final line feed is optional).
    for (size_t length = 0; length + 1 < good.size(); ++length)
    {
        PresetData record;
        EXPECT_ANY_THROW(ReadPresetDataArchiveText(record, good.substr(0, length))) << length;
    }
}

TEST(PresetArchive, NumbersKeepTheCFormUnderAnyGlobalLocale)
{
    // Decimal comma and grouped thousands, as a host may make global.
    struct Comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // Grouping by three with '.' as the separator would print 1500 as "1.500"; the
        // 1500-character value below checks that length prefixes stay plain digits.
        std::string do_grouping() const override { return "\3"; }
    };
    struct GlobalLocale
    {
        // The locale takes ownership of the new facet. The destructor restores the previous global
        // locale even when an expectation fails.
        std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
        ~GlobalLocale() { std::locale::global(previous); }
    };
    PresetData record = FullMulti();
    record.mInternalValues["Long"] = std::string(1500, 'x');
    const std::string written = PresetDataToArchiveText(record);

    GlobalLocale comma;
    // Writing under the comma locale must give the very same bytes as before it was set.
    EXPECT_EQ(PresetDataToArchiveText(record), written);
    PresetData back;
    EXPECT_NO_THROW(ReadPresetDataArchiveText(back, written));
    EXPECT_EQ(back, record);
}

TEST(PresetArchive, ThePartListIsBoundedTheValueMapsAreNot)
{
    // As many parts as the parameter wrapper walks, and more values than that, read back.
    PresetData big;
    big.mMode = 1;
    // 10000 parts is the most the reader accepts; the value map gets 10001 entries to show that
    // the maps have no such limit.
    big.mParts.assign(10000, PresetDataId("p", "b"));
    for (int i = 0; i <= 10000; ++i)
        big.mVstValues["v" + std::to_string(i)] = 0.5f;
    EXPECT_EQ(FromText(PresetDataToArchiveText(big)), big);

    // One part more is refused from its count, although the text is long enough to hold that many.
    const std::string text =
        "22 serialization::archive 18 0 0 0 0 0 0 0 0 0 0  0  7 Unknown 0 0 0 10001 0" + std::string(30000, ' ');
    PresetData record;
    try
    {
        ReadPresetDataArchiveText(record, text);
        ADD_FAILURE() << "read a record with 10001 parts";
    }
    catch (const boost::archive::archive_exception& e)
    {
        EXPECT_NE(std::string(e.what()).find("more elements than the record can hold"), std::string::npos) << e.what();
    }
}

class PresetFileTest : public ::testing::Test
{
protected:
    LogCapture mLog;
    TempDir mRoot;
};

TEST_F(PresetFileTest, SaveWritesUnderFactoryOrUserAndReadsBack)
{
    const PresetData user = MakeRecord("Pad", "Keys");
    const PresetData factory = FullMulti();
    ASSERT_TRUE(user.SaveToFile(mRoot.Path()));
    ASSERT_TRUE(factory.SaveToFile(mRoot.Path()));
    // A user preset lands in User/<bank>/<name>, and the save is logged at notice level.
    EXPECT_TRUE(mLog.Has("save preset to file : " + mRoot.Path() + "/User/Keys/Pad", "notice"));

    const std::vector<std::pair<PresetData, std::string>> files = {{user, "/User/Keys/Pad"},
                                                                   {factory, "/Factory/Bank A/Lead"}};
    for (const auto& [record, relative] : files)
    {
        EXPECT_EQ(record.GetFilePath(mRoot.Path()), mRoot.Path() + relative);
        EXPECT_EQ(FromText(PresetTest::ReadText(mRoot.Path() + relative)), record);
    }
    // Nothing but the two presets: no temporary file is left behind.
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(mRoot.Path()))
        count += entry.is_regular_file() ? 1 : 0;
    // Exactly two regular files must exist, so a save leaves no temporary file behind.
    EXPECT_EQ(count, 2u);

    EXPECT_FALSE(mLog.Has("The file exist but will be erased "));
    PresetData changed = user;
    changed.mVstValues["Cutoff"] = 0.75f;
    ASSERT_TRUE(changed.SaveToFile(mRoot.Path()));
    // Overwriting an existing preset still succeeds but logs the replacement at error level.
    EXPECT_TRUE(mLog.Has("The file exist but will be erased " + mRoot.Path() + "/User/Keys/Pad", "error"));
    EXPECT_EQ(FromText(PresetTest::ReadText(mRoot.Path() + "/User/Keys/Pad")), changed);
}

TEST_F(PresetFileTest, RefusedNamesWriteNothing)
{
    // Refused names are empty names, ".", "..", and names with '/' or '\\' in the name, the bank
    // or the type.
    const std::vector<std::pair<PresetData, const char*>> cases = {
        {MakeRecord("", "Keys"), "can not save a preset that has no bank nor preset name : "},
        {MakeRecord("Pad", ""), "can not save a preset that has no bank nor preset name : "},
        {MakeRecord("../../escaped", "Keys"), "save preset refused"},
        {MakeRecord("Pad", ".."), "save preset refused"},
        {MakeRecord("Pad", "Keys", false, "a/b"), "save preset refused"},
        {MakeRecord("Pad", "Keys\\x"), "save preset refused"},
        {MakeRecord(".", "Keys"), "save preset refused"},
    };
    for (const auto& [record, message] : cases)
    {
        mLog.Clear();
        EXPECT_FALSE(record.SaveToFile(mRoot / "presets")) << record.GetIdString();
        EXPECT_TRUE(mLog.Has(message, "error")) << record.GetIdString();
    }
    PresetData badPart = MakeRecord("Multi", "Keys");
    badPart.mParts = {PresetDataId("ok", "Keys"), PresetDataId("../x", "Keys")};
    // One bad part name is enough to refuse the whole multi preset.
    EXPECT_FALSE(badPart.SaveToFile(mRoot / "presets"));

    // A refused save creates nothing, not even the root folder it was given.
    EXPECT_FALSE(fs::exists(mRoot / "presets"));
    EXPECT_FALSE(fs::exists(mRoot / "escaped"));
}

TEST_F(PresetFileTest, FailedSaveKeepsTheOldFile)
{
    const PresetData good = MakeRecord("Pad", "Keys");
    ASSERT_TRUE(good.SaveToFile(mRoot.Path()));
    const std::string before = PresetTest::ReadText(mRoot / "User/Keys/Pad");

    // A value that never reads back equal makes the check fail.
    PresetData unreadable = good;
    // NaN never reads back equal, so the save's check fails after writing and the earlier file
    // keeps its bytes.
    unreadable.mVstValues["Cutoff"] = std::nanf("");
    EXPECT_FALSE(unreadable.SaveToFile(mRoot.Path()));
    EXPECT_TRUE(mLog.Has("error while writing preset " + good.GetIdString(), "error"));
    EXPECT_EQ(PresetTest::ReadText(mRoot / "User/Keys/Pad"), before);

    // A folder where the file should be is neither replaced nor removed.
    fs::create_directories(mRoot / "User/Keys/Folder/inside");
    // A folder named like the preset makes the save fail without touching the folder's contents.
    EXPECT_FALSE(MakeRecord("Folder", "Keys").SaveToFile(mRoot.Path()));
    EXPECT_TRUE(fs::is_directory(mRoot / "User/Keys/Folder/inside"));

    // A bank path blocked by a file: the folder cannot be made.
    WriteText(mRoot / "User/Blocked", "x");
    // A file where the bank folder should be makes the save fail and is left as it was.
    EXPECT_FALSE(MakeRecord("Pad", "Blocked").SaveToFile(mRoot.Path()));
    EXPECT_EQ(PresetTest::ReadText(mRoot / "User/Blocked"), "x");
}

TEST_F(PresetFileTest, DeleteRemovesOnlyThePresetFile)
{
    const PresetData record = MakeRecord("Pad", "Keys");
    ASSERT_TRUE(record.SaveToFile(mRoot.Path()));
    EXPECT_TRUE(record.Delete(mRoot.Path()));
    EXPECT_TRUE(mLog.Has("File deleted : " + mRoot.Path() + "/User/Keys/Pad"));
    EXPECT_FALSE(fs::exists(mRoot / "User/Keys/Pad"));
    // Only the preset file goes; its bank folder stays.
    EXPECT_TRUE(fs::is_directory(mRoot / "User/Keys"));

    // A second delete finds no file, returns false and logs the id.
    EXPECT_FALSE(record.Delete(mRoot.Path()));
    EXPECT_TRUE(mLog.Has("The file does not exist : " + record.GetIdString(), "error"));

    EXPECT_FALSE(MakeRecord("", "Keys").Delete(mRoot.Path()));
    EXPECT_TRUE(mLog.Has("can not delete a preset that has no bank nor preset name : "));

    // Names that would leave the bank folder, and folders, are never removed.
    WriteText(mRoot / "outside", "keep");
    // Path-escaping names in the name or the bank are refused before any removal, and so is a
    // folder bearing the preset's name.
    EXPECT_FALSE(MakeRecord("../../outside", "Keys").Delete(mRoot.Path()));
    EXPECT_FALSE(MakeRecord("outside", "../..").Delete(mRoot.Path()));
    fs::create_directories(mRoot / "User/Keys/Sub");
    EXPECT_FALSE(MakeRecord("Sub", "Keys").Delete(mRoot.Path()));
    EXPECT_TRUE(fs::exists(mRoot / "outside"));
    EXPECT_TRUE(fs::is_directory(mRoot / "User/Keys/Sub"));

    // A stored type that is no valid name does not block the delete.
    PresetData oddType = MakeRecord("Odd", "Keys", false, "Pads/Strings");
    // The file is written directly, since a save would refuse the '/' in the type; the delete
    // locates the file from the name and bank.
    WriteText(oddType.GetFilePath(mRoot.Path()), PresetDataToArchiveText(oddType));
    EXPECT_TRUE(oddType.Delete(mRoot.Path()));
}

TEST_F(PresetFileTest, StateStreamsUseTheCurrentPosition)
{
    const PresetData record = FullMulti();
    Steinberg::MemoryStream stream;
    const char header[] = "HEADER";
    Steinberg::int32 written = 0;
    // The record is written after a 6-byte header, which must survive the write unchanged.
    stream.write(const_cast<char*>(header), 6, &written);
    ASSERT_TRUE(WritePresetDataToStream(&stream, record));
    EXPECT_EQ(std::string(stream.getData(), 6), "HEADER");

    // From a start the caller remembered, and from the current position.
    PresetData back;
    // Given a start position, the reader seeks there itself; without one, it reads from where the
    // stream currently stands.
    EXPECT_TRUE(ReadPresetDataFromStream(back, &stream, 6));
    EXPECT_EQ(back, record);
    stream.seek(6, Steinberg::IBStream::kIBSeekSet, nullptr);
    PresetData again;
    EXPECT_TRUE(ReadPresetDataFromStream(again, &stream));
    EXPECT_EQ(again, record);
}

TEST_F(PresetFileTest, StateStreamFailures)
{
    // Nothing in the stream: no archive signature.
    Steinberg::MemoryStream empty;
    PresetData record = MakeRecord("keep", "me");
    // An empty stream throws rather than returning false, after logging, and leaves the record
    // unchanged.
    EXPECT_THROW(ReadPresetDataFromStream(record, &empty), boost::archive::archive_exception);
    EXPECT_TRUE(mLog.Has("could not read preset data from IBstream", "error"));
    EXPECT_EQ(record, MakeRecord("keep", "me"));

    // A capacity of 10 cuts the write short, which the writer reports as failure.
    LimitedStream full(10);
    EXPECT_FALSE(WritePresetDataToStream(&full, record));
    EXPECT_TRUE(mLog.Has("error while writing in IBstream", "error"));

    LimitedStream noSeek(1000, false);
    // A stream that cannot seek or tell makes the read fail before any parsing.
    EXPECT_FALSE(ReadPresetDataFromStream(record, &noSeek));
    EXPECT_TRUE(mLog.Has("error while seeking in IBstream", "error"));

    // A null stream makes both directions return false without throwing or touching the record.
    EXPECT_FALSE(WritePresetDataToStream(nullptr, record));
    EXPECT_FALSE(ReadPresetDataFromStream(record, nullptr));
    EXPECT_EQ(record, MakeRecord("keep", "me"));
}
