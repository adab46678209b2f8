#pragma once

// Parameter values for tests.

#include "wrapperlib/src/Params/ParamValue.h"

namespace lumbra_test
{
inline Velmaro::WrapperLib::ParamValue Float(float inValue)
{
    Velmaro::WrapperLib::ParamValue value;
    value.SetFloat(inValue);
    return value;
}
} // namespace lumbra_test
