#include "updatemanager/src/resources/SystemVersion.h"

#include <atomic>
#include <cctype>

#include <sys/utsname.h>

namespace Velmaro::UpdateManager
{
namespace
{
// The override packed into one word (bit 48 marks it set), so that readers on any thread see a whole triple.
constexpr std::uint64_t kOverrideSet = std::uint64_t{1} << 48;
std::atomic<std::uint64_t> gOverride{0};

// The leading digits at `pos` as a 16-bit part (0 when there are none); `pos` moves past them.
std::uint16_t ReadPart(const char* text, std::size_t& pos)
{
    std::uint32_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(text[pos])) != 0)
    {
        value = (value * 10 + static_cast<std::uint32_t>(text[pos] - '0')) & 0xFFFFu;
        ++pos;
    }
    return static_cast<std::uint16_t>(value);
}

// "6.1.0-18-amd64" gives (6, 1, 0); a part that is missing or not a number counts as 0.
SystemVersion KernelVersion()
{
    SystemVersion version;
    utsname names{};
    if (uname(&names) != 0)
        return version;
    std::size_t pos = 0;
    version.majorVersion = ReadPart(names.release, pos);
    if (names.release[pos] != '.')
        return version;
    ++pos;
    version.minorVersion = ReadPart(names.release, pos);
    if (names.release[pos] != '.')
        return version;
    ++pos;
    version.servicePack = ReadPart(names.release, pos);
    return version;
}
} // namespace

SystemVersion GetSystemVersion()
{
    const std::uint64_t packed = gOverride.load(std::memory_order_acquire);
    if ((packed & kOverrideSet) == 0)
        return KernelVersion();
    SystemVersion version;
    version.majorVersion = static_cast<std::uint16_t>(packed >> 32);
    version.minorVersion = static_cast<std::uint16_t>(packed >> 16);
    version.servicePack = static_cast<std::uint16_t>(packed);
    return version;
}

void SetSystemVersionOverride(const SystemVersion& version)
{
    gOverride.store(kOverrideSet | (std::uint64_t{version.majorVersion} << 32) |
                        (std::uint64_t{version.minorVersion} << 16) | std::uint64_t{version.servicePack},
                    std::memory_order_release);
}

void ClearSystemVersionOverride()
{
    gOverride.store(0, std::memory_order_release);
}
} // namespace Velmaro::UpdateManager
