// Text archives of preset records. Writing uses the standard text archive. Reading uses a text archive
// of the same format whose counts and string lengths are checked against the input left before anything
// is allocated, so a damaged or hostile text cannot ask for gigabytes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <type_traits>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>

#include "basictools/StringReadBuffer.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

// Input is a string held by the reader, so what is left of it is always known.
class BoundedTextIArchive : public boost::archive::text_iarchive_impl<BoundedTextIArchive>
{
    using Base = boost::archive::text_iarchive_impl<BoundedTextIArchive>;
    friend class boost::archive::detail::interface_iarchive<BoundedTextIArchive>;
    friend class boost::archive::basic_text_iarchive<BoundedTextIArchive>;
    friend class boost::archive::load_access;

public:
    BoundedTextIArchive(std::istream& inStream, std::size_t inSize)
        : Base(inStream, 0), mStream(inStream), mSize(inSize)
    {
        init();
    }
    ~BoundedTextIArchive() override = default;

    // The next collection read may hold at most inMax elements. A vector is sized from its count before any
    // element is read, so the text alone bounds it too loosely.
    void LimitNextCount(std::size_t inMax) { mNextCountLimit = inMax; }

    // Characters of the input not read yet.
    std::size_t BytesLeft()
    {
        const std::streamoff position = mStream.tellg();
        if (position < 0 || static_cast<std::size_t>(position) > mSize)
            return 0;
        return mSize - static_cast<std::size_t>(position);
    }

protected:
    using Base::load;

    void load(std::string& outText)
    {
        std::size_t size = 0;
        Base::load(size);
        CheckLeft(size);
        mStream.get(); // the blank before the characters
        outText.resize(size);
        if (size > 0)
            mStream.read(&outText[0], static_cast<std::streamsize>(size));
        if (mStream.fail())
            Refuse("string beyond the end of the data");
    }

    // Numbers as the stream writes them, "nan" and "inf" included: a value that is not a number must not
    // make a whole state unreadable (it is replaced by the parameter's default when applied).
    void load(float& outValue)
    {
        std::string token;
        mStream >> token;
        float value = 0.0f;
        const char* end = token.data() + token.size();
        auto result = std::from_chars(token.data(), end, value, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range)
        {
            // Too small for a float reads as the nearest float, as the stream reads it; too large is refused.
            double wide = 0.0;
            result = std::from_chars(token.data(), end, wide, std::chars_format::general);
            if (result.ec == std::errc() && std::fabs(wide) <= std::numeric_limits<float>::max())
                value = static_cast<float>(wide);
            else
                result.ec = std::errc::result_out_of_range;
        }
        if (mStream.fail() || token.empty() || result.ec != std::errc() || result.ptr != end)
            Refuse("number expected");
        outValue = value;
    }

    void load(boost::serialization::collection_size_type& outCount)
    {
        std::size_t count = 0;
        Base::load(count);
        // Every element takes at least one character of text.
        CheckLeft(count);
        const std::size_t limit = mNextCountLimit;
        mNextCountLimit = std::numeric_limits<std::size_t>::max();
        if (count > limit)
            Refuse("more elements than the record can hold");
        outCount = boost::serialization::collection_size_type(count);
    }

private:
    void CheckLeft(std::size_t inNeeded)
    {
        const std::streamoff position = mStream.tellg();
        if (position < 0 || static_cast<std::size_t>(position) > mSize ||
            inNeeded > mSize - static_cast<std::size_t>(position))
            Refuse("size beyond the end of the data");
    }

    [[noreturn]] static void Refuse(const char* inWhat)
    {
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error, inWhat));
    }

    std::istream& mStream;
    std::size_t mSize;
    std::size_t mNextCountLimit = std::numeric_limits<std::size_t>::max();
};

// The most parts a multi preset may name: as many as the parameter wrapper walks.
constexpr std::size_t kMaxPresetParts = 10000;

} // namespace JuceVelmaroLib
} // namespace Velmaro

