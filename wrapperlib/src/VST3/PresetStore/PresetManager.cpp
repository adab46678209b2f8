/*
 * Implements the framework's preset store on top of IPresetManager. The constructor builds a
 * PresetParamWrapper over the same modifier and hands it to the base. The overrides then report
 * store events to the owner as internal parameters: the loading flag, the kind of the current
 * preset and the value set before saving. Each report looks up the parameter's id by name through
 * the owner. It is skipped without a word when there is no owner, no modifier or no such name, so
 * owner-less stores built only for their wrapper publish nothing.
 */
#include "wrapperlib/src/VST3/PresetStore/PresetManager.h"

#include "log/Resources.h"
#include "wrapperlib/src/Params/InternalParamIds.h"

namespace Velmaro
{
namespace WrapperLib
{

PresetManager::PresetManager(IParametersModifier* inModifier, IPresetManagerOwner* inOwner)
    : mModifier(inModifier), mOwner(inOwner), mWrapper(new PresetParamWrapper(this, inModifier))
{
    // From here the base owns the wrapper, and mWrapper is only a typed alias for GetParamWrapper.
    mPresetParamWrapper = mWrapper;
    std::string path;
    mSoundDesignMode = Resources::GetInstance()->FindFile("sounddesignmode.txt", path);
}

PresetManager::~PresetManager()
{
    // The base deletes the wrapper; nothing may use it from here on.
    mWrapper = nullptr;
}

void PresetManager::SetOwnerParameter(const char* inName, float inValue, int32 inSenderToken)
{
    if (mOwner == nullptr || mModifier == nullptr)
        return;
    uint32 id = 0;
    // A contents file without this parameter simply does without it.
    if (!mOwner->GetInternalParamIdByName(inName, id))
        return;
    mModifier->SetInternalValue(id, sizeof(float), &inValue, inSenderToken);
}

void PresetManager::SetLoading(bool inLoading)
{
    mLoading.store(inLoading);
    SetOwnerParameter("PresetLoading", inLoading ? 1.0f : 0.0f, kTokenInternal);
}

void PresetManager::SetCurrentPreset(const JuceVelmaroLib::PresetDataId& inId)
{
    IPresetManager::SetCurrentPreset(inId);
    // The mode is read after the base has stored the new id, so the published value belongs to the
    // new preset; mode 2, for example, publishes 1.0.
    SetOwnerParameter("PresetMode", static_cast<float>(GetCurrentPresetCopy().mMode) * 0.5f, kTokenPresetLoad);
}

bool PresetManager::Load(const JuceVelmaroLib::PresetData& inRecord)
{
    // Without an owner the loading flag is never raised, so IsLoading stays false during this
    // load.
    if (mOwner == nullptr)
        return IPresetManager::Load(inRecord);

    // Lowering the flag in a destructor keeps it from staying raised when the base Load returns
    // early or throws.
    struct Scope
    {
        PresetManager& manager;
        explicit Scope(PresetManager& m) : manager(m) { manager.SetLoading(true); }
        ~Scope() { manager.SetLoading(false); }
    } scope(*this);
    return IPresetManager::Load(inRecord);
}

bool PresetManager::SaveCurrentAsPreset(const JuceVelmaroLib::PresetData& inTarget)
{
    SetOwnerParameter("BuildNumber", 0.004f, kTokenInternal);
    return IPresetManager::SaveCurrentAsPreset(inTarget);
}

} // namespace WrapperLib
} // namespace Velmaro
