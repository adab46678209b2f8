#include "jucevelmarolib/src/DisplayCompositing.h"

#include <dlfcn.h>

#include <string>

namespace Velmaro::JuceVelmaroLib
{
namespace
{
// The few Xlib calls the question needs, looked up at run time like the UI framework does: the library
// links no X library and parses no X header (its macros would clash with the framework's names).
struct XCalls
{
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using DefaultScreen = int (*)(void*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using GetSelectionOwner = unsigned long (*)(void*, unsigned long);

    OpenDisplay mOpenDisplay = nullptr;
    CloseDisplay mCloseDisplay = nullptr;
    DefaultScreen mDefaultScreen = nullptr;
    InternAtom mInternAtom = nullptr;
    GetSelectionOwner mGetSelectionOwner = nullptr;

    XCalls()
    {
        // Kept loaded: the framework has it loaded for its windows anyway.
        void* library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        mOpenDisplay = reinterpret_cast<OpenDisplay>(::dlsym(library, "XOpenDisplay"));
        mCloseDisplay = reinterpret_cast<CloseDisplay>(::dlsym(library, "XCloseDisplay"));
        mDefaultScreen = reinterpret_cast<DefaultScreen>(::dlsym(library, "XDefaultScreen"));
        mInternAtom = reinterpret_cast<InternAtom>(::dlsym(library, "XInternAtom"));
        mGetSelectionOwner = reinterpret_cast<GetSelectionOwner>(::dlsym(library, "XGetSelectionOwner"));
    }

    bool Complete() const
    {
        return mOpenDisplay != nullptr && mCloseDisplay != nullptr && mDefaultScreen != nullptr &&
               mInternAtom != nullptr && mGetSelectionOwner != nullptr;
    }
};
} // namespace

bool DisplayHasCompositing()
{
    static const XCalls calls;
    if (!calls.Complete())
        return false;
    // A connection of its own: the framework's is not reachable from here. Asking for an atom that may not
    // exist yet (only-if-exists off) and for its owner raises no X error.
    void* display = calls.mOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // The manager of each screen owns the selection _NET_WM_CM_S<screen>.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(calls.mDefaultScreen(display));
    const unsigned long atom = calls.mInternAtom(display, selection.c_str(), 0);
    const bool owned = atom != 0 && calls.mGetSelectionOwner(display, atom) != 0;
    calls.mCloseDisplay(display);
    return owned;
}
} // namespace Velmaro::JuceVelmaroLib
