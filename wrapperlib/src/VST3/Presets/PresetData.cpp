/*
 * Handles preset records for storage and host state: identity ordering and printing, saving a
 * record to a file under a root folder, deleting that file, estimating the record's heap cost, and
 * moving it through Steinberg IBStream host state. SaveToFile checks the id and its names and
 * creates the bank folder. It then turns the record into archive text and passes it to
 * ReplaceFileWith, whose check callback reads the temporary file back and compares the result with
 * the record. The stream readers find the state's size by seeking to the end, then return to the
 * start, read everything and parse it.
 */
#include "wrapperlib/src/VST3/Presets/PresetData.h"

#include <cerrno>
#include <exception>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <utility>

#include <filesystem>

#include "log/CLog.h"
#include "pluginterfaces/base/ibstream.h"
#include "wrapperlib/src/VST3/Presets/PresetFiles.h"
#include "wrapperlib/src/VST3/Presets/PresetNames.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

namespace fs = std::filesystem;

// ---- PresetDataId

PresetDataId::PresetDataId(const std::string& inPresetName, const std::string& inBankName, const std::string& inType,
                           bool inIsFactory)
    : mPresetName(inPresetName), mBankName(inBankName), mType(inType), mIsFactory(inIsFactory)
{
}

std::string PresetDataId::ToString() const
{
    // For name "Pad", bank "B1", type "Unknown" and a user preset, this gives "p : Pad b : B1 t :
    // Unknown (User)".
    return "p : " + mPresetName + " b : " + mBankName + " t : " + mType + " (" + (mIsFactory ? "Factory" : "User") +
           ")";
}

bool PresetDataId::operator==(const PresetDataId& inOther) const
{
    return mPresetName == inOther.mPresetName && mBankName == inOther.mBankName && mType == inOther.mType &&
           mIsFactory == inOther.mIsFactory;
}

bool PresetDataId::operator<(const PresetDataId& inOther) const
{
    // std::tie compares the fields in order, and false sorts before true, so a user preset in bank
    // "Z" comes before a factory preset in bank "A".
    return std::tie(mIsFactory, mBankName, mType, mPresetName) <
           std::tie(inOther.mIsFactory, inOther.mBankName, inOther.mType, inOther.mPresetName);
}

// ---- PresetData

const char* PresetData::GetOriginFolderName(bool inIsFactory)
{
    return inIsFactory ? "Factory" : "User";
}

bool PresetData::operator==(const PresetData& inOther) const
{
    // Every field takes part, the reserved ones included, so SaveToFile's read-back check fails if
    // the archive drops any of them.
    return mVstValues == inOther.mVstValues && mInternalValues == inOther.mInternalValues && mId == inOther.mId &&
           mReservedFlag == inOther.mReservedFlag && mReservedByte1 == inOther.mReservedByte1 &&
           mReservedByte2 == inOther.mReservedByte2 && mReservedByte3 == inOther.mReservedByte3 &&
           mMode == inOther.mMode && mParts == inOther.mParts;
}

std::string PresetData::ToString() const
{
    std::string text = GetIdString();
    // With one part the result is the record's id string followed by "\n Single - p : ... (User)".
    for (const PresetDataId& part : mParts)
        text += "\n Single - " + part.ToString();
    return text;
}

std::string PresetData::GetFilePath(const std::string& inRoot) const
{
    if (!mId.IsComplete())
        return std::string();
    // Root "/p" with a factory id, bank "B" and name "N" gives "/p/Factory/B/N"; no extension is
    // added.
    return inRoot + "/" + GetOriginFolderName(mId.mIsFactory) + "/" + mId.mBankName + "/" + mId.mPresetName;
}

