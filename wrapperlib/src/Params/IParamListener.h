#pragma once

#include "wrapperlib/src/Params/ParamValue.h"

namespace Velmaro::WrapperLib
{
// Told of every change of a parameter it is registered with, on the thread that made the change.
// `token` names the sender (see SenderToken); a listener ignores changes that carry its own token.
class IParamListener
{
public:
    virtual ~IParamListener() = default;
    virtual void OnParamChanged(uint32 id, const ParamValue& value, int32 token) = 0;
};
}
