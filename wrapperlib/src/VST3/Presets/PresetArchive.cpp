// Text archives of preset records. Writing uses the standard text archive. Reading uses a text archive
// of the same format whose counts and string lengths are checked against the input left before anything
// is allocated, so a damaged or hostile text cannot ask for gigabytes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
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
        : Base(inStream, 0)
        , mStream(inStream)
        , mSize(inSize)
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
        if (position < 0 || static_cast<std::size_t>(position) > mSize || inNeeded > mSize - static_cast<std::size_t>(position))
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

// Reads a string where it is: a string stream would first copy it, doubling what a large preset costs.
class StringReadBuffer : public std::streambuf
{
public:
    explicit StringReadBuffer(const std::string& inText)
    {
        char* begin = const_cast<char*>(inText.data());
        setg(begin, begin, begin + inText.size());
    }

protected:
    pos_type seekoff(off_type inOffset, std::ios_base::seekdir inDir, std::ios_base::openmode inWhich) override
    {
        if ((inWhich & std::ios_base::in) == 0)
            return pos_type(off_type(-1));
        const off_type size = egptr() - eback();
        const off_type base = inDir == std::ios_base::beg ? 0 : inDir == std::ios_base::cur ? gptr() - eback() : size;
        const off_type target = base + inOffset;
        if (target < 0 || target > size)
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type inPosition, std::ios_base::openmode inWhich) override
    {
        return seekoff(off_type(inPosition), std::ios_base::beg, inWhich);
    }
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
    ioArchive & mPresetName;
    ioArchive & mBankName;
    ioArchive & mType;
    ioArchive & mIsFactory;
}

template <class Archive>
void PresetData::serialize(Archive& ioArchive, const unsigned int)
{
    ioArchive & mReservedByte1;
    ioArchive & mReservedByte2;
    ioArchive & mReservedByte3;
    ioArchive & mMode;
    ioArchive & mReservedFlag;
    ioArchive & mId;
    if constexpr (std::is_same<Archive, BoundedTextIArchive>::value)
        ioArchive.LimitNextCount(kMaxPresetParts);
    ioArchive & mParts;
    ioArchive & mVstValues;
    ioArchive & mInternalValues;
}

void WritePresetDataArchive(std::ostream& outStream, const PresetData& inRecord)
{
    const std::string text = PresetDataToArchiveText(inRecord);
    outStream.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!outStream)
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::output_stream_error));
}

std::string PresetDataToArchiveText(const PresetData& inRecord)
{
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
    StringReadBuffer buffer(inText);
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
