#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "wrapperlib/src/VelmaroProcessor/IProcessor.h"

namespace Velmaro::WrapperLib
{
class ParameterDescriptor;

// The plug-in's host of one engine module: loads the module, creates its factory and processor,
// initialises the processor with itself as handler, keeps the engine's parameter descriptions and
// forwards every processor operation. Move-only; frees factory, processor and module in that order.
class PlugInHandler final : public Processor::IProcessorHandler, public Processor::IProcessor
{
public:
    explicit PlugInHandler(const std::string& inName = std::string());
    ~PlugInHandler() override;

    PlugInHandler(PlugInHandler&& other) noexcept;
    PlugInHandler& operator=(PlugInHandler&& other) noexcept;
    PlugInHandler(const PlugInHandler&) = delete;
    PlugInHandler& operator=(const PlugInHandler&) = delete;

    // Loads the engine module at inPath, its factory and its processor. A relative path is looked up in
    // the module's and the product's folders, never in the current directory. An engine already held is
    // released first.
    bool Load(const std::string& inPath);

    const std::string& GetName() const { return mName; }

    bool FindParameterIndex(const std::string& inName, uint32_t& outIndex) const;

    // The packet that carries a parameter value to the engine. Audio-thread safe: reads only.
    bool CreateParameterPacket(const ParameterDescriptor& inDesc, float inValue, Processor::ParameterPacket& outPacket);

    static bool ScaleParamValueToIProcessor(const ParameterDescriptor& inDesc, float inValue,
                                            const Processor::ParameterInfo& inInfo, float& outValue);

    // ---- IProcessor, forwarded to the engine once initialised. Exceptions of the engine are caught
    // and answered false, except in Process: the audio component reports those itself.
    const Processor::ProcessorInfo* GetInfo() override;
    bool Process(Processor::VelmaroProcessData* data) override;
    bool SetUpProcessing(float* sampleRate) override;
    // The argument is ignored: the engine gets this handler.
    bool Initialize(Processor::IProcessorHandler* handler) override;
    bool Terminate() override;
    bool SetState(const void* data, std::uint64_t size) override;
    bool GetState(void* data, std::uint64_t* size) override;
    bool Reserved(void* data) override;
    bool SetParameter(std::uint32_t index, float value) override;
    bool GetParameterInfo(std::uint32_t index, Processor::ParameterInfo* info) override;

    // ---- IProcessorHandler, called by the engine from any thread
    void Log(const char* text, std::int32_t type) override;
    void DumpData(const void* data, std::uint64_t size) override;

private:
    // Terminates an initialised engine, then frees factory, processor and module in that order.
    void Release(bool inFromDestructor);

    std::unique_ptr<Platform::DynamicLibrary> mLibrary;
    std::unique_ptr<Processor::IProcessor> mProcessor;
    std::unique_ptr<Processor::IProcessorFactory> mFactory;
    std::string mLibPath;
    std::string mName;
    std::vector<Processor::ParameterInfo> mParameterInfos;
    std::map<std::string, uint32_t> mParameterIndexes;
    bool mInitialized = false;
    Processor::ProcessorInfo mInfo;
};

// Full path of an engine module named by the contents file: an absolute path is kept as it is, a
// relative one is looked up in the search folders of the resources registry except the current
// directory. False when nothing is found.
bool ResolveEngineLibraryPath(const std::string& inPath, std::string& outFullPath);
}
