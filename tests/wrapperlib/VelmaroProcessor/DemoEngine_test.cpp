// The demo engine as the plug-in drives it: loaded and run through the engine handler.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "demo/engine/DemoEngineParameters.h"
#include "tests/support/TestEnv.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInHandler.h"

using namespace Lumbra::DemoEngine;
using Velmaro::Processor::MessagePacket;
using Velmaro::Processor::ParameterInfo;
using Velmaro::Processor::ParameterPacket;
using Velmaro::Processor::VelmaroMIDIPacket;
using Velmaro::Processor::VelmaroProcessData;
using Velmaro::WrapperLib::PlugInHandler;

namespace
{

// The one rate used both to set up the engine and to build the Goertzel coefficients, so a
// detected frequency in Hz matches the engine's pitch.
constexpr float kRate = 48000.0f;
constexpr double kPi = 3.14159265358979323846;

// Renders blocks the way the plug-in hands them over, and keeps what the engine sends back.
class DemoEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh handler, which must be loaded, initialized and set up in this
        // order before Process succeeds; the last test shows Process failing without the set-up
        // step.
        mHandler = std::make_unique<PlugInHandler>("demo");
        ASSERT_TRUE(mHandler->Load(lumbra_test::EnvPath("LUMBRA_DEMO_ENGINE")));
        ASSERT_TRUE(mHandler->Initialize(nullptr));
        float rate = kRate;
        ASSERT_TRUE(mHandler->SetUpProcessing(&rate));
    }

    // Status bytes are for the first MIDI channel: 0x90 note on, 0x80 note off at velocity 0, 0xB0
    // controller; each event waits in its queue until the next Block.
    void NoteOn(int note, int velocity = 100, int offset = 0) { mMidi.push_back(Midi(0x90, note, velocity, offset)); }
    void NoteOff(int note) { mMidi.push_back(Midi(0x80, note, 0, 0)); }
    void Controller(int number, int value) { mMidi.push_back(Midi(0xB0, number, value, 0)); }
    // The value takes effect `offset` samples into the next block;
    // EventsTakeEffectAtTheirSampleOffset relies on that.
    void Param(ParamIndex index, float value, int offset = 0)
    {
        ParameterPacket packet;
        packet.mIndex = static_cast<int32_t>(index);
        packet.mSampleOffset = offset;
        packet.mValue = value;
        mParams.push_back(packet);
    }
    // Only the pointer is kept, so `bytes` must stay alive until the next Block call delivers it;
    // the tuning vectors in the pitch test do.
    void Message(ParamIndex index, const void* bytes, uint64_t size)
    {
        MessagePacket message;
        message.mId = static_cast<int32_t>(index);
        message.mSize = size;
        message.mData = static_cast<const uint8_t*>(bytes);
        mMessages.push_back(message);
    }

    // One block of `samples` with the queued events; returns the left channel (right in mRight).
    std::vector<float> Block(uint32_t samples, uint32_t channels = 2)
    {
        // Both channels are pre-filled with 99 so that a sample the engine never writes stays
        // visible; MonoOutputCarriesTheSound checks the right channel this way.
        std::vector<float> left(samples, 99.0f);
        mRight.assign(samples, 99.0f);
        float* outputs[2] = {left.data(), mRight.data()};
        // These output arrays live on the stack, so the message bytes are copied out below before
        // the function returns and the arrays go away.
        MessagePacket messageOutputs[Velmaro::Processor::kMessageOutputCapacity];
        VelmaroMIDIPacket midiOutputs[Velmaro::Processor::kMidiOutputCapacity];

        VelmaroProcessData data;
        data.mSampleRate = kRate;
        data.mOutputs = outputs;
        data.mNumOutputs = channels;
        data.mNumSamples = samples;
        data.mMidiInputCount = static_cast<uint32_t>(mMidi.size());
        data.mMidiInputs = mMidi.data();
        data.mParamInputCount = static_cast<uint32_t>(mParams.size());
        data.mParamInputs = mParams.data();
        data.mMessageInputCount = static_cast<uint32_t>(mMessages.size());
        data.mMessageInputs = mMessages.data();
        data.mMessageOutputs = messageOutputs;
        data.mMidiOutputs = midiOutputs;
        // Every queue is emptied after the call, so each queued event reaches the engine in
        // exactly one block.
        EXPECT_TRUE(mHandler->Process(&data));
        mMidi.clear();
        mParams.clear();
        mMessages.clear();

        // Parameter reports build up across all blocks of a test; LastActiveVoices and lastLevel
        // therefore see the newest report from any earlier block.
        for (uint32_t i = 0; i < data.mParamOutputCount; ++i)
            mParamOutputs.push_back(data.mParamOutputs[i]);
        for (uint32_t i = 0; i < data.mMessageOutputCount; ++i)
        {
            const MessagePacket& m = messageOutputs[i];
            mMessageOutputs.emplace_back(m.mId, std::vector<uint8_t>(m.mData, m.mData + m.mSize));
        }
        return left;
    }

    // `seconds` of sound in 512-sample blocks (both channels summed into one signal per channel).
    std::vector<float> Render(double seconds, std::vector<float>* right = nullptr)
    {
        std::vector<float> out;
        // For example, 0.2 s gives 9600 samples: eighteen 512-sample blocks and a final block of
        // 384 samples.
        const size_t total = static_cast<size_t>(seconds * kRate);
        while (out.size() < total)
        {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(512, total - out.size()));
            const std::vector<float> block = Block(n);
            out.insert(out.end(), block.begin(), block.end());
            if (right)
                right->insert(right->end(), mRight.begin(), mRight.end());
        }
        return out;
    }

    // Searches newest first; -1 means the engine has not reported the voice count yet.
    float LastActiveVoices() const
    {
        for (auto it = mParamOutputs.rbegin(); it != mParamOutputs.rend(); ++it)
            if (it->mIndex == kActiveVoices)
                return it->mValue;
        return -1.0f;
    }

    static VelmaroMIDIPacket Midi(int status, int data1, int data2, int offset)
    {
        VelmaroMIDIPacket packet;
        packet.mStatus = static_cast<uint8_t>(status);
        packet.mData1 = static_cast<uint8_t>(data1);
        packet.mData2 = static_cast<uint8_t>(data2);
        packet.mSampleOffset = offset;
        packet.mByteCount = 3;
        return packet;
    }

    // Largest absolute sample from index `from` on; a `from` at or past the end gives 0.
    static float Peak(const std::vector<float>& signal, size_t from = 0)
    {
        float peak = 0.0f;
        for (size_t i = from; i < signal.size(); ++i)
            peak = std::max(peak, std::fabs(signal[i]));
        return peak;
    }

    static bool AllFinite(const std::vector<float>& signal)
    {
        return std::all_of(signal.begin(), signal.end(), [](float v) { return std::isfinite(v); });
    }

    // Frequency of the strongest component between 50 Hz and 2 kHz, to 2 Hz (Goertzel over a Hann window).
    static double SpectralPeak(const std::vector<float>& signal)
    {
        // Hann weight 0.5 - 0.5 cos(2 pi i / (n - 1)), which is 0 at both ends and 1 in the
        // middle; the divisor needs n of at least 2.
        const size_t n = signal.size();
        std::vector<double> windowed(n);
        for (size_t i = 0; i < n; ++i)
            windowed[i] = signal[i] * (0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1)));
        double bestHz = 0.0, best = -1.0;
        for (double hz = 50.0; hz <= 2000.0; hz += 2.0)
        {
            // The Goertzel recurrence s0 = x + c s1 - s2 with c = 2 cos(2 pi hz / 48000) tracks
            // one frequency; for 440 Hz, c is about 1.967.
            const double coefficient = 2.0 * std::cos(2.0 * kPi * hz / kRate);
            double s1 = 0.0, s2 = 0.0;
            for (double x : windowed)
            {
                const double s0 = x + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            // The squared magnitude of that frequency's component over the whole window.
            const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
            // The strict comparison keeps the lower frequency when two steps give the same power.
            if (power > best)
            {
                best = power;
                bestHz = hz;
            }
        }
        return bestHz;
    }

    std::unique_ptr<PlugInHandler> mHandler;
    std::vector<VelmaroMIDIPacket> mMidi;
    std::vector<ParameterPacket> mParams;
    std::vector<MessagePacket> mMessages;
    std::vector<float> mRight;
    std::vector<ParameterPacket> mParamOutputs;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> mMessageOutputs;
};

