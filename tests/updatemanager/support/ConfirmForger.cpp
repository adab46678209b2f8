#include "tests/updatemanager/support/ConfirmForger.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include "updatemanager/src/install/ConfirmFile.h"

namespace lumbra_test::updater
{
namespace
{
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string SystemError(const std::string& what)
{
    return what + ": " + std::generic_category().message(errno);
}
} // namespace

ConfirmForger::ConfirmForger(const std::string& installerPath, const std::string& forgedBytes)
    : mInstaller(installerPath)
{
    const auto slash = installerPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : installerPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? installerPath : installerPath.substr(slash + 1);
    mConfirmName = name + ".confirm";
    mStagedInstaller = folder + "/.forged." + name;
    mStagedConfirm = folder + "/.forged." + mConfirmName;

    Poco::MD5Engine engine;
    engine.update(forgedBytes);
    WriteBytes(mStagedInstaller, forgedBytes);
    WriteBytes(mStagedConfirm,
               Velmaro::UpdateManager::FormatConfirmText(static_cast<std::int64_t>(forgedBytes.size()),
                                                         Poco::DigestEngine::digestToHex(engine.digest())));

    mWatch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    mWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWatch < 0 || mWake < 0 || ::inotify_add_watch(mWatch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
    {
        const std::string error = SystemError("cannot watch " + folder);
        if (mWatch >= 0)
            ::close(mWatch);
        if (mWake >= 0)
            ::close(mWake);
        std::remove(mStagedInstaller.c_str());
        std::remove(mStagedConfirm.c_str());
        throw std::runtime_error(error);
    }
    mThread = std::thread([this] { Watch(); });
}

ConfirmForger::~ConfirmForger()
{
    const std::uint64_t one = 1;
    const ssize_t written = ::write(mWake, &one, sizeof one);
    static_cast<void>(written);
    mThread.join();
    ::close(mWatch);
    ::close(mWake);
    std::remove(mStagedInstaller.c_str());
    std::remove(mStagedConfirm.c_str());
}

bool ConfirmForger::WaitUntilSwapped(std::chrono::milliseconds bound) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, bound, [this] { return mSwapped; });
}

bool ConfirmForger::Swapped() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mSwapped;
}

std::string ConfirmForger::Error() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mError;
}

void ConfirmForger::Watch()
{
    alignas(inotify_event) char events[4096];
    for (;;)
    {
        pollfd waits[2] = {{mWatch, POLLIN, 0}, {mWake, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if ((waits[1].revents & POLLIN) != 0)
            return;
        const ssize_t got = ::read(mWatch, events, sizeof events);
        for (ssize_t at = 0; at < got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len > 0 && mConfirmName == event->name)
            {
                Swap();
                return;
            }
        }
    }
}

void ConfirmForger::Swap()
{
    std::string error;
    if (std::rename(mStagedInstaller.c_str(), mInstaller.c_str()) != 0)
        error = SystemError("cannot rename over " + mInstaller);
    else if (std::rename(mStagedConfirm.c_str(), (mInstaller + ".confirm").c_str()) != 0)
        error = SystemError("cannot rename over " + mInstaller + ".confirm");
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mSwapped = error.empty();
        mError = error;
    }
    mChanged.notify_all();
}
} // namespace lumbra_test::updater
