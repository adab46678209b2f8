#include "mappingtools/Mapping.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mappingtools/PotardMappingUtils.h"
#include "platform/NumberText.h"

namespace Velmaro::MappingTools
{
namespace
{
const IPotardMapping* LinearCurve()
{
    static const IPotardMapping* const linear = PotardMappingUtils::GetPotardMapping("linear");
    return linear;
}

int AutomaticPrecision(double x)
{
    const double a = std::fabs(x);
    if (x == 0.0)
        return 2;
    if (a < 1.0)
        return 3;
    if (a < 10.0)
        return 2;
    if (a < 100.0)
        return 1;
    return 0;
}
}

Mapping::Mapping() : mCurve(LinearCurve()) {}

Mapping::Mapping(float min, float max, const std::string& curveTag, std::int32_t precision)
    : mMin(min),
      mMax(max),
      mPrecision(precision),
      mSecondPrecision(precision),
      mCurve(PotardMappingUtils::GetPotardMapping(curveTag))
{
}

float Mapping::ToNormalized(float plain) const
{
    // Clamp into the range whichever way round it is written, so that a range from a high to a
    // low value converts as well as a rising one.
    const float low = std::min(mMin, mMax);
    const float high = std::max(mMin, mMax);
    float clamped = plain;
    if (!(clamped >= low))
        clamped = low;
    if (clamped > high)
        clamped = high;

    const float t = mMax == mMin ? 0.0f : (clamped - mMin) / (mMax - mMin);
    float y = mCurve->InverseMap(t);
    if (!(y >= 0.0f))
        y = 0.0f;
    if (y > 1.0f)
        y = 1.0f;
    return y;
}

float Mapping::ToPlain(float normalized) const
{
    float n = normalized;
    if (!(n >= 0.0f))
        n = 0.0f;
    if (n > 1.0f)
        n = 1.0f;
    return mCurve->Map(n) * (mMax - mMin) + mMin;
}

std::string Mapping::ToText(float plain, bool second) const
{
    const double x = plain;
    int p = second ? mSecondPrecision : mPrecision;
    if (p < 0)
        p = AutomaticPrecision(x);

    double r = x;
    const double scale = std::pow(10.0, p);
    const double scaled = x * scale;
    // Beyond 2^53 every double is already an integer: rounding would change nothing but could
    // overflow the scale.
    if (std::isfinite(scaled) && std::fabs(scaled) < 9007199254740992.0)
        r = std::round(scaled) / scale;
    if (std::fabs(r) < DBL_EPSILON)
        r = 0.0;
    return Platform::FormatFixed(r, p);
}
}
