#pragma once

#include <cstdint>
#include <map>

#include "wrapperlib/src/VelmaroProcessor/PlugInHandler.h"

namespace Velmaro::WrapperLib
{
class IParametersModifier;

using PlugInHandlerMap = std::map<int32_t, PlugInHandler>;

// The engines of one audio component: one handler per processor descriptor, loaded, initialised and
// bound to the parameter descriptors that name their parameters. Everything here runs on the thread
// that initialises, sets up and terminates the component.
class PlugInsManager
{
public:
    PlugInsManager() = default;
    // Handlers go in increasing id order, each terminating its engine and freeing its module.
    ~PlugInsManager();

    PlugInsManager(const PlugInsManager&) = delete;
    PlugInsManager& operator=(const PlugInsManager&) = delete;

    // Stores the modifier (not owned; may be null) and creates one handler per processor descriptor.
    bool CreateHandlers(IParametersModifier* inModifier);

    // Finds, loads and initialises every engine, then binds the descriptors of its parameters and sends
    // their current values. One failing engine does not stop the others; false when any failed.
    bool LoadEngines();

    // Binds one descriptor to its engine parameter and sends the engine its current value. True when
    // there is nothing to bind.
    bool BindParameter(int32_t inProcessorId, uint32_t inParamId);

    // Passes the sample rate to every engine; false when any refused it.
    bool SetUpProcessing(float* inSampleRate);

    // Filled once by CreateHandlers; read by the block mixer and the process data queues.
    PlugInHandlerMap mPlugInHandlers;

private:
    // The parameter's current float value: the component's copy when there is a modifier, else the
    // descriptor's default.
    float CurrentValue(uint32_t inParamId, const ParameterDescriptor& inDesc) const;

    IParametersModifier* mParametersModifier = nullptr;
};
}
