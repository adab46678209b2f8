#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Utf16Text.h"

namespace Velmaro::WrapperLib
{
using Platform::char16;

// A UTF-16 text of fixed capacity held inside the object (no heap). Units past the length are always
// zero. Refusals (text too long) return false and leave the text as it was.
class BaseUnicodeString
{
public:
    virtual const char16* GetBuffer() const = 0;
    virtual char16* GetWritableBuffer() = 0;

    // Appends when both lengths together fit; otherwise false, unchanged, nothing logged.
    bool Append(const BaseUnicodeString& other);
    // Exactly `count` units; a count above the capacity (or negative) is refused and logged.
    bool Assign(const char16* units, int32_t count);
    // As Assign, with the units before the first zero, at most `maximum`.
    bool AssignTerminated(const char16* units, int32_t maximum);
    // The bytes before the first zero, at most `maximum`, one unit per byte. The last unit of the
    // buffer is kept zero, so at most capacity - 1 characters are taken. Always true.
    bool AssignNarrow(const char* chars, int32_t maximum);
    void Clear();

    uint16_t GetLength() const { return mLength; }
    uint16_t GetCapacity() const { return mSize; }

    // printf into an 8-bit scratch buffer, then AssignNarrow. False, unchanged, when the text does
    // not fit (capacity - 1 characters at most) or the format fails.
    bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Wide printf into a wchar_t scratch buffer, converted to UTF-16. False, unchanged, when the
    // result needs more units than the capacity or the format fails.
    bool FormatWide(const wchar_t* format, ...);

protected:
    explicit BaseUnicodeString(uint16_t capacity) : mSize(capacity) {}
    ~BaseUnicodeString() = default;
    BaseUnicodeString(const BaseUnicodeString&) = default;
    BaseUnicodeString& operator=(const BaseUnicodeString&) = default;

    static constexpr std::size_t kNarrowScratchSize = 1024;

private:
    // Both accessors must name the same storage; reported as "writeerror" otherwise.
    bool CheckBuffers();

    uint16_t mSize;
    uint16_t mLength = 0;
};

template <std::size_t N>
class UnicodeString final : public BaseUnicodeString
{
    static_assert(N > 0 && N <= kNarrowScratchSize, "capacity must fit the formatting scratch buffer");

public:
    UnicodeString() : BaseUnicodeString(static_cast<uint16_t>(N)) {}
    UnicodeString(const UnicodeString&) = default;
    UnicodeString& operator=(const UnicodeString&) = default;

    const char16* GetBuffer() const override { return mBuffer; }
    char16* GetWritableBuffer() override { return mBuffer; }

private:
    char16 mBuffer[N] = {};
};
}
