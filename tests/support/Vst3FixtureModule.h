#pragma once

// Module-side pieces the VST3 test modules (recording fixture, fake_vst3) share: the state they write and the
// state they read, with the journal details of both in the format of RecordingJournal.h, the way their knobs
// reach the newest live controller or view, the host's component handler as their controllers hold it, the
// frame and run loop handling of their views, the module's one factory, and the journal texts of ids,
// events and parameter points.

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "tests/standalonevst3/fixture/RecordingJournal.h"
#include "tests/support/ModuleJournal.h"

namespace Vst3FixtureModule
{
inline bool SameId(Steinberg::FIDString id, const Steinberg::TUID other)
{
    return id != nullptr && Steinberg::FUnknownPrivate::iidEqual(id, other);
}

// The interfaces a host asks for by name, anything else as 32 hex digits.
inline std::string InterfaceName(Steinberg::FIDString iid)
{
    if (iid == nullptr)
        return "-";
    struct Known
    {
        const Steinberg::TUID& id;
        const char* name;
    };
    const Known known[] = {{Steinberg::FUnknown::iid, "FUnknown"},
                           {Steinberg::IPluginBase::iid, "IPluginBase"},
                           {Steinberg::Vst::IComponent::iid, "IComponent"},
                           {Steinberg::Vst::IAudioProcessor::iid, "IAudioProcessor"},
                           {Steinberg::Vst::IEditController::iid, "IEditController"},
                           {Steinberg::Vst::IConnectionPoint::iid, "IConnectionPoint"}};
    for (const auto& k : known)
        if (SameId(iid, k.id))
            return k.name;
    return ModuleJournal::Hex(iid, sizeof(Steinberg::TUID));
}

// What the journal says of an event: its type by name (or number), and the note fields of the three note
// kinds (0 for the others).
struct EventFields
{
    std::string type;
    int channel = 0;
    int pitch = 0;
    double velocity = 0; // the pressure of polyPressure
    int noteId = 0;
};

inline EventFields FieldsOf(const Steinberg::Vst::Event& e)
{
    using Steinberg::Vst::Event;
    EventFields fields;
    switch (e.type)
    {
    case Event::kNoteOnEvent:
        fields = {"noteOn", e.noteOn.channel, e.noteOn.pitch, e.noteOn.velocity, e.noteOn.noteId};
        break;
    case Event::kNoteOffEvent:
        fields = {"noteOff", e.noteOff.channel, e.noteOff.pitch, e.noteOff.velocity, e.noteOff.noteId};
        break;
    case Event::kPolyPressureEvent:
        fields = {"polyPressure", e.polyPressure.channel, e.polyPressure.pitch, e.polyPressure.pressure,
                  e.polyPressure.noteId};
        break;
    default:
        fields.type = std::to_string(e.type);
        break;
    }
    return fields;
}

// " pc=<id>:<offset>:<value>" for every point of every changed parameter, queues in order.
inline std::string PointDetails(Steinberg::Vst::IParameterChanges* changes)
{
    std::string details;
    const Steinberg::int32 count = changes != nullptr ? changes->getParameterCount() : 0;
    for (Steinberg::int32 i = 0; i < count; ++i)
    {
        Steinberg::Vst::IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr)
            continue;
        for (Steinberg::int32 p = 0; p < queue->getPointCount(); ++p)
        {
            Steinberg::int32 offset = 0;
            Steinberg::Vst::ParamValue value = 0;
            if (queue->getPoint(p, offset, value) == Steinberg::kResultOk)
                details += ModuleJournal::Format(" pc=%u:%d:%.9g", queue->getParameterId(), offset, value);
        }
    }
    return details;
}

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

// The module's journal writer: class, method, details.
using RecordFunction = void (*)(const char* cls, const char* method, const std::string& details);

// An editor without a window of its own, journaled as class "View" through `record`; only "X11EmbedWindowID"
// is supported. It holds a reference on its frame while it has one, as views do. Once attached and framed (in
// either order) it asks the frame for its run loop and hands it to OnRunLoop; OffRunLoop takes it back when
// the view is removed or unframed, and the concrete view's destructor calls Unregister (a host that never
// called removed). The knobs (resize request, size) may come from another thread than the host's calls, so
// the frame and the size sit behind a lock.
class FramedView : public Steinberg::FObject, public Steinberg::IPlugView
{
public:
    struct Options
    {
        bool journalQueries; // also journal isPlatformTypeSupported, getSize, canResize, input and focus calls
        bool needsParent;    // attached refuses a null parent
    };

