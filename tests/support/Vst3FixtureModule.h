#pragma once

// Module-side pieces the VST3 test modules (recording fixture, fake_vst3) share: the state they write and the
// state they read, with the journal details of both in the format of RecordingJournal.h, and the way their
// knobs reach the newest live controller or view.

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "tests/standalonevst3/fixture/RecordingJournal.h"
#include "tests/support/ModuleJournal.h"

namespace Vst3FixtureModule
{
// getState: `size` bytes RecordingFixture::StateBytes(kind, seed) written in chunks of at most `chunkSize`, the
// seed counting on from `seedCounter` (untouched without a stream). `details`: the journal line's details.
inline Steinberg::tresult WriteStateBytes(Steinberg::IBStream* stream, int kind, size_t size,
                                          std::atomic<uint32_t>& seedCounter, size_t chunkSize, std::string& details)
{
    if (stream == nullptr)
    {
        details = "bytes=0 seed=0 hash=- result=2";
        return Steinberg::kInvalidArgument;
    }
    const uint32_t seed = ++seedCounter;
    uint32_t generator = RecordingFixture::StateStart(kind, seed);
    uint64_t hash = RecordingFixture::kFnvOffset;
    std::vector<uint8_t> chunk(std::min(size, chunkSize));
    size_t done = 0;
    Steinberg::tresult result = Steinberg::kResultOk;
    while (done < size)
    {
        const auto count = static_cast<Steinberg::int32>(std::min(size - done, chunkSize));
        RecordingFixture::StateFill(generator, chunk.data(), static_cast<size_t>(count));
        Steinberg::int32 written = 0;
        if (stream->write(chunk.data(), count, &written) != Steinberg::kResultOk || written != count)
        {
            result = Steinberg::kResultFalse;
            break;
        }
        hash = RecordingFixture::Fnv1a(chunk.data(), static_cast<size_t>(count), hash);
        done += static_cast<size_t>(count);
    }
    details = ModuleJournal::Format("bytes=%zu seed=%" PRIu32 " hash=%s result=%d", done, seed,
                                    RecordingFixture::HashText(hash).c_str(), static_cast<int>(result));
    return result;
}

// setState, setComponentState: every byte the stream offers, read in chunks of `chunkSize`, counted and hashed.
inline Steinberg::tresult ReadStateBytes(Steinberg::IBStream* stream, size_t chunkSize, std::string& details)
{
    if (stream == nullptr)
    {
        details = "bytes=0 hash=- result=2";
        return Steinberg::kInvalidArgument;
    }
    std::vector<uint8_t> chunk(chunkSize);
    uint64_t hash = RecordingFixture::kFnvOffset;
    size_t done = 0;
    Steinberg::tresult result = Steinberg::kResultOk;
    for (;;)
    {
        Steinberg::int32 read = 0;
        if (stream->read(chunk.data(), static_cast<Steinberg::int32>(chunk.size()), &read) != Steinberg::kResultOk ||
            read < 0)
        {
            result = Steinberg::kResultFalse;
            break;
        }
        if (read == 0)
            break;
        hash = RecordingFixture::Fnv1a(chunk.data(), static_cast<size_t>(read), hash);
        done += static_cast<size_t>(read);
    }
    details = ModuleJournal::Format("bytes=%zu hash=%s result=%d", done, RecordingFixture::HashText(hash).c_str(),
                                    static_cast<int>(result));
    return result;
}

// Runs f on the newest live object of a kind (`newest`, guarded by `lock`), holding a reference on it through its
// interface `Ref` while f runs (a host may release it meanwhile); f's answer, or kNoTarget without one.
template <typename Ref, typename T, typename F>
int WithNewest(std::mutex& lock, T* const& newest, F&& f)
{
    T* object = nullptr;
    {
        const std::lock_guard<std::mutex> guard(lock);
        object = newest;
        if (object != nullptr)
            static_cast<Ref*>(object)->addRef();
    }
    if (object == nullptr)
        return RecordingFixture::kNoTarget;
    const int result = f(*object);
    static_cast<Ref*>(object)->release();
    return result;
}
} // namespace Vst3FixtureModule
