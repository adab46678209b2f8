#pragma once

#include <string>

namespace Velmaro::Platform
{
// Owns one dlopen() handle: loaded with RTLD_NOW | RTLD_LOCAL so that every symbol is resolved at
// load time and none leaks into the global namespace; closed by Close() or the destructor.
class DynamicLibrary
{
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Closes what is open, then loads `path`. On failure returns false and GetError() has the
    // loader's text.
    bool Open(const std::string& path);

    // Address of an exported symbol, or null (GetError() then says why).
    void* GetSymbol(const char* name);

    // Closes the library; true when nothing was open or the loader closed it.
    bool Close();

    bool IsOpen() const { return mHandle != nullptr; }
    const std::string& GetError() const { return mError; }

private:
    void* mHandle = nullptr;
    std::string mError;
};
}
