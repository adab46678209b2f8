/*
 * Evaluates each curve kind and its inverse in single precision. Each InverseMap applies the
 * inverse formula of its Map with the same order: 1/p for the polynomial kinds, logf for the
 * exponential. ExponentialPotardMapping computes its scale once at construction, and
 * BipolarExpPotardMapping reuses E and InvE on each half. The bipolar polynomial kinds map x to u
 * = 2x - 1, shape |u| and restore the sign.
 */
#include "mappingtools/PotardMappings.h"

#include <cmath>

namespace Velmaro::MappingTools
{
namespace
{
// +1 for u >= 0, -1 for u < 0; the sign bit decides for -0.
float Sign(float u)
{
    // At u = ±0 either sign gives 0.5 in the bipolar curves, since |u|^p is 0.
    return std::signbit(u) ? -1.0f : 1.0f;
}
}

PolynomialPotardMapping::PolynomialPotardMapping(std::string name, float order) : IPotardMapping(std::move(name), order)
{
}

float PolynomialPotardMapping::Map(float x) const
{
    // Example: p = 2 maps 0.5 to 0.25, and InverseMap takes 0.25 back to 0.5.
    return powf(x, GetOrder());
}

float PolynomialPotardMapping::InverseMap(float y) const
{
    return powf(y, 1.0f / GetOrder());
}

InvPolynomialPotardMapping::InvPolynomialPotardMapping(std::string name, float order)
    : IPotardMapping(std::move(name), order)
{
}

float InvPolynomialPotardMapping::Map(float x) const
{
    // Example: p = 2 maps 0.5 to 1 - 0.25 = 0.75.
    return 1.0f - powf(1.0f - x, GetOrder());
}

float InvPolynomialPotardMapping::InverseMap(float y) const
{
    return 1.0f - powf(1.0f - y, 1.0f / GetOrder());
}

ExponentialPotardMapping::ExponentialPotardMapping(std::string name, float order)
    : IPotardMapping(std::move(name), order), mScale(Scale(order))
{
}

float ExponentialPotardMapping::Scale(float k)
{
    // With this m, E(0) = 0 and E(1) = (e^k - 1) * m = 1 for every accepted k.
    return 1.0f / (expf(k) - 1.0f);
}

float ExponentialPotardMapping::E(float u) const
{
    // Example: k = 3, u = 0.5 gives (e^1.5 - 1) * 0.0524 ≈ 3.4817 * 0.0524 ≈ 0.1824.
    return (expf(GetOrder() * u) - 1.0f) * mScale;
}

float ExponentialPotardMapping::InvE(float v) const
{
    // Example: k = 3, v = 0.1824 gives ln(0.1824 / 0.0524 + 1) / 3 ≈ ln(4.48) / 3 ≈ 0.5.
    return logf(v / mScale + 1.0f) / GetOrder();
}

float ExponentialPotardMapping::Map(float x) const
{
    return E(x);
}

float ExponentialPotardMapping::InverseMap(float y) const
{
    return InvE(y);
}

BipolarExpPotardMapping::BipolarExpPotardMapping(std::string name, float order)
    : ExponentialPotardMapping(std::move(name), order)
{
}

float BipolarExpPotardMapping::Map(float x) const
{
    // Example with k = 3: x = 0.25 takes the lower branch, 0.5 * (1 - E(0.5)) ≈ 0.4088. x = 0.5
    // gives 0.5 * (1 - E(0)) = 0.5.
    if (x > 0.5f)
        return 0.5f + 0.5f * E(2.0f * x - 1.0f);
    return 0.5f * (1.0f - E(1.0f - 2.0f * x));
}

float BipolarExpPotardMapping::InverseMap(float y) const
{
    if (y > 0.5f)
        return 0.5f + 0.5f * InvE(2.0f * y - 1.0f);
    return 0.5f * (1.0f - InvE(1.0f - 2.0f * y));
}

BipolarPolynomialPotardMapping::BipolarPolynomialPotardMapping(std::string name, float order)
    : IPotardMapping(std::move(name), order)
{
}

float BipolarPolynomialPotardMapping::Map(float x) const
{
    const float u = 2.0f * x - 1.0f;
    // Example: p = 2, x = 0.25 gives u = -0.5 and 0.5 - 0.5 * 0.25 = 0.375.
    return 0.5f + 0.5f * Sign(u) * powf(fabsf(u), GetOrder());
}

float BipolarPolynomialPotardMapping::InverseMap(float y) const
{
    const float v = 2.0f * y - 1.0f;
    return 0.5f + 0.5f * Sign(v) * powf(fabsf(v), 1.0f / GetOrder());
}

BipolarInvPolynomialPotardMapping::BipolarInvPolynomialPotardMapping(std::string name, float order)
    : IPotardMapping(std::move(name), order)
{
}

float BipolarInvPolynomialPotardMapping::Map(float x) const
{
    const float u = 2.0f * x - 1.0f;
    // Example: p = 2, x = 0.75 gives u = 0.5, 1 - 0.5^2 = 0.75, and 0.5 + 0.375 = 0.875.
    return 0.5f + 0.5f * Sign(u) * (1.0f - powf(1.0f - fabsf(u), GetOrder()));
}

float BipolarInvPolynomialPotardMapping::InverseMap(float y) const
{
    const float v = 2.0f * y - 1.0f;
    return 0.5f + 0.5f * Sign(v) * (1.0f - powf(1.0f - fabsf(v), 1.0f / GetOrder()));
}
}
