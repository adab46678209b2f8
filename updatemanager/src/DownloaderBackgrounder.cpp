#include "updatemanager/src/DownloaderBackgrounder.h"

#include <exception>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <utility>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include "updatemanager/src/FileDigest.h"
#include "updatemanager/src/UpdateManagerLog.h"

namespace Velmaro::UpdateManager
{
namespace
{
// The output file behind a 1 MiB buffer: the 8192-byte chunks reach the file in large writes, and the write
// position (the client's byte count) is known without asking the file system for every chunk.
class FileWriter : public std::streambuf
{
public:
    FileWriter() : mBuffer(std::size_t{1} << 20) {}
    ~FileWriter() override { Flush(); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Appends to the file (created when missing), or empties it first with `truncate`.
    bool Open(const boost::filesystem::path& path, bool truncate)
    {
        Flush();
        mFile.close();
        mFile.clear();
        mFile.open(path.string(), std::ios::binary | (truncate ? std::ios::trunc : std::ios::app));
        mWritten = truncate ? 0 : GetFileSize(path);
        setp(mBuffer.data(), mBuffer.data() + mBuffer.size());
        return mFile.is_open() && mFile.good();
    }

    // Writes what is buffered and closes the file; false when a write failed.
    bool Close()
    {
        const bool flushed = Flush();
        mFile.close();
        return flushed && !mFile.fail();
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!Flush())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
        {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return Flush() && mFile.flush() ? 0 : -1; }

    // Only the current write position is answered (tellp).
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override
    {
        if (offset != 0 || direction != std::ios_base::cur || (which & std::ios_base::out) == 0)
            return pos_type(off_type(-1));
        return pos_type(static_cast<off_type>(mWritten + (pptr() - pbase())));
    }

private:
    bool Flush()
    {
        const std::ptrdiff_t pending = pptr() - pbase();
        setp(mBuffer.data(), mBuffer.data() + mBuffer.size());
        if (pending <= 0)
            return true;
        if (!mFile.is_open() || !mFile.write(mBuffer.data(), pending))
            return false;
        mWritten += pending;
        return true;
    }

    std::vector<char> mBuffer;
    std::ofstream mFile;
    std::int64_t mWritten = 0; // bytes in the file, the buffer not counted
};
} // namespace

DownloaderBackgrounder::DownloaderBackgrounder(const std::string& name) : mWorker(ActiveDownloader::Create(name)) {}

DownloaderBackgrounder::~DownloaderBackgrounder()
{
    try
    {
        Stop(true);
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(Download, error) << "Error while stopping the download: " << e.what();
    }
    // mWorker, the last member, goes first: its worker ends (the disarmed tasks as no-ops) while the members
    // the tasks use are still alive.
}

std::string DownloaderBackgrounder::BuildRequestUrl(const std::string& url)
{
    return WithDefaultScheme(url);
}

void DownloaderBackgrounder::Start(Data data)
{
    auto job = std::make_shared<Data>(std::move(data));
    // The last job's figure must not show as this one's until the transfer starts.
    mProgress = 0.0;
    mStatus = DownloadStatus::Idle;
    const std::string url = BuildRequestUrl(job->url);
    // Any scheme other than http(s) would leave the job idle for ever: fail it now.
    if (CheckUrl(url) == UrlVerdict::UnsupportedScheme)
    {
        UPDATER_LOG(Download, error) << "Unsupported download url: " << MaskUrl(job->url);
        mStatus = DownloadStatus::Failed;
        return;
    }
    job->url = url;
    const std::uint64_t generation = mGeneration.load();
    ++mArmedTasks;
    mWorker->Post([this, job, generation] { HttpDownload(job, generation); });
}

void DownloaderBackgrounder::Stop(bool wait)
{
    // Disarms every task posted so far; a running transfer also sees the new generation after its next chunk.
    ++mGeneration;
    if (mStatus.load() == DownloadStatus::Running)
    {
        mStopRequests.Push(1);
    }
    else if (mArmedTasks.load() > 0)
    {
        // The posted transfer will never run: report it stopped rather than leave the job idle for ever.
        DownloadStatus idle = DownloadStatus::Idle;
        mStatus.compare_exchange_strong(idle, DownloadStatus::Stopped);
    }
    if (wait)
    {
        const std::lock_guard<std::mutex> lock(mDownloadMutex);
    }
}

DownloadStatus DownloaderBackgrounder::GetStatus() const
{
    return mStatus.load();
}

double DownloaderBackgrounder::GetProgress() const
{
    return mProgress.load();
}

std::string DownloaderBackgrounder::GetComputedChecksum() const
{
    const std::lock_guard<std::mutex> lock(mChecksumMutex);
    return mComputedChecksum;
}

void DownloaderBackgrounder::HttpDownload(const std::shared_ptr<Data>& data, std::uint64_t generation)
{
    const std::lock_guard<std::mutex> lock(mDownloadMutex);
    --mArmedTasks;
    if (generation != mGeneration.load())
        return; // disarmed by Stop before it started
    // A stop that came after the previous transfer had ended is not meant for this one.
    int request = 0;
    while (mStopRequests.TryPop(request))
    {
    }

    UPDATER_LOG(Download, info) << "HttpDownload:";
    UPDATER_LOG(Download, info) << "  * download url:" << MaskUrl(data->url);
    UPDATER_LOG(Download, info) << "  * output file:" << data->outputFile;
    UPDATER_LOG(Download, info) << "  * expected checksum:" << data->checksum;
    UPDATER_LOG(Download, info) << "  * expected size:" << data->size;

    const boost::filesystem::path path(data->outputFile);
    try
    {
        const std::string requestUrl = BuildRequestUrl(data->url);
        UPDATER_LOG(Download, info) << "Http request to path:" << MaskUrl(requestUrl);
        mProgress = 0.0;
        mReceivedSize = 0;
        mExpectedSize = 0;
        mStatus = DownloadStatus::Running;

        // Resume only when the caller's offset matches the file; otherwise start again from nothing.
        if (data->offset != GetFileSize(path))
        {
            data->offset = 0;
            boost::filesystem::remove(path);
        }

        FileWriter writer;
        std::ostream file(&writer);
        if (!writer.Open(path, false))
            throw std::runtime_error("cannot open the file for writing");
        mHttp.SetResumeOffset(data->offset);
        mHttp.Request(requestUrl);
        mExpectedSize = mHttp.GetTotalSize();
        if (!mHttp.IsOk())
        {
            mStatus = DownloadStatus::Failed;
        }
        else
        {
            if (mHttp.HasRestartedFromStart())
            {
                // The server sent the whole file: appending it to the partial one would corrupt it.
                data->offset = 0;
                if (!writer.Open(path, true))
                    throw std::runtime_error("cannot open the file for writing");
            }
            mProgress = mHttp.GetProgress();
            while (mHttp.IsReceiving())
            {
                mHttp.ReadChunk(file);
                if (!file)
                    throw std::runtime_error("cannot write the file");
                mProgress = mHttp.GetProgress();
                mReceivedSize = mHttp.GetReceivedBytes();
                if (mStopRequests.TryPop(request) || generation != mGeneration.load())
                {
                    mStatus = DownloadStatus::Stopped;
                    break;
                }
            }
        }
        if (!writer.Close())
            throw std::runtime_error("cannot write the file");
        UPDATER_LOG(Download, info) << "File transfer complete";
        if (mStatus.load() == DownloadStatus::Running)
            mStatus = VerifyDownload(path, data);
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(Download, error) << "Error occurred while downloading " << MaskUrl(data->url) << " to " << path;
        UPDATER_LOG(Download, error) << "Error is " << e.what();
        mStatus = DownloadStatus::Failed;
    }
    catch (...)
    {
        UPDATER_LOG(Download, error) << "Error occurred while downloading " << MaskUrl(data->url) << " to " << path;
        UPDATER_LOG(Download, error) << "Error is an unknown exception";
        mStatus = DownloadStatus::Failed;
    }
    // A stop that arrived too late must not stop the next download.
    mStopRequests.TryPop(request);
}

DownloadStatus DownloaderBackgrounder::VerifyDownload(const boost::filesystem::path& path,
                                                      const std::shared_ptr<Data>& data)
{
    DownloadStatus result = DownloadStatus::Complete;
    if (mExpectedSize > 0)
    {
        mReceivedSize = GetFileSize(path);
        if (mReceivedSize != mExpectedSize)
        {
            UPDATER_LOG(Download, error) << "The size of " << path << " is " << mReceivedSize << " while "
                                         << mExpectedSize << " is expected";
            result = DownloadStatus::Failed;
        }
    }
    else
    {
        UPDATER_LOG(Download, error) << "Invalid expected size for " << data->outputFile << " (" << mExpectedSize
                                     << ")";
    }
    // The transfer's own headers can be wrong too: the description's size must agree when it is known.
    if (data->size > 0)
    {
        mReceivedSize = GetFileSize(path);
        if (mReceivedSize != data->size)
        {
            UPDATER_LOG(Download, error) << "The size of " << path << " is " << mReceivedSize << " while " << data->size
                                         << " is expected";
            result = DownloadStatus::Failed;
        }
    }

    {
        const std::lock_guard<std::mutex> lock(mChecksumMutex);
        mComputedChecksum.clear();
    }
    if (data->checksum.empty())
    {
        // Nothing unverified is confirmed or run.
        UPDATER_LOG(Download, error) << "Invalid expected checksum for " << path << " (" << data->checksum << ")";
        return DownloadStatus::Failed;
    }
    const std::string computed = ComputeFileMd5(path);
    {
        const std::lock_guard<std::mutex> lock(mChecksumMutex);
        mComputedChecksum = computed;
    }
    UPDATER_LOG(Download, info) << "Expected checksum is : '" << data->checksum << "'";
    UPDATER_LOG(Download, info) << "Computed checksum is : '" << computed << "'";
    const bool same = !computed.empty() && boost::algorithm::iequals(computed, data->checksum);
    UPDATER_LOG(Download, info) << "Comparison :" << (same ? 1 : 0);
    if (!same)
    {
        UPDATER_LOG(Download, error) << "The checksum of " << path << " is " << computed << " while " << data->checksum
                                     << " is expected";
        result = DownloadStatus::Failed;
    }
    return result;
}
} // namespace Velmaro::UpdateManager
