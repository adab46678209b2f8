// Plays a short phrase on the installed lumbra_vst3 bundle through our own VST3 host classes and writes it
// to a WAV file: a demonstration that the module loads, plays notes and follows parameter changes.
//
//   lumbra_demo_player [--bundle <path.vst3>] [--out <file.wav>]
//
// The bundle defaults to ~/.vst3/lumbra_vst3.vst3, the output to lumbra_demo.wav in the current folder.
// Prints the WAV file's path on success. Exit code 0 on success, 1 on any failure (a silent or non-finite
// rendering is a failure), 2 on a bad command line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basictools/SafeFile.h"
#include "log/CLog.h"
#include "platform/ModulePath.h"
#include "platform/vst3/HostProcessData.h"
#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using Velmaro::Platform::Vst3HostApplication;
using Velmaro::Platform::Vst3Module;
using Velmaro::Platform::Vst3PluginInstance;

namespace
{
constexpr double kSampleRate = 48000.0;
// Each process call renders at most kBlock samples. The 4.2 s phrase is 201600 samples, which is
// 787 full blocks and a last block of 128.
constexpr int32 kBlock = 256;
constexpr int kChannels = 2;

// Start and length are in seconds. Render truncates both to sample indices, so the note-on and the
// note-off each land in exactly one block.
struct Note
{
    double mStart; // seconds
    double mLength;
    int16 mPitch;
    float mVelocity;
};

// An arpeggio, then a held chord that rings out.
const std::vector<Note> kPhrase = {
    {0.00, 0.26, 60, 0.80f}, {0.30, 0.26, 64, 0.70f}, {0.60, 0.26, 67, 0.75f}, {0.90, 0.26, 72, 0.90f},
    {1.20, 0.26, 67, 0.70f}, {1.50, 0.26, 64, 0.65f}, {1.80, 1.50, 60, 0.80f}, {1.80, 1.50, 64, 0.70f},
    {1.80, 1.50, 67, 0.70f}, {1.80, 1.50, 71, 0.60f},
};
// The chord's note-offs fall at 3.3 s (1.8 + 1.5), so the extra 0.9 s records the release tail.
constexpr double kLength = 4.2;

// Returns exit code 1 after printing, so callers can write return Fail(...).
int Fail(const std::string& inText)
{
    std::fprintf(stderr, "lumbra_demo_player: %s\n", inText.c_str());
    return 1;
}

// Stops at the first zero or after 128 code units. Non-ASCII units become '?', so a title holding
// them never equals an ASCII name.
std::string Ascii(const String128 inText)
{
    std::string out;
    for (int i = 0; i < 128 && inText[i] != 0; ++i)
        out += inText[i] < 0x80 ? static_cast<char>(inText[i]) : '?';
    return out;
}

// Linear search by exact title, and the first match wins. On false, outId is left as the caller
// set it.
bool FindParameter(IEditController& inController, const char* inTitle, ParamID& outId)
{
    const int32 count = inController.getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        ParameterInfo info{};
        if (inController.getParameterInfo(i, info) == kResultOk && Ascii(info.title) == inTitle)
        {
            outId = info.id;
            return true;
        }
    }
    return false;
}

// Writes the low inBytes bytes, least significant first: 0x1234 with 2 bytes gives 0x34, 0x12.
void PutLE(std::string& ioBytes, uint32_t inValue, int inBytes)
{
    for (int i = 0; i < inBytes; ++i)
        ioBytes += static_cast<char>((inValue >> (8 * i)) & 0xFF);
}

