#pragma once

#include "wrapperlib/src/Params/BaseParameter.h"

namespace Velmaro::WrapperLib
{
// The parameter object of an internal parameter (never shown to the host). Its value is changed by
// assigning to the reference GetValue returns; SetValue does nothing.
class InternalParam : public BaseParameter
{
public:
    InternalParam(uint32 id, bool isList, const std::vector<std::string>& items, const std::string& name,
                  const ParamValue& value);

    ParamValue& GetValue() override { return mValue; }
    void SetValue(const ParamValue& value, int32 mode) override {}
    virtual const std::string& GetName() const { return mName; }

private:
    std::string mName;
};
}
