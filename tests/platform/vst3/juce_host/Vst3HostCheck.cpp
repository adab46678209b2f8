// An independent check of a VST3 bundle through JUCE's own VST3 hosting (which carries its own copy of the
// SDK and none of our hosting code): scan the bundle, instantiate its instrument, play a note, automate a
// parameter, save and restore the state. Exit code 0 when every step works, 1 on the first failure, 2 on a
// bad command line.
//
//   vst3_host_check <bundle.vst3> [--level-param NAME] [--editor PARAM X Y]
//
// With --level-param, the named parameter must silence the note at 0 and let it sound at 1. With --editor
// (inside an X server, see tests/support/xvfb_window.sh) the plug-in's editor is opened in a window, must
// show a picture, and a drag upwards from the editor point (X, Y) must move the parameter PARAM, reported as
// one gesture; the editor is then closed and opened again.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/support/PumpUntil.h"
#include "tests/support/ScreenShot.h"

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

void Pump(int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// What the host hears of one parameter: its gestures and value changes.
struct ParamWatch : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { (starting ? begins : ends) += 1; }
    int begins = 0;
    int ends = 0;
    int changes = 0;
};

// The mouse through the X server's test extension: press at `from`, move up in steps, release.
bool Drag(juce::Point<int> from, int up)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    bool sent = XTestFakeMotionEvent(display, -1, from.x, from.y, CurrentTime) != 0 &&
                XTestFakeButtonEvent(display, 1, True, CurrentTime) != 0;
    XSync(display, False);
    Pump();
    for (int step = 1; step <= 8 && sent; ++step)
    {
        sent = XTestFakeMotionEvent(display, -1, from.x, from.y - up * step / 8, CurrentTime) != 0;
        XSync(display, False);
        Pump(10);
    }
    sent = sent && XTestFakeButtonEvent(display, 1, False, CurrentTime) != 0;
    XSync(display, False);
    XCloseDisplay(display);
    Pump();
    return sent;
}

// The editor on the screen: more than a few colours over its area (an empty window has one).
bool ShowsPicture(const juce::Rectangle<int>& area, juce::String& why)
{
    lumbra_test::ScreenShot shot;
    if (!shot.Take())
    {
        why = shot.Error();
        return false;
    }
    std::set<int> colours;
    for (int y = area.getY(); y < area.getBottom(); y += 8)
        for (int x = area.getX(); x < area.getRight(); x += 8)
        {
            const lumbra_test::Rgb rgb = shot.At(x, y);
            colours.insert((rgb.mRed << 16) | (rgb.mGreen << 8) | rgb.mBlue);
        }
    why = juce::String(static_cast<int>(colours.size())) + " colours";
    return colours.size() > 16;
}

// Opens the editor at the screen's top-left corner and pumps until it has a size.
std::unique_ptr<juce::AudioProcessorEditor> OpenEditor(juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return nullptr;
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0);
    editor->setVisible(true);
    lumbra_test::PumpUntil([&] { return editor->getWidth() > 10; }, lumbra_test::kHangBound, 20);
    Pump(300);
    return editor;
}

int CheckEditor(juce::AudioPluginInstance& plugin, const juce::String& paramName, juce::Point<int> knob)
{
    if (!plugin.hasEditor())
        return Fail("the plug-in has no editor");
    juce::AudioProcessorParameter* param = nullptr;
    for (auto* p : plugin.getParameters())
        if (p->getName(128) == paramName)
            param = p;
    if (param == nullptr)
        return Fail("no parameter named " + paramName);
    ParamWatch watch;
    param->addListener(&watch);

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor = OpenEditor(plugin);
        if (editor == nullptr)
        {
            param->removeListener(&watch);
            return Fail("createEditorIfNeeded gave no editor");
        }
        const juce::Rectangle<int> area = editor->getScreenBounds();
        juce::String why;
        // The first picture can take a while on a loaded machine: wait for it (the bound only ends a hang).
        if (!lumbra_test::PumpUntil([&] { return ShowsPicture(area, why); }, lumbra_test::kHangBound, 100))
        {
            param->removeListener(&watch);
            return Fail("the editor shows no picture (" + why + ")");
        }
        Step("editor open, " + juce::String(area.getWidth()) + " x " + juce::String(area.getHeight()) + ", " + why);

        param->setValueNotifyingHost(0.5f);
        Pump();
        watch = ParamWatch();
        const float before = param->getValue();
        if (!Drag(area.getTopLeft() + knob, 40))
        {
            param->removeListener(&watch);
            return Fail("XTEST refused the drag");
        }
        // The release reaches the editor through the X server and the message loop.
        lumbra_test::PumpUntil([&] { return watch.ends > 0; }, lumbra_test::kHangBound, 10);
        const float after = param->getValue();
        if (watch.begins != 1 || watch.ends != 1 || watch.changes < 1 || !(after > before))
        {
            param->removeListener(&watch);
            return Fail("the drag gave " + juce::String(watch.begins) + " begin, " + juce::String(watch.changes) +
                        " changes, " + juce::String(watch.ends) + " end; value " + juce::String(before) + " -> " +
                        juce::String(after));
        }
        Step("dragged '" + paramName + "' " + juce::String(before) + " -> " + juce::String(after) + " in one gesture");
        editor.reset();
        Pump(100);
        Step(round == 0 ? "editor closed" : "editor closed again");
    }
    param->removeListener(&watch);
    return 0;
}
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <bundle.vst3> [--level-param NAME] [--editor PARAM X Y]\n", argv[0]);
        return 2;
    }
    const juce::String bundle = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]).getFullPathName();
    juce::String levelParam;
    juce::String editorParam;
    juce::Point<int> editorKnob;
    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--level-param") == 0 && i + 1 < argc)
            levelParam = argv[++i];
        else if (std::strcmp(argv[i], "--editor") == 0 && i + 3 < argc)
        {
            editorParam = argv[++i];
            editorKnob.x = std::atoi(argv[++i]);
            editorKnob.y = std::atoi(argv[++i]);
        }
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

    if (editorParam.isNotEmpty())
    {
        if (const int failed = CheckEditor(*plugin, editorParam, editorKnob); failed != 0)
            return failed;
    }

    plugin->releaseResources();
    plugin.reset();
    Pump();
    std::printf("PASS\n");
    return 0;
}
