#pragma once

#include <cstdint>
#include <string>

#include "mappingtools/IPotardMapping.h"

namespace Velmaro::MappingTools
{
// Converts between a host's normalized value 0..1 and the plain value shown to the user, through a
// display range and a shared knob curve. A value type: copies share the curve, which the curve
// cache owns. The conversions read only immutable data and may run on any thread.
class Mapping
{
public:
    // 0..1, automatic precisions, the "linear" curve.
    Mapping();
    // Both precisions take `precision` (-1: automatic). Throws CException for a bad curve tag.
    Mapping(float min, float max, const std::string& curveTag, std::int32_t precision);
    virtual ~Mapping() = default;

    Mapping(const Mapping&) = default;
    Mapping& operator=(const Mapping&) = default;

    // Plain value (clamped into the range; NaN counts as the low end) to normalized 0..1.
    virtual float ToNormalized(float plain) const;
    // Normalized value (clamped into 0..1; NaN counts as 0) to plain.
    virtual float ToPlain(float normalized) const;

    // The plain value as text with the precision (or the second one), rounding halves away from
    // zero. Automatic precision: 2 decimals for 0, 3 below 1, 2 below 10, 1 below 100, else 0.
    std::string ToText(float plain, bool second = false) const;

    float GetMin() const { return mMin; }
    float GetMax() const { return mMax; }
    std::int32_t GetPrecision() const { return mPrecision; }
    std::int32_t GetSecondPrecision() const { return mSecondPrecision; }
    void SetPrecision(std::int32_t precision) { mPrecision = precision; }
    void SetSecondPrecision(std::int32_t precision) { mSecondPrecision = precision; }
    const IPotardMapping* GetCurve() const { return mCurve; }

private:
    float mMin = 0.0f;
    float mMax = 1.0f;
    std::int32_t mPrecision = -1;
    std::int32_t mSecondPrecision = -1;
    const IPotardMapping* mCurve = nullptr;
};
}
