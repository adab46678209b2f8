// aax_test_host: the project's AAX test host on the command line (a test tool, not shipped).
//   aax_test_host describe <module>
//   aax_test_host render <module> --out file.wav [--blocks N] [--block-size N] [--rate R] [--notes LIST]
//                 [--pcm16] [--bypass] [--param ID=VALUE]...
//   aax_test_host chunk <module>
//   aax_test_host editor <module> --screenshot file.png [--wait MS] [--width W --height H]
// Exit status 0 on success; 1 with a message on standard error otherwise.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/Tessel/aax/host/AaxHost.h"

namespace
{
using namespace AaxTest;

int Fail(const std::string& message)
{
    // Returns 1 so that callers can pass it straight back as the exit status.
    std::fprintf(stderr, "aax_test_host: %s\n", message.c_str());
    return 1;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: aax_test_host describe <module>\n"
                 "       aax_test_host render <module> --out file.wav [--blocks N] [--block-size N] [--rate R]\n"
                 "                     [--notes pitch:startMs:lengthMs[:velocity],...] [--pcm16] [--bypass]\n"
                 "                     [--param ID=VALUE]...\n"
                 "       aax_test_host chunk <module>\n"
                 "       aax_test_host editor <module> --screenshot file.png [--wait MS] [--width W] [--height H]\n");
    return 1;
}

// The options after the module: "--name value" pairs and lone flags.
struct Options
{
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> flags;

    const std::string* Get(const std::string& name) const
    {
        // Returns the last occurrence, so "--out a --out b" uses b. The pointer stays valid only
        // while values is unchanged.
        const std::string* found = nullptr;
        for (const auto& value : values)
            if (value.first == name)
                found = &value.second;
        return found;
    }
    bool Has(const std::string& flag) const
    {
        for (const auto& f : flags)
            if (f == flag)
                return true;
        return false;
    }
};

bool ParseOptions(int argc, char** argv, int first, const std::vector<std::string>& flagNames, Options& options,
                  std::string& error)
{
    // Every argument must start with "--". Names in flagNames stand alone, and any other name
    // takes the next argument as its value even if that starts with "--": "--blocks --pcm16" gives
    // --blocks the value "--pcm16".
    for (int i = first; i < argc; ++i)
    {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0)
        {
            error = "unexpected argument " + name;
            return false;
        }
        bool isFlag = false;
        for (const auto& flag : flagNames)
            isFlag = isFlag || flag == name;
        if (isFlag)
        {
            options.flags.push_back(name);
            continue;
        }
        if (i + 1 >= argc)
        {
            error = name + " needs a value";
            return false;
        }
        options.values.emplace_back(name, argv[++i]);
    }
    return true;
}

// A whole positive number within [low, high].
bool ReadNumber(const Options& options, const std::string& name, long low, long high, long& value, std::string& error)
{
    const std::string* text = options.Get(name);
    // An absent option succeeds and leaves value untouched, so the caller's default stays.
    if (text == nullptr)
        return true;
    char* end = nullptr;
    // strtol accepts leading spaces and a sign, but trailing text such as "12x" leaves end short
    // of the terminator and fails.
    const long read = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || read < low || read > high)
    {
        error = name + " takes a number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    value = read;
    return true;
}

// An instance whose effect publishes nothing but the master bypass hosts no plug-in (not found, or refused).
bool HostsAPlugIn(const AaxInstance& instance, std::string& error)
{
    if (!instance.IsValid() || !instance.Error().empty())
    {
        error = instance.Error();
        return false;
    }
    // With one ID or none, only the master bypass or nothing is published, so it counts as no
    // plug-in.
    if (instance.ParameterIDs().size() <= 1)
    {
        error = "the module hosts no plug-in (not found or refused: see its log, \"VST file not found on\" and "
                "\"WARNING !!!\" lines)";
        return false;
    }
    return true;
}

bool LoadModule(const AaxModule& module, std::string& error)
{
    if (!module.IsLoaded())
    {
        error = module.Error();
        return false;
    }
    // A module that loads but whose description entry fails is refused here.
    if (module.GetDescription().result != Velmaro::Aax::kSuccess)
    {
        error = "GetEffectDescriptions failed with " + std::to_string(module.GetDescription().result);
        return false;
    }
    return true;
}

