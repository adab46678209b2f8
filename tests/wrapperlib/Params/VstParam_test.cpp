/*
 * Tests VstParam: its info block, plain and normalized conversion for continuous and list
 * parameters, text display and parsing, value-setting modes and listener notification. Make builds
 * a parameter with id 7, units "Hz", flags 1 and unit id 3, which is a list whenever items are
 * given. MakeList forces list mode even with no items. ToString fills the 128-unit buffer with '#'
 * and checks that the last unit is zero, so every display is shown to end inside the buffer.
 * Parsing tests check both the accepted value and that a refusal leaves the caller's value
 * untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "platform/Utf16Text.h"
#include "pluginterfaces/base/smartpointer.h"
#include "tests/support/ParamValues.h"
#include "tests/wrapperlib/Params/ParamsTestLog.h"
#include "wrapperlib/src/Params/VstParam.h"

using namespace Velmaro::WrapperLib;
using lumbra_test::Float;
using Steinberg::IPtr;
using Steinberg::owned;
using Steinberg::Vst::String128;

namespace
{
using Mapping = Velmaro::MappingTools::Mapping;

IPtr<VstParam> Make(std::vector<std::string> items, const Mapping& mapping = Mapping(), float def = 0.0f,
                    const std::string& name = "Cutoff")
{
    // List mode follows the item vector, so an empty vector makes a continuous parameter.
    const bool isList = !items.empty();
    return owned(new VstParam(7, isList, name, "Hz", def, 1, items, 3, mapping));
}

// A list parameter, even without items.
IPtr<VstParam> MakeList(std::vector<std::string> items)
{
    return owned(new VstParam(7, true, "Wave", "", 0.0f, 1, items, 0, Mapping()));
}

std::u16string ToString(const VstParam& param, double normalized)
{
    String128 text;
    // The '#' fill exposes any unit toString leaves unwritten, and the check at index 127 confirms
    // the text ends inside the buffer.
    std::fill(std::begin(text), std::end(text), u'#');
    param.toString(normalized, text);
    EXPECT_EQ(text[127], 0);
    return std::u16string(text);
}

bool FromString(const VstParam& param, const std::u16string& text, double& normalized)
{
    return param.fromString(text.c_str(), normalized);
}

class VstParamTest : public ParamsTest::LoggedTest
{
};

TEST_F(VstParamTest, InfoComesFromTheDescriptor)
{
    auto list = Make({"Saw", "Square", "Tri"}, Mapping(), 0.25f, "Wave");
    const auto& info = list->getInfo();
    EXPECT_EQ(info.id, 7u);
    EXPECT_EQ(std::u16string(info.title), u"Wave");
    EXPECT_EQ(std::u16string(info.shortTitle), u"Wave");
    EXPECT_EQ(std::u16string(info.units), u"Hz");
    EXPECT_EQ(info.defaultNormalizedValue, 0.25);
    // Three items give stepCount 2, one less than the count; a single item or no items give 0.
    EXPECT_EQ(info.stepCount, 2);
    EXPECT_EQ(info.flags, 1);
    EXPECT_EQ(info.unitId, 3);
    EXPECT_EQ(list->getNormalized(), 0.25);
    EXPECT_EQ(list->GetValue().GetFloat(), 0.25f);
    EXPECT_EQ(list->GetId(), 7u);

    EXPECT_EQ(Make({"only"})->getInfo().stepCount, 0);
    EXPECT_EQ(Make({})->getInfo().stepCount, 0);

    const std::string longName(200, 'n');
    auto longParam = Make({}, Mapping(), 0.0f, longName);
    // Names are cut to 127 units so the terminator fits in the 128-unit field.
    EXPECT_EQ(std::u16string(longParam->getInfo().title), std::u16string(127, u'n'));
    EXPECT_EQ(std::u16string(longParam->getInfo().shortTitle), std::u16string(127, u'n'));

    // A default outside 0..1 (the MIDI CC helpers' -1) is clamped alike in the info and the SDK value.
    struct Clamped
    {
        float descriptorDefault;
        double shown;
    };
    // -1 clamps to 0, 1.5 clamps to 1, and NaN becomes 0.
    const Clamped clamped[] = {{-1.0f, 0.0}, {1.5f, 1.0}, {std::numeric_limits<float>::quiet_NaN(), 0.0}};
    for (const Clamped& c : clamped)
    {
        SCOPED_TRACE(c.descriptorDefault);
        auto helper = Make({}, Mapping(), c.descriptorDefault);
        EXPECT_EQ(helper->getInfo().defaultNormalizedValue, c.shown);
        EXPECT_EQ(helper->getNormalized(), c.shown);
        EXPECT_EQ(helper->GetValue().GetFloat(), static_cast<float>(c.shown));
    }
}

TEST_F(VstParamTest, TextsAtZeroHalfAndOne)
{
    auto linear = Make({}, Mapping(20.0f, 20000.0f, "linear", -1));
    auto curved = Make({}, Mapping(0.0f, 1.0f, "Exp(3)", -1));
    auto list = Make({"Saw", "Square", "Tri", "Noise"});

    struct Case
    {
        const char* name;
        const VstParam& param;
        double normalized;
        std::u16string text;
        double readBack; // the text read back; four decimals, and the curve is steep at its low end
    };
    // Linear 20 to 20000 at 0.5 shows 20 + 0.5 × 19980 = 10010 with four decimals. A list of four
    // at 0.5 shows index floor(0.5 × 4) = 2, "Tri", which reads back as 2 / 3 because list values
    // are index / (count - 1).
    const Case cases[] = {
        {"linear 0", *linear, 0.0, u"20.0000", 0.0},
        {"linear 0.5", *linear, 0.5, u"10010.0000", 0.5},
        {"linear 1", *linear, 1.0, u"20000.0000", 1.0},
        {"curved 0", *curved, 0.0, u"0.0000", 0.0},
        {"curved 0.5", *curved, 0.5, u"0.1824", 0.5},
        {"curved 1", *curved, 1.0, u"1.0000", 1.0},
        {"list 0", *list, 0.0, u"Saw", 0.0},
        {"list 0.5", *list, 0.5, u"Tri", 2.0 / 3.0},
        {"list 1", *list, 1.0, u"Noise", 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToString(c.param, c.normalized), c.text);
        double back = -1.0;
        ASSERT_TRUE(FromString(c.param, c.text, back));
        // The 2e-4 tolerance covers the four printed decimals.
        EXPECT_NEAR(back, c.readBack, 2e-4);
    }

    double normalized = -1.0;
    EXPECT_TRUE(FromString(*linear, u"440", normalized));
    // 440 Hz maps to (440 - 20) / 19980, about 0.02102.
    EXPECT_NEAR(normalized, (440.0 - 20.0) / 19980.0, 1e-6);
    // Leading spaces and the unit suffix are accepted, and a value past the maximum clamps to 1.0.
    EXPECT_TRUE(FromString(*linear, u"  30000 Hz", normalized));
    EXPECT_EQ(normalized, 1.0);
    EXPECT_FALSE(FromString(*linear, u"abc", normalized));
    EXPECT_FALSE(FromString(*linear, u"", normalized));
    // Null text is refused without touching the output.
    EXPECT_FALSE(linear->fromString(nullptr, normalized));
}

// A value typed in the host's field is read in the parameter's unit, or in a scaled form of it written as the
// display writes the unit; text in any other unit is refused, leaving the value as it was.
TEST_F(VstParamTest, TypedUnitsAreReadAtTheirScale)
{
    struct Case
    {
        const char* unit;
        std::u16string text;
        double plain; // -1: refused
    };
    // A bare "k" scales by 1000 for Hz, and milliseconds accept seconds scaled by 1000. Unit
    // matching is case-sensitive, so "KHz", "khz" and "db" are refused. Other units, trailing
    // text, a lone unit, "inf", a comma decimal, and any unit on a parameter with none are refused
    // too.
    const Case cases[] = {
        {"Hz", u"440", 440.0},
        {"Hz", u"440 Hz", 440.0},
        {"Hz", u"440Hz", 440.0},
        {"Hz", u"5 kHz", 5000.0},
        {"Hz", u"1.5kHz", 1500.0},
        {"Hz", u"5k", 5000.0},
        {"Hz", u" 2 k ", 2000.0},
        {"Hz", u"5 KHz", -1.0},
        {"Hz", u"5 khz", -1.0},
        {"Hz", u"5 MHz", -1.0},
        {"Hz", u"5 ms", -1.0},
        {"Hz", u"5 Hz 3", -1.0},
        {"Hz", u"kHz", -1.0},
        {"Hz", u"inf", -1.0},
        {"ms", u"250 ms", 250.0},
        {"ms", u"0.5 s", 500.0},
        {"ms", u"0.5s", 500.0},
        {"ms", u"5 k", -1.0},
        {"ms", u"1 Hz", -1.0},
        {"ms", u"2 min", -1.0},
        {"%", u"50 %", 50.0},
        {"%", u"50%", 50.0},
        {"%", u"50 dB", -1.0},
        {"dB", u"-6 dB", -6.0},
        {"dB", u"-6dB", -6.0},
        {"dB", u"-6 db", -1.0},
        {"semitones", u"7 semitones", 7.0},
        {"semitones", u"7 st", 7.0},
        {"semitones", u"7 cents", -1.0},
        {"cents", u"30 cents", 30.0},
        {"octaves", u"2 octaves", 2.0},
        {"noUnit", u"0.5", 0.5},
        {"noUnit", u"5k", -1.0},
        {"noUnit", u"0,5", -1.0},
        {"", u"5 Hz", -1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.unit + std::string(" ") + Velmaro::Platform::Utf16ToUtf8(c.text.c_str(), 128));
        auto param =
            owned(new VstParam(7, false, "P", c.unit, 0.0f, 1, {}, 0, Mapping(-100.0f, 10000.0f, "linear", -1)));
        double normalized = -1.0;
        const bool read = FromString(*param, c.text, normalized);
        if (c.plain == -1.0)
        {
            EXPECT_FALSE(read);
            EXPECT_EQ(normalized, -1.0);
            continue;
        }
        EXPECT_TRUE(read);
        // Comparing in plain units checks the scale that was applied, with 0.01 tolerance for the
        // round trip.
        EXPECT_NEAR(param->toPlain(normalized), c.plain, 0.01);
    }
}

TEST_F(VstParamTest, ListIndexesAndNormalizedValues)
{
    auto four = Make({"a", "b", "c", "d"});
    // The index is floor(normalized × 4), capped at 3: 0.24 gives 0.96 → 0, 0.25 gives 1, 0.99
    // gives 3.96 → 3, and 1.0 gives 4 → 3.
    const std::pair<double, double> toPlain[] = {{0.0, 0},
                                                 {0.24, 0},
                                                 {0.25, 1},
                                                 {0.99, 3},
                                                 {1.0, 3},
                                                 // outside 0..1: clamped onto the list
                                                 {-1.0, 0},
                                                 {1.5, 3},
                                                 {std::nan(""), 0}};
    for (const auto& [normalized, index] : toPlain)
        EXPECT_EQ(four->toPlain(normalized), index) << normalized;
    // toNormalized divides by count - 1, so index 2 of four gives 2 / 3; indexes outside 0 to 3
    // clamp to 0 or 1.
    EXPECT_NEAR(four->toNormalized(2), 2.0 / 3.0, 1e-7);
    EXPECT_EQ(four->toNormalized(7), 1.0);
    EXPECT_EQ(four->toNormalized(-3), 0.0);
    EXPECT_EQ(ToString(*four, -1.0), u"a");

    auto one = Make({"only"});
    for (double normalized : {0.0, 0.5, 1.0})
        EXPECT_EQ(ToString(*one, normalized), u"only");
    EXPECT_EQ(one->toNormalized(0), 0.0);
}

TEST_F(VstParamTest, ListFromStringAcceptsItemsAndIndexesOnly)
{
    auto list = Make({"Saw", "Square"});
    struct Case
    {
        std::u16string text;
        bool accepted;
        double normalized;
    };
    // Accepted text is an exact, case-sensitive item name or a decimal index inside the list.
    // Prefixes, indexes outside 0 to 1, and a number too large for an integer are refused.
    const Case cases[] = {
        {u"Square", true, 1.0}, {u"Saw", true, 0.0},
        {u"1", true, 1.0},      {u"0", true, 0.0},
        {u"5", false, 0.0},     {u"-1", false, 0.0},
        {u"", false, 0.0},      {u"square", false, 0.0},
        {u"Squ", false, 0.0},   {u"99999999999999999999", false, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        double normalized = -7.0;
        EXPECT_EQ(FromString(*list, c.text, normalized), c.accepted);
        // A refusal leaves the -7 sentinel in place.
        EXPECT_EQ(normalized, c.accepted ? c.normalized : -7.0);
    }
}

TEST_F(VstParamTest, ItemTextsAreCutAndWidened)
{
    const std::string longItem(300, 'x');
    // Items are UTF-8: the second widens to its UTF-16 form, and the third's trailing byte comes
    // out as U+FFFD.
    auto list = Make({longItem, "S\xC3\xA4gezahn", "bad\xFF"});
    // Long items are cut to 127 units, like titles.
    EXPECT_EQ(ToString(*list, 0.0), std::u16string(127, u'x'));
    EXPECT_EQ(ToString(*list, 0.5), u"S\u00E4gezahn");
    EXPECT_EQ(ToString(*list, 1.0), u"bad\uFFFD");

    double normalized = -1.0;
    EXPECT_TRUE(FromString(*list, u"S\u00E4gezahn", normalized));
    // Item 1 of three reads back as 1 / 2.
    EXPECT_EQ(normalized, 0.5);

    // A list without items shows empty text, maps every value to 0 and refuses any index.
    auto empty = MakeList({});
    EXPECT_EQ(ToString(*empty, 0.5), u"");
    EXPECT_EQ(empty->toPlain(0.5), 0.0);
    EXPECT_EQ(empty->toNormalized(3), 0.0);
    EXPECT_FALSE(FromString(*empty, u"0", normalized));
}

TEST_F(VstParamTest, SetValueModes)
{
    // Writing "parameters" at debug captures the type and NaN messages checked at the end.
    LogCategories({"parameters"});
    auto param = Make({});
    // Mode 0 stores the float as given, even beyond 1.
    param->SetValue(Float(1.5f), 0);
    EXPECT_EQ(param->getNormalized(), 1.5);
    EXPECT_EQ(param->GetValue().GetFloat(), 1.5f);

    // Modes 2 and 5 clamp into 0 to 1.
    param->SetValue(Float(1.5f), 2);
    EXPECT_EQ(param->getNormalized(), 1.0);
    param->SetValue(Float(-0.5f), 5);
    EXPECT_EQ(param->getNormalized(), 0.0);

    param->SetValue(Float(0.3f), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(param->getNormalized()), 0.3f);
    // NaN is ignored in both a clamping and a non-clamping mode, so 0.3 stays.
    for (int32 mode : {0, 2})
    {
        param->SetValue(Float(std::numeric_limits<float>::quiet_NaN()), mode);
        EXPECT_FLOAT_EQ(static_cast<float>(param->getNormalized()), 0.3f);
    }
    ParamValue data;
    data.SetData(nullptr, 4);
    // A data-typed value is refused and logged, leaving the float unchanged.
    param->SetValue(data, 2);
    EXPECT_FLOAT_EQ(static_cast<float>(param->getNormalized()), 0.3f);
    EXPECT_TRUE(WasLogged("vst param : type is wrong ")) << Logged();
    EXPECT_TRUE(WasLogged("vst param : value is not a number "));
}

TEST_F(VstParamTest, ListenersHearTheSdkValue)
{
    auto param = Make({});
    struct Listener : IParamListener
    {
        float last = -1.0f;
        void OnParamChanged(uint32, const ParamValue& value, int32) override { last = value.GetFloat(); }
    } listener;
    param->AddListener(&listener);
    // Listeners receive the value after clamping: 2.0 in mode 2 arrives as 1.0.
    param->SetValueAndNotify(Float(2.0f), 2);
    EXPECT_EQ(listener.last, 1.0f);
    param->RemoveListener(&listener);
}
}
