/*
 * Implements the fixed-capacity UTF-16 text against storage that each subclass exposes through
 * GetBuffer and GetWritableBuffer. Every writer zeroes the units past the new length before
 * setting mLength, and Append and Assign end with CheckBuffers to confirm that both accessors name
 * one array. Format and FormatWide render into stack scratch buffers and check the length there,
 * before the stored text is touched.
 */
#include "wrapperlib/src/Strings/UnicodeString.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "log/CLog.h"

namespace Velmaro::WrapperLib
{
namespace
{
constexpr const char* kCategory = "internale";
}

bool BaseUnicodeString::CheckBuffers()
{
    const bool test = GetWritableBuffer() == GetBuffer();
    LOG_ASSERT(test, kCategory, "writeerror");
    return test;
}

bool BaseUnicodeString::Append(const BaseUnicodeString& other)
{
    const std::size_t otherLength = other.GetLength();
    // Capacity 8, length 5: another text of 3 fits and fills all 8 units, leaving no terminator. A
    // text of 4 is refused.
    if (static_cast<std::size_t>(mLength) + otherLength > mSize)
        return false;
    // Copy through memmove: appending a string to itself reads what it writes.
    std::memmove(GetWritableBuffer() + mLength, other.GetBuffer(), otherLength * sizeof(char16));
    mLength = static_cast<uint16_t>(mLength + otherLength);
    return CheckBuffers();
}

bool BaseUnicodeString::Assign(const char16* units, int32_t count)
{
    if (count < 0 || count > mSize || (units == nullptr && count > 0))
    {
        LOG_ASSERT(false, kCategory, "out of range");
        return false;
    }
    char16* buffer = GetWritableBuffer();
    if (count > 0)
        std::memmove(buffer, units, static_cast<std::size_t>(count) * sizeof(char16));
    // Zeroing up to the capacity keeps a shorter assignment from leaving any of the old text
    // behind.
    std::fill(buffer + count, buffer + mSize, char16(0));
    mLength = static_cast<uint16_t>(count);
    return CheckBuffers();
}

bool BaseUnicodeString::AssignTerminated(const char16* units, int32_t maximum)
{
    const std::size_t limit = maximum > 0 ? static_cast<std::size_t>(maximum) : 0;
    return Assign(units, static_cast<int32_t>(Platform::Utf16Length(units, limit)));
}

bool BaseUnicodeString::AssignNarrow(const char* chars, int32_t maximum)
{
    std::size_t length = 0;
    if (chars != nullptr && maximum > 0)
        length = strnlen(chars, static_cast<std::size_t>(maximum));
    // The last unit stays the terminator; the length never counts it.
    length = std::min<std::size_t>(length, static_cast<std::size_t>(mSize) - 1);

    char16* buffer = GetWritableBuffer();
    for (std::size_t i = 0; i < length; ++i)
        buffer[i] = static_cast<char16>(static_cast<unsigned char>(chars[i]));
    std::fill(buffer + length, buffer + mSize, char16(0));
    mLength = static_cast<uint16_t>(length);
    return true;
}

void BaseUnicodeString::Clear()
{
    char16* buffer = GetWritableBuffer();
    std::fill(buffer, buffer + mSize, char16(0));
    mLength = 0;
}

bool BaseUnicodeString::Format(const char* format, ...)
{
    char buffer[kNarrowScratchSize];
    LOG_ASSERT(sizeof(buffer) >= mSize, kCategory, "writeerror");
    if (format == nullptr || sizeof(buffer) < mSize)
        return false;

    va_list args;
    va_start(args, format);
    // The bound is the capacity, not the scratch size. With capacity 8, seven characters and the
    // terminator fit, while an eighth character makes vsnprintf report 8, which the next check
    // refuses.
    const int written = std::vsnprintf(buffer, mSize, format, args);
    va_end(args);
    if (written < 0 || written >= static_cast<int>(mSize))
        return false;
    return AssignNarrow(buffer, mSize);
}

bool BaseUnicodeString::FormatWide(const wchar_t* format, ...)
{
    if (format == nullptr)
        return false;
    // One more than the capacity: vswprintf needs room for its terminator and fails (-1) when the
    // text is longer.
    wchar_t scratch[kNarrowScratchSize + 1];
    va_list args;
    va_start(args, format);
    const int written = std::vswprintf(scratch, static_cast<std::size_t>(mSize) + 1, format, args);
    va_end(args);
    if (written < 0)
        return false;

    char16 units[kNarrowScratchSize];
    std::size_t unitCount = 0;
    // Where wchar_t is 32 bits, a character outside the BMP takes two UTF-16 units. A conversion
    // that reports failure leaves the text unchanged.
    if (!Platform::WideToUtf16(std::wstring_view(scratch, static_cast<std::size_t>(written)), units, mSize, unitCount))
        return false;
    // Unlike Format, this path may fill every unit up to the capacity and leave no terminating
    // zero.
    return Assign(units, static_cast<int32_t>(unitCount));
}
}
