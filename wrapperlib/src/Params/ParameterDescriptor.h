#pragma once

#include <atomic>
#include <bitset>
#include <string>
#include <vector>

#include "mappingtools/Mapping.h"
#include "wrapperlib/src/Params/ParamValue.h"

namespace Velmaro::WrapperLib
{
// Bits of ParameterDescriptor::mFlags.
enum ParameterFlagBit : std::size_t
{
    kSavedInState = 0,
    kSavedInPreset = 1,
    kSavedInPrefFile = 2,
    kTransmittedToProcessor = 3,
    kResetOnLoad = 4,
    kSendAtEndLoading = 5,
    kNotSetModified = 6,
    kParameterFlagCount = 7
};
using ParameterFlags = std::bitset<kParameterFlagCount>;

// Host parameter flags used by descriptors.
enum VstParamFlag : int32
{
    kVstFlagCanAutomate = 1,
    kVstFlagMidiCCHelper = 0x10,
    kVstFlagBypass = 0x10000
};

// A number that one thread may write while others read it; copies copy the value.
template <typename T>
class SharedValue
{
public:
    SharedValue(T value = T()) : mValue(value) {}
    SharedValue(const SharedValue& other) : mValue(other.Load()) {}
    SharedValue& operator=(const SharedValue& other)
    {
        mValue.store(other.Load(), std::memory_order_relaxed);
        return *this;
    }
    SharedValue& operator=(T value)
    {
        mValue.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return Load(); }
    T Load() const { return mValue.load(std::memory_order_relaxed); }

private:
    std::atomic<T> mValue;
};
using SharedInt32 = SharedValue<int32>;
using SharedUInt32 = SharedValue<uint32>;

// What the processor contents file says about one parameter. A value type: copies copy every
// field (the value's bytes included) and share the mapping's curve.
class ParameterDescriptor
{
public:
    ParameterDescriptor();

    // "Name <name> , Bind {<processor index>, <engine parameter name>: <engine parameter index>}"
    std::string Dump() const;

    bool HasFlag(ParameterFlagBit bit) const { return mFlags.test(bit); }

    bool mMidiAssignable = true;
    bool mIsList = false;
    std::vector<std::string> mItems;
    std::vector<int32> mProcessorValues;
    // Default value: a normalized float, or a zeroed data block.
    ParamValue mData;
    bool mResetable = false;
    float mResetValue = 0.5f;
    int32 mVstFlags = kVstFlagCanAutomate;
    // Empty only for the fallback descriptor of unknown ids.
    std::string mName;
    int32 mUnit = kUnitNone;
    std::string mUnitName;
    MappingTools::Mapping mMapping;
    int32 mSingleId = -1;
    int32 mVstUnitId = 0;
    ParameterFlags mFlags;
    int32 mProcessorIndex = -1;
    std::string mProcessorParamName;
    // Written when an engine binds while other instances may read it.
    SharedInt32 mEngineParamIndex{-1};
    bool mNotBoundToEngine = false;
};
}
