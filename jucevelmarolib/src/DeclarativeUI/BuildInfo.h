#pragma once

// What the about panel shows of the build: written at build time from the project's version and the commit
// the sources come from (cmake/BuildInfo.cmake).
namespace Velmaro::JuceVelmaroLib::BuildInfo
{
// "1.0.0".
const char* Version();
// The commit's short id, "unknown" outside a git checkout.
const char* Commit();
// "64" or "32".
const char* Architecture();
// The commit's date in UTC, as "20260102-13h04m05".
const char* Time();
} // namespace Velmaro::JuceVelmaroLib::BuildInfo
