#include "jucevelmarolib/src/VelmaroImageManager.h"

#include <array>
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

std::uint32_t Crc32(const std::uint8_t* inBytes, size_t inSize)
{
    static const auto kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < 256; ++n)
        {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1U) != 0 ? 0xedb88320U ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    std::uint32_t crc = 0xffffffffU;
    for (size_t i = 0; i < inSize; ++i)
        crc = kTable[(crc ^ inBytes[i]) & 0xffU] ^ (crc >> 8);
    return crc ^ 0xffffffffU;
}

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
        if (Crc32(type, length + 4) != BigEndian32(type + 4 + length))
            return PngCheck::Damaged;
        if (std::memcmp(type, "tRNS", 4) == 0)
            outHeader.alpha = true;
        if (std::memcmp(type, "IEND", 4) == 0)
            return PngCheck::Sound;
        at += 12 + length;
    }
    return PngCheck::Damaged;
}

juce::Image DecodePicture(const juce::MemoryBlock& inData)
{
    try
    {
        return juce::ImageFileFormat::loadFrom(inData.getData(), inData.getSize());
    }
    catch (...)
    {
        return juce::Image();
    }
}
}

// One picture's bytes on their way to the decoding thread, and its decoded picture.
struct VelmaroImageManager::PendingPicture
{
    enum class State
    {
        Queued,
        Decoding,
        Decoded,
        Taken
    };
    std::mutex mMutex;
    std::condition_variable mDone;
    State mState = State::Queued;
    juce::MemoryBlock mData;
    juce::Image mImage;
};

// Decodes the pictures one after the other, in the order the build asked for them, while the UI thread goes
// on building; a picture the UI thread needs first is taken back from the queue and decoded there.
class VelmaroImageManager::Decoder
{
public:
    ~Decoder()
    {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
            mQueue.clear();
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
    }

    void Add(std::shared_ptr<PendingPicture> inPicture)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mQueue.push_back(std::move(inPicture));
        if (!mThread.joinable())
            mThread = std::thread([this] { Run(); });
        mWake.notify_one();
    }

private:
    void Run()
    {
        for (;;)
        {
            std::shared_ptr<PendingPicture> picture;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mWake.wait(lock, [this] { return mStop || !mQueue.empty(); });
                if (mStop)
                    return;
                picture = std::move(mQueue.front());
                mQueue.pop_front();
            }
            {
                const std::lock_guard<std::mutex> lock(picture->mMutex);
                if (picture->mState != PendingPicture::State::Queued)
                    continue;
                picture->mState = PendingPicture::State::Decoding;
            }
            juce::Image image = DecodePicture(picture->mData);
            {
                const std::lock_guard<std::mutex> lock(picture->mMutex);
                picture->mImage = std::move(image);
                picture->mState = PendingPicture::State::Decoded;
            }
            picture->mDone.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::shared_ptr<PendingPicture>> mQueue;
    bool mStop = false;
    std::thread mThread;
};

namespace
{
// A skin picture whose pixels are decoded away from the build: building an editor needs only the sizes.
// The file's bytes are read and checked at once and handed to the decoding thread; the first use of the
// pixels takes the decoded picture (waiting for it if it is being decoded, decoding it here if it is still
// queued). A body that still fails to decode is logged and shows as a transparent picture of the promised
// size.
class DeferredPngPixelData : public juce::ImagePixelData
{
public:
    DeferredPngPixelData(std::shared_ptr<VelmaroImageManager::PendingPicture> inPending, const PngHeader& inHeader,
                         std::string inPath)
        : juce::ImagePixelData(inHeader.alpha ? juce::Image::ARGB : juce::Image::RGB, inHeader.width, inHeader.height),
          mPending(std::move(inPending)),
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

private:
    using State = VelmaroImageManager::PendingPicture::State;

    juce::ImagePixelData* Decoded()
    {
        if (mDecoded.isValid())
            return mDecoded.getPixelData();
        juce::Image image;
        bool decodeHere = false;
        {
            std::unique_lock<std::mutex> lock(mPending->mMutex);
            if (mPending->mState == State::Queued)
                decodeHere = true;
            else
                mPending->mDone.wait(lock, [this] { return mPending->mState == State::Decoded; });
            image = std::move(mPending->mImage);
            mPending->mState = State::Taken;
        }
        // Taken: the decoding thread no longer touches the bytes.
        if (decodeHere)
            image = DecodePicture(mPending->mData);
        mPending->mData.reset();
        if (image.isValid() && image.getFormat() != pixelFormat)
            image = image.convertedToFormat(pixelFormat);
        if (!image.isValid() || image.getWidth() != width || image.getHeight() != height)
        {
            CLog::LogError("gui", CLogWhere{__FILE__, kLineLoadFailed, kGetImageMethod},
                           "image could not be decoded : ", mPath);
            image = juce::Image(pixelFormat, width, height, true, juce::SoftwareImageType());
        }
        mDecoded = image;
        return mDecoded.getPixelData();
    }

    std::shared_ptr<VelmaroImageManager::PendingPicture> mPending;
    std::string mPath;
    juce::Image mDecoded;
};
}

VelmaroImageManager::~VelmaroImageManager() = default;

juce::Image VelmaroImageManager::LoadImageFile(const std::string& inPath)
{
    const juce::File file(juce::String::fromUTF8(inPath.c_str()));
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return juce::Image();
    PngHeader header;
    switch (CheckPng(data, header))
    {
    case PngCheck::Sound:
    {
        auto pending = std::make_shared<PendingPicture>();
        pending->mData = std::move(data);
        if (!mDecoder)
            mDecoder = std::make_unique<Decoder>();
        mDecoder->Add(pending);
        return juce::Image(new DeferredPngPixelData(std::move(pending), header, inPath));
    }
    case PngCheck::Damaged:
        CLog::LogError("gui", CLogWhere{__FILE__, kLineLoadFailed, kGetImageMethod}, "damaged PNG file : ", inPath);
        return juce::Image();
    case PngCheck::NotPng:
        break;
    }
    return juce::ImageFileFormat::loadFrom(data.getData(), data.getSize());
}

VelmaroImageManager::VelmaroImageManager()
{
    GetPredefinedImages();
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
    catch (const std::exception&)
    {
    }
    catch (...)
    {
    }
    CLog::LogError("gui", CLogWhere{__FILE__, kLineLoadFailed, kGetImageMethod}, "image was not found : ", resolved,
                   "(", inPath, ")");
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
