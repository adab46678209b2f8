#include "wrapperlib/src/VST3/Controller/ControllerGui.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#if LUMBRA_CONTROLLER_GUI_JUCE
#include <juce_gui_basics/juce_gui_basics.h>
#endif

#include "log/CLog.h"

namespace Velmaro::WrapperLib::ControllerGui
{
namespace
{
constexpr const char* kCategory = "gui";

// Touched on the UI thread only; the mutex keeps a misbehaving host from corrupting the list.
std::mutex sOwnersMutex;
std::vector<const void*> sOwners;
bool sLayerRunning = false;

// Set once by the module, before any controller exists; read under sOwnersMutex.
LookHooks sLookHooks;

// Callbacks of the host's run loop now on the stack.
std::atomic<int> sHostCallbacks{0};

void StopGuiLayer()
{
    DestroyLookSingletons();
#if LUMBRA_CONTROLLER_GUI_JUCE
    juce::shutdownJuce_GUI();
#endif
}

#if LUMBRA_CONTROLLER_GUI_JUCE
// The module's finalizers run when it is unloaded; at the end of the process the statics' destructors come first.
bool sUnloading = false;

__attribute__((destructor)) void NoteUnloading()
{
    sUnloading = true;
}

// A module the host closed while one of its threads still held data of the module stays loaded until then, and at
// the end of the process the next library anyone closes unloads it: the layer's stop closes the framework's. From
// here on the module stays loaded, so its code is still there when the stop returns.
void KeepModuleLoaded()
{
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<const void*>(&KeepModuleLoaded), &info, reinterpret_cast<void**>(&map),
                  RTLD_DL_LINKMAP) == 0 ||
        map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
        return;
    // Never closed.
    static_cast<void>(::dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE));
}

// A host may end, or unload the module, with an editor still open: its controller never lets go of the layer.
// The layer is then stopped here, which destroys the look and joins the framework's timer thread, while the
// framework's statics they use are still there. Statics go in the reverse order of their making: this one is
// made when the layer first starts, after them; the editor's own statics made later that the stop still uses
// are never destroyed. Not while a callback of the host's run loop is on the stack (see HostCallback).
class LayerLeftRunning
{
public:
    static void MakeOnce() { static LayerLeftRunning sGuard; }

    ~LayerLeftRunning()
    {
        const std::lock_guard<std::mutex> lock(sOwnersMutex);
        if (!sLayerRunning || HostCallback::IsRunning())
            return;
        if (!sUnloading)
            KeepModuleLoaded();
        sOwners.clear();
        sLayerRunning = false;
        try
        {
            // An editor left open goes off the desktop first: the framework's end would orphan its window.
            juce::Desktop& desktop = juce::Desktop::getInstance();
            for (int i = desktop.getNumComponents(); --i >= 0;)
                desktop.getComponent(i)->removeFromDesktop();
            StopGuiLayer();
        }
        catch (...)
        {
            // Nothing to tell at the end: the process or the module is going.
        }
    }

    LayerLeftRunning(const LayerLeftRunning&) = delete;
    LayerLeftRunning& operator=(const LayerLeftRunning&) = delete;

private:
    LayerLeftRunning()
    {
        // The framework's statics made on first use that the stop needs: its list of what is deleted at
        // shutdown, and the holder of its threads' own data.
        static_cast<void>(juce::Desktop::getInstance());
        static_cast<void>(juce::Thread::getCurrentThread());
    }
};
#endif

// Without the UI framework (headless builds) only the owners are counted.
void StartGuiLayer()
{
#if LUMBRA_CONTROLLER_GUI_JUCE
    juce::initialiseJuce_GUI();
    if (sLookHooks.mGetLook != nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel(sLookHooks.mGetLook());
    LayerLeftRunning::MakeOnce();
#endif
}
}

void SetLookHooks(const LookHooks& inHooks)
{
    std::lock_guard<std::mutex> lock(sOwnersMutex);
    sLookHooks = inHooks;
}

void DestroyLookSingletons()
{
#if LUMBRA_CONTROLLER_GUI_JUCE
    // The framework asserts when its default look is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
#endif
    if (sLookHooks.mDestroyLook != nullptr)
        sLookHooks.mDestroyLook();
}

void JuceGuiInitialise(const void* inOwner)
{
    std::lock_guard<std::mutex> lock(sOwnersMutex);
    sOwners.push_back(inOwner);
}

bool EnsureGuiLayer(const void* inOwner)
{
    std::lock_guard<std::mutex> lock(sOwnersMutex);
    if (std::find(sOwners.begin(), sOwners.end(), inOwner) == sOwners.end())
    {
        CLog::LogError(kCategory, "GUI layer asked for by an object that does not own it");
        return false;
    }
    if (sLayerRunning)
        return true;
    CLog::LogError(kCategory, "JUCE INITIALIZE GUI");
    StartGuiLayer();
    sLayerRunning = true;
    return true;
}

void JuceGuiShutdown(const void* inOwner)
{
    std::lock_guard<std::mutex> lock(sOwnersMutex);
    const auto found = std::find(sOwners.begin(), sOwners.end(), inOwner);
    if (found == sOwners.end())
        return;
    sOwners.erase(found);
    if (!sOwners.empty())
    {
        CLog::LogError(kCategory, "JUCE shutdowned asked, still ", sOwners.size(), " running.");
        return;
    }
    if (!sLayerRunning)
        return;
    CLog::LogError(kCategory, "JUCE SHUTDOWN GUI ", 0, " instance");
    sLayerRunning = false;
    StopGuiLayer();
}

HostCallback::HostCallback()
{
    sHostCallbacks.fetch_add(1, std::memory_order_relaxed);
}

HostCallback::~HostCallback()
{
    sHostCallbacks.fetch_sub(1, std::memory_order_relaxed);
}

bool HostCallback::IsRunning()
{
    return sHostCallbacks.load(std::memory_order_relaxed) != 0;
}

bool IsGuiLayerRunning()
{
    std::lock_guard<std::mutex> lock(sOwnersMutex);
    return sLayerRunning;
}

bool IsGuiOwner(const void* inOwner)
{
    std::lock_guard<std::mutex> lock(sOwnersMutex);
    return std::find(sOwners.begin(), sOwners.end(), inOwner) != sOwners.end();
}

int GetGuiOwnerCount()
{
    std::lock_guard<std::mutex> lock(sOwnersMutex);
    return static_cast<int>(sOwners.size());
}
}
