/*
 * A polyphonic two-oscillator synthesizer with one filter and envelope per voice. Parameters live
 * in ParamStore as atomic floats. HandleMidi and ApplyParam update them between Render calls, and
 * turn key parameters and MIDI notes into NoteOn and NoteOff on the voice array. FindVoice picks
 * or steals the voice. Render reads every parameter once per call, derives filter, envelope, pitch
 * and modulation values, adds each active voice into left and right, then ramps volume and pan
 * across the call. Pitch and envelope rates divide by the rate set with SetSampleRate, so that
 * must come before rendering.
 */
#include "DemoSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Lumbra
{
namespace DemoEngine
{

namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr float kSilence = 1.0e-4f; // envelope level at which a voice stops (-80 dB)
constexpr float kVoiceGain = 0.5f;
constexpr float kLfoHz = 2.0f;
constexpr float kPitchModSemitones = 24.0f; // pitch modulation of amount 1 from a source at 1

static_assert(kModMatrices == 2, "one modulation matrix per oscillator");

// NaN and values outside [0, 1] (a host may send anything) take the nearest end of the list: converting
// them to int unclamped is undefined.
int ListIndex(float value, int count)
{
    const float x = std::isnan(value) ? 0.0f : std::min(std::max(value, 0.0f), 1.0f);
    // For example, value 0.4 with 4 items gives lround(1.2) = 1. BendRange's default 2/24 with 25
    // items gives item 2.
    return static_cast<int>(std::lround(x * static_cast<float>(count - 1)));
}

float EnvelopeSeconds(float x)
{
    // x = 0 gives 1 ms, 0.5 gives 100 ms and 1 gives 10 s. The attack default of 0.1 gives about
    // 2.5 ms.
    return 0.001f * std::pow(10000.0f, x);
}

float Clamp01(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

// Coefficients of the voice filter at a normalized cutoff.
struct FilterCoefficients
{
    float a1, a2, a3;
};

FilterCoefficients FilterAt(float cutoffNorm, float k, float sampleRate)
{
    // The cutoff default of 0.8 gives 20 * 1000^0.8, about 5024 Hz. At 48 kHz the cap is 21600 Hz,
    // keeping tan below its pole.
    const float cutoff = std::min(20.0f * std::pow(1000.0f, cutoffNorm), 0.45f * sampleRate);
    const float g = std::tan(kPi * cutoff / sampleRate);
    // These are the trapezoidal state-variable filter coefficients, where k = 1/Q is the damping.
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    return {a1, a2, g * a2};
}

// Per-sample factor that takes a level from 1 down to kSilence in the given time.
float DecayFactor(float seconds, float sampleRate)
{
    // Applied seconds * sampleRate times, the factor multiplies down to kSilence. For example, 0.1
    // s at 48 kHz is 4800 samples, which gives exp(-9.2103 / 4800), about 0.99808.
    return std::exp(std::log(kSilence) / (seconds * sampleRate));
}

// Correction of a unit step at phase 0 over the neighbouring samples (polynomial band-limited step).
float PolyBlep(float t, float dt)
{
    // The correction acts only within one phase step of the jump, on both sides of the wrap.
    if (t < dt)
    {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt)
    {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

// Integral of the step correction: smooths a change of slope at phase 0.
float PolyBlamp(float t, float dt)
{
    if (t < dt)
    {
        const float x = 1.0f - t / dt;
        return x * x * x / 6.0f;
    }
    if (t > 1.0f - dt)
    {
        const float x = 1.0f + (t - 1.0f) / dt;
        return x * x * x / 6.0f;
    }
    return 0.0f;
}

float Wrap(float phase)
{
    // A single subtraction is enough: dt is held to at most 0.45, and phase + 0.5 stays below 1.5.
    return phase >= 1.0f ? phase - 1.0f : phase;
}

float Oscillator(int wave, float phase, float dt)
{
    switch (wave)
    {
    case kSine:
        return std::sin(2.0f * kPi * phase);
    case kSaw:
        return 2.0f * phase - 1.0f - PolyBlep(phase, dt);
    case kSquare:
        // The square rises at phase 0 and falls at 0.5, so the two corrections have opposite
        // signs.
        return (phase < 0.5f ? 1.0f : -1.0f) + PolyBlep(phase, dt) - PolyBlep(Wrap(phase + 0.5f), dt);
    default:
    {
        // Peak at phase 0, trough at 0.5; the slope changes by 8 per cycle at each corner.
        const float naive = 2.0f * std::fabs(2.0f * phase - 1.0f) - 1.0f;
        return naive - 8.0f * dt * PolyBlamp(phase, dt) + 8.0f * dt * PolyBlamp(Wrap(phase + 0.5f), dt);
    }
    }
}

} // namespace

ParamStore::ParamStore()
{
    Reset();
}

void ParamStore::Reset()
{
    for (std::uint32_t i = 0; i < kParamCount; ++i)
        mValues[i].store(kParamSpecs[i].mDefault, std::memory_order_relaxed);
}

DemoSynth::DemoSynth()
{
    // All-zero tuning is equal temperament until SetNoteTuning replaces it.
    std::fill(std::begin(mNoteTuning), std::end(mNoteTuning), 0.0f);
}

void DemoSynth::SetSampleRate(float sampleRate)
{
    mSampleRate = sampleRate;
    // Reset drops every voice, whose phase steps and envelope rates were derived at the old rate.
    Reset();
}

void DemoSynth::Reset()
{
    for (Voice& voice : mVoices)
        voice = Voice();
    // With the voices gone every key counts as released: its next press plays again.
    for (std::uint32_t i = kKeyFirst; i < kSoundTag; ++i)
        mParams.Set(i, 0.0f);
    // Seeding both edge states from the current values keeps a pedal or panic already at 1 from
    // firing as a fresh edge on the next Render.
    mLastSustain = mParams.Get(kSustain) >= 0.5f;
    mLastAllNotesOff = mParams.Get(kAllNotesOff) >= 0.5f;
    // Clearing this makes the next Render start at the target gains rather than ramp from stale
    // ones.
    mGainsValid = false;
    mLfoPhase = 0.0f;
}

void DemoSynth::SetNoteTuning(const float* cents)
{
    for (int i = 0; i < 128; ++i)
    {
        const float c = cents[i];
        // Non-finite entries become 0, and the rest are held to one octave either way.
        mNoteTuning[i] = std::isfinite(c) ? std::min(std::max(c, -1200.0f), 1200.0f) : 0.0f;
    }
}

void DemoSynth::ApplyParam(std::uint32_t index, float value)
{
    if (index >= kKeyFirst && index < kSoundTag)
    {
        // Only a change between released and pressed plays: a new velocity on a held key does not retrigger.
        const bool wasDown = mParams.Get(index) > 0.0f;
        mParams.Set(index, value);
        // kKeyFirst + 12 is note 60.
        const int note = kKeyFirstNote + static_cast<int>(index - kKeyFirst);
        if (value > 0.0f && !wasDown)
            ZonedNoteOn(note, std::min(std::max(static_cast<int>(std::lround(value * 127.0f)), 1), 127));
        else if (!(value > 0.0f) && wasDown)
            NoteOff(note);
        return;
    }
    mParams.Set(index, value);
    if (index == kSustain || index == kAllNotesOff)
        FollowPedalAndPanic();
}

void DemoSynth::HandleMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    data1 &= 0x7F;
    data2 &= 0x7F;
    // The channel nibble is dropped, so every MIDI channel drives the same voices.
    switch (status & 0xF0)
    {
    case 0x90:
        // A note-on with velocity 0 is a note-off, as MIDI defines.
        if (data2 > 0)
            ZonedNoteOn(data1, data2);
        else
            NoteOff(data1);
        break;
    case 0x80:
        NoteOff(data1);
        break;
    case 0xB0:
        if (data1 == 64)
            ApplyParam(kSustain, data2 >= 64 ? 1.0f : 0.0f);
        else if (data1 == 123)
            ReleaseAll();
        else if (data1 == 120)
        {
            for (Voice& voice : mVoices)
                voice.mStage = Stage::Idle;
        }
        break;
    case 0xE0:
    {
        // This is the 14-bit bend with data2 as the high part. For example, 0x40 0x00 gives 0,
        // stored as 0.5; the lowest value 0 maps to 0.0, and the highest to just below 1.0.
        const int bend = ((data2 << 7) | data1) - 8192;
        mParams.Set(kPitchBend, 0.5f + 0.5f * static_cast<float>(bend) / 8192.0f);
        break;
    }
    default:
        break;
    }
}

DemoSynth::Voice& DemoSynth::FindVoice(int note)
{
    // A note already sounding reuses its own voice, so repeating a key retriggers instead of
    // doubling it.
    for (Voice& voice : mVoices)
        if (voice.mStage != Stage::Idle && voice.mNote == note)
            return voice;

    // Polyphony item k allows k + 1 voices: 0.0 allows 1 and 1.0 allows 16. After lowering it
    // below the active count, new notes steal even while idle voices exist.
    const int allowed = ListIndex(mParams.Get(kPolyphony), kMaxVoices) + 1;
    if (ActiveVoices() < allowed)
    {
        for (Voice& voice : mVoices)
            if (voice.mStage == Stage::Idle)
                return voice;
    }

    // Steal: the quietest released voice, else the oldest one.
    Voice* best = nullptr;
    for (Voice& voice : mVoices)
    {
        if (voice.mStage != Stage::Release)
            continue;
        if (!best || voice.mEnv < best->mEnv)
            best = &voice;
    }
    if (!best)
    {
        for (Voice& voice : mVoices)
        {
            if (voice.mStage == Stage::Idle)
                continue;
            // The lowest mAge is the earliest started, since NoteOn stamps each start from a
            // rising counter.
            if (!best || voice.mAge < best->mAge)
                best = &voice;
        }
    }
    return best ? *best : mVoices[0];
}

void DemoSynth::NoteOn(int note, int velocity)
{
    const float sensitivity = mParams.Get(kVelocitySens);
    Voice& voice = FindVoice(note);
    if (voice.mStage == Stage::Idle)
    {
        // A fresh voice starts from rest; a stolen or retriggered one keeps its level and state so
        // that the change does not click.
        voice = Voice();
    }
    voice.mNote = note;
    voice.mHeld = true;
    voice.mSustained = false;
    voice.mStage = Stage::Attack;
    voice.mVelocity = static_cast<float>(velocity) / 127.0f;
    // For example, sensitivity 0.5 at velocity 64 gives 0.5 + 0.5 * 0.504, about 0.752.
    // Sensitivity 0 always gives 1.
    voice.mVelocityGain = 1.0f - sensitivity + sensitivity * static_cast<float>(velocity) / 127.0f;
    voice.mAge = ++mNoteCounter;
    mStatus.mLastNote = note;
    ++mStatus.mNoteOns;
}

// Releases always pass, so that narrowing the zone leaves no note hanging.
void DemoSynth::ZonedNoteOn(int note, int velocity)
{
    if (InKeyZone(note, mParams.Get(kZoneLow), mParams.Get(kZoneHigh)))
        NoteOn(note, velocity);
}

void DemoSynth::NoteOff(int note)
{
    const bool pedal = mParams.Get(kSustain) >= 0.5f;
    for (Voice& voice : mVoices)
    {
        // Only held voices react, so a second note-off, or one after ReleaseAll, does nothing.
        if (voice.mStage == Stage::Idle || voice.mNote != note || !voice.mHeld)
            continue;
        voice.mHeld = false;
        if (pedal)
            voice.mSustained = true;
        else
            Release(voice);
    }
}

void DemoSynth::Release(Voice& voice)
{
    voice.mSustained = false;
    if (voice.mStage != Stage::Idle)
        voice.mStage = Stage::Release;
}

void DemoSynth::ReleaseAll()
{
    for (Voice& voice : mVoices)
    {
        // Clearing mHeld means a later note-off for these notes finds nothing to release.
        voice.mHeld = false;
        Release(voice);
    }
}

void DemoSynth::FollowPedalAndPanic()
{
    const bool pedal = mParams.Get(kSustain) >= 0.5f;
    // Only the down-to-up edge releases; voices still held by their key keep playing.
    if (mLastSustain && !pedal)
    {
        for (Voice& voice : mVoices)
            if (voice.mSustained)
                Release(voice);
    }
    mLastSustain = pedal;

    const bool allOff = mParams.Get(kAllNotesOff) >= 0.5f;
    // All-notes-off acts on the rising edge only, so a value left at 1 does not release notes
    // started later.
    if (allOff && !mLastAllNotesOff)
        ReleaseAll();
    mLastAllNotesOff = allOff;
}

int DemoSynth::ActiveVoices() const
{
    int count = 0;
    for (const Voice& voice : mVoices)
        if (voice.mStage != Stage::Idle)
            ++count;
    return count;
}

// A slot is used when it has both a source and a destination.
int DemoSynth::ReadRoutes(Route (&routes)[kModMatrices * kModSlots]) const
{
    int count = 0;
    for (std::uint32_t matrix = 0; matrix < kModMatrices; ++matrix)
        for (std::uint32_t slot = 0; slot < kModSlots; ++slot)
        {
            const int source = ListIndex(mParams.Get(ModParam(matrix, slot, kModSource)), kModSourceCount);
            const int destination =
                ListIndex(mParams.Get(ModParam(matrix, slot, kModDestination)), kModDestinationCount);
            if (source == kSourceNone || destination == kDestinationNone)
                continue;
            const float amount = mParams.Get(ModParam(matrix, slot, kModAmount));
            // Amount maps 0..1 to -1..1: 0.75 gives 0.5, and NaN counts as 0.5, which is none. For
            // example, a source value of 0.25 picks item lround(0.25 * 4) = 1, the LFO.
            routes[count++] = {matrix, source, destination, 2.0f * Clamp01(std::isnan(amount) ? 0.5f : amount) - 1.0f,
                               mParams.Get(ModParam(matrix, slot, kModQuantize)) >= 0.5f};
        }
    return count;
}

DemoSynth::VoiceModulation DemoSynth::Modulate(const Route* routes, int count, const Voice& voice, float lfo) const
{
    VoiceModulation mod;
    for (int r = 0; r < count; ++r)
    {
        const Route& route = routes[r];
        float source = 0.0f;
        switch (route.mSource)
        {
        case kSourceLfo:
            source = lfo;
            break;
        case kSourceVelocity:
            source = voice.mVelocity;
            break;
        case kSourceEnvelope:
            source = voice.mEnv;
            break;
        default:
            // ReadRoutes has already dropped kSourceNone, so this branch serves the key source.
            // For example, note 72 gives 0.2.
            source = static_cast<float>(voice.mNote - 60) / 60.0f;
            break;
        }
        const float value = source * route.mAmount;
        switch (route.mDestination)
        {
        case kDestinationPitch:
        {
            // For example, LFO at 0.5 with amount 0.5 gives 0.25 * 24 = 6 semitones. Quantizing
            // rounds each route's share before routes are summed.
            const float semitones = value * kPitchModSemitones;
            mod.mPitch[route.mMatrix] += route.mQuantize ? std::round(semitones) : semitones;
            break;
        }
        case kDestinationLevel:
            mod.mLevel[route.mMatrix] += value;
            break;
        case kDestinationCutoff:
            mod.mCutoff += value;
            break;
        default:
            // This branch serves kDestinationPan; kDestinationNone never reaches it.
            mod.mPan += value;
            break;
        }
    }
    return mod;
}

void DemoSynth::Render(float* left, float* right, int count)
{
    // Render checks the edges too, so sustain and panic values stored without ApplyParam still act
    // from this call on.
    FollowPedalAndPanic();
    // Voices add into the buffers, so they start at zero.
    std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(count));
    std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(count));

    const float sr = mSampleRate;
    const int wave[2] = {ListIndex(mParams.Get(kOsc1Wave), kWaveformCount),
                         ListIndex(mParams.Get(kOsc2Wave), kWaveformCount)};
    // For example, coarse 0.25 gives round(12 - 24) = -12 semitones. Fine spans -0.5..+0.5
    // semitone, which is ±50 cents.
    const float transpose[2] = {std::round(48.0f * mParams.Get(kOsc1Coarse) - 24.0f) + (mParams.Get(kOsc1Fine) - 0.5f),
                                std::round(48.0f * mParams.Get(kOsc2Coarse) - 24.0f) + (mParams.Get(kOsc2Fine) - 0.5f)};
    const float level[2] = {mParams.Get(kOsc1Level), mParams.Get(kOsc2Level)};

    const float cutoffNorm = mParams.Get(kFilterCutoff);
    const float k = 1.0f / (0.5f * std::pow(40.0f, mParams.Get(kFilterResonance)));
    const FilterCoefficients filter = FilterAt(cutoffNorm, k, sr);

    const float attackStep = 1.0f / (EnvelopeSeconds(mParams.Get(kAmpAttack)) * sr);
    const float decayFactor = DecayFactor(EnvelopeSeconds(mParams.Get(kAmpDecay)), sr);
    const float releaseFactor = DecayFactor(EnvelopeSeconds(mParams.Get(kAmpRelease)), sr);
    const float sustain = mParams.Get(kAmpSustain);
    // For example, bend 1.0 with range item 2 gives +2 semitones, and bend 0.5 gives none.
    const float bend =
        (2.0f * mParams.Get(kPitchBend) - 1.0f) * static_cast<float>(ListIndex(mParams.Get(kBendRange), 25));

    Route routes[kModMatrices * kModSlots];
    const int routeCount = ReadRoutes(routes);
    // The LFO is sampled once per call, so it moves in steps of one call. A call of 480 samples at
    // 48 kHz advances it by 0.02 cycle.
    const float lfo = std::sin(2.0f * kPi * mLfoPhase);
    mLfoPhase += kLfoHz * static_cast<float>(count) / sr;
    mLfoPhase -= std::floor(mLfoPhase);

    for (Voice& voice : mVoices)
    {
        if (voice.mStage == Stage::Idle)
            continue;
        const VoiceModulation mod = Modulate(routes, routeCount, voice, lfo);
        // The filter is recomputed only when this voice's cutoff is modulated; otherwise the
        // shared coefficients are used.
        const FilterCoefficients f = mod.mCutoff != 0.0f ? FilterAt(Clamp01(cutoffNorm + mod.mCutoff), k, sr) : filter;
        // Balance: the side the voice moves away from loses level, the other keeps it.
        const float panLeft = Clamp01(1.0f - mod.mPan);
        const float panRight = Clamp01(1.0f + mod.mPan);
        float voiceLevel[2];
        float dt[2];
        for (int o = 0; o < 2; ++o)
        {
            voiceLevel[o] = mod.mLevel[o] != 0.0f ? Clamp01(level[o] + mod.mLevel[o]) : level[o];
            const float semis = static_cast<float>(voice.mNote) + mNoteTuning[voice.mNote] / 100.0f + bend +
                                transpose[o] + mod.mPitch[o];
            // For example, note 69 with no offsets gives 440 Hz, and dt at 48 kHz is about
            // 0.00917.
            const float hz = 440.0f * std::exp2((semis - 69.0f) / 12.0f);
            // The cap keeps each oscillator below the Nyquist frequency and keeps Wrap's single
            // subtraction valid.
            dt[o] = std::min(hz / sr, 0.45f);
        }
        const float gain = kVoiceGain * voice.mVelocityGain;
        for (int i = 0; i < count; ++i)
        {
            float in = 0.0f;
            for (int o = 0; o < 2; ++o)
            {
                // A silent oscillator still advances its phase, so raising its level later resumes
                // in step.
                if (voiceLevel[o] > 0.0f)
                    in += voiceLevel[o] * Oscillator(wave[o], voice.mPhase[o], dt[o]);
                voice.mPhase[o] = Wrap(voice.mPhase[o] + dt[o]);
            }

            // Trapezoidal state-variable low-pass: stable under any cutoff change.
            const float v3 = in - voice.mIc2;
            const float v1 = f.a1 * voice.mIc1 + f.a2 * v3;
            const float v2 = voice.mIc2 + f.a2 * voice.mIc1 + f.a3 * v3;
            voice.mIc1 = 2.0f * v1 - voice.mIc1;
            voice.mIc2 = 2.0f * v2 - voice.mIc2;

            switch (voice.mStage)
            {
            case Stage::Attack:
                // The attack ramps linearly. For example, 2.5 ms at 48 kHz is about 120 samples.
                voice.mEnv += attackStep;
                if (voice.mEnv >= 1.0f)
                {
                    voice.mEnv = 1.0f;
                    voice.mStage = Stage::Decay;
                }
                break;
            case Stage::Decay:
                voice.mEnv = sustain + (voice.mEnv - sustain) * decayFactor;
                // Decay settles on the sustain level and holds there until Release. Only a sustain
                // below kSilence ends the voice here.
                if (sustain < kSilence && voice.mEnv < kSilence)
                    voice.mStage = Stage::Idle;
                break;
            case Stage::Release:
                voice.mEnv *= releaseFactor;
                if (voice.mEnv < kSilence)
                    voice.mStage = Stage::Idle;
                break;
            case Stage::Idle:
                break;
            }
            if (voice.mStage == Stage::Idle)
            {
                // The voice is reset as it goes idle, and its remaining samples in this call are
                // skipped.
                voice = Voice();
                break;
            }
            // v2 is the filter's low-pass output.
            const float sample = v2 * voice.mEnv * gain;
            left[i] += sample * panLeft;
            right[i] += sample * panRight;
        }
    }

    // Volume and pan, ramped over the block (a voice's modulated pan only weighs its two sides).
    const float volume = mParams.Get(kVolume) * mParams.Get(kVolume);
    const float angle = 0.5f * kPi * std::min(std::max(mParams.Get(kPan), 0.0f), 1.0f);
    const float targetLeft = volume * std::cos(angle);
    const float targetRight = volume * std::sin(angle);
    if (!mGainsValid)
    {
        mGainLeft = targetLeft;
        mGainRight = targetRight;
        mGainsValid = true;
    }
    const float stepLeft = (targetLeft - mGainLeft) / static_cast<float>(count);
    const float stepRight = (targetRight - mGainRight) / static_cast<float>(count);
    // The gains step linearly from last call's values and reach the target on the final sample, so
    // volume and pan changes do not click.
    for (int i = 0; i < count; ++i)
    {
        mGainLeft += stepLeft;
        mGainRight += stepRight;
        left[i] *= mGainLeft;
        right[i] *= mGainRight;
    }
    // Setting the target exactly drops the rounding drift from the steps.
    mGainLeft = targetLeft;
    mGainRight = targetRight;
}

} // namespace DemoEngine
} // namespace Lumbra