// 16-bit PCM, interleaved.
std::string MakeWav(const std::vector<float>& inInterleaved, int inChannels, uint32_t inRate)
{
    // Two bytes per 16-bit sample. 4.2 s of stereo at 48 kHz is 403200 samples, or 806400 bytes.
    const uint32_t dataBytes = static_cast<uint32_t>(inInterleaved.size() * 2);
    std::string bytes;
    bytes.reserve(44 + dataBytes);
    bytes += "RIFF";
    // The RIFF size counts everything after its own 8-byte header: "WAVE" (4), the fmt chunk (24)
    // and the data header (8) make 36, plus the data.
    PutLE(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    PutLE(bytes, 16, 4);
    PutLE(bytes, 1, 2); // PCM
    PutLE(bytes, static_cast<uint32_t>(inChannels), 2);
    PutLE(bytes, inRate, 4);
    // Byte rate is rate × channels × 2: 48000 × 2 × 2 = 192000. The block align on the next line
    // is 4 bytes per stereo frame.
    PutLE(bytes, inRate * static_cast<uint32_t>(inChannels) * 2, 4);
    PutLE(bytes, static_cast<uint32_t>(inChannels) * 2, 2);
    PutLE(bytes, 16, 2);
    bytes += "data";
    PutLE(bytes, dataBytes, 4);
    for (float sample : inInterleaved)
    {
        // Clipping first keeps lround inside int16: 1.0 maps to 32767 and -1.0 to -32767.
        const float clipped = std::max(-1.0f, std::min(1.0f, sample));
        const auto value = static_cast<int16_t>(std::lround(clipped * 32767.0f));
        // The unsigned cast keeps the two's complement bits, so -1 is written as 0xFF 0xFF.
        PutLE(bytes, static_cast<uint16_t>(value), 2);
    }
    return bytes;
}

// Peak and sum of squares cover finite samples only. A single NaN or infinity clears mFinite.
struct Rendering
{
    std::vector<float> mSamples; // interleaved
    float mPeak = 0;
    double mSumSquares = 0;
    bool mFinite = true;
};

// Follows the VST3 order: bus arrangement, bus activation, setupProcessing, setActive,
// setProcessing, then the block loop, then teardown in reverse. A failed process call breaks the
// loop instead of returning, so teardown still runs.
bool Render(Vst3PluginInstance& ioInstance, ParamID inCutoff, ParamID inVolume, Rendering& outRendering,
            std::string& outError)
{
    IComponent& component = *ioInstance.Component();
    IAudioProcessor& processor = *ioInstance.Processor();
    IEditController& controller = *ioInstance.Controller();

    SpeakerArrangement stereo = SpeakerArr::kStereo;
    if (processor.setBusArrangements(nullptr, 0, &stereo, 1) != kResultOk)
    {
        outError = "the instrument refused a stereo output";
        return false;
    }
    // Both the stereo output and the event input are activated, so the note events below reach the
    // instrument.
    component.activateBus(kAudio, kOutput, 0, true);
    component.activateBus(kEvent, kInput, 0, true);
    ProcessSetup setup{kOffline, kSample32, kBlock, kSampleRate};
    if (processor.setupProcessing(setup) != kResultOk)
    {
        outError = "setupProcessing failed";
        return false;
    }
    if (component.setActive(true) != kResultOk)
    {
        outError = "setActive failed";
        return false;
    }
    processor.setProcessing(true);

    HostProcessData data;
    data.prepare(kBlock, 0, kChannels, kSampleRate);
    data.processMode = kOffline;
    data.context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    data.context.tempo = 120.0;
    data.context.timeSigNumerator = 4;
    data.context.timeSigDenominator = 4;

    const auto total = static_cast<int64>(kLength * kSampleRate);
    // Read once, before any change, so the step at 1.8 s is relative to the instrument's starting
    // volume.
    const ParamValue startVolume = controller.getParamNormalized(inVolume);
    bool ok = true;
    for (int64 position = 0; position < total && ok; position += kBlock)
    {
        // Equal to kBlock except on the last block, where only 201600 − 201472 = 128 samples
        // remain.
        const int32 samples = static_cast<int32>(std::min<int64>(kBlock, total - position));
        data.beginBlock(samples);
        data.context.projectTimeSamples = position;
        // At 120 bpm there are two quarter notes per second: position 96000 (2 s) gives 4.0.
        data.context.projectTimeMusic = position / kSampleRate * 2.0; // quarter notes at 120 bpm

        // Notes starting or ending inside this block.
        for (const Note& note : kPhrase)
        {
            // Blocks tile [0, total) without gaps, so each on and off index falls into exactly one
            // block. The four chord notes share one index, so they arrive at the same offset.
            const auto on = static_cast<int64>(note.mStart * kSampleRate);
            const auto off = static_cast<int64>((note.mStart + note.mLength) * kSampleRate);
            Event event{};
            event.busIndex = 0;
            if (on >= position && on < position + samples)
            {
                event.type = Event::kNoteOnEvent;
                event.sampleOffset = static_cast<int32>(on - position);
                // Channel 0, pitch, no tuning, velocity, no length, and note id -1. The note-off
                // below carries velocity 0, id -1 and no tuning.
                event.noteOn = NoteOnEvent{0, note.mPitch, 0.0f, note.mVelocity, 0, -1};
                data.inEvents.addEvent(event);
            }
            if (off >= position && off < position + samples)
            {
                event.type = Event::kNoteOffEvent;
                event.sampleOffset = static_cast<int32>(off - position);
                event.noteOff = NoteOffEvent{0, note.mPitch, 0.0f, -1, 0.0f};
                data.inEvents.addEvent(event);
            }
        }

        // The filter opens over the arpeggio and closes again over the chord; the chord comes in louder.
        const double t = position / kSampleRate;
        // Before 1.8 s the cutoff rises linearly from 0.45 to 0.9. After that it falls 0.25 per
        // second with a floor of 0.5: at t = 3.0 it is 0.6, and it reaches 0.5 at 3.4 s. One point
        // per block means a step every 256 samples.
        const double cutoff = t < 1.8 ? 0.45 + 0.45 * (t / 1.8) : std::max(0.5, 0.9 - 0.25 * (t - 1.8));
        int32 index = 0;
        if (IParamValueQueue* queue = data.inChanges.addParameterData(inCutoff, index))
            queue->addPoint(0, cutoff, index);
        // The controller is set to the same value, so the controller's view matches what the
        // processor receives.
        controller.setParamNormalized(inCutoff, cutoff);
        // True only for the block holding sample 86400 (1.8 × 48000), the block starting at 86272.
        // The volume therefore changes once, capped at 1.0.
        if (position <= static_cast<int64>(1.8 * kSampleRate) &&
            position + samples > static_cast<int64>(1.8 * kSampleRate))
        {
            const ParamValue louder = std::min(1.0, startVolume + 0.15);
            if (IParamValueQueue* queue = data.inChanges.addParameterData(inVolume, index))
                queue->addPoint(0, louder, index);
            controller.setParamNormalized(inVolume, louder);
        }

        if (processor.process(data) != kResultOk)
        {
            outError = "process failed at sample " + std::to_string(position);
            ok = false;
            break;
        }
        const float* left = data.outputChannel(0);
        const float* right = data.outputChannel(1);
        for (int32 s = 0; s < samples; ++s)
        {
            // Interleaves each frame as left, then right.
            for (const float v : {left[s], right[s]})
            {
                outRendering.mSamples.push_back(v);
                if (!std::isfinite(v))
                    outRendering.mFinite = false;
                else
                {
                    outRendering.mPeak = std::max(outRendering.mPeak, std::fabs(v));
                    outRendering.mSumSquares += static_cast<double>(v) * v;
                }
            }
        }
    }

    processor.setProcessing(false);
    component.setActive(false);
    return ok;
}
}

