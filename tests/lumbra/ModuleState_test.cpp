// The processor's and the controller's state: round trips, streams that carry a host's header first, the
// processor's state handed to a controller, and damaged states.
#include <cstring>
#include <functional>

#include "ModuleFixture.h"
#include "public.sdk/source/common/memorystream.h"

using namespace LumbraTest;

namespace
{
const std::string kHostHeader = "HOST-HEADER:0123456789";

IPtr<MemoryStream> NewStream(const std::string& inBytes = {})
{
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    if (!inBytes.empty())
    {
        int32 written = 0;
        stream->write(const_cast<char*>(inBytes.data()), static_cast<int32>(inBytes.size()), &written);
    }
    return stream;
}

std::string Bytes(MemoryStream& inStream)
{
    return std::string(inStream.getData(), static_cast<size_t>(inStream.getSize()));
}

void Rewind(IBStream& ioStream, int64 inTo = 0)
{
    ioStream.seek(inTo, IBStream::kIBSeekSet, nullptr);
}

class ModuleState : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Both instances start in SetUp, and the ASSERTs stop the test before any state call if
        // either one fails to start.
        ASSERT_TRUE(first.Start(512));
        ASSERT_TRUE(second.Start(512));
        IEditController& controller = *first.plugin.Controller();
        // The ids are looked up on the first controller but used on both instances, so the two
        // must share one parameter layout.
        volume = FindParam(controller, "Volume");
        cutoff = FindParam(controller, "FilterCutoff");
        ASSERT_NE(volume, kNoParamId);
        ASSERT_NE(cutoff, kNoParamId);
    }

    // Host automation of the first instance's processor.
    void AutomateFirst(ParamValue inVolume, ParamValue inCutoff)
    {
        // The values go through a processed block, so they change the processor's own values,
        // which are what getState writes. Volume comes at sample 0 and cutoff at sample 10, both
        // inside the 64-sample block.
        first.data.beginBlock(64);
        first.Automate(volume, inVolume, 0);
        first.Automate(cutoff, inCutoff, 10);
        ASSERT_EQ(first.Process(), kResultOk);
    }

    // These helpers use EXPECT, because gtest's ASSERT only returns from void functions. A failed
    // getState is recorded, and whatever bytes were written are still returned for the comparisons
    // that follow.
    std::string ProcessorState(Instance& inInstance)
    {
        IPtr<MemoryStream> stream = NewStream();
        EXPECT_EQ(inInstance.plugin.Component()->getState(stream), kResultOk);
        return Bytes(*stream);
    }
    std::string ControllerState(Instance& inInstance)
    {
        IPtr<MemoryStream> stream = NewStream();
        EXPECT_EQ(inInstance.plugin.Controller()->getState(stream), kResultOk);
        return Bytes(*stream);
    }

    Instance first;
    Instance second;
    ParamID volume = kNoParamId;
    ParamID cutoff = kNoParamId;
};
}

TEST_F(ModuleState, ProcessorStateRoundTrip)
{
    AutomateFirst(0.33, 0.61);
    const std::string state = ProcessorState(first);
    ASSERT_FALSE(state.empty());
    // The automated state must differ from an untouched instance's state; otherwise the round trip
    // below would pass with no restore at all.
    EXPECT_NE(state, ProcessorState(second));

    IPtr<MemoryStream> stream = NewStream(state);
    Rewind(*stream);
    ASSERT_EQ(second.plugin.Component()->setState(stream), kResultOk);
    // Restoring and then saving again must give back the same bytes, not merely equal values.
    EXPECT_EQ(ProcessorState(second), state);

    // What the host does next: the controller follows the processor's state.
    Rewind(*stream);
    // setComponentState reads the processor's bytes, so the controller must reach 0.33 and 0.61
    // without any controller state of its own.
    ASSERT_EQ(second.plugin.Controller()->setComponentState(stream), kResultOk);
    EXPECT_NEAR(second.plugin.Controller()->getParamNormalized(volume), 0.33, 1.0e-6);
    EXPECT_NEAR(second.plugin.Controller()->getParamNormalized(cutoff), 0.61, 1.0e-6);
}

