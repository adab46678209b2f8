/*
 * Runs a high-priority background thread that, every pass, calls DeliverMessages on each
 * registered connection-point proxy. AddProxy appends to the shared list under mProxiesLock and
 * takes a reference; run copies that list into mPass under the same lock and then delivers without
 * holding it, so a proxy added mid-pass is picked up on the next pass. The destructor stops the
 * thread before it gives the references back.
 */
#include "standalonevst3/src/Vst3PrivateCommunicationThread.h"

#include <exception>

#include "log/CLog.h"

namespace Velmaro::Standalone
{
namespace
{
constexpr const char* kCategory = "deprecatef_printf";
}

Vst3PrivateCommunicationThread::Vst3PrivateCommunicationThread() : juce::Thread("Vst3PrivateCommunicationThread")
{
    startThread(juce::Thread::Priority::high);
}

Vst3PrivateCommunicationThread::~Vst3PrivateCommunicationThread()
{
    try
    {
        // The destructor must not throw, so a failing stop is only logged; the default time-out of
        // 1000 ms applies.
        Stop();
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Vst3PrivateCommunicationThread::~Vst3PrivateCommunicationThread");
    }
    // Released only once the thread no longer delivers (or was killed mid-pass: then nobody will again).
    for (Vst3ConnectionPointProxy* proxy : mProxies)
        proxy->release();
}

void Vst3PrivateCommunicationThread::AddProxy(Vst3ConnectionPointProxy* inProxy)
{
    if (inProxy == nullptr)
        return;
    std::lock_guard<std::mutex> guard(mProxiesLock);
    mProxies.push_back(inProxy);
    // The same proxy added twice is listed twice: it gets two deliveries per pass and two releases
    // in the destructor.
    inProxy->addRef();
}

bool Vst3PrivateCommunicationThread::Stop(int inTimeoutMs)
{
    return stopThread(inTimeoutMs);
}

void Vst3PrivateCommunicationThread::run()
{
    // The wait ends at once when a stop is asked.
    do
    {
        try
        {
            {
                std::lock_guard<std::mutex> guard(mProxiesLock);
                // The copy is the only work done under the lock, so AddProxy is never held up by a
                // slow delivery.
                mPass.assign(mProxies.begin(), mProxies.end());
            }
            for (Vst3ConnectionPointProxy* proxy : mPass)
            {
                // Each proxy has its own try, so one that throws does not stop delivery to the
                // proxies after it.
                try
                {
                    proxy->DeliverMessages();
                }
                catch (const std::exception& e)
                {
                    LOG_CATCH(kCategory, "Vst3PrivateCommunicationThread::run", e);
                }
                catch (...)
                {
                    LOG_CATCH_UNKNOWN(kCategory, "Vst3PrivateCommunicationThread::run");
                }
            }
        }
        catch (const std::exception& e)
        {
            LOG_CATCH(kCategory, "Vst3PrivateCommunicationThread::run", e);
        }
        catch (...)
        {
            LOG_CATCH_UNKNOWN(kCategory, "Vst3PrivateCommunicationThread::run");
        }
        // The exit check comes after the wait, so at least one pass runs even when a stop was
        // asked before run began.
        wait(kPassIntervalMs);
    } while (!threadShouldExit());
}
}
