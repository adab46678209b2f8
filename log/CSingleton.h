#pragma once

#include <atomic>
#include <mutex>

// One lazily created, process-wide instance of T (T derives from CSingleton<T>).
//
// Access is lock-free once the instance exists: the pointer is read with an
// acquire load and published with a release store after construction under the
// per-T mutex (double-checked). Creation and Kill are serialised by that mutex.
//
// Every module that instantiates CSingleton<T> must be built with hidden
// visibility; otherwise the toolchain merges the statics of all modules of the
// process and a plug-in would share (and destroy) its host's instance.
//
// T's constructor and destructor run under the mutex of T: they may use other
// singletons, but not T::GetInstance / T::Kill of their own class.
template <typename T>
class CSingleton
{
public:
    static T* GetInstance()
    {
        T* instance = sState.instance.load(std::memory_order_acquire);
        if (instance != nullptr)
            return instance;

        std::lock_guard<std::mutex> lock(sState.mutex);
        instance = sState.instance.load(std::memory_order_relaxed);
        if (instance == nullptr)
        {
            // A throwing constructor leaves the pointer null; the next call tries again.
            instance = new T();
            sState.instance.store(instance, std::memory_order_release);
        }
        return instance;
    }

    // The instance when one exists; never creates it. The caller must know that no Kill runs meanwhile, as for
    // any use of the instance.
    static T* GetExistingInstance() noexcept { return sState.instance.load(std::memory_order_acquire); }

    static void Kill()
    {
        if (sState.instance.load(std::memory_order_acquire) == nullptr)
            return;

        std::lock_guard<std::mutex> lock(sState.mutex);
        // Take the pointer under the lock so that two racing Kills delete once.
        T* instance = sState.instance.exchange(nullptr, std::memory_order_acq_rel);
        delete instance;
    }

protected:
    CSingleton() = default;
    virtual ~CSingleton() = default;

    CSingleton(const CSingleton&) = delete;
    CSingleton& operator=(const CSingleton&) = delete;

private:
    struct State
    {
        std::atomic<T*> instance{nullptr};
        std::mutex mutex;

        // Module unload: destroy an instance that is still alive.
        ~State() { delete instance.exchange(nullptr, std::memory_order_acq_rel); }
    };

    static_assert(std::atomic<T*>::is_always_lock_free, "singleton access must be lock-free");

    // Constant-initialised (atomic and mutex have constexpr constructors), so it is
    // usable before any dynamic initialisation of the module runs.
    static State sState;
};

template <typename T>
typename CSingleton<T>::State CSingleton<T>::sState;
