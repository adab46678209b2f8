/*
 * Builds and owns the component's engine handlers, keyed by processor id in a std::map.
 * CreateHandlers makes one handler per processor descriptor, named with the descriptor's library
 * path. LoadEngines then resolves, loads and initialises each handler and calls BindParameter for
 * every VST and internal parameter descriptor; BindParameter acts only on those that belong to
 * that engine. Binding looks up the engine's parameter by name, records the engine index in the
 * descriptor and sends the current value through CreateParameterPacket and SetParameter.
 * SetUpProcessing later forwards the sample rate to each handler.
 */
#include "wrapperlib/src/VelmaroProcessor/PlugInsManager.h"

#include <cstring>
#include <string>

#include "log/CLog.h"
#include "log/Resources.h"
#include "wrapperlib/src/Params/IParametersModifier.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessorDescriptors.h"

namespace Velmaro::WrapperLib
{
PlugInsManager::~PlugInsManager()
{
    // A map frees its nodes in no particular order; engines go in the order they were numbered.
    while (!mPlugInHandlers.empty())
        mPlugInHandlers.erase(mPlugInHandlers.begin());
}

// Descriptors must be numbered 0, 1, 2 and so on in order, and each must name an instance. The
// first bad one stops the call and leaves the handlers already created in the map.
bool PlugInsManager::CreateHandlers(IParametersModifier* inModifier)
{
    mParametersModifier = inModifier;
    const ProcessorDescriptors* descriptors = ProcessorDescriptors::GetInstance();
    for (std::size_t i = 0; i < descriptors->GetSize(); ++i)
    {
        const ProcessorDescriptor& desc = descriptors->GetDescriptor(i);
        const auto id = static_cast<int32_t>(i);
        if (desc.mProcessorInstanceName.empty() || desc.mProcessorId != id)
        {
            CLog::LogError("description", "one of the processor is bad");
            return false;
        }
        // Ids are unique within one pass, so a clash means a handler from an earlier call is still
        // in the map.
        if (mPlugInHandlers.count(id) != 0)
        {
            CLog::LogError("description", "twice the same ", LOG_NAMED(desc.mProcessorId),
                           LOG_NAMED(desc.mProcessorInstanceName), " ProcessorDescriptor state:\n ",
                           descriptors->Dump());
            return false;
        }
        // The handler's name is the descriptor's library path; the temporary handler is moved into
        // the map.
        mPlugInHandlers.emplace(id, PlugInHandler(desc.mProcessorLibPath));
    }
    return true;
}

bool PlugInsManager::LoadEngines()
{
    bool allLoaded = true;
    ParameterDescriptors* parameters = ParameterDescriptors::GetInstance();
    for (auto& e : mPlugInHandlers)
    {
        const int32_t processorId = e.first;
        PlugInHandler& handler = e.second;

        std::string libPath;
        // The name is resolved here, and Load resolves the result again, which leaves an absolute
        // path unchanged.
        if (!Resources::GetInstance()->FindFile(handler.GetName(), libPath, Resources::eLookup::kNativeCode))
        {
            CLog::LogError("internal", "could not find the engine ", handler.GetName());
            allLoaded = false;
            continue;
        }

        // failed gathers the outcome of each step, so all errors are logged before the engine
        // counts as failed.
        bool failed = false;
        if (!handler.Load(libPath))
        {
            CLog::LogError("internal", "could not load the engine ", LOG_NAMED(e.second.GetName()),
                           LOG_NAMED(libPath.c_str()));
            failed = true;
        }
        // Tried even after a failed load, where it simply answers false.
        if (!handler.Initialize(nullptr))
        {
            CLog::LogError("internal", "could not init the engine ", libPath);
            failed = true;
        }
        if (!failed)
        {
            // Every descriptor is offered, and BindParameter returns true for those of other
            // engines, so only this engine's bindings can fail. One failing binding does not stop
            // the rest.
            const std::size_t vstCount = parameters->mVstParamDescriptors.size();
            for (std::size_t i = 0; i < vstCount; ++i)
                if (!BindParameter(processorId, static_cast<uint32_t>(i)))
                    failed = true;
            // Internal descriptors are addressed as MakeInternalParamId of their position, the id
            // space that CurrentValue tests with IsInternalParam.
            const std::size_t internalCount = parameters->mInternalParamDescriptors.size();
            for (std::size_t i = 0; i < internalCount; ++i)
                if (!BindParameter(processorId, InternalParamIds::MakeInternalParamId(static_cast<uint32_t>(i))))
                    failed = true;
        }
        if (failed)
            allLoaded = false;
    }
    return allLoaded;
}

float PlugInsManager::CurrentValue(uint32_t inParamId, const ParameterDescriptor& inDesc) const
{
    // Without a modifier, the value stored in the descriptor is used.
    if (mParametersModifier == nullptr)
        return inDesc.mData.GetFloat();
    if (!InternalParamIds::IsInternalParam(inParamId))
        return mParametersModifier->GetVstValue(inParamId);

    // Internal values arrive from the modifier as a byte buffer. The float is copied out with
    // memcpy, which makes no demand on the buffer's alignment.
    uint32 size = 0;
    const void* data = nullptr;
    mParametersModifier->GetInternalValue(inParamId, size, data);
    if (data == nullptr || size < sizeof(float))
    {
        // Nothing stored for it yet: the engine starts from the parameter's default.
        CLog::LogWarning("parameters", "no current value for param ", inDesc.mName, " param id ", inParamId,
                         ", default value sent");
        return inDesc.mData.GetFloat();
    }
    float value = 0.0f;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

bool PlugInsManager::BindParameter(int32_t inProcessorId, uint32_t inParamId)
{
    ParameterDescriptors* parameters = ParameterDescriptors::GetInstance();
    const ParameterDescriptor& desc = parameters->GetDescriptor(inParamId);
    // Descriptors of another engine, or those marked as not bound, need nothing here and count as
    // success.
    if (desc.mProcessorIndex != inProcessorId || desc.mNotBoundToEngine)
        return true;

    // A missing engine parameter name is logged but still reported as success, so it does not fail
    // the engine's load.
    if (desc.mProcessorParamName.empty())
    {
        CLog::LogError("parameters", "the parameter ", desc.mName,
                       " did not provide processor_paramname informations and can't be connected");
        return true;
    }

    const auto found = mPlugInHandlers.find(inProcessorId);
    if (found == mPlugInHandlers.end())
    {
        LOG_AT("parameters", CLog::kError, "Velmaro::WrapperLib::PlugInsManager::BindParameter",
               "no engine with processor id ", inProcessorId, " for param ", desc.mName);
        return false;
    }
    PlugInHandler& handler = found->second;

    // The position in the engine's parameter list, as stored by the handler's Initialize.
    uint32_t engineIndex = 0;
    if (!handler.FindParameterIndex(desc.mProcessorParamName, engineIndex))
    {
        CLog::LogError("parameters", "param ", desc.mProcessorParamName, " not found in the engine ",
                       handler.GetName());
        return false;
    }

    if (!parameters->SetDescriptorPlugInsBinding(inParamId, inProcessorId, static_cast<int32_t>(engineIndex)))
    {
        CLog::LogError("internal", "could not set bindinginfo of the descriptor ");
        return false;
    }

    // A non-float parameter keeps its binding but gets no initial value.
    if (!desc.mData.IsFloat())
    {
        CLog::LogWarning("parameters", "could not init engines value of this param because not float ", desc.mName,
                         " param id ", inParamId);
        return true;
    }

    const float value = CurrentValue(inParamId, desc);
    Processor::ParameterPacket packet;
    // CreateParameterPacket takes the engine index from the descriptor's binding and maps list
    // values. The engine then receives the packet's value at the index found above.
    if (!handler.CreateParameterPacket(desc, value, packet) || !handler.SetParameter(engineIndex, packet.mValue))
    {
        CLog::LogWarning("parameters", "set parameter failed for param ", desc.mName, " param id ", inParamId);
        return false;
    }
    return true;
}

bool PlugInsManager::SetUpProcessing(float* inSampleRate)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::PlugInsManager::SetUpProcessing";
    // An empty map is only logged: the loop does nothing and the call returns true.
    if (mPlugInHandlers.empty())
        LOG_AT("init", CLog::kError, kMethod, "mPlugInHandlers empty");

    bool allSet = true;
    for (auto& e : mPlugInHandlers)
    {
        if (!e.second.SetUpProcessing(inSampleRate))
        {
            CLog::LogError("init", "error when setting processor::setup on plug in handler ", e.first,
                           LOG_WHERE(kMethod));
            allSet = false;
        }
    }
    return allSet;
}
}