std::string FourChars(uint32_t id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = static_cast<char>((id >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

int Describe(const std::string& path)
{
    AaxModule module(path);
    if (!module.IsLoaded())
        return Fail(module.Error());
    // The recorded lines print even when the entry failed, and the exit status follows its result.
    std::fputs(module.GetDescription().Text().c_str(), stdout);
    std::printf("result %d\n", module.GetDescription().result);
    return module.GetDescription().result == Velmaro::Aax::kSuccess ? 0 : 1;
}

int Render(const std::string& path, const Options& options)
{
    std::string error;
    // -1 means "not given", so the block count is derived from the rate below.
    long blocks = -1;
    long blockSize = 256;
    long rate = 48000;
    if (!ReadNumber(options, "--blocks", 1, 100000, blocks, error) ||
        !ReadNumber(options, "--block-size", 1, 8192, blockSize, error) ||
        !ReadNumber(options, "--rate", 8000, 384000, rate, error))
        return Fail(error);
    const std::string* out = options.Get("--out");
    if (out == nullptr)
        return Fail("render needs --out file.wav");
    const auto sampleRate = static_cast<float>(rate);
    std::vector<MidiEvent> events = DefaultPhrase(sampleRate);
    if (const std::string* notes = options.Get("--notes"))
        if (!ParseNotes(*notes, sampleRate, events))
            return Fail("--notes: expected pitch:startMs:lengthMs[:velocity],...");
    if (blocks < 0) // about two and a half seconds
        blocks = static_cast<long>(2.5 * rate / static_cast<double>(blockSize)) + 1;

    AaxModule module(path);
    if (!LoadModule(module, error))
        return Fail(error);
    InstanceSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = static_cast<int32_t>(blockSize);
    AaxInstance instance(module, settings);
    if (!HostsAPlugIn(instance, error))
        return Fail(error);
    // Parameters apply in command-line order, so a later value for the same ID overrides an
    // earlier one.
    for (const auto& value : options.values)
    {
        if (value.first != "--param")
            continue;
        const size_t equals = value.second.find('=');
        char* end = nullptr;
        const double normalized =
            equals == std::string::npos ? 0.0 : std::strtod(value.second.c_str() + equals + 1, &end);
        if (equals == std::string::npos || end == nullptr || *end != '\0' || normalized < 0.0 || normalized > 1.0)
            return Fail("--param takes ID=VALUE with VALUE from 0 to 1");
        const std::string id = value.second.substr(0, equals);
        // An unknown ID reads back negative and stops the render before anything is set.
        if (instance.GetParameter(id) < 0.0)
            return Fail("no parameter " + id);
        instance.SetParameter(id, normalized);
    }
    if (options.Has("--bypass"))
        instance.SetBypass(true);

    Recording recording;
    if (!instance.Render(static_cast<int>(blocks), events, recording))
        return Fail(instance.Error());
    if (!WriteWav(*out, recording, 0, options.Has("--pcm16") ? WavFormat::kPcm16 : WavFormat::kFloat32, error))
        return Fail(error);
    std::printf("rendered %ld blocks of %ld samples at %ld Hz into %s\n", blocks, blockSize, rate, out->c_str());
    for (size_t c = 0; c < recording.channels.size(); ++c)
        std::printf("channel %zu rms %.6f peak %.6f\n", c, recording.Rms(c), recording.Peak(c));
    // The check comes after the file is written, so a failing render still leaves its WAV behind.
    if (!recording.AllFinite())
        return Fail("the outputs hold NaN or infinite samples");
    return 0;
}

int Chunk(const std::string& path)
{
    std::string error;
    AaxModule module(path);
    if (!LoadModule(module, error))
        return Fail(error);
    // Built with default settings, for the state chunk only.
    AaxInstance instance(module);
    if (!HostsAPlugIn(instance, error))
        return Fail(error);
    std::printf("chunks");
    for (const uint32_t id : instance.ChunkIDs())
        std::printf(" '%s'", FourChars(id).c_str());
    std::printf("\n");
    std::vector<uint8_t> record;
    const Velmaro::Aax::Result got = instance.GetChunk(LumbChunkID(), record);
    if (got != Velmaro::Aax::kSuccess)
        return Fail("GetChunk('Lumb') failed with " + std::to_string(got));
    std::printf("'Lumb' size %d\n", AaxInstance::ChunkSize(record));

    // Round trip into a second instance. A plug-in may write its state differently each time it is asked, so
    // differing bytes are shown, not failed.
    AaxInstance second(module);
    // The second instance is checked only for validity, since the first one has already proved
    // that the module hosts a plug-in.
    if (!second.IsValid())
        return Fail(second.Error());
    const Velmaro::Aax::Result set = second.SetChunk(LumbChunkID(), record);
    if (set != Velmaro::Aax::kSuccess)
        return Fail("SetChunk('Lumb') into a second instance failed with " + std::to_string(set));
    std::vector<uint8_t> again;
    const Velmaro::Aax::Result gotAgain = second.GetChunk(LumbChunkID(), again);
    if (gotAgain != Velmaro::Aax::kSuccess)
        return Fail("GetChunk('Lumb') of the second instance failed with " + std::to_string(gotAgain));
    // Only the data after each header is compared.
    const bool same = AaxInstance::ChunkBytes(again) == AaxInstance::ChunkBytes(record);
    std::printf("round trip: restored, size again %d, bytes %s\n", AaxInstance::ChunkSize(again),
                same ? "the same" : "different");
    return 0;
}

int Editor(const std::string& path, const Options& options)
{
    std::string error;
    long wait = 1000;
    long width = 1000;
    long height = 700;
    if (!ReadNumber(options, "--wait", 0, 60000, wait, error) ||
        !ReadNumber(options, "--width", 16, 8192, width, error) ||
        !ReadNumber(options, "--height", 16, 8192, height, error))
        return Fail(error);
    const std::string* screenshot = options.Get("--screenshot");
    if (screenshot == nullptr)
        return Fail("editor needs --screenshot file.png");
    AaxModule module(path);
    if (!LoadModule(module, error))
        return Fail(error);
    AaxInstance instance(module);
    if (!HostsAPlugIn(instance, error))
        return Fail(error);
    HostWindow window(static_cast<int>(width), static_cast<int>(height));
    if (!window.IsOpen())
        return Fail(window.Error());
    AaxEditor editor(module, instance, &window);
    if (!editor.IsValid() || !editor.Error().empty())
        return Fail(editor.Error());
    Velmaro::Aax::Point before;
    editor.GetViewSize(before);
    if (editor.Open() != Velmaro::Aax::kSuccess)
        return Fail("SetViewContainer failed");
    Velmaro::Aax::Point size;
    editor.GetViewSize(size);
    std::printf("view size %.0f x %.0f\n", size.horizontal, size.vertical);
    // Waits for the given milliseconds before the window is captured.
    editor.RunTimer(static_cast<int>(wait));
    if (!window.SavePng(*screenshot, error))
        return Fail(error);
    std::printf("screenshot %s\n", screenshot->c_str());
    // The exit status also depends on closing the view, after the screenshot is already saved.
    return editor.Close() == Velmaro::Aax::kSuccess ? 0 : Fail("closing the view failed");
}
} // namespace

int main(int argc, char** argv)
{
    // Both a command and a module path are required, or usage is shown.
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    const std::string module = argv[2];
    Options options;
    std::string error;
    // Options are parsed before dispatch, so a stray argument without "--" fails for every
    // command.
    if (!ParseOptions(argc, argv, 3, {"--pcm16", "--bypass"}, options, error))
        return Fail(error);
    try
    {
        // describe and chunk take no options, so any extra argument falls through to the usage
        // text.
        if (command == "describe" && argc == 3)
            return Describe(module);
        if (command == "render")
            return Render(module, options);
        if (command == "chunk" && argc == 3)
            return Chunk(module);
        if (command == "editor")
            return Editor(module, options);
    }
    catch (const std::exception& e)
    {
        return Fail(std::string("unexpected error: ") + e.what());
    }
    // Unknown commands, and describe or chunk given options, end here.
    return Usage();
}
