#pragma once

// A stand-in for the name server behind the HTTP client's lookups (HttpClient::SetNameLookup), for the tests of a
// lookup that never answers.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/WaitUntil.h"
#include "updatemanager/src/http/HttpClient.h"

namespace lumbra_test::updater
{
// Each lookup waits until the test answers it (an address, or "" for an unknown name: "Host not found: " + name).
// Installed by the constructor, removed by the destructor, which answers every lookup still waiting. The state is
// shared with the client's helper threads, which may outlive the test's wait.
class HeldNameLookup
{
public:
    HeldNameLookup() : mState(std::make_shared<State>())
    {
        Velmaro::UpdateManager::HttpClient::SetNameLookup([state = mState](const std::string& host) {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->asked.push_back(host);
            state->changed.notify_all();
            state->changed.wait(lock, [&state] { return state->released; });
            if (state->address.empty())
                throw std::runtime_error("Host not found: " + host);
            return state->address;
        });
    }
    ~HeldNameLookup()
    {
        Release("");
        Velmaro::UpdateManager::HttpClient::SetNameLookup(nullptr);
    }
    HeldNameLookup(const HeldNameLookup&) = delete;
    HeldNameLookup& operator=(const HeldNameLookup&) = delete;

    // True once `count` lookups have been asked for; false after the hang bound.
    bool WaitUntilAsked(std::size_t count) const
    {
        std::unique_lock<std::mutex> lock(mState->mutex);
        return mState->changed.wait_for(lock, lumbra_test::kHangBound, [&] { return mState->asked.size() >= count; });
    }
    std::vector<std::string> Asked() const
    {
        const std::lock_guard<std::mutex> lock(mState->mutex);
        return mState->asked;
    }
    // Answers every waiting and later lookup.
    void Release(const std::string& address)
    {
        {
            const std::lock_guard<std::mutex> lock(mState->mutex);
            mState->released = true;
            mState->address = address;
        }
        mState->changed.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> asked;
        bool released = false;
        std::string address;
    };
    std::shared_ptr<State> mState;
};

} // namespace lumbra_test::updater
