// Parameters of the demo engine, in the index order the engine reports them through GetParameterInfo.
//
// A contents file binds its parameters to these by name. Continuous parameters take a normalized value
// in 0..1; list parameters (value count n > 0) take item k as k / (n - 1). The oscillator parameters
// repeat per oscillator with the prefix "Osc1_" / "Osc2_", the way a repeated block names them; so do the
// modulation slots, "Osc<o>_Mod<s>_" with slots counted from 1.
#pragma once

#include <array>
#include <cstdint>

namespace Lumbra
{
namespace DemoEngine
{

// One modulation matrix per oscillator, each of kModSlots slots.
constexpr std::uint32_t kModMatrices = 2;
constexpr std::uint32_t kModSlots = 8;

// The parameters of one slot, in id order.
enum ModSlotParam : std::uint32_t
{
    kModSource = 0,  // ModSource items
    kModDestination, // ModDestination items
    kModAmount,      // -1..+1 as 0..1; 0.5 is none
    kModQuantize,    // 2 values: on rounds the slot's pitch modulation to whole semitones
    kModParamsPerSlot
};

enum ModSource : int
{
    kSourceNone = 0,
    kSourceLfo,      // shared sine, -1..1
    kSourceVelocity, // 0..1
    kSourceEnvelope, // the voice's amplitude envelope, 0..1
    kSourceKey,      // (note - 60) / 60, about -1..1
    kModSourceCount
};

enum ModDestination : int
{
    kDestinationNone = 0,
    kDestinationPitch,  // the matrix's oscillator; 1 is 24 semitones
    kDestinationLevel,  // the matrix's oscillator level
    kDestinationCutoff, // the voice's filter cutoff, in its normalized scale
    kDestinationPan,    // the voice's balance; 1 is fully right, -1 fully left
    kModDestinationCount
};

constexpr std::uint32_t kModParamCount = kModMatrices * kModSlots * kModParamsPerSlot;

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
    // The modulation matrices, matrix after matrix, slot-major inside each (see ModParam).
    kModFirst,
    kParamCount = kModFirst + kModParamCount
};

constexpr std::uint32_t ModParam(std::uint32_t matrix, std::uint32_t slot, ModSlotParam k)
{
    return kModFirst + (matrix * kModSlots + slot) * kModParamsPerSlot + k;
}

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

// Names of the modulation parameters, built at compile time: "Osc1_Mod1_Src" ... "Osc2_Mod8_Quantize".
struct ModParamNames
{
    char mText[kModParamCount][24];
};

constexpr ModParamNames MakeModParamNames()
{
    ModParamNames names{};
    const char* const suffixes[kModParamsPerSlot] = {"Src", "Dst", "Amount", "Quantize"};
    for (std::uint32_t i = 0; i < kModParamCount; ++i)
    {
        const std::uint32_t slot = i / kModParamsPerSlot % kModSlots + 1;
        char* out = names.mText[i];
        int n = 0;
        const auto put = [&](const char* text) {
            while (*text != '\0')
                out[n++] = *text++;
        };
        put("Osc");
        out[n++] = static_cast<char>('1' + i / (kModSlots * kModParamsPerSlot));
        put("_Mod");
        out[n++] = static_cast<char>('0' + slot);
        out[n++] = '_';
        put(suffixes[i % kModParamsPerSlot]);
    }
    return names;
}

inline constexpr ModParamNames kModParamNames = MakeModParamNames();
static_assert(kModMatrices <= 9 && kModSlots <= 9, "one digit per number in the names");

constexpr ParamSpec ModParamSpec(std::uint32_t i)
{
    switch (static_cast<ModSlotParam>(i % kModParamsPerSlot))
    {
    case kModSource:
        return {kModParamNames.mText[i], kModSourceCount, 0.0f};
    case kModDestination:
        return {kModParamNames.mText[i], kModDestinationCount, 0.0f};
    case kModAmount:
        return {kModParamNames.mText[i], 0, 0.5f};
    default:
        return {kModParamNames.mText[i], 2, 0.0f};
    }
}

// The fixed parameters below, then the modulation parameters.
constexpr ParamSpec kFixedParamSpecs[kModFirst] = {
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
static_assert(kFixedParamSpecs[kModFirst - 1].mName != nullptr, "one spec per fixed parameter");

constexpr std::array<ParamSpec, kParamCount> MakeParamSpecs()
{
    std::array<ParamSpec, kParamCount> specs{};
    for (std::uint32_t i = 0; i < kModFirst; ++i)
        specs[i] = kFixedParamSpecs[i];
    for (std::uint32_t i = 0; i < kModParamCount; ++i)
        specs[kModFirst + i] = ModParamSpec(i);
    return specs;
}

inline constexpr std::array<ParamSpec, kParamCount> kParamSpecs = MakeParamSpecs();

} // namespace DemoEngine
} // namespace Lumbra
