#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "log/CSingleton.h"
#include "wrapperlib/src/Params/ParameterDescriptor.h"

namespace Velmaro::WrapperLib
{
// The process-wide descriptor tables: host-visible ("VST", id = index) and internal
// (id = 0x80000000 | index). Filled once per process by the contents reader, then only read,
// except for the engine bindings, which every plug-in instance writes when its engine is set up.
class ParameterDescriptors : public CSingleton<ParameterDescriptors>
{
public:
    static constexpr std::size_t kVstReserve = 52048;
    static constexpr std::size_t kInternalReserve = 10000;

    // The descriptor of an id of either kind; an unknown id logs and gives the fallback descriptor
    // (empty name).
    const ParameterDescriptor& GetDescriptor(const uint32& inId) const;

    // Index of the first MIDI CC helper in the VST table; -1 (asserted) until the helpers are added.
    int32 GetFirstMIDICCHelperVstIndex() const;

    void AddVstDescriptor(const ParameterDescriptor& descriptor, bool isMidiHelper);
    void AddVstDescriptor(ParameterDescriptor&& descriptor, bool isMidiHelper);
    void AddInternalDescriptor(const ParameterDescriptor& descriptor);

    // Records (processor index, engine parameter index) -> id, whatever follows, then stores the
    // engine index in the descriptor when it exists and belongs to that processor. Calls are
    // serialised; a call that changes nothing writes nothing, so instances that bind the same tables
    // never disturb readers of the other instances.
    bool SetDescriptorPlugInsBinding(uint32 inId, int32 processorIndex, int32 engineParamIndex);
    // The parameter bound to an engine parameter. Takes no lock (audio and working threads).
    bool GetBoundParamId(int32 processorIndex, int32 engineParamIndex, uint32& outId) const;

    // ---- read directly by their users
    std::vector<ParameterDescriptor> mVstParamDescriptors;
    // VST3 MIDI controller number -> id of the parameter that stands for it.
    std::map<int32, uint32> mReservedControllers;
    std::vector<ParameterDescriptor> mInternalParamDescriptors;
    ParameterDescriptor mFallbackDescriptor;
    int32 mFirstMIDIHelper = -1;
    // Major, minor, patch of the contents file; 255 until read.
    std::array<uint8_t, 3> mVersion{{255, 255, 255}};
    // Parameter name -> id; a later equal name replaces an earlier one.
    std::map<std::string, uint32> mParamNames;
    // (processor index, engine parameter index), compared as unsigned numbers -> parameter id. Another
    // instance may rewrite an entry while the audio and working threads read it.
    std::map<std::pair<uint32, uint32>, SharedUInt32> mPlugInsBindings;

    ~ParameterDescriptors() override = default;

private:
    friend class CSingleton<ParameterDescriptors>;
    ParameterDescriptors();

    // Null and logged (with `method`) when the id names no descriptor.
    ParameterDescriptor* Find(uint32 inId, const char* method);
    const ParameterDescriptor* Find(uint32 inId, const char* method) const;

    std::mutex mBindingMutex;
};
}
