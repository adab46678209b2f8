/*
 * Implements the plug-in's audio processor: it finds the parameter and GUI description files
 * beside the module, loads them in initialize, and builds a lock-free table of float values for
 * host parameters plus a mutex-guarded store of internal values. It then creates the plug-ins
 * manager, mixer and process data manager, and process() hands each block to the mixer. The value
 * setters store a validated value first, and push it to the engines only when the component is
 * marked initialised and the sender token is not store-only. Messages to the controller are staged
 * under one lock and sent under a second lock that connect and disconnect also take. State is
 * saved and loaded through a temporary preset store whose selection is narrowed by flag masks.
 */
#include "wrapperlib/src/VST3/BaseProcessor.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <locale>
#include <sstream>
#include <vector>

#include "base/source/fstring.h"
#include "basictools/SafeFile.h"
#include "log/CLog.h"
#include "log/InstanceCounter.h"
#include "log/PathTools.h"
#include "log/Resources.h"
#include "platform/FourCharCode.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VST3/PresetStore/DefaultPreset.h"
#include "wrapperlib/src/VST3/PresetStore/PresetManager.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"
#include "wrapperlib/src/VelmaroProcessor/ContentLoader.h"
#include "wrapperlib/src/VelmaroProcessor/ParamMessage.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInsManager.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInsMixer.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessDataManager.h"

