// An independent check of a VST3 bundle through JUCE's own VST3 hosting (which carries its own copy of the
// SDK and none of our hosting code): scan the bundle, instantiate its instrument, play a note, automate a
// parameter, save and restore the state. Exit code 0 when every step works, 1 on the first failure, 2 on a
// bad command line.
//
//   vst3_host_check <bundle.vst3> [--level-param NAME]
//
// With --level-param, the named parameter must silence the note at 0 and let it sound at 1.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;

int Fail(const juce::String& text)
{
    std::fprintf(stderr, "FAIL: %s\n", text.toRawUTF8());
    return 1;
}

void Step(const juce::String& text)
{
    std::printf("ok: %s\n", text.toRawUTF8());
    std::fflush(stdout);
}

// Renders `blocks` blocks (a note-on at the start when `noteOn`) and answers the output's peak.
float Render(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blocks, bool noteOn)
{
    float peak = 0;
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (noteOn && b == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, static_cast<juce::uint8>(127)), 0);
        buffer.clear();
        plugin.processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = std::max(peak, buffer.getMagnitude(c, 0, buffer.getNumSamples()));
    }
    return peak;
}

void Pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <bundle.vst3> [--level-param NAME]\n", argv[0]);
        return 2;
    }
    const juce::String bundle = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]).getFullPathName();
    juce::String levelParam;
    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--level-param") == 0 && i + 1 < argc)
            levelParam = argv[++i];
        else
        {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;

    if (!format.fileMightContainThisPluginType(bundle))
        return Fail("not a VST3 bundle: " + bundle);
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle);
    if (types.isEmpty())
        return Fail("the scan found no plug-in in " + bundle);
    const juce::PluginDescription* chosen = nullptr;
    for (auto* d : types)
    {
        std::printf("found: '%s' by '%s', %s, version %s, %d in / %d out\n", d->name.toRawUTF8(),
                    d->manufacturerName.toRawUTF8(), d->isInstrument ? "instrument" : "effect", d->version.toRawUTF8(),
                    d->numInputChannels, d->numOutputChannels);
        if (chosen == nullptr && d->isInstrument)
            chosen = d;
    }
    if (chosen == nullptr)
        return Fail("the bundle has no instrument");
    Step("scanned");

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin =
        format.createInstanceFromDescription(*chosen, kSampleRate, kBlock, error);
    if (plugin == nullptr)
        return Fail("could not instantiate: " + error);
    Step("instantiated '" + plugin->getName() + "'");
    if (!plugin->acceptsMidi())
        return Fail("the instrument takes no MIDI");
    if (plugin->getTotalNumOutputChannels() < 2)
        return Fail("the instrument has no stereo output");

    plugin->prepareToPlay(kSampleRate, kBlock);
    juce::AudioBuffer<float> buffer(std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()),
                                    kBlock);
    Pump();

    const float peak = Render(*plugin, buffer, 8, true);
    if (!(peak > 1.0e-4f) || !std::isfinite(peak))
        return Fail("the note made no sound (peak " + juce::String(peak) + ")");
    Step("played a note (peak " + juce::String(peak) + ")");

    // Automate a parameter: the named level parameter, else the first automatable one.
    juce::AudioProcessorParameter* param = nullptr;
    for (auto* p : plugin->getParameters())
    {
        if (levelParam.isNotEmpty() ? p->getName(128) == levelParam : p->isAutomatable())
        {
            param = p;
            break;
        }
    }
    if (param == nullptr)
        return Fail(levelParam.isNotEmpty() ? "no parameter named " + levelParam
                                            : juce::String("no automatable parameter"));
    const float before = param->getValue();
    const float target = before > 0.5f ? 0.0f : 1.0f;
    param->setValue(target);
    Render(*plugin, buffer, 2, false);
    Pump();
    if (std::abs(param->getValue() - target) > 1.0e-4f)
        return Fail("parameter '" + param->getName(128) + "' did not take its new value");
    if (levelParam.isNotEmpty())
    {
        param->setValue(0.0f);
        const float silent = Render(*plugin, buffer, 4, true);
        param->setValue(1.0f);
        const float loud = Render(*plugin, buffer, 4, true);
        if (silent > 1.0e-6f || !(loud > 1.0e-3f))
            return Fail("parameter '" + levelParam + "' does not set the level (" + juce::String(silent) + ", " +
                        juce::String(loud) + ")");
    }
    Step("automated '" + param->getName(128) + "'");

    // Save, change, restore.
    param->setValue(0.25f);
    Render(*plugin, buffer, 1, false);
    Pump();
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    if (state.getSize() == 0)
        return Fail("empty state");
    param->setValue(0.75f);
    Render(*plugin, buffer, 1, false);
    Pump();
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    Pump();
    if (std::abs(param->getValue() - 0.25f) > 1.0e-3f)
        return Fail("state restore gave '" + param->getName(128) + "' = " + juce::String(param->getValue()) +
                    ", not 0.25");
    Step("saved and restored the state (" + juce::String(static_cast<int>(state.getSize())) + " bytes)");

    plugin->releaseResources();
    plugin.reset();
    Pump();
    std::printf("PASS\n");
    return 0;
}
