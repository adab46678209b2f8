#pragma once

#include <cstdint>

namespace Velmaro::Platform
{
// Four-character code with the first character in the most significant byte: FourCharCode("VstP").
constexpr uint32_t FourCharCode(const char (&inCode)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(inCode[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(inCode[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(inCode[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(inCode[3]));
}
} // namespace Velmaro::Platform
