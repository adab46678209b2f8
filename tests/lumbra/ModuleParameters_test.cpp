// The controller's parameter list as a host scans it.
#include <functional>
#include <set>

#include "ModuleFixture.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"

using namespace LumbraTest;

namespace
{
// Fixture that builds one full plug-in through the shared factory and host before each test, then
// keeps a plain pointer to its controller. SetUp stops the test early if creation fails or the
// controller lists no parameters, so every test below can index parameters from 0 without checking
// for an empty list.
class ModuleParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(instance.plugin.Create(Factory(), kProcessorCid.toTUID(), &Host()));
        controller = instance.plugin.Controller();
        ASSERT_GT(controller->getParameterCount(), 0);
    }

    // Returns the controller's display text for a normalized value. A refusal is recorded with the
    // id and value but does not stop the test, and the text then stays empty, so later comparisons
    // fail with context instead of crashing.
    std::string Text(ParamID inId, ParamValue inValue)
    {
        String128 text{};
        EXPECT_EQ(controller->getParamStringByValue(inId, inValue, text), kResultOk) << inId << " " << inValue;
        return Ascii(text);
    }

    Instance instance;
    IEditController* controller = nullptr;
};
}

TEST_F(ModuleParameters, ScanIdsTitlesDefaultsAndFlags)
{
    const int32 count = controller->getParameterCount();
    std::set<ParamID> ids;
    int32 bypass = 0, programChange = 0;
    // Seeded with the root unit, so parameters placed in it pass even when the controller has no
    // IUnitInfo or does not list the root among its units.
    std::set<UnitID> units{kRootUnitId};
    FUnknownPtr<IUnitInfo> unitInfo(controller);
    if (unitInfo)
    {
        for (int32 u = 0; u < unitInfo->getUnitCount(); ++u)
        {
            UnitInfo info{};
            ASSERT_EQ(unitInfo->getUnitInfo(u, info), kResultOk);
            units.insert(info.id);
        }
    }
    for (int32 i = 0; i < count; ++i)
    {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk) << i;
        SCOPED_TRACE(testing::Message() << "parameter " << i << " id " << info.id << " '" << Ascii(info.title) << "'");
        // insert reports false in `second` when the id was already in the set, which flags a
        // duplicate without a second pass.
        EXPECT_TRUE(ids.insert(info.id).second) << "id used twice";
        EXPECT_FALSE(Ascii(info.title).empty());
        EXPECT_GE(info.defaultNormalizedValue, 0.0);
        EXPECT_LE(info.defaultNormalizedValue, 1.0);
        EXPECT_GE(info.stepCount, 0);
        // A parameter that is read-only cannot sensibly be automated, so the two flags together
        // are refused.
        EXPECT_FALSE((info.flags & ParameterInfo::kIsReadOnly) && (info.flags & ParameterInfo::kCanAutomate));
        EXPECT_EQ(units.count(info.unitId), 1u);
        // Bypass and program-change parameters are only counted here; the limit of one each is
        // checked after the loop.
        bypass += (info.flags & ParameterInfo::kIsBypass) ? 1 : 0;
        programChange += (info.flags & ParameterInfo::kIsProgramChange) ? 1 : 0;
        // Nothing has changed the values since initialize.
        EXPECT_NEAR(controller->getParamNormalized(info.id), info.defaultNormalizedValue, 1.0e-6);
    }
    EXPECT_LE(bypass, 1);
    EXPECT_LE(programChange, 1);
}

TEST_F(ModuleParameters, TextsRoundTrip)
{
    // value -> text -> value -> text gives the same text; list parameters are tried at every step.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        SCOPED_TRACE(testing::Message() << "id " << info.id << " '" << Ascii(info.title) << "'");
        // Both ends, the default and an arbitrary in-between value are tried for every parameter.
        // For list parameters with 1 to 128 steps, each step k/stepCount is added too, e.g.
        // stepCount 2 adds 0, 0.5 and 1.
        std::vector<ParamValue> values = {0.0, info.defaultNormalizedValue, 0.37, 1.0};
        if (info.stepCount > 0 && info.stepCount <= 128)
            for (int32 k = 0; k <= info.stepCount; ++k)
                values.push_back(static_cast<ParamValue>(k) / info.stepCount);
        for (const ParamValue value : values)
        {
            const std::string text = Text(info.id, value);
            String128 wide{};
            // Each byte is widened to one UTF-16 unit, stopping at 127 so the zero left by
            // String128's initialisation still ends the string.
            for (size_t c = 0; c < text.size() && c < 127; ++c)
                wide[c] = static_cast<char16>(static_cast<unsigned char>(text[c]));
            ParamValue back = -1;
            ASSERT_EQ(controller->getParamValueByString(info.id, wide, back), kResultOk) << "'" << text << "'";
            EXPECT_GE(back, 0.0);
            EXPECT_LE(back, 1.0);
            // Texts are compared rather than values, because a value can snap when it is read
            // back, e.g. 0.37 on a list parameter turns into its nearest step.
            EXPECT_EQ(Text(info.id, back), text) << "from " << value;
        }
    }
}