namespace Velmaro::WrapperLib
{
using namespace Steinberg;
using JuceVelmaroLib::PresetData;

namespace
{
// Flag masks of the state selections: saved in the state and sent to the processor; sent to the
// processor.
constexpr uint32_t kStateSaveMask = (1u << kSavedInState) | (1u << kTransmittedToProcessor);
constexpr uint32_t kStateLoadMask = 1u << kTransmittedToProcessor;

// Samples below this level count as silence.
constexpr double kSilenceLevel = 0.000132184039;
}

using Platform::FourCharCode;
// Both class ids share their first three words and differ only in the last, which ties this
// processor to the controller class registered in the constructors.
const FUID BaseProcessor::kProcessorClassId(FourCharCode("Velm"), FourCharCode("Krel"), FourCharCode("Lumb"),
                                            FourCharCode("Proc"));
const FUID BaseProcessor::kControllerClassId(FourCharCode("Velm"), FourCharCode("Krel"), FourCharCode("Lumb"),
                                             FourCharCode("Ctrl"));

FUnknown* BaseProcessor::createInstance(void*)
{
    try
    {
        std::string conf;
        // The log configuration is read before the first log line, so the levels it sets already
        // apply to the creation of the instance.
        if (Resources::GetInstance()->FindFile("log.conf", conf, Resources::eLookup::kConfiguration))
            CLog::GetInstance()->ReadConf(conf);
        LOG_IN("init", "Velmaro::WrapperLib::BaseProcessor::createInstance");
        // The cast picks the IAudioProcessor base, so the host receives an FUnknown pointer that
        // matches the interface it queries. Any exception yields nullptr, which the factory
        // reports to the host as a failed creation.
        return static_cast<Vst::IAudioProcessor*>(new BaseProcessor());
    }
    catch (...)
    {
        CLog::LogError("parameters", "could not create instance of processor\n");
        return nullptr;
    }
}

BaseProcessor::BaseProcessor()
{
    LOG_IN("init", "Velmaro::WrapperLib::BaseProcessor::BaseProcessor", static_cast<const void*>(this));
    InstanceCounter::AddInstance();
    setControllerClass(kControllerClassId);
    // Only this constructor looks for the description files; the other constructor takes both
    // paths as given and never searches.
    FindContentFiles();
    mStagingAttributes = owned(new Vst::HostAttributeList());
    LOG_IN("init", "Velmaro::WrapperLib::BaseProcessor::BaseProcessor", static_cast<const void*>(this));
}

BaseProcessor::BaseProcessor(const std::string& inParamXML, const std::string& inGUIXML)
    : mParamXML(inParamXML), mGUIXML(inGUIXML)
{
    LOG_IN("init", "Velmaro::WrapperLib::BaseProcessor::BaseProcessor", static_cast<const void*>(this));
    // Every constructor adds an instance, and the destructor removes one; the destructor's
    // argument marks the point where the last instance may take the logger away.
    InstanceCounter::AddInstance();
    setControllerClass(kControllerClassId);
    mStagingAttributes = owned(new Vst::HostAttributeList());
}

BaseProcessor::~BaseProcessor()
{
    LOG_IN("exit", "Velmaro::WrapperLib::BaseProcessor::~BaseProcessor", static_cast<const void*>(this),
           " FirstCtorLastDtor::Id ", 0);
    // The engine objects log while they go: they go before the last instance may take the logger away.
    try
    {
        DestroyEngineObjects();
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", "Velmaro::WrapperLib::BaseProcessor::~BaseProcessor");
    }
    // The log thread stops only after the engines are gone, because their destructors still log.
    CLog::GetInstance()->StopThread();
    InstanceCounter::RemoveInstance("Last Destructor BaseProcessor");
}

void BaseProcessor::FindContentFiles()
{
    // For a module file named Foo.vst3, this yields Foo, so the lookups below ask for Foo.xml and
    // Foo_gui.xml.
    const std::string moduleName = RemoveExtension(GetFileNameOfPath(GetModuleFilePath()));
    Resources& resources = *Resources::GetInstance();

    const std::string filename = moduleName + ".xml";
    const bool fileStatus = resources.FindFile(filename, mParamXML);
    // A missing file is reported through the check; the method goes on either way, leaving the
    // path as FindFile left it.
    CLog::Check(fileStatus, "fileStatus", __LINE__, __FILE__, "description", "[XML] File not found, unlock and exit.",
                LOG_NAMED(filename), LOG_NAMED(mParamXML));

    const std::string filename_gui = moduleName + "_gui.xml";
    const bool guiStatus = resources.FindFile(filename_gui, mGUIXML);
    CLog::Check(guiStatus, "fileStatus", __LINE__, __FILE__, "description", "[XML] File not found, unlock and exit.",
                LOG_NAMED(filename_gui), LOG_NAMED(mGUIXML));
}

void BaseProcessor::DestroyEngineObjects()
{
    // The objects go in the reverse of the order initialize creates them, so the mixer, which
    // holds plain pointers to the other two, is destroyed before the plug-ins manager it points
    // at.
    mProcessDataManager.reset();
    mPlugInsMixer.reset();
    mPlugInsManager.reset();
}

void BaseProcessor::FreeValueTables()
{
    // Taken under the same guard as every other access to the internal values; afterwards
    // GetVstValue answers -1 for every id until InitParameterTable runs again.
    std::lock_guard<std::mutex> lock(mInternalValuesGuard);
    mInternalValues = InternalParamValues();
    mVstValues.reset();
    mVstValueCount = 0;
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle

tresult PLUGIN_API BaseProcessor::initialize(FUnknown* inContext)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseProcessor::initialize";
    LOG_IN("init", kMethod);
    try
    {
        // A second initialize without terminate starts from scratch, in terminate's order.
        SetInitialized(false);
        // Marking the component uninitialised first means that value setters stop pushing to
        // engines while the engines are being destroyed.
        DestroyEngineObjects();

        // The base result is kept rather than checked here, and the setup goes on; it only affects
        // the value returned at the end.
        const tresult sdkResult = AudioEffect::initialize(inContext);

        // Default buses are added only when none exist, so a second initialize does not add them
        // twice.
        if (audioOutputs.empty())
            addAudioOutput(STR16("Stereo Out"), Vst::SpeakerArr::kStereo);
        if (eventInputs.empty())
            addEventInput(STR16("Midi In"), 0);

        ContentLoader loader;
        // On failure the component stays marked uninitialised and has no engines, so process()
        // only clears the outputs.
        if (MultiThreadLoader::Load(&loader, mParamXML) == MultiThreadLoader::kResultFailed)
            return kResultFalse;

        Resources& resources = *Resources::GetInstance();
        // A resources folder that is already set is kept; otherwise it becomes the folder that
        // holds the parameter file.
        if (resources.GetResourcesFolder().empty())
        {
            const std::string folder = GetParentFolderPath(mParamXML);
            CLog::LogNotice("description", "Processor : Set Resources Folder to : ", folder);
            resources.SetResourcesFolder(folder);
        }

        if (!InitParameterTable())
            return kResultFalse;

        // This runs before the engines exist and before the component is marked initialised, so
        // the preset's values are only stored in the tables; nothing is pushed.
        ApplyDefaultPreset();

        mPlugInsManager.reset(new PlugInsManager());
        mPlugInsMixer.reset(new PlugInsMixer());
        mProcessDataManager.reset(new ProcessDataManager());

        // A failure in either call does not stop the setup: the component is still wired and
        // marked initialised, and only the returned result becomes kResultFalse.
        const bool handlers = mPlugInsManager->CreateHandlers(this);
        const bool engines = mPlugInsManager->LoadEngines();

        // The mixer receives plain pointers into the two owned objects, which is why
        // DestroyEngineObjects resets all three together.
        mProcessDataManager->SetUp(this);
        mPlugInsMixer->SetPlugInsManager(mPlugInsManager.get());
        mPlugInsMixer->SetProcessDataManager(mProcessDataManager.get());

        // Only from here on do SetVstValue and SetInternalValue forward values to the engines.
        SetInitialized(true);
        LOG_OUT("init", kMethod);
        return sdkResult == kResultOk && handlers && engines ? kResultOk : kResultFalse;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("init", kMethod, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("init", kMethod);
    }
    return kResultFalse;
}

void BaseProcessor::ApplyDefaultPreset()
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseProcessor::ApplyDefaultPreset";
    // The factory presets lie beside the resources folder.
    const std::string factory = GetParentFolderPath(Resources::GetInstance()->GetResourcesFolder()) + "/preset/Factory";
    try
    {
        JuceVelmaroLib::PresetDataId id;
        // A default-constructed id is passed in. Any exception is logged and swallowed, so a
        // missing or broken default preset does not fail initialize.
        InitFromPreset(this, id, mGUIXML, factory);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("init", kMethod, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("init", kMethod);
    }
}

tresult PLUGIN_API BaseProcessor::terminate()
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseProcessor::terminate";
    LOG_IN("exit", kMethod);
    try
    {
        // Marking the component uninitialised first makes later setter calls store their values
        // without pushing them to engines that are about to go.
        SetInitialized(false);
        // The working thread reads the values: it ends before they go.
        DestroyEngineObjects();
        // The value tables are freed after the engines, because the working thread reads them
        // until it ends.
        FreeValueTables();
        const tresult result = AudioEffect::terminate();
        LOG_OUT("exit", kMethod);
        return result;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("exit", kMethod, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", kMethod);
    }
    return kResultFalse;
}

tresult PLUGIN_API BaseProcessor::setupProcessing(Vst::ProcessSetup& inSetup)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseProcessor::setupProcessing";
    LOG_AT("init", CLog::kNotice, kMethod);
    tresult result = kResultFalse;
    try
    {
        result = AudioEffect::setupProcessing(inSetup);
        if (result != kResultOk)
            LOG_AT("init", CLog::kError, kMethod, "AudioEffect::setupProcessing failed ");
        // The rate is passed on even when the base call failed, and before initialize has created
        // a mixer it is only logged.
        if (mPlugInsMixer)
            mPlugInsMixer->SetSampleRate(static_cast<float>(inSetup.sampleRate));
        else
            LOG_AT("init", CLog::kError, kMethod, "No plugin mixer at this stage ");
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("init", kMethod, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("init", kMethod);
    }
    return result;
}

tresult PLUGIN_API BaseProcessor::setBusArrangements(Vst::SpeakerArrangement* inInputs, int32 inNumIns,
                                                     Vst::SpeakerArrangement* inOutputs, int32 inNumOuts)
{
    // Only the first bus of each side is checked, and it must have exactly two channels; for
    // example, a mono input arrangement is refused.
    if (inNumIns >= 1)
    {
        if (inInputs == nullptr || inInputs[0] == 0 || Vst::SpeakerArr::getChannelCount(inInputs[0]) != 2)
            return kResultFalse;
    }
    // A request with no output buses is accepted. The base class is never called, so the buses
    // keep the arrangement they were added with.
    if (inNumOuts <= 0)
        return kResultOk;
    if (inOutputs == nullptr || inOutputs[0] == 0 || Vst::SpeakerArr::getChannelCount(inOutputs[0]) != 2)
        return kResultFalse;
    return kResultOk;
}

tresult PLUGIN_API BaseProcessor::setActive(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API BaseProcessor::setProcessing(TBool)
{
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------
// Audio thread

tresult PLUGIN_API BaseProcessor::process(Vst::ProcessData& ioData)
{
    // An empty block is accepted without touching the buffers or the engines.
    if (ioData.numSamples <= 0)
        return kResultOk;
    try
    {
        if (TryProcessBlock(ioData))
            return kResultOk;
        // The report may itself throw when assertions of its category are configured to.
        CLog::Assert(false, "false", __LINE__, __FILE__, "internal", "Unknown error in BaseProcessr process");
    }
    catch (...)
    {
        // This path is reached when the report on the failed block itself throws, so the second
        // report cannot throw out of process.
        CLog::Check(false, "false", __LINE__, __FILE__, "internal", "Unknown error in BaseProcessr process");
    }
    return kResultFalse;
}

bool BaseProcessor::TryProcessBlock(Vst::ProcessData& ioData)
{
    try
    {
        ProcessBlock(ioData);
        return true;
    }
    catch (...)
    {
        // Whatever the engine left in the buffers is not a block of ours.
        PlugInsMixer::ClearOutputs(ioData);
        return false;
    }
}

void BaseProcessor::ProcessBlock(Vst::ProcessData& ioData)
{
    // Before initialize, or after terminate, there is no mixer, and the host receives silence.
    if (mPlugInsMixer)
        mPlugInsMixer->Process(ioData);
    else
        PlugInsMixer::ClearOutputs(ioData);
}

void BaseProcessor::UpdateSilenceFlags(Vst::ProcessData& ioData)
{
    // Only 32-bit output is inspected; for 64-bit blocks or missing outputs, the flags stay as the
    // host set them.
    if (ioData.outputs == nullptr || ioData.symbolicSampleSize != Vst::kSample32)
        return;
    for (int32 b = 0; b < ioData.numOutputs; ++b)
    {
        Vst::AudioBusBuffers& bus = ioData.outputs[b];
        // The flags are recomputed from zero, so a channel is marked silent only when this block's
        // scan finds it so.
        bus.silenceFlags = 0;
        Vst::AudioBus* componentBus = getAudioOutput(b);
        // An inactive bus keeps all flags at zero, so none of its channels are reported silent.
        if (componentBus == nullptr || !componentBus->isActive())
            continue;
        uint64 bit = 1;
        // One bit per channel: the bit rotates left, so channel 0 uses bit 0, channel 3 uses bit
        // 3, and channel 64 would wrap back to bit 0.
        for (int32 c = 0; c < bus.numChannels; ++c, bit = (bit << 1) | (bit >> 63))
        {
            bool silent = true;
            const float* samples = bus.channelBuffers32 != nullptr ? bus.channelBuffers32[c] : nullptr;
            if (ioData.numSamples > 0 && samples != nullptr)
            {
                // Only every tenth sample is checked; with 256 samples, indices 0, 10 and so on up
                // to 250 are read, which is 26 samples. A missing buffer counts as silent.
                for (int32 s = 0; s < ioData.numSamples; s += 10)
                {
                    if (std::fabs(static_cast<double>(samples[s])) > kSilenceLevel)
                    {
                        silent = false;
                        break;
                    }
                }
            }
            if (silent)
                bus.silenceFlags |= bit;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Parameter values

bool BaseProcessor::InitParameterTable()
{
    const ParameterDescriptors& descriptors = *ParameterDescriptors::GetInstance();
    std::lock_guard<std::mutex> lock(mInternalValuesGuard);
    // Each table is built once; a later call keeps the existing values instead of resetting them
    // to defaults.
    if (!mInternalValues.IsInitialized() && !mInternalValues.Init())
        return false;
    if (mVstValues)
        return true;

    const std::size_t count = descriptors.mVstParamDescriptors.size();
    // At least one element is allocated, so the table pointer is set even with no descriptors. The
    // count stays 0 in that case, and every id is then rejected.
    std::unique_ptr<std::atomic<float>[]> table(new (std::nothrow) std::atomic<float>[count > 0 ? count : 1]);
    if (!table)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        table[i].store(descriptors.mVstParamDescriptors[i].mData.GetFloat(), std::memory_order_relaxed);
    mVstValues = std::move(table);
    mVstValueCount = static_cast<uint32_t>(count);
    return true;
}

float BaseProcessor::GetVstValue(uint32 inParamId)
{
    if (mVstValues && inParamId < mVstValueCount)
        return mVstValues[inParamId].load(std::memory_order_relaxed);
    // -1 means no table exists yet or the id lies outside it, which lets callers tell a valid
    // value from a missing one.
    return -1.0f;
}

void BaseProcessor::SetVstValue(uint32 inParamId, float inValue, int32 inSenderToken)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseProcessor::SetVstValue";
    const ParameterDescriptors& descriptors = *ParameterDescriptors::GetInstance();
    // An unnamed descriptor marks an id that the parameter file never defined, so its value is
    // rejected before the table is touched.
    if (descriptors.GetDescriptor(inParamId).mName.empty())
    {
        LOG_AT("parameters", CLog::kError, kMethod, "descriptor is not initialized ", LOG_NAMED(inParamId));
        return;
    }
    if (inParamId >= descriptors.mVstParamDescriptors.size() || !mVstValues || inParamId >= mVstValueCount)
    {
        LOG_AT("parameters", CLog::kError, kMethod, "bad paramid ", LOG_NAMED(inParamId));
        return;
    }
    // The value is stored before any push, so GetVstValue returns the new value even if the push
    // below fails or never happens.
    mVstValues[inParamId].store(inValue, std::memory_order_relaxed);

    // A store-only token, or an uninitialised component, stops after storing; this is how
    // automation and the default preset fill the table without reaching the engines.
    if (inSenderToken == kTokenStoreOnly || !IsInitialized())
        return;
    if (mPlugInsManager && mProcessDataManager)
    {
        // The engines receive the float's raw four bytes, read from the parameter copy before this
        // call returns.
        if (!mProcessDataManager->PushParamDataFromProcessorNotify(inParamId, &inValue, sizeof(inValue),
                                                                   mPlugInsManager->mPlugInHandlers))
            CLog::LogError("parameters", "Processor: could not process vst paramdata (id:", inParamId, ")");
    }
    else
    {
        CLog::LogError("parameters", "Processor: could not process vst paramdata (id:", inParamId,
                       ") PluginManager or ProcessDataMgr not initialized");
    }
}

bool BaseProcessor::IsKnownInternalValue(uint32 inParamId) const
{
    // This reads the internal store, so every shown caller holds mInternalValuesGuard when it
    // calls it.
    return InternalParamIds::IsInternalParam(inParamId) &&
           InternalParamIds::GetParamIndex(inParamId) < mInternalValues.GetSize();
}

void BaseProcessor::GetInternalValue(uint32 inParamId, uint32& outByteSize, const void*& outData)
{
    // The value may change on another thread as soon as the lock is left: callers get a copy.
    thread_local std::vector<uint8_t> copy;
    std::lock_guard<std::mutex> lock(mInternalValuesGuard);
    if (!IsKnownInternalValue(inParamId))
    {
        // For an unknown id, the caller receives a size of zero and a null pointer.
        outByteSize = 0;
        outData = nullptr;
        return;
    }
    const ParamValue* value = mInternalValues.GetValue(inParamId);
    if (value->IsFloat())
    {
        const float number = value->GetFloat();
        copy.resize(sizeof(number));
        std::memcpy(copy.data(), &number, sizeof(number));
    }
    else if (value->IsData())
    {
        const auto size = static_cast<std::size_t>(value->GetDataSize());
        copy.resize(size);
        if (size > 0 && value->GetData() != nullptr)
            std::memcpy(copy.data(), value->GetData(), size);
    }
    else
    {
        CLog::LogError("internal", "type is wrong");
        // A value that is neither float nor data leaves both outputs as the caller passed them.
        return;
    }
    outByteSize = static_cast<uint32>(copy.size());
    // Data of size zero comes back as a null pointer with a size of 0.
    outData = copy.empty() ? nullptr : copy.data();
}

bool BaseProcessor::SetInternalValue(uint32 inParamId, uint32 inByteSize, const void* inData, int32 inSenderToken)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseProcessor::SetInternalValue";
    if (!InternalParamIds::IsInternalParam(inParamId))
    {
        LOG_AT("parameters", CLog::kError, kMethod, "Not an internal param : id=", inParamId);
        return false;
    }
    const ParameterDescriptors& descriptors = *ParameterDescriptors::GetInstance();
    const ParameterDescriptor& desc = descriptors.GetDescriptor(inParamId);
    if (desc.mName.empty())
    {
        LOG_AT("parameters", CLog::kError, kMethod, "descriptor is not initialized");
        return false;
    }
    // Shorter data than the descriptor's size is accepted; only data longer than the descriptor is
    // refused.
    if (inByteSize > desc.mData.GetDataSize())
    {
        LOG_AT("parameters", CLog::kError, kMethod, " desc size shorter than param size received ",
               LOG_NAMED(inByteSize), LOG_NAMED(desc.mData.GetDataSize()), LOG_NAMED(inParamId));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mInternalValuesGuard);
        // The index is checked against both the descriptor list and the store, so an id known to
        // only one of them is refused.
        if (InternalParamIds::GetParamIndex(inParamId) >= descriptors.mInternalParamDescriptors.size() ||
            !IsKnownInternalValue(inParamId))
        {
            LOG_AT("parameters", CLog::kError, kMethod, "bad paramid ", LOG_NAMED(inParamId));
            return false;
        }
        mInternalValues.SetValue(inParamId, static_cast<int32>(inByteSize), inData);
    }

    // With a store-only token, or before initialisation, the value is stored yet the method
    // returns false; the result reports the push, not the store.
    if (inSenderToken == kTokenStoreOnly || !IsInitialized())
        return false;
    if (mPlugInsManager && mProcessDataManager)
        return mProcessDataManager->PushParamDataFromProcessorNotify(inParamId, inData, inByteSize,
                                                                     mPlugInsManager->mPlugInHandlers);
    CLog::LogError("parameters", "Processor: could not process internal paramdata (id:", inParamId,
                   ") PluginManager or ProcessDataMgr not initialized");
    return false;
}

bool BaseProcessor::StoreInternalParamData(const void* inData, uint32_t inByteSize, uint32_t inParamId)
{
    if (!InternalParamIds::IsInternalParam(inParamId) || inData == nullptr)
        return false;
    const ParameterDescriptor& desc = ParameterDescriptors::GetInstance()->GetDescriptor(inParamId);
    // Unlike SetInternalValue, this requires the size to match the descriptor exactly, and it
    // never pushes to the engines.
    if (desc.mName.empty() || inByteSize != desc.mData.GetDataSize())
        return false;
    std::lock_guard<std::mutex> lock(mInternalValuesGuard);
    if (!IsKnownInternalValue(inParamId))
        return false;
    return mInternalValues.SetValue(inParamId, static_cast<int32>(inByteSize), inData);
}

void BaseProcessor::StoreAutomatedVstValue(uint32_t inParamId, float inValue)
{
    // Automation only updates the table; the engines already received the value through the
    // processing path.
    SetVstValue(inParamId, inValue, kTokenStoreOnly);
}

bool BaseProcessor::StoreEngineOutputValue(uint32_t inParamId, uint32_t inByteSize, const void* inData)
{
    // The result is ignored: with a store-only token, SetInternalValue returns false even after a
    // successful store, so this reports true once the value has been handed over.
    SetInternalValue(inParamId, inByteSize, inData, kTokenStoreOnly);
    return true;
}

bool BaseProcessor::ReadInternalFloatValue(uint32_t inParamId, float& outValue)
{
    std::lock_guard<std::mutex> lock(mInternalValuesGuard);
    if (!IsKnownInternalValue(inParamId))
        return false;
    const ParamValue* value = mInternalValues.GetValue(inParamId);
    // A data-typed value leaves outValue untouched and returns false.
    if (!value->IsFloat())
        return false;
    outValue = value->GetFloat();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Messages

tresult PLUGIN_API BaseProcessor::connect(Vst::IConnectionPoint* inOther)
{
    try
    {
        // The peer is set under the same lock that SendMessageToController holds while it uses the
        // peer.
        std::lock_guard<std::mutex> lock(mPeerGuard);
        return AudioEffect::connect(inOther);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("message", "Velmaro::WrapperLib::BaseProcessor::connect");
        return kInternalError;
    }
}

tresult PLUGIN_API BaseProcessor::disconnect(Vst::IConnectionPoint* inOther)
{
    try
    {
        // Waits for a send of the working thread that is under way: a host may free the peer as soon as
        // this returns, whatever its count, so nothing here may hold or use it afterwards.
        std::lock_guard<std::mutex> lock(mPeerGuard);
        return AudioEffect::disconnect(inOther);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("message", "Velmaro::WrapperLib::BaseProcessor::disconnect");
        return kInternalError;
    }
}

bool BaseProcessor::SendMessageToController(const void* inData, uint32_t inByteSize, uint32_t inParamId)
{
    const uint32_t index = InternalParamIds::GetParamIndex(inParamId);
    // The name is looked up lazily, only when an error is logged.
    auto name = [inParamId]() { return ParameterDescriptors::GetInstance()->GetDescriptor(inParamId).mName; };

    // owned() adopts the reference returned by allocateMessage, so the message is released when
    // this pointer goes out of scope.
    IPtr<Vst::IMessage> message = owned(allocateMessage());
    if (!message)
    {
        CLog::LogError("message", "BP::could not allocate message - idx = ", index, " name : ", name());
        return false;
    }
    {
        // The staging attribute list is a single shared member, so concurrent senders serialise on
        // this lock while they convert.
        std::lock_guard<std::mutex> lock(mStagingGuard);
        if (!WriteVst3Message(inParamId, inData, inByteSize, message, mStagingAttributes))
        {
            CLog::LogError("message", "BP::could not process message to steinberg message - idx = ", index,
                           " name : ", name());
            return false;
        }
    }
    // The peer is used under the lock only, so disconnect cannot return while it is in use here; no
    // reference is counted, so this thread never races the host's threads on the peer's count.
    bool sent = false;
    {
        std::lock_guard<std::mutex> lock(mPeerGuard);
        Vst::IConnectionPoint* peer = peerConnection.get();
        // A missing peer, meaning not connected or already disconnected, counts as a failed send
        // rather than an error thrown.
        sent = peer != nullptr && peer->notify(message) == kResultOk;
    }
    if (!sent)
    {
        CLog::LogError("message", "BP::could not send message to the controller - idx = ", index, " name : ", name());
        return false;
    }
    return true;
}

tresult PLUGIN_API BaseProcessor::notify(Vst::IMessage* inMessage)
{
    try
    {
        if (inMessage == nullptr)
        {
            CLog::LogError("message", "input message ptr is null");
            return kResultFalse;
        }
        uint32_t paramid = 0;
        const void* data = nullptr;
        uint32_t size = 0;
        tresult res = kResultFalse;
        // Messages that carry a parameter id and its data are applied as internal values and
        // pushed to the engines with the internal token.
        if (ReadVst3Message(inMessage, paramid, data, size))
        {
            if (SetInternalValue(paramid, size, data, kTokenInternal))
            {
                res = kResultOk;
            }
            else
            {
                CLog::LogError("message", "could not process the paramdata (id:", paramid,
                               ", name:", ParameterDescriptors::GetInstance()->GetDescriptor(paramid).mName, ")");
                // The base class gets a chance to handle a message whose value was refused; its
                // answer becomes the result.
                res = AudioEffect::notify(inMessage);
            }
        }
        else if (inMessage->getAttributes() != nullptr)
        {
            // The base handles the SDK's text messages (and would not survive one without attributes).
            res = AudioEffect::notify(inMessage);
        }
        // The sender keeps its reference: a receiver never releases the message.
        CLog::Check(res == kResultOk, "res == Steinberg::kResultOk", __LINE__, __FILE__, "message",
                    "could not convert message", LOG_NAMED(paramid),
                    CLog::Named("InternalParamIds::GetParamIndex(paramid)", InternalParamIds::GetParamIndex(paramid)));
        // A message without attributes that was not read as parameter data leaves res at
        // kResultFalse, so the check above logs it.
        return res;
    }
    catch (...)
    {
        CLog::LogError("message", "exception in notify");
        return kResultFalse;
    }
}

// ---------------------------------------------------------------------------------------------------
// State

void BaseProcessor::BuildStateRecord(PresetData& outRecord, uint32_t inFlagMask)
{
    // A store of its own: the selection of the controller's store is never touched from here.
    PresetManager store(this, nullptr);
    // The mask narrows the wrapper's selection to the parameters that carry the chosen flags
    // before the record is read.
    store.GetParamWrapper()->SetSelectionMask(inFlagMask);
    outRecord = store.GetParamWrapper()->GetCurrentPresetData();
}

bool BaseProcessor::ApplyStateRecord(const PresetData& inRecord, uint32_t inFlagMask)
{
    // Sender token 0: the values reach the engines once the component is initialised.
    PresetManager store(this, nullptr);
    store.GetParamWrapper()->SetSelectionMask(inFlagMask);
    // Values applied through this path are stored and, once the component is initialised, pushed
    // to the engines by the setters.
    return store.GetParamWrapper()->ApplyPresetData(inRecord);
}

tresult PLUGIN_API BaseProcessor::getState(IBStream* ioStream)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseProcessor::getState";
    CLog::Log("state", CLog::kInfo, "In : ", LOG_WHERE(kMethod));
    try
    {
        PresetData record;
        // Saved are the parameters flagged as saved in the state together with those sent to the
        // processor; loading applies only the latter.
        BuildStateRecord(record, kStateSaveMask);
        if (!WritePresetDataToStream(ioStream, record))
            return kResultFalse;
        if (CLog::IsEnabled("state", CLog::kDebug))
        {
            // Beside the user's other working files: the bundle may be read-only.
            std::string folder;
            // The debug copy is written only at debug level, and a failure to write it is logged
            // without failing getState.
            if (!Resources::GetInstance()->CreateUserDataFolder("tmp", folder) ||
                !ReplaceFileWith(folder + "debug_lastprocessorstate.bin",
                                 JuceVelmaroLib::PresetDataToArchiveText(record), {}, "state"))
                CLog::LogError("state", "could not write ", folder, "debug_lastprocessorstate.bin");
        }
        LOG_OUT("state", kMethod);
        return kResultOk;
    }
    catch (...)
    {
        CLog::Check(false, "false", __LINE__, __FILE__, "state");
        return kResultFalse;
    }
}

tresult PLUGIN_API BaseProcessor::setState(IBStream* inStream)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseProcessor::setState";
    LOG_IN("state", kMethod);
    // A null stream is accepted without changing anything.
    if (inStream == nullptr)
        return kResultOk;
    try
    {
        // The state starts where the host put the stream, which may be after a header of its own.
        PresetData record;
        if (!JuceVelmaroLib::ReadStateRecord(inStream, record))
            return kResultFalse;
        // Only parameters flagged as sent to the processor are applied, so values kept by the
        // controller alone are not overwritten from here.
        return ApplyStateRecord(record, kStateLoadMask) ? kResultOk : kResultFalse;
    }
    catch (...)
    {
        CLog::Check(false, "false", __LINE__, __FILE__, "state");
        return kResultFalse;
    }
}
}
