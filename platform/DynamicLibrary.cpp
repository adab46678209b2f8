/*
 * Wraps the dlopen family around one handle: Open loads, GetSymbol looks up, and Close or the
 * destructor releases it. Each failure leaves a text in mError. dlerror() is called before each
 * loader call, so the text read afterwards belongs to that call and not to an earlier one.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <utility>

namespace Velmaro::Platform
{
namespace
{
std::string LoaderError(const char* fallback)
{
    const char* text = dlerror();
    // dlerror() also clears the pending error, so a second call gives null. The fallback covers a
    // failure that left no loader text.
    return text != nullptr ? std::string(text) : std::string(fallback);
}
}

DynamicLibrary::~DynamicLibrary()
{
    Close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : mHandle(std::exchange(other.mHandle, nullptr)), mError(std::move(other.mError))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other)
    {
        // The handle already held is released before the other's is taken, so assignment never
        // leaves a loaded library without an owner.
        Close();
        mHandle = std::exchange(other.mHandle, nullptr);
        mError = std::move(other.mError);
    }
    return *this;
}

bool DynamicLibrary::Open(const std::string& path)
{
    Close();
    mError.clear();
    if (path.empty())
    {
        // dlopen("") would hand back the program itself.
        mError = "empty library path";
        return false;
    }
    dlerror();
    mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr)
    {
        mError = LoaderError("library could not be loaded");
        return false;
    }
    return true;
}

void* DynamicLibrary::GetSymbol(const char* name)
{
    if (mHandle == nullptr || name == nullptr)
    {
        mError = "no library open";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(mHandle, name);
    if (symbol == nullptr)
        mError = LoaderError("symbol not found");
    return symbol;
}

bool DynamicLibrary::Close()
{
    if (mHandle == nullptr)
        return true;
    dlerror();
    const bool ok = dlclose(mHandle) == 0;
    // The handle is dropped even when dlclose fails, so a later Close or the destructor does not
    // try to close it again.
    mHandle = nullptr;
    if (!ok)
        mError = LoaderError("library could not be closed");
    return ok;
}
}