// kParamCount is one past the last index, so SetParameter with it is refused, like the unmapped
// value -1.
TEST_F(DemoEngineTest, DescribesItsParametersByName)
{
    ASSERT_EQ(mHandler->GetInfo()->mParameterNumber, static_cast<int32_t>(kParamCount));
    uint32_t index = 0;
    ASSERT_TRUE(mHandler->FindParameterIndex("Osc2_Wave", index));
    EXPECT_EQ(index, kOsc2Wave);
    ParameterInfo info;
    ASSERT_TRUE(mHandler->GetParameterInfo(kPolyphony, &info));
    EXPECT_STREQ(info.mName, "Polyphony");
    EXPECT_EQ(info.mValuesNb, kMaxVoices);
    // Values the plug-in could not map arrive as -1 and are refused.
    EXPECT_FALSE(mHandler->SetParameter(kVolume, -1.0f));
    EXPECT_FALSE(mHandler->SetParameter(kParamCount, 0.5f));
    EXPECT_TRUE(mHandler->SetParameter(kActiveVoices, 3.0f)); // an output keeps any value the plug-in had
}

TEST_F(DemoEngineTest, SilenceInGivesSilenceOut)
{
    // 0.05 s is 2400 samples, and the check is for exact zeros, not just a quiet level.
    const std::vector<float> out = Render(0.05);
    EXPECT_EQ(Peak(out), 0.0f);
    EXPECT_EQ(Peak(mRight), 0.0f);
}

