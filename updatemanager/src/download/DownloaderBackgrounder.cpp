#include "updatemanager/src/download/DownloaderBackgrounder.h"

#include <cerrno>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <utility>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updatemanager/src/download/FileDigest.h"
#include "updatemanager/src/log/UpdateManagerLog.h"

namespace Velmaro::UpdateManager
{
namespace
{
// The output file behind a 1 MiB buffer: the 8192-byte chunks reach the file in large writes, and the write
// position (the client's byte count) is known without asking the file system for every chunk. Only a regular
// file is written: a link, FIFO or device planted at the name is refused without blocking, and a new file is
// the owner's alone.
class FileWriter : public std::streambuf
{
public:
    FileWriter() : mBuffer(std::size_t{1} << 20) {}
    ~FileWriter() override
    {
        Flush();
        CloseFile();
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Appends to the file (created when missing), or empties it first with `truncate`.
    bool Open(const boost::filesystem::path& path, bool truncate)
    {
        Flush();
        CloseFile();
        setp(mBuffer.data(), mBuffer.data() + mBuffer.size());
        const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        mFd = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
        if (mFd < 0)
            return false;
        struct stat info = {};
        if (::fstat(mFd, &info) != 0 || !S_ISREG(info.st_mode) || (truncate && ::ftruncate(mFd, 0) != 0))
        {
            CloseFile();
            return false;
        }
        mWritten = truncate ? 0 : static_cast<std::int64_t>(info.st_size);
        return true;
    }

    // Writes what is buffered and closes the file; false when a write failed.
    bool Close()
    {
        const bool flushed = Flush();
        return CloseFile() && flushed;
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

    int sync() override { return Flush() ? 0 : -1; }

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
        if (mFd < 0)
            return false;
        const char* data = mBuffer.data();
        std::size_t left = static_cast<std::size_t>(pending);
        while (left > 0)
        {
            const ssize_t written = ::write(mFd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        mWritten += pending;
        return true;
    }

    bool CloseFile()
    {
        if (mFd < 0)
            return true;
        const bool closed = ::close(mFd) == 0;
        mFd = -1;
        return closed;
    }

    std::vector<char> mBuffer;
    int mFd = -1;
    std::int64_t mWritten = 0; // bytes in the file, the buffer not counted
};

void RemoveQuietly(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    boost::filesystem::remove(path, error);
    if (error)
        UPDATER_LOG(Download, error) << "Could not delete " << path << ": " << error.message();
}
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
    SetStatus(DownloadStatus::Idle);
    const std::string url = BuildRequestUrl(job->url);
    // Any scheme other than http(s) would leave the job idle for ever: fail it now.
    if (CheckUrl(url) == UrlVerdict::UnsupportedScheme)
    {
        UPDATER_LOG(Download, error) << "Unsupported download url: " << MaskUrl(job->url);
        SetStatus(DownloadStatus::Failed);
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
    // A later Start puts the status back to Idle while the earlier transfer still runs: ask the transfer itself.
    if (mTransferActive.load() || mStatus.load() == DownloadStatus::Running)
    {
        mStopRequests.Push(1);
        // Whatever the server does (drips, goes quiet), the transfer ends now rather than after its next byte.
        mHttp.Abort();
    }
    else if (mArmedTasks.load() > 0)
    {
        // The posted transfer will never run: report it stopped rather than leave the job idle for ever.
        DownloadStatus idle = DownloadStatus::Idle;
        if (mStatus.compare_exchange_strong(idle, DownloadStatus::Stopped))
            SetStatus(DownloadStatus::Stopped);
    }
    if (wait)
    {
        const std::lock_guard<std::mutex> lock(mDownloadMutex);
    }
}

void DownloaderBackgrounder::SetStatus(DownloadStatus status)
{
    {
        const std::lock_guard<std::mutex> lock(mStatusMutex);
        mStatus = status;
    }
    mStatusChanged.notify_all();
}

bool DownloaderBackgrounder::WaitForStatus(const std::function<bool(DownloadStatus)>& condition,
                                           std::chrono::milliseconds bound) const
{
    std::unique_lock<std::mutex> lock(mStatusMutex);
    return mStatusChanged.wait_for(lock, bound, [&] { return condition(mStatus.load()); });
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
    // Before the generation check: a Stop after it aborts this transfer.
    mHttp.ClearAbort();
    mTransferActive = true;
    if (generation != mGeneration.load())
    {
        mTransferActive = false;
        return; // disarmed by Stop before it started
    }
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
    // Published once the file is closed (and removed or verified): whoever sees the end finds the disk settled.
    DownloadStatus outcome = DownloadStatus::Running;
    try
    {
        const std::string requestUrl = BuildRequestUrl(data->url);
        UPDATER_LOG(Download, info) << "Http request to path:" << MaskUrl(requestUrl);
        mProgress = 0.0;
        mReceivedSize = 0;
        mExpectedSize = 0;
        SetStatus(DownloadStatus::Running);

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
        const auto stopped = [&] { return mStopRequests.TryPop(request) || generation != mGeneration.load(); };
        // Never more on disk than the description announced: an oversized answer is refused before a byte
        // is written, and a body that runs past the size ends the download.
        const auto oversized = [&](std::int64_t bytes) {
            if (data->size <= 0 || bytes <= data->size)
                return false;
            UPDATER_LOG(Download, error) << "The server sends " << bytes << " bytes for " << path << " while "
                                         << data->size << " are announced";
            return true;
        };
        if (!mHttp.IsOk())
        {
            outcome = stopped() ? DownloadStatus::Stopped : DownloadStatus::Failed;
        }
        else if (oversized(mExpectedSize))
        {
            outcome = DownloadStatus::Failed;
            writer.Close();
            RemoveQuietly(path);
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
                if (oversized(mReceivedSize))
                {
                    outcome = DownloadStatus::Failed;
                    writer.Close();
                    RemoveQuietly(path);
                    break;
                }
                if (stopped())
                {
                    outcome = DownloadStatus::Stopped;
                    break;
                }
            }
            // An abort can end the body before the loop looks at the stop request.
            if (outcome == DownloadStatus::Running && (mHttp.IsAborted() || stopped()))
                outcome = DownloadStatus::Stopped;
        }
        if (!writer.Close())
            throw std::runtime_error("cannot write the file");
        UPDATER_LOG(Download, info) << "File transfer complete";
        if (outcome == DownloadStatus::Running)
            outcome = VerifyDownload(path, data);
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(Download, error) << "Error occurred while downloading " << MaskUrl(data->url) << " to " << path;
        UPDATER_LOG(Download, error) << "Error is " << e.what();
        outcome = DownloadStatus::Failed;
    }
    catch (...)
    {
        UPDATER_LOG(Download, error) << "Error occurred while downloading " << MaskUrl(data->url) << " to " << path;
        UPDATER_LOG(Download, error) << "Error is an unknown exception";
        outcome = DownloadStatus::Failed;
    }
    mTransferActive = false;
    SetStatus(outcome);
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
