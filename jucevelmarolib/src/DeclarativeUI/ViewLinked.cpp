/*
 * Keeps a group of parameters linked. The constructor offers a slot that takes single parameters
 * in or out of the link, and it starts every parameter in. Create reads the skin node's mode and
 * builds the object. UpdateView runs when a parameter changes and writes that value to the other
 * parameters. While those writes run, mUpdating is held up by FlagReset, so the echoes they cause
 * return at once. While a preset loads, no parameter is written at all.
 */
#include "jucevelmarolib/src/DeclarativeUI/ViewLinked.h"

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr int kLineUnknownMode = 124;

// Clears the flag on every way out, a throwing controller included: the link must not stay muted.
class FlagReset
{
public:
    explicit FlagReset(bool& ioFlag) : mFlag(ioFlag) { mFlag = true; }
    ~FlagReset() { mFlag = false; }
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    bool& mFlag;
};
} // namespace

ViewLinked::ViewLinked(const std::string& inTitle, IPresetManager* inPresetStore,
                       DeclarativeUI::IParameterControllerGenerator* inGenerator,
                       const std::vector<std::uint32_t>& inIds, bool inIncreasing)
    : ISmartComponentListener(inTitle),
      IViewControlled(inGenerator, inIds, nullptr),
      mPresetStore(inPresetStore),
      mIncreasing(inIncreasing)
{
    // The slot passes (index, on) straight to SetControllerForIndex, which keeps the per-index
    // notified state that IsNotified reads.
    RegisterSlot("Parameter_NotifyIdx", DeclarativeUI::kSignalIntInt,
                 DeclarativeUI::SlotIntInt([this](int inIndex, int inOn) { SetControllerForIndex(inIndex, inOn); }));
    // Every parameter starts with on = 1, so all are linked until the slot turns some off.
    for (int i = 0; i < static_cast<int>(GetParamCount()); ++i)
        SetControllerForIndex(i, 1);
}

ViewLinked::~ViewLinked() = default;

ViewLinked* ViewLinked::Create(const xml_tools::Node* inNode, const std::string& inTitle, IPresetManager* inPresetStore,
                               const DeclarativeUI::UIBuilderContext& inContext)
{
    const DeclarativeUI::ParamAttributes parameters =
        DeclarativeUI::ReadParameterAttributes(inNode, inTitle, inContext);
    // Without a "mode" attribute, or with "notified", the link runs in notified mode. Any other
    // text throws before any object is built.
    bool increasing = false;
    if (const xml_tools::Attribute* mode = DeclarativeUI::GetAttribute("mode", inNode, nullptr))
    {
        const std::string value(mode->value(), mode->value_size());
        if (value == "increasing")
            increasing = true;
        else if (value != "notified")
            throw CException("Unknown mode " + value + " for ViewLinked", "Velmaro::JuceVelmaroLib::ViewLinked::Create",
                             kLineUnknownMode);
    }
    return new ViewLinked(inTitle, inPresetStore, inContext.mGenerator, parameters.mIds, increasing);
}

void ViewLinked::UpdateView(std::uint32_t inParamId)
{
    // Echoes of the link's own SetValue calls end here.
    if (mUpdating)
        return;
    // A preset brings its own values: linking them again would change the preset.
    if (mPresetStore != nullptr && mPresetStore->IsLoading())
        return;
    // The flag is raised only after the preset check. From here on, every exit clears it,
    // including the early return below and a throw from SetValue.
    const FlagReset updating(mUpdating);
    const int index = GetIndexOfParamId(inParamId);
    CLog::Log("gui", CLog::kInfo, "Update view for param ", inParamId, ", (idx:", index, ") on component ", GetName());
    // An id outside the group gives a negative index and is ignored. A parameter taken out of the
    // link drives no other parameter.
    if (index < 0 || !IsNotified(index))
        return;

    const float value = GetParamId(inParamId)->GetValue();
    const int count = static_cast<int>(GetParamCount());
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t id = GetParamIdByIndex(i);
        const float current = GetParamId(id)->GetValue();
        bool follow = false;
        // In notified mode, every other notified parameter whose value differs takes the new
        // value. In increasing mode, later parameters below the value are raised and earlier ones
        // above it are lowered, whatever their notified state. For example, values 0.2, 0.5, 0.8
        // with index 1 set to 0.9 become 0.2, 0.9, 0.9.
        if (!mIncreasing)
            follow = i != index && IsNotified(i) && (current < value || current > value);
        else if (i > index)
            follow = !(value <= current);
        else if (i < index)
            follow = value < current;
        if (follow)
            SetValue(id, value, true);
    }
}
} // namespace Velmaro::JuceVelmaroLib
