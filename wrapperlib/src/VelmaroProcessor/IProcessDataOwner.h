#pragma once

#include <cstdint>

namespace Velmaro::WrapperLib
{
// What the process data manager needs of the audio component that owns it. The component stores
// these values without sending them back to the engine: they come from the host's automation or from
// the engine itself.
class IProcessDataOwner
{
public:
    virtual ~IProcessDataOwner() = default;

    // Audio thread: the host automated a host-visible parameter.
    virtual void StoreAutomatedVstValue(uint32_t inParamId, float inValue) = 0;

    // Working thread: the engine reported a value of an internal parameter.
    virtual bool StoreEngineOutputValue(uint32_t inParamId, uint32_t inByteSize, const void* inData) = 0;

    // Working thread: the current value of an internal parameter, when it is a 4-byte float.
    virtual bool ReadInternalFloatValue(uint32_t inParamId, float& outValue) = 0;

    // Working thread: sends a value to the edit controller; true when the controller took it.
    virtual bool SendMessageToController(const void* inData, uint32_t inByteSize, uint32_t inParamId) = 0;
};
}
