// The waveform viewer over WAV files the test writes: widths that follow the durations, the lines and the
// shading of the selection (pixel probes), "SelectWaveform", the same path twice and an empty path, the
// mirrored picture, the bounded wait for a thumbnail, files that are never opened, and a viewer fed by a file
// navigator through a skin "connect".
#include "jucevelmarolib/src/widgets/WaveformViewer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/FileNavigator.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using lumbra_test::MouseAt;

namespace
{
constexpr double kRate = 8000.0;
const juce::Colour kTransparent(0x00000000U);
const juce::Colour kLine(0xff808080U);

// A mono 16-bit WAV file of inSeconds, sample by sample from the function of the time in seconds.
void WriteWav(const std::string& inPath, double inSeconds, const std::function<float(double)>& inSignal)
{
    const juce::File file(juce::String::fromUTF8(inPath.c_str()));
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    ASSERT_TRUE(stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), kRate, 1, 16, {}, 0));
    ASSERT_NE(writer, nullptr);
    static_cast<void>(stream.release());
    const auto count = static_cast<int>(inSeconds * kRate);
    juce::AudioBuffer<float> buffer(1, count);
    for (int i = 0; i < count; ++i)
        buffer.setSample(0, i, inSignal(i / kRate));
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, count));
}

// A quiet tone: it covers the middle rows and leaves the top rows clear.
float Quiet(double inTime)
{
    return 0.25f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 200.0 * inTime));
}

using lumbra_test::NoParameterBuilder;

// Holds a thumbnail thread inside a client of its own until released (at the latest when it goes).
class ThreadBlocker : public juce::TimeSliceClient
{
public:
    explicit ThreadBlocker(juce::TimeSliceThread& ioThread) : mThread(ioThread)
    {
        mThread.addTimeSliceClient(this);
        // Not held, the thread could load the thumbnails within the viewer's wait; the bound only ends a hang.
        EXPECT_TRUE(mEntered.wait(static_cast<int>(lumbra_test::kHangBound.count()))) << "the thread was never held";
    }
    ~ThreadBlocker() override { Release(); }
    ThreadBlocker(const ThreadBlocker&) = delete;
    ThreadBlocker& operator=(const ThreadBlocker&) = delete;

    int useTimeSlice() override
    {
        mEntered.signal();
        mRelease.wait();
        return 1000;
    }
    void Release()
    {
        mRelease.signal();
        mThread.removeTimeSliceClient(this);
    }

private:
    juce::TimeSliceThread& mThread;
    juce::WaitableEvent mEntered;
    juce::WaitableEvent mRelease;
};

class WaveformViewerTest : public lumbra_test::LookTest
{
protected:
    std::unique_ptr<WaveformViewer> MakeViewer(int inWidth, int inHeight)
    {
        auto viewer = std::make_unique<WaveformViewer>("Viewer");
        viewer->setSize(inWidth, inHeight);
        // Short files load at once: looking often keeps the test quick.
        viewer->SetLoadWait({10000, 1});
        mSink.RegisterSlot("Got", DeclarativeUI::kSignalInt,
                           DeclarativeUI::SlotInt([this](int inIndex) { mSelected.push_back(inIndex); }));
        EXPECT_TRUE(DeclarativeUI::SignalConnector(*viewer, mSink).Connect("SelectWaveform", "Got"));
        return viewer;
    }

    static juce::Image Paint(WaveformViewer& ioViewer)
    {
        juce::Image image(juce::Image::ARGB, ioViewer.getWidth(), ioViewer.getHeight(), true);
        juce::Graphics g(image);
        ioViewer.paintEntireComponent(g, true);
        return image;
    }

    lumbra_test::TempFolder mFolder;
    DeclarativeUI::Slots mSink;
    std::vector<int> mSelected;
};
} // namespace