TEST_F(DemoEngineTest, ANoteSoundsAtItsPitchAndDecaysAfterRelease)
{
    Param(kAmpRelease, 0.5f); // 100 ms
    NoteOn(69);
    std::vector<float> right;
    const std::vector<float> held = Render(0.2, &right);
    EXPECT_TRUE(AllFinite(held));
    EXPECT_TRUE(AllFinite(right));
    EXPECT_GT(Peak(held), 0.05f);
    EXPECT_LT(Peak(held), 1.0f);
    EXPECT_EQ(LastActiveVoices(), 1.0f);
    // The last 4800 samples are the final 0.1 s of the held note; note 69 is A4 at 440 Hz.
    EXPECT_NEAR(SpectralPeak(std::vector<float>(held.end() - 4800, held.end())), 440.0, 2.0);

    // The held render spans 19 blocks, and the engine sent exactly one message over all of them.
    ASSERT_EQ(mMessageOutputs.size(), 1u);
    EXPECT_EQ(mMessageOutputs[0].first, kStatus);
    DemoStatus status;
    ASSERT_EQ(mMessageOutputs[0].second.size(), sizeof(status));
    // The bytes are copied into a DemoStatus object instead of cast, since the byte vector gives
    // no alignment for that type.
    std::memcpy(&status, mMessageOutputs[0].second.data(), sizeof(status));
    EXPECT_EQ(status.mLastNote, 69);
    EXPECT_EQ(status.mNoteOns, 1);

    NoteOff(69);
    const std::vector<float> released = Render(0.1);
    EXPECT_TRUE(AllFinite(released));
    EXPECT_GT(Peak(released), 0.0f);
    // The last 480 samples, the final 10 ms of the 100 ms after release, must be under 1% of the
    // release peak; 20 ms later the output is exactly zero and no voice is counted.
    EXPECT_LT(Peak(released, released.size() - 480), Peak(released) * 0.01f);
    const std::vector<float> after = Render(0.02);
    EXPECT_EQ(Peak(after), 0.0f);
    EXPECT_EQ(LastActiveVoices(), 0.0f);
}

