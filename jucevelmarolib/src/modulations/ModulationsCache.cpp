/*
 * Builds a modulation matrix view from a "modulations" skin node and translates between its
 * consecutive parameter ids and (slot, role) pairs. Create checks the slot count and the first
 * parameter id, then passes the constructor a run of consecutive ids; the constructor binds them
 * and derives the slot count from them. Value reads and writes go through SlotController's range
 * check and turn a normalized parameter value into a list index and back. UpdateView maps an
 * incoming id back to its slot and emits the source or destination signal.
 */
#include "jucevelmarolib/src/modulations/ModulationsCache.h"

#include <algorithm>
#include <cstdint>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "log/CException.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
// Far beyond any engine's matrix; keeps a typing slip in a skin from binding millions of parameters.
constexpr int kModulationsMaxSlots = 4096;
} // namespace

ModulationsCache* ModulationsCache::Create(const xml_tools::Node* inNode, const std::string& inName,
                                           DeclarativeUI::UIBuilderContext& inContext)
{
    if (inNode == nullptr)
        throw CException("Node (modulations) required not defined ", __FILE__, __LINE__);
    const xml_tools::Attribute* slotsAttribute = inNode->first_attribute("nb-slots");
    XML_REQUIRED_ATTRIBUTE(slotsAttribute, "nb-slots");
    const std::string slotsText = DeclarativeUI::AttributeText(slotsAttribute);
    // A negative count becomes 0, which passes the range check and builds an empty matrix.
    const int nbSlots = std::max(DeclarativeUI::ReadLeadingInt(slotsText), 0);
    if (nbSlots > kModulationsMaxSlots)
        throw CException("Attribute nb-slots out of range in node " + inName + ": " + slotsText, __FILE__, __LINE__);

    bool quantize = false;
    if (const xml_tools::Attribute* quantizeAttribute = inNode->first_attribute("quantize"))
        quantize = xml_tools::GetBoolAttribute(quantizeAttribute, inName);
    // This count fixes how many ids are bound and how GetSlotParamId and UpdateView split an id
    // into slot and role.
    const int paramsPerSlot = quantize ? 4 : 3;

    const DeclarativeUI::ParamAttributes parameters = DeclarativeUI::ReadParameterAttributes(inNode, inName, inContext);
    // An empty name means the node has no parameter attribute; otherwise the named parameter was
    // not found.
    if (parameters.mId == DeclarativeUI::kNoParamId)
    {
        if (parameters.mName.empty())
            throw CException("No parameter attribute for node " + inName, __FILE__, __LINE__);
        throw CException("Param id not found " + parameters.mName, __FILE__, __LINE__);
    }
    // At most 4096 × 4 = 16384, so the product cannot overflow; for example, nb-slots 8 without
    // quantize gives 24 ids.
    const auto count = static_cast<std::uint32_t>(nbSlots * paramsPerSlot);
    // The last id must stay below the "no parameter" id.
    if (count > DeclarativeUI::kNoParamId - parameters.mId)
        throw CException("Param id out of range for node " + inName + ": " + std::to_string(parameters.mId), __FILE__,
                         __LINE__);

    // Ids are consecutive: with a first id of 500 and 3 per slot, slot 2's destination is 500 + 2
    // × 3 + 1 = 507.
    std::vector<std::uint32_t> ids;
    ids.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        ids.push_back(parameters.mId + i);
    return new ModulationsCache(inContext.mGenerator, ids, paramsPerSlot);
}

ModulationsCache::ModulationsCache(DeclarativeUI::IParameterControllerGenerator* inGenerator,
                                   const std::vector<std::uint32_t>& inIds, int inNbParamsPerSlot)
    : IViewControlled(inGenerator, nullptr), mNbParamsPerSlot(inNbParamsPerSlot)
{
    // A matrix without slots binds nothing, and is still a valid (empty) view.
    if (!inIds.empty())
        Init(inIds);
    RegisterSignal("OneDestinationChanged", DeclarativeUI::kSignalInt, &mDestinationChanged);
    RegisterSignal("OneSourceChanged", DeclarativeUI::kSignalInt, &mSourceChanged);
    // Integer division after Init: 24 bound ids at 3 per slot give 8 slots, and an empty id list
    // gives 0.
    mNbSlots = mNbParamsPerSlot > 0 ? static_cast<int>(GetParamCount()) / mNbParamsPerSlot : 0;
}

ModulationsCache::~ModulationsCache() = default;

std::uint32_t ModulationsCache::GetSlotParamId(int inSlot, int inK) const
{
    return GetParamIdByIndex(inSlot * mNbParamsPerSlot + inK);
}

