/*
 * Writes files so that a failed write never damages what stood at the path. Bytes go to a
 * temporary file beside the target, or to an unnamed file where the file system has them, and are
 * optionally synced, read back and checked. Only then are they renamed or linked into place, and
 * any failure logs in the caller's category and removes the temporary file. WriteFilesAndFlush
 * runs a caller's writes on a few threads while one thread flushes the folder's file system
 * through a shared FolderFlush, then ranks each file by whether a successful flush began after it
 * was written.
 */
#include "basictools/SafeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/CLog.h"
#include "log/PathTools.h"
#include "platform/FileRead.h"

namespace Velmaro
{

namespace
{
// Loops because write may take only part of the bytes; an interrupted call (EINTR) is retried, and
// any other error answers false with errno left set for the caller's log. Empty bytes write
// nothing and succeed.
bool WriteAll(int inFd, const std::string& inBytes)
{
    const char* data = inBytes.data();
    size_t left = inBytes.size();
    while (left > 0)
    {
        const ssize_t written = ::write(inFd, data, left);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// The file behind inFd, read from its start, holds exactly inBytes.
bool ReadsBackAs(int inFd, const std::string& inBytes)
{
    // One byte more than expected is asked for, so a longer file fails the compare: expecting
    // "abc" against a file holding "abcd" reads 4 bytes and answers false.
    std::vector<char> buffer(inBytes.size() + 1);
    std::size_t got = 0;
    while (got < buffer.size())
    {
        const ssize_t n = ::pread(inFd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        got += static_cast<std::size_t>(n);
        // A regular file reads short only at its end.
        if (n == 0 || got < buffer.size())
            break;
    }
    return got == inBytes.size() && std::memcmp(buffer.data(), inBytes.data(), got) == 0;
}

// A new file written as an unnamed file of the folder and linked under its name once it reads back: nothing
// can take it for one of its files before, and an interruption leaves nothing behind. 1 done, 0 failed
// (logged), -1 when the file system has no unnamed files (the caller writes a named temporary file).
constexpr mode_t kWrittenFileMode = 0600;

int CreateUnnamedThenLink(const std::string& inFolder, const std::string& inPath, const std::string& inBytes,
                          const SafeWriteOptions& inOptions, const char* inCategory)
{
    const int fd = ::open(inFolder.empty() ? "." : inFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        // These errors mean the file system offers no unnamed files, so the caller falls back
        // instead of failing.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return -1;
        CLog::LogError(inCategory, "could not create a temporary file beside ", inPath, " : ", std::strerror(errno));
        return 0;
    }
    ::fchmod(fd, kWrittenFileMode);
    bool ok = WriteAll(fd, inBytes);
    if (ok && inOptions.mSync)
        ok = ::fsync(fd) == 0;
    if (!ok)
    {
        CLog::LogError(inCategory, "could not write the file ", inPath, " : ", std::strerror(errno));
        ::close(fd);
        return 0;
    }
    if (inOptions.mReadBack && !ReadsBackAs(fd, inBytes))
    {
        CLog::LogError(inCategory, "the file written to ", inPath, " does not read back");
        ::close(fd);
        return 0;
    }
    // The unnamed file is reachable only through its descriptor; linking its /proc entry with
    // AT_SYMLINK_FOLLOW names it inPath, and linkat refuses with EEXIST when anything already
    // stands there, as create-only needs.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, inPath.c_str(), AT_SYMLINK_FOLLOW);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    // ENOENT with no /proc mounted means the link source itself is missing, so the named temporary
    // route is tried instead.
    if (linked != 0 && error == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        return -1; // no /proc: a named temporary file does it
    if (linked != 0)
    {
        CLog::LogError(inCategory, "could not create the file ", inPath, " : ", std::strerror(error));
        return 0;
    }
    return 1;
}

// Renames inFrom to inTo unless something stands at inTo; EEXIST then.
int RenameNoReplace(const char* inFrom, const char* inTo)
{
    // RENAME_NOREPLACE makes the kernel answer EEXIST instead of replacing, in one step with no
    // window for another process.
    if (::renameat2(AT_FDCWD, inFrom, AT_FDCWD, inTo, RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the flag or the call is unsupported; any other error is the real
    // answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a hard link is created only where nothing stands.
    if (::link(inFrom, inTo) != 0)
        return errno;
    ::unlink(inFrom);
    return 0;
}
} // namespace

bool ReplaceFileWith(const std::string& inPath, const std::string& inBytes,
                     const std::function<bool(const std::string& inTempPath)>& inCheck, const char* inCategory)
{
    return ReplaceFileWith(inPath, inBytes, inCheck, inCategory, SafeWriteOptions());
}

bool ReplaceFileWith(const std::string& inPath, const std::string& inBytes,
                     const std::function<bool(const std::string& inTempPath)>& inCheck, const char* inCategory,
                     const SafeWriteOptions& inOptions)
{
    const std::string name = GetFileNameOfPath(inPath);
    if (inPath.empty() || name.empty())
    {
        CLog::LogError(inCategory, "can not write a file without a name : ", inPath);
        return false;
    }
    // A new file only: whatever stands at the path is found by the rename that refuses to replace it.
    struct stat target;
    // With mCreateOnly the stat is skipped, so targetExists stays false and a folder at the path
    // is left for the create step to refuse.
    const bool targetExists = !inOptions.mCreateOnly && ::stat(inPath.c_str(), &target) == 0;
    if (targetExists && S_ISDIR(target.st_mode))
    {
        CLog::LogError(inCategory, "a folder stands where the file should be written : ", inPath);
        return false;
    }

    std::string folder = GetParentFolderPath(inPath);
    // When the parent comes back empty for a path starting with '/', the file is made in the root
    // folder rather than the working folder.
    if (folder.empty() && !inPath.empty() && inPath[0] == '/')
        folder = "/";
    // A check opens the written file by path, which an unnamed file lacks, so only unchecked
    // create-only writes take the unnamed route; -1 falls through to the named temporary file.
    if (inOptions.mCreateOnly && !inCheck)
    {
        const int result = CreateUnnamedThenLink(folder, inPath, inBytes, inOptions, inCategory);
        if (result >= 0)
            return result == 1;
    }
    const std::string prefix = folder.empty() ? std::string() : (folder == "/" ? folder : folder + "/");
    // The temporary name must stay within the file system's name limit however long the target's is.
    std::string tempPath = prefix + "." + name.substr(0, 200) + kTempNameMark + "XXXXXX";
    // mkstemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated copy;
    // "data/report.xml" gives "data/.report.xml", then kTempNameMark and six chosen characters.
    std::vector<char> pattern(tempPath.begin(), tempPath.end());
    pattern.push_back('\0');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
    {
        CLog::LogError(inCategory, "could not create a temporary file beside ", inPath, " : ", std::strerror(errno));
        return false;
    }
    // Every later unlink and rename uses the name mkstemp actually chose.
    tempPath.assign(pattern.data());
    // Never the mode of whatever stood at the path (a link to a device would lend its own): user data is
    // owner-only, as the user data folder is.
    ::fchmod(fd, kWrittenFileMode);

    bool ok = WriteAll(fd, inBytes);
    if (ok && inOptions.mSync)
        ok = ::fsync(fd) == 0;
    // The read-back needs the open descriptor, so it runs before close; it counts as passed when
    // the write already failed or none was asked, so only a real mismatch sets it false.
    const bool readBack = !ok || !inOptions.mReadBack || ReadsBackAs(fd, inBytes);
    // A failing close can report a delayed write error, so it fails the write too.
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
    {
        CLog::LogError(inCategory, "could not write the file ", inPath, " : ", std::strerror(errno));
        ::unlink(tempPath.c_str());
        return false;
    }
    if (!readBack)
    {
        CLog::LogError(inCategory, "the file written to ", inPath, " does not read back");
        ::unlink(tempPath.c_str());
        return false;
    }
    if (inCheck)
    {
        bool checked = false;
        // A throwing check is logged and treated as a refusal, so the temporary file is still
        // removed.
        try
        {
            checked = inCheck(tempPath);
        }
        catch (const std::exception& e)
        {
            CLog::LogError(inCategory, "the file written to ", inPath, " failed its check : ", e.what());
        }
        catch (...)
        {
            CLog::LogError(inCategory, "the file written to ", inPath, " failed its check");
        }
        if (!checked)
        {
            ::unlink(tempPath.c_str());
            return false;
        }
    }
    if (inOptions.mCreateOnly)
    {
        const int error = RenameNoReplace(tempPath.c_str(), inPath.c_str());
        if (error != 0)
        {
            CLog::LogError(inCategory, "could not create the file ", inPath, " : ", std::strerror(error));
            ::unlink(tempPath.c_str());
            return false;
        }
        return true;
    }
    // rename replaces the target in one step: a reader sees the old file or the new one, never a
    // partial one.
    if (::rename(tempPath.c_str(), inPath.c_str()) != 0)
    {
        CLog::LogError(inCategory, "could not replace the file ", inPath, " : ", std::strerror(errno));
        ::unlink(tempPath.c_str());
        return false;
    }
    return true;
}

bool SyncFolder(const std::string& inFolder, const char* inCategory)
{
    return FolderFlush(inFolder, inCategory).Flush();
}

// mOpenError takes errno right after the open because Flush reports it later; this relies on mFd
// being declared before mOpenError, so mFd is initialised first.
FolderFlush::FolderFlush(const std::string& inFolder, const char* inCategory)
    : mFolder(inFolder),
      mCategory(inCategory),
      mFd(::open(inFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      mOpenError(mFd < 0 ? errno : 0)
{
}

FolderFlush::~FolderFlush()
{
    if (mFd >= 0)
        ::close(mFd);
}

bool FolderFlush::Flush()
{
    if (mFd < 0)
    {
        CLog::LogError(mCategory, "could not open the folder ", mFolder, " to flush it : ", std::strerror(mOpenError));
        return false;
    }
    // syncfs writes back every file of the folder's file system, including the unsynced ones, and
    // fsync on the folder makes its entries, such as renamed names, durable; a failing syncfs
    // skips the fsync.
    const bool ok = ::syncfs(mFd) == 0 && ::fsync(mFd) == 0;
    if (!ok)
        CLog::LogError(mCategory, "could not flush the folder ", mFolder, " to disk : ", std::strerror(errno));
    return ok;
}

std::vector<FlushedWrite> WriteFilesAndFlush(const std::string& inFolder, std::size_t inCount,
                                             const std::function<bool(std::size_t inIndex)>& inWrite,
                                             const char* inCategory)
{
    // Opened before the first write, so that its flushes also report write errors met since then.
    FolderFlush flush(inFolder, inCategory);
    // Per file: 0 when it was not written, else 1 + its place in the order the writes finished.
    std::vector<std::size_t> finished(inCount, 0);
    // next hands out indices so each file is taken by exactly one writer; done counts successful
    // writes and gives each its rank.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    constexpr std::size_t kFlushBatch = 64;
    std::mutex flushMutex;
    std::condition_variable flushWake;
    bool writing = true;
    bool flushFailed = false;
    std::size_t flushedBefore = 0; // writes that finished before the last good flush began

    const auto writeOne = [&](std::size_t inIndex) {
        try
        {
            return inWrite(inIndex);
        }
        catch (const std::exception& e)
        {
            CLog::LogError(inCategory, "could not write file ", inIndex, " of ", inCount, " : ", e.what());
        }
        catch (...)
        {
            CLog::LogError(inCategory, "could not write file ", inIndex, " of ", inCount, " : unknown exception");
        }
        return false;
    };
    const auto writeFiles = [&]() {
        try
        {
            for (std::size_t i = next.fetch_add(1); i < inCount; i = next.fetch_add(1))
            {
                if (!writeOne(i))
                    continue;
                // Ranks start at 1 so that 0 keeps meaning not written; every 64th successful
                // write wakes the flusher.
                finished[i] = done.fetch_add(1) + 1;
                if (finished[i] % kFlushBatch == 0)
                {
                    // Taking the mutex before notifying means the flusher is either waiting or has
                    // not yet tested its condition, so the wake-up cannot fall between its test
                    // and its wait.
                    std::lock_guard<std::mutex> lock(flushMutex);
                    flushWake.notify_one();
                }
            }
        }
        catch (const std::exception& e)
        {
            // The files this writer did not take are left to the others, or answered as not written.
            CLog::LogError(inCategory, "a file writer stopped : ", e.what());
        }
    };
    const auto flushWhileWriting = [&]() {
        std::unique_lock<std::mutex> lock(flushMutex);
        std::size_t last = 0;
        while (true)
        {
            flushWake.wait(lock, [&]() { return !writing || done.load() >= last + kFlushBatch; });
            if (!writing)
                return;
            // The mutex is released during the flush so writers are not held up by a slow disk;
            // done is read before the flush starts, since only writes counted by then are sure to
            // be covered.
            lock.unlock();
            const std::size_t start = done.load();
            const bool ok = flush.Flush();
            lock.lock();
            if (!ok)
            {
                // A later flush may not report this error again: nothing after it counts as flushed.
                flushFailed = true;
                return;
            }
            flushedBefore = start;
            last = start;
        }
    };

    std::vector<std::thread> threads;
    // Threads are used only for at least 128 files. With 300 files and 4 or more hardware threads,
    // min(4, 4, 300 / 64 = 4) gives 4 writers: the caller plus three started threads, besides the
    // flusher.
    if (inCount >= 2 * kFlushBatch)
    {
        const std::size_t writers =
            std::min<std::size_t>({4, std::max(1u, std::thread::hardware_concurrency()), inCount / kFlushBatch});
        try
        {
            // The flusher starts first; if it cannot start, no writer thread does either and the
            // caller writes everything alone.
            threads.emplace_back([&]() {
                try
                {
                    flushWhileWriting();
                }
                catch (...)
                {
                    // A throwing flusher marks the flush failed, so no later write counts as
                    // saved.
                    std::lock_guard<std::mutex> lock(flushMutex);
                    flushFailed = true;
                }
            });
            for (std::size_t w = 1; w < writers; ++w)
                threads.emplace_back(writeFiles);
        }
        catch (const std::system_error& e)
        {
            CLog::LogWarning(inCategory, "fewer threads than planned to write files : ", e.what());
        }
    }
    writeFiles();
    {
        std::lock_guard<std::mutex> lock(flushMutex);
        // writing turns false under the mutex so the flusher cannot miss it between its test and
        // its wait.
        writing = false;
    }
    flushWake.notify_all();
    for (std::thread& thread : threads)
        thread.join();

    // All threads are joined, so done no longer changes. With 130 writes and a good flush begun at
    // 128, the files ranked 129 and 130 are kSaved only if this final flush succeeds, else
    // kNotFlushed.
    std::size_t flushed = flushedBefore;
    if (done.load() > flushedBefore && !flushFailed && flush.Flush())
        flushed = done.load();
    std::vector<FlushedWrite> results(inCount, FlushedWrite::kSaved);
    for (std::size_t i = 0; i < inCount; ++i)
    {
        if (finished[i] == 0)
            results[i] = FlushedWrite::kNotWritten;
        else if (finished[i] > flushed)
            results[i] = FlushedWrite::kNotFlushed;
    }
    return results;
}

bool ReadWholeFile(const std::string& inPath, std::size_t inMaxBytes, std::string& outBytes)
{
    return Platform::ReadRegularFile(inPath, inMaxBytes, outBytes) == Platform::FileReadStatus::kOk;
}

bool IsValidPathName(const std::string& inName, std::string* outReason)
{
    const char* reason = nullptr;
    // Checks stop at the first reason found, and a NUL held inside the string counts as a control
    // character: "a/b" is refused for its separator, "a\tb" for a control character.
    if (inName.empty())
        reason = "empty name";
    else if (inName == "." || inName == "..")
        reason = "name is a relative folder";
    else
    {
        for (char c : inName)
        {
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '/' || c == '\\')
            {
                reason = "name holds a path separator";
                break;
            }
            if (u < 0x20 || u == 0x7F)
            {
                reason = "name holds a control character";
                break;
            }
        }
    }
    if (reason != nullptr && outReason != nullptr)
        *outReason = reason;
    return reason == nullptr;
}

} // namespace Velmaro
