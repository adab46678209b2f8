#include "updatemanager/src/DownloaderBackgrounder.h"

#include <exception>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include "updatemanager/src/FileDigest.h"
#include "updatemanager/src/UpdateManagerLog.h"

namespace Velmaro::UpdateManager
{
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

        std::ofstream file(path.string(), std::ios::binary | std::ios::app);
        if (!file)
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
                file.close();
                file.open(path.string(), std::ios::binary | std::ios::trunc);
                if (!file)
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
        file.close();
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