template class boost::archive::basic_text_iarchive<Velmaro::JuceVelmaroLib::BoundedTextIArchive>;
template class boost::archive::text_iarchive_impl<Velmaro::JuceVelmaroLib::BoundedTextIArchive>;
template class boost::archive::detail::archive_serializer_map<Velmaro::JuceVelmaroLib::BoundedTextIArchive>;

namespace boost
{
namespace serialization
{

// A record's values go through the archive exactly as a std::map<std::string, Value> does: count, item
// version, then each (name, value) pair as the std::map's own pair type.
template <class Archive, class Value>
void save(Archive& ioArchive, const Velmaro::JuceVelmaroLib::PresetValueMap<Value>& inValues, const unsigned int)
{
    using Item = std::pair<const std::string, Value>;
    const collection_size_type count(inValues.size());
    const item_version_type itemVersion(version<Item>::value);
    ioArchive << BOOST_SERIALIZATION_NVP(count);
    ioArchive << BOOST_SERIALIZATION_NVP(itemVersion);
    for (const auto& entry : inValues)
    {
        const Item item(entry.first, entry.second);
        ioArchive << make_nvp("item", item);
    }
}

template <class Archive, class Value>
void load(Archive& ioArchive, Velmaro::JuceVelmaroLib::PresetValueMap<Value>& outValues, const unsigned int)
{
    using Item = std::pair<const std::string, Value>;
    outValues.clear();
    collection_size_type count;
    item_version_type itemVersion(0);
    const library_version_type libraryVersion(ioArchive.get_library_version());
    ioArchive >> BOOST_SERIALIZATION_NVP(count);
    if (library_version_type(3) < libraryVersion)
        ioArchive >> BOOST_SERIALIZATION_NVP(itemVersion);
    std::size_t left = count;
    if constexpr (std::is_same<Archive, Velmaro::JuceVelmaroLib::BoundedTextIArchive>::value)
    {
        // An entry takes at least four characters ("0  0"): room for more is never asked for.
        outValues.reserve(std::min<std::size_t>(left, ioArchive.BytesLeft() / 4 + 1));
    }
    while (left-- > 0)
    {
        Item item;
        ioArchive >> make_nvp("item", item);
        outValues.AppendUnordered(std::move(const_cast<std::string&>(item.first)), std::move(item.second));
    }
    outValues.FinishAppending();
}

template <class Archive, class Value>
void serialize(Archive& ioArchive, Velmaro::JuceVelmaroLib::PresetValueMap<Value>& ioValues,
               const unsigned int inVersion)
{
    split_free(ioArchive, ioValues, inVersion);
}

} // namespace serialization
} // namespace boost

namespace Velmaro
{
namespace JuceVelmaroLib
{

template <class Archive>
void PresetDataId::serialize(Archive& ioArchive, const unsigned int)
{
    ioArchive& mPresetName;
    ioArchive& mBankName;
    ioArchive& mType;
    ioArchive& mIsFactory;
}

template <class Archive>
void PresetData::serialize(Archive& ioArchive, const unsigned int)
{
    ioArchive& mReservedByte1;
    ioArchive& mReservedByte2;
    ioArchive& mReservedByte3;
    ioArchive& mMode;
    ioArchive& mReservedFlag;
    ioArchive& mId;
    if constexpr (std::is_same<Archive, BoundedTextIArchive>::value)
        ioArchive.LimitNextCount(kMaxPresetParts);
    ioArchive& mParts;
    ioArchive& mVstValues;
    ioArchive& mInternalValues;
}

void WritePresetDataArchive(std::ostream& outStream, const PresetData& inRecord)
{
    const std::string text = PresetDataToArchiveText(inRecord);
    outStream.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!outStream)
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::output_stream_error));
}

