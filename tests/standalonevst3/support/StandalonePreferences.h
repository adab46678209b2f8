#pragma once

// "standalone.pref" as the UI framework's properties files store it (XML), written by a test or a tool.

#include <string>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "tests/support/TempDir.h"

namespace lumbra_test
{
using PreferenceKeys = std::vector<std::pair<std::string, std::string>>;

// The keys in the order given.
inline void WriteStandalonePreferences(const std::string& inPath, const PreferenceKeys& inKeys)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (const auto& [key, value] : inKeys)
        xml += "  <VALUE name=\"" + juce::String(key).replace("&", "&amp;").replace("\"", "&quot;").toStdString() +
               "\" val=\"" + juce::String(value).replace("&", "&amp;").replace("\"", "&quot;").toStdString() + "\"/>\n";
    xml += "</PROPERTIES>\n";
    WriteFile(inPath, xml);
}

// The keys that open JACK on the named output device (a client with input ports) with one MIDI input enabled.
inline PreferenceKeys JackPreferences(const std::string& inOutputDevice, int inRate, int inPeriod,
                                      const std::string& inMidiInput)
{
    return {{"AudioDeviceOutputType", "JACK"},
            {"AudioDeviceOutputName", inOutputDevice},
            {"AudioDeviceOutputSampleRate", std::to_string(inRate)},
            {"AudioDeviceOutputBufferSize", std::to_string(inPeriod)},
            {"MidiDevice_1", inMidiInput}};
}
} // namespace lumbra_test