// 2 s and 6 s in 400 pixels: 100 and 300 wide, a grey line after each, the sub-folder and the files without a
// registered format left out. A double click on the second selects and shades it; a folder with one file
// keeps the index, so nothing is shaded.
TEST_F(WaveformViewerTest, WidthsFollowDurationsWithLinesAndTheShadedSelection)
{
    WriteWav(mFolder / "b.wav", 6.0, Quiet);
    WriteWav(mFolder / "A.wav", 2.0, Quiet);
    WriteWav(mFolder / "sub/c.wav", 1.0, Quiet);
    lumbra_test::WriteFile(mFolder / "notes.txt", "not audio");
    lumbra_test::WriteFile(mFolder / "d.mp3", "not registered");
    std::unique_ptr<WaveformViewer> viewer = MakeViewer(400, 100);
    EXPECT_EQ(viewer->GetSelectedIndex(), -1);

    viewer->FileChanged(mFolder.Path());
    const auto& waveforms = viewer->GetWaveforms();
    ASSERT_EQ(waveforms.size(), 2U);
    EXPECT_EQ(waveforms[0]->getName().toStdString(), mFolder / "A.wav");
    EXPECT_EQ(waveforms[1]->getName().toStdString(), mFolder / "b.wav");
    EXPECT_NEAR(waveforms[0]->GetTotalLength(), 2.0, 1e-9);
    EXPECT_NEAR(waveforms[1]->GetTotalLength(), 6.0, 1e-9);
    EXPECT_EQ(waveforms[0]->getBounds(), juce::Rectangle<int>(0, 0, 100, 100));
    EXPECT_EQ(waveforms[1]->getBounds(), juce::Rectangle<int>(100, 0, 300, 100));
    EXPECT_EQ(viewer->getNumChildComponents(), 2);

    struct Probe
    {
        int mX;
        int mY;
        juce::Colour mColour;
    };
    // Exact but for the rounding of premultiplied alpha.
    const auto expectPixels = [&](const std::vector<Probe>& inProbes) {
        const juce::Image image = Paint(*viewer);
        for (const Probe& probe : inProbes)
        {
            const juce::Colour seen = image.getPixelAt(probe.mX, probe.mY);
            const auto near = [](juce::uint8 inA, juce::uint8 inB) { return std::abs(inA - inB) <= 1; };
            EXPECT_TRUE(
                near(seen.getAlpha(), probe.mColour.getAlpha()) && near(seen.getRed(), probe.mColour.getRed()) &&
                near(seen.getGreen(), probe.mColour.getGreen()) && near(seen.getBlue(), probe.mColour.getBlue()))
                << probe.mX << "," << probe.mY << ": " << seen.toDisplayString(true) << " for "
                << probe.mColour.toDisplayString(true);
        }
    };
    const juce::Colour shade = kLine.withAlpha(0.3f);
    expectPixels({{99, 2, kTransparent},
                  {100, 2, kLine},
                  {101, 2, kTransparent},
                  {399, 2, kTransparent},
                  {50, 50, Waveform::kWaveColour},
                  {250, 50, Waveform::kWaveColour}});

    waveforms[1]->mouseDoubleClick(MouseAt(*waveforms[1], 10, 10));
    EXPECT_EQ(mSelected, std::vector<int>{1});
    EXPECT_EQ(viewer->GetSelectedIndex(), 1);
    expectPixels({{50, 2, kTransparent}, {100, 2, kLine}, {101, 2, shade}, {399, 97, shade}});
    viewer->SetSelectedIndex(0, false);
    expectPixels({{0, 2, shade}, {99, 97, shade}, {100, 2, kLine}, {101, 2, kTransparent}});
    EXPECT_EQ(mSelected, std::vector<int>{1}) << "set by code without notice";
    viewer->SetSelectedIndex(1, true);
    EXPECT_EQ(mSelected, (std::vector<int>{1, 1}));

    viewer->FileChanged(mFolder / "A.wav");
    ASSERT_EQ(viewer->GetWaveforms().size(), 1U);
    EXPECT_EQ(viewer->GetWaveforms()[0]->getBounds(), juce::Rectangle<int>(0, 0, 400, 100));
    EXPECT_EQ(viewer->GetSelectedIndex(), 1);
    expectPixels({{101, 2, kTransparent}, {399, 2, kTransparent}, {200, 50, Waveform::kWaveColour}});
}

