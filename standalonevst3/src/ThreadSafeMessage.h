#pragma once
// One command for the edit controller, made on the audio thread and carried by a ring to the thread that may
// call the controller. Plain bytes: copying it never allocates.

#include <cstdint>

#include "pluginterfaces/vst/vsttypes.h"

namespace Velmaro::Standalone
{
struct ThreadSafeMessage
{
    enum CommandCode : int32_t
    {
        kSetParameter = 0
    };

    // The command code first, then its arguments.
    uint8_t mData[16]{};
    // Bytes of mData in use, the command code included.
    uint32_t mSize = 0;

    // Set a controller parameter: the id and the normalized value (12 bytes).
    static ThreadSafeMessage SetParameter(Steinberg::Vst::ParamID inId, float inValue);

    // -1 when the message holds no command.
    int32_t Command() const;
    Steinberg::Vst::ParamID ParamId() const;
    float Value() const;
};
}