bool PresetData::SaveToFile(const std::string& inRoot) const
{
    if (!mId.IsComplete())
    {
        CLog::LogError("preset", "can not save a preset that has no bank nor preset name : ", GetIdString());
        return false;
    }
    // This checks the bank, type and name of the id and of each non-empty part before any of them
    // becomes part of a path.
    if (!CheckPresetNames(*this, "save preset"))
        return false;

    // The folder is built separately because GetFilePath returns only the file's path, and
    // create_directories needs its parent.
    const std::string folder = inRoot + "/" + GetOriginFolderName(mId.mIsFactory) + "/" + mId.mBankName;
    const std::string path = GetFilePath(inRoot);
    try
    {
        // The error_code overloads report filesystem trouble through error instead of throwing;
        // the outer try still catches throws from serialization or allocation.
        std::error_code error;
        // symlink_status sees a link at the path without following it; this only logs, and the
        // save goes on.
        if (fs::exists(fs::symlink_status(path, error)))
            CLog::LogError("preset", "The file exist but will be erased ", path);
        // An existing folder is not an error here; on success the overload clears error, including
        // anything left by the status call.
        fs::create_directories(folder, error);
        if (error)
        {
            CLog::LogError("preset", "could not create the preset folder ", folder, " : ", error.message());
            CLog::LogError("preset", "error while writing preset ", GetIdString());
            return false;
        }

        // Any throw from serialization reaches the outer catch, so the function still answers
        // false.
        const std::string text = PresetDataToArchiveText(*this);
        CLog::LogNotice("preset", "save preset to file : ", path);
        const bool saved = ReplaceFileWith(path, text, [&](const std::string& inTempPath) {
            std::string written;
            // The read-back is capped at kMaxPresetDataBytes, the same limit the readers apply.
            if (!ReadWholeFile(inTempPath, kMaxPresetDataBytes, written))
            {
                CLog::LogError("preset", "could not reopen preset after save for error checking: ", path);
                return false;
            }
            PresetData readBack;
            try
            {
                // A malformed or truncated file throws here; it is caught as std::exception and
                // logged.
                ReadPresetDataArchiveText(readBack, written);
            }
            catch (const std::exception& e)
            {
                CLog::LogError("preset", "preset written to ", path, " does not read back : ", e.what());
                return false;
            }
            // The whole record is compared, so any field that does not survive the archive makes
            // the save fail.
            return readBack == *this;
        });
        if (!saved)
        {
            CLog::LogError("preset", "error while writing preset ", GetIdString());
            return false;
        }
        return true;
    }
    catch (const std::exception& e)
    {
        CLog::LogError("preset", "error while writing preset ", GetIdString(), " : ", e.what());
        return false;
    }
}

bool PresetData::Delete(const std::string& inRoot) const
{
    if (!mId.IsComplete())
    {
        CLog::LogError("preset", "can not delete a preset that has no bank nor preset name : ", GetIdString());
        return false;
    }
    // Only the names that form the path are checked: a stored type must not keep a preset from being deleted.
    std::string reason;
    // The || stops at the first bad name, so reason holds that name's explanation.
    if (!IsValidPathName(mId.mBankName, &reason) || !IsValidPathName(mId.mPresetName, &reason))
    {
        CLog::LogError("preset", "delete preset refused, invalid name (", reason, ") : ", GetIdString());
        return false;
    }
    const std::string path = GetFilePath(inRoot);
    struct stat entry;
    // A folder is never a preset file; a link is removed as a link.
    if (::lstat(path.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode))
    {
        // A missing path and a folder at the path both end here with the same message.
        CLog::LogError("preset", "The file does not exist : ", GetIdString());
        return false;
    }
    // Because lstat did not follow a link, unlink removes the link itself and not its target.
    if (::unlink(path.c_str()) != 0)
    {
        CLog::LogError("preset", "could not delete the file ", path, " : ",
                       std::error_code(errno, std::generic_category()).message());
        return false;
    }
    CLog::LogError("preset", "File deleted : ", path);
    return true;
}

// ---- memory

namespace
{
// What one heap block of inBytes costs: the allocator rounds up to 16 bytes and keeps 8 of its own.
std::size_t BlockCost(std::size_t inBytes)
{
    // Worked numbers: 24 bytes gives (24+23)/16*16 = 32, 8 bytes gives 16, and 0 gives 0, meaning
    // no block at all.
    return inBytes == 0 ? 0 : (inBytes + 8 + 15) / 16 * 16;
}

// A string's heap block; short strings live inside the object.
std::size_t StringCost(const std::string& inText)
{
    // Capacity at or below 15 is treated as in-object storage. A capacity of 30 costs
    // BlockCost(31) = 48; the extra byte is the terminator.
    return inText.capacity() > 15 ? BlockCost(inText.capacity() + 1) : 0;
}

std::size_t IdCost(const PresetDataId& inId)
{
    // Only the three strings can own heap blocks; the factory flag lives inside the object.
    return StringCost(inId.mPresetName) + StringCost(inId.mBankName) + StringCost(inId.mType);
}
} // namespace

std::size_t GetPresetMemoryCost(const PresetData& inRecord)
{
    // This counts the arrays of both maps and of the parts vector. The ids in mParts sit inside
    // that vector, so only their strings are added below.
    std::size_t cost = BlockCost(inRecord.mVstValues.capacity_bytes()) +
                       BlockCost(inRecord.mInternalValues.capacity_bytes()) +
                       BlockCost(inRecord.mParts.capacity() * sizeof(PresetDataId)) + IdCost(inRecord.mId);
    for (const auto& entry : inRecord.mVstValues)
        cost += StringCost(entry.first);
    for (const auto& entry : inRecord.mInternalValues)
        cost += StringCost(entry.first) + StringCost(entry.second);
    for (const PresetDataId& part : inRecord.mParts)
        cost += IdCost(part);
    return cost;
}

// ---- host state streams

