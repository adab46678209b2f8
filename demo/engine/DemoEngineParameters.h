// Parameters of the demo engine, in the index order the engine reports them through GetParameterInfo.
//
// A contents file binds its parameters to these by name. Continuous parameters take a normalized value
// in 0..1; list parameters (value count n > 0) take item k as k / (n - 1). The oscillator parameters
// repeat per oscillator with the prefix "Osc1_" / "Osc2_", the way a repeated block names them.
#pragma once

#include <cstdint>

namespace Lumbra
{
namespace DemoEngine
{

enum ParamIndex : std::uint32_t
{
    kOsc1Wave = 0, // 4 values: sine, saw, square, triangle
    kOsc1Coarse,   // -24..+24 semitones, whole steps; 0.5 is no transposition
    kOsc1Fine,     // -50..+50 cents; 0.5 is none
    kOsc1Level,    // gain 0..1
    kOsc2Wave,
    kOsc2Coarse,
    kOsc2Fine,
    kOsc2Level,
    kFilterCutoff,    // 20 Hz * 1000^x, i.e. 20 Hz..20 kHz (kept below the Nyquist frequency)
    kFilterResonance, // Q = 0.5 * 40^x, i.e. 0.5..20
    kAmpAttack,       // 1 ms * 10000^x, i.e. 1 ms..10 s
    kAmpDecay,        // same scale; time to settle on the sustain level
    kAmpSustain,      // level 0..1
    kAmpRelease,      // same scale; a released voice is silent after this time
    kVolume,          // gain x^2
    kPan,             // equal-power pan, 0.5 is centre
    kVelocitySens,    // 0: velocity ignored, 1: gain follows velocity fully
    kPolyphony,       // 16 values: item k allows k + 1 voices; further notes steal a voice
    kBendRange,       // 25 values: item k is a range of k semitones
    kPitchBend,       // 0..1, 0.5 is no bend (what a host's pitch-bend controller parameter sends)
    kSustain,         // pedal: down from 0.5
    kAllNotesOff,     // a rise to 0.5 or more releases every note
    kActiveVoices,    // output: number of sounding voices, reported when it changes
    kStatus,          // output message: DemoStatus, sent after a block that started notes
    kNoteTuning,      // input message: 128 floats, offset of each MIDI note in cents (0 = equal temperament)
    kZoneLow,         // key zone over the shown keys (see InKeyZone); 0 lets every lower note through
    kZoneHigh,        // 1 lets every higher note through
    kOutputLevel,     // output: peak amplitude of the last report period, linear (1 is full scale)
    kKeyFirst,        // one parameter per shown key: velocity / 127 plays the note, 0 releases it
    // Input message: 4 bytes naming the sound, kept and sent back as an output message once received.
    kSoundTag = kKeyFirst + 25,
    kParamCount
};

// The keys that have a parameter: the range the demo skin's keyboard shows.
constexpr int kKeyFirstNote = 48;
constexpr int kKeyCount = static_cast<int>(kSoundTag - kKeyFirst);

// The zone values are positions across the shown keys; a note is inside when its key's centre lies
// between them. Notes off the shown range pass only while the zone is open on their side.
constexpr bool InKeyZone(int note, float low, float high)
{
    const float position = (static_cast<float>(note - kKeyFirstNote) + 0.5f) / static_cast<float>(kKeyCount);
    return (low <= 0.0f || position >= low) && (high >= 1.0f || position <= high);
}

enum Waveform : int
{
    kSine = 0,
    kSaw,
    kSquare,
    kTriangle,
    kWaveformCount
};

constexpr int kMaxVoices = 16;
constexpr std::uint64_t kNoteTuningSize = 128 * sizeof(float);
constexpr std::uint64_t kSoundTagSize = 4;

// Bytes of the kStatus message.
struct DemoStatus
{
    std::int32_t mLastNote; // pitch of the last note started
    std::int32_t mNoteOns;  // notes started since initialisation
};
static_assert(sizeof(DemoStatus) == 8, "status message layout");

struct ParamSpec
{
    const char* mName;
    std::int32_t mValuesNb;
    float mDefault; // normalized
};

constexpr ParamSpec kParamSpecs[kParamCount] = {
    {"Osc1_Wave", kWaveformCount, 1.0f / 3.0f},
    {"Osc1_Coarse", 0, 0.5f},
    {"Osc1_Fine", 0, 0.5f},
    {"Osc1_Level", 0, 0.8f},
    {"Osc2_Wave", kWaveformCount, 2.0f / 3.0f},
    {"Osc2_Coarse", 0, 0.25f},
    {"Osc2_Fine", 0, 0.5f},
    {"Osc2_Level", 0, 0.0f},
    {"FilterCutoff", 0, 0.8f},
    {"FilterResonance", 0, 0.1f},
    {"AmpAttack", 0, 0.1f},
    {"AmpDecay", 0, 0.5f},
    {"AmpSustain", 0, 0.7f},
    {"AmpRelease", 0, 0.4f},
    {"Volume", 0, 0.7f},
    {"Pan", 0, 0.5f},
    {"VelocitySens", 0, 0.5f},
    {"Polyphony", kMaxVoices, 1.0f},
    {"BendRange", 25, 2.0f / 24.0f},
    {"PitchBend", 0, 0.5f},
    {"Sustain", 0, 0.0f},
    {"AllNotesOff", 0, 0.0f},
    {"ActiveVoices", 0, 0.0f},
    {"Status", 0, 0.0f},
    {"NoteTuning", 0, 0.0f},
    {"ZoneLow", 0, 0.0f},
    {"ZoneHigh", 0, 1.0f},
    {"OutputLevel", 0, 0.0f},
    {"Key48", 0, 0.0f},
    {"Key49", 0, 0.0f},
    {"Key50", 0, 0.0f},
    {"Key51", 0, 0.0f},
    {"Key52", 0, 0.0f},
    {"Key53", 0, 0.0f},
    {"Key54", 0, 0.0f},
    {"Key55", 0, 0.0f},
    {"Key56", 0, 0.0f},
    {"Key57", 0, 0.0f},
    {"Key58", 0, 0.0f},
    {"Key59", 0, 0.0f},
    {"Key60", 0, 0.0f},
    {"Key61", 0, 0.0f},
    {"Key62", 0, 0.0f},
    {"Key63", 0, 0.0f},
    {"Key64", 0, 0.0f},
    {"Key65", 0, 0.0f},
    {"Key66", 0, 0.0f},
    {"Key67", 0, 0.0f},
    {"Key68", 0, 0.0f},
    {"Key69", 0, 0.0f},
    {"Key70", 0, 0.0f},
    {"Key71", 0, 0.0f},
    {"Key72", 0, 0.0f},
    {"SoundTag", 0, 0.0f},
};
static_assert(kParamSpecs[kParamCount - 1].mName != nullptr, "one spec per parameter");

} // namespace DemoEngine
} // namespace Lumbra