TEST_F(ModuleState, ControllerStateRoundTrip)
{
    IEditController& controller = *first.plugin.Controller();
    // Only the controller is touched, with no block processed, so this checks the controller's
    // state on its own.
    ASSERT_EQ(controller.setParamNormalized(volume, 0.2), kResultOk);
    ASSERT_EQ(controller.setParamNormalized(cutoff, 0.75), kResultOk);
    const std::string state = ControllerState(first);
    ASSERT_FALSE(state.empty());

    IPtr<MemoryStream> stream = NewStream(state);
    Rewind(*stream);
    ASSERT_EQ(second.plugin.Controller()->setState(stream), kResultOk);
    EXPECT_NEAR(second.plugin.Controller()->getParamNormalized(volume), 0.2, 1.0e-6);
    EXPECT_NEAR(second.plugin.Controller()->getParamNormalized(cutoff), 0.75, 1.0e-6);
    EXPECT_EQ(ControllerState(second), state);
}

TEST_F(ModuleState, StatesAfterAHostHeader)
{
    // A host writes its own header first and hands the stream on at that position: the state goes after
    // the header, and is read back from there.
    AutomateFirst(0.44, 0.22);
    ASSERT_EQ(first.plugin.Controller()->setParamNormalized(volume, 0.66), kResultOk);
    // One row per side, so a single loop checks the processor and the controller against the same
    // header. plain is that side's state written into an empty stream, used as the reference.
    struct Side
    {
        const char* name;
        std::function<tresult(Instance&, IBStream*)> get;
        std::function<tresult(Instance&, IBStream*)> set;
        std::function<std::string(ModuleState&, Instance&)> plain;
    };
    const Side sides[] = {
        {"processor", [](Instance& i, IBStream* s) { return i.plugin.Component()->getState(s); },
         [](Instance& i, IBStream* s) { return i.plugin.Component()->setState(s); },
         [](ModuleState& t, Instance& i) { return t.ProcessorState(i); }},
        {"controller", [](Instance& i, IBStream* s) { return i.plugin.Controller()->getState(s); },
         [](Instance& i, IBStream* s) { return i.plugin.Controller()->setState(s); },
         [](ModuleState& t, Instance& i) { return t.ControllerState(i); }},
    };
    for (const Side& side : sides)
    {
        SCOPED_TRACE(side.name);
        IPtr<MemoryStream> stream = NewStream(kHostHeader);
        // The stream already holds kHostHeader and sits at its end, so get must write from the
        // current position.
        ASSERT_EQ(side.get(first, stream), kResultOk);
        const std::string all = Bytes(*stream);
        ASSERT_GT(all.size(), kHostHeader.size());
        // The 22 header bytes must be left untouched, and everything after them must equal the
        // state written with no header.
        EXPECT_EQ(all.substr(0, kHostHeader.size()), kHostHeader);
        EXPECT_EQ(all.substr(kHostHeader.size()), side.plain(*this, first));

        // The read starts at offset 22, just past the header, not at zero.
        Rewind(*stream, static_cast<int64>(kHostHeader.size()));
        ASSERT_EQ(side.set(second, stream), kResultOk);
        EXPECT_EQ(side.plain(*this, second), side.plain(*this, first));
    }
    // The controller side runs last, so second's controller carries the 0.66 set on first's
    // controller, not the 0.44 the processor was automated to.
    EXPECT_NEAR(second.plugin.Controller()->getParamNormalized(volume), 0.66, 1.0e-6);

    // The processor's state after a header, handed to a controller.
    IPtr<MemoryStream> stream = NewStream(kHostHeader);
    ASSERT_EQ(first.plugin.Component()->getState(stream), kResultOk);
    Rewind(*stream, static_cast<int64>(kHostHeader.size()));
    ASSERT_EQ(second.plugin.Controller()->setComponentState(stream), kResultOk);
    // Here the controller takes the processor's state, so it follows the automated 0.44 instead.
    EXPECT_NEAR(second.plugin.Controller()->getParamNormalized(volume), 0.44, 1.0e-6);
}

