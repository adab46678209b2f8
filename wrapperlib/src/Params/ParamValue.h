#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Velmaro::WrapperLib
{
using int32 = int32_t;
using uint32 = uint32_t;
using uint64 = uint64_t;

// The value of a parameter: one float, or a block of bytes whose capacity is fixed by the last
// SetData. Copies own their bytes.
class ParamValue
{
public:
    enum Type : int32
    {
        kTypeData = 0,
        kTypeFloat = 1
    };

    // Largest data block accepted; anything longer is treated as a corrupt size.
    static constexpr int32 kMaxDataByteSize = 16 * 1024 * 1024;

    ParamValue() = default;
    ParamValue(const ParamValue& other);
    ParamValue& operator=(const ParamValue& other);
    virtual ~ParamValue() = default;

    void SetFloat(float value);
    // A zeroed block of `length` bytes, filled from `bytes` when given. A negative or oversized length
    // is refused (false, logged, value unchanged). `bytes` may point into this value's own buffer.
    bool SetData(const void* bytes, int32 length);
    // Float type: the first four bytes as the float (fewer than four bytes are refused); any other
    // type: SetData.
    bool Set(const void* bytes, int32 length, int32 type);

    // The float of a float value; 0 and a "type is wrong" assertion otherwise.
    float GetFloat() const;

    // Writes raw bytes into the value, whose own type is `type`. A float takes exactly 4 bytes (more:
    // the first 4 are stored but the call reports false); data must fit the existing buffer, which is
    // zeroed first. Every refusal is logged in category "internal".
    bool SetValue(const void* bytes, int32 type, std::size_t size);

    int32 GetType() const { return mType; }
    bool IsFloat() const { return mType == kTypeFloat; }
    bool IsData() const { return mType == kTypeData; }
    // Capacity of the data buffer in bytes; 4 for a float value.
    uint64 GetDataSize() const { return mDataByteSize; }
    const uint8_t* GetData() const { return mData.get(); }
    uint8_t* GetData() { return mData.get(); }

    // Same type; floats equal, or data of the same size and bytes.
    bool operator==(const ParamValue& other) const;
    bool operator!=(const ParamValue& other) const { return !(*this == other); }

private:
    float mValue = 0.0f;
    std::unique_ptr<uint8_t[]> mData;
    uint64 mDataByteSize = 4;
    int32 mType = kTypeFloat;
};

// The unit vocabulary of the processor contents file: word and number.
enum ParamUnit : int32
{
    kUnitHz = 0,
    kUnitPercent = 1,
    kUnitMs = 2,
    kUnitDb = 3,
    kUnitSemitones = 4,
    kUnitCents = 5,
    kUnitOctaves = 6,
    kUnitNone = 7
};

// The number of a unit word ("Hz", "%", "ms", "dB", "semitones", "cents", "octaves", "noUnit");
// false for any other word.
bool GetParamUnitFromWord(const std::string& word, int32& unit);
// The word of a unit number; empty for any other number.
const char* GetParamUnitWord(int32 unit);
}
