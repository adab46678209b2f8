/*
 * Tests the parameter building blocks on their own: linear and binary tapers mapping between real
 * and normalized values, displays turning real values into text, clamping and NaN handling when
 * values are set, the bytes a parameter gives for a packet, and the ParameterManager's ordered
 * list and identifier lookup. Switch and Gain build the same two kinds of parameter the effect
 * tests use.
 */
#include "platform/aax/EffectParameters.h"
#include "platform/aax/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

using namespace Velmaro::Aax;

namespace
{
// A bool parameter, false by default, shown as "bypass" when false and "on" when true.
std::unique_ptr<Parameter<bool>> Switch(const char* id)
{
    return std::make_unique<Parameter<bool>>(id, "Switch", false, std::make_unique<BinaryTaper>(),
                                             std::make_unique<BinaryDisplay>("bypass", "on"), true);
}

// A float on a linear taper from minimum to maximum, shown with two decimals.
std::unique_ptr<Parameter<float>> Gain(const char* id, float minimum, float maximum, float initial)
{
    return std::make_unique<Parameter<float>>(id, "Gain", initial,
                                              std::make_unique<LinearTaper<float>>(minimum, maximum),
                                              std::make_unique<NumberDisplay<float>>(2), true);
}
} // namespace

TEST(AaxParameters, TapersMapBothWaysAndClamp)
{
    // On -10..10, 0 maps to (0 + 10) / 20 = 0.5, and values outside the range clamp, so 25 gives
    // 1.0.
    const LinearTaper<float> taper(-10.f, 10.f);
    const struct
    {
        float value;
        double normalized;
    } normalize[] = {{-10.f, 0.0}, {0.f, 0.5}, {10.f, 1.0}, {25.f, 1.0}, {-25.f, 0.0}};
    for (const auto& c : normalize)
        EXPECT_DOUBLE_EQ(taper.Normalize(c.value), c.normalized) << c.value;
    const struct
    {
        double normalized;
        float value;
    } denormalize[] = {{0.25, -5.f}, {1.0, 10.f}, {2.0, 10.f}, {-1.0, -10.f}};
    for (const auto& c : denormalize)
        EXPECT_FLOAT_EQ(taper.Denormalize(c.normalized), c.value) << c.normalized;
    // A zero-width range normalizes to 0.0 instead of the NaN that 0/0 would give.
    EXPECT_EQ(LinearTaper<float>(3.f, 3.f).Normalize(3.f), 0.0);

    const BinaryTaper binary;
    // The switch turns on at 0.5: 0.49 is false and 0.5 is true.
    EXPECT_FALSE(binary.Denormalize(0.49));
    EXPECT_TRUE(binary.Denormalize(0.5));
    EXPECT_EQ(binary.Normalize(true), 1.0);
}

TEST(AaxParameters, DisplaysShowTheRealValue)
{
    auto bypass = Switch("bypass");
    EXPECT_EQ(bypass->GetValueString(), "bypass");
    bypass->SetNormalizedValue(1.0);
    EXPECT_EQ(bypass->GetValueString(), "on");

    auto gain = Gain("gain", 0.f, 10.f, 2.f);
    // The default 2 shows as "2.00"; 0.31416 × 10 = 3.1416 shows as "3.14".
    EXPECT_EQ(gain->GetValueString(), "2.00");
    gain->SetNormalizedValue(0.31416);
    EXPECT_EQ(gain->GetValueString(), "3.14");
    // A negative precision gives no decimals, so 2.6 rounds to "3".
    EXPECT_EQ(NumberDisplay<double>(-3).ToText(2.6), "3");
}

TEST(AaxParameters, ValuesClampAndIgnoreNaN)
{
    auto gain = Gain("gain", 0.f, 10.f, 5.f);
    // Default 5 on 0..10 is 0.5. NaN leaves the value unchanged, 7 clamps to 1, and negative
    // infinity clamps to 0.
    EXPECT_DOUBLE_EQ(gain->GetNormalizedDefaultValue(), 0.5);
    gain->SetNormalizedValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(gain->GetNormalizedValue(), 0.5);
    gain->SetNormalizedValue(7.0);
    EXPECT_DOUBLE_EQ(gain->GetNormalizedValue(), 1.0);
    gain->SetNormalizedValue(-std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(gain->GetNormalizedValue(), 0.0);
}

TEST(AaxParameters, PacketValueIsASwitchAsInt32OrThePlainNumber)
{
    auto bypass = Switch("bypass");
    // 0.9 is at least 0.5, so the switch is on and its packet is the int32 1; the return is the 4
    // bytes written.
    bypass->SetNormalizedValue(0.9);
    int32_t flag = -1;
    ASSERT_EQ(bypass->GetPacketValue(&flag, sizeof flag), 4u);
    EXPECT_EQ(flag, 1);

    auto gain = Gain("gain", 0.f, 10.f, 2.5f);
    float number = 0.f;
    ASSERT_EQ(gain->GetPacketValue(&number, sizeof number), sizeof(float));
    EXPECT_FLOAT_EQ(number, 2.5f);

    // Too little room: the size is told, nothing is written.
    uint8_t small[2] = {0xAB, 0xAB};
    EXPECT_EQ(gain->GetPacketValue(small, sizeof small), sizeof(float));
    EXPECT_EQ(small[0], 0xAB);
    EXPECT_EQ(small[1], 0xAB);
}

TEST(AaxParameterManager, RefusesDuplicatesAndNullAndLooksUp)
{
    // Any later parameter with an identifier already held is refused, whatever its type, and so is
    // null. Index order follows the order of adding, and lookup needs the exact identifier.
    ParameterManager manager;
    EXPECT_EQ(manager.AddParameter(Switch("bypass")), kSuccess);
    EXPECT_EQ(manager.AddParameter(Gain("gain", 0.f, 1.f, 0.f)), kSuccess);
    EXPECT_EQ(manager.AddParameter(Gain("bypass", 0.f, 1.f, 0.f)), kErrorBadArgument);
    EXPECT_EQ(manager.AddParameter(nullptr), kErrorBadArgument);
    ASSERT_EQ(manager.NumParameters(), 2);

    EXPECT_STREQ(manager.GetParameter(0)->Identifier(), "bypass");
    EXPECT_STREQ(manager.GetParameter(1)->Identifier(), "gain");
    EXPECT_EQ(manager.GetParameter(-1), nullptr);
    EXPECT_EQ(manager.GetParameter(2), nullptr);
    EXPECT_EQ(manager.GetParameterByID("gain"), manager.GetParameter(1));
    EXPECT_EQ(manager.GetParameterByID("gai"), nullptr);
    EXPECT_EQ(manager.GetParameterByID(nullptr), nullptr);
    // The bool switch kept its own taper: the refused duplicate replaced nothing.
    EXPECT_EQ(manager.GetParameterByID("bypass")->GetValueString(), "bypass");

    // RemoveAll empties both the index list and the identifier lookup.
    manager.RemoveAll();
    EXPECT_EQ(manager.NumParameters(), 0);
    EXPECT_EQ(manager.GetParameterByID("gain"), nullptr);
}