TEST_F(ModuleParameters, PlainAndNormalizedAgree)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        SCOPED_TRACE(testing::Message() << "id " << info.id << " '" << Ascii(info.title) << "'");
        // Parameters without steps are probed at five points: 0, 0.25, 0.5, 0.75 and 1.
        const int32 steps = info.stepCount > 0 ? info.stepCount : 4;
        for (int32 k = 0; k <= steps; ++k)
        {
            const ParamValue value = static_cast<ParamValue>(k) / steps;
            const ParamValue plain = controller->normalizedParamToPlain(info.id, value);
            EXPECT_TRUE(std::isfinite(plain));
            EXPECT_NEAR(controller->plainParamToNormalized(info.id, plain), value, 1.0e-4) << "plain " << plain;
        }
    }
}

TEST_F(ModuleParameters, UnknownIdsAndIndexesAreRefused)
{
    // Whatever the host asks, an answer comes back: no exception leaves the plug-in.
    auto answer = [](const char* inWhat, const std::function<tresult()>& inCall) -> tresult {
        try
        {
            return inCall();
        }
        catch (...)
        {
            ADD_FAILURE() << inWhat << ": an exception left the plug-in";
            return kInternalError;
        }
    };
    const int32 count = controller->getParameterCount();
    ParameterInfo info{};
    // -1 and `count` lie just outside the valid index range of 0 to count-1.
    EXPECT_NE(answer("getParameterInfo(-1)", [&] { return controller->getParameterInfo(-1, info); }), kResultOk);
    EXPECT_NE(answer("getParameterInfo(count)", [&] { return controller->getParameterInfo(count, info); }), kResultOk);

    FUnknownPtr<IUnitInfo> units(controller);
    if (units)
    {
        UnitInfo unit{};
        const int32 unitCount = units->getUnitCount();
        EXPECT_NE(answer("getUnitInfo(-1)", [&] { return units->getUnitInfo(-1, unit); }), kResultOk);
        EXPECT_NE(answer("getUnitInfo(count)", [&] { return units->getUnitInfo(unitCount, unit); }), kResultOk);
        ProgramListInfo list{};
        const int32 listCount = units->getProgramListCount();
        EXPECT_NE(answer("getProgramListInfo(count)", [&] { return units->getProgramListInfo(listCount, list); }),
                  kResultOk);
        EXPECT_NE(answer("getProgramListInfo(-1)", [&] { return units->getProgramListInfo(-1, list); }), kResultOk);
    }

    const ParamID unknown = 0x7FFFFFF0;
    String128 text{};
    EXPECT_NE(answer("getParamStringByValue", [&] { return controller->getParamStringByValue(unknown, 0.5, text); }),
              kResultOk);
    ParamValue value = 0;
    // A zero-terminated "1" as UTF-16; the const_cast is needed because getParamValueByString
    // takes a non-const pointer.
    const char16 number[] = {'1', 0};
    EXPECT_NE(answer("getParamValueByString",
                     [&] { return controller->getParamValueByString(unknown, const_cast<char16*>(number), value); }),
              kResultOk);
    EXPECT_NE(answer("setParamNormalized", [&] { return controller->setParamNormalized(unknown, 0.5); }), kResultOk);

    // MIDI controller questions: a valid one is answered with a parameter the host knows, odd ones are refused.
    FUnknownPtr<IMidiMapping> mapping(controller);
    ASSERT_TRUE(mapping);
    ParamID id = kNoParamId;
    // Controller 7 on bus 0, channel 0 must be assigned. ASSERT is used because the lookup below
    // relies on the returned id.
    ASSERT_EQ(answer("getMidiControllerAssignment", [&] { return mapping->getMidiControllerAssignment(0, 0, 7, id); }),
              kResultTrue);
    ParameterInfo target{};
    EXPECT_EQ(controller->getParameterInfo(static_cast<int32>(id), target), kResultOk);
    struct Odd
    {
        int32 bus;
        int16 channel;
        CtrlNumber number;
    };
    // MIDI channels run from 0 to 15, so -1 and 16 lie outside that range; the controller numbers
    // -3 and 400 are negative and far too large.
    for (const Odd& odd : {Odd{0, -1, 7}, Odd{0, 16, 7}, Odd{0, 0, -3}, Odd{0, 0, 400}})
    {
        SCOPED_TRACE(testing::Message() << odd.bus << " " << odd.channel << " " << odd.number);
        EXPECT_NE(answer("getMidiControllerAssignment",
                         [&] { return mapping->getMidiControllerAssignment(odd.bus, odd.channel, odd.number, id); }),
                  kResultTrue);
    }
}