// The same path again reloads nothing; a new one replaces the waveforms and the skin's own children; an empty
// path leaves the viewer empty. A path of no registered format gets no waveform, a missing file an empty one.
TEST_F(WaveformViewerTest, TheSamePathTwiceAndAnEmptyPath)
{
    WriteWav(mFolder / "one.wav", 1.0, Quiet);
    WriteWav(mFolder / "two.wav", 1.0, Quiet);
    std::unique_ptr<WaveformViewer> viewer = MakeViewer(200, 50);
    auto* skinChild = new SmartComponent("Hint");
    viewer->RegisterChild(skinChild);
    viewer->addAndMakeVisible(skinChild);

    viewer->FileChanged(mFolder / "one.wav");
    ASSERT_EQ(viewer->GetWaveforms().size(), 1U);
    const Waveform* first = viewer->GetWaveforms()[0].get();
    EXPECT_EQ(viewer->getNumChildComponents(), 1) << "the skin's child is detached";
    EXPECT_EQ(viewer->FindChild("Hint"), skinChild) << "and still owned";
    viewer->FileChanged(mFolder / "one.wav");
    ASSERT_EQ(viewer->GetWaveforms().size(), 1U);
    EXPECT_EQ(viewer->GetWaveforms()[0].get(), first);

    lumbra_test::WriteFile(mFolder / "bad.wav", "RIFF, but no audio in it");
    for (const auto& [path, count] : std::vector<std::pair<std::string, std::size_t>>{
             {mFolder / "missing.wav", 1U}, {mFolder / "bad.wav", 1U}, {mFolder / "two.txt", 0U}, {std::string(), 0U}})
    {
        SCOPED_TRACE(path);
        viewer->FileChanged(mFolder / "two.wav");
        ASSERT_EQ(viewer->GetWaveforms().size(), 1U);
        viewer->FileChanged(path);
        EXPECT_EQ(viewer->GetCurrentPath(), path);
        ASSERT_EQ(viewer->GetWaveforms().size(), count);
        EXPECT_EQ(viewer->getNumChildComponents(), static_cast<int>(count));
        if (count == 1U)
        {
            EXPECT_EQ(mLog->Count(path + ": no audio could be read"), 1U);
            EXPECT_EQ(viewer->GetWaveforms()[0]->GetTotalLength(), 0.0);
            EXPECT_TRUE(viewer->GetWaveforms()[0]->getBounds().isEmpty());
        }
        EXPECT_EQ(lumbra_test::CountPixels(Paint(*viewer), Waveform::kWaveColour), 0) << "no waveform drawn";
    }
    EXPECT_TRUE(viewer->GetWaveforms().empty());
}

// A reversed waveform shows its picture mirrored: here a silent first half and a loud second half.
TEST_F(WaveformViewerTest, AReversedWaveformIsMirrored)
{
    WriteWav(mFolder / "late.wav", 2.0, [](double inTime) { return inTime < 1.0 ? 0.0f : 4.0f * Quiet(inTime); });
    std::unique_ptr<WaveformViewer> viewer = MakeViewer(200, 100);
    viewer->FileChanged(mFolder / "late.wav");
    ASSERT_EQ(viewer->GetWaveforms().size(), 1U);
    const Waveform& waveform = *viewer->GetWaveforms()[0];

    struct Case
    {
        bool mReversed;
        juce::Colour mLeft;
        juce::Colour mRight;
    };
    for (const Case& c :
         {Case{false, kTransparent, Waveform::kWaveColour}, Case{true, Waveform::kWaveColour, kTransparent},
          Case{false, kTransparent, Waveform::kWaveColour}})
    {
        SCOPED_TRACE(c.mReversed);
        viewer->SetReversed(0, c.mReversed);
        viewer->SetReversed(1, true);
        viewer->SetReversed(-1, true);
        EXPECT_EQ(waveform.IsReversed(), c.mReversed);
        const juce::Image image = Paint(*viewer);
        EXPECT_EQ(image.getPixelAt(50, 20), c.mLeft);
        EXPECT_EQ(image.getPixelAt(150, 20), c.mRight);
    }

    // Zoomed far in, the waveform shows a picture of bounded size, stretched.
    viewer->setSize(100000, 100);
    EXPECT_EQ(waveform.getWidth(), 100000);
    EXPECT_EQ(waveform.GetPicture().getWidth(), Waveform::kMaxPictureWidth);
    EXPECT_EQ(waveform.GetPicture().getHeight(), 100);
    // 200 pixels of the silent first quarter, then of the loud last quarter.
    for (const auto& [origin, loud] : std::vector<std::pair<int, bool>>{{-25000, false}, {-75000, true}})
    {
        juce::Image part(juce::Image::ARGB, 200, 100, true);
        {
            juce::Graphics g(part);
            g.setOrigin(origin, 0);
            viewer->paintEntireComponent(g, true);
        }
        int drawn = 0;
        for (int x = 0; x < part.getWidth(); ++x)
            drawn += part.getPixelAt(x, 20).getAlpha() > 0 ? 1 : 0;
        EXPECT_EQ(drawn > 0, loud) << origin;
    }
}

