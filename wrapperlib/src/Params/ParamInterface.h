/*
 * A minimal parameter contract: listeners can be added and removed, and the value is reached by
 * mutable reference.
 */
#pragma once

#include "wrapperlib/src/Params/ParamValue.h"

namespace Velmaro::WrapperLib
{
class IParamListener;

class ParamInterface
{
public:
    virtual ~ParamInterface() = default;
    virtual void AddListener(IParamListener* listener) = 0;
    virtual bool RemoveListener(IParamListener* listener) = 0;
    virtual ParamValue& GetValue() = 0;
};
}
