#pragma once

#include <string>
#include <vector>

#include "mappingtools/Mapping.h"
#include "public.sdk/source/vst/vstparameters.h"
#include "wrapperlib/src/Params/BaseParameter.h"

namespace Velmaro::WrapperLib
{
// The parameter object of one host-visible parameter: an SDK parameter (info, normalized value) that
// is also a BaseParameter with listeners. Converts through the descriptor's mapping, or through the
// item list for a list parameter.
class VstParam : public Steinberg::Vst::Parameter, public BaseParameter
{
public:
    VstParam(uint32 id, bool isList, const std::string& name, const std::string& unitName, float defaultNormalized,
             int32 flags, const std::vector<std::string>& items, int32 unitId, const MappingTools::Mapping& mapping);

    // The SDK's normalized value as a float value.
    ParamValue& GetValue() override;
    // Modes below 2 write the float as it is; from 2 on through the SDK's clamping, notifying setter.
    // A value that is not a finite float is refused.
    void SetValue(const ParamValue& value, int32 mode) override;

    // Lists: the item index of a normalized value (clamped into 0..1), and back.
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalized) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const override;
    // Lists: the item text (empty for a list without items); otherwise the plain value with four
    // decimals. Always cut to 127 units and a terminating zero.
    void toString(Steinberg::Vst::ParamValue normalized, Steinberg::Vst::String128 string) const override;
    // Lists: an item text or an index from 0 to the step count; otherwise a number in plain units, alone or with
    // the parameter's unit or a scaled form of it ("5 kHz"); text in another unit is refused.
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& normalized) const override;

    const MappingTools::Mapping& GetMapping() const { return mMapping; }

private:
    int32 GetItemCount() const { return static_cast<int32>(mItems.size()); }

    MappingTools::Mapping mMapping;
    std::string mUnitName;
};
}
