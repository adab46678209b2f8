#include "jucevelmarolib/src/widgets/WaveformViewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/widgets/FolderWalk.h"
#include "log/CLog.h"
#include "platform/FileRead.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr const char* kFileChangedMethod = "Velmaro::JuceVelmaroLib::WaveformViewer::FileChanged";
const juce::Colour kGrey(0xff808080U);
constexpr float kShadeOpacity = 0.3f;

juce::File ToFile(const std::string& inPath)
{
    return juce::File(juce::String::fromUTF8(inPath.c_str()));
}

// A sound file opened the safe way (never a blocking open, only a regular file within the bound), read
// through its descriptor.
class SampleFileStream : public juce::InputStream
{
public:
    SampleFileStream(int inDescriptor, juce::int64 inLength) : mDescriptor(inDescriptor), mLength(inLength) {}
    ~SampleFileStream() override { ::close(mDescriptor); }
    SampleFileStream(const SampleFileStream&) = delete;
    SampleFileStream& operator=(const SampleFileStream&) = delete;

    juce::int64 getTotalLength() override { return mLength; }
    bool isExhausted() override { return mPosition >= mLength; }
    juce::int64 getPosition() override { return mPosition; }

    int read(void* outBuffer, int inMaxBytes) override
    {
        if (inMaxBytes <= 0)
            return 0;
        ssize_t got;
        do
            got = ::read(mDescriptor, outBuffer, static_cast<size_t>(inMaxBytes));
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return 0;
        mPosition += got;
        return static_cast<int>(got);
    }

    bool setPosition(juce::int64 inPosition) override
    {
        const juce::int64 position = std::clamp<juce::int64>(inPosition, 0, mLength);
        if (::lseek(mDescriptor, static_cast<off_t>(position), SEEK_SET) < 0)
            return false;
        mPosition = position;
        return true;
    }

private:
    int mDescriptor;
    juce::int64 mLength;
    juce::int64 mPosition = 0;
};

// The thumbnail's source: each stream it asks for (on the UI thread or the thumbnail thread) is opened
// through the same checks. Its hash is the path's alone, as for the framework's file source without the time.
class SampleFileSource : public juce::InputSource
{
public:
    explicit SampleFileSource(std::string inPath) : mPath(std::move(inPath)) {}

    juce::InputStream* createInputStream() override
    {
        int descriptor = -1;
        if (Platform::OpenRegularFile(mPath, WaveformViewer::kMaxSampleFileBytes, descriptor) !=
            Platform::FileReadStatus::kOk)
            return nullptr;
        struct stat info;
        if (::fstat(descriptor, &info) != 0)
        {
            ::close(descriptor);
            return nullptr;
        }
        return new SampleFileStream(descriptor, static_cast<juce::int64>(info.st_size));
    }
    juce::InputStream* createInputStreamFor(const juce::String& /*inRelatedItemPath*/) override { return nullptr; }
    juce::int64 hashCode() const override { return ToFile(mPath).hashCode64(); }

private:
    std::string mPath;
};

// The thumbnail threads of the viewers alive. A viewer left open when the program ends or the module is
// unloaded (a host that never closed its editor) has its thread stopped and joined here, before the
// framework's statics that the thread and the file readers it drives use go: statics go in the reverse order
// of their making, and this one is made with the first viewer, after them.
class ThumbnailThreads
{
public:
    static ThumbnailThreads& Get()
    {
        static ThumbnailThreads threads;
        return threads;
    }

    // The registry when it was made and is not destroyed yet.
    static ThumbnailThreads* GetExisting() { return sExisting.load(std::memory_order_acquire); }

    ~ThumbnailThreads()
    {
        sExisting.store(nullptr, std::memory_order_release);
        const std::lock_guard<std::mutex> lock(mMutex);
        // A slice under way ends first.
        for (juce::TimeSliceThread* thread : mThreads)
            thread->stopThread(-1);
    }

    ThumbnailThreads(const ThumbnailThreads&) = delete;
    ThumbnailThreads& operator=(const ThumbnailThreads&) = delete;

    void Add(juce::TimeSliceThread& inThread)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mThreads.push_back(&inThread);
    }

    void Remove(juce::TimeSliceThread& inThread)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mThreads.erase(std::remove(mThreads.begin(), mThreads.end(), &inThread), mThreads.end());
    }

private:
    ThumbnailThreads()
    {
        // The holder of the framework's per-thread data, which a thread reads when it starts and ends.
        static_cast<void>(juce::Thread::getCurrentThread());
        sExisting.store(this, std::memory_order_release);
    }

    static inline std::atomic<ThumbnailThreads*> sExisting{nullptr};

    std::mutex mMutex;
    std::vector<juce::TimeSliceThread*> mThreads;
};

