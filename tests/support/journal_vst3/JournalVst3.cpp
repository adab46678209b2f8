// The module's share of the journaling core (JournalVst3.h): built into each journaling VST3 test module, so
// every module has a journal, knobs and registry of its own.
//
// The journal, the knobs and the registry are reached from the host's threads and the test's at once: the
// journal and the registry sit behind locks, the knobs are atomics.

#include "tests/support/journal_vst3/JournalVst3.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace JournalVst3
{
namespace
{
struct Journal
{
    std::mutex lock;
    std::string text;     // guarded by lock
    FILE* file = nullptr; // guarded by lock
};

// Made on first use: a module's own statics may write to it while they are made.
Journal& TheJournal()
{
    // Constructed on the first call, so a module's static that records while it is being built
    // still finds the journal ready, whatever order the statics are made in.
    static Journal journal;
    return journal;
}

// Static storage zero-fills every atomic in it, which is why the knobs read as all zero until the
// module sets them.
Knobs gKnobs;
Newest gNewest;
// The factory slot that GetPluginFactory hands to ModuleFactory, together with MakeFactory.
CPluginFactory* gFactory = nullptr;
} // namespace

// The line is built before the lock is taken, so formatting never holds up other threads. Text and
// file are then appended under one lock, so both get the lines in the same order.
void Record(const char* cls, const char* method, const std::string& details) noexcept
{
    // Making the strings can throw, and an exception leaving a noexcept function would end the
    // process, so the throw is swallowed here.
    try
    {
        const std::string line = ModuleJournal::Line(std::string(cls).append("::").append(method), details);
        Journal& journal = TheJournal();
        const std::lock_guard<std::mutex> lock(journal.lock);
        journal.text += line;
        if (journal.file != nullptr)
        {
            std::fwrite(line.data(), 1, line.size(), journal.file);
            // Flushed after every line, so what was recorded has reached the file even if the
            // process dies right after.
            std::fflush(journal.file);
        }
    }
    catch (...)
    {
        // A line that cannot be made is lost; the call it describes goes on.
    }
}

size_t CopyJournal(char* buffer, size_t capacity)
{
    Journal& journal = TheJournal();
    const std::lock_guard<std::mutex> lock(journal.lock);
    // Copied under the lock, so a Record running on another thread cannot change the text partway
    // through the copy.
    return ModuleJournal::CopyOut(journal.text, buffer, capacity);
}

void ClearJournal()
{
    Journal& journal = TheJournal();
    const std::lock_guard<std::mutex> lock(journal.lock);
    journal.text.clear();
}

void OpenJournalFile(const char* path)
{
    Journal& journal = TheJournal();
    const std::lock_guard<std::mutex> lock(journal.lock);
    // A second open while a file is open is ignored. Append mode keeps lines already in the file.
    // If fopen fails, the file stays null and only the text is kept.
    if (journal.file == nullptr)
        journal.file = std::fopen(path, "a");
}

void CloseJournalFile()
{
    Journal& journal = TheJournal();
    const std::lock_guard<std::mutex> lock(journal.lock);
    if (journal.file != nullptr)
        std::fclose(journal.file);
    // Cleared even when nothing was open, so a later OpenJournalFile can open a new file.
    journal.file = nullptr;
}

Knobs& Shared()
{
    return gKnobs;
}

bool Quiet()
{
    // Relaxed is enough: the flag only decides whether a line is written and guards no other data.
    return gKnobs.quiet.load(std::memory_order_relaxed) != 0;
}

bool ValidKind(int kind)
{
    // Both kinds index the knobs' two-element arrays; any other value would fall outside them.
    return kind == kProcessorState || kind == kControllerState;
}

tresult WriteState(const char* cls, int kind, IBStream* stream)
{
    // `kind` indexes the knob arrays without a check here, so callers pass one of the two kinds. A
    // refusal is journaled and writes no bytes.
    if (gKnobs.refuseGetState[kind] != 0)
    {
        Record(cls, "getState", "refused result=1");
        return kResultFalse;
    }
    std::string details;
    // The size and seed come from the knobs of this kind; WriteStateBytes fills `details` with
    // what it wrote for the journal line.
    const tresult result = Vst3FixtureModule::WriteStateBytes(stream, kind, gKnobs.stateSize[kind],
                                                              gKnobs.stateSeed[kind], kStreamChunk, details);
    Record(cls, "getState", details);
    return result;
}

tresult ReadState(const char* cls, const char* method, int kind, IBStream* stream)
{
    // Checked before any byte is read, so a refused setState leaves the stream untouched.
    if (gKnobs.refuseSetState[kind] != 0)
    {
        Record(cls, method, "refused result=1");
        return kResultFalse;
    }
    std::string details;
    const tresult result = Vst3FixtureModule::ReadStateBytes(stream, kStreamChunk, details);
    Record(cls, method, details);
    return result;
}

void CopyText(String128 out, const std::string& text)
{
    size_t i = 0;
    // Each char is widened as it stands, with no transcoding. At most 127 are copied, so the
    // terminator lands at index 127 or earlier. A 200-character text fills out[0] to out[126] and
    // puts 0 at out[127].
    for (; i < text.size() && i < 127; ++i)
        out[i] = static_cast<char16>(text[i]);
    out[i] = 0;
}

// --- the newest live controller and view -----------------------------------------------------------------------------

Newest& Registry()
{
    return gNewest;
}

int RestartComponent(int flags)
{
    // Returns the handler's answer, or kNoTarget when no controller is live.
    return WithController<ControllerCore>([flags](ControllerCore& c) { return c.RestartComponent(flags); });
}

int PerformEdit(uint32_t id, double value)
{
    return WithController<ControllerCore>([id, value](ControllerCore& c) { return c.PerformEdit(id, value); });
}

int RequestViewResize(int width, int height)
{
    return WithView<JournalView>([width, height](JournalView& v) { return v.RequestResize(width, height); });
}

void SetViewSize(int width, int height)
{
    // The knobs are set first so views made from now on get the size; the newest live view is then
    // resized too.
    gKnobs.viewWidth = width;
    gKnobs.viewHeight = height;
    // WithView needs an int result, so the lambda returns 0, and that answer is dropped.
    WithView<JournalView>([width, height](JournalView& v) {
        v.SetSize(width, height);
        return 0;
    });
}

// --- the controller --------------------------------------------------------------------------------------------------

ControllerCore::ControllerCore(const char* cls, const double* defaults, int count)
    : mClass(cls), mCount(count), mValues(new std::atomic<double>[static_cast<size_t>(count)])
{
    // `defaults` must hold at least `count` values.
    for (int i = 0; i < count; ++i)
        mValues[i] = defaults[i];
    // The newest controller from here on: a later one replaces it in the registry.
    const std::lock_guard<std::mutex> lock(gNewest.lock);
    gNewest.controller = this;
}

ControllerCore::~ControllerCore()
{
    const std::lock_guard<std::mutex> lock(gNewest.lock);
    // Cleared only if it is still the newest, so an older controller that dies does not unregister
    // a newer one.
    if (gNewest.controller == this)
        gNewest.controller = nullptr;
}

tresult PLUGIN_API ControllerCore::setComponentState(IBStream* state)
{
    return ReadState(mClass, "setComponentState", kControllerState, state);
}

int32 PLUGIN_API ControllerCore::getParameterCount()
{
    return mCount;
}

tresult PLUGIN_API ControllerCore::getParamStringByValue(ParamID id, ParamValue value, String128 string)
{
    if (!ValidId(id) || string == nullptr)
        return kInvalidArgument;
    // Three decimals: a value of 0.5 shows as "0.500".
    CopyText(string, ModuleJournal::Format("%.3f", value));
    return kResultOk;
}

ParamValue PLUGIN_API ControllerCore::normalizedParamToPlain(ParamID, ParamValue value)
{
    // Plain and normalized values are the same number for every parameter.
    return value;
}

ParamValue PLUGIN_API ControllerCore::plainParamToNormalized(ParamID, ParamValue value)
{
    return value;
}

ParamValue PLUGIN_API ControllerCore::getParamNormalized(ParamID id)
{
    // Out-of-range ids read as 0.0 here, while Value answers -1.0 for them.
    return ValidId(id) ? mValues[id].load() : 0.0;
}

tresult PLUGIN_API ControllerCore::setParamNormalized(ParamID id, ParamValue value)
{
    // An invalid id is journaled too, with its result. The value is stored only after the line is
    // written, and only for a valid id.
    const tresult result = ValidId(id) ? kResultOk : kInvalidArgument;
    if (!Quiet())
        Record(mClass, "setParamNormalized",
               ModuleJournal::Format("id=%u value=%.9g result=%d", id, value, static_cast<int>(result)));
    if (result == kResultOk)
        mValues[id] = value;
    return result;
}

tresult PLUGIN_API ControllerCore::setComponentHandler(IComponentHandler* handler)
{
    Record(mClass, "setComponentHandler", ModuleJournal::Format("handler=%d", handler != nullptr ? 1 : 0));
    // Journaled before the slot changes; a null handler empties the slot.
    mHandler.Set(handler);
    return kResultOk;
}

int ControllerCore::RestartComponent(int32 flags) const
{
    return mHandler.RestartComponent(flags, &Record, mClass);
}

int ControllerCore::PerformEdit(ParamID id, ParamValue value) const
{
    return mHandler.PerformEdit(id, value, &Record, mClass);
}

double ControllerCore::Value(uint32_t id) const
{
    return ValidId(id) ? mValues[id].load() : -1.0;
}

// --- the processor ---------------------------------------------------------------------------------------------------

tresult PLUGIN_API JournaledProcessor::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    // The base runs first, so the journal line carries its result.
    const tresult result = AudioEffect::activateBus(type, dir, index, state);
    Record(mName, "activateBus",
           ModuleJournal::Format("type=%s dir=%s index=%d state=%d result=%d", type == kAudio ? "audio" : "event",
                                 dir == kInput ? "in" : "out", index, state != 0 ? 1 : 0, static_cast<int>(result)));
    return result;
}

