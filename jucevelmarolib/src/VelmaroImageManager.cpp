#include "jucevelmarolib/src/VelmaroImageManager.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <zlib.h>

#include "log/CLog.h"
#include "log/PathTools.h"
#include "log/Resources.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr const char* kGetImageMethod = "Velmaro::JuceVelmaroLib::VelmaroImageManager::GetImage";
// Source positions named in the error lines.
constexpr int kLineLoadFailed = 86;
constexpr int kLineUnknownKey = 98;
// Far above any skin picture; a planted huge file is refused instead of read into memory.
constexpr juce::int64 kMaxImageFileBytes = 64 * 1024 * 1024;

std::uint32_t BigEndian32(const std::uint8_t* inBytes)
{
    return (static_cast<std::uint32_t>(inBytes[0]) << 24) | (static_cast<std::uint32_t>(inBytes[1]) << 16) |
           (static_cast<std::uint32_t>(inBytes[2]) << 8) | static_cast<std::uint32_t>(inBytes[3]);
}

struct PngHeader
{
    int width = 0;
    int height = 0;
    bool alpha = false;
};

enum class PngCheck
{
    NotPng,
    Damaged,
    Sound
};

// Size and alpha of a PNG file, as the framework's decoder will see them (an alpha channel or a
// transparency chunk gives ARGB). Every chunk's checksum is checked up to the end: the framework's decoder
// does not survive damaged pixel data.
PngCheck CheckPng(const juce::MemoryBlock& inData, PngHeader& outHeader)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto* bytes = static_cast<const std::uint8_t*>(inData.getData());
    const size_t size = inData.getSize();
    if (size < 8 || std::memcmp(bytes, kSignature, sizeof(kSignature)) != 0)
        return PngCheck::NotPng;
    if (size < 33 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return PngCheck::Damaged;
    const std::uint32_t width = BigEndian32(bytes + 16);
    const std::uint32_t height = BigEndian32(bytes + 20);
    // Limits of the framework's images.
    if (width == 0 || height == 0 || width > 0x7fffU || height > 0x7fffU)
        return PngCheck::Damaged;
    outHeader = PngHeader{static_cast<int>(width), static_cast<int>(height), (bytes[25] & 4U) != 0};
    size_t at = 8;
    while (at + 12 <= size)
    {
        const size_t length = BigEndian32(bytes + at);
        if (length > size - at - 12)
            return PngCheck::Damaged;
        const std::uint8_t* type = bytes + at + 4;
        if (crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(length + 4)) != BigEndian32(type + 4 + length))
            return PngCheck::Damaged;
        if (std::memcmp(type, "tRNS", 4) == 0)
            outHeader.alpha = true;
        if (std::memcmp(type, "IEND", 4) == 0)
            return PngCheck::Sound;
        at += 12 + length;
    }
    return PngCheck::Damaged;
}

// A skin picture decoded on its first use, or before it on the decoder thread below: building an editor
// needs only the sizes, and the first paint should not wait for each picture in turn. The file's bytes are
// read and checked at once; a body that still fails to decode is logged and shows as a transparent picture
// of the promised size.
class DeferredPngPixelData : public juce::ImagePixelData
{
public:
    DeferredPngPixelData(juce::MemoryBlock inData, const PngHeader& inHeader, std::string inPath)
        : juce::ImagePixelData(inHeader.alpha ? juce::Image::ARGB : juce::Image::RGB, inHeader.width, inHeader.height),
          mData(std::move(inData)),
          mPath(std::move(inPath))
    {
        userData.set("originalImageHadAlpha", inHeader.alpha);
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        return Decoded()->createLowLevelContext();
    }
    void initialiseBitmapData(juce::Image::BitmapData& ioData, int inX, int inY,
                              juce::Image::BitmapData::ReadWriteMode inMode) override
    {
        Decoded()->initialiseBitmapData(ioData, inX, inY, inMode);
    }
    Ptr clone() override { return Decoded()->clone(); }
    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    // On the decoder thread: a picture no image holds any more is left alone.
    void DecodeAhead()
    {
        if (getReferenceCount() > 1)
            Decoded();
    }

private:
    juce::ImagePixelData* Decoded()
    {
        // The decoder thread and the UI thread may both come here; the second waits for the first's pixels.
        const std::lock_guard<std::mutex> lock(mDecodeMutex);
        if (!mDecoded.isValid())
        {
            juce::Image image = juce::ImageFileFormat::loadFrom(mData.getData(), mData.getSize());
            if (image.isValid() && image.getFormat() != pixelFormat)
                image = image.convertedToFormat(pixelFormat);
            if (!image.isValid() || image.getWidth() != width || image.getHeight() != height)
            {
                CLog::LogError("gui", CLogWhere{__FILE__, kLineLoadFailed, kGetImageMethod},
                               "image could not be decoded : ", mPath);
                image = juce::Image(pixelFormat, width, height, true, juce::SoftwareImageType());
            }
            mDecoded = image;
            mData.reset();
        }
        return mDecoded.getPixelData();
    }

    std::mutex mDecodeMutex;
    juce::MemoryBlock mData;
    std::string mPath;
    juce::Image mDecoded;
};

// Decodes pictures in the order they were read, one at a time on a thread of its own that sleeps while
// nothing is queued: while the editor is still being built, its pictures get ready for the first paint.
// Used on the UI thread; the thread ends with the image cache and, at the latest, when the program ends or
// the module is unloaded.
class AheadDecoder
{
public:
    using Picture = juce::ReferenceCountedObjectPtr<DeferredPngPixelData>;

