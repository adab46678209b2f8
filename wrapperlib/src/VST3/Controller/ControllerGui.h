#pragma once

namespace juce
{
class LookAndFeel;
}

namespace Velmaro::WrapperLib::ControllerGui
{
// The UI framework's GUI layer runs while controllers own it. A controller registers at initialize, but the
// layer is only started when a view first needs it (a host scan must not pay for it or start anything), and
// it stops when the last owner lets go. Only the host's UI thread calls these.

// Registers the owner; starts nothing.
void JuceGuiInitialise(const void* inOwner);
// Starts the GUI layer, and makes the skin look (LookHooks) the default, unless it runs already. False (nothing
// started) for an owner that is not registered: no one would stop the layer again.
bool EnsureGuiLayer(const void* inOwner);
// Removes the first registration of the owner; when none remain and the layer was started, destroys the
// look-and-feel and image singletons and stops the GUI layer. An owner that is not registered changes
// nothing.
void JuceGuiShutdown(const void* inOwner);

bool IsGuiLayerRunning();
bool IsGuiOwner(const void* inOwner);
int GetGuiOwnerCount();

// Brackets a callback of the host's run loop into the layer (the host's UI thread). A host may end from inside one
// (Xlib's default error handler ends the process there): the layer is then left as it is at the end, as its stop
// would take down what the callback is in the middle of.
class HostCallback
{
public:
    HostCallback();
    ~HostCallback();
    HostCallback(const HostCallback&) = delete;
    HostCallback& operator=(const HostCallback&) = delete;

    static bool IsRunning();
};

// The skin's look-and-feel lives in the UI library, above this one: the module hands its two operations in
// before any controller starts. Without them the framework keeps its own default look.
struct LookHooks
{
    // The look made the framework's default when the GUI layer starts (created on first use).
    juce::LookAndFeel* (*mGetLook)() = nullptr;
    // Destroys the look-and-feel and image singletons; they are created again on their next use.
    void (*mDestroyLook)() = nullptr;
};
void SetLookHooks(const LookHooks& inHooks);

// Unsets the framework's default look, then destroys the look-and-feel and image singletons.
void DestroyLookSingletons();
}
