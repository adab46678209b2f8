#include "jucedwrapperlib/src/RunLoopBridge.h"

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <utility>

#include <juce_events/juce_events.h>
// The framework's hook for plug-ins whose host owns the event loop; not part of its public header.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "jucedwrapperlib/src/X11Window.h"
#include "log/CLog.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "wrapperlib/src/VST3/Controller/ControllerGui.h"

namespace Velmaro::JucedWrapperLib::RunLoopBridge
{
namespace
{
using Steinberg::IPtr;
using Steinberg::Linux::FileDescriptor;
using Steinberg::Linux::IEventHandler;
using Steinberg::Linux::IRunLoop;

constexpr const char* kCategory = "gui";

// Forwards the host's "readable" for one descriptor to the framework's callback for it.
class FdHandler : public IEventHandler
{
public:
    FdHandler() { FUNKNOWN_CTOR }
    virtual ~FdHandler() { FUNKNOWN_DTOR }
    FdHandler(const FdHandler&) = delete;
    FdHandler& operator=(const FdHandler&) = delete;

    void PLUGIN_API onFDIsSet(FileDescriptor inFd) override
    {
        const WrapperLib::ControllerGui::HostCallback running;
        try
        {
            // A window that is gone is known before a message paints into it.
            X11Window::NoteDestroyedWindows();
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(inFd);
            X11Window::DispatchInputAlreadyRead();
        }
        catch (const std::exception& e)
        {
            CLog::LogError(kCategory, "exception in the event loop callback of descriptor ", inFd, ": ", e.what());
        }
        catch (...)
        {
            CLog::LogError(kCategory, "exception in the event loop callback of descriptor ", inFd);
        }
    }

    DECLARE_FUNKNOWN_METHODS
};

IMPLEMENT_FUNKNOWN_METHODS(FdHandler, IEventHandler, IEventHandler::iid)

struct Entry
{
    IPtr<IRunLoop> mRunLoop;
    int mUsers = 0;
    std::map<int, IPtr<FdHandler>> mHandlers;
};

class Registry : public juce::LinuxEventLoopInternal::Listener
{
public:
    void Acquire(IRunLoop* inRunLoop)
    {
        if (mLetGo)
            return;
        Entry& entry = mEntries[inRunLoop];
        if (entry.mUsers++ > 0)
            return;
        entry.mRunLoop = inRunLoop;
        if (mEntries.size() == 1)
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener(*this);
        Sync(entry);
    }

    void Release(IRunLoop* inRunLoop)
    {
        if (mLetGo)
            return;
        const auto found = mEntries.find(inRunLoop);
        if (found == mEntries.end())
        {
            CLog::LogError(kCategory, "run loop released that was never acquired");
            return;
        }
        if (--found->second.mUsers > 0)
            return;
        for (auto& [fd, handler] : found->second.mHandlers)
            found->second.mRunLoop->unregisterEventHandler(handler);
        mEntries.erase(found);
        if (mEntries.empty())
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener(*this);
    }

    const Entry* Find(IRunLoop* inRunLoop) const
    {
        const auto found = mEntries.find(inRunLoop);
        return found != mEntries.end() ? &found->second : nullptr;
    }

    // The framework added or removed a descriptor, on whichever thread did it.
    void fdCallbacksChanged() override
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            SyncAll();
            return;
        }
        // The message descriptor is registered already: the change reaches the host's thread through it.
        juce::MessageManager::callAsync([] { GetRegistry().SyncAll(); });
    }

    // At the end of the process or the module's unload, before the GUI layer stops: the framework's changes no
    // longer reach the bridge, and every run loop gets its descriptors and its reference back while the module's
    // code is still there. A host that ends inside a callback of ours is walking those registrations: they stay.
    void LetGo()
    {
        if (std::exchange(mLetGo, true))
            return;
        if (!mEntries.empty())
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener(*this);
        if (WrapperLib::ControllerGui::HostCallback::IsRunning())
            return;
        for (auto& [loop, entry] : mEntries)
            for (auto& [fd, handler] : entry.mHandlers)
                entry.mRunLoop->unregisterEventHandler(handler);
        mEntries.clear();
    }

    static Registry& GetRegistry()
    {
        // Never destroyed: the GUI layer's stop at the end, and a view a host destroys after it, may still reach
        // it. It lets go of the hosts first: made after the layer's own guard, sAtEnd goes before the layer stops.
        alignas(Registry) static unsigned char sStorage[sizeof(Registry)];
        static Registry* const sRegistry = new (sStorage) Registry();
        static const AtEnd sAtEnd{*sRegistry};
        return *sRegistry;
    }

private:
    void SyncAll()
    {
        if (mLetGo)
            return;
        for (auto& [loop, entry] : mEntries)
            Sync(entry);
    }

    static void Sync(Entry& ioEntry)
    {
        const std::vector<int> fds = GetFrameworkFds();
        for (auto it = ioEntry.mHandlers.begin(); it != ioEntry.mHandlers.end();)
        {
            if (std::binary_search(fds.begin(), fds.end(), it->first))
            {
                ++it;
                continue;
            }
            ioEntry.mRunLoop->unregisterEventHandler(it->second);
            it = ioEntry.mHandlers.erase(it);
        }
        for (const int fd : fds)
        {
            if (ioEntry.mHandlers.count(fd) != 0)
                continue;
            IPtr<FdHandler> handler = Steinberg::owned(new FdHandler());
            if (ioEntry.mRunLoop->registerEventHandler(handler, fd) != Steinberg::kResultOk)
            {
                CLog::LogError(kCategory, "the host's run loop refused descriptor ", fd);
                continue;
            }
            ioEntry.mHandlers.emplace(fd, handler);
        }
    }

    struct AtEnd
    {
        ~AtEnd() { mRegistry.LetGo(); }
        Registry& mRegistry;
    };

    std::map<IRunLoop*, Entry> mEntries;
    bool mLetGo = false;
};
}

void Acquire(IRunLoop* inRunLoop)
{
    if (inRunLoop != nullptr)
        Registry::GetRegistry().Acquire(inRunLoop);
}

void Release(IRunLoop* inRunLoop)
{
    if (inRunLoop != nullptr)
        Registry::GetRegistry().Release(inRunLoop);
}

int GetUserCount(IRunLoop* inRunLoop)
{
    const Entry* entry = Registry::GetRegistry().Find(inRunLoop);
    return entry != nullptr ? entry->mUsers : 0;
}

std::vector<int> GetRegisteredFds(IRunLoop* inRunLoop)
{
    std::vector<int> fds;
    if (const Entry* entry = Registry::GetRegistry().Find(inRunLoop))
        for (const auto& [fd, handler] : entry->mHandlers)
            fds.push_back(fd);
    return fds;
}

std::vector<int> GetFrameworkFds()
{
    std::vector<int> fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::sort(fds.begin(), fds.end());
    return fds;
}
}
