#pragma once

#include <string>

namespace Velmaro::Platform
{
// Canonical path of the loaded module (shared library or program) that contains `address`,
// found with the dynamic loader without touching the module's reference count.
// Returns the empty text when no loaded module contains the address.
std::string GetModulePathOf(const void* address);

// Canonical path of the running program file; empty when it cannot be read.
std::string GetProgramPath();

// realpath() without a length limit; empty when the path cannot be resolved.
std::string CanonicalPath(const std::string& path);
}
