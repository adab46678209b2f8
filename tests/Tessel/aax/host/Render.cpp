// What the AAX test host plays and what it keeps of a render: notes, phrases, levels and WAV files.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/Tessel/aax/host/AaxHost.h"

namespace AaxTest
{
// Appends a note-on (status 0x90, MIDI channel 1) and its note-off (0x80, release velocity 64) at
// onSample + lengthSamples; the two go on the end of events, so events are not kept sorted by
// sample.
void AddNote(std::vector<MidiEvent>& events, int64_t onSample, int64_t lengthSamples, uint8_t pitch, uint8_t velocity)
{
    MidiEvent on;
    on.sample = onSample;
    on.bytes[0] = 0x90;
    on.bytes[1] = pitch;
    on.bytes[2] = velocity;
    events.push_back(on);
    MidiEvent off;
    off.sample = onSample + lengthSamples;
    off.bytes[0] = 0x80;
    off.bytes[1] = pitch;
    off.bytes[2] = 64;
    events.push_back(off);
}

// At 48000 Hz the four arpeggio notes start at samples 0, 12000, 24000 and 36000 and last 10560
// samples each; the three chord notes then start together at 48000 and last 38400; at() truncates
// toward zero.
std::vector<MidiEvent> DefaultPhrase(float sampleRate)
{
    const auto at = [&](double seconds) { return static_cast<int64_t>(seconds * sampleRate); };
    std::vector<MidiEvent> events;
    const uint8_t arpeggio[] = {60, 64, 67, 72};
    for (int i = 0; i < 4; ++i)
        AddNote(events, at(0.25 * i), at(0.22), arpeggio[i], 100);
    for (const uint8_t pitch : {60, 64, 67})
        AddNote(events, at(1.0), at(0.8), pitch, 90);
    return events;
}

// Reads comma-separated notes of the form pitch:onMs:lengthMs[:velocity], with velocity 100 when
// left out; "60:0:500" at 48000 Hz gives a note on at sample 0 lasting 24000. The result replaces
// events only when every item parses and there is at least one.
bool ParseNotes(const std::string& text, float sampleRate, std::vector<MidiEvent>& events)
{
    std::vector<MidiEvent> parsed;
    size_t start = 0;
    // An empty text, or an empty item after a trailing comma, reads no value and so fails the
    // count check below.
    while (start <= text.size())
    {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long values[4] = {0, 0, 0, 100};
        int count = 0;
        const char* cursor = item.c_str();
        // strtol accepts leading spaces and a sign, so a negative value is caught by the value < 0
        // test; a colon leads on to the next value and any other character rejects the text.
        while (*cursor != '\0' && count < 4)
        {
            char* end = nullptr;
            const long value = std::strtol(cursor, &end, 10);
            if (end == cursor || value < 0)
                return false;
            values[count++] = value;
            cursor = end;
            if (*cursor == ':')
                ++cursor;
            else if (*cursor != '\0')
                return false;
        }
        // A fifth value leaves the cursor short of the end and is refused; pitch and velocity must
        // fit 0 to 127 and the length must be positive, while an onset of 0 is allowed.
        if (*cursor != '\0' || count < 3 || values[0] > 127 || values[3] > 127 || values[2] <= 0)
            return false;
        // Milliseconds to samples, truncated: 250 ms at 44100 Hz gives 11025.
        const auto samples = [&](long ms) {
            return static_cast<int64_t>(static_cast<double>(ms) * sampleRate / 1000.0);
        };
        AddNote(parsed, samples(values[1]), samples(values[2]), static_cast<uint8_t>(values[0]),
                static_cast<uint8_t>(values[3]));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parsed.empty())
        return false;
    events = std::move(parsed);
    return true;
}

// Square root of the mean of the squared samples, e.g. {0.5, -0.5} gives 0.5; a missing or empty
// channel gives 0.
double Recording::Rms(size_t channel) const
{
    if (channel >= channels.size() || channels[channel].empty())
        return 0.0;
    double sum = 0.0;
    for (const float sample : channels[channel])
        sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(channels[channel].size()));
}

// Largest absolute sample, 0 for a missing channel; std::max keeps the old peak when a sample is
// NaN, since its < comparison is false.
double Recording::Peak(size_t channel) const
{
    double peak = 0.0;
    if (channel < channels.size())
        for (const float sample : channels[channel])
            peak = std::max(peak, std::fabs(static_cast<double>(sample)));
    return peak;
}

