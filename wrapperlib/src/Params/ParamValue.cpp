/*
 * Implements the float-or-bytes parameter value and the unit-word table. Copying goes through
 * SetFloat or SetData, so each copy allocates its own buffer. SetData and Set replace the type and
 * capacity, while SetValue only rewrites within the type and capacity already set. Equality
 * compares type, then the float, or the size and bytes.
 */
#include "wrapperlib/src/Params/ParamValue.h"

#include <cstring>
#include <new>

#include "log/CLog.h"

namespace Velmaro::WrapperLib
{
namespace
{
constexpr const char* kCategory = "internal";

struct UnitWord
{
    const char* word;
    int32 unit;
};

// Each word and each unit appears once, so the lookups in both directions are inverses; matching
// is case-sensitive, so "hz" is not found.
constexpr UnitWord kUnitWords[] = {
    {"Hz", kUnitHz},           {"%", kUnitPercent},           {"ms", kUnitMs},
    {"dB", kUnitDb},           {"semitones", kUnitSemitones}, {"cents", kUnitCents},
    {"octaves", kUnitOctaves}, {"noUnit", kUnitNone},
};
}

ParamValue::ParamValue(const ParamValue& other)
{
    *this = other;
}

ParamValue& ParamValue::operator=(const ParamValue& other)
{
    // A source of neither type asserts and leaves the target as it was.
    if (other.mType == kTypeFloat)
    {
        SetFloat(other.mValue);
    }
    else if (other.mType == kTypeData)
    {
        // SetData copies before it frees, so assigning a value to itself keeps its bytes.
        SetData(other.mData.get(), static_cast<int32>(other.mDataByteSize));
    }
    else
    {
        LOG_ASSERT(false, kCategory, "type is wrong");
    }
    return *this;
}

void ParamValue::SetFloat(float value)
{
    mType = kTypeFloat;
    // Dropping the buffer makes GetData null for a float; size 4 matches the float's width.
    mData.reset();
    mValue = value;
    mDataByteSize = 4;
}

bool ParamValue::SetData(const void* bytes, int32 length)
{
    if (length < 0 || length > kMaxDataByteSize)
    {
        CLog::LogError(kCategory, "param value : refused data size ", LOG_NAMED(length));
        return false;
    }
    // The buffer is built and filled before any member changes, so a refused or failed call keeps
    // the old type and bytes. The trailing () zeroes the buffer, which is what a null `bytes`
    // leaves. Length 0 gives an empty block of size 0.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<std::size_t>(length)]());
    if (!buffer)
    {
        CLog::LogError(kCategory, "param value : could not allocate data ", LOG_NAMED(length));
        return false;
    }
    if (bytes != nullptr && length > 0)
        std::memcpy(buffer.get(), bytes, static_cast<std::size_t>(length));
    mType = kTypeData;
    mData = std::move(buffer);
    mDataByteSize = static_cast<uint64>(length);
    mValue = 0.0f;
    return true;
}

bool ParamValue::Set(const void* bytes, int32 length, int32 type)
{
    if (type != kTypeFloat)
        return SetData(bytes, length);
    // Unlike SetValue, extra bytes are accepted here: with length 8 the first four are stored as
    // the float and the call returns true.
    if (bytes == nullptr || length < 4)
    {
        CLog::LogError(kCategory, "datasize should be 4", LOG_NAMED(length));
        return false;
    }
    float value = 0.0f;
    std::memcpy(&value, bytes, sizeof(value));
    SetFloat(value);
    return true;
}

float ParamValue::GetFloat() const
{
    if (mType == kTypeFloat)
        return mValue;
    LOG_ASSERT(false, kCategory, "type is wrong");
    return 0.0f;
}

bool ParamValue::SetValue(const void* bytes, int32 type, std::size_t size)
{
    if (bytes == nullptr)
    {
        CLog::LogError(kCategory, "param value : no data");
        return false;
    }
    // The stored type must match, so SetValue never turns a float into data or back; Set or
    // SetData does that.
    if (type != mType)
    {
        CLog::LogError(kCategory, LOG_NAMED(mType), LOG_NAMED(type));
        return false;
    }
    if (type == kTypeFloat)
    {
        // Fewer than four bytes would be read past their end.
        if (size < sizeof(float))
        {
            CLog::LogError(kCategory, "datasize should be 4");
            return false;
        }
        std::memcpy(&mValue, bytes, sizeof(mValue));
        if (size != sizeof(float))
        {
            CLog::LogError(kCategory, "datasize should be 4");
            return false;
        }
        return true;
    }
    if (type == kTypeData)
    {
        if (!mData)
        {
            CLog::LogError(kCategory, "param value : data copied but buffer not initialized ");
            return false;
        }
        if (size > mDataByteSize)
        {
            const std::size_t inDataSize = size;
            CLog::LogError(kCategory, "param value : data copied is bigger than the buffer size ",
                           LOG_NAMED(mDataByteSize), LOG_NAMED(inDataSize));
            return false;
        }
        // memmove: the bytes may come from this buffer.
        std::memmove(mData.get(), bytes, size);
        // Example: an 8-byte buffer written with 3 bytes keeps those 3 and zeroes the other 5; 9
        // bytes would have been refused above.
        std::memset(mData.get() + size, 0, static_cast<std::size_t>(mDataByteSize - size));
        return true;
    }
    CLog::LogError(kCategory, LOG_NAMED(mType));
    return false;
}

bool ParamValue::operator==(const ParamValue& other) const
{
    if (mType != other.mType)
        return false;
    if (mType == kTypeFloat)
        return mValue == other.mValue;
    if (mDataByteSize != other.mDataByteSize)
        return false;
    // Two empty blocks are equal without reading their buffers.
    if (mDataByteSize == 0)
        return true;
    return std::memcmp(mData.get(), other.mData.get(), static_cast<std::size_t>(mDataByteSize)) == 0;
}

bool GetParamUnitFromWord(const std::string& word, int32& unit)
{
    for (const auto& entry : kUnitWords)
    {
        if (word == entry.word)
        {
            unit = entry.unit;
            return true;
        }
    }
    return false;
}

const char* GetParamUnitWord(int32 unit)
{
    for (const auto& entry : kUnitWords)
    {
        if (entry.unit == unit)
            return entry.word;
    }
    return "";
}
}
