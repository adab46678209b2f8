// Text archives of preset records. Writing uses the standard text archive. Reading uses a text archive
// of the same format whose counts and string lengths are checked against the input left before anything
// is allocated, so a damaged or hostile text cannot ask for gigabytes.
#include <cstddef>
#include <istream>
#include <limits>
#include <locale>
#include <sstream>
#include <type_traits>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/map.hpp>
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

// The most parts a multi preset may name: as many as the parameter wrapper walks.
constexpr std::size_t kMaxPresetParts = 10000;

} // namespace JuceVelmaroLib
} // namespace Velmaro

template class boost::archive::basic_text_iarchive<Velmaro::JuceVelmaroLib::BoundedTextIArchive>;
template class boost::archive::text_iarchive_impl<Velmaro::JuceVelmaroLib::BoundedTextIArchive>;
template class boost::archive::detail::archive_serializer_map<Velmaro::JuceVelmaroLib::BoundedTextIArchive>;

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
    std::istringstream stream(inText, std::ios::in | std::ios::binary);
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
