#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Standard-library errors whose texts callers and tests rely on. The texts are fixed here rather
// than taken from this platform's library, whose wording differs.
namespace Velmaro::Platform
{
[[noreturn]] void ThrowInvalidStringPosition();  // std::out_of_range "invalid string position"
[[noreturn]] void ThrowInvalidVectorSubscript(); // std::out_of_range "invalid vector<T> subscript"

// Bounds-checked element access that fails with ThrowInvalidVectorSubscript().
template <typename Vector>
auto& CheckedAt(Vector& vector, std::size_t index)
{
    if (index >= vector.size())
        ThrowInvalidVectorSubscript();
    return vector[index];
}

// String to int: leading blanks skipped, optional sign, digits in `base`, the rest ignored; `index`
// receives the number of characters used. No digits: std::invalid_argument "invalid stoi argument";
// outside the 32-bit int range: std::out_of_range "stoi argument out of range".
int Stoi(const std::string& text, std::size_t* index = nullptr, int base = 10);

// String to a 32-bit unsigned long (the width of unsigned long where these texts come from):
// as Stoi, with an optional 0x prefix in base 16 or 0; a negative number wraps modulo 2^32.
// No digits: std::invalid_argument "invalid stoul argument"; magnitude beyond 32 bits:
// std::out_of_range "stoul argument out of range".
std::uint32_t Stoul(const std::string& text, std::size_t* index = nullptr, int base = 10);
}