    FramedView(RecordFunction record, Options options, int width, int height)
        : mRecord(record), mOptions(options), mRect(0, 0, width, height)
    {
    }
    FramedView(const FramedView&) = delete;
    FramedView& operator=(const FramedView&) = delete;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) SMTG_OVERRIDE
    {
        const Steinberg::tresult result = Supported(type) ? Steinberg::kResultTrue : Steinberg::kResultFalse;
        if (mOptions.journalQueries)
            Record("isPlatformTypeSupported",
                   ModuleJournal::Format("type=%s result=%d", ModuleJournal::Token(type).c_str(),
                                         static_cast<int>(result)));
        return result;
    }

    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) SMTG_OVERRIDE
    {
        const bool parentOk = parent != nullptr || !mOptions.needsParent;
        const Steinberg::tresult result =
            Supported(type) && !mAttached && parentOk ? Steinberg::kResultOk : Steinberg::kResultFalse;
        Record("attached",
               ModuleJournal::Format("type=%s parent=%" PRIxPTR " result=%d", ModuleJournal::Token(type).c_str(),
                                     reinterpret_cast<uintptr_t>(parent), static_cast<int>(result)));
        if (result != Steinberg::kResultOk)
            return result;
        mAttached = true;
        Register();
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API removed() SMTG_OVERRIDE
    {
        const Steinberg::tresult result = mAttached ? Steinberg::kResultOk : Steinberg::kResultFalse;
        Record("removed", ModuleJournal::Format("result=%d", static_cast<int>(result)));
        Unregister();
        mAttached = false;
        return result;
    }

    Steinberg::tresult PLUGIN_API onWheel(float) SMTG_OVERRIDE { return Refuse("onWheel"); }
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) SMTG_OVERRIDE
    {
        return Refuse("onKeyDown");
    }
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) SMTG_OVERRIDE
    {
        return Refuse("onKeyUp");
    }
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) SMTG_OVERRIDE { return Refuse("onFocus"); }

    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) SMTG_OVERRIDE
    {
        if (size == nullptr)
            return Steinberg::kInvalidArgument;
        {
            const std::lock_guard<std::mutex> lock(mLock);
            *size = mRect;
        }
        if (mOptions.journalQueries)
            Record("getSize", ModuleJournal::Format("width=%d height=%d", size->getWidth(), size->getHeight()));
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) SMTG_OVERRIDE
    {
        if (newSize == nullptr)
            return Steinberg::kInvalidArgument;
        Record("onSize", ModuleJournal::Format("width=%d height=%d", newSize->getWidth(), newSize->getHeight()));
        const std::lock_guard<std::mutex> lock(mLock);
        mRect = *newSize;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) SMTG_OVERRIDE
    {
        Record("setFrame", ModuleJournal::Format("frame=%d", frame != nullptr ? 1 : 0));
        if (frame == nullptr)
            Unregister(); // its run loop goes with it
        {
            const std::lock_guard<std::mutex> lock(mLock);
            mFrame = frame;
        }
        Register();
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API canResize() SMTG_OVERRIDE
    {
        if (mOptions.journalQueries)
            Record("canResize", {});
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) SMTG_OVERRIDE
    {
        if (rect == nullptr)
            return Steinberg::kInvalidArgument;
        if (mOptions.journalQueries)
            Record("checkSizeConstraint",
                   ModuleJournal::Format("width=%d height=%d", rect->getWidth(), rect->getHeight()));
        return Steinberg::kResultTrue;
    }

    // The view asks its frame for this size (resizeView); the frame's answer, or kNoTarget without a frame.
    int RequestResize(int width, int height)
    {
        Steinberg::IPtr<Steinberg::IPlugFrame> frame;
        {
            const std::lock_guard<std::mutex> lock(mLock);
            frame = mFrame;
        }
        if (!frame)
            return RecordingFixture::kNoTarget;
        Steinberg::ViewRect rect(0, 0, width, height);
        const Steinberg::tresult result = frame->resizeView(this, &rect);
        Record("resizeView",
               ModuleJournal::Format("width=%d height=%d result=%d", width, height, static_cast<int>(result)));
        return result;
    }

    void SetSize(int width, int height)
    {
        const std::lock_guard<std::mutex> lock(mLock);
        mRect = Steinberg::ViewRect(0, 0, width, height);
    }

    OBJ_METHODS(FramedView, Steinberg::FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::IPlugView)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

protected:
    ~FramedView() override = default;

    void Record(const char* method, const std::string& details) const { mRecord("View", method, details); }

    // What the concrete view puts on the frame's run loop, and takes off it.
    virtual void OnRunLoop(Steinberg::Linux::IRunLoop& loop) = 0;
    virtual void OffRunLoop(Steinberg::Linux::IRunLoop& loop) = 0;

    void Unregister()
    {
        if (!mRunLoop)
            return;
        OffRunLoop(*mRunLoop);
        mRunLoop = nullptr;
    }

private:
    static bool Supported(Steinberg::FIDString type)
    {
        return type != nullptr && std::strcmp(type, Steinberg::kPlatformTypeX11EmbedWindowID) == 0;
    }

    Steinberg::tresult Refuse(const char* method) const
    {
        if (mOptions.journalQueries)
            Record(method, {});
        return Steinberg::kResultFalse;
    }

    void Register()
    {
        Steinberg::IPtr<Steinberg::IPlugFrame> frame;
        {
            const std::lock_guard<std::mutex> lock(mLock);
            frame = mFrame;
        }
        if (!mAttached || !frame || mRunLoop)
            return;
        Steinberg::FUnknownPtr<Steinberg::Linux::IRunLoop> loop(frame.get());
        Record("runLoop", ModuleJournal::Format("found=%d", loop ? 1 : 0));
        if (!loop)
            return;
        mRunLoop = loop;
        OnRunLoop(*mRunLoop);
    }

    const RecordFunction mRecord;
    const Options mOptions;
    std::mutex mLock;
    Steinberg::ViewRect mRect;                     // guarded by mLock
    Steinberg::IPtr<Steinberg::IPlugFrame> mFrame; // guarded by mLock
    bool mAttached = false;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> mRunLoop;
};

