#include "updatemanager/src/download/DownloaderBackgrounder.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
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

// The monotonic clock; a wait is a poll of the wake descriptor with the time left.
class SteadyTransferClock : public TransferClock
{
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }

    bool SleepUntil(TimePoint until, int wakeFd) override
    {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        pollfd wake{wakeFd, POLLIN, 0};
        const int ready = ::ppoll(&wake, 1, &wait, nullptr);
        // A signal or an error ends the wait early: the caller asks the time again.
        return ready <= 0 || (wake.revents & POLLIN) == 0;
    }
};

// Watches the body bytes of one transfer on a thread of its own, one look every kLowSpeedLook, from before its
// request: once the bytes over the last kLowSpeedWindow average under kLowSpeedLimit a second, it marks the transfer
// stalled (in the phase the client was in) and aborts the client (which ends a lookup, connect, handshake or read
// the slow server holds). A request whose head has not come by then has brought no body bytes: it stalls the same
// way. Finish (or the destructor) ends the watch.
class LowSpeedWatch
{
public:
    LowSpeedWatch(TransferClock& clock, HttpClient& http, const std::atomic<std::int64_t>& bytes)
        : mClock(clock), mHttp(http), mBytes(bytes)
    {
        mSamples.push_back({mClock.Now(), mBytes.load()});
        // Without its thread the transfer goes on with the client's own time-out only.
        mWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (mWake < 0)
        {
            UPDATER_LOG(Download, warning)
                << "No low-speed check for this transfer: " << std::generic_category().message(errno);
            return;
        }
        try
        {
            mThread = std::thread([this] { Run(); });
        }
        catch (const std::exception& e)
        {
            UPDATER_LOG(Download, warning) << "No low-speed check for this transfer: " << e.what();
        }
    }
    ~LowSpeedWatch() { Finish(); }
    LowSpeedWatch(const LowSpeedWatch&) = delete;
    LowSpeedWatch& operator=(const LowSpeedWatch&) = delete;

    void Finish()
    {
        if (mThread.joinable())
        {
            const std::uint64_t one = 1;
            while (::write(mWake, &one, sizeof one) < 0 && errno == EINTR)
            {
            }
            mThread.join();
        }
        if (mWake >= 0)
        {
            ::close(mWake);
            mWake = -1;
        }
    }

    // Once stalled (the client was then aborted): the bytes and the span that gave the verdict, and the client's
    // phase then. After Finish.
    bool Stalled(std::int64_t& bytes, double& seconds, HttpPhase& phase) const
    {
        bytes = mStalledBytes;
        seconds = mStalledSeconds;
        phase = mStalledPhase;
        return mStalled.load();
    }

private:
    struct Sample
    {
        TransferClock::TimePoint time;
        std::int64_t bytes;
    };

    void Run()
    {
        TransferClock::TimePoint next = mSamples.front().time;
        for (;;)
        {
            next += DownloaderBackgrounder::kLowSpeedLook;
            do
            {
                if (!mClock.SleepUntil(next, mWake))
                    return;
            } while (mClock.Now() < next);
            const TransferClock::TimePoint now = mClock.Now();
            if (Look(now))
            {
                mStalledPhase = mHttp.GetPhase();
                mStalled = true;
                mHttp.Abort();
                return;
            }
            // After a long sleep the looks go on from now.
            next = std::max(next, now);
        }
    }

    // Adds a sample; true when the bytes since the newest sample at least a window old average under the limit.
    bool Look(TransferClock::TimePoint now)
    {
        mSamples.push_back({now, mBytes.load()});
        while (mSamples.size() > 1 && now - mSamples[1].time >= DownloaderBackgrounder::kLowSpeedWindow)
            mSamples.pop_front();
        const Sample& oldest = mSamples.front();
        if (now - oldest.time < DownloaderBackgrounder::kLowSpeedWindow)
            return false;
        const double seconds = std::chrono::duration<double>(now - oldest.time).count();
        const std::int64_t bytes = mSamples.back().bytes - oldest.bytes;
        if (static_cast<double>(bytes) >= static_cast<double>(DownloaderBackgrounder::kLowSpeedLimit) * seconds)
            return false;
        mStalledBytes = bytes;
        mStalledSeconds = seconds;
        return true;
    }

    TransferClock& mClock;
    HttpClient& mHttp;
    const std::atomic<std::int64_t>& mBytes;
    std::deque<Sample> mSamples; // the watch thread's, after construction
    std::atomic<bool> mStalled{false};
    std::int64_t mStalledBytes = 0; // written before mStalled is set, read after
    double mStalledSeconds = 0.0;
    HttpPhase mStalledPhase = HttpPhase::Idle;
    int mWake = -1;
    std::thread mThread;
};