tresult PLUGIN_API JournaledProcessor::setActive(TBool state)
{
    Record(mName, "setActive", ModuleJournal::Format("state=%d", state != 0 ? 1 : 0));
    return AudioEffect::setActive(state);
}

tresult PLUGIN_API JournaledProcessor::setupProcessing(ProcessSetup& setup)
{
    Record(mName, "setupProcessing",
           ModuleJournal::Format("mode=%d sample=%d max=%d rate=%.9g", setup.processMode, setup.symbolicSampleSize,
                                 setup.maxSamplesPerBlock, setup.sampleRate));
    return AudioEffect::setupProcessing(setup);
}

// The base is not called: every call is journaled and answers kResultOk.
tresult PLUGIN_API JournaledProcessor::setProcessing(TBool state)
{
    Record(mName, "setProcessing", ModuleJournal::Format("state=%d", state != 0 ? 1 : 0));
    return kResultOk;
}

// --- the view --------------------------------------------------------------------------------------------------------

JournalView::JournalView(Options options)
    : FramedView(&JournalVst3::Record, options, gKnobs.viewWidth.load(), gKnobs.viewHeight.load())
{
    ++gKnobs.liveObjects;
}

JournalView::~JournalView()
{
    // Leaves the registry first if it is still the newest, so the knobs cannot reach a view that
    // is being destroyed.
    Forget();
    Record("destroyed", {});
    --gKnobs.liveObjects;
}