// False, with a log line, for a file that is never to be opened: anything but a regular file, and a file
// over the bound. A missing or unreadable file is left to the reader, which finds no audio in it.
bool MayOpen(const std::string& inPath)
{
    int descriptor = -1;
    const Platform::FileReadStatus status =
        Platform::OpenRegularFile(inPath, WaveformViewer::kMaxSampleFileBytes, descriptor);
    if (descriptor >= 0)
        ::close(descriptor);
    if (status != Platform::FileReadStatus::kNotRegular && status != Platform::FileReadStatus::kTooLarge)
        return true;
    CLog::Log("gui", CLog::kError, "Waveform ", inPath, " refused: ", Platform::DescribeFileRead(status));
    return false;
}
} // namespace

// ---- WaveformViewer

WaveformViewer::WaveformViewer(const std::string& inName) : SmartComponent(inName)
{
    mFormatManager.registerBasicFormats();
    ThumbnailThreads::Get().Add(mThumbnailCache.getTimeSliceThread());
    RegisterSignal("SelectWaveform", DeclarativeUI::kSignalInt, &mSelectWaveform);
    RegisterSlot(
        "FileChanged", DeclarativeUI::kSignalString, DeclarativeUI::SlotString([this](const std::string& inPath) {
            try
            {
                FileChanged(inPath);
            }
            catch (const std::exception& inError)
            {
                CLog::Log("gui", CLog::kError, "Waveform viewer ", getName().toStdString(), ": ", inError.what());
            }
        }));
}

WaveformViewer::~WaveformViewer()
{
    mSelectWaveform.disconnect_all_slots();
    mWaveforms.clear();
    if (ThumbnailThreads* threads = ThumbnailThreads::GetExisting())
        threads->Remove(mThumbnailCache.getTimeSliceThread());
}

WaveformViewer* WaveformViewer::Create(const xml_tools::Node* /*inNode*/, const std::string& inTitle,
                                       const DeclarativeUI::UIBuilderContext& /*inContext*/)
{
    return new WaveformViewer(inTitle);
}

void WaveformViewer::FileChanged(const std::string& inPath)
{
    if (inPath == mCurrentPath)
        return;
    std::error_code error;
    const bool isFolder = !inPath.empty() && std::filesystem::is_directory(inPath, error);
    if (!inPath.empty() && !isFolder && !MayOpen(inPath))
        return;
    mCurrentPath = inPath;
    removeAllChildren();
    mWaveforms.clear();
    repaint();
    if (inPath.empty())
        return;

    if (isFolder)
    {
        const FolderWalk walk = WalkFolderSorted(inPath);
        if (!walk.mError.empty())
            CLog::Log("gui", CLog::kError, CLogWhere{__FILE__, __LINE__, kFileChangedMethod},
                      "an error occured while trying to iter through the path: ", inPath);
        for (const std::filesystem::path& entry : walk.mEntries)
        {
            std::error_code entryError;
            if (!std::filesystem::is_directory(entry, entryError))
                AddWaveform(entry.string());
        }
    }
    else
    {
        AddWaveform(inPath);
    }
    if (!mWaveforms.empty())
        resized();
}

void WaveformViewer::AddWaveform(const std::string& inPath)
{
    const std::string extension = std::filesystem::path(inPath).extension().string();
    if (extension.empty() ||
        mFormatManager.findFormatForFileExtension(juce::String::fromUTF8(extension.c_str())) == nullptr)
        return;
    if (!MayOpen(inPath))
        return;
    auto waveform = std::make_unique<Waveform>(inPath, *this, static_cast<int>(mWaveforms.size()));
    addAndMakeVisible(waveform.get());
    mWaveforms.push_back(std::move(waveform));
}

void WaveformViewer::SetSelectedIndex(int inIndex, bool inNotify)
{
    mSelectedIndex = inIndex;
    repaint();
    if (inNotify)
        mSelectWaveform(inIndex);
}

void WaveformViewer::SetReversed(int inIndex, bool inReversed)
{
    if (inIndex >= 0 && inIndex < static_cast<int>(mWaveforms.size()))
        mWaveforms[static_cast<std::size_t>(inIndex)]->SetReversed(inReversed);
}

void WaveformViewer::resized()
{
    if (mWaveforms.empty())
        return;
    double total = 0.0;
    for (const auto& waveform : mWaveforms)
        total += waveform->GetTotalLength();
    if (!(total > 0.0))
        return;
    int x = 0;
    for (const auto& waveform : mWaveforms)
    {
        const double share = static_cast<double>(getWidth()) * waveform->GetTotalLength() / total;
        const int width = share > 0.0 ? static_cast<int>(std::min(share, static_cast<double>(getWidth()))) : 0;
        // A waveform too short for a pixel keeps no stale place over its neighbours.
        waveform->setBounds(x, 0, width, width > 0 ? getHeight() : 0);
        x += width;
    }
}