TEST_F(DemoEngineTest, PitchFollowsNoteBendTranspositionAndTuning)
{
    // Entries are per note; the 100 on note 69 moves A4 to 440 x 2^(1/12), the 466.2 Hz expected
    // in the last case.
    std::vector<float> tuning(128, 0.0f);
    tuning[69] = 100.0f; // one semitone up
    struct Case
    {
        const char* label;
        int note;
        float bend;
        float coarse;
        bool tuned;
        double hz;
    };
    // A full bend moves two semitones: 440 x 2^(2/12) = 493.9 and 440 / 2^(2/12) = 392.0; a coarse
    // value of 0.25 gives an octave down, 220 Hz.
    const Case cases[] = {
        {"a4", 69, 0.5f, 0.5f, false, 440.0},
        {"a5", 81, 0.5f, 0.5f, false, 880.0},
        {"full bend up, two semitones", 69, 1.0f, 0.5f, false, 493.9},
        {"full bend down", 69, 0.0f, 0.5f, false, 392.0},
        {"an octave down", 69, 0.5f, 0.25f, false, 220.0},
        {"tuning table", 69, 0.5f, 0.5f, true, 466.2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // All notes off is raised and lowered in the same block before the new note, so no voice
        // from the previous case remains; an all-zero table is sent for untuned cases so that the
        // table from the previous case does not stay in effect.
        Param(kAllNotesOff, 1.0f);
        Param(kOsc1Wave, 0.0f); // sine
        Param(kPitchBend, c.bend);
        Param(kOsc1Coarse, c.coarse);
        Param(kAllNotesOff, 0.0f);
        const std::vector<float> zero(128, 0.0f);
        Message(kNoteTuning, c.tuned ? tuning.data() : zero.data(), 128 * sizeof(float));
        NoteOn(c.note);
        const std::vector<float> out = Render(0.15);
        EXPECT_NEAR(SpectralPeak(std::vector<float>(out.end() - 4800, out.end())), c.hz, 3.0);
        NoteOff(c.note);
        // The 0.2 s after release lets the note die out before the next case.
        Render(0.2);
    }
}

TEST_F(DemoEngineTest, TheSoundTagGoesBackOnceAsReceived)
{
    // The four bytes must come back in the same order, with no change to their byte order.
    const uint8_t tag[4] = {0x78, 0x56, 0x34, 0x12};
    const uint8_t shortTag[3] = {1, 2, 3};
    Message(kSoundTag, tag, sizeof(tag));
    Block(64);
    ASSERT_EQ(mMessageOutputs.size(), 1u);
    EXPECT_EQ(mMessageOutputs[0].first, kSoundTag);
    EXPECT_EQ(mMessageOutputs[0].second, std::vector<uint8_t>(tag, tag + 4));

    // Reported once; a message of another size is ignored, and the setting stays no parameter.
    mMessageOutputs.clear();
    // A 3-byte tag and a SetParameter call on the tag's index are both accepted by the handler,
    // yet neither one leads to a report.
    Message(kSoundTag, shortTag, sizeof(shortTag));
    EXPECT_TRUE(mHandler->SetParameter(kSoundTag, 0.5f));
    Block(64);
    EXPECT_TRUE(mMessageOutputs.empty());
}

TEST_F(DemoEngineTest, EventsTakeEffectAtTheirSampleOffset)
{
    // The note starts at sample 300, so samples 0 to 299 must be exactly zero.
    NoteOn(60, 100, 300);
    const std::vector<float> out = Block(512);
    EXPECT_EQ(Peak(std::vector<float>(out.begin(), out.begin() + 300)), 0.0f);
    EXPECT_GT(Peak(std::vector<float>(out.begin() + 300, out.end())), 0.0f);

    // A volume change late in the block leaves its start untouched.
    Param(kVolume, 0.0f, 480);
    const std::vector<float> next = Block(512);
    EXPECT_GT(Peak(std::vector<float>(next.begin(), next.begin() + 448)), 0.0f);
    const std::vector<float> silent = Block(512);
    EXPECT_EQ(Peak(silent), 0.0f);
}

TEST_F(DemoEngineTest, VoicesAreStolenBeyondThePolyphony)
{
    // With room for two voices, the third note takes a voice away, so two are counted; at full
    // polyphony a fourth note joins the two survivors, giving three.
    Param(kPolyphony, 1.0f / 15.0f); // two voices
    NoteOn(60);
    NoteOn(64);
    NoteOn(67);
    Render(0.02);
    EXPECT_EQ(LastActiveVoices(), 2.0f);

    Param(kPolyphony, 1.0f);
    NoteOn(72);
    Render(0.02);
    EXPECT_EQ(LastActiveVoices(), 3.0f);
}

TEST_F(DemoEngineTest, PedalAndAllNotesOffRelease)
{
    Param(kAmpRelease, 0.3f); // 16 ms
    // Controller 64 at 127 holds the sustain pedal down, so the note-off leaves the note sounding;
    // at 0 the pedal lets go, and 50 ms is longer than the 16 ms release.
    Controller(64, 127);
    NoteOn(60);
    Render(0.02);
    NoteOff(60);
    EXPECT_GT(Peak(Render(0.1)), 0.01f); // held by the pedal
    Controller(64, 0);
    Render(0.05);
    EXPECT_EQ(LastActiveVoices(), 0.0f);

    NoteOn(60);
    NoteOn(67);
    Render(0.02);
    // Controller 123 releases both held notes at once; after 50 ms no voice is left and the next
    // 10 ms are exactly zero.
    Controller(123, 0);
    Render(0.05);
    EXPECT_EQ(LastActiveVoices(), 0.0f);
    EXPECT_EQ(Peak(Render(0.01)), 0.0f);
}

TEST_F(DemoEngineTest, MonoOutputCarriesTheSound)
{
    NoteOn(69);
    // The first block starts the note and the second is measured; with one channel only outputs[0]
    // may be written.
    Block(512, 1);
    const std::vector<float> out = Block(512, 1);
    EXPECT_GT(Peak(out), 0.05f);
    EXPECT_EQ(mRight.front(), 99.0f); // the second channel is left alone
}

// The on-screen keys: velocity / 127 plays the note, 0 releases it; a new velocity on a held key does not
// retrigger, and notes outside the key zone do not start (releases always pass).
TEST_F(DemoEngineTest, KeyParametersPlayAndTheZoneFiltersNotes)
{
    // Maps a MIDI note to its key parameter; key(57) is A3. Setting 0.5 on the held key keeps the
    // voice count at 1, and 0 then releases it within the 2 s render.
    const auto key = [](int note) { return static_cast<ParamIndex>(kKeyFirst + (note - kKeyFirstNote)); };
    Param(key(69 - 12), 100.0f / 127.0f); // A3, 220 Hz
    const std::vector<float> held = Render(0.3);
    EXPECT_GT(Peak(held), 0.05f);
    EXPECT_NEAR(SpectralPeak(std::vector<float>(held.end() - 4800, held.end())), 220.0, 2.0);
    EXPECT_EQ(LastActiveVoices(), 1.0f);
    Param(key(57), 0.5f);
    Render(0.05);
    Param(key(57), 0.0f);
    Render(2.0);
    EXPECT_EQ(LastActiveVoices(), 0.0f);

    struct Case
    {
        float low, high;
        int note; // through MIDI
        bool sounds;
    };
    // Position of note n: (n - 48 + 0.5) / 25.
    const Case cases[] = {
        {0.0f, 1.0f, 20, true},                            // open zone: every note
        {0.0f, 1.0f, 120, true}, {0.02f, 1.0f, 47, false}, // closed below the shown keys
        {0.02f, 1.0f, 48, true},                           // 0.02 is the centre of key 48
        {0.0f, 0.5f, 60, true},                            // 0.5 is the centre of key 60
        {0.0f, 0.5f, 61, false}, {0.0f, 0.99f, 100, false},
    };
    // With position (n - 48 + 0.5) / 25: note 47 is at -0.02, below 0.02; note 61 is at 0.54,
    // above 0.5; note 100 is at 2.1, above 0.99. A zone of 0 to 1 lets even notes 20 and 120
    // through.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high << " note " << c.note);
        Param(kZoneLow, c.low);
        Param(kZoneHigh, c.high);
        NoteOn(c.note);
        Render(0.02);
        EXPECT_EQ(LastActiveVoices(), c.sounds ? 1.0f : 0.0f);
        // Controller 120 stops the note so that each case starts with no voice.
        Controller(120, 0);
        Render(0.01);
    }

    // A key outside the zone stays silent too, and narrowing the zone releases nothing.
    Param(kZoneLow, 0.0f);
    Param(kZoneHigh, 0.5f);
    // Key 70 is at 22.5 / 25 = 0.9, outside 0 to 0.5; key 50 is at 0.1, inside, so it sounds, and
    // its release still passes after the low edge moves to 0.9.
    Param(key(70), 1.0f);
    Render(0.02);
    EXPECT_EQ(LastActiveVoices(), 0.0f);
    Param(key(50), 1.0f);
    Render(0.02);
    Param(kZoneLow, 0.9f);
    Param(key(50), 0.0f);
    Render(1.5);
    EXPECT_EQ(LastActiveVoices(), 0.0f);
}

