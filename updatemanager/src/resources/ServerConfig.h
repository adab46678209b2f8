#pragma once

#include <string>

namespace Velmaro::UpdateManager
{
// The platform and version segments of every resources query (the server's contract).
inline constexpr const char* kResourcesPlatform = "windows";
inline constexpr const char* kResourcesVersion = "latest";
// Environment variable that replaces the build-time server address (tests, end-to-end runs).
inline constexpr const char* kServerUrlEnvironment = "LUMBRA_UPDATER_SERVER_URL";

// The resources server's address, "scheme://host[:port]" without a trailing "/": the environment value when
// set and not empty, else the build-time value (CMake cache LUMBRA_UPDATER_SERVER_URL, an https URL).
// Trailing "/" are dropped. Any thread; reads the environment on every call.
std::string GetResourcesServerUrl();
} // namespace Velmaro::UpdateManager
