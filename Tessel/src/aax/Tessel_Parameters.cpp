/*
 * Holds one AAX instance's parameters and its hosted plug-in. The constructor finds the module
 * file, builds the host for the configured kind through the factory, turns away a plug-in of
 * another vendor or product, and starts the one it accepts; the destructor quits it. EffectInit
 * mirrors the plug-in's parameters as AAX parameters named by index, and the update methods pass
 * changes on, while mHostedValues keeps what the plug-in was last told. The plug-in's state
 * travels as one extra chunk: GetChunkSize takes a snapshot that GetChunk then hands out. SetChunk
 * raises mBusy and waits for mInRender, the counter BeginRender and EndRender keep for the render
 * procedure, so a restore never overlaps a block.
 */
#include "Tessel/src/aax/Tessel_Parameters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "Tessel/src/aax/TesselConstants.h"
#include "Tessel/src/vst2/CFakeHostVST2.h"
#include "Tessel/src/vst3/CFakeHostVST3.h"
#include "log/CLog.h"
#include "log/Resources.h"
#include "platform/KnownFolders.h"
#include "platform/vst3/ModuleLoader.h"

using namespace Velmaro;
using Aax::Result;

namespace
{
constexpr char kBypassID[] = "MasterBypassID";
constexpr char kHashLine[] = "########################################";
// How long a state restore waits for a block that is inside the hosted plug-in.
constexpr auto kRenderWaitLimit = std::chrono::seconds(2);

// Live instances of the module: the logger goes with the last one (another instance may still be logging).
std::atomic<int> sInstances{0};

// Only the two known kinds yield a host; path may be empty when no module file was found.
std::unique_ptr<IFakeHost> DefaultHostFactory(const std::string& kind, Aax::IEffectServices* owner,
                                              const std::string& path)
{
    if (kind == "vst")
        return std::make_unique<CFakeHostVST2>(owner, path);
    if (kind == "vst3")
        return std::make_unique<CFakeHostVST3>(owner, path);
    return nullptr;
}

// Once set through SetHostFactory, constructors use it instead of DefaultHostFactory; it is read
// once per construction.
std::atomic<Tessel_Parameters::HostFactory> sHostFactory{nullptr};

// A hosted parameter's index from an identifier written as "%d": digits only, no sign, no leading zero, below
// count. Allocates nothing (called on the audio thread).
bool ParseIndex(Aax::ParamID id, int32_t count, int32_t& index)
{
    // Example with count 20: "12" goes 1 then 12 and is taken; "25" fails at 25; "012" and "-1"
    // are refused. Checking against count at every digit keeps value below count, so it cannot
    // overflow.
    if (id == nullptr || id[0] == '\0' || (id[0] == '0' && id[1] != '\0'))
        return false;
    int64_t value = 0;
    for (const char* c = id; *c != '\0'; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
        if (value >= count)
            return false;
    }
    index = static_cast<int32_t>(value);
    return true;
}

// A regular file that opens for reading (a FIFO or device is passed over without blocking).
bool IsReadableFile(const std::string& path)
{
    // stat comes first so only a regular file is ever opened; the descriptor is closed at once,
    // since only whether it opens matters.
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A module file, or a VST3 bundle folder (or a link to one) holding its module for this machine.
bool IsUsableModule(const std::string& path)
{
    struct stat st = {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    // A directory counts only when the module resolved inside it is itself a readable regular
    // file.
    if (S_ISDIR(st.st_mode))
    {
        std::string error;
        const std::string module = Platform::ResolveVst3ModulePath(path, error);
        return !module.empty() && IsReadableFile(module);
    }
    return IsReadableFile(path);
}

std::string ProductCodeText()
{
    // The code's bytes in memory order, least significant first.
    std::string text;
    // Shifts 0, 8, 16 and 24 give four characters, lowest byte first; the text is used only in a
    // log line.
    for (int shift = 0; shift < 32; shift += 8)
        text += static_cast<char>((kProductCode >> shift) & 0xFFu);
    return text;
}

void LogBundleInfo(const std::string& extension)
{
    CLog::Log("fakehost", CLog::kNotice, kHashLine);
    CLog::Log("fakehost", CLog::kNotice, "###########   Bundle Info   ############");
    CLog::Log("fakehost", CLog::kNotice, kHashLine);
    CLog::Log("fakehost", CLog::kNotice, "## Bundle id           : ", BUNDLE_ID);
    CLog::Log("fakehost", CLog::kNotice, "## AAX Wrapper Version : ", WRAPPER_VERSION);
    CLog::Log("fakehost", CLog::kNotice, "## VST Plugin          : ", VST_PLUGIN_NAME);
    CLog::Log("fakehost", CLog::kNotice, "## File extension      : ", extension);
    CLog::Log("fakehost", CLog::kNotice, "## AAX Unique ID       : ", kProductCode);
    CLog::Log("fakehost", CLog::kNotice, "## Git Revision        : ", GIT_REVISION);
    CLog::Log("fakehost", CLog::kNotice, kHashLine);
}

// Whether the plug-in is one of the maker's, and this product (a VST3 plug-in reports no id); logs why not.
bool AcceptsPlugIn(IFakeHost& host)
{
    CLog::Log("fakehost", CLog::kNotice, "###########   Plugins Info   ###########");
    // Vendor, version and id are logged before the checks, so a refused plug-in still shows what
    // it reported.
    std::string vendor = host.GetVendorString();
    CLog::Log("fakehost", CLog::kNotice, "## Vendor   : ", vendor);
    CLog::Log("fakehost", CLog::kNotice, "## Version  : ", host.GetVendorVersion());
    const int32_t id = host.GetUniqueID();
    CLog::Log("fakehost", CLog::kNotice, "## Unique ID: ", id);
    CLog::Log("fakehost", CLog::kNotice, kHashLine);

    // Both names are lowercased byte by byte, so the vendor must equal the maker name apart from
    // letter case.
    std::string maker = MAKER_NAME;
    for (char& c : vendor)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : maker)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (vendor != maker)
    {
        CLog::Log("fakehost", CLog::kError, "WARNING !!! Plugins not enabled, coming from ", vendor);
        return false;
    }
    // An id of 0 passes on the vendor alone; any other id must equal kProductCode bit for bit.
    if (id != 0 && static_cast<uint32_t>(id) != kProductCode)
    {
        CLog::Log("fakehost", CLog::kError, "WARNING !!! AAX Plugins product ID different of VST unique id ",
                  CLog::Named("VSTUniqueID", id), CLog::Named("cWrapper_ProductID", ProductCodeText()));
        return false;
    }
    return true;
}

// The host's state as a whole 'Lumb' data area (payload + 60 bytes, the tail zeroed); empty when the host has
// none. False when the state kept changing size while it was read.
bool SerialiseState(IFakeHost& host, std::vector<uint8_t>& area)
{
    area.clear();
    uint32_t size = 0;
    // The first call passes no buffer and only asks for the size of the whole area.
    host.GetState(size, nullptr);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (size == 0)
            return true;
        // Example: the first call reports 100, so a 100-byte area is filled and a written value of
        // 100 or less trims it; if the state has grown to 120, written comes back 120 with nothing
        // stored, and the next attempt uses 120. After three growths the read is abandoned.
        area.assign(size, 0);
        uint32_t written = size;
        host.GetState(written, area.data());
        if (written <= size)
        {
            area.resize(written);
            return true;
        }
        // It grew between the two calls and nothing was written: ask again with the new size.
        size = written;
    }
    area.clear();
    CLog::Log("parameters", CLog::kError, "Tessel_Parameters - the plug-in's state keeps changing size");
    return false;
}

// Clears the busy flag however SetChunk leaves.
class BusyScope
{
public:
    // The flag is set on entry and cleared on every exit, an exception included, so BeginRender is
    // never left refusing after a restore.
    explicit BusyScope(std::atomic<bool>& busy) : mBusy(busy) { mBusy.store(true); }
    ~BusyScope() { mBusy.store(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<bool>& mBusy;
};
} // namespace

void Tessel_Parameters::SetHostFactory(HostFactory factory)
{
    // Only instances constructed afterwards are affected.
    sHostFactory.store(factory);
}

Aax::EffectParameters* Tessel_Parameters::Create()
{
    try
    {
        CLog::Log("parameters", CLog::kError, "Tessel_Parameters::Create");
        return new Tessel_Parameters();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("parameters", "Tessel_Parameters::Create", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::Create");
    }
    return nullptr;
}

// Delegates with the kind this build defines.
Tessel_Parameters::Tessel_Parameters() : Tessel_Parameters(VST_PLUGIN_KIND) {}

Tessel_Parameters::Tessel_Parameters(const std::string& kind)
{
    // Counted before anything can fail; the body catches every exception, so construction
    // completes and the destructor's decrement pairs with this one.
    sInstances.fetch_add(1);
    try
    {
        std::string conf;
        if (Resources::GetInstance()->FindFile("log.conf", conf, Resources::eLookup::kConfiguration))
        {
            CLog::GetInstance()->ReadConf(conf);
            CLog::Log("fakehost", CLog::kInfo, "Config file : ", conf);
        }

        // On Linux the VST2 form of the module is a shared object.
        const std::string extension = kind == "vst" ? std::string("so") : kind;
        LogBundleInfo(extension);

        // The first usable candidate, or empty when there is none; the empty path is still handed
        // to the factory.
        const std::string path = ChooseModule(CandidatePaths(extension));

        if (kind == "vst" || kind == "vst3")
        {
            const HostFactory factory = sHostFactory.load();
            mHost = factory != nullptr ? factory(kind, this, path) : DefaultHostFactory(kind, this, path);
        }
        else
        {
            CLog::Log("fakehost", CLog::kError, "Extension not well defined ",
                      CLog::Named("VST_PLUGIN_NAME", VST_PLUGIN_NAME), CLog::Named("file_extension", extension));
        }

        // A kind other than the two known ones also ends here, with no host.
        if (!mHost)
        {
            CLog::Log("fakehost", CLog::kError, "Fakehost null.");
            return;
        }
        // A refused plug-in is released before Init, so it is never started; the instance lives on
        // without a host, which every method below treats as no plug-in.
        if (!AcceptsPlugIn(*mHost))
        {
            mHost.reset();
            return;
        }
        mHost->Init();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("fakehost", "Tessel_Parameters::Tessel_Parameters", e);
        // Any failure leaves the instance without a host rather than half-started.
        mHost.reset();
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("fakehost", "Tessel_Parameters::Tessel_Parameters");
        mHost.reset();
    }
}

Tessel_Parameters::~Tessel_Parameters()
{
    try
    {
        LOG_AT("parameters", CLog::kInfo, "Tessel_Parameters::~Tessel_Parameters");
        if (mHost)
        {
            // Quit comes before the host is destroyed, the order IFakeHost requires.
            mHost->Quit();
            LOG_AT("parameters", CLog::kInfo, "Tessel_Parameters::~Tessel_Parameters", " QUIT OK");
            mHost.reset();
            LOG_AT("parameters", CLog::kInfo, "Tessel_Parameters::~Tessel_Parameters", " DELETE  OK");
            LOG_AT("parameters", CLog::kInfo, "Tessel_Parameters::~Tessel_Parameters", " NULL  OK");
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("parameters", "Tessel_Parameters::~Tessel_Parameters", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::~Tessel_Parameters");
    }
    // fetch_sub returns the count before the decrement, so 1 means this was the last live instance
    // and the logger can go.
    if (sInstances.fetch_sub(1) == 1)
        CLog::Kill();
}

std::vector<std::string> Tessel_Parameters::CandidatePaths(const std::string& extension)
{
    // Example with extension "vst3": the file is the plug-in name plus ".vst3", looked up as a
    // native bundle; any other extension is looked up as native code.
    const std::string file = std::string(VST_PLUGIN_NAME) + "." + extension;
    std::vector<std::string> candidates;

    std::string found;
    const auto lookup = extension == "vst3" ? Resources::eLookup::kNativeBundle : Resources::eLookup::kNativeCode;
    // The order sets preference: the module's own resources first, then the maker's folder under
    // ProgramFilesX86, then three common plug-in folders under ProgramFiles.
    if (Resources::GetInstance()->FindFile("x64/" + file, found, lookup))
        candidates.push_back(found);

    std::string folder;
    if (Platform::GetKnownFolder(Platform::KnownFolder::ProgramFilesX86, folder) && !folder.empty())
        candidates.push_back(folder + "/Velmaro/" + VST_PLUGIN_NAME + "/x64/" + file);

    folder.clear();
    // Cleared so a failed lookup cannot reuse the previous folder.
    if (Platform::GetKnownFolder(Platform::KnownFolder::ProgramFiles, folder) && !folder.empty())
    {
        candidates.push_back(folder + "/VstPlugins/" + file);
        candidates.push_back(folder + "/Common Files/" + file);
        candidates.push_back(folder + "/Steinberg/VstPlugins/" + file);
    }
    return candidates;
}

std::string Tessel_Parameters::ChooseModule(const std::vector<std::string>& candidates)
{
    for (const std::string& candidate : candidates)
    {
        // Each refused candidate is logged, so the log lists every place searched when nothing is
        // found.
        if (IsUsableModule(candidate))
            return candidate;
        CLog::Log("fakehost", CLog::kWarning, "VST file not found on ", candidate);
    }
    return std::string();
}

Result Tessel_Parameters::EffectInit()
{
    try
    {
        // The bypass parameter is made before the host check, so an instance without a plug-in
        // still has one; its packets go to the bypass field RenderRecord reads.
        auto bypass = std::make_unique<Aax::Parameter<bool>>(
            kBypassID, "Master Bypass", false, std::make_unique<Aax::BinaryTaper>(),
            std::make_unique<Aax::BinaryDisplay>("bypass", "on"), true);
        bypass->SetNumberOfSteps(2);
        bypass->SetType(Aax::ParameterType::kDiscrete);
        mParameterManager.AddParameter(std::move(bypass));
        mPacketDispatcher.RegisterPacket(kBypassID, Aax::kFieldBypass, Aax::PacketGenerator::kSingleValue);

        if (!mHost)
            return Aax::kSuccess;

        // A count of -1 (no plug-in) becomes 0.
        const int32_t count = std::max(mHost->GetParameterCount(), 0);
        // The values are made once: a second EffectInit keeps the array another thread may be reading.
        const bool first = !mHostedValues;
        if (first)
            mHostedValues = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(count));
        // Example: a first call with 10 parameters tracks 10; a later call reporting 12 still
        // tracks only 10, since the array holds 10 and mHostedCount stays 10.
        const int32_t tracked = first ? count : std::min(mHostedCount.load(), count);
        for (int32_t i = 0; i < count; ++i)
        {
            std::string name;
            float value = -1.f;
            // An index the plug-in refuses leaves an empty name and the value -1.0, and the AAX
            // parameter is still made.
            mHost->GetParameterInfo(i, name, value);
            char id[32];
            // The identifier is the bare index, the form ParseIndex reads back.
            std::snprintf(id, sizeof(id), "%d", static_cast<int>(i));
            auto parameter = std::make_unique<Aax::Parameter<float>>(
                id, name.c_str(), value, std::make_unique<Aax::LinearTaper<float>>(0.f, 1.f),
                std::make_unique<Aax::NumberDisplay<float>>(2), true);
            parameter->SetNumberOfSteps(50);
            const std::string uid = parameter->Identifier();
            mParameterManager.AddParameter(std::move(parameter));
            CLog::Log("parameters", CLog::kDebug, "Tessel_Parameters::EffectInit", " Add Parameter id:", id,
                      " name:", name, " value:", value, " uid=", uid);
            if (i < tracked)
                mHostedValues[static_cast<size_t>(i)].store(value);
        }
        // The count is published only after every value is stored; the release pairs with the
        // acquire in SetParameterNormalizedValue, so a reader that sees the count also sees the
        // values.
        if (first)
            mHostedCount.store(count, std::memory_order_release);
        // The processing set-up reaches the plug-in only after its parameters exist.
        mHost->SetupProcessing();
        return Aax::kSuccess;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("parameters", "Tessel_Parameters::EffectInit", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::EffectInit");
    }
    return Aax::kErrorFailed;
}

Result Tessel_Parameters::UpdateParameterNormalizedValue(Aax::ParamID id, double value, Aax::UpdateSource source)
{
    try
    {
        int32_t index = 0;
        // Bypass and NaN never reach the plug-in; ParseIndex against mHostedCount keeps index
        // inside mHostedValues.
        if (mHost && id != nullptr && std::strcmp(id, kBypassID) != 0 && !std::isnan(value) &&
            ParseIndex(id, mHostedCount.load(), index))
        {
            // Out-of-range values are clamped, so 1.3 is passed on as 1.0.
            const double normalized = std::clamp(value, 0.0, 1.0);
            std::atomic<float>& hosted = mHostedValues[static_cast<size_t>(index)];
            const float now = hosted.load();
            // The plug-in's own moves come back here as echoes: compared first, so they cost nothing more.
            if (static_cast<float>(normalized) != now)
            {
                std::string name;
                float reported = -1.f;
                // The plug-in's answer gates the forwarding: -1.0 means it does not know this
                // index.
                mHost->GetParameterInfo(index, name, reported);
                if (reported != -1.f)
                {
                    CLog::Log("parameters", CLog::kDebug, "Tessel_Parameters::UpdateParameterNormalizedValue",
                              " Update parameter ", name, " from ", now, " to ", normalized);
                    // Controller first, then audio; the stored value changes only after both calls
                    // return, so an exception leaves the next update to try again.
                    mHost->SetControllerParameter(index, normalized);
                    mHost->AddInputChangeForProcessing(index, normalized);
                    hosted.store(static_cast<float>(normalized));
                }
            }
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("parameters", "Tessel_Parameters::UpdateParameterNormalizedValue", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::UpdateParameterNormalizedValue");
    }
    try
    {
        // The base class runs whatever happened above, so AAX's own parameter state always follows
        // the host.
        return EffectParameters::UpdateParameterNormalizedValue(id, value, source);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("parameters", "Tessel_Parameters::UpdateParameterNormalizedValue", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::UpdateParameterNormalizedValue");
    }
    return Aax::kErrorFailed;
}

Result Tessel_Parameters::SetParameterNormalizedValue(Aax::ParamID id, double value)
{
    try
    {
        int32_t index = 0;
        // Only the tracked value changes here and nothing reaches the plug-in; a later update
        // carrying the same value is then taken as already delivered.
        if (!std::isnan(value) && ParseIndex(id, mHostedCount.load(std::memory_order_acquire), index))
            mHostedValues[static_cast<size_t>(index)].store(static_cast<float>(std::clamp(value, 0.0, 1.0)));
        return EffectParameters::SetParameterNormalizedValue(id, value);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("parameters", "Tessel_Parameters::SetParameterNormalizedValue", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::SetParameterNormalizedValue");
    }
    return Aax::kErrorFailed;
}

Result Tessel_Parameters::ResetFieldData(Aax::FieldIndex field, void* data, uint32_t size)
{
    try
    {
        CLog::Log("parameters", CLog::kInfo, "Tessel_Parameters::ResetFieldData");
        // Every other field goes to the base class.
        if (field != Aax::kFieldPrivateData)
            return EffectParameters::ResetFieldData(field, data, size);
        // The render procedure turns the slot's pointer back into this class.
        void* const self = static_cast<void*>(this);
        if (data == nullptr || size < sizeof(void*))
        {
            CLog::Log("parameters", CLog::kError,
                      "Tessel_Parameters::ResetFieldData - no room for the instance - size = ", size);
            return Aax::kErrorBadArgument;
        }
        // The whole block is zeroed, then the pointer is copied into its first bytes, the layout
        // RenderRecord reads through privateData.
        std::memset(data, 0, size);
        std::memcpy(data, &self, sizeof(void*));
        return Aax::kSuccess;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("parameters", "Tessel_Parameters::ResetFieldData", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::ResetFieldData");
    }
    return Aax::kErrorFailed;
}

Result Tessel_Parameters::GetNumberOfChunks(int32_t* count)
{
    try
    {
        int32_t base = 0;
        const Result result = EffectParameters::GetNumberOfChunks(&base);
        if (result != Aax::kSuccess)
            return result;
        if (count == nullptr)
            return Aax::kErrorBadArgument;
        *count = base + 1;
        return Aax::kSuccess;
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::GetNumberOfChunks");
    }
    return Aax::kErrorFailed;
}

Result Tessel_Parameters::GetChunkIDFromIndex(int32_t index, uint32_t* id)
{
    try
    {
        int32_t base = 0;
        const Result result = EffectParameters::GetNumberOfChunks(&base);
        if (result != Aax::kSuccess)
            return result;
        // Every other index belongs to the base class.
        if (index != base)
            return EffectParameters::GetChunkIDFromIndex(index, id);
        if (id == nullptr)
            return Aax::kErrorBadArgument;
        *id = kProductCode;
        return Aax::kSuccess;
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::GetChunkIDFromIndex");
    }
    return Aax::kErrorFailed;
}

Result Tessel_Parameters::GetChunkSize(uint32_t id, uint32_t* size)
{
    try
    {
        if (id != kProductCode)
            return EffectParameters::GetChunkSize(id, size);
        if (size == nullptr)
            return Aax::kErrorBadArgument;
        // The state is taken now and kept, so the chunk written next has exactly the size the host was told.
        mHasPendingState = false;
        mPendingState.clear();
        // Without a host the snapshot stays empty and the reported size is 0.
        if (mHost && !SerialiseState(*mHost, mPendingState))
            return Aax::kErrorFailed;
        // The size must fit the chunk's signed 32-bit size field that GetChunk writes.
        if (mPendingState.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        {
            mPendingState.clear();
            return Aax::kErrorFailed;
        }
        mHasPendingState = true;
        *size = static_cast<uint32_t>(mPendingState.size());
        return Aax::kSuccess;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("parameters", "Tessel_Parameters::GetChunkSize", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::GetChunkSize");
    }
    // A failed snapshot is dropped, so GetChunk cannot hand out a stale one.
    mHasPendingState = false;
    mPendingState.clear();
    return Aax::kErrorFailed;
}

Result Tessel_Parameters::GetChunk(uint32_t id, Aax::PlugInChunk* chunk)
{
    try
    {
        if (id != kProductCode)
            return EffectParameters::GetChunk(id, chunk);
        CLog::Log("parameters", CLog::kInfo, "Tessel_Parameters::GetChunk", " IN ", id,
                  " size = ", static_cast<const void*>(chunk));
        if (chunk == nullptr)
            return Aax::kErrorBadArgument;
        if (!mHost)
        {
            chunk->size = 0;
            mHasPendingState = false;
            mPendingState.clear();
            return Aax::kSuccess;
        }

        std::vector<uint8_t> area;
        // The snapshot from GetChunkSize is used when there is one; otherwise the state is read
        // now. Either way it is used up, so the next GetChunk reads the state afresh.
        if (mHasPendingState)
            area.swap(mPendingState);
        else if (!SerialiseState(*mHost, area))
            return Aax::kErrorFailed;
        mHasPendingState = false;
        mPendingState.clear();

        // The size field on entry is the room the host made; a state that does not fit is refused whole.
        const int64_t room = std::max<int32_t>(chunk->size, 0);
        // Example: a 500-byte state with 400 bytes of room is refused; with 600 the 500 bytes are
        // copied and the size becomes 500.
        if (static_cast<int64_t>(area.size()) > room)
        {
            CLog::Log("parameters", CLog::kError,
                      "Tessel_Parameters::GetChunk - the state does not fit - size = ", area.size(),
                      " - room = ", room);
            return Aax::kErrorBadArgument;
        }
        if (!area.empty())
            std::memcpy(Aax::ChunkData(chunk), area.data(), area.size());
        chunk->size = static_cast<int32_t>(area.size());
        CLog::Log("parameters", CLog::kInfo, "Tessel_Parameters::GetChunk", " OUT ", id,
                  " size = ", static_cast<const void*>(chunk));
        return Aax::kSuccess;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("parameters", "Tessel_Parameters::GetChunk", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::GetChunk");
    }
    mHasPendingState = false;
    mPendingState.clear();
    return Aax::kErrorFailed;
}

Result Tessel_Parameters::SetChunk(uint32_t id, const Aax::PlugInChunk* chunk)
{
    try
    {
        // mBusy is raised before mInRender is read, while BeginRender raises mInRender before
        // reading mBusy; with these sequentially consistent atomics a block is either seen here or
        // sees the flag and stays out.
        const BusyScope busy(mBusy);
        CLog::Log("parameters", CLog::kInfo, "Tessel_Parameters::SetChunk", " IN ", id,
                  " size = ", static_cast<const void*>(chunk));
        // Blocks that started before the flag was seen finish first: the plug-in never restores while rendering.
        const auto deadline = std::chrono::steady_clock::now() + kRenderWaitLimit;
        while (mInRender.load() != 0)
        {
            // Past the limit the restore gives up and the plug-in's state is left as it was.
            if (std::chrono::steady_clock::now() >= deadline)
            {
                mWaitingForRender.store(false);
                CLog::Log("parameters", CLog::kError,
                          "Tessel_Parameters::SetChunk - a block is still being rendered, the state is not restored");
                return Aax::kErrorFailed;
            }
            mWaitingForRender.store(true);
            std::this_thread::yield();
        }
        mWaitingForRender.store(false);
        // The base class's chunks also wait for rendering to stop, since the wait comes first.
        if (id != kProductCode)
            return EffectParameters::SetChunk(id, chunk);
        // A negative size is refused before the cast to unsigned.
        if (chunk == nullptr || chunk->size < 0)
            return Aax::kErrorBadArgument;
        if (mHost)
        {
            mHost->SetState(static_cast<uint32_t>(chunk->size), Aax::ChunkData(chunk));
            // What the plug-in has now is whatever the state said: the next update of each parameter reaches it.
            const int32_t count = mHostedCount.load();
            // NaN compares unequal to every value, so the echo check in
            // UpdateParameterNormalizedValue lets the next value of each parameter through.
            for (int32_t i = 0; i < count; ++i)
                mHostedValues[static_cast<size_t>(i)].store(std::numeric_limits<float>::quiet_NaN());
            CLog::Log("parameters", CLog::kInfo, "Tessel_Parameters::SetChunk", " OUT ", id,
                      " size = ", static_cast<const void*>(chunk));
        }
        return Aax::kSuccess;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("parameters", "Tessel_Parameters::SetChunk", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Tessel_Parameters::SetChunk");
    }
    return Aax::kErrorFailed;
}

bool Tessel_Parameters::BeginRender()
{
    // The counter goes up before mBusy is read, the order SetChunk relies on; a refused block
    // takes its count back at once.
    mInRender.fetch_add(1);
    if (mBusy.load())
    {
        mInRender.fetch_sub(1);
        return false;
    }
    // A true result obliges the caller to call EndRender exactly once.
    return true;
}

void Tessel_Parameters::EndRender()
{
    // Pairs only with a BeginRender that returned true.
    mInRender.fetch_sub(1);
}
