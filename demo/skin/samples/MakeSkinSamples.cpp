// Writes the demo skin's sample sounds: lumbra_skin_samples <folder>
// A few short mono WAV files of different lengths, synthesised here, for the skin's file navigator and
// waveform viewer. Noise comes from a fixed seed, so every build writes the same files.

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kTwoPi = 2.0 * juce::MathConstants<double>::pi;

struct Sample
{
    std::string mName;
    double mSeconds;
    // The signal at a time in seconds; noise draws from the generator given.
    std::function<float(double, juce::Random&)> mSignal;
};

float Bell(double inTime, juce::Random& /*ioNoise*/)
{
    const double partials[][2] = {{1.0, 1.0}, {2.76, 0.5}, {5.40, 0.25}, {8.93, 0.12}};
    double sum = 0.0;
    for (const auto& partial : partials)
        sum += partial[1] * std::exp(-inTime * 2.5 * partial[0]) * std::sin(kTwoPi * 523.25 * partial[0] * inTime);
    return static_cast<float>(0.45 * sum);
}

float Kick(double inTime, juce::Random& /*ioNoise*/)
{
    // The pitch falls from 150 Hz towards 45 Hz; the phase is the integral of that frequency.
    const double phase = kTwoPi * (45.0 * inTime + (150.0 - 45.0) / 18.0 * (1.0 - std::exp(-18.0 * inTime)));
    return static_cast<float>(0.9 * std::exp(-inTime * 7.0) * std::sin(phase));
}

float NoiseBurst(double inTime, juce::Random& ioNoise)
{
    return static_cast<float>(0.7 * std::exp(-inTime * 14.0) * (ioNoise.nextDouble() * 2.0 - 1.0));
}

float Pad(double inTime, juce::Random& /*ioNoise*/)
{
    const double seconds = 2.4;
    const double envelope = std::min({1.0, inTime / 0.6, (seconds - inTime) / 0.8});
    double sum = 0.0;
    for (const double detune : {0.997, 1.0, 1.004})
    {
        const double cycles = 220.0 * detune * inTime;
        sum += 2.0 * (cycles - std::floor(cycles)) - 1.0;
    }
    return static_cast<float>(0.22 * std::max(0.0, envelope) * sum);
}

float Pluck(double inTime, juce::Random& /*ioNoise*/)
{
    const double cycles = 330.0 * inTime;
    const double square = cycles - std::floor(cycles) < 0.5 ? 1.0 : -1.0;
    const double sine = std::sin(kTwoPi * cycles);
    const double brightness = std::exp(-inTime * 9.0);
    return static_cast<float>(0.6 * std::exp(-inTime * 4.0) * (brightness * square + (1.0 - brightness) * sine));
}

bool Write(const juce::File& inFolder, const Sample& inSample)
{
    const juce::File file = inFolder.getChildFile(juce::String::fromUTF8(inSample.mName.c_str()));
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), kRate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream from here on.
    static_cast<void>(stream.release());
    const auto count = static_cast<int>(inSample.mSeconds * kRate);
    juce::AudioBuffer<float> buffer(1, count);
    juce::Random noise(20261214);
    for (int i = 0; i < count; ++i)
        buffer.setSample(0, i, juce::jlimit(-1.0f, 1.0f, inSample.mSignal(i / kRate, noise)));
    return writer->writeFromAudioSampleBuffer(buffer, 0, count);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <samples folder>\n", argv[0]);
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (!folder.createDirectory())
    {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const std::vector<Sample> samples = {
        {"bell.wav", 1.6, Bell}, {"kick.wav", 0.5, Kick},   {"noise_burst.wav", 0.3, NoiseBurst},
        {"pad.wav", 2.4, Pad},   {"pluck.wav", 0.9, Pluck},
    };
    for (const Sample& sample : samples)
    {
        if (!Write(folder, sample))
        {
            std::fprintf(stderr, "cannot write %s\n", sample.mName.c_str());
            return 1;
        }
    }
    std::printf("%zu samples written to %s\n", samples.size(), folder.getFullPathName().toRawUTF8());
    return 0;
}
