/*
 * Tests the host-side process containers and AudioEffect bus handling. ParameterValueQueue,
 * ParameterChanges and EventList each take a fixed capacity at construction and refuse additions
 * beyond it; only growMaxParameters raises the parameter limit. HostProcessData prepares output
 * buffers and clamps block sizes to what was prepared. A small Synth with a stereo output and an
 * event input checks bus counts, information and arrangements.
 */
#include <gtest/gtest.h>

#include "platform/vst3/AudioEffect.h"
#include "platform/vst3/HostProcessData.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(ParameterValueQueue, KeepsPointsOrderedAndRefusesWhenFull)
{
    // Queue for parameter 7, holding at most three points.
    ParameterValueQueue q(7, 3);
    int32 idx = -1;
    EXPECT_EQ(q.addPoint(10, 0.5, idx), kResultTrue);
    // Offset 2 lands before 10 at index 0: points are kept sorted by offset, not by arrival.
    EXPECT_EQ(q.addPoint(2, 0.1, idx), kResultTrue);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(q.addPoint(10, 0.7, idx), kResultTrue); // same offset replaces
    EXPECT_EQ(q.getPointCount(), 2);
    EXPECT_EQ(q.addPoint(5, 0.3, idx), kResultTrue);
    EXPECT_EQ(q.addPoint(6, 0.3, idx), kResultFalse); // full

    int32 offsets[3];
    ParamValue values[3];
    for (int32 i = 0; i < 3; ++i)
        ASSERT_EQ(q.getPoint(i, offsets[i], values[i]), kResultTrue);
    EXPECT_EQ(offsets[0], 2);
    EXPECT_EQ(offsets[1], 5);
    EXPECT_EQ(offsets[2], 10);
    EXPECT_DOUBLE_EQ(values[2], 0.7);
    int32 o;
    ParamValue v;
    // Indices outside 0..count-1 are refused on both sides.
    EXPECT_EQ(q.getPoint(3, o, v), kResultFalse);
    EXPECT_EQ(q.getPoint(-1, o, v), kResultFalse);
}

TEST(ParameterChanges, ReusesQueuePerIdAndRefusesBeyondCapacity)
{
    // At most two parameter queues.
    ParameterChanges changes(2, 4);
    int32 i1 = -1, i2 = -1, i3 = -1;
    auto* a = changes.addParameterData(1, i1);
    auto* b = changes.addParameterData(1, i2);
    EXPECT_EQ(a, b);
    // Adding an id already present returns its existing queue and index, using no new slot.
    EXPECT_EQ(i1, i2);
    EXPECT_NE(changes.addParameterData(2, i3), nullptr);
    EXPECT_EQ(changes.addParameterData(3, i3), nullptr);
    EXPECT_EQ(changes.getParameterCount(), 2);
    // Index 2 is beyond the two queues in use.
    EXPECT_EQ(changes.getParameterData(2), nullptr);
    changes.clearQueue();
    EXPECT_EQ(changes.getParameterCount(), 0);
    auto* c = changes.addParameterData(9, i3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getParameterId(), 9u);
    // clearQueue frees the slots. A slot taken again gets the new id and no leftover points.
    EXPECT_EQ(c->getPointCount(), 0); // a reused queue starts empty
}

TEST(ParameterChanges, GrowingKeepsQueuesInUse)
{
    // One parameter queue to start with.
    ParameterChanges changes(1, 2);
    int32 index = -1;
    IParamValueQueue* first = changes.addParameterData(5, index);
    ASSERT_NE(first, nullptr);
    int32 point = -1;
    ASSERT_EQ(first->addPoint(0, 0.25, point), kResultTrue);

    changes.growMaxParameters(3);
    EXPECT_EQ(changes.getMaxParameters(), 3);
    changes.growMaxParameters(2); // never shrinks
    EXPECT_EQ(changes.getMaxParameters(), 3);
    ASSERT_EQ(changes.getParameterCount(), 1);
    // Growing leaves the queue in use at the same address and keeps its point.
    EXPECT_EQ(changes.getParameterData(0), first);
    int32 offset = -1;
    ParamValue value = 0;
    ASSERT_EQ(first->getPoint(0, offset, value), kResultTrue);
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_NE(changes.addParameterData(6, index), nullptr);
    EXPECT_NE(changes.addParameterData(7, index), nullptr);
    // Capacity is now 3: ids 5, 6 and 7 fit, and 8 is refused.
    EXPECT_EQ(changes.addParameterData(8, index), nullptr);
}

