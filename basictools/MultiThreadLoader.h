#pragma once

#include <string>

namespace Velmaro
{
// Reads a content file once per process, however many instances and threads ask for it.
//
// The first caller for a path reads it through Parse(); a caller arriving during that read waits for it to
// end; later callers are told the path was already read. Only one read runs at a time in the process.
class MultiThreadLoader
{
public:
    enum class eState
    {
        kInProgress = 1,
        kInitialized = 2,
        kFailed = 3 // the read failed; every later caller for the path is told so
    };

    // Results of Load.
    static constexpr unsigned kResultRead = 0;        // this call read the file (Parse's result is passed on)
    static constexpr unsigned kResultAlreadyRead = 1; // read earlier in the process; nothing done
    static constexpr unsigned kResultWaited = 2;      // another thread was reading it; this call waited
    static constexpr unsigned kResultFailed = 3;      // the read failed, in this call or an earlier one

    MultiThreadLoader() = default;

    // Reads the file named by mContentPath and fills whatever the subclass fills. Answers 0 on success,
    // kResultFailed on failure; may throw.
    virtual unsigned Parse() = 0;

    virtual ~MultiThreadLoader() = default;

    // Never throws. A failed read (Parse threw or answered kResultFailed) is never retried: the tables it
    // filled may be half-written.
    static unsigned Load(MultiThreadLoader* inLoader, const std::string& inPath);

protected:
    std::string mContentPath;
};
}
