#pragma once

// The core the journaling VST3 test modules (fake_vst3, the recording fixture) build on: the module's journal
// and the knobs both have, the state calls, the newest live controller and view that the knobs act on, and the
// parts of the processor, controller, single object, view and factory that behave alike in both. A module's
// own source adds what is its own and names its exports. JournalVst3.cpp is built into each module: it holds
// that module's share of the state and its entry points GetPluginFactory, ModuleEntry and ModuleExit.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst3/AudioEffect.h"
#include "platform/vst3/PluginFactory.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/vstcomponentbase.h"
#include "tests/support/ModuleJournal.h"
#include "tests/support/Vst3FixtureModule.h"

#define JOURNAL_VST3_EXPORT extern "C" __attribute__((visibility("default")))

// The journal's exports, named as JournalModule (RecordingJournal.h) binds them: <prefix>_journal and
// <prefix>_journal_clear.
#define JOURNAL_VST3_JOURNAL_EXPORTS(prefix)                                   \
    JOURNAL_VST3_EXPORT size_t prefix##_journal(char* buffer, size_t capacity) \
    {                                                                          \
        return JournalVst3::CopyJournal(buffer, capacity);                     \
    }                                                                          \
    JOURNAL_VST3_EXPORT void prefix##_journal_clear()                          \
    {                                                                          \
        JournalVst3::ClearJournal();                                           \
    }

namespace JournalVst3
{
// --- what each module defines ----------------------------------------------------------------------------------------

// State bytes are written and read in pieces of at most this size.
extern const size_t kStreamChunk;
// The module's factory, its classes registered (GetPluginFactory makes it once).
Steinberg::CPluginFactory* MakeFactory();

// --- the journal -----------------------------------------------------------------------------------------------------

// One line "<thread> <cls>::<method>[ <details>]"; a line that cannot be made is lost, the call goes on.
void Record(const char* cls, const char* method, const std::string& details = {}) noexcept;
// What the module's journal export answers (ModuleJournal::CopyOut).
size_t CopyJournal(char* buffer, size_t capacity);
void ClearJournal();
// From now on every line is appended to this file as well, flushed at once; closed by CloseJournalFile.
void OpenJournalFile(const char* path);
void CloseJournalFile();

// --- the knobs both modules have -------------------------------------------------------------------------------------

// The state kinds are RecordingFixture::StateKind: the processor's (and the single object's, whichever side
// the host meant) and the controller's.
using RecordingFixture::kControllerState;
using RecordingFixture::kProcessorState;

struct Knobs
{
    std::atomic<size_t> stateSize[2];   // by kind
    std::atomic<uint32_t> stateSeed[2]; // getState calls of the kind so far
    std::atomic<int> refuseGetState[2]; // answer kResultFalse, write nothing
    std::atomic<int> refuseSetState[2]; // answer kResultFalse, read nothing
    std::atomic<int> quiet;             // setParamNormalized goes unjournaled
    std::atomic<int> viewWidth;         // of views made from now on
    std::atomic<int> viewHeight;
    std::atomic<int> liveObjects; // processors, controllers and views not yet deleted
};
// All zero until the module sets them.
Knobs& Shared();

bool Quiet();
bool ValidKind(int kind);

// getState of `kind`, journaled as class `cls`.
Steinberg::tresult WriteState(const char* cls, int kind, Steinberg::IBStream* stream);
// setState, setComponentState: refused while refuseSetState[kind] is set.
Steinberg::tresult ReadState(const char* cls, const char* method, int kind, Steinberg::IBStream* stream);

// At most 127 characters and a terminator.
void CopyText(Steinberg::Vst::String128 out, const std::string& text);

// --- the newest live controller and view -----------------------------------------------------------------------------

class ControllerCore;
class JournalView;

struct Newest
{
    std::mutex lock;
    ControllerCore* controller = nullptr; // guarded by lock
    JournalView* view = nullptr;          // guarded by lock
};
Newest& Registry();

// f(side) on the newest controller, held by a reference meanwhile; f's answer, or kNoTarget without one. Meant
// for a test whose host holds the plug-in meanwhile. `Side`: the module's controller side.
template <typename Side, typename F>
int WithController(F&& f)
{
    return Vst3FixtureModule::WithNewest<Steinberg::Vst::IEditController>(
        Registry().lock, Registry().controller, [&f](ControllerCore& core) { return f(static_cast<Side&>(core)); });
}

template <typename View, typename F>
int WithView(F&& f)
{
    return Vst3FixtureModule::WithNewest<JournalView>(Registry().lock, Registry().view,
                                                      [&f](JournalView& view) { return f(static_cast<View&>(view)); });
}

// The knobs that act on the newest controller or view; kNoTarget without one.
int RestartComponent(int flags);
int PerformEdit(uint32_t id, double value);
int RequestViewResize(int width, int height);
// For views made after, and the newest live one.
void SetViewSize(int width, int height);

// --- the controller --------------------------------------------------------------------------------------------------

// What every controller side shares: it is the newest controller from its construction on, keeps its
// parameters' normalized values, and holds the host's component handler for the knobs that act through it.
class ControllerCore : public Steinberg::Vst::IEditController
{
public:
    // `defaults`: the first values of `count` parameters, ids 0 to count - 1.
    ControllerCore(const char* cls, const double* defaults, int count);
    virtual ~ControllerCore();
    ControllerCore(const ControllerCore&) = delete;
    ControllerCore& operator=(const ControllerCore&) = delete;

    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value,
                                                        Steinberg::Vst::String128 string) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID,
                                                                 Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID,
                                                                 Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) SMTG_OVERRIDE;
    // Journaled unless quiet.
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) SMTG_OVERRIDE;

    // The knobs that act through the host's component handler, on the caller's thread.
    int RestartComponent(Steinberg::int32 flags) const;
    int PerformEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) const;
    // A parameter's value; -1 out of range.
    double Value(uint32_t id) const;