void RemoveQuietly(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    boost::filesystem::remove(path, error);
    if (error)
        UPDATER_LOG(Download, error) << "Could not delete " << path << ": " << error.message();
}
} // namespace

DownloaderBackgrounder::DownloaderBackgrounder(const std::string& name, std::shared_ptr<TransferClock> clock)
    : mClock(clock ? std::move(clock) : std::make_shared<SteadyTransferClock>()),
      mWorker(ActiveDownloader::Create(name))
{
}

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
        // Watched from before the request: a lookup, connect, handshake or head that drags on stalls it too.
        std::atomic<std::int64_t> bodyBytes{0};
        LowSpeedWatch watch(*mClock, mHttp, bodyBytes);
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
                bodyBytes += mHttp.ReadChunk(file);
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
        }
        watch.Finish();
        std::int64_t slowBytes = 0;
        double slowSeconds = 0.0;
        HttpPhase slowPhase = HttpPhase::Idle;
        const bool watchAborted = watch.Stalled(slowBytes, slowSeconds, slowPhase);
        // A verdict that came as the last bytes did is too late: the body is whole. A request it ended has failed
        // (unless a stop came too: that is the stop's).
        const bool stalled =
            watchAborted && mHttp.GetState() != HttpClientState::Complete &&
            (outcome == DownloadStatus::Running || (outcome == DownloadStatus::Failed && !mHttp.IsOk()));
        if (stalled && slowPhase == HttpPhase::Body)
        {
            UPDATER_LOG(Download, error) << "The transfer of " << path << " stalled: " << slowBytes
                                         << " bytes came in whole chunks over the last "
                                         << static_cast<std::int64_t>(slowSeconds) << " s, under " << kLowSpeedLimit
                                         << " bytes a second; the partial file is kept for a resume";
            outcome = DownloadStatus::Failed;
        }
        else if (stalled)
        {
            const char* const phase = slowPhase == HttpPhase::Idle ? "request" : PhaseName(slowPhase);
            UPDATER_LOG(Download, error) << "The transfer of " << path << " stalled in the " << phase
                                         << ": no answer head within " << static_cast<std::int64_t>(slowSeconds)
                                         << " s; the partial file is kept for a resume";
            outcome = DownloadStatus::Failed;
        }
        // An abort can end the body before the loop looks at the stop request (the watch's own is no stop).
        if (outcome == DownloadStatus::Running && ((mHttp.IsAborted() && !watchAborted) || stopped()))
            outcome = DownloadStatus::Stopped;
        // A body that did not come whole is no finished file, whatever its size check would say of it.
        if (outcome == DownloadStatus::Running && mHttp.GetState() != HttpClientState::Complete)
        {
            const std::int64_t onDisk = data->offset + bodyBytes.load();
            if (mHttp.GetBodyBreak() == BodyBreak::TimedOut)
                UPDATER_LOG(Download, error)
                    << "The transfer of " << path << " stalled: no byte came within the client's time-out after "
                    << onDisk << " of " << mExpectedSize << " bytes; the partial file is kept for a resume";
            else
                UPDATER_LOG(Download, error)
                    << "The transfer of " << path << " was cut short: the connection ended after " << onDisk << " of "
                    << mExpectedSize << " bytes; the partial file is kept for a resume";
            outcome = DownloadStatus::Failed;
        }
        if (!writer.Close())
            throw std::runtime_error("cannot write the file");
        // A failed or stopped transfer is not complete, whatever the answer claimed.
        if (outcome == DownloadStatus::Running)
        {
            UPDATER_LOG(Download, info) << "File transfer complete";
            outcome = VerifyDownload(path, data);
        }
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
    // Without a size to resume to, a file that fails its checksum can only grow: it goes.
    const auto dropUnresumable = [&] {
        if (data->size > 0)
            return;
        UPDATER_LOG(Download, error) << "Removed " << path
                                     << ": it failed its checksum and the description gives no size to resume it to";
        RemoveQuietly(path);
    };
    if (data->checksum.empty())
    {
        // Nothing unverified is confirmed or run.
        UPDATER_LOG(Download, error) << "Invalid expected checksum for " << path << " (" << data->checksum << ")";
        dropUnresumable();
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
        dropUnresumable();
        result = DownloadStatus::Failed;
    }
    return result;
}
} // namespace Velmaro::UpdateManager
