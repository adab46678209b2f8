/*
 * Fills and queries the descriptor singleton. The Add methods append to the host-visible or
 * internal table and record the name's id. Find turns an id into a table entry by its top bit, and
 * GetDescriptor falls back to the nameless descriptor when Find fails. Engine bindings go both
 * into the binding map and into the descriptor's engine index, under one mutex.
 */
#include "wrapperlib/src/Params/ParameterDescriptors.h"

#include "log/CLog.h"
#include "wrapperlib/src/Params/InternalParamIds.h"

namespace Velmaro::WrapperLib
{
namespace
{
constexpr const char* kCategory = "internal";
}

ParameterDescriptors::ParameterDescriptors()
{
    // Adding up to these counts never reallocates, so references to earlier descriptors stay valid
    // while the tables fill.
    mVstParamDescriptors.reserve(kVstReserve);
    mInternalParamDescriptors.reserve(kInternalReserve);
}

const ParameterDescriptor* ParameterDescriptors::Find(uint32 inId, const char* method) const
{
    if (InternalParamIds::IsInternalParam(inId))
    {
        // Example: 0x80000003 reads internal entry 3, while plain 3 reads host-visible entry 3.
        const uint32 id = InternalParamIds::GetParamIndex(inId);
        if (id < mInternalParamDescriptors.size())
            return &mInternalParamDescriptors[id];
        LOG_AT(kCategory, CLog::kError, method, "out of range internal param id ", LOG_NAMED(inId), LOG_NAMED(id),
               LOG_NAMED(mInternalParamDescriptors.size()));
        return nullptr;
    }
    if (inId < mVstParamDescriptors.size())
        return &mVstParamDescriptors[inId];
    LOG_AT(kCategory, CLog::kError, method, "out of range vst param id ", LOG_NAMED(inId),
           LOG_NAMED(mVstParamDescriptors.size()));
    return nullptr;
}

ParameterDescriptor* ParameterDescriptors::Find(uint32 inId, const char* method)
{
    return const_cast<ParameterDescriptor*>(static_cast<const ParameterDescriptors*>(this)->Find(inId, method));
}

const ParameterDescriptor& ParameterDescriptors::GetDescriptor(const uint32& inId) const
{
    const ParameterDescriptor* descriptor = Find(inId, "Velmaro::WrapperLib::ParameterDescriptors::GetDescriptor");
    return descriptor != nullptr ? *descriptor : mFallbackDescriptor;
}

int32 ParameterDescriptors::GetFirstMIDICCHelperVstIndex() const
{
    LOG_ASSERT(mFirstMIDIHelper != (~0), kCategory, "First midi helper index is not initialized ");
    return mFirstMIDIHelper;
}

void ParameterDescriptors::AddVstDescriptor(const ParameterDescriptor& descriptor, bool isMidiHelper)
{
    AddVstDescriptor(ParameterDescriptor(descriptor), isMidiHelper);
}

void ParameterDescriptors::AddVstDescriptor(ParameterDescriptor&& descriptor, bool isMidiHelper)
{
    const auto index = static_cast<uint32>(mVstParamDescriptors.size());
    // The name is mapped to the index the descriptor is about to take; a repeated name now points
    // here, even if it named an internal id before.
    mParamNames[descriptor.mName] = index;
    mVstParamDescriptors.push_back(std::move(descriptor));
    // Only the first helper is recorded: helpers added at 100 and 101 leave 100.
    if (isMidiHelper && mFirstMIDIHelper == -1)
        mFirstMIDIHelper = static_cast<int32>(index);
}

void ParameterDescriptors::AddInternalDescriptor(const ParameterDescriptor& descriptor)
{
    const auto index = static_cast<uint32>(mInternalParamDescriptors.size());
    mInternalParamDescriptors.push_back(descriptor);
    // The third internal descriptor, at index 2, gets id 0x80000002.
    mParamNames[descriptor.mName] = InternalParamIds::MakeInternalParamId(index);
}

bool ParameterDescriptors::SetDescriptorPlugInsBinding(uint32 inId, int32 processorIndex, int32 engineParamIndex)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::ParameterDescriptors::SetDescriptorPlugInsBinding";
    std::lock_guard<std::mutex> lock(mBindingMutex);

    // The casts make a negative index a large unsigned key (-1 becomes 4294967295), so lookups
    // must cast the same way, as GetBoundParamId does.
    const std::pair<uint32, uint32> key(static_cast<uint32>(processorIndex), static_cast<uint32>(engineParamIndex));
    const auto found = mPlugInsBindings.find(key);
    // The map is written before the descriptor is checked, so a binding is kept even when the call
    // returns false.
    if (found == mPlugInsBindings.end())
        mPlugInsBindings.emplace(key, inId);
    else if (found->second.Load() != inId)
        found->second = inId;

    ParameterDescriptor* descriptor = Find(inId, kMethod);
    if (descriptor == nullptr)
        return false;
    if (descriptor->mProcessorIndex != processorIndex)
    {
        LOG_AT(kCategory, CLog::kError, kMethod, "bad processor id for this paramid");
        return false;
    }
    // Writing only on change means that rebinding the same tables leaves what readers see
    // untouched.
    if (descriptor->mEngineParamIndex.Load() != engineParamIndex)
        descriptor->mEngineParamIndex = engineParamIndex;
    return true;
}

bool ParameterDescriptors::GetBoundParamId(int32 processorIndex, int32 engineParamIndex, uint32& outId) const
{
    const auto found =
        mPlugInsBindings.find({static_cast<uint32>(processorIndex), static_cast<uint32>(engineParamIndex)});
    if (found == mPlugInsBindings.end())
        return false;
    outId = found->second.Load();
    return true;
}
}
