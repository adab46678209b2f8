/*
 * Hosts one engine module loaded at run time. Load resolves the path, opens the shared library,
 * looks up its factory entry symbol, and creates first the factory and then the processor from it.
 * Initialize hands this object to the processor as its handler, then copies each parameter
 * description into mParameterInfos and a name-to-index map and keeps a copy of the processor info.
 * mInitialized gates most forwarding calls until that succeeds. The other IProcessor methods pass
 * straight through to the engine and turn caught exceptions into false, while Log and DumpData
 * answer the engine's callbacks. Release terminates an initialised engine and frees factory,
 * processor and library before a new Load, a move assignment or destruction.
 */
#include "wrapperlib/src/VelmaroProcessor/PlugInHandler.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "log/CLog.h"
#include "log/Resources.h"
#include "platform/CTimeText.h"
#include "wrapperlib/src/Params/ParameterDescriptor.h"

namespace Velmaro::WrapperLib
{
using namespace Processor;

namespace
{
// Shared by Terminate and GetInfo when either runs before a successful Initialize.
constexpr const char* kNotInitializedText = "ERROR : Handler is not initialized, always call initialize first";

// Engine texts are fixed-size fields that a faulty engine may leave unterminated.
std::string FieldText(const char (&field)[kTextSize])
{
    // strnlen stops at kTextSize, so a field without a terminator gives at most kTextSize
    // characters instead of reading past the array.
    return std::string(field, strnlen(field, kTextSize));
}

// Opens a file that does not exist yet: the name itself, else the name with "_1", "_2", ... before the
// extension, so that a second dump in the same second keeps the first. -1 when none could be created.
int CreateDumpFile(const std::string& stem, const std::string& extension, std::string& outName)
{
    // Caps the attempts: with stem "a" and extension ".dumplog" the names tried are a.dumplog,
    // a_1.dumplog and so on, up to a_999.dumplog.
    constexpr int kMaxSuffix = 1000;
    for (int suffix = 0; suffix < kMaxSuffix; ++suffix)
    {
        std::string name = stem;
        if (suffix > 0)
            name += "_" + std::to_string(suffix);
        name += extension;
        // O_EXCL makes the open fail with EEXIST when the name is taken, so an existing file is
        // never truncated; 0644 is the new file's mode before the umask.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            outName = name;
            return fd;
        }
        // Any error other than an existing name, such as a missing directory or no permission,
        // would repeat for every suffix, so the search stops.
        if (errno != EEXIST)
            break;
    }
    return -1;
}
}

// An empty name gives false without any lookup, and a leading '/' is the only test for an absolute
// path.
bool ResolveEngineLibraryPath(const std::string& inPath, std::string& outFullPath)
{
    if (inPath.empty())
        return false;
    if (inPath[0] == '/')
    {
        outFullPath = inPath;
        return true;
    }
    // dlopen would take a relative name from the current directory or the system's library paths.
    return Resources::GetInstance()->FindFile(inPath, outFullPath, Resources::eLookup::kNativeCode);
}

PlugInHandler::PlugInHandler(const std::string& inName) : mName(inName) {}

PlugInHandler::~PlugInHandler()
{
    // Release with true also logs the termination and clears the name and path. It catches
    // whatever escapes Terminate, because an exception must not leave a destructor.
    Release(true);
}

// Takes over the engine objects without releasing anything. The source ends with null pointers and
// mInitialized false, so its own destructor finds nothing to terminate.
PlugInHandler::PlugInHandler(PlugInHandler&& other) noexcept
    : mLibrary(std::move(other.mLibrary)),
      mProcessor(std::move(other.mProcessor)),
      mFactory(std::move(other.mFactory)),
      mLibPath(std::move(other.mLibPath)),
      mName(std::move(other.mName)),
      mParameterInfos(std::move(other.mParameterInfos)),
      mParameterIndexes(std::move(other.mParameterIndexes)),
      mInitialized(std::exchange(other.mInitialized, false)),
      mInfo(std::exchange(other.mInfo, ProcessorInfo()))
{
    // A moved-from string, vector or map is only guaranteed to be valid, not empty; clearing them
    // leaves the source as a plain empty handler.
    other.mLibPath.clear();
    other.mName.clear();
    other.mParameterInfos.clear();
    other.mParameterIndexes.clear();
}

