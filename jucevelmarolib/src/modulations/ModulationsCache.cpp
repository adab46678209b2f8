#include "jucevelmarolib/src/modulations/ModulationsCache.h"

#include "log/CException.h"

namespace Velmaro::JuceVelmaroLib
{
ModulationsCache* ModulationsCache::Create(const xml_tools::Node* /*inNode*/, const std::string& /*inName*/,
                                           DeclarativeUI::UIBuilderContext& /*inContext*/)
{
    throw CException("modulations not available in this build", __FILE__, __LINE__);
}

ModulationsCache::ModulationsCache(DeclarativeUI::IParameterControllerGenerator* inGenerator,
                                   const std::vector<std::uint32_t>& inIds, int inNbParamsPerSlot)
    : IViewControlled(inGenerator, inIds, nullptr), mNbParamsPerSlot(inNbParamsPerSlot)
{
}

ModulationsCache::~ModulationsCache() = default;

std::uint32_t ModulationsCache::GetSlotParamId(int /*inSlot*/, int /*inK*/) const
{
    return 0;
}

int ModulationsCache::GetSourceIndex(int /*inSlot*/)
{
    return 0;
}

int ModulationsCache::GetDestinationIndex(int /*inSlot*/)
{
    return 0;
}

int ModulationsCache::GetNbDestinations()
{
    return -1;
}

bool ModulationsCache::IsSlotUsed(int /*inSlot*/)
{
    return false;
}

int ModulationsCache::FindFirstEmptySlot()
{
    return -1;
}

void ModulationsCache::SetSource(int /*inSlot*/, int /*inIndex*/) {}

void ModulationsCache::SetDestination(int /*inSlot*/, int /*inIndex*/) {}

bool ModulationsCache::SetSlot(int /*inSlot*/, int /*inSourceIndex*/, int /*inDestinationIndex*/)
{
    return false;
}

bool ModulationsCache::ClearSlot(int inSlot)
{
    return SetSlot(inSlot, 0, 0);
}

void ModulationsCache::UpdateView(std::uint32_t /*inParamId*/) {}
} // namespace Velmaro::JuceVelmaroLib
