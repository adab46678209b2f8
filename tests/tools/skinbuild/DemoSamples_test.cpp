// The demo skin's samples window, built in-process in strict mode against the demo contents file: the
// generated folder of sample sounds, the footer button that opens the window, and the file navigator whose
// steps the waveform viewer shows.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/FileNavigator.h"
#include "jucevelmarolib/src/widgets/WaveformViewer.h"
#include "jucevelmarolib/src/widgets/ZoomableComponent.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"

namespace
{
using Velmaro::JuceVelmaroLib::Button;
using Velmaro::JuceVelmaroLib::FileNavigator;
using Velmaro::JuceVelmaroLib::Waveform;
using Velmaro::JuceVelmaroLib::WaveformViewer;
using Velmaro::JuceVelmaroLib::ZoomableComponent;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

using lumbra_test::PressOn;

void Click(SmartComponent& ioButton)
{
    ioButton.mouseDown(PressOn(ioButton));
    ioButton.mouseUp(PressOn(ioButton));
}

class DemoSamplesTest : public lumbra_test::DemoSkinFixture
{
protected:
    DemoSamplesTest() : DemoSkinFixture("t_demo_samples") {}

    template <typename Widget>
    Widget* Get(const std::string& inName) const
    {
        return dynamic_cast<Widget*>(mBuild->Builder().GetComponent(inName));
    }

    std::string Samples() const { return mResources / "samples"; }
};
} // namespace

// Every sound of the folder is a WAV file that reads, each of its own length.
TEST_F(DemoSamplesTest, TheSkinCarriesAFolderOfShortWavSamples)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::set<juce::int64> lengths;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Samples()))
    {
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(entry.path().extension(), ".wav");
        std::unique_ptr<juce::AudioFormatReader> reader(
            formats.createReaderFor(juce::File(juce::String::fromUTF8(entry.path().c_str()))));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getFormatName(), "WAV file");
        const double seconds = static_cast<double>(reader->lengthInSamples) / reader->sampleRate;
        EXPECT_GT(seconds, 0.1);
        EXPECT_LT(seconds, 5.0);
        lengths.insert(reader->lengthInSamples);
        ++count;
    }
    EXPECT_GE(count, 3);
    EXPECT_EQ(static_cast<int>(lengths.size()), count);
}

// The utility page shows the samples card; the navigator starts with no sound, the user's pick in the chooser shows
// in the viewer, and so does each step from it, wrapping around the folder. The viewer lies in a zoomable view, whose
// button stretches it.
TEST_F(DemoSamplesTest, TheNavigatorStepsThroughTheSamplesAndTheViewerShowsThem)
{
    SmartComponent* window = Get<SmartComponent>("SamplesCard");
    auto* navigator = Get<FileNavigator>("SampleNavigator");
    auto* viewer = Get<WaveformViewer>("SampleWaveform");
    auto* zoom = Get<ZoomableComponent>("SampleZoom");
    ASSERT_NE(zoom, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(navigator, nullptr);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(window->isParentOf(viewer));
    EXPECT_EQ(zoom->GetViewport().getViewedComponent(), viewer);
    EXPECT_TRUE(window->isParentOf(navigator));

    EXPECT_FALSE(Shown(window));
    ShowPage("Utility");
    EXPECT_TRUE(Shown(window));

    EXPECT_EQ(navigator->GetMode(), 0);
    EXPECT_EQ(navigator->GetCurrentFile(), "");
    ASSERT_NE(navigator->GetFileSelector(), nullptr);
    EXPECT_TRUE(viewer->GetWaveforms().empty());

    // What the chooser hands over when the user picks the bell.
    ASSERT_TRUE(navigator->SetFile(Samples() + "/bell.wav", true));
    EXPECT_EQ(navigator->GetFileSelector()->GetText(), "bell.wav");
    EXPECT_EQ(viewer->GetCurrentPath(), Samples() + "/bell.wav");
    ASSERT_EQ(viewer->GetWaveforms().size(), 1U);

    struct Step
    {
        bool mNext;
        const char* mName;
    };
    for (const Step& step : {Step{true, "kick.wav"}, Step{false, "bell.wav"}, Step{false, "pluck.wav"}})
    {
        SCOPED_TRACE(step.mName);
        Click(step.mNext ? *navigator->GetNextButton() : *navigator->GetPreviousButton());
        EXPECT_EQ(navigator->GetFileSelector()->GetText(), step.mName);
        EXPECT_EQ(viewer->GetCurrentPath(), Samples() + "/" + step.mName);
        ASSERT_EQ(viewer->GetWaveforms().size(), 1U);
        const Waveform& waveform = *viewer->GetWaveforms()[0];
        EXPECT_TRUE(waveform.IsFullyLoaded());
        EXPECT_EQ(waveform.getBounds(), viewer->getLocalBounds());
    }

    // The zoom-in button stretches the viewer and its waveform with it.
    const int width = viewer->getWidth();
    auto* zoomIn = dynamic_cast<Button*>(zoom->FindChild("h_zoom_in"));
    ASSERT_NE(zoomIn, nullptr);
    Click(*zoomIn);
    EXPECT_EQ(viewer->getWidth(), static_cast<int>(width * 1.1));
    EXPECT_EQ(viewer->GetWaveforms()[0]->getWidth(), viewer->getWidth());

    // The waveform shows in the editor's picture, inside the view, in the skin's colour.
    const juce::Image picture = Paint();
    const juce::Rectangle<int> area = mBuild->Root().getLocalArea(zoom, zoom->getLocalBounds());
    int waveformPixels = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            waveformPixels += picture.getPixelAt(x, y) == viewer->GetForegroundColour() ? 1 : 0;
    EXPECT_GT(waveformPixels, area.getWidth());
}