namespace
{
// The library version the standard text archive stamps, and the only one the direct writer and reader below
// speak: both are checked against the standard archive byte for byte.
unsigned ArchiveLibraryVersion()
{
    static const unsigned version = static_cast<unsigned>(boost::archive::BOOST_ARCHIVE_VERSION());
    return version;
}

// Writes exactly what the standard text archive writes for a record: tokens separated by one blank,
// strings as length, blank, bytes; class information ("0 0": not tracked, version 0) before the first
// object of each class; floats in scientific form with 9 digits; a line feed at the end. It is many
// times faster than the archive's stream machinery. False (nothing to use) for a value that is not a
// finite number: the standard archive writes those.
class DirectTextWriter
{
public:
    explicit DirectTextWriter(std::string& outText) : mOut(outText) {}

    bool Write(const PresetData& inRecord)
    {
        mOut.clear();
        std::size_t size = 64 + inRecord.mId.mPresetName.size() + inRecord.mId.mBankName.size() +
                           inRecord.mId.mType.size() + inRecord.mParts.size() * 32;
        for (const auto& entry : inRecord.mVstValues)
            size += entry.first.size() + 24;
        for (const auto& entry : inRecord.mInternalValues)
            size += entry.first.size() + entry.second.size() + 24;
        mOut.reserve(size);

        static const std::string kSignature = "serialization::archive";
        mOut += std::to_string(kSignature.size());
        mOut += ' ';
        mOut += kSignature;
        Number(ArchiveLibraryVersion());
        ClassInfo(); // PresetData
        Number(inRecord.mReservedByte1);
        Number(inRecord.mReservedByte2);
        Number(inRecord.mReservedByte3);
        Number(inRecord.mMode);
        Number(inRecord.mReservedFlag ? 1 : 0);
        ClassInfo(); // PresetDataId
        Id(inRecord.mId);
        ClassInfo(); // the part list
        Number(inRecord.mParts.size());
        Number(0); // item version
        for (const PresetDataId& part : inRecord.mParts)
            Id(part);
        ClassInfo(); // host values
        Number(inRecord.mVstValues.size());
        Number(0);
        if (!inRecord.mVstValues.empty())
            ClassInfo(); // (name, float)
        for (const auto& entry : inRecord.mVstValues)
        {
            String(entry.first);
            if (!Float(entry.second))
                return false;
        }
        ClassInfo(); // internal values
        Number(inRecord.mInternalValues.size());
        Number(0);
        if (!inRecord.mInternalValues.empty())
            ClassInfo(); // (name, text)
        for (const auto& entry : inRecord.mInternalValues)
        {
            String(entry.first);
            String(entry.second);
        }
        mOut += '\n';
        return true;
    }

private:
    template <class Integer>
    void Number(Integer inValue)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), inValue);
        mOut += ' ';
        mOut.append(buffer, result.ptr);
    }
    void String(const std::string& inText)
    {
        Number(inText.size());
        mOut += ' ';
        mOut += inText;
    }
    bool Float(float inValue)
    {
        if (!std::isfinite(inValue))
            return false;
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), inValue, std::chars_format::scientific, 9);
        if (result.ec != std::errc())
            return false;
        mOut += ' ';
        mOut.append(buffer, result.ptr);
        return true;
    }
    void ClassInfo() { mOut += " 0 0"; }
    void Id(const PresetDataId& inId)
    {
        String(inId.mPresetName);
        String(inId.mBankName);
        String(inId.mType);
        Number(inId.mIsFactory ? 1 : 0);
    }

    std::string& mOut;
};

// Reads what DirectTextWriter writes, and nothing else: one blank between tokens, numbers without signs
// or leading zeros, the current library version, class information "0 0", item versions 0, and nothing
// after the record but its line feed. Whatever it takes, the standard archive reads to the same record.
// Anything else (older versions, other spacing, damaged or hostile text) answers false and is left to the
// standard archive, which reads or refuses it. Counts and lengths are checked against the text left
// before anything is allocated.
class DirectTextReader
{
public:
    explicit DirectTextReader(const std::string& inText) : mAt(inText.data()), mEnd(inText.data() + inText.size()) {}