IParameterController* ModulationsCache::SlotController(int inSlot, int inK) const
{
    // The role is checked too, since a role past the slot's size would land on the next slot's
    // parameters.
    if (inSlot < 0 || inSlot >= mNbSlots || inK < 0 || inK >= mNbParamsPerSlot)
    {
        GetParamIdByIndex(inSlot * mNbParamsPerSlot + inK); // logs the miss
        return nullptr;
    }
    return FindController(GetSlotParamId(inSlot, inK));
}

int ModulationsCache::ReadIndex(int inSlot, int inK) const
{
    IParameterController* controller = SlotController(inSlot, inK);
    if (controller == nullptr)
        return 0;
    const int count = controller->GetItemCount();
    if (count < 1)
        return 0;
    // The normalized value spreads the list over 0..1. With 5 items, 0.5 gives 2.5 and index 2,
    // 0.75 gives index 3, and 1.0 gives 5, which is held at 4. The negated test also sends NaN to
    // 0.
    const float position = static_cast<float>(count) * controller->GetValue();
    if (!(position > 0.0f))
        return 0;
    if (position >= static_cast<float>(count - 1))
        return count - 1;
    return static_cast<int>(position);
}

void ModulationsCache::WriteIndex(int inSlot, int inK, int inIndex)
{
    IParameterController* controller = SlotController(inSlot, inK);
    if (controller == nullptr)
        return;
    const int last = controller->GetItemCount() - 1;
    // An index outside the list would send a value outside 0..1 to the host.
    const int index = std::clamp(inIndex, 0, std::max(last, 0));
    // This is the inverse of ReadIndex: index 2 of 5 items is written as 2 / 4 = 0.5, which reads
    // back as 2. A one-item or empty list always writes 0.
    const float value = last > 0 ? static_cast<float>(index) / static_cast<float>(last) : 0.0f;
    // The gesture brackets the parameter written, so that the host records the right one.
    controller->BeginEdit();
    controller->SetValue(value, true);
    controller->EndEdit();
}

int ModulationsCache::GetSourceIndex(int inSlot)
{
    return ReadIndex(inSlot, 0);
}

int ModulationsCache::GetDestinationIndex(int inSlot)
{
    return ReadIndex(inSlot, 1);
}

int ModulationsCache::GetNbDestinations()
{
    if (mNbSlots < 1)
        return -1;
    // Only slot 0's destination controller is asked; the result is also -1 when that controller is
    // not found.
    IParameterController* controller = SlotController(0, 1);
    return controller != nullptr ? controller->GetItemCount() : -1;
}

bool ModulationsCache::IsSlotUsed(int inSlot)
{
    IParameterController* source = SlotController(inSlot, 0);
    IParameterController* destination = SlotController(inSlot, 1);
    if (source == nullptr || destination == nullptr)
        return false;
    // A slot with both values at 0 counts as empty, which is what ClearSlot writes, so
    // FindFirstEmptySlot finds a cleared slot again. A slot out of range reads as unused.
    return source->GetValue() != 0.0f || destination->GetValue() != 0.0f;
}

int ModulationsCache::FindFirstEmptySlot()
{
    for (int slot = 0; slot < mNbSlots; ++slot)
    {
        if (!IsSlotUsed(slot))
            return slot;
    }
    return -1;
}

void ModulationsCache::SetSource(int inSlot, int inIndex)
{
    WriteIndex(inSlot, 0, inIndex);
}

void ModulationsCache::SetDestination(int inSlot, int inIndex)
{
    WriteIndex(inSlot, 1, inIndex);
}

bool ModulationsCache::SetSlot(int inSlot, int inSourceIndex, int inDestinationIndex)
{
    if (inSlot < 0 || inSlot >= mNbSlots)
        return false;
    SetSource(inSlot, inSourceIndex);
    SetDestination(inSlot, inDestinationIndex);
    return true;
}

bool ModulationsCache::ClearSlot(int inSlot)
{
    return SetSlot(inSlot, 0, 0);
}

void ModulationsCache::UpdateView(std::uint32_t inParamId)
{
    // With a first id of 1000 and 3 per slot, id 1007 gives offset 7, slot 2, role 1 and emits
    // OneDestinationChanged(2). Amount and quantize roles emit nothing, nor do ids before the
    // first slot or past the last one.
    if (!mNotificationsEnabled || mNbSlots < 1)
        return;
    const std::uint32_t first = GetParamIdByIndex(0);
    if (inParamId < first)
        return;
    const std::uint32_t offset = inParamId - first;
    const auto perSlot = static_cast<std::uint32_t>(mNbParamsPerSlot);
    const std::uint32_t slot = offset / perSlot;
    if (slot >= static_cast<std::uint32_t>(mNbSlots))
        return;
    const std::uint32_t role = offset % perSlot;
    if (role == 0)
        mSourceChanged(static_cast<int>(slot));
    else if (role == 1)
        mDestinationChanged(static_cast<int>(slot));
}
} // namespace Velmaro::JuceVelmaroLib