TEST(EventList, FixedCapacity)
{
    // Room for two events: the third is refused, and index 2 is past the end.
    EventList list(2);
    Event e{};
    e.type = Event::kNoteOnEvent;
    e.noteOn.pitch = 60;
    EXPECT_EQ(list.addEvent(e), kResultTrue);
    EXPECT_EQ(list.addEvent(e), kResultTrue);
    EXPECT_EQ(list.addEvent(e), kResultFalse);
    Event out{};
    ASSERT_EQ(list.getEvent(1, out), kResultTrue);
    EXPECT_EQ(out.noteOn.pitch, 60);
    EXPECT_EQ(list.getEvent(2, out), kResultFalse);
}

TEST(HostProcessData, PreparesBuffersAndClampsBlocks)
{
    HostProcessData data;
    // 256-sample blocks with no inputs and two output channels on one bus, so channel 1 exists and
    // channel 2 is null.
    data.prepare(256, 0, 2, 48000.0);
    EXPECT_EQ(data.numInputs, 0);
    EXPECT_EQ(data.numOutputs, 1);
    ASSERT_NE(data.outputChannel(1), nullptr);
    EXPECT_EQ(data.outputChannel(2), nullptr);
    data.outputChannel(0)[255] = 1.f;
    // A block of 1000 is clamped to the 256 samples prepared.
    data.beginBlock(1000);
    EXPECT_EQ(data.numSamples, 256);
    data.clearOutputs();
    EXPECT_EQ(data.outputChannel(0)[255], 0.f);
    // outputChannel(i) is the output bus's channelBuffers32[i].
    EXPECT_EQ(data.outputs[0].channelBuffers32[1], data.outputChannel(1));
}

namespace
{
class Synth : public AudioEffect
{
public:
    // Adds one stereo audio output and one single-channel event input after the base
    // initialisation.
    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE
    {
        tresult r = AudioEffect::initialize(context);
        if (r != kResultOk)
            return r;
        addAudioOutput(STR16("Stereo Out"), SpeakerArr::kStereo);
        addEventInput(STR16("Midi In"), 1);
        return kResultOk;
    }
};
} // namespace

TEST(AudioEffect, BusesAndArrangements)
{
    IPtr<Synth> synth = owned(new Synth());
    ASSERT_EQ(synth->initialize(nullptr), kResultOk);
    EXPECT_EQ(synth->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(synth->getBusCount(kEvent, kInput), 1);
    BusInfo info{};
    ASSERT_EQ(synth->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(info.busType, kMain);

    SpeakerArrangement arr = 0;
    EXPECT_EQ(synth->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    // There is only one output bus, so index 1 is invalid.
    EXPECT_EQ(synth->getBusArrangement(kOutput, 1, arr), kInvalidArgument);
    SpeakerArrangement mono = SpeakerArr::kMono;
    // Mono is accepted for the one output bus; asking for two output arrangements with one bus is
    // refused.
    EXPECT_EQ(synth->setBusArrangements(nullptr, 0, &mono, 1), kResultTrue);
    EXPECT_EQ(synth->setBusArrangements(nullptr, 0, &mono, 2), kResultFalse);
    // 64-bit samples are not supported.
    EXPECT_EQ(synth->canProcessSampleSize(kSample64), kResultFalse);

    // The component, queried for IAudioProcessor, provides it.
    FUnknownPtr<IAudioProcessor> processor(static_cast<IComponent*>(synth.get()));
    EXPECT_TRUE(processor);
    EXPECT_EQ(synth->terminate(), kResultOk);
}
