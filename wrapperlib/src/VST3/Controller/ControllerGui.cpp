#include "wrapperlib/src/VST3/Controller/ControllerGui.h"

#include <algorithm>
#include <memory>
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

#if LUMBRA_CONTROLLER_GUI_JUCE
// Stands in for the skin's look until the skin look-and-feel exists; replaced there.
std::unique_ptr<juce::LookAndFeel> sLookAndFeel;
#endif

// Without the UI framework (headless builds) only the owners are counted.
void StartGuiLayer()
{
#if LUMBRA_CONTROLLER_GUI_JUCE
    juce::initialiseJuce_GUI();
    juce::LookAndFeel::setDefaultLookAndFeel(&GetDefaultLookAndFeel());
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

#if LUMBRA_CONTROLLER_GUI_JUCE
juce::LookAndFeel& GetDefaultLookAndFeel()
{
    if (sLookAndFeel == nullptr)
        sLookAndFeel = std::make_unique<juce::LookAndFeel_V4>();
    return *sLookAndFeel;
}
#endif

void DestroyLookSingletons()
{
#if LUMBRA_CONTROLLER_GUI_JUCE
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    sLookAndFeel.reset();
#endif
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