bool WritePresetDataToStream(Steinberg::IBStream* inStream, const PresetData& inRecord)
{
    if (inStream == nullptr)
    {
        CLog::LogError("preset", "error while writing in IBstream : no stream");
        return false;
    }
    std::string text;
    try
    {
        text = PresetDataToArchiveText(inRecord);
    }
    catch (const std::exception& e)
    {
        CLog::LogError("preset", "error while writing in IBstream : ", e.what());
        return false;
    }
    // write takes an int32 count, and this cap keeps the cast in the loop from overflowing.
    if (text.size() > static_cast<size_t>(std::numeric_limits<Steinberg::int32>::max()))
    {
        CLog::LogError("preset", "error while writing in IBstream : state too large");
        return false;
    }
    size_t done = 0;
    while (done < text.size())
    {
        Steinberg::int32 written = 0;
        const Steinberg::tresult result =
            inStream->write(&text[done], static_cast<Steinberg::int32>(text.size() - done), &written);
        // A failed call or zero progress ends the loop, so a stalled stream cannot spin forever;
        // partial writes resume at done.
        if (result != Steinberg::kResultOk || written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    if (done < text.size())
    {
        CLog::LogError("preset", "error while writing in IBstream");
        return false;
    }
    return true;
}

bool ReadPresetDataFromStream(PresetData& ioRecord, Steinberg::IBStream* inStream, int64_t inStart)
{
    if (inStream == nullptr)
    {
        CLog::LogError("preset", "error while reading in IBstream : no stream");
        return false;
    }
    // A negative inStart means the caller wants the stream's current position.
    Steinberg::int64 start = inStart;
    if (start < 0 && inStream->tell(&start) != Steinberg::kResultOk)
    {
        CLog::LogError("preset", "error while seeking in IBstream");
        return false;
    }
    Steinberg::int64 end = 0;
    Steinberg::int64 reached = -1;
    // The stream is seeked to its end to learn its size and then back to start. The seek back must
    // land exactly on start, and an end before start is refused.
    if (start < 0 || inStream->seek(0, Steinberg::IBStream::kIBSeekEnd, &end) != Steinberg::kResultOk || end < start ||
        inStream->seek(start, Steinberg::IBStream::kIBSeekSet, &reached) != Steinberg::kResultOk || reached != start)
    {
        CLog::LogError("preset", "error while seeking in IBstream");
        return false;
    }
    const Steinberg::int64 size = end - start;
    // end >= start here, so size is never negative and the unsigned cast keeps its value.
    if (static_cast<uint64_t>(size) > kMaxPresetDataBytes)
    {
        CLog::LogError("preset", "error while reading in IBstream : state of ", size, " bytes is too large");
        return false;
    }
    // The 64 MiB cap is below the int32 maximum, so the count cast in the read loop cannot
    // overflow.
    std::string text(static_cast<size_t>(size), '\0');
    size_t done = 0;
    while (done < text.size())
    {
        Steinberg::int32 got = 0;
        const Steinberg::tresult result =
            inStream->read(&text[done], static_cast<Steinberg::int32>(text.size() - done), &got);
        if (result != Steinberg::kResultOk || got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    // A short read keeps what arrived and still hands it to the parser, which decides whether it
    // forms a record.
    if (done < text.size())
    {
        CLog::LogError("preset", "error while reading in IBstream");
        text.resize(done);
    }
    try
    {
        ReadPresetDataArchiveText(ioRecord, text);
    }
    catch (const std::exception& e)
    {
        CLog::LogError("preset", "could not read preset data from IBstream : ", e.what());
        // The exception is rethrown after logging, so the caller sees the malformed archive and
        // ioRecord is left untouched.
        throw;
    }
    return true;
}

bool ReadStateRecord(Steinberg::IBStream* inStream, PresetData& ioRecord)
{
    if (inStream == nullptr)
    {
        CLog::LogError("state", "state refused : no stream");
        return false;
    }
    Steinberg::int64 start = -1;
    // Without a known start the reader could not seek back after the probe, so such a stream is
    // refused.
    if (inStream->tell(&start) != Steinberg::kResultOk || start < 0)
    {
        CLog::LogError("state", "state refused : the stream does not tell its position");
        return false;
    }
    char probe = 0;
    Steinberg::int32 read = 0;
    // Only kResultFalse refuses the state. The probe may advance the position by one byte, but the
    // reader seeks back to start.
    if (inStream->read(&probe, 1, &read) == Steinberg::kResultFalse)
    {
        CLog::LogError("state", "state refused : the stream can not be read");
        return false;
    }
    // Parsing into a local record keeps ioRecord unchanged when the function answers false or
    // throws.
    PresetData record;
    if (!ReadPresetDataFromStream(record, inStream, start))
        return false;
    // Assignment by move only after a full success keeps ioRecord unchanged on every failure.
    ioRecord = std::move(record);
    return true;
}

} // namespace JuceVelmaroLib
} // namespace Velmaro