TEST_F(ModuleState, DamagedStatesAreRefusedAndChangeNothing)
{
    AutomateFirst(0.5, 0.5);
    const std::string good = ProcessorState(first);
    // The state must be long enough that its first half is a real truncation and not a trivially
    // short input.
    ASSERT_GT(good.size(), 40u);
    std::string badCount = good;
    // The count of host values made huge.
    const size_t at = badCount.find(" 19 ");
    ASSERT_NE(at, std::string::npos);
    badCount.replace(at, 4, " 999999999 ");
    // The inputs are: empty, plain text, the first half of a good state, a short hand-written
    // input ending in a large number, and the good state with one count made huge.
    const std::string damaged[] = {
        "",
        "not an archive at all",
        good.substr(0, good.size() / 2),
        "22 serialization::archive 18 0 0 0 0 0 0 0 0 0 4000000000 x",
        badCount,
    };
    // These snapshots are taken once. After every refused input both states must still match them,
    // so a refusal must not leave a partial load behind.
    const std::string processorBefore = ProcessorState(second);
    const std::string controllerBefore = ControllerState(second);
    for (const std::string& bytes : damaged)
    {
        SCOPED_TRACE(bytes.substr(0, 40));
        IPtr<MemoryStream> stream = NewStream(bytes);
        Rewind(*stream);
        // Each input goes to all three readers, with a rewind before each one, since a failed read
        // may have moved the position.
        EXPECT_NE(second.plugin.Component()->setState(stream), kResultOk);
        Rewind(*stream);
        EXPECT_NE(second.plugin.Controller()->setState(stream), kResultOk);
        Rewind(*stream);
        EXPECT_NE(second.plugin.Controller()->setComponentState(stream), kResultOk);
        EXPECT_EQ(ProcessorState(second), processorBefore);
        EXPECT_EQ(ControllerState(second), controllerBefore);
    }
    // Still playing.
    second.data.beginBlock(512);
    second.NoteOn(64);
    ASSERT_EQ(second.Process(), kResultOk);
    EXPECT_GT(second.Peak(), 1.0e-4f);
}

TEST_F(ModuleState, ARestoredProjectBringsItsOwnEditedMarkBothWays)
{
    // The second instance's preset is edited by the host, the first one's never: each one reopens the
    // other's project the way a host does it, and saves back exactly what it was given.
    ASSERT_EQ(second.plugin.Controller()->setParamNormalized(volume, 0.2), kResultOk);
    struct Saved
    {
        std::string processor;
        std::string controller;
    };
    const Saved unedited{ProcessorState(first), ControllerState(first)};
    const Saved edited{ProcessorState(second), ControllerState(second)};
    // Only the controller states are required to differ, so the host's edit must be recorded in
    // the controller's state.
    ASSERT_NE(unedited.controller, edited.controller);
    const struct
    {
        const char* way;
        Instance& into;
        const Saved& state;
    } ways[] = {{"unedited into edited", second, unedited}, {"edited into unedited", first, edited}};
    for (const auto& w : ways)
    {
        SCOPED_TRACE(w.way);
        IPtr<MemoryStream> processor = NewStream(w.state.processor);
        IPtr<MemoryStream> controller = NewStream(w.state.controller);
        Rewind(*processor);
        // The order is the one a host uses to open a project: the processor's state, the same
        // bytes handed to the controller, then the controller's own state. The controller's own
        // state comes last, so its bytes are what must come back.
        ASSERT_EQ(w.into.plugin.Component()->setState(processor), kResultOk);
        Rewind(*processor);
        ASSERT_EQ(w.into.plugin.Controller()->setComponentState(processor), kResultOk);
        Rewind(*controller);
        ASSERT_EQ(w.into.plugin.Controller()->setState(controller), kResultOk);
        // Exact bytes in both directions: the target neither keeps its own edited mark nor drops
        // the one it was given.
        EXPECT_EQ(ProcessorState(w.into), w.state.processor);
        EXPECT_EQ(ControllerState(w.into), w.state.controller);
    }
}