void WaveformViewer::DrawComponent(juce::Graphics& ioGraphics)
{
    const int height = getHeight();
    int x = 0;
    for (const auto& waveform : mWaveforms)
    {
        const int width = waveform->getWidth();
        if (waveform->GetIndex() == mSelectedIndex)
        {
            ioGraphics.setColour(kGrey.withAlpha(kShadeOpacity));
            ioGraphics.fillRect(x, 0, width, height);
        }
        x += width;
        ioGraphics.setColour(kGrey);
        ioGraphics.drawVerticalLine(x, 0.0f, static_cast<float>(height));
    }
}

// ---- Waveform

Waveform::Waveform(const std::string& inPath, WaveformViewer& inViewer, int inIndex)
    : SmartComponent(inPath),
      mThumbnail(kSourceSamplesPerThumbnailSample, inViewer.GetFormatManager(), inViewer.GetThumbnailCache()),
      mViewer(inViewer),
      mIndex(inIndex)
{
    Load(inPath);
}

Waveform::~Waveform()
{
    mThumbnail.clear();
}

void Waveform::Load(const std::string& inPath)
{
    // The file's time stays out of the cache key: a thumbnail is found again by its path alone.
    mThumbnail.setSource(new SampleFileSource(inPath));
    const WaveformViewer::LoadWait& wait = mViewer.GetLoadWait();
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (!mThumbnail.isFullyLoaded())
    {
        const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        if (elapsed >= wait.mTimeoutMs)
        {
            CLog::Log("gui", CLog::kWarning, "Waveform ", inPath, ": thumbnail not loaded after ", wait.mTimeoutMs,
                      " ms; drawing what is loaded");
            return;
        }
        juce::Thread::sleep(std::max(1, std::min(wait.mPollMs, wait.mTimeoutMs - static_cast<int>(elapsed))));
    }
    // A missing, empty or unreadable file loads at once as nothing: say so rather than draw an empty space.
    if (mThumbnail.getTotalLength() <= 0.0)
        CLog::Log("gui", CLog::kWarning, "Waveform ", inPath, ": no audio could be read");
}

void Waveform::SetFile(const std::string& inPath)
{
    if (!MayOpen(inPath))
        return;
    Load(inPath);
    Render();
    SetText(inPath);
    repaint();
}

void Waveform::SetReversed(bool inReversed)
{
    mIsReversed = inReversed;
    Render();
}

void Waveform::resized()
{
    try
    {
        Render();
    }
    catch (const std::exception& inError)
    {
        CLog::Log("gui", CLog::kError, "Waveform ", getName().toStdString(), ": ", inError.what());
    }
}

void Waveform::Render()
{
    const double duration = mThumbnail.getTotalLength();
    if (!(duration > 0.0))
    {
        // No picture of a file before this one stays.
        mPicture = juce::Image();
        return;
    }
    const int width = std::clamp(getWidth(), 1, kMaxPictureWidth);
    const int height = std::clamp(getHeight(), 1, kMaxPictureHeight);
    juce::Image picture(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(picture);
        // The skin's foreground colour ("fg-color") when it gives one.
        const juce::Colour skin = mViewer.GetForegroundColour();
        g.setColour(skin.isTransparent() ? kWaveColour : skin);
        mThumbnail.drawChannel(g, picture.getBounds(), 0.0, duration, 0, 1.0f);
    }
    if (mIsReversed)
    {
        juce::Image mirrored(juce::Image::ARGB, width, height, true);
        juce::Graphics g(mirrored);
        g.drawImageTransformed(picture,
                               juce::AffineTransform::scale(-1.0f, 1.0f).translated(static_cast<float>(width), 0.0f));
        picture = mirrored;
    }
    mPicture = picture;
    repaint();
}

void Waveform::DrawComponent(juce::Graphics& ioGraphics)
{
    if (!mPicture.isValid())
    {
        SmartComponent::DrawComponent(ioGraphics);
        return;
    }
    ioGraphics.drawImage(mPicture, 0, 0, getWidth(), getHeight(), 0, 0, mPicture.getWidth(), mPicture.getHeight());
}

void Waveform::mouseDoubleClick(const juce::MouseEvent& /*inEvent*/)
{
    try
    {
        mViewer.SetSelectedIndex(mIndex, true);
    }
    catch (const std::exception& inError)
    {
        CLog::Log("gui", CLog::kError, "Waveform ", getName().toStdString(), ": ", inError.what());
    }
}
} // namespace Velmaro::JuceVelmaroLib
