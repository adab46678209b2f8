// The two-part state record of the VST3 host: sizes reported and written, the round trip, and records whose
// lengths do not fit their size, which must leave the plug-in untouched.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Tessel/src/vst3/CFakeHostVST3.h"
#include "pluginterfaces/base/ibstream.h"
#include "tests/support/LogCapture.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Reads the stream in 64-byte chunks until a read fails or returns zero bytes. An empty stream
// gives an empty vector.
std::vector<char> ReadAll(IBStream* stream)
{
    std::vector<char> bytes;
    char chunk[64];
    int32 read = 0;
    while (stream->read(chunk, sizeof(chunk), &read) == kResultOk && read > 0)
        bytes.insert(bytes.end(), chunk, chunk + read);
    return bytes;
}

// A state holder: writes its bytes on getState and records every restore.
struct StateBytes
{
    // Bytes that getState writes. When this is empty, nothing is written and getState still
    // reports success.
    std::vector<char> state;
    // One entry per setState call, holding the whole stream, so the tests can check both how often
    // a restore happened and what it carried.
    std::vector<std::vector<char>> restored;

    tresult Write(IBStream* stream) const
    {
        int32 written = 0;
        // An empty state skips write altogether, which makes that part zero bytes long. The
        // const_cast is needed because IBStream::write takes a non-const buffer.
        return state.empty()
                   ? kResultOk
                   : stream->write(const_cast<char*>(state.data()), static_cast<int32>(state.size()), &written);
    }
};

// A plug-in part owned by the test: no further interfaces, no reference counting, nothing to set up.
template <typename Interface>
class PlainPart : public Interface
{
public:
    // Always clears the out pointer and reports kNoInterface, so the host finds no extra
    // interfaces on these parts.
    tresult PLUGIN_API queryInterface(const TUID /*iid*/, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // Reference counts stay fixed at 1 because the parts are plain test members and must never be
    // deleted through release.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API initialize(FUnknown* /*context*/) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
};

// A component whose whole behaviour is its state: getState writes bytes.state and setState records
// what it is given. Every other call is a harmless stub.
class StateComponent : public PlainPart<IComponent>
{
public:
    StateBytes bytes;

    tresult PLUGIN_API getControllerClassId(TUID /*classId*/) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode(IoMode /*mode*/) override { return kResultOk; }
    int32 PLUGIN_API getBusCount(MediaType /*type*/, BusDirection /*dir*/) override { return 0; }
    tresult PLUGIN_API getBusInfo(MediaType /*type*/, BusDirection /*dir*/, int32 /*index*/, BusInfo& /*bus*/) override
    {
        return kInvalidArgument;
    }
    tresult PLUGIN_API getRoutingInfo(RoutingInfo& /*in*/, RoutingInfo& /*out*/) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(MediaType /*type*/, BusDirection /*dir*/, int32 /*index*/, TBool /*state*/) override
    {
        return kResultOk;
    }
    tresult PLUGIN_API setActive(TBool /*state*/) override { return kResultOk; }
    // Records the full incoming stream, including an empty one, so a restore of zero bytes still
    // counts once.
    tresult PLUGIN_API setState(IBStream* state) override
    {
        bytes.restored.push_back(ReadAll(state));
        return kResultOk;
    }
    tresult PLUGIN_API getState(IBStream* state) override { return bytes.Write(state); }
};

class StateController : public PlainPart<IEditController>
{
public:
    StateBytes bytes;
    // One entry per setComponentState call, holding the component record as the controller
    // received it.
    std::vector<std::vector<char>> componentStates;

