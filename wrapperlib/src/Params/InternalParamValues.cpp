/*
 * Keeps the processor's internal parameter values in a vector indexed by the id with its top bit
 * cleared. Init must run first: it sizes the vector from the descriptor singleton and seeds each
 * entry with its descriptor's default, which fixes the entry's type and, for data, its buffer
 * capacity. SetValue can then only rewrite within that type and size.
 */
#include "wrapperlib/src/Params/InternalParamValues.h"

#include "log/CLog.h"
#include "platform/StdErrors.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"

namespace Velmaro::WrapperLib
{
namespace
{
constexpr const char* kCategory = "parameters";
}

bool InternalParamValues::Init()
{
    const ParameterDescriptors& descriptors = *ParameterDescriptors::GetInstance();
    const std::size_t count = descriptors.mInternalParamDescriptors.size();
    mValues.clear();
    mValues.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        mValues[i] = descriptors.GetDescriptor(InternalParamIds::MakeInternalParamId(static_cast<uint32>(i))).mData;
    mInitialized = true;
    return true;
}

ParamValue* InternalParamValues::GetValue(uint32 inParamId)
{
    // Example: 0x80000002 gives entry 2, while host-visible id 2 fails the first test and reaches
    // the assertion.
    if (InternalParamIds::IsInternalParam(inParamId) && InternalParamIds::GetParamIndex(inParamId) < mValues.size())
        return &mValues[InternalParamIds::GetParamIndex(inParamId)];
    CLog::Assert(false, "InternalParamIds::IsInternalParam(inParamId)", __LINE__, __FILE__, kCategory,
                 "not internal param id");
    return nullptr;
}

bool InternalParamValues::SetValue(uint32 inParamId, int32 inDataByteSize, const void* inData)
{
    LOG_ASSERT(InternalParamIds::IsInternalParam(inParamId), kCategory, "not internal param id");
    // A host-visible id would otherwise write the internal entry of the same index.
    if (!InternalParamIds::IsInternalParam(inParamId))
        return false;

    ParamValue& value = Platform::CheckedAt(mValues, InternalParamIds::GetParamIndex(inParamId));

    // Sizes and data come from messages and states: ParamValue::SetValue refuses missing or oversized data
    // with a logged error, so nothing is asserted here.
    if (inDataByteSize < 0)
    {
        CLog::LogError(kCategory, "internal param value : negative data size ", LOG_NAMED(inParamId),
                       LOG_NAMED(inDataByteSize));
        return false;
    }
    // The entry's own type is passed, so a float entry needs exactly 4 bytes and a data entry at
    // most its current capacity.
    return value.SetValue(inData, value.GetType(), static_cast<std::size_t>(inDataByteSize));
}
}