protected:
    bool ValidId(uint32_t id) const { return id < static_cast<uint32_t>(mCount); }
    void DropHandler() { mHandler.Set(nullptr); }

    const char* const mClass;

private:
    const int mCount;
    std::unique_ptr<std::atomic<double>[]> mValues;
    Vst3FixtureModule::HandlerSlot mHandler;
};

// A controller side that also answers `Interfaces` (the concrete class answers queryInterface).
template <typename... Interfaces>
class ControllerSideWith : public ControllerCore, public Interfaces...
{
public:
    using ControllerCore::ControllerCore;

protected:
    // queryInterface's share: this as IEditController or one of Interfaces, no reference added; false for any
    // other interface.
    bool Answers(const Steinberg::TUID iid, void** obj)
    {
        return AnswerAs<Steinberg::Vst::IEditController>(iid, obj) || (AnswerAs<Interfaces>(iid, obj) || ...);
    }

private:
    template <typename I>
    bool AnswerAs(const Steinberg::TUID iid, void** obj)
    {
        if (!Steinberg::FUnknownPrivate::iidEqual(iid, I::iid))
            return false;
        *obj = static_cast<I*>(this);
        return true;
    }
};

// --- the components --------------------------------------------------------------------------------------------------

// An SDK component (Base) with the Sides it answers for as well, journaled as class `cls`: its life (counted in
// liveObjects), terminate, its state of `stateKind` and its connection.
template <typename Base, typename... Sides>
class Journaled : public Base, public Sides...
{
public:
    Journaled(const char* cls, int stateKind) : Sides(cls)..., mName(cls), mStateKind(stateKind)
    {
        ++Shared().liveObjects;
    }
    ~Journaled() override
    {
        Record(mName, "destroyed");
        --Shared().liveObjects;
    }
    Journaled(const Journaled&) = delete;
    Journaled& operator=(const Journaled&) = delete;

