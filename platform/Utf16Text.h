#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Conversions into and out of the UTF-16 texts the host exchanges. wchar_t is 32 bits on this
// platform, so UTF-16 is never produced by wide printf directly: callers format first and convert here.
namespace Velmaro::Platform
{
using char16 = char16_t;

// Decodes UTF-8; a malformed sequence becomes U+FFFD. Writes at most capacity - 1 units followed by a
// terminating zero and never splits a surrogate pair. Returns the number of units written (without
// the zero); nothing is written when capacity is 0.
std::size_t Utf8ToUtf16(std::string_view text, char16* out, std::size_t capacity);
std::u16string Utf8ToUtf16(std::string_view text);

// Encodes UTF-32 (wchar_t) as UTF-16; surrogates and values above U+10FFFF become U+FFFD.
// Writes nothing and returns false when the result needs more than capacity units; otherwise writes
// the units (no terminating zero) and sets unitCount.
bool WideToUtf16(std::wstring_view text, char16* out, std::size_t capacity, std::size_t& unitCount);

// Length of a zero-terminated UTF-16 text, counting at most maxUnits.
std::size_t Utf16Length(const char16* text, std::size_t maxUnits);

// Encodes UTF-16 as UTF-8, reading at most maxUnits units up to the first zero; a lone surrogate becomes '?'.
std::string Utf16ToUtf8(const char16* text, std::size_t maxUnits);

// The 7-bit part of a UTF-16 text as bytes: every unit above 0x7F becomes '?', which ends any number
// that a parser reads from the result. Reads at most maxUnits units.
std::string Utf16ToAscii(const char16* text, std::size_t maxUnits);
}
