// The sound of the demo engine: a fixed pool of voices, each two band-limited oscillators into a
// resonant low-pass filter and an amplitude envelope. Everything lives in the object; rendering
// allocates nothing, locks nothing and is driven only from the audio thread.
#pragma once

#include "DemoEngineParameters.h"

#include <atomic>
#include <cstdint>

namespace Lumbra
{
namespace DemoEngine
{

static_assert(std::atomic<float>::is_always_lock_free, "parameter values are read on the audio thread");

// Normalized parameter values, shared between the thread that sets the engine up and the audio thread.
class ParamStore
{
public:
    ParamStore();
    void Reset();
    float Get(std::uint32_t index) const { return mValues[index].load(std::memory_order_relaxed); }
    void Set(std::uint32_t index, float value) { mValues[index].store(value, std::memory_order_relaxed); }

private:
    std::atomic<float> mValues[kParamCount];
};

class DemoSynth
{
public:
    static constexpr int kControlBlock = 32;

    DemoSynth();

    void SetSampleRate(float sampleRate);
    void Reset();

    // MIDI bytes of one event (any channel).
    void HandleMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // A parameter change on the audio thread; pedal, all-notes-off and the key parameters act at once.
    void ApplyParam(std::uint32_t index, float value);
    // Applies a new note tuning table; values are cents per MIDI note.
    void SetNoteTuning(const float* cents);

    // Renders at most kControlBlock samples into left and right (overwritten) with the current parameters.
    void Render(float* left, float* right, int count);

    int ActiveVoices() const;
    const DemoStatus& Status() const { return mStatus; }
    ParamStore& Params() { return mParams; }

private:
    enum class Stage : std::uint8_t
    {
        Idle,
        Attack,
        Decay,
        Release
    };

    struct Voice
    {
        Stage mStage = Stage::Idle;
        bool mHeld = false;      // key down
        bool mSustained = false; // key up while the pedal holds it
        int mNote = 0;
        float mVelocity = 0.0f; // 0..1, a modulation source
        float mVelocityGain = 1.0f;
        float mEnv = 0.0f;
        float mPhase[2] = {0.0f, 0.0f};
        float mIc1 = 0.0f, mIc2 = 0.0f; // filter state
        std::uint64_t mAge = 0;
    };

    // One used modulation slot, read from the parameters at the start of a block.
    struct Route
    {
        std::uint32_t mMatrix;
        int mSource;
        int mDestination;
        float mAmount; // -1..1
        bool mQuantize;
    };

    // What the used slots add to one voice for the coming block.
    struct VoiceModulation
    {
        float mPitch[kModMatrices] = {};
        float mLevel[kModMatrices] = {};
        float mCutoff = 0.0f;
        float mPan = 0.0f;
    };

    int ReadRoutes(Route (&routes)[kModMatrices * kModSlots]) const;
    VoiceModulation Modulate(const Route* routes, int count, const Voice& voice, float lfo) const;

    void NoteOn(int note, int velocity);
    void ZonedNoteOn(int note, int velocity);
    void NoteOff(int note);
    void ReleaseAll();
    void FollowPedalAndPanic();
    void Release(Voice& voice);
    Voice& FindVoice(int note);

    ParamStore mParams;
    Voice mVoices[kMaxVoices];
    float mNoteTuning[128];
    float mSampleRate = 48000.0f;
    bool mLastAllNotesOff = false;
    bool mLastSustain = false;
    float mGainLeft = 0.0f, mGainRight = 0.0f;
    bool mGainsValid = false;
    float mLfoPhase = 0.0f;
    std::uint64_t mNoteCounter = 0;
    DemoStatus mStatus = {-1, 0};
};

} // namespace DemoEngine
} // namespace Lumbra
