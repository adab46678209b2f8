#pragma once

#include <atomic>

#include "wrapperlib/src/Params/ParamValue.h"

namespace Velmaro
{
namespace WrapperLib
{
// How the preset store, the state restore and the engine side move parameter values. Implemented by the
// audio component and by the edit controller, each over its own copy of the values. Sender tokens are
// those of SenderToken (InternalParamIds.h).
class IParametersModifier
{
public:
    virtual ~IParametersModifier() = default;

    // The normalized value of a host-visible parameter; -1 when the id has none.
    virtual float GetVstValue(uint32 inParamId) = 0;
    virtual void SetVstValue(uint32 inParamId, float inValue, int32 inSenderToken) = 0;
    // A float value gives size 4 and the float's address, a data value its size and bytes, an id without
    // value size 0 and no data. The pointer stays valid until the value is next changed.
    virtual void GetInternalValue(uint32 inParamId, uint32& outByteSize, const void*& outData) = 0;
    virtual bool SetInternalValue(uint32 inParamId, uint32 inByteSize, const void* inData, int32 inSenderToken) = 0;

    // False until the end of initialize: values are stored but not forwarded.
    bool IsInitialized() const { return mInitialized.load(std::memory_order_acquire); }
    void SetInitialized(bool inInitialized) { mInitialized.store(inInitialized, std::memory_order_release); }

protected:
    std::atomic<bool> mInitialized{false};
};
}
}