// The wait for a thumbnail is bounded: with the loading thread held, the viewer returns after its wait, logs a
// warning and lays out what it knows (the duration); the thumbnail completes once the thread runs again.
TEST_F(WaveformViewerTest, AThumbnailThatDoesNotLoadInTimeIsDrawnAsFarAsLoaded)
{
    EXPECT_EQ(WaveformViewer("Defaults").GetLoadWait().mTimeoutMs, 10000);
    EXPECT_EQ(WaveformViewer("Defaults").GetLoadWait().mPollMs, 100);

    WriteWav(mFolder / "slow.wav", 3.0, Quiet);
    WriteWav(mFolder / "fast.wav", 1.0, Quiet);
    std::unique_ptr<WaveformViewer> viewer = MakeViewer(400, 100);
    viewer->SetLoadWait({30, 5});
    ThreadBlocker blocker(viewer->GetThumbnailCache().getTimeSliceThread());

    viewer->FileChanged(mFolder.Path());
    const auto& waveforms = viewer->GetWaveforms();
    ASSERT_EQ(waveforms.size(), 2U);
    for (const auto& waveform : waveforms)
        EXPECT_FALSE(waveform->IsFullyLoaded());
    EXPECT_EQ(mLog->Count("thumbnail not loaded after 30 ms; drawing what is loaded"), 2U);
    EXPECT_EQ(waveforms[0]->getBounds(), juce::Rectangle<int>(0, 0, 100, 100));
    EXPECT_EQ(waveforms[1]->getBounds(), juce::Rectangle<int>(100, 0, 300, 100));

    blocker.Release();
    lumbra_test::WaitUntil([&] { return waveforms[0]->IsFullyLoaded() && waveforms[1]->IsFullyLoaded(); });
    EXPECT_TRUE(waveforms[0]->IsFullyLoaded());
    EXPECT_TRUE(waveforms[1]->IsFullyLoaded());
}

