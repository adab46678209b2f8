#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/filesystem/path.hpp>

#include "updatemanager/src/download/ActiveDownloader.h"
#include "updatemanager/src/download/BlockingQueue.h"
#include "updatemanager/src/http/HttpClient.h"

namespace Velmaro::UpdateManager
{
// 3 is never produced.
enum class DownloadStatus : int
{
    Idle = 0,
    Running = 1,
    Stopped = 2,
    Complete = 4, // transferred and verified
    Failed = 5,
};

// The time a transfer's low-speed check goes by: the monotonic clock, or a test's own clock that decides when
// the check looks, whatever the load of the machine.
class TransferClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~TransferClock() = default;
    virtual TimePoint Now() = 0;
    // Returns true at `until`, or false at once when `wakeFd` becomes readable (the transfer has ended). May
    // return early; the caller asks the time again.
    virtual bool SleepUntil(TimePoint until, int wakeFd) = 0;
};

// Downloads one product's installer on a worker thread of its own, resumes a partial file, stops after any
// chunk when asked, and verifies the finished file. Records on the download channel.
//
// Threads: the message thread calls Start, Stop, GetStatus, GetProgress and, once the status is Complete,
// GetComputedChecksum; transfers and verifications run on the worker, one at a time.
// Failures: nothing throws out of a task or of these operations; every failure ends in status Failed with an
// error record:
// - A URL without a scheme gets "https://"; a URL with another scheme than http or https ("ftp" included) fails
//   at once in Start ("Unsupported download url: " + the masked URL), and plain http to a non-loopback host is
//   refused by the client (Failed, nothing written).
// - An answer other than 200, 206 or a complete 416, or a head the server ended before its empty line: Failed, the
//   partial file stays.
// - A 200 to a ranged request: the file is truncated and written from byte 0 (never appended).
// - With a description size above 0, an answer announcing more ("The server sends " + bytes + " bytes for " +
//   path + " while " + size + " are announced") is refused before anything is written, and a body that runs
//   past the size ends the transfer: Failed, the output file removed.
// - A body that stops coming (no byte within the client's time-out) breaks off: Failed with "The transfer of " +
//   path + " stalled: no byte came within the client's time-out after " + bytes on disk + " of " + total + " bytes;
//   the partial file is kept for a resume" (it is). A body whose connection ends before its announced length:
//   Failed with "The transfer of " + path + " was cut short: the connection ended after " + bytes on disk + " of " +
//   total + " bytes; the partial file is kept for a resume" (it is). Neither is verified: "File transfer complete"
//   is logged only for a body that came whole.
// - A body that keeps coming too slowly is stalled: when the bytes over the last kLowSpeedWindow average under
//   kLowSpeedLimit a second (counted as the client passes them on, in whole 8192-byte chunks, so a body a little
//   faster than the limit may count as stalled too), the transfer is aborted at once and Failed with "The
//   transfer of " + path + " stalled: " + bytes + " bytes came in whole chunks over the last " + seconds + " s,
//   under " + kLowSpeedLimit + " bytes a second; the partial file is kept for a resume" (it is). The check runs
//   from before the request, so a name lookup, connect, TLS handshake or answer head that has not brought the head
//   within kLowSpeedWindow stalls too: Failed with "The transfer of " + path + " stalled in the " + the client's
//   phase (PhaseName) + ": no answer head within " + seconds + " s; the partial file is kept for a resume".
// - A stop ends the transfer within moments in any phase, a name lookup included (the client leaves it behind).
// - Verification (VerifyDownload) fails when the file's size differs from the announced total ("The size of "
//   + path + " is " + measured + " while " + expected + " is expected"), when a description size above 0
//   differs from the file's size (same text with that size), when the expected checksum is empty ("Invalid
//   expected checksum for " + path + " ()"), or when the MD5 differs, compared without regard to case ("The
//   checksum of " + path + " is " + computed + " while " + expected + " is expected"). Paths are logged quoted,
//   with "&" escapes. No record carries a password (URLs are logged through MaskUrl). A file that fails its
//   checksum (or has none to meet) while the description gives no size above 0 can never be resumed into a
//   verified one: it is removed ("Removed " + path + ": it failed its checksum and the description gives no size
//   to resume it to").
// - Stop disarms the tasks posted but not started yet (a generation counter): they end as no-ops, and none runs
//   against a destroyed downloader.
class DownloaderBackgrounder
{
public:
    // One download job.
    struct Data
    {
        std::string url;         // the installer's URL (the product's permalink)
        std::string outputFile;  // local path of the installer file
        std::string checksum;    // expected MD5 as hex text; empty fails verification
        std::int64_t size = 0;   // installer size from the description; checked when above 0
        std::int64_t offset = 0; // bytes already on disk where the transfer resumes; 0 = from the start
    };

