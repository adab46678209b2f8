/*
 * Throws standard exceptions with fixed texts, and implements Stoi and Stoul on one shared parser,
 * ReadMagnitude. That parser returns the sign and the unsigned magnitude separately. Each
 * converter applies its own 32-bit range rule to the magnitude and only then applies the sign, so
 * results do not depend on the width of long.
 */
#include "platform/StdErrors.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace Velmaro::Platform
{
void ThrowInvalidStringPosition()
{
    throw std::out_of_range("invalid string position");
}

void ThrowInvalidVectorSubscript()
{
    throw std::out_of_range("invalid vector<T> subscript");
}

namespace
{
struct Magnitude
{
    bool negative = false;
    bool overflow = false;
    bool valid = false;
    unsigned long long value = 0;
    std::size_t used = 0;
};

// Parses [blanks][sign]digits like strtoul, but reports the sign and the magnitude separately so
// that the 32-bit range rules can be applied whatever the width of long on this platform.
Magnitude ReadMagnitude(const std::string& text, int base)
{
    Magnitude result;
    const char* begin = text.c_str();
    const char* p = begin;
    // The cast keeps a byte above 127 from reaching std::isspace as a negative value.
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+' || *p == '-')
    {
        result.negative = *p == '-';
        ++p;
    }
    // strtoull would accept a second sign or blanks here; the C rules do not.
    if (*p == '+' || *p == '-' || std::isspace(static_cast<unsigned char>(*p)))
        return result;

    char* end = nullptr;
    errno = 0;
    result.value = std::strtoull(p, &end, base);
    if (end == p)
        return result;
    result.valid = true;
    // The magnitude is read unsigned, so "-2147483648" needs no special case; ERANGE here means it
    // exceeded 64 bits.
    result.overflow = errno == ERANGE;
    // used counts from the start of the text, so the skipped blanks and the sign are included.
    // E.g. "  -12x" gives 5.
    result.used = static_cast<std::size_t>(end - begin);
    return result;
}
}

int Stoi(const std::string& text, std::size_t* index, int base)
{
    const Magnitude m = ReadMagnitude(text, base);
    if (!m.valid)
        throw std::invalid_argument("invalid stoi argument");
    constexpr unsigned long long maxPositive = std::numeric_limits<int>::max();
    // The negative side allows one more: "-2147483648" has magnitude 2147483648, equal to the
    // limit, and is accepted.
    const unsigned long long limit = m.negative ? maxPositive + 1 : maxPositive;
    if (m.overflow || m.value > limit)
        throw std::out_of_range("stoi argument out of range");
    if (index != nullptr)
        *index = m.used;
    // Negation is done in long long, where 2147483648 is representable, before narrowing to int.
    const long long value = m.negative ? -static_cast<long long>(m.value) : static_cast<long long>(m.value);
    return static_cast<int>(value);
}

std::uint32_t Stoul(const std::string& text, std::size_t* index, int base)
{
    const Magnitude m = ReadMagnitude(text, base);
    if (!m.valid)
        throw std::invalid_argument("invalid stoul argument");
    // The range check is on the magnitude before the sign, so "-4294967295" passes and wraps to 1.
    if (m.overflow || m.value > std::numeric_limits<std::uint32_t>::max())
        throw std::out_of_range("stoul argument out of range");
    if (index != nullptr)
        *index = m.used;
    const auto magnitude = static_cast<std::uint32_t>(m.value);
    // A negative sign wraps modulo 2^32: "-1" gives 4294967295.
    return m.negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}
}