// Only a regular file of bounded size is opened: a FIFO (whose open would block the UI thread for ever) and a
// file over the bound (which a reader might scan for seconds) are refused with a log line. Chosen alone, a
// refused file leaves the viewer as it was; given to a waveform, it leaves the waveform as it was; in a folder
// it is passed over.
TEST_F(WaveformViewerTest, OnlyRegularFilesOfBoundedSizeAreOpened)
{
    WriteWav(mFolder / "clips/one.wav", 1.0, Quiet);
    WriteWav(mFolder / "clips/two.wav", 3.0, Quiet);
    // A sound at its start, then nothing but a sparse tail.
    WriteWav(mFolder / "clips/big.wav", 1.0, Quiet);
    std::filesystem::resize_file(mFolder / "clips/big.wav", WaveformViewer::kMaxSampleFileBytes + 1);
    ASSERT_EQ(::mkfifo((mFolder / "clips/zz.wav").c_str(), 0600), 0);
    std::unique_ptr<WaveformViewer> viewer = MakeViewer(400, 100);
    viewer->FileChanged(mFolder / "clips/one.wav");
    ASSERT_EQ(viewer->GetWaveforms().size(), 1U);
    Waveform& shown = *viewer->GetWaveforms()[0];

    const std::pair<const char*, const char*> refused[] = {{"big.wav", "larger than allowed"},
                                                           {"zz.wav", "not a regular file"}};
    for (const auto& [name, why] : refused)
    {
        SCOPED_TRACE(name);
        const std::string path = mFolder / (std::string("clips/") + name);
        const std::string line = "Waveform " + path + " refused: " + why;
        viewer->FileChanged(path);
        EXPECT_EQ(mLog->Count(line), 1U);
        EXPECT_EQ(viewer->GetCurrentPath(), mFolder / "clips/one.wav");
        ASSERT_EQ(viewer->GetWaveforms().size(), 1U);
        ASSERT_EQ(viewer->GetWaveforms()[0].get(), &shown);
        EXPECT_EQ(viewer->getNumChildComponents(), 1);

        shown.SetFile(path);
        EXPECT_EQ(mLog->Count(line), 2U);
        EXPECT_NEAR(shown.GetTotalLength(), 1.0, 1e-9);
        EXPECT_EQ(shown.GetText(), "");
        EXPECT_GT(lumbra_test::CountPixels(Paint(*viewer), Waveform::kWaveColour), 0) << "still drawn";
    }

    viewer->FileChanged(mFolder / "clips");
    ASSERT_EQ(viewer->GetWaveforms().size(), 2U);
    EXPECT_EQ(viewer->GetWaveforms()[0]->getName().toStdString(), mFolder / "clips/one.wav");
    EXPECT_EQ(viewer->GetWaveforms()[1]->getName().toStdString(), mFolder / "clips/two.wav");
    EXPECT_EQ(viewer->GetWaveforms()[1]->getBounds(), juce::Rectangle<int>(100, 0, 300, 100));
    EXPECT_EQ(mLog->Count(" refused: "), 6U);
}

// A skin joins a navigator's "FileChanged" to a viewer's slot: each step shows the new file.
TEST_F(WaveformViewerTest, ConnectedToAFileNavigatorByTheSkin)
{
    WriteWav(mFolder / "clips/a.wav", 1.0, Quiet);
    WriteWav(mFolder / "clips/b.wav", 3.0, Quiet);
    SmartComponent root("Root");
    NoParameterBuilder builder(&root);
    lumbra_test::WriteFile(mFolder / "skin.xml", R"(<rootnode><components x="0" y="0" w="300" h="140">
        <file_navigator title="Nav" x="0" y="0" w="300" h="40" wildcard="*.wav">
          <label title="file_selector" x="40" y="0" w="220" h="40"/>
          <button title="next_file" x="260" y="0" w="40" h="40" bg-color="ff303030"/>
        </file_navigator>
        <waveform_viewer title="Viewer" x="0" y="40" w="300" h="100"/>
      </components>
      <actions><connect title="NavShows" src="Nav" signal="FileChanged" dest="Viewer" slot="FileChanged"/></actions>
      </rootnode>)");
    ASSERT_TRUE(builder.BuildUI(mFolder / "skin.xml"));
    auto* navigator = dynamic_cast<FileNavigator*>(builder.GetComponent("Nav"));
    auto* viewer = dynamic_cast<WaveformViewer*>(builder.GetComponent("Viewer"));
    ASSERT_NE(navigator, nullptr);
    ASSERT_NE(viewer, nullptr);
    viewer->SetLoadWait({10000, 1});

    ASSERT_TRUE(navigator->SetFile(mFolder / "clips/a.wav", true));
    ASSERT_EQ(viewer->GetWaveforms().size(), 1U);
    EXPECT_EQ(viewer->GetCurrentPath(), mFolder / "clips/a.wav");
    SmartComponent& next = *navigator->GetNextButton();
    next.mouseDown(MouseAt(next, 5, 5));
    next.mouseUp(MouseAt(next, 5, 5));
    EXPECT_EQ(viewer->GetCurrentPath(), mFolder / "clips/b.wav");
    ASSERT_EQ(viewer->GetWaveforms().size(), 1U);
    EXPECT_NEAR(viewer->GetWaveforms()[0]->GetTotalLength(), 3.0, 1e-9);
    EXPECT_EQ(viewer->GetWaveforms()[0]->getBounds(), juce::Rectangle<int>(0, 0, 300, 100));
}