    Steinberg::tresult PLUGIN_API terminate() SMTG_OVERRIDE
    {
        Record(mName, "terminate");
        return Base::terminate();
    }

    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE
    {
        return ReadState(mName, "setState", mStateKind, state);
    }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE
    {
        return WriteState(mName, mStateKind, state);
    }

    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) SMTG_OVERRIDE
    {
        const Steinberg::tresult result = Base::connect(other);
        Record(mName, "connect",
               ModuleJournal::Format("peer=%d result=%d", other != nullptr ? 1 : 0, static_cast<int>(result)));
        return result;
    }
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) SMTG_OVERRIDE
    {
        const Steinberg::tresult result = Base::disconnect(other);
        Record(mName, "disconnect", ModuleJournal::Format("result=%d", static_cast<int>(result)));
        return result;
    }

protected:
    const char* const mName;

private:
    const int mStateKind;
};

// The processor's journaled calls both modules answer alike.
class JournaledProcessor : public Journaled<Steinberg::Vst::AudioEffect>
{
public:
    explicit JournaledProcessor(const char* cls) : Journaled(cls, kProcessorState) {}

    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) SMTG_OVERRIDE;
};

// The separate controller, of class "Controller"; the module's subclass adds initialize.
template <typename Side>
class ControllerOf : public Journaled<Steinberg::Vst::ComponentBase, Side>
{
    using Base = Journaled<Steinberg::Vst::ComponentBase, Side>;

public:
    ControllerOf() : Base("Controller", kControllerState) {}

    Steinberg::tresult PLUGIN_API terminate() SMTG_OVERRIDE
    {
        this->DropHandler();
        return Base::terminate();
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE
    {
        if (!this->Answers(iid, obj))
            return Steinberg::Vst::ComponentBase::queryInterface(iid, obj);
        addRef();
        return Steinberg::kResultOk;
    }
    REFCOUNT_METHODS(Steinberg::Vst::ComponentBase)
};

// One object for both sides, of class "Single": IComponent and IEditController share initialize, terminate,
// setState and getState, so each runs once per call whichever side the host meant (the processor's).
template <typename Processor, typename Side>
class SingleOf : public Processor, public Side
{
public:
    SingleOf() : Processor("Single"), Side("Single") {}

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE
    {
        return Processor::initialize(context);
    }
    Steinberg::tresult PLUGIN_API terminate() SMTG_OVERRIDE
    {
        this->DropHandler();
        return Processor::terminate();
    }
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE
    {
        return Processor::setState(state);
    }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE
    {
        return Processor::getState(state);
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE
    {
        if (!this->Answers(iid, obj))
            return Processor::queryInterface(iid, obj);
        addRef();
        return Steinberg::kResultOk;
    }
    REFCOUNT_METHODS(Processor)
};

// --- the view --------------------------------------------------------------------------------------------------------

// A framed view of the knobs' size, counted among the live objects. The concrete view's constructor ends with
// Enlist, and its destructor starts with Retire.
class JournalView : public Vst3FixtureModule::FramedView
{
public:
    explicit JournalView(Options options);

protected:
    ~JournalView() override;
    // The newest view from now on: the knobs reach it.
    void Enlist();
    // Out of the knobs' reach, then off the run loop (a host that never called removed).
    void Retire();

private:
    void Forget();
};

// --- the factory -----------------------------------------------------------------------------------------------------

// Journals createInstance, naming the module's classes.
class JournalFactory : public Steinberg::CPluginFactory
{
public:
    struct KnownClass
    {
        const Steinberg::FUID& id;
        const char* name;
    };

    JournalFactory(const Steinberg::PFactoryInfo& info, std::vector<KnownClass> classes);

    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) SMTG_OVERRIDE;

private:
    // The class's name, or its 32 hex digits; "-" for none.
    std::string ClassName(Steinberg::FIDString cid) const;

    const std::vector<KnownClass> mClasses;
};
} // namespace JournalVst3
