#pragma once

#include <vector>

#include "wrapperlib/src/Params/ParamValue.h"

namespace Velmaro::WrapperLib
{
// The processor's copy of the internal parameter values: entry i holds the value of id 0x80000000 + i.
class InternalParamValues
{
public:
    // One entry per internal descriptor, each set to its descriptor's default value.
    bool Init();
    bool IsInitialized() const { return mInitialized; }

    // The entry of an internal id; null (asserted) for a host-visible id or an index beyond the table.
    ParamValue* GetValue(uint32 inParamId);

    // Writes raw bytes into the entry of an internal id. A host-visible id or a negative size is
    // refused (false); an index beyond the table throws std::out_of_range ("invalid vector<T>
    // subscript"); otherwise the entry's own checks decide.
    bool SetValue(uint32 inParamId, int32 inDataByteSize, const void* inData);

    std::size_t GetSize() const { return mValues.size(); }

private:
    std::vector<ParamValue> mValues;
    bool mInitialized = false;
};
}