int main(int argc, char** argv)
{
    std::string bundle;
    std::string out = "lumbra_demo.wav";
    // A flag without a following value, or any unknown argument, exits with code 2. A repeated
    // flag overrides the earlier one.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--bundle") == 0 && i + 1 < argc)
            bundle = argv[++i];
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: %s [--bundle <path.vst3>] [--out <file.wav>]\n", argv[0]);
            return 2;
        }
    }
    if (bundle.empty())
    {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == 0)
            return Fail("HOME is not set; give the bundle with --bundle");
        bundle = std::string(home) + "/.vst3/lumbra_vst3.vst3";
    }

    // The nested scopes end the instance before the module is unloaded, and the module before the
    // host object.
    Rendering rendering;
    {
        Vst3HostApplication host("lumbra demo player");
        Vst3Module module;
        if (!module.Load(bundle))
            return Fail(module.GetError());
        PClassInfo2 info;
        if (!module.FindClass(kVstAudioEffectClass, info))
            return Fail("the bundle has no audio processor class: " + bundle);

        std::string error;
        bool rendered = false;
        {
            Vst3PluginInstance instance;
            if (!instance.Create(module.GetFactory(), info.cid, &host))
                return Fail("cannot start '" + std::string(info.name) + "': " + instance.GetError());
            ParamID cutoff = 0, volume = 0;
            if (!FindParameter(*instance.Controller(), "FilterCutoff", cutoff) ||
                !FindParameter(*instance.Controller(), "Volume", volume))
                return Fail("the instrument has no FilterCutoff or Volume parameter");
            rendered = Render(instance, cutoff, volume, rendering, error);
            // Destroyed before Unload, because the instance's code comes from the loaded module.
            instance.Destroy();
        }
        module.Unload();
        if (!rendered)
            return Fail(error);
    }

    if (!rendering.mFinite)
        return Fail("the rendering holds non-finite samples");
    // Computed over both channels together. All samples are finite here, since mFinite was checked
    // first.
    const double rms = rendering.mSamples.empty() ? 0.0 : std::sqrt(rendering.mSumSquares / rendering.mSamples.size());
    // A peak at or below 0.001, about -60 dBFS, counts as silence.
    if (!(rendering.mPeak > 1.0e-3f))
        return Fail("the rendering is silent (peak " + std::to_string(rendering.mPeak) + ")");

    if (!Velmaro::ReplaceFileWith(out, MakeWav(rendering.mSamples, kChannels, static_cast<uint32_t>(kSampleRate)), {},
                                  "demo"))
        return Fail("cannot write " + out);
    const std::string resolved = Velmaro::Platform::CanonicalPath(out);
    // If CanonicalPath returns an empty string, the path is reported as given.
    const std::string path = resolved.empty() ? out : resolved;
    // Statistics go to stderr and only the path goes to stdout, so a script can capture the path
    // alone.
    std::fprintf(stderr, "lumbra_demo_player: %.1f s, %d notes, peak %.3f, rms %.4f\n", kLength,
                 static_cast<int>(kPhrase.size()), rendering.mPeak, rms);
    std::printf("%s\n", path.c_str());
    CLog::Kill();
    return 0;
}