    static AheadDecoder& Get()
    {
        static AheadDecoder decoder;
        return decoder;
    }

    // The decoder when it was made and is not destroyed yet.
    static AheadDecoder* GetExisting() { return sExisting.load(std::memory_order_acquire); }

    ~AheadDecoder()
    {
        sExisting.store(nullptr, std::memory_order_release);
        Stop();
    }

    AheadDecoder(const AheadDecoder&) = delete;
    AheadDecoder& operator=(const AheadDecoder&) = delete;

    // Ends the thread after the picture it decodes, and drops the queue (a dropped picture is decoded on its
    // first use). The next Add starts a thread again.
    void Stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
        std::deque<Picture> dropped;
        const std::lock_guard<std::mutex> lock(mMutex);
        dropped.swap(mQueue);
        mStop = false;
    }

    // Without a thread the picture is simply decoded on its first use.
    void Add(const Picture& inPicture)
    {
        try
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            if (!mThread.joinable())
                mThread = std::thread([this] { Run(); });
            mQueue.push_back(inPicture);
        }
        catch (const std::exception& e)
        {
            CLog::LogError("gui", "picture decoder : ", e.what());
            return;
        }
        mWake.notify_one();
    }

private:
    AheadDecoder()
    {
        // Statics are destroyed in the reverse order of their making: the framework's table of image formats,
        // which the thread decodes with, is made before the decoder, so that it is still there when the
        // decoder joins its thread at exit or at the module's unload.
        static_cast<void>(juce::ImageFileFormat::findImageFormatForFileExtension(juce::File()));
        sExisting.store(this, std::memory_order_release);
    }

    void Run() noexcept
    {
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mStop)
        {
            if (mQueue.empty())
            {
                mWake.wait(lock, [this] { return mStop || !mQueue.empty(); });
                continue;
            }
            Picture picture = std::move(mQueue.front());
            mQueue.pop_front();
            lock.unlock();
            try
            {
                picture->DecodeAhead();
            }
            catch (...)
            {
                CLog::LogError("gui", "picture decoder : a picture could not be decoded ahead");
            }
            picture = nullptr;
            lock.lock();
        }
    }

    static inline std::atomic<AheadDecoder*> sExisting{nullptr};

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Picture> mQueue;
    std::thread mThread;
    bool mStop = false;
};

juce::Image LoadImageFile(const std::string& inPath)
{
    const juce::File file(juce::String::fromUTF8(inPath.c_str()));
    if (file.getSize() > kMaxImageFileBytes)
    {
        CLog::LogError("gui", CLogWhere{__FILE__, kLineLoadFailed, kGetImageMethod}, "image file too large : ", inPath);
        return juce::Image();
    }
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return juce::Image();
    PngHeader header;
    switch (CheckPng(data, header))
    {
    case PngCheck::Sound:
    {
        const AheadDecoder::Picture picture(new DeferredPngPixelData(std::move(data), header, inPath));
        juce::Image image(picture.get());
        AheadDecoder::Get().Add(picture);
        return image;
    }
    case PngCheck::Damaged:
        CLog::LogError("gui", CLogWhere{__FILE__, kLineLoadFailed, kGetImageMethod}, "damaged PNG file : ", inPath);
        return juce::Image();
    case PngCheck::NotPng:
        break;
    }
    return juce::ImageFileFormat::loadFrom(data.getData(), data.getSize());
}
}

VelmaroImageManager::VelmaroImageManager()
{
    GetPredefinedImages();
}

VelmaroImageManager::~VelmaroImageManager()
{
    if (AheadDecoder* decoder = AheadDecoder::GetExisting())
        decoder->Stop();
}

void VelmaroImageManager::GetPredefinedImages()
{
    mPredefinedImagesPath[kCrossPressed] = "bitmap/predefined/CrossBtn_Pressed.png";
    mPredefinedImagesPath[kCrossHover] = "bitmap/predefined/CrossBtn_Hover.png";
    mPredefinedImagesPath[kCrossInactive] = "bitmap/predefined/CrossBtn_Inactive.png";
}

juce::Image VelmaroImageManager::GetImage(const std::string& inPath, const std::string& inSkin)
{
    const std::string resolved = inSkin.empty() ? inPath : ReplaceAll(inPath, "__SKIN__", inSkin);
    const auto cached = mImages.find(resolved);
    if (cached != mImages.end())
        return cached->second;

    // Why the image could not be loaded, for the error below.
    std::string reason;
    try
    {
        juce::Image image;
        std::string found;
        if (Resources::GetInstance()->FindFile(resolved, found))
        {
            // The current-directory search folder gives a relative path.
            if (!std::filesystem::path(found).is_absolute())
                found = std::filesystem::current_path().string() + "/" + found;
            image = LoadImageFile(found);
        }
        mImages.emplace(resolved, image);
        return image;
    }
    catch (const std::exception& e)
    {
        reason = std::string(" : ") + e.what();
    }
    catch (...)
    {
        reason = " : unknown exception";
    }
    CLog::LogError("gui", CLogWhere{__FILE__, kLineLoadFailed, kGetImageMethod}, "image was not found : ", resolved,
                   "(", inPath, ")", reason);
    return juce::Image();
}

juce::Image VelmaroImageManager::GetImage(int inKey)
{
    const auto found = mPredefinedImagesPath.find(inKey);
    if (found == mPredefinedImagesPath.end())
    {
        CLog::LogError("gui", CLogWhere{__FILE__, kLineUnknownKey, kGetImageMethod},
                       "Predefined image path not found : ", inKey);
        return juce::Image();
    }
    return GetImage(found->second, std::string());
}
}
