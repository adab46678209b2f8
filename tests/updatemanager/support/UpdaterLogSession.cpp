/*
 * Gives each test an update-manager log of its own by running the process-wide log with HOME
 * pointing at a fresh temporary folder. The constructor saves HOME, replaces it and only then
 * calls Init, so the log folder is resolved inside the temporary home. The destructor undoes these
 * steps in reverse order. The reading methods rebuild everything from the files on each call:
 * Lines gathers the numbered log files in counter order, LinesContaining filters them, and
 * WaitForLine polls that filter until a deadline.
 */
#include "tests/updatemanager/support/UpdaterLogSession.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "updatemanager/src/log/UpdateManagerLog.h"

namespace lumbra_test::updater
{
namespace fs = std::filesystem;

UpdaterLogSession::UpdaterLogSession()
{
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed.
    std::string pattern = (fs::temp_directory_path() / "lumbra_updater_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    mHome = pattern;
    if (const char* home = std::getenv("HOME"))
    {
        mHadHome = true;
        mOldHome = home;
    }
    ::setenv("HOME", mHome.c_str(), 1);
    // Runs after HOME is replaced, so the log lands in the temporary folder.
    mInitialised = Velmaro::UpdateManager::UpdateManagerLog::Init();
}

UpdaterLogSession::~UpdaterLogSession()
{
    // Shut down before HOME is restored, while the log still writes into the temporary folder.
    Velmaro::UpdateManager::UpdateManagerLog::Shutdown();
    if (mHadHome)
        ::setenv("HOME", mOldHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    std::error_code ignored;
    // Owner rights are added back so remove_all can also delete folders a test made unreadable;
    // errors are ignored.
    fs::permissions(mHome, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(mHome, ignored);
}

const std::string& UpdaterLogSession::Home() const
{
    return mHome;
}

std::string UpdaterLogSession::LogFolder() const
{
    return mHome + "/updatemanager/logs";
}

std::vector<std::string> UpdaterLogSession::Lines() const
{
    static const std::regex name(R"(updatemanager_(\d+)\.log)");
    std::vector<std::pair<unsigned long, fs::path>> files;
    std::error_code error;
    // A missing log folder or a read error ends the walk quietly, giving fewer or no lines.
    for (fs::directory_iterator it(LogFolder(), error), end; !error && it != end; it.increment(error))
    {
        std::smatch match;
        const std::string file = it->path().filename().string();
        if (std::regex_match(file, match, name))
            files.emplace_back(std::stoul(match[1].str()), it->path());
    }
    // Sorted by the parsed number, so updatemanager_10.log comes after updatemanager_9.log, not
    // before it.
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const auto& file : files)
    {
        std::ifstream in(file.second);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> UpdaterLogSession::LinesContaining(const std::string& text) const
{
    std::vector<std::string> found;
    for (auto& line : Lines())
        if (line.find(text) != std::string::npos)
            found.push_back(std::move(line));
    return found;
}

bool UpdaterLogSession::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // Checked before the deadline, so a zero timeout still looks once.
        if (!LinesContaining(text).empty())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
} // namespace lumbra_test::updater
