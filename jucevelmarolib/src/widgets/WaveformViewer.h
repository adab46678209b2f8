#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
class Waveform;

// Shows the waveform of an audio file, or of every audio file of a folder side by side (in name order), each
// in its own Waveform child as wide as its share of the total duration. The slot "FileChanged" takes the path;
// a double click on a waveform selects and shades it and emits "SelectWaveform" with its position.
class WaveformViewer : public DeclarativeUI::SmartComponent
{
public:
    // How a waveform waits on the UI thread for its thumbnail: at most mTimeoutMs, looking every mPollMs.
    struct LoadWait
    {
        int mTimeoutMs = 10000;
        int mPollMs = 100;
    };

    static constexpr int kCachedThumbnails = 128;
    // The largest sound file opened: far above any instrument sample (25 minutes of 16-bit stereo at 44.1 kHz),
    // yet small enough that a reader scanning a file it cannot make sense of holds the UI thread for a few
    // seconds at most, where a file of gigabytes could hold it for tens of seconds.
    static constexpr std::uintmax_t kMaxSampleFileBytes = 256U * 1024U * 1024U;

    explicit WaveformViewer(const std::string& inName);
    ~WaveformViewer() override;
    WaveformViewer(const WaveformViewer&) = delete;
    WaveformViewer& operator=(const WaveformViewer&) = delete;

    // The "waveform_viewer" element; it has no attributes of its own.
    static WaveformViewer* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                  const DeclarativeUI::UIBuilderContext& inContext);

    // A new path replaces every waveform (and detaches the skin's children); the same path again does nothing.
    // Only regular files of at most kMaxSampleFileBytes are opened: any other file is logged and passed over,
    // and when it was chosen alone the viewer stays as it was.
    void FileChanged(const std::string& inPath);
    void SetSelectedIndex(int inIndex, bool inNotify);
    void SetReversed(int inIndex, bool inReversed);

    void resized() override;
    void DrawComponent(juce::Graphics& ioGraphics) override;

    const std::string& GetCurrentPath() const { return mCurrentPath; }
    int GetSelectedIndex() const { return mSelectedIndex; }
    const std::vector<std::unique_ptr<Waveform>>& GetWaveforms() const { return mWaveforms; }
    void SetLoadWait(const LoadWait& inWait) { mLoadWait = inWait; }
    const LoadWait& GetLoadWait() const { return mLoadWait; }
    juce::AudioThumbnailCache& GetThumbnailCache() { return mThumbnailCache; }
    juce::AudioFormatManager& GetFormatManager() { return mFormatManager; }

private:
    void AddWaveform(const std::string& inPath);

    std::string mCurrentPath;
    juce::AudioThumbnailCache mThumbnailCache{kCachedThumbnails};
    juce::AudioFormatManager mFormatManager;
    // After the cache and the formats: the thumbnails use both until they go.
    std::vector<std::unique_ptr<Waveform>> mWaveforms;
    int mSelectedIndex = -1;
    LoadWait mLoadWait;
    DeclarativeUI::SignalInt mSelectWaveform;
};

// One file's waveform, named with the file's full path: its first channel drawn over the whole component.
class Waveform : public DeclarativeUI::SmartComponent
{
public:
    static constexpr int kSourceSamplesPerThumbnailSample = 512;
    // The picture's largest size; a larger (zoomed) waveform shows it stretched, so that no zoom allocates a
    // picture of its whole size.
    static constexpr int kMaxPictureWidth = 4096;
    static constexpr int kMaxPictureHeight = 1024;
    static inline const juce::Colour kWaveColour{0xff0078cdU};

    // Returns once the thumbnail is loaded, or once the viewer's wait is over (logged, drawn as far as loaded).
    Waveform(const std::string& inPath, WaveformViewer& inViewer, int inIndex);
    ~Waveform() override;
    Waveform(const Waveform&) = delete;
    Waveform& operator=(const Waveform&) = delete;

    void mouseDoubleClick(const juce::MouseEvent& inEvent) override;
    void resized() override;
    void DrawComponent(juce::Graphics& ioGraphics) override;

    void SetReversed(bool inReversed);
    // Loads another file (with the same wait), draws it and shows its path as the text. A file the viewer
    // would refuse is logged and leaves the waveform as it was.
    void SetFile(const std::string& inPath);
    // The file's duration in seconds.
    double GetTotalLength() const { return mThumbnail.getTotalLength(); }
    bool IsFullyLoaded() const { return mThumbnail.isFullyLoaded(); }
    int GetIndex() const { return mIndex; }
    bool IsReversed() const { return mIsReversed; }
    const juce::Image& GetPicture() const { return mPicture; }

private:
    void Load(const std::string& inPath);
    void Render();

    juce::AudioThumbnail mThumbnail;
    WaveformViewer& mViewer;
    int mIndex = 0;
    bool mIsReversed = false;
    juce::Image mPicture;
};
} // namespace Velmaro::JuceVelmaroLib