    bool Read(PresetData& outRecord)
    {
        static const std::string kSignature = "serialization::archive";
        std::uint64_t value = 0;
        std::string text;
        if (!Digits(value, 100) || value != kSignature.size() || !Blank() || !Bytes(value, text) || text != kSignature)
            return false;
        if (!Next(value, 0xffff) || value != ArchiveLibraryVersion() || !ClassInfo())
            return false;
        if (!Byte(outRecord.mReservedByte1) || !Byte(outRecord.mReservedByte2) || !Byte(outRecord.mReservedByte3) ||
            !Int32(outRecord.mMode) || !Bool(outRecord.mReservedFlag))
            return false;
        if (!ClassInfo() || !Id(outRecord.mId))
            return false;

        std::uint64_t count = 0;
        if (!ClassInfo() || !Next(count, kMaxPresetParts) || !ItemVersion() || count > Left())
            return false;
        outRecord.mParts.clear();
        outRecord.mParts.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i)
        {
            outRecord.mParts.emplace_back();
            if (!Id(outRecord.mParts.back()))
                return false;
        }

        if (!ValueMap(outRecord.mVstValues, [this](float& outValue) { return Float(outValue); }) ||
            !ValueMap(outRecord.mInternalValues, [this](std::string& outValue) { return String(outValue); }))
            return false;
        return mAt == mEnd || (mAt + 1 == mEnd && *mAt == '\n');
    }

private:
    std::size_t Left() const { return static_cast<std::size_t>(mEnd - mAt); }

    bool Blank()
    {
        if (mAt == mEnd || *mAt != ' ')
            return false;
        ++mAt;
        return true;
    }
    // Decimal digits, no leading zero, at most inMax; the token must end there.
    bool Digits(std::uint64_t& outValue, std::uint64_t inMax)
    {
        const char* start = mAt;
        std::uint64_t value = 0;
        while (mAt != mEnd && *mAt >= '0' && *mAt <= '9')
        {
            if (mAt - start >= 19)
                return false;
            value = value * 10 + static_cast<std::uint64_t>(*mAt - '0');
            ++mAt;
        }
        if (mAt == start || (*start == '0' && mAt - start > 1) || value > inMax)
            return false;
        if (mAt != mEnd && *mAt != ' ' && *mAt != '\n')
            return false;
        outValue = value;
        return true;
    }
    bool Next(std::uint64_t& outValue, std::uint64_t inMax) { return Blank() && Digits(outValue, inMax); }
    bool Literal(const char* inText)
    {
        const std::size_t size = std::char_traits<char>::length(inText);
        if (Left() < size || std::char_traits<char>::compare(mAt, inText, size) != 0)
            return false;
        mAt += size;
        return mAt == mEnd || *mAt == ' ' || *mAt == '\n';
    }
    bool ClassInfo() { return Literal(" 0 0"); }
    bool ItemVersion() { return Literal(" 0"); }
    bool Byte(uint8_t& outValue)
    {
        std::uint64_t value = 0;
        if (!Next(value, 255))
            return false;
        outValue = static_cast<uint8_t>(value);
        return true;
    }
    bool Bool(bool& outValue)
    {
        std::uint64_t value = 0;
        if (!Next(value, 1))
            return false;
        outValue = value != 0;
        return true;
    }
    bool Int32(int32_t& outValue)
    {
        if (!Blank())
            return false;
        const bool negative = mAt != mEnd && *mAt == '-';
        if (negative)
            ++mAt;
        std::uint64_t value = 0;
        if (!Digits(value, negative ? 2147483648u : 2147483647u) || (negative && value == 0))
            return false;
        outValue = negative ? static_cast<int32_t>(-static_cast<std::int64_t>(value)) : static_cast<int32_t>(value);
        return true;
    }
    bool Bytes(std::uint64_t inSize, std::string& outText)
    {
        if (inSize > Left())
            return false;
        outText.assign(mAt, static_cast<std::size_t>(inSize));
        mAt += inSize;
        return true;
    }
    bool String(std::string& outText)
    {
        std::uint64_t size = 0;
        return Next(size, kMaxPresetDataBytes) && Blank() && Bytes(size, outText);
    }
    // A token up to the next white space, read as the standard reader reads it.
    bool Float(float& outValue)
    {
        if (!Blank())
            return false;
        const char* start = mAt;
        while (mAt != mEnd &&
               !(*mAt == ' ' || *mAt == '\n' || *mAt == '\t' || *mAt == '\r' || *mAt == '\v' || *mAt == '\f'))
            ++mAt;
        const auto result = std::from_chars(start, mAt, outValue, std::chars_format::general);
        return mAt != start && result.ec == std::errc() && result.ptr == mAt;
    }
    bool Id(PresetDataId& outId)
    {
        return String(outId.mPresetName) && String(outId.mBankName) && String(outId.mType) && Bool(outId.mIsFactory);
    }
    template <class Value, class ReadValue>
    bool ValueMap(PresetValueMap<Value>& outValues, ReadValue inReadValue)
    {
        std::uint64_t count = 0;
        if (!ClassInfo() || !Next(count, Left()) || !ItemVersion())
            return false;
        outValues.clear();
        if (count == 0)
            return true;
        if (!ClassInfo())
            return false;
        // An entry takes at least five characters (" 0  0").
        outValues.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, Left() / 5 + 1)));
        for (std::uint64_t i = 0; i < count; ++i)
        {
            std::string name;
            Value value{};
            if (!String(name) || !inReadValue(value))
                return false;
            outValues.AppendUnordered(std::move(name), std::move(value));
        }
        outValues.FinishAppending();
        return true;
    }

    const char* mAt;
    const char* mEnd;
};
} // namespace

