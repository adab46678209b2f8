#pragma once
// The thread that carries the hosted plug-in's messages between its two sides: every 10 ms it delivers what
// each registered proxy has queued.

#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>

#include "standalonevst3/src/Vst3ConnectionPointProxy.h"

namespace Velmaro::Standalone
{
class Vst3PrivateCommunicationThread : public juce::Thread
{
public:
    // Starts the thread at once.
    Vst3PrivateCommunicationThread();
    // Stops the thread (Stop) and gives the proxies' references back.
    ~Vst3PrivateCommunicationThread() override;
    Vst3PrivateCommunicationThread(const Vst3PrivateCommunicationThread&) = delete;
    Vst3PrivateCommunicationThread& operator=(const Vst3PrivateCommunicationThread&) = delete;

    // Any time, also while the thread runs; keeps a reference until the thread object goes.
    void AddProxy(Vst3ConnectionPointProxy* inProxy);

    // Asks the thread to end and waits up to the time-out; after it the framework kills the thread. True when
    // the thread ended by itself.
    bool Stop(int inTimeoutMs = 1000);

    void run() override;

private:
    static constexpr int kPassIntervalMs = 10;

    std::mutex mProxiesLock;
    std::vector<Vst3ConnectionPointProxy*> mProxies;
    // The thread's copy of the list for one pass: delivery runs without the list's lock.
    std::vector<Vst3ConnectionPointProxy*> mPass;
};
}