    tresult PLUGIN_API setComponentState(IBStream* state) override
    {
        componentStates.push_back(ReadAll(state));
        return kResultOk;
    }
    tresult PLUGIN_API setState(IBStream* state) override
    {
        bytes.restored.push_back(ReadAll(state));
        return kResultOk;
    }
    tresult PLUGIN_API getState(IBStream* state) override { return bytes.Write(state); }
    // Reports no parameters, so the state code is the only path these tests exercise.
    int32 PLUGIN_API getParameterCount() override { return 0; }
    tresult PLUGIN_API getParameterInfo(int32 /*index*/, ParameterInfo& /*info*/) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamStringByValue(ParamID /*id*/, ParamValue /*value*/, String128 /*string*/) override
    {
        return kNotImplemented;
    }
    tresult PLUGIN_API getParamValueByString(ParamID /*id*/, TChar* /*string*/, ParamValue& /*value*/) override
    {
        return kNotImplemented;
    }
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID /*id*/, ParamValue value) override { return value; }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID /*id*/, ParamValue value) override { return value; }
    ParamValue PLUGIN_API getParamNormalized(ParamID /*id*/) override { return 0; }
    tresult PLUGIN_API setParamNormalized(ParamID /*id*/, ParamValue /*value*/) override { return kResultOk; }
    tresult PLUGIN_API setComponentHandler(IComponentHandler* /*handler*/) override { return kResultOk; }
    IPlugView* PLUGIN_API createView(FIDString /*name*/) override { return nullptr; }
};

// Fills count bytes with values that cycle through 50 steps starting at first. For example,
// Bytes(100, 'a') repeats the same 50 values twice, so a misplaced slice shows up in a comparison.
std::vector<char> Bytes(size_t count, char first)
{
    std::vector<char> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(first + static_cast<char>(i % 50));
    return bytes;
}

// Writes length as four bytes, least significant first, starting at at. For example, 100 becomes
// 0x64 0 0 0. The record must already hold at + 4 bytes.
void PutLength(std::vector<char>& record, size_t at, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        record[at + static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFFu);
}

// The logged base provides ConfigureLogText and WasLogged, which the hostile-length test uses to
// check the rejection message.
class VST3State : public lumbra_test::LoggedTest
{
protected:
    StateComponent component;
    StateController controller;
};

// A null buffer only asks for the size. 100 + 20 bytes of state plus 60 more gives 180.
TEST_F(VST3State, WritesTheRecordAndReportsSixtyMore)
{
    component.bytes.state = Bytes(100, 'a');
    controller.bytes.state = Bytes(20, 'A');
    uint32_t size = 0;
    CFakeHostVST3::GetStateOf(&component, &controller, size, nullptr);
    EXPECT_EQ(size, 180u);

    // The 0x55 marker shows which bytes the write left alone.
    std::vector<char> area(size, '\x55');
    CFakeHostVST3::GetStateOf(&component, &controller, size, area.data());
    EXPECT_EQ(size, 180u);
    // The expected layout starts with a 4-byte length of 100 and the 100 component bytes. The
    // controller length goes at 4 + 100 = 104, followed by its 20 bytes, for 128 bytes in all.
    std::vector<char> expected(4, 0);
    PutLength(expected, 0, 100);
    expected.insert(expected.end(), component.bytes.state.begin(), component.bytes.state.end());
    expected.resize(expected.size() + 4);
    PutLength(expected, 104, 20);
    expected.insert(expected.end(), controller.bytes.state.begin(), controller.bytes.state.end());
    ASSERT_EQ(expected.size(), 128u);
    EXPECT_EQ(std::vector<char>(area.begin(), area.begin() + 128), expected);
    // The bytes after the record are left as they were.
    EXPECT_EQ(std::vector<char>(area.begin() + 128, area.end()), std::vector<char>(52, '\x55'));

    // The record read back restores both parts, the component's also to the controller.
    StateComponent otherComponent;
    StateController otherController;
    // The same record, with its full size of 180, is read into fresh parts, so nothing left over
    // from the writers can make the test pass.
    EXPECT_TRUE(CFakeHostVST3::SetStateOf(&otherComponent, &otherController, size, area.data()));
    ASSERT_EQ(otherComponent.bytes.restored.size(), 1u);
    // The component bytes must reach both the component's setState and the controller's
    // setComponentState, while the controller gets its own 20 bytes.
    EXPECT_EQ(otherComponent.bytes.restored[0], component.bytes.state);
    ASSERT_EQ(otherController.componentStates.size(), 1u);
    EXPECT_EQ(otherController.componentStates[0], component.bytes.state);
    ASSERT_EQ(otherController.bytes.restored.size(), 1u);
    EXPECT_EQ(otherController.bytes.restored[0], controller.bytes.state);
}

