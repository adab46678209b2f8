#pragma once
// Every file the system overwrites goes through here: written to a temporary file in the same folder,
// synced, optionally checked, then renamed over the target. A failure at any step keeps the old file.
// Temporary names hold a control character (kTempNameMark), which no name the product gives a file has:
// a folder scan can never take a save in progress for one of its files.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Velmaro
{

constexpr char kTempNameMark = '\x01';

struct SafeWriteOptions
{
    // Flush the file to disk before it takes its place. A writer of many files turns this off and flushes
    // the folder (FolderFlush) once at the end.
    bool mSync = true;
    // Never replace: whatever stands at the path (also one made meanwhile by another process) is kept and
    // the write fails. Without a check the file is written unnamed and linked under its name at the end.
    bool mCreateOnly = false;
    // Read the written file back and compare it with inBytes before it takes its place.
    bool mReadBack = false;
};

// Writes inBytes beside inPath, calls inCheck on the temporary file (when given), then renames it over
// inPath. On any failure the temporary file is removed, whatever stood at inPath is left as it was, the
// reason is logged in inCategory and the answer is false. A folder at inPath is never replaced. The written
// file is owner-only (0600), whatever stood at the path: a link there is replaced, never followed for a mode.
bool ReplaceFileWith(const std::string& inPath, const std::string& inBytes,
                     const std::function<bool(const std::string& inTempPath)>& inCheck = {},
                     const char* inCategory = "files");
bool ReplaceFileWith(const std::string& inPath, const std::string& inBytes,
                     const std::function<bool(const std::string& inTempPath)>& inCheck, const char* inCategory,
                     const SafeWriteOptions& inOptions);

// Flushes the file system holding inFolder to disk (the files written there unsynced, and the folder's
// entries). False, logged in inCategory, on failure.
bool SyncFolder(const std::string& inFolder, const char* inCategory = "files");

// A folder held open to flush its file system to disk, as often as needed. Made before the files are
// written, each Flush also reports the write errors the system met on that file system since then (in
// writing back on its own, or for another flush): a folder opened only to flush would miss those.
class FolderFlush
{
public:
    explicit FolderFlush(const std::string& inFolder, const char* inCategory = "files");
    ~FolderFlush();
    FolderFlush(const FolderFlush&) = delete;
    FolderFlush& operator=(const FolderFlush&) = delete;

    // As SyncFolder. Not to be called from two threads at once.
    bool Flush();

private:
    std::string mFolder;
    const char* mCategory;
    int mFd = -1;
    int mOpenError = 0;
};

// What became of one file of WriteFilesAndFlush.
enum class FlushedWrite
{
    kNotWritten, // its write failed
    kNotFlushed, // written, but no flush that began after it succeeded: a crash may still lose it
    kSaved       // written and flushed to disk
};

// Writes inCount independent files into inFolder and flushes that folder's file system once for all of them.
// inWrite(i) writes the i-th file unsynced (ReplaceFileWith with mSync off) and answers whether it did; with
// many files it is called from a few threads at once, while another thread flushes what is written so far, so
// that the last flush has little left to do. An exception from inWrite fails that file only (logged in
// inCategory). A file counts as saved only once a flush that began after it was written succeeded; after a
// failed flush nothing more does. One answer per file, in order.
std::vector<FlushedWrite> WriteFilesAndFlush(const std::string& inFolder, std::size_t inCount,
                                             const std::function<bool(std::size_t inIndex)>& inWrite,
                                             const char* inCategory = "files");

// Reads a whole regular file of at most inMaxBytes (a FIFO or device under the name is refused without
// blocking). False (nothing logged) when it cannot be opened or read, is no regular file, or is bigger.
bool ReadWholeFile(const std::string& inPath, std::size_t inMaxBytes, std::string& outBytes);

// The one rule for a text that becomes a file or folder name: non-empty, not "." or "..", and no "/",
// "\", NUL or other control character. inReason (optional) receives why a name is refused.
bool IsValidPathName(const std::string& inName, std::string* outReason = nullptr);

} // namespace Velmaro
