/*
 * Packs a set-parameter command into the message's fixed 16-byte buffer with memcpy at fixed
 * offsets, and reads it back the same way. The layout is the command code at byte 0, the ParamID
 * at byte 4 and the float at byte 8, 12 bytes in all.
 */
#include "standalonevst3/src/ThreadSafeMessage.h"

#include <cstring>

namespace Velmaro::Standalone
{
namespace
{
constexpr uint32_t kCommandBytes = sizeof(int32_t);
constexpr uint32_t kIdOffset = kCommandBytes;
constexpr uint32_t kValueOffset = kIdOffset + sizeof(Steinberg::Vst::ParamID);
constexpr uint32_t kSetParameterSize = kValueOffset + sizeof(float);
static_assert(kSetParameterSize <= sizeof(ThreadSafeMessage::mData), "command 0 must fit the message");
}

ThreadSafeMessage ThreadSafeMessage::SetParameter(Steinberg::Vst::ParamID inId, float inValue)
{
    ThreadSafeMessage message;
    const int32_t command = kSetParameter;
    std::memcpy(message.mData, &command, sizeof(command));
    std::memcpy(message.mData + kIdOffset, &inId, sizeof(inId));
    std::memcpy(message.mData + kValueOffset, &inValue, sizeof(inValue));
    message.mSize = kSetParameterSize;
    return message;
}

int32_t ThreadSafeMessage::Command() const
{
    // A default message has mSize 0, so it reads as no command.
    if (mSize < kCommandBytes)
        return -1;
    int32_t command = 0;
    std::memcpy(&command, mData, sizeof(command));
    return command;
}

// ParamId and Value read their fixed offsets whatever mSize says. A default message's zeroed bytes
// give 0 for both.
Steinberg::Vst::ParamID ThreadSafeMessage::ParamId() const
{
    Steinberg::Vst::ParamID id = 0;
    std::memcpy(&id, mData + kIdOffset, sizeof(id));
    return id;
}

float ThreadSafeMessage::Value() const
{
    float value = 0.f;
    std::memcpy(&value, mData + kValueOffset, sizeof(value));
    return value;
}
}
