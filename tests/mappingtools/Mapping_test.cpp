/*
 * Checks Mapping's conversion between a normalized 0..1 value and a plain value in a min..max
 * range through a curve chosen by a text tag, and its formatting of plain values as text. The
 * cases cover the default, clamping of out-of-range and NaN input, round trips through a curved
 * range, flat and reversed ranges, a CException for an unknown tag, curve sharing between copies,
 * and the digits ToText picks for each precision.
 */
#include "log/CException.h"
#include "mappingtools/Mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Velmaro::CException;
using Velmaro::MappingTools::Mapping;

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}

TEST(Mapping, DefaultIsLinearUnitRange)
{
    const Mapping mapping;
    EXPECT_EQ(mapping.GetMin(), 0.0f);
    EXPECT_EQ(mapping.GetMax(), 1.0f);
    EXPECT_EQ(mapping.GetPrecision(), -1);
    EXPECT_EQ(mapping.GetSecondPrecision(), -1);
    ASSERT_NE(mapping.GetCurve(), nullptr);
    EXPECT_EQ(mapping.GetCurve()->GetName(), "linear");
    EXPECT_EQ(mapping.ToPlain(0.25f), 0.25f);
}

TEST(Mapping, ConversionsClampTheirInput)
{
    // 0.5 maps to 20 + 0.5 × 19980 = 10010, and 10010 maps back to 0.5. NaN goes to the low end in
    // both directions.
    const Mapping linear(20.0f, 20000.0f, "linear", -1);
    const struct
    {
        float normalized;
        float plain;
    } toPlain[] = {{0.5f, 10010.0f}, {0.0f, 20.0f}, {1.0f, 20000.0f}, {2.0f, 20000.0f}, {-1.0f, 20.0f}, {kNaN, 20.0f}};
    for (const auto& c : toPlain)
        EXPECT_FLOAT_EQ(linear.ToPlain(c.normalized), c.plain) << c.normalized;

    const struct
    {
        float plain;
        float normalized;
    } toNormalized[] = {{10010.0f, 0.5f}, {30000.0f, 1.0f}, {-5.0f, 0.0f}, {kNaN, 0.0f}, {20.0f, 0.0f}};
    for (const auto& c : toNormalized)
        EXPECT_FLOAT_EQ(linear.ToNormalized(c.plain), c.normalized) << c.plain;
}

TEST(Mapping, CurvedRangeRoundTrips)
{
    const Mapping exp(20.0f, 20000.0f, "Exp(3)", -1);
    for (float n : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f})
        EXPECT_NEAR(exp.ToNormalized(exp.ToPlain(n)), n, 1e-4f) << n;
    // The midpoint of this curve lies at about 20 + 0.182426 × 19980 ≈ 3665, far below the linear
    // 10010.
    EXPECT_NEAR(exp.ToPlain(0.5f), 20.0f + 0.182426f * 19980.0f, 0.05f);
}

TEST(Mapping, DegenerateAndReversedRanges)
{
    const Mapping flat(5.0f, 5.0f, "X(2)", -1);
    for (float plain : {-100.0f, 5.0f, 100.0f, kNaN})
        EXPECT_EQ(flat.ToNormalized(plain), 0.0f) << plain; // the curve's InverseMap(0)
    EXPECT_EQ(flat.ToPlain(0.7f), 5.0f);

    // A range written from high to low converts both ways.
    const Mapping reversed(10.0f, 0.0f, "linear", -1);
    // 10 + 0.75 × (0 − 10) = 2.5. Plain values above 10 clamp to 0 and values below 0 clamp to 1.
    EXPECT_FLOAT_EQ(reversed.ToPlain(0.75f), 2.5f);
    EXPECT_FLOAT_EQ(reversed.ToNormalized(2.5f), 0.75f);
    EXPECT_FLOAT_EQ(reversed.ToNormalized(20.0f), 0.0f);
    EXPECT_FLOAT_EQ(reversed.ToNormalized(-5.0f), 1.0f);
}

TEST(Mapping, BadTagThrowsAndCopiesShareTheCurve)
{
    EXPECT_THROW(Mapping(0.0f, 1.0f, "Sine(2)", -1), CException);
    const Mapping original(0.0f, 10.0f, "InvX(2)", 1);
    Mapping copy = original;
    // A copy points to the same curve object, but its precisions are its own.
    EXPECT_EQ(copy.GetCurve(), original.GetCurve());
    copy.SetSecondPrecision(3);
    EXPECT_EQ(original.GetSecondPrecision(), 1);
}

TEST(Mapping, ToTextPrecisions)
{
    // With precision -1 the magnitude picks the decimals: zero gets two, 0.5 three, 5 two, 50 one,
    // 500 none. 99.96 keeps one decimal and prints "100.0", so the decimals are chosen before
    // rounding. Halves round away from zero, and a negative that rounds to zero prints with no
    // minus sign.
    const struct
    {
        int precision;
        float value;
        const char* text;
    } cases[] = {
        {-1, 0.0f, "0.00"},    {-1, 0.5f, "0.500"},      {-1, 5.0f, "5.00"},    {-1, 50.0f, "50.0"},
        {-1, 500.0f, "500"},   {-1, 99.96f, "100.0"},    {-1, -0.5f, "-0.500"}, {-1, -50.0f, "-50.0"},
        {2, -0.0001f, "0.00"}, {2, 0.125f, "0.13"},      {2, -0.125f, "-0.13"}, {0, 2.5f, "3"},
        {0, -2.5f, "-3"},      {3, 1234.5f, "1234.500"}, {1, -0.0f, "0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mapping(0.0f, 1.0f, "linear", c.precision).ToText(c.value), c.text) << c.precision << " " << c.value;

    Mapping mapping(0.0f, 1.0f, "linear", 2);
    mapping.SetSecondPrecision(4);
    EXPECT_EQ(mapping.ToText(0.5f, false), "0.50");
    EXPECT_EQ(mapping.ToText(0.5f, true), "0.5000");

    // Extreme inputs give text, not a crash.
    const Mapping wide(0.0f, 1.0f, "linear", 40);
    // 1e30f printed in full has 31 integer digits, followed by the point and 40 decimals.
    EXPECT_EQ(wide.ToText(1e30f).size(), 31u + 1 + 40);
    EXPECT_FALSE(wide.ToText(kNaN).empty());
}
