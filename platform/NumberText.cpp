/*
 * Formats and parses numbers independently of the process locale. Formatting goes through
 * std::to_chars, which ignores locales. Parsing uses the strto*_l functions with a "C" locale
 * created once. ParseInCLocale holds the checks shared by all three parsers. DecimalInCLocale fits
 * strtoll_l to the same converter signature by fixing base 10.
 */
#include "platform/NumberText.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace Velmaro::Platform
{
namespace
{
locale_t CLocale()
{
    // Created once, shared by all threads; never freed (lives as long as the process).
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

template <typename T>
ParseStatus ParseInCLocale(T (*convert)(const char*, char**, locale_t), const char* text, T& value,
                           std::size_t* consumed)
{
    // If newlocale failed, the handle is null and every parse reports NoNumber rather than falling
    // back to the global locale.
    if (text == nullptr || CLocale() == static_cast<locale_t>(nullptr))
        return ParseStatus::NoNumber;
    char* end = nullptr;
    // errno is cleared first because the converters set it only on error; a stale ERANGE would
    // otherwise be misread.
    errno = 0;
    const T parsed = convert(text, &end, CLocale());
    if (end == text)
        return ParseStatus::NoNumber;
    // On ERANGE, value stays untouched, even though the converter returned a clamped result such
    // as HUGE_VAL or LLONG_MAX.
    if (errno == ERANGE)
        return ParseStatus::OutOfRange;
    value = parsed;
    if (consumed != nullptr)
        *consumed = static_cast<std::size_t>(end - text);
    return ParseStatus::Ok;
}

long long DecimalInCLocale(const char* text, char** end, locale_t locale)
{
    return strtoll_l(text, end, 10, locale);
}
}

std::string FormatFixed(double value, int decimals)
{
    if (decimals < 0)
        decimals = 6;
    // Integer part of a double has at most 309 digits; add sign, point and the decimals.
    std::vector<char> buffer(static_cast<std::size_t>(decimals) + 320);
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    // The buffer is sized for the largest values. E.g. -1e308 with 2 decimals needs 1 + 309 + 1 +
    // 2 = 313 characters, within the 322 allocated.
    if (result.ec != std::errc())
        return {};
    return std::string(buffer.data(), result.ptr);
}

ParseStatus ParseDouble(const char* text, double& value, std::size_t* consumed)
{
    return ParseInCLocale(strtod_l, text, value, consumed);
}

ParseStatus ParseFloat(const char* text, float& value, std::size_t* consumed)
{
    return ParseInCLocale(strtof_l, text, value, consumed);
}

ParseStatus ParseInt64(const char* text, std::int64_t& value, std::size_t* consumed)
{
    long long parsed = 0;
    const ParseStatus status = ParseInCLocale(DecimalInCLocale, text, parsed, consumed);
    if (status == ParseStatus::Ok)
        value = static_cast<std::int64_t>(parsed);
    return status;
}
}