// The host's component handler as a controller holds it (set and dropped on the host's threads, used by the
// knobs from the test's), and the knobs that act through it on the caller's thread, journaled as calls of
// class `cls`. Each answers the handler's result, or kNoTarget without a handler.
class HandlerSlot
{
public:
    void Set(Steinberg::Vst::IComponentHandler* handler)
    {
        const std::lock_guard<std::mutex> lock(mLock);
        mHandler = handler;
    }

    int RestartComponent(Steinberg::int32 flags, RecordFunction record, const char* cls) const
    {
        const Steinberg::IPtr<Steinberg::Vst::IComponentHandler> handler = Get();
        if (!handler)
            return RecordingFixture::kNoTarget;
        const Steinberg::tresult result = handler->restartComponent(flags);
        record(cls, "restartComponent", ModuleJournal::Format("flags=%d result=%d", flags, static_cast<int>(result)));
        return result;
    }

    // beginEdit, performEdit, endEdit.
    int PerformEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value, RecordFunction record,
                    const char* cls) const
    {
        const Steinberg::IPtr<Steinberg::Vst::IComponentHandler> handler = Get();
        if (!handler)
            return RecordingFixture::kNoTarget;
        handler->beginEdit(id);
        const Steinberg::tresult result = handler->performEdit(id, value);
        handler->endEdit(id);
        record(cls, "performEdit",
               ModuleJournal::Format("id=%u value=%.9g result=%d", id, value, static_cast<int>(result)));
        return result;
    }

private:
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler> Get() const
    {
        const std::lock_guard<std::mutex> lock(mLock);
        return mHandler;
    }

    mutable std::mutex mLock;
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler> mHandler; // guarded by mLock
};

// GetPluginFactory's answer: the module's one factory (`slot`, which the factory clears when released), made
// on first ask by `make` (which registers the classes); null when making it throws.
template <typename Make>
Steinberg::IPluginFactory* ModuleFactory(Steinberg::CPluginFactory*& slot, Make&& make)
{
    if (slot != nullptr)
    {
        slot->addRef();
        return slot;
    }
    try
    {
        Steinberg::CPluginFactory* factory = make();
        factory->setModuleSlot(&slot);
        slot = factory;
        return factory;
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace Vst3FixtureModule
