#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Numbers as text, always in the "C" locale (a "." decimal point, no grouping) whatever locale the
// host process has set.
namespace Velmaro::Platform
{
// The text printf("%.*f", decimals, value) gives in the "C" locale. Negative decimals count as 6.
std::string FormatFixed(double value, int decimals);

enum class ParseStatus
{
    Ok,
    NoNumber,   // no number at the start of the text (after blanks)
    OutOfRange, // the number does not fit the type (overflow or underflow)
};

// strtod / strtof in the "C" locale: leading blanks skipped, the longest number prefix read,
// `consumed` (when given) receives the number of characters used. `value` is set only on Ok.
ParseStatus ParseDouble(const char* text, double& value, std::size_t* consumed = nullptr);
ParseStatus ParseFloat(const char* text, float& value, std::size_t* consumed = nullptr);
// A decimal integer as strtoll reads it in base 10: leading blanks and one sign allowed, the digits up to the
// first other character; OutOfRange when it does not fit 64 bits.
ParseStatus ParseInt64(const char* text, std::int64_t& value, std::size_t* consumed = nullptr);
}