PlugInHandler& PlugInHandler::operator=(PlugInHandler&& other) noexcept
{
    // Self-move is caught here, because Release below would otherwise free the very engine being
    // moved.
    if (this == &other)
        return *this;
    // An engine held here would otherwise be freed in member order, module before processor.
    Release(false);
    mLibrary = std::move(other.mLibrary);
    mProcessor = std::move(other.mProcessor);
    mFactory = std::move(other.mFactory);
    mLibPath = std::move(other.mLibPath);
    mName = std::move(other.mName);
    mParameterInfos = std::move(other.mParameterInfos);
    mParameterIndexes = std::move(other.mParameterIndexes);
    mInitialized = std::exchange(other.mInitialized, false);
    mInfo = std::exchange(other.mInfo, ProcessorInfo());
    other.mLibPath.clear();
    other.mName.clear();
    other.mParameterInfos.clear();
    other.mParameterIndexes.clear();
    return *this;
}

// inFromDestructor only adds the termination notice and the clearing of name and path; Load and
// the move assignment set those two themselves.
void PlugInHandler::Release(bool inFromDestructor)
{
    try
    {
        if (mInitialized)
        {
            Terminate();
            if (inFromDestructor)
                CLog::LogNotice("process", "Dtor (call terminate) for plugins ", mLibPath, "...");
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("process", "Velmaro::WrapperLib::PlugInHandler::Release", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("process", "Velmaro::WrapperLib::PlugInHandler::Release");
    }
    // Reset even when Terminate failed or threw, so the handler never claims an engine that is
    // about to be freed.
    mInitialized = false;
    mInfo = ProcessorInfo();
    mParameterIndexes.clear();
    mParameterInfos.clear();
    if (inFromDestructor)
    {
        mLibPath.clear();
        mName.clear();
    }
    // The engine's objects go before the code that implements them.
    mFactory.reset();
    mProcessor.reset();
    mLibrary.reset();
}

// Each step logs and returns false at its first failure. Objects created before that step stay
// held until the next Load or Release, and mInitialized stays false, so the forwarding calls
// refuse them.
bool PlugInHandler::Load(const std::string& inPath)
{
    // Releasing first terminates an engine that is still initialised before its module is
    // replaced.
    if (mLibrary || mFactory || mProcessor)
        Release(false);

    // Recorded before any step can fail, so the release notice names the path that was last tried.
    mLibPath = inPath;
    CLog::LogNotice("process", "Loading PlugIn ", inPath, "...");
    try
    {
        mLibrary = std::make_unique<Platform::DynamicLibrary>();
        std::string fullPath;
        if (!ResolveEngineLibraryPath(inPath, fullPath))
        {
            CLog::LogNotice("process", "Library not found - Path = ", inPath);
            return false;
        }
        if (!mLibrary->Open(fullPath))
        {
            CLog::LogNotice("process", "Library not found - Path = ", inPath,
                            CLog::Named("loader", mLibrary->GetError()));
            return false;
        }

        CLog::LogNotice("process", "Loaded.");
        // The symbol is cast to the factory function type with no check of its signature; a null
        // pointer means the module lacks the symbol.
        auto create = reinterpret_cast<GetProcessorFactoryFunction>(mLibrary->GetSymbol(kGetProcessorFactoryName));
        if (create == nullptr)
        {
            CLog::LogError("process", "ERROR : ", mLibrary->GetError());
            return false;
        }

        CLog::LogNotice("process", "Factory Create Ptr found.");
        // From here the handler owns the factory through unique_ptr; the processor below is owned
        // the same way.
        mFactory.reset(create());
        if (!mFactory)
        {
            CLog::LogError("process", "ERROR : Factory could not be created");
            return false;
        }

        CLog::LogNotice("process", "Factory loaded");
        CLog::LogNotice("process", " -- Version : ", FieldText(mFactory->mVersion));
        CLog::LogNotice("process", " -- Vendor  : ", FieldText(mFactory->mVendor));
        CLog::LogNotice("process", " -- Name    : ", FieldText(mFactory->mName));

        mProcessor.reset(mFactory->CreateProcessor());
        if (!mProcessor)
        {
            CLog::LogError("process", "ERROR : Processor could not be created");
            return false;
        }
        CLog::LogNotice("process", "Processor Created");
        return true;
    }
    catch (...)
    {
        // Any exception from opening, symbol lookup or the engine's own constructors ends here.
        CLog::LogError("process", "ERROR : exception catched");
        return false;
    }
}

// Requires a successful Load. The processor's own Initialize receives this handler, so the
// engine's Log and DumpData calls come back to this object.
bool PlugInHandler::Initialize(IProcessorHandler* /*handler*/)
{
    if (!mProcessor)
        return false;
    try
    {
        if (!mProcessor->Initialize(this))
            return false;

        // The records are rebuilt: until that succeeds nothing may use them.
        mInitialized = false;
        mParameterIndexes.clear();
        mParameterInfos.clear();
        // GetInfo is asked again on each pass, so a null info or a changed count ends the loop.
        // With mParameterNumber 3, indexes 0, 1 and 2 are read.
        for (int32_t i = 0;; ++i)
        {
            const ProcessorInfo* info = mProcessor->GetInfo();
            if (info == nullptr || i >= info->mParameterNumber)
                break;
            ParameterInfo parameter;
            if (!mProcessor->GetParameterInfo(static_cast<uint32_t>(i), &parameter))
            {
                CLog::LogError("process", "ERROR : Processor Parameters info can not be accessed");
                return false;
            }
            // Forces a terminator before the name becomes a map key. A later parameter with the
            // same name replaces the earlier index in the map, while both stay in mParameterInfos.
            parameter.mName[kTextSize - 1] = '\0';
            mParameterIndexes[parameter.mName] = static_cast<uint32_t>(i);
            mParameterInfos.push_back(parameter);
        }

        const ProcessorInfo* info = mProcessor->GetInfo();
        // A missing info or a count of zero is only logged. The handler still counts as
        // initialised, and mInfo holds either the copy or a default ProcessorInfo.
        CLog::Check(info != nullptr && info->mParameterNumber != 0, "mProcessor->GetInfo().mParameterNumber!=0",
                    __LINE__, __FILE__, "process", "ERROR : mProcessor->GetInfo().mParameterNumber empty !");
        // Copied so that GetInfo can answer without calling into the engine.
        mInfo = info != nullptr ? *info : ProcessorInfo();
        mInitialized = true;
        return true;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("process", "Velmaro::WrapperLib::PlugInHandler::Initialize", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("process", "Velmaro::WrapperLib::PlugInHandler::Initialize");
    }
    // Reached only after an exception; mInitialized is false if the throw came during the
    // parameter rebuild.
    return false;
}

// If the engine fails or throws, the handler stays initialised and keeps its records. Only success
// clears the parameter descriptions and mInitialized.
bool PlugInHandler::Terminate()
{
    if (!mInitialized)
    {
        CLog::LogError("process", kNotInitializedText);
        return false;
    }
    try
    {
        if (!mProcessor->Terminate())
            return false;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("process", "Velmaro::WrapperLib::PlugInHandler::Terminate", e);
        return false;
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("process", "Velmaro::WrapperLib::PlugInHandler::Terminate");
        return false;
    }
    mParameterInfos.clear();
    mInitialized = false;
    return true;
}

// Returns the copy taken by Initialize. Before that, or after a release, it points to a default
// ProcessorInfo and only an error is logged.
const ProcessorInfo* PlugInHandler::GetInfo()
{
    if (!mInitialized)
        CLog::LogError("process", kNotInitializedText);
    return &mInfo;
}

// Runs on the audio thread with no lock and no logging: it tests the state and then calls the
// engine.
bool PlugInHandler::Process(VelmaroProcessData* data)
{
    if (!mInitialized)
        return false;
    return mProcessor->Process(data);
}

bool PlugInHandler::SetUpProcessing(float* sampleRate)
{
    if (!mInitialized)
    {
        CLog::LogError("init", "PlugInHandler : audio engine not yet initialized");
        return false;
    }
    // The rate is read through the pointer for the log line, so a null pointer is refused before
    // that.
    if (sampleRate == nullptr)
    {
        LOG_AT("init", CLog::kError, "Velmaro::WrapperLib::PlugInHandler::SetUpProcessing", "no sample rate given");
        return false;
    }
    CLog::LogNotice("init", "SetUpProcessing to audio engine, samplerate=", *sampleRate);
    try
    {
        return mProcessor->SetUpProcessing(sampleRate);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("init", "Velmaro::WrapperLib::PlugInHandler::SetUpProcessing", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("init", "Velmaro::WrapperLib::PlugInHandler::SetUpProcessing");
    }
    return false;
}

// Buffer and size are passed on unchecked; their meaning belongs to the engine.
bool PlugInHandler::SetState(const void* data, std::uint64_t size)
{
    if (!mInitialized)
    {
        CLog::LogError("state", "call SetState before plug engine initialization");
        return false;
    }
    try
    {
        return mProcessor->SetState(data, size);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("state", "Velmaro::WrapperLib::PlugInHandler::SetState");
    }
    return false;
}

bool PlugInHandler::GetState(void* data, std::uint64_t* size)
{
    if (!mInitialized)
    {
        CLog::LogError("state", "call GetState before plug engine initialization");
        return false;
    }
    try
    {
        return mProcessor->GetState(data, size);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("state", "Velmaro::WrapperLib::PlugInHandler::GetState");
    }
    return false;
}

bool PlugInHandler::Reserved(void* data)
{
    if (!mInitialized || !mProcessor)
        return false;
    try
    {
        return mProcessor->Reserved(data);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("process", "Velmaro::WrapperLib::PlugInHandler::Reserved");
    }
    return false;
}

// index is the engine's own parameter index, as found by FindParameterIndex; value is sent as
// given.
bool PlugInHandler::SetParameter(std::uint32_t index, float value)
{
    if (!mInitialized || !mProcessor)
        return false;
    try
    {
        return mProcessor->SetParameter(index, value);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("parameters", "Velmaro::WrapperLib::PlugInHandler::SetParameter");
    }
    return false;
}

// Answers from the descriptions copied at Initialize without calling the engine; index must be
// below the count read then.
bool PlugInHandler::GetParameterInfo(std::uint32_t index, ParameterInfo* info)
{
    constexpr const char* kMethod = "Velmaro::WrapperLib::PlugInHandler::GetParameterInfo";
    if (!mInitialized)
    {
        CLog::LogError("internal", " The Pluginhandler is not initialized ", LOG_WHERE(kMethod));
        return false;
    }
    if (index >= mParameterInfos.size())
    {
        LOG_AT("internal", CLog::kError, kMethod, "out of range processor param id ", index,
               " nb of available parameters in engine is ", mParameterInfos.size());
        return false;
    }
    // The null check comes after the range check, so a null info with a bad index still logs the
    // range error.
    if (info == nullptr)
        return false;
    *info = mParameterInfos[index];
    return true;
}

// Looks up the exact name among those stored by Initialize; returns false when the name is absent.
bool PlugInHandler::FindParameterIndex(const std::string& inName, uint32_t& outIndex) const
{
    const auto found = mParameterIndexes.find(inName);
    if (found == mParameterIndexes.end())
        return false;
    outIndex = found->second;
    return true;
}

bool PlugInHandler::CreateParameterPacket(const ParameterDescriptor& inDesc, float inValue, ParameterPacket& outPacket)
{
    constexpr const char* kMethod = "Velmaro::WrapperLib::PlugInHandler::CreateParameterPacket";
    // The engine index comes from the descriptor's binding. A negative index becomes a large
    // unsigned value, which GetParameterInfo rejects as out of range.
    const int32_t engineIndex = inDesc.mEngineParamIndex.Load();
    outPacket.mIndex = engineIndex;
    outPacket.mSampleOffset = 0;

    ParameterInfo info;
    if (!GetParameterInfo(static_cast<uint32_t>(engineIndex), &info))
    {
        LOG_AT("process", CLog::kError, kMethod, "could not find the right paraminfo");
        return false;
    }
    // A description with an empty name is refused as unknown.
    if (info.mName[0] == '\0')
    {
        LOG_AT("process", CLog::kError, kMethod, "error paramid unknown");
        return false;
    }

    // A failed mapping is logged but still yields a packet carrying the value -1, and the method
    // returns true.
    float engineValue = -1.0f;
    if (!ScaleParamValueToIProcessor(inDesc, inValue, info, engineValue))
    {
        LOG_AT("parameters", CLog::kError, kMethod, "couldnot map");
        engineValue = -1.0f;
    }
    outPacket.mValue = engineValue;
    return true;
}

// Values of non-list parameters pass through unchanged. For a list, the host value in [0, 1] picks
// an item, that item's processor value is read from mProcessorValues, and the result is normalised
// by the engine's value count.
bool PlugInHandler::ScaleParamValueToIProcessor(const ParameterDescriptor& inDesc, float inValue,
                                                const ParameterInfo& inInfo, float& outValue)
{
    if (!inDesc.mIsList)
    {
        outValue = inValue;
        return true;
    }

    // The item index below is computed from a product with the value: keep it defined.
    const float x = std::isnan(inValue) ? 0.0f : std::fmin(std::fmax(inValue, 0.0f), 1.0f);
    const uint32_t itemCount = static_cast<uint32_t>(inDesc.mItems.size());
    uint32_t item = 0;
    // An empty item list keeps item 0, which then fails below unless mProcessorValues has an
    // entry.
    if (itemCount != 0)
    {
        // Example: with three items, 0.5 gives 1.5 and item 1; 1.0 gives 3, clamped to the last
        // item, 2; 0.0 gives item 0.
        const float product = static_cast<float>(itemCount) * x;
        item = static_cast<uint32_t>(std::trunc(product));
        if (item > itemCount - 1)
            item = itemCount - 1;
    }

    const size_t valueCount = inDesc.mProcessorValues.size();
    if (item >= valueCount)
    {
        const uint32_t _tmp = item;
        CLog::LogError("parameters", "wrong value to map", LOG_NAMED(_tmp),
                       CLog::Named("desc.mDiscreteProcessorValues.size()", valueCount));
        return false;
    }

    const int32_t processorValue = inDesc.mProcessorValues[item];
    int32_t valuesNb = inInfo.mValuesNb;
    // A two-item list whose engine reports no value count is treated as a pair of values 0 and 1.
    if (itemCount == 2 && valuesNb == 0)
        valuesNb = 2;

    // The unsigned cast sends a negative processor value far out of range, so one test covers both
    // bounds.
    if (static_cast<uint32_t>(processorValue) < static_cast<uint32_t>(valuesNb))
    {
        const uint32_t last = static_cast<uint32_t>(valuesNb) - 1;
        // Example: processor value 3 with mValuesNb 5 gives 3 / 4 = 0.75. A single value gives 0
        // instead of dividing by zero.
        outValue = last == 0 ? 0.0f : static_cast<float>(processorValue) / static_cast<float>(last);
        return true;
    }

    const int32_t _tmp_mapped = processorValue;
    LOG_AT("parameters", CLog::kError, "Velmaro::WrapperLib::PlugInHandler::ScaleParamValueToIProcessor",
           "wrong value to map", CLog::Named("desc.mName", inDesc.mName), LOG_NAMED(_tmp_mapped),
           CLog::Named("paraminfo.mValuesNb", valuesNb));
    return false;
}

// Engine types other than warning and error are logged as notices, and a null text becomes an
// empty line.
void PlugInHandler::Log(const char* text, std::int32_t type)
{
    const int level = type == kLogWarning ? CLog::kWarning : type == kLogError ? CLog::kError : CLog::kNotice;
    CLog::Log("external", level, text != nullptr ? text : "");
}

// The file name comes from the current time as formatted by FormatCTime, with spaces and newlines
// removed. The bytes are written raw to a file with the .dumplog extension.
void PlugInHandler::DumpData(const void* data, std::uint64_t size)
{
    try
    {
        std::string stem;
        for (const char c : Platform::FormatCTime(std::time(nullptr)))
            if (c != ' ' && c != '\n')
                stem += c;
        const std::string extension = ".dumplog";

        // Checked after the name is built but before any file is created; a null buffer with size
        // 0 still produces an empty file.
        if (data == nullptr && size != 0)
        {
            CLog::LogError("external", "Dump data refused: no bytes for a size of ", size);
            return;
        }
        // Preset so the log lines name a file even when none could be created.
        std::string name = stem + extension;
        const int fd = CreateDumpFile(stem, extension, name);
        CLog::LogNotice("external", "Dump data in file ", name);
        if (fd < 0)
        {
            CLog::LogError("external", "File failed to open ", name);
            return;
        }

        const auto* bytes = static_cast<const unsigned char*>(data);
        std::uint64_t written = 0;
        // write may store fewer bytes than asked, so the loop resumes at the offset reached. EINTR
        // retries, while any other error or a zero-byte write stops with written short of size.
        while (written < size)
        {
            const ssize_t n = ::write(fd, bytes + written, static_cast<size_t>(size - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += static_cast<std::uint64_t>(n);
        }
        // close runs whether or not every byte went out, and either shortfall is reported with the
        // same message.
        if (::close(fd) != 0 || written != size)
            CLog::LogError("external", "File failed to write ", name);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("external", "Velmaro::WrapperLib::PlugInHandler::DumpData");
    }
}
}
