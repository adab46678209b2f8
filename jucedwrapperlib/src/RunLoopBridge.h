#pragma once

#include <vector>

namespace Steinberg::Linux
{
class IRunLoop;
}

namespace Velmaro::JucedWrapperLib
{
// Inside a Linux host nothing pumps the UI framework's event loop: its descriptors (the message queue, which
// also carries timer callbacks, and the X connection) are handed to the host's run loop, one event handler
// per descriptor, and follow the framework's set as it changes. Several editors on one run loop share one
// registration. Host UI thread (the framework's message thread) only.
namespace RunLoopBridge
{
// Registers the framework's descriptors with the run loop on its first user. A null run loop does nothing.
void Acquire(Steinberg::Linux::IRunLoop* inRunLoop);
// Unregisters them when the run loop's last user lets go.
void Release(Steinberg::Linux::IRunLoop* inRunLoop);

// What the bridge holds for the run loop: its users and the descriptors it registered (sorted).
int GetUserCount(Steinberg::Linux::IRunLoop* inRunLoop);
std::vector<int> GetRegisteredFds(Steinberg::Linux::IRunLoop* inRunLoop);
// The framework's descriptors now (sorted).
std::vector<int> GetFrameworkFds();
}
}