TEST_F(VST3State, WritesNothingWhenTheRoomIsTooSmall)
{
    component.bytes.state = Bytes(100, 'a');
    controller.bytes.state = Bytes(20, 'A');
    // 127 bytes is one short of the 128-byte record. Nothing may be written, yet the size must
    // still come back as 180 so the caller can retry with enough room.
    std::vector<char> area(127, '\x55');
    uint32_t size = 127;
    CFakeHostVST3::GetStateOf(&component, &controller, size, area.data());
    EXPECT_EQ(size, 180u);
    EXPECT_EQ(area, std::vector<char>(127, '\x55'));
}

TEST_F(VST3State, WithoutComponentOrControllerReportsSixty)
{
    // When one part is missing, the size is 60, the same as for two empty parts in
    // EmptyPartsRoundTrip.
    uint32_t size = 500;
    CFakeHostVST3::GetStateOf(nullptr, &controller, size, nullptr);
    EXPECT_EQ(size, 60u);
    size = 500;
    CFakeHostVST3::GetStateOf(&component, nullptr, size, nullptr);
    EXPECT_EQ(size, 60u);
}

// Lengths that reach past the size, including ones that wrap 32-bit sums, restore nothing at all.
TEST_F(VST3State, HostileLengthsLeaveThePluginUntouched)
{
    // c is the component length written at offset 0, k the controller length written at 4 + c, and
    // size the record size handed to SetStateOf.
    struct Case
    {
        const char* name;
        uint32_t c;
        uint32_t k;
        uint32_t size;
    };
    // In 32-bit arithmetic, 4 + 0xFFFFFFFC + 4 wraps to 4. For the controller case, 4 + 100 + 4 +
    // 0xFFFFFFF8 wraps to 100, which is below 180, so a check on the wrapped sum would accept it.
    // One byte short means 127 against the 128 needed, and 7 bytes cannot even hold the two 4-byte
    // lengths.
    const Case cases[] = {
        {"component past the end", 200, 20, 180},
        {"controller past the end", 100, 100, 180},
        {"component wraps 4 + C + 4", 0xFFFFFFFCu, 0, 180},
        {"controller wraps the sum", 100, 0xFFFFFFF8u, 180},
        {"record one byte short", 100, 20, 127},
        {"too short for the lengths", 0, 0, 7},
    };
    // Turns on debug logging for the fakehost category, so the rejection message can be found by
    // WasLogged at the end.
    ConfigureLogText("fakehost debug\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 256 zeroed bytes keep every read inside the vector, whatever size a case claims.
        std::vector<char> record(256, 0);
        PutLength(record, 0, c.c);
        // k is only written where 4 + c + 4 fits in the 256 bytes. For c below 200 it lands at
        // most at 203..206, and the huge c values get no controller length at all.
        if (c.c < 200)
            PutLength(record, 4 + c.c, c.k);
        StateComponent target;
        StateController targetController;
        // A false return with all three lists empty shows that the record was checked in full
        // before any part was restored.
        EXPECT_FALSE(CFakeHostVST3::SetStateOf(&target, &targetController, c.size, record.data()));
        EXPECT_TRUE(target.bytes.restored.empty());
        EXPECT_TRUE(targetController.componentStates.empty());
        EXPECT_TRUE(targetController.bytes.restored.empty());
    }
    // At least one of the rejections must have been logged with the words "past the end".
    EXPECT_TRUE(WasLogged("past the end"));
}

TEST_F(VST3State, EmptyPartsRoundTrip)
{
    uint32_t size = 0;
    CFakeHostVST3::GetStateOf(&component, &controller, size, nullptr);
    // Two parts that wrote nothing still give 60 bytes.
    ASSERT_EQ(size, 60u);
    std::vector<char> area(size, '\x55');
    CFakeHostVST3::GetStateOf(&component, &controller, size, area.data());
    // With both parts empty, the component length sits at bytes 0..3 and the controller length at
    // 4 + 0 = 4..7, so all 8 bytes are zero.
    EXPECT_EQ(std::vector<char>(area.begin(), area.begin() + 8), std::vector<char>(8, 0));
    EXPECT_TRUE(CFakeHostVST3::SetStateOf(&component, &controller, size, area.data()));
    ASSERT_EQ(component.bytes.restored.size(), 1u);
    // Restoring the empty record still calls the component's setState once, with a zero-length
    // stream.
    EXPECT_TRUE(component.bytes.restored[0].empty());
}
} // namespace
