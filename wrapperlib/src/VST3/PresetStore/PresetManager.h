#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "wrapperlib/src/Params/IParametersModifier.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"
#include "wrapperlib/src/VST3/PresetStore/PresetParamWrapper.h"

namespace Velmaro
{
namespace WrapperLib
{

// What the store needs of the edit controller that owns it: the ids of the internal parameters
// "PresetLoading", "PresetMode" and "BuildNumber". Their values are set through the store's modifier, which
// for the controller's store is the controller itself.
class IPresetManagerOwner
{
public:
    virtual ~IPresetManagerOwner() = default;
    virtual bool GetInternalParamIdByName(const std::string& inName, uint32& outId) const = 0;
};

// The store as the plug-in framework provides it. The controller builds one with itself as modifier and owner;
// the state code builds short-lived ones without owner, only for their wrapper.
class PresetManager : public JuceVelmaroLib::IPresetManager
{
public:
    // Sound-design mode is on when the resources folders hold "sounddesignmode.txt".
    PresetManager(IParametersModifier* inModifier, IPresetManagerOwner* inOwner);
    ~PresetManager() override;

    PresetParamWrapper* GetParamWrapper() override { return mWrapper; }
    bool IsSoundDesignMode() const override { return mSoundDesignMode; }
    bool IsLoading() const override { return mLoading.load(); }
    // With an owner, also publishes the flag as "PresetLoading" (1.0 / 0.0).
    void SetLoading(bool inLoading) override;
    bool IsSingleMode() const override { return mSingleMode.load(); }
    void SetSingleMode(bool inSingleMode) override { mSingleMode.store(inSingleMode); }
    // With an owner, then publishes the current kind x 0.5 as "PresetMode".
    void SetCurrentPreset(const JuceVelmaroLib::PresetDataId& inId) override;
    // With an owner, the loading flag is raised around the whole load.
    bool Load(const JuceVelmaroLib::PresetData& inRecord) override;
    // With an owner, first sets "BuildNumber" to 0.004.
    bool SaveCurrentAsPreset(const JuceVelmaroLib::PresetData& inTarget) override;

private:
    void SetOwnerParameter(const char* inName, float inValue, int32 inSenderToken);

    IParametersModifier* mModifier;
    IPresetManagerOwner* mOwner;
    PresetParamWrapper* mWrapper; // owned by the base as its parameter wrapper
    bool mSoundDesignMode = false;
    std::atomic<bool> mLoading{false};
    std::atomic<bool> mSingleMode{false};
};

} // namespace WrapperLib
} // namespace Velmaro
