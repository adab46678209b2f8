#pragma once
// What the plug-in hosts call on the AAX effect-parameters object that owns them.

#include <cstdint>

#include "platform/aax/AaxTypes.h"

namespace Velmaro::Aax
{
// The AAX host's controller of one effect instance. The requests default to doing nothing, for hosts that only
// give a sample rate.
class IController
{
public:
    virtual ~IController() = default;
    virtual Result GetSampleRate(float* sampleRate) const = 0;

    // A packet for the algorithm's data-in port at field; the host puts it into the context record before the
    // next block. payload is only read during the call.
    virtual Result PostPacket(FieldIndex /*field*/, const void* /*payload*/, uint32_t /*size*/) { return kSuccess; }
    // The effect asks the host to move a parameter; the host answers, now or later, with
    // UpdateParameterNormalizedValue on the effect.
    virtual Result PostSetValueRequest(ParamID /*id*/, double /*normalized*/) { return kSuccess; }
    // The start and end of a user's gesture on a parameter.
    virtual Result PostTouchRequest(ParamID /*id*/) { return kSuccess; }
    virtual Result PostReleaseRequest(ParamID /*id*/) { return kSuccess; }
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