void JournalView::Enlist()
{
    const std::lock_guard<std::mutex> lock(gNewest.lock);
    gNewest.view = this;
}

void JournalView::Retire()
{
    // Out of the knobs' reach before Unregister, so no knob acts on the view while it leaves the
    // run loop.
    Forget();
    Unregister();
}

void JournalView::Forget()
{
    const std::lock_guard<std::mutex> lock(gNewest.lock);
    // Only clears the entry if this is still the newest view; a newer view stays reachable.
    if (gNewest.view == this)
        gNewest.view = nullptr;
}

// --- the factory -----------------------------------------------------------------------------------------------------

JournalFactory::JournalFactory(const PFactoryInfo& info, std::vector<KnownClass> classes)
    : CPluginFactory(info), mClasses(std::move(classes))
{
}

tresult PLUGIN_API JournalFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    // The base creates the object; the line is written afterwards so it can carry the result.
    const tresult result = CPluginFactory::createInstance(cid, iid, obj);
    Record("Factory", "createInstance",
           ModuleJournal::Format("cid=%s iid=%s result=%d", ClassName(cid).c_str(),
                                 Vst3FixtureModule::InterfaceName(iid).c_str(), static_cast<int>(result)));
    return result;
}

std::string JournalFactory::ClassName(FIDString cid) const
{
    // Unknown ids fall through to the hex of all sizeof(TUID) bytes, so a class the module did not
    // list is still named in the journal.
    if (cid == nullptr)
        return "-";
    for (const KnownClass& known : mClasses)
        if (Vst3FixtureModule::SameId(cid, known.id.toTUID()))
            return known.name;
    return ModuleJournal::Hex(cid, sizeof(TUID));
}
} // namespace JournalVst3

// --- the module's entry points ---------------------------------------------------------------------------------------

JOURNAL_VST3_EXPORT IPluginFactory* GetPluginFactory()
{
    // ModuleFactory is passed gFactory and MakeFactory as the factory's maker.
    return Vst3FixtureModule::ModuleFactory(JournalVst3::gFactory, [] { return JournalVst3::MakeFactory(); });
}

JOURNAL_VST3_EXPORT bool ModuleEntry(void*)
{
    // The module needs no setup on entry; its state is made on first use.
    return true;
}

JOURNAL_VST3_EXPORT bool ModuleExit()
{
    // Nothing is torn down here; the journal file stays open until CloseJournalFile.
    return true;
}
