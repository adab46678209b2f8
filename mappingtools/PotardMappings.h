#pragma once

#include "mappingtools/IPotardMapping.h"

// The curve kinds. All arithmetic is single precision with expf, logf and powf. The three bipolar
// curves are point-symmetric about (0.5, 0.5). Orders are checked by PotardMappingUtils before a
// curve is built: polynomial orders are positive, exponential steepness is non-zero and finite.
namespace Velmaro::MappingTools
{
// x^p ("X"; also "linear" with p = 1).
class PolynomialPotardMapping : public IPotardMapping
{
public:
    PolynomialPotardMapping(std::string name, float order);
    float Map(float position) const override;
    float InverseMap(float value) const override;
};

// 1 - (1 - x)^p ("InvX").
class InvPolynomialPotardMapping : public IPotardMapping
{
public:
    InvPolynomialPotardMapping(std::string name, float order);
    float Map(float position) const override;
    float InverseMap(float value) const override;
};

// (e^(k x) - 1) * m with m = 1 / (e^k - 1) ("Exp").
class ExponentialPotardMapping : public IPotardMapping
{
public:
    ExponentialPotardMapping(std::string name, float order);
    float Map(float position) const override;
    float InverseMap(float value) const override;

    // m = 1 / (e^k - 1): finite and non-zero exactly when the steepness k gives a usable curve.
    static float Scale(float steepness);

protected:
    float E(float u) const;    // (e^(k u) - 1) * m
    float InvE(float v) const; // ln(v / m + 1) / k

    float mScale;
};

// The exponential curve mirrored about the centre ("BipolarExp").
class BipolarExpPotardMapping : public ExponentialPotardMapping
{
public:
    BipolarExpPotardMapping(std::string name, float order);
    float Map(float position) const override;
    float InverseMap(float value) const override;
};

// 0.5 + 0.5 sign(u) |u|^p with u = 2x - 1 ("BipolarX").
class BipolarPolynomialPotardMapping : public IPotardMapping
{
public:
    BipolarPolynomialPotardMapping(std::string name, float order);
    float Map(float position) const override;
    float InverseMap(float value) const override;
};

// 0.5 + 0.5 sign(u) (1 - (1 - |u|)^p) with u = 2x - 1 ("BipolarInvX").
class BipolarInvPolynomialPotardMapping : public IPotardMapping
{
public:
    BipolarInvPolynomialPotardMapping(std::string name, float order);
    float Map(float position) const override;
    float InverseMap(float value) const override;
};
}