// True when there are no channels; false on the first NaN or infinity in any channel.
bool Recording::AllFinite() const
{
    for (const auto& channel : channels)
        for (const float sample : channel)
            if (!std::isfinite(sample))
                return false;
    return true;
}

namespace
{
// Little-endian: 0x1234 is written as 0x34 then 0x12.
void Put16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
} // namespace

// A channelCount of 0 writes every channel, a larger one is capped at the recording's count;
// channel 0 sets the frame count, so longer channels are cut and shorter ones padded with zeros.
// On failure error is set and false returned.
bool WriteWav(const std::string& path, const Recording& recording, size_t channelCount, WavFormat format,
              std::string& error)
{
    const size_t channels =
        channelCount == 0 ? recording.channels.size() : std::min(channelCount, recording.channels.size());
    if (channels == 0)
    {
        error = "nothing to write";
        return false;
    }
    const size_t frames = recording.channels[0].size();
    const bool isFloat = format == WavFormat::kFloat32;
    const uint16_t bytesPerSample = isFloat ? 4 : 2;
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * channels * bytesPerSample;
    // Keeps data plus header within the 32-bit RIFF size field.
    if (dataBytes > 0xFFFFFF00ULL)
    {
        error = "too long for a WAVE file";
        return false;
    }
    const auto rate = static_cast<uint32_t>(std::lround(recording.sampleRate));
    std::string bytes;
    // A float file's format chunk carries an (empty) extension size and is followed by a "fact" chunk, as
    // readers of non-PCM files expect.
    const uint32_t formatBytes = isFloat ? 18 : 16;
    const uint32_t factBytes = isFloat ? 12 : 0;
    // 12 for RIFF and WAVE, 8 for the fmt chunk header, then the format body, the fact chunk and 8
    // for the data header: 44 bytes for PCM, 58 for float.
    const uint32_t headerBytes = 12 + 8 + formatBytes + factBytes + 8;
    bytes.reserve(headerBytes + static_cast<size_t>(dataBytes));
    bytes += "RIFF";
    Put32(bytes, static_cast<uint32_t>(headerBytes - 8 + dataBytes));
    bytes += "WAVEfmt ";
    Put32(bytes, formatBytes);
    Put16(bytes, isFloat ? 3 : 1); // IEEE float or PCM
    Put16(bytes, static_cast<uint16_t>(channels));
    Put32(bytes, rate);
    // Byte rate: for stereo 16-bit PCM at 48000 Hz, 48000 × 2 × 2 = 192000.
    Put32(bytes, rate * static_cast<uint32_t>(channels) * bytesPerSample);
    Put16(bytes, static_cast<uint16_t>(channels * bytesPerSample));
    Put16(bytes, static_cast<uint16_t>(bytesPerSample * 8));
    if (isFloat)
    {
        Put16(bytes, 0);
        bytes += "fact";
        Put32(bytes, 4);
        Put32(bytes, static_cast<uint32_t>(frames));
    }
    bytes += "data";
    Put32(bytes, static_cast<uint32_t>(dataBytes));
    for (size_t frame = 0; frame < frames; ++frame)
        for (size_t c = 0; c < channels; ++c)
        {
            const float sample = frame < recording.channels[c].size() ? recording.channels[c][frame] : 0.f;
            if (isFloat)
            {
                uint32_t word = 0;
                std::memcpy(&word, &sample, sizeof word);
                Put32(bytes, word);
            }
            else
            {
                // Non-finite samples become 0 and the rest are clamped to [-1, 1] before scaling,
                // e.g. 0.5 → lround(16383.5) = 16384; going through int16_t gives the
                // two's-complement bits Put16 writes.
                const float clipped = std::isfinite(sample) ? std::max(-1.f, std::min(1.f, sample)) : 0.f;
                Put16(bytes, static_cast<uint16_t>(static_cast<int16_t>(std::lround(clipped * 32767.f))));
            }
        }
    // The whole image is built first and written with one fwrite.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        error = "cannot write " + path;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
    {
        // A short write or a failed close removes the partial file.
        std::remove(path.c_str());
        error = "cannot write " + path + " whole";
        return false;
    }
    return true;
}
} // namespace AaxTest
