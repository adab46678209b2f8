#pragma once
// What the plug-in hosts call on the AAX effect-parameters object that owns them.

#include "platform/aax/AaxTypes.h"

namespace Velmaro::Aax
{
// The AAX host's controller of one effect instance.
class IController
{
public:
    virtual ~IController() = default;
    virtual Result GetSampleRate(float* sampleRate) const = 0;
};

// The owner's services: parameter changes raised by the hosted plug-in (from its editor or its processing)
// go back to the AAX host through them.
class IEffectServices
{
public:
    virtual ~IEffectServices() = default;
    virtual Result SetParameterNormalizedValue(ParamID id, double value) = 0;
    virtual Result TouchParameter(ParamID id) = 0;
    virtual Result ReleaseParameter(ParamID id) = 0;
    // The instance's controller; may be null.
    virtual IController* Controller() = 0;
};
} // namespace Velmaro::Aax
