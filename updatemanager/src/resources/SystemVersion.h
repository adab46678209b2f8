#pragma once

#include <cstdint>

namespace Velmaro::UpdateManager
{
// The running system's version as (major, minor, service pack), compared in that order.
struct SystemVersion
{
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint16_t servicePack = 0;
};

// The injected version when one is set; otherwise the kernel release's leading "major.minor.patch" numbers
// (uname), a missing or unreadable part counting as 0 and each part kept in 16 bits. Any thread.
SystemVersion GetSystemVersion();

// Test seam: every later GetSystemVersion answers `version` until ClearSystemVersionOverride.
void SetSystemVersionOverride(const SystemVersion& version);
void ClearSystemVersionOverride();

// Sets the override for a scope (tests inject 6, 1, 1).
class ScopedSystemVersion
{
public:
    explicit ScopedSystemVersion(const SystemVersion& version) { SetSystemVersionOverride(version); }
    ~ScopedSystemVersion() { ClearSystemVersionOverride(); }
    ScopedSystemVersion(const ScopedSystemVersion&) = delete;
    ScopedSystemVersion& operator=(const ScopedSystemVersion&) = delete;
};
} // namespace Velmaro::UpdateManager