TEST_F(DemoEngineTest, ReportsItsOutputLevel)
{
    // Newest kOutputLevel report, or -1 when none has arrived.
    const auto lastLevel = [this] {
        for (auto it = mParamOutputs.rbegin(); it != mParamOutputs.rend(); ++it)
            if (it->mIndex == kOutputLevel)
                return it->mValue;
        return -1.0f;
    };
    Render(0.05);
    EXPECT_EQ(lastLevel(), 0.0f);
    // The check covers all parameter reports together, so further silence adds no report of any
    // kind, not only of the level.
    const size_t reportsInSilence = mParamOutputs.size();
    Render(0.2);
    EXPECT_EQ(mParamOutputs.size(), reportsInSilence); // silence after silence is not reported again

    NoteOn(69);
    std::vector<float> right;
    const std::vector<float> out = Render(0.3, &right);
    const float reported = lastLevel();
    EXPECT_GT(reported, 0.05f);
    // The reported level must not exceed the louder channel's peak, with a small tolerance for
    // rounding.
    EXPECT_LE(reported, std::max(Peak(out), Peak(right)) + 1e-6f);

    Controller(120, 0);
    Render(0.1);
    EXPECT_EQ(lastLevel(), 0.0f);
}

// A used slot adds source x amount to its destination: the matrix of oscillator 1 moves that oscillator's
// pitch, the one of oscillator 2 only oscillator 2 (silent here unless its level is modulated); cutoff and
// pan act on the whole voice. Each case plays A4 at velocity 100 on a sine in a fresh engine.
TEST_F(DemoEngineTest, ModulationRoutingsChangeTheRenderedSound)
{
    enum class Expect
    {
        Same,       // sample for sample the unmodulated sound
        Pitch,      // its strongest component at hz
        Louder,     // oscillator 2 joins in
        Darker,     // lower peak than unmodulated
        LeftQuieter // the left side loses level, the right keeps it
    };
    struct Mod
    {
        uint32_t matrix, slot;
        ModSlotParam k;
        float value;
    };
    struct Case
    {
        const char* label;
        std::vector<Mod> mods;
        Expect expect;
        double hz;
    };
    // Source items: None, LFO, Velocity, Envelope, Key (0.25 steps); destinations: None, Pitch, Level, Cutoff, Pan.
    const float velocity = 0.5f, envelope = 0.75f, key = 1.0f;
    const float pitch = 0.25f, level = 0.5f, cutoff = 0.75f, pan = 1.0f;
    // Velocity 100 at full amount is 24 x 100 / 127 = 18.9 semitones: 440 x 2^(18.9 / 12) is about
    // 1311 Hz, which lies within the scanned range.
    const double up19 = 440.0 * std::pow(2.0, 24.0 * 100.0 / 127.0 / 12.0); // not quantized: 18.9 semitones
    // Amount 0.0 bends as far down as 1.0 bends up (about 148 Hz here), so amounts span -1 to +1,
    // and two slots at 0.75 each add +0.5 twice, giving the same pitch as one slot at full amount.
    const Case cases[] = {
        {"no routing", {}, Expect::Pitch, 440.0},
        {"a source without destination", {{0, 0, kModSource, velocity}}, Expect::Same, 0.0},
        {"a destination without source", {{0, 0, kModDestination, pitch}, {0, 0, kModAmount, 1.0f}}, Expect::Same, 0.0},
        {"velocity to pitch",
         {{0, 2, kModSource, velocity}, {0, 2, kModDestination, pitch}, {0, 2, kModAmount, 1.0f}},
         Expect::Pitch,
         up19},
        {"quantized to 19 semitones",
         {{0, 2, kModSource, velocity},
          {0, 2, kModDestination, pitch},
          {0, 2, kModAmount, 1.0f},
          {0, 2, kModQuantize, 1.0f}},
         Expect::Pitch,
         440.0 * std::pow(2.0, 19.0 / 12.0)},
        {"negative amount",
         {{0, 7, kModSource, velocity}, {0, 7, kModDestination, pitch}, {0, 7, kModAmount, 0.0f}},
         Expect::Pitch,
         440.0 / std::pow(2.0, 24.0 * 100.0 / 127.0 / 12.0)},
        {"key to pitch, quantized: 0.15 x 24 gives 4",
         {{0, 0, kModSource, key},
          {0, 0, kModDestination, pitch},
          {0, 0, kModAmount, 1.0f},
          {0, 0, kModQuantize, 1.0f}},
         Expect::Pitch,
         440.0 * std::pow(2.0, 4.0 / 12.0)},
        {"two slots add up",
         {{0, 0, kModSource, velocity},
          {0, 0, kModDestination, pitch},
          {0, 0, kModAmount, 0.75f},
          {0, 1, kModSource, velocity},
          {0, 1, kModDestination, pitch},
          {0, 1, kModAmount, 0.75f}},
         Expect::Pitch,
         up19},
        {"oscillator 2's pitch while it is silent",
         {{1, 0, kModSource, velocity}, {1, 0, kModDestination, pitch}, {1, 0, kModAmount, 1.0f}},
         Expect::Same,
         0.0},
        {"velocity to oscillator 2's level",
         {{1, 4, kModSource, velocity}, {1, 4, kModDestination, level}, {1, 4, kModAmount, 1.0f}},
         Expect::Louder,
         0.0},
        {"envelope closes the filter",
         {{1, 0, kModSource, envelope}, {1, 0, kModDestination, cutoff}, {1, 0, kModAmount, 0.0f}},
         Expect::Darker,
         0.0},
        {"velocity pans right",
         {{0, 5, kModSource, velocity}, {0, 5, kModDestination, pan}, {0, 5, kModAmount, 1.0f}},
         Expect::LeftQuieter,
         0.0},
    };

    std::vector<float> plainRight;
    std::vector<float> plain;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Assigning mHandler in SetUp destroys the previous case's engine before the new one is
        // loaded.
        SetUp(); // a fresh engine: same voice, filter and LFO state for every case
        Param(kOsc1Wave, 0.0f);
        for (const Mod& m : c.mods)
            Param(static_cast<ParamIndex>(ModParam(m.matrix, m.slot, m.k)), m.value);
        NoteOn(69, 100);
        std::vector<float> right;
        const std::vector<float> out = Render(0.15, &right);
        ASSERT_TRUE(AllFinite(out));
        ASSERT_TRUE(AllFinite(right));
        // The first case, with no routing, becomes the reference that Same, Louder, Darker and
        // LeftQuieter compare against, so it must stay first.
        if (plain.empty())
        {
            plain = out;
            plainRight = right;
        }
        switch (c.expect)
        {
        case Expect::Same:
            EXPECT_EQ(out, plain);
            break;
        case Expect::Pitch:
            EXPECT_NEAR(SpectralPeak(std::vector<float>(out.end() - 4800, out.end())), c.hz, 3.0);
            break;
        case Expect::Louder:
            EXPECT_GT(Peak(out), Peak(plain) * 1.3f);
            break;
        case Expect::Darker:
            // Only the second half of each render is compared, after the envelope has had time to
            // move the cutoff.
            EXPECT_LT(Peak(out, out.size() / 2), Peak(plain, plain.size() / 2) * 0.5f);
            break;
        case Expect::LeftQuieter:
            // Balance 1 - 100/127 on the left.
            EXPECT_NEAR(Peak(out), Peak(plain) * (1.0f - 100.0f / 127.0f), Peak(plain) * 0.02f);
            // The right channel must match the unmodulated sound to within 1e-6.
            EXPECT_NEAR(Peak(right), Peak(plainRight), 1e-6f);
            break;
        }
    }
}

TEST(DemoEngineSetUp, RefusesUnusableRatesAndStaysSilentUntilSetUp)
{
    PlugInHandler handler("demo");
    ASSERT_TRUE(handler.Load(lumbra_test::EnvPath("LUMBRA_DEMO_ENGINE")));
    ASSERT_TRUE(handler.Initialize(nullptr));
    // Zero, negative, NaN and very high rates are all refused; the streamed rate names the failing
    // value.
    for (float rate : {0.0f, -48000.0f, std::nanf(""), 1.0e9f})
        EXPECT_FALSE(handler.SetUpProcessing(&rate)) << rate;

    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    float* outputs[2] = {left.data(), right.data()};
    VelmaroProcessData data;
    data.mOutputs = outputs;
    data.mNumOutputs = 2;
    data.mNumSamples = 64;
    // Without set-up, Process is refused, yet the left buffer, first filled with 1.0, ends with no
    // sample above zero.
    EXPECT_FALSE(handler.Process(&data));
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.0f);
}

} // namespace
