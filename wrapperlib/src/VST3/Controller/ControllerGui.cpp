#include "wrapperlib/src/VST3/Controller/ControllerGui.h"

#include <algorithm>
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

// Without the UI framework (headless builds) only the owners are counted.
void StartGuiLayer()
{
#if LUMBRA_CONTROLLER_GUI_JUCE
    juce::initialiseJuce_GUI();
    if (sLookHooks.mGetLook != nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel(sLookHooks.mGetLook());
#endif
}

void StopGuiLayer()
{
    DestroyLookSingletons();
#if LUMBRA_CONTROLLER_GUI_JUCE
    juce::shutdownJuce_GUI();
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
