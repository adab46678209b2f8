#pragma once

// The update-manager log of one test, in a folder of its own.

#include <chrono>
#include <string>
#include <vector>

namespace lumbra_test::updater
{
// Points HOME at a fresh temporary folder and runs UpdateManagerLog::Init, so that the test's records land in
// <temp>/updatemanager/logs; the destructor shuts the log down, restores HOME and removes the folder.
// One session at a time per process (the log is process-wide).
class UpdaterLogSession
{
public:
    UpdaterLogSession();
    ~UpdaterLogSession();
    UpdaterLogSession(const UpdaterLogSession&) = delete;
    UpdaterLogSession& operator=(const UpdaterLogSession&) = delete;

    // Whether UpdateManagerLog::Init answered true.
    bool Initialised() const { return mInitialised; }

    // The temporary home folder and the log folder inside it.
    const std::string& Home() const;
    std::string LogFolder() const;

    // Every line of every "updatemanager_<N>.log", files in counter order.
    std::vector<std::string> Lines() const;
    // The lines that contain `text`.
    std::vector<std::string> LinesContaining(const std::string& text) const;
    // Whether some line contains `text`, waiting up to `timeout` for a record from another thread.
    bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    std::string mHome;
    std::string mOldHome;
    bool mHadHome = false;
    bool mInitialised = false;
};
} // namespace lumbra_test::updater