bool ReadPresetDataArchiveTextDirect(PresetData& ioRecord, const std::string& inText)
{
    if (inText.size() > kMaxPresetDataBytes)
        return false;
    PresetData record;
    if (!DirectTextReader(inText).Read(record))
        return false;
    ioRecord = std::move(record);
    return true;
}

std::string PresetDataToArchiveText(const PresetData& inRecord)
{
    std::string text;
    if (DirectTextWriter(text).Write(inRecord))
        return text;

    // Numbers in the "C" form whatever locale the host made global: files move between machines.
    std::ostringstream stream(std::ios::out | std::ios::binary);
    stream.imbue(std::locale::classic());
    {
        boost::archive::text_oarchive archive(stream);
        archive << inRecord;
    }
    return stream.str();
}

void ReadPresetDataArchiveText(PresetData& ioRecord, const std::string& inText)
{
    if (inText.size() > kMaxPresetDataBytes)
        boost::serialization::throw_exception(boost::archive::archive_exception(
            boost::archive::archive_exception::input_stream_error, "preset data too large"));
    if (ReadPresetDataArchiveTextDirect(ioRecord, inText))
        return;
    Velmaro::StringReadBuffer buffer(inText);
    std::istream stream(&buffer);
    stream.imbue(std::locale::classic());
    PresetData record;
    {
        BoundedTextIArchive archive(stream, inText.size());
        archive >> record;
    }
    ioRecord = std::move(record);
}

void ReadPresetDataArchive(PresetData& ioRecord, std::istream& inStream)
{
    std::string text;
    char buffer[65536];
    while (inStream)
    {
        inStream.read(buffer, sizeof(buffer));
        const std::streamsize got = inStream.gcount();
        if (got <= 0)
            break;
        if (text.size() + static_cast<std::size_t>(got) > kMaxPresetDataBytes)
            boost::serialization::throw_exception(boost::archive::archive_exception(
                boost::archive::archive_exception::input_stream_error, "preset data too large"));
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ReadPresetDataArchiveText(ioRecord, text);
}

} // namespace JuceVelmaroLib
} // namespace Velmaro
