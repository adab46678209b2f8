/*
 * Builds an internal parameter: the base keeps id, list flag and items, and this object keeps the
 * name and starting value.
 */
#include "wrapperlib/src/Params/InternalParam.h"

namespace Velmaro::WrapperLib
{
InternalParam::InternalParam(uint32 id, bool isList, const std::vector<std::string>& items, const std::string& name,
                             const ParamValue& value)
    : BaseParameter(id, isList, items), mName(name)
{
    mValue = value;
}
}
