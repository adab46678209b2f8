// A program that ends, or a module that is unloaded, while an editor's widgets are still open (a host that
// never closed its editor): their threads are joined and the framework's timer thread stopped before the UI
// framework's statics they use go, and a timer destroyed after those statics still finds the timer lock (the
// thread sanitizer build reports a destroyed lock; an unloaded module's thread that still runs crashes).
#include <dlfcn.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include <juce_audio_formats/juce_audio_formats.h>

#include "platform/DynamicLibrary.h"
#include "tests/jucevelmarolib/widgets/module/EditorWidgets.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

namespace
{
// A mono second of a quiet tone.
void WriteToneFile(const std::string& inPath)
{
    constexpr double kRate = 8000.0;
    const juce::File file(juce::String::fromUTF8(inPath.c_str()));
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    ASSERT_TRUE(stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), kRate, 1, 16, {}, 0));
    ASSERT_NE(writer, nullptr);
    static_cast<void>(stream.release());
    juce::AudioBuffer<float> buffer(1, static_cast<int>(kRate));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample(0, i, 0.25f * std::sin(static_cast<float>(i) * 0.15f));
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()));
}

using OpenInModule = int (*)(const char*);

// The kernel ids of the process's threads.
std::set<std::string> ThreadIds()
{
    std::set<std::string> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.insert(entry.path().filename().string());
    return ids;
}

// Opens the widgets in the test module, on a thread that ends at once: a thread that logged through the
// module would keep it loaded.
int OpenInLoadedModule(Velmaro::Platform::DynamicLibrary& ioModule, const std::string& inSoundFile)
{
    auto open = reinterpret_cast<OpenInModule>(ioModule.GetSymbol("OpenEditorWidgets"));
    if (open == nullptr)
        return -1;
    int shown = -1;
    std::thread([&] { shown = open(inSoundFile.c_str()); }).join();
    return shown;
}

TEST(EditorAtExit, EndingWithTheWidgetsOpenStopsTheirThreadsAndTimersFirst)
{
    lumbra_test::TempFolder folder;
    const std::string sound = folder / "tone.wav";
    WriteToneFile(sound);
    const std::string modulePath = lumbra_test::EnvPath("LUMBRA_EDITOR_WIDGETS_MODULE");

    struct Case
    {
        const char* name;
        std::function<void()> run; // ends the process
    };
    const Case cases[] = {
        {"the program's own widgets, at the return from main",
         [&] {
             if (lumbra_test::OpenEditorWidgetsAndLeaveThem(sound.c_str()) != 1)
                 std::_Exit(2);
             std::exit(0);
         }},
        {"a module's widgets, at the return from main",
         [&] {
             // Never closed; opened on this thread, as a host opens its editors on its main thread.
             static auto* module = new Velmaro::Platform::DynamicLibrary();
             auto open = module->Open(modulePath)
                             ? reinterpret_cast<OpenInModule>(module->GetSymbol("OpenEditorWidgets"))
                             : nullptr;
             if (open == nullptr || open(sound.c_str()) != 1)
                 std::_Exit(2);
             std::exit(0);
         }},
        {"a module's widgets, at its unload",
         [&] {
             // A sanitizer starts a helper thread of its own with the process's first thread.
             std::thread([] {}).join();
             const std::set<std::string> before = ThreadIds();
             Velmaro::Platform::DynamicLibrary module;
             if (!module.Open(modulePath) || OpenInLoadedModule(module, sound) != 1)
                 std::_Exit(2);
             std::set<std::string> started;
             for (const std::string& id : ThreadIds())
                 if (before.count(id) == 0)
                     started.insert(id);
             if (!module.Close())
                 std::_Exit(2);
             if (::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr)
                 std::_Exit(3);
             // No thread of the module outlives its code.
             const bool ended = lumbra_test::WaitUntil([&] {
                 const std::set<std::string> now = ThreadIds();
                 return std::none_of(started.begin(), started.end(),
                                     [&](const std::string& inId) { return now.count(inId) != 0; });
             });
             std::exit(ended ? 0 : 4);
         }},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
    }
}
} // namespace