    // A transfer is stalled when it writes fewer than kLowSpeedLimit bytes a second over kLowSpeedWindow; the
    // check looks every kLowSpeedLook.
    static constexpr std::int64_t kLowSpeedLimit = 1024;
    static constexpr std::chrono::seconds kLowSpeedWindow{30};
    static constexpr std::chrono::seconds kLowSpeedLook{1};

    // `name` (the product's display name) names the worker thread in the log. `clock` paces the low-speed check
    // (null: the monotonic clock); it is used by every transfer of this downloader.
    explicit DownloaderBackgrounder(const std::string& name, std::shared_ptr<TransferClock> clock = nullptr);
    // Stop(true), then the worker ends; stale tasks do nothing.
    ~DownloaderBackgrounder();
    DownloaderBackgrounder(const DownloaderBackgrounder&) = delete;
    DownloaderBackgrounder& operator=(const DownloaderBackgrounder&) = delete;

    // Status back to Idle, then posts the transfer of a copy of `data` (or fails at once for another scheme, see
    // above). Returns at once.
    void Start(Data data);
    // A running transfer stops at once, whatever the server does (its connection is aborted; status Stopped, the
    // partial file stays for a resume);
    // tasks posted but not started are disarmed. With `wait`, returns once a running transfer has ended.
    void Stop(bool wait);

    DownloadStatus GetStatus() const;
    // Any thread: waits until `condition` holds for the status (looked at on every change); false after `bound`.
    bool WaitForStatus(const std::function<bool(DownloadStatus)>& condition, std::chrono::milliseconds bound) const;
    double GetProgress() const;
    // The MD5 computed at the last verification; empty before one. Read it once the status is Complete.
    std::string GetComputedChecksum() const;

    // The request URL of a job: "https://" in front of a URL without a scheme, otherwise unchanged.
    static std::string BuildRequestUrl(const std::string& url);

private:
    // The transfer task: resume check, request, chunk loop with stop checks, then verification.
    void HttpDownload(const std::shared_ptr<Data>& data, std::uint64_t generation);
    void SetStatus(DownloadStatus status);
    DownloadStatus VerifyDownload(const boost::filesystem::path& path, const std::shared_ptr<Data>& data);

    BlockingQueue<int> mStopRequests;
    std::atomic<double> mProgress{0.0};
    std::atomic<DownloadStatus> mStatus{DownloadStatus::Idle};
    mutable std::mutex mStatusMutex; // only for the waits on a change
    mutable std::condition_variable mStatusChanged;
    std::atomic<std::uint64_t> mGeneration{0};
    std::atomic<int> mArmedTasks{0}; // posted transfers that have not started yet
    std::atomic<bool> mTransferActive{false};
    HttpClient mHttp;
    std::int64_t mReceivedSize = 0; // worker only
    std::int64_t mExpectedSize = 0; // worker only
    mutable std::mutex mChecksumMutex;
    std::string mComputedChecksum;
    std::mutex mDownloadMutex; // held by HttpDownload for the whole transfer
    std::shared_ptr<TransferClock> mClock;
    // Last member: destroyed first, so its worker ends before the members its tasks use.
    std::unique_ptr<ActiveDownloader> mWorker;
};
} // namespace Velmaro::UpdateManager
