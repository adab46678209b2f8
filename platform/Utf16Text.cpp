/*
 * Converts between UTF-8, UTF-32 wide text and UTF-16. DecodeUtf8 and the PutUnits/UnitsOf encoder
 * serve both Utf8ToUtf16 forms. The fixed-buffer form measures each code point's units before
 * writing, so it never cuts a surrogate pair. WideToUtf16 counts everything first and writes only
 * when the whole result fits. Utf16ToUtf8 encodes the bytes by hand, and Utf16ToAscii keeps only
 * 7-bit units.
 */
#include "platform/Utf16Text.h"

#include <cstdint>

namespace Velmaro::Platform
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Reads one code point at text[pos], advancing pos; malformed input yields U+FFFD and skips one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos)
{
    // pos must be below text.size(); both callers loop only while that holds.
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80)
    {
        ++pos;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx announce one, two or three continuation bytes.
    // Any other byte above 0x7F, such as a stray continuation byte or 0xF8 and above, is replaced.
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        cp = lead & 0x1F;
        // minimum is the smallest code point that needs this length; anything smaller is an
        // overlong form. E.g. C0 80 decodes to 0 and is replaced.
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        ++pos;
        return kReplacement;
    }
    // The last continuation byte sits at pos + extra, which must lie inside the text.
    if (pos + static_cast<std::size_t>(extra) >= text.size())
    {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i)
    {
        const auto byte = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if (!IsContinuation(byte))
        {
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded again
            // on its own.
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (byte & 0x3F);
    }
    // A complete but invalid sequence is consumed whole, so it yields one U+FFFD, not one per
    // byte.
    pos += static_cast<std::size_t>(extra) + 1;
    // Surrogate code points written in UTF-8, e.g. ED A0 80 for 0xD800, are replaced as well.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    return cp;
}

std::size_t UnitsOf(char32_t cp)
{
    return cp > 0xFFFF ? 2 : 1;
}

void PutUnits(char32_t cp, char16* out)
{
    if (cp > 0xFFFF)
    {
        cp -= 0x10000;
        // E.g. U+1F600: subtracting 0x10000 leaves 0xF600, which gives 0xD83D and 0xDE00.
        out[0] = static_cast<char16>(0xD800 + (cp >> 10));
        out[1] = static_cast<char16>(0xDC00 + (cp & 0x3FF));
    }
    else
    {
        out[0] = static_cast<char16>(cp);
    }
}
}

std::size_t Utf8ToUtf16(std::string_view text, char16* out, std::size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return 0;
    // One place is kept for the terminating zero.
    const std::size_t room = capacity - 1;
    std::size_t written = 0;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const char32_t cp = DecodeUtf8(text, pos);
        const std::size_t units = UnitsOf(cp);
        // A pair that does not fit ends the output there, even if a later single unit would still
        // fit.
        if (written + units > room)
            break;
        PutUnits(cp, out + written);
        written += units;
    }
    out[written] = 0;
    return written;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string result;
    // The byte count bounds the unit count: each code point takes at least as many UTF-8 bytes as
    // UTF-16 units, and each malformed byte gives one unit.
    result.reserve(text.size());
    std::size_t pos = 0;
    char16 units[2];
    while (pos < text.size())
    {
        const char32_t cp = DecodeUtf8(text, pos);
        PutUnits(cp, units);
        result.append(units, UnitsOf(cp));
    }
    return result;
}

bool WideToUtf16(std::wstring_view text, char16* out, std::size_t capacity, std::size_t& unitCount)
{
    static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 on this platform");
    std::size_t needed = 0;
    for (wchar_t c : text)
    {
        const auto cp = static_cast<char32_t>(c);
        // Values above 0x10FFFF and surrogates count as one unit, because each becomes U+FFFD
        // below.
        needed += (cp > 0xFFFF && cp <= 0x10FFFF) ? 2 : 1;
    }
    // An empty text succeeds even with a null out, and writes nothing.
    if (needed > capacity || (needed > 0 && out == nullptr))
        return false;
    std::size_t written = 0;
    for (wchar_t c : text)
    {
        auto cp = static_cast<char32_t>(c);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = kReplacement;
        PutUnits(cp, out + written);
        written += UnitsOf(cp);
    }
    unitCount = written;
    return true;
}

std::size_t Utf16Length(const char16* text, std::size_t maxUnits)
{
    if (text == nullptr)
        return 0;
    std::size_t length = 0;
    while (length < maxUnits && text[length] != 0)
        ++length;
    return length;
}

std::string Utf16ToUtf8(const char16* text, std::size_t maxUnits)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i)
    {
        char32_t c = text[i];
        // A high surrogate pairs only when the next unit lies within maxUnits. A zero is not a low
        // surrogate, so pairing never reads past the terminator.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < maxUnits)
        {
            const char32_t low = text[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                // E.g. 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // Reached by a lone high surrogate, or by a low one with no high surrogate before it.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = '?';
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            // Only code points up to 0x10FFFF reach here, so the lead byte is at most 0xF4.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Utf16ToAscii(const char16* text, std::size_t maxUnits)
{
    const std::size_t length = Utf16Length(text, maxUnits);
    // Starting from all '?' means only the units below 0x80 need to be written.
    std::string result(length, '?');
    for (std::size_t i = 0; i < length; ++i)
    {
        if (text[i] < 0x80)
            result[i] = static_cast<char>(text[i]);
    }
    return result;
}
}
