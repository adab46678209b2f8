// The reference instrument of the instance-cost benchmark: the smallest instrument JUCE's plug-in client
// makes, with one parameter and JUCE's default VST3 settings (MIDI controllers emulated as parameters).
// Built with LUMBRA_REFERENCE_EDITOR it has the editor of the editor-cost benchmark as well.
#include <juce_audio_processors/juce_audio_processors.h>

#if LUMBRA_REFERENCE_EDITOR
#include "tests/platform/vst3/reference/ReferenceEditor.h"
#endif

namespace
{
#if LUMBRA_REFERENCE_EDITOR
// Chosen at build time; hasEditor must agree with whether MakeEditor returns an editor.
constexpr bool kHasEditor = true;
juce::AudioProcessorEditor* MakeEditor(juce::AudioProcessor& inProcessor)
{
    return new lumbra_reference::ReferenceEditor(inProcessor);
}
#else
constexpr bool kHasEditor = false;
juce::AudioProcessorEditor* MakeEditor(juce::AudioProcessor&)
{
    return nullptr;
}
#endif

class ReferenceInstrument : public juce::AudioProcessor
{
public:
    ReferenceInstrument()
        : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        // The processor owns the parameter after addParameter; mGain keeps a plain pointer to read
        // and write it.
        addParameter(mGain = new juce::AudioParameterFloat(juce::ParameterID{"gain", 1}, "Gain", 0.0f, 1.0f, 0.5f));
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    // Writes silence to every channel and ignores the incoming MIDI.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    // Returns null unless built with the editor; JUCE takes ownership of a returned editor.
    juce::AudioProcessorEditor* createEditor() override { return MakeEditor(*this); }
    bool hasEditor() const override { return kHasEditor; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override
    {
        // The state is the gain alone, as one 4-byte float.
        juce::MemoryOutputStream(destData, false).writeFloat(mGain->get());
    }
    void setStateInformation(const void* data, int sizeInBytes) override
    {
        // Blobs shorter than a float are ignored and keep the current gain.
        if (sizeInBytes >= static_cast<int>(sizeof(float)))
            *mGain = juce::MemoryInputStream(data, static_cast<size_t>(sizeInBytes), false).readFloat();
    }

private:
    juce::AudioParameterFloat* mGain = nullptr;
};
}

// Entry point that JUCE's plug-in client calls to make each instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ReferenceInstrument();
}
