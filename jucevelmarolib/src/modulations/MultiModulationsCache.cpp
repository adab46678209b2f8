/*
 * Builds the skin's set of modulation matrices, one ModulationsCache per item of an optional
 * "array" element, and ties them together so that each slot parameter of every matrix shares one
 * ViewLinked. The constructor first checks that all matrices have the same slot count and
 * parameters per slot, then builds the links. SetActiveCache chooses the matrix that is shown. It
 * sets each entry's active flag and notifications, and switches each link's controller for that
 * matrix index. The destructor removes the links before the matrices they listen to.
 */
#include "jucevelmarolib/src/modulations/MultiModulationsCache.h"

#include <utility>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/DeclarativeUI/ViewLinked.h"
#include "jucevelmarolib/src/modulations/ModulationsCache.h"
#include "log/CException.h"

namespace Velmaro::JuceVelmaroLib
{
// Without an "array" child, the element itself is the only item and has no aliases, which gives
// exactly one matrix. Each item must hold a "modulations" child, or the macro rejects it. The
// caller owns the returned object.
MultiModulationsCache* MultiModulationsCache::Create(const xml_tools::Node* inNode, const std::string& inName,
                                                     IPresetManager* inPresetStore,
                                                     DeclarativeUI::UIBuilderContext& inContext)
{
    if (inNode == nullptr)
        throw CException("Node (multimodulations) required not defined ", __FILE__, __LINE__);
    // The aliases of the array stay local to this element.
    DeclarativeUI::UIBuilderContext local = inContext;
    DeclarativeUI::AliasList items;
    if (const xml_tools::Node* array = inNode->first_node("array"))
        items = DeclarativeUI::ReplaceNodeGetListOfAliasMap(array, local.mNumericConstants);
    else
        items.emplace_back(DeclarativeUI::AliasMap{}, inNode);

    std::vector<std::unique_ptr<ModulationsCache>> caches;
    caches.reserve(items.size());
    for (const auto& [aliases, node] : items)
    {
        // Each item's aliases go into the local copy's string constants before that item's matrix
        // is built, so the caller's context is never changed.
        DeclarativeUI::ReplaceConstants(aliases, local.mStringConstants);
        const xml_tools::Node* modulations = node->first_node("modulations");
        XML_REQUIRED_NODE(modulations, "modulations");
        caches.emplace_back(ModulationsCache::Create(modulations, "Modulations", local));
    }
    return new MultiModulationsCache(inName, inPresetStore, inContext.mGenerator, std::move(caches));
}

MultiModulationsCache::MultiModulationsCache(const std::string& inName, IPresetManager* inPresetStore,
                                             DeclarativeUI::IParameterControllerGenerator* inGenerator,
                                             std::vector<std::unique_ptr<ModulationsCache>> inCaches)
    : mPresetManager(inPresetStore)
{
    if (inCaches.empty() || inCaches.front() == nullptr)
        throw CException("One ModulationCache is mandatory", __FILE__, __LINE__);
    // The first matrix sets the shape that every other matrix must match.
    const int paramsPerSlot = inCaches.front()->GetNbParamsPerSlot();
    const int nbSlots = inCaches.front()->GetNbSlots();
    // A slot needs room for at least a source, a destination and an amount.
    if (paramsPerSlot <= 2)
        throw CException("Modulations parameters should be stored with src / dest / amount", __FILE__, __LINE__);
    mEntries.reserve(inCaches.size());
    for (auto& cache : inCaches)
    {
        // A matrix of another shape would tie one slot's parameter to another slot's.
        if (cache == nullptr || cache->GetNbSlots() != nbSlots || cache->GetNbParamsPerSlot() != paramsPerSlot)
            throw CException("All ModulationCache should have the same size", __FILE__, __LINE__);
        // Every entry starts active, so GetActiveCache returns the first matrix until
        // SetActiveCache is called.
        mEntries.push_back({true, std::move(cache)});
    }

    // There is one link per slot and parameter pair, in slot-major order. For example, 8 slots of
    // 4 parameters give 32 links, and slot 2's parameter 1 is link 9, named inName +
    // "_Slot2_Param1".
    mLinks.reserve(static_cast<std::size_t>(nbSlots) * static_cast<std::size_t>(paramsPerSlot));
    for (int slot = 0; slot < nbSlots; ++slot)
    {
        for (int k = 0; k < paramsPerSlot; ++k)
        {
            // The ids follow mEntries' order, so position i in a link's list is matrix i. This is
            // the index SetActiveCache passes to SetControllerForIndex.
            std::vector<std::uint32_t> ids;
            ids.reserve(mEntries.size());
            for (const ModulationsCacheEntry& entry : mEntries)
                ids.push_back(entry.mCache->GetSlotParamId(slot, k));
            mLinks.push_back(
                std::make_unique<ViewLinked>(inName + "_Slot" + std::to_string(slot) + "_Param" + std::to_string(k),
                                             mPresetManager, inGenerator, ids, false));
        }
    }
}

MultiModulationsCache::~MultiModulationsCache()
{
    // The links listen to the matrices' parameters: they go first.
    mLinks.clear();
    mEntries.clear();
}

ModulationsCache* MultiModulationsCache::GetActiveCache() const
{
    for (const ModulationsCacheEntry& entry : mEntries)
    {
        if (entry.mActive)
            return entry.mCache.get();
    }
    return nullptr;
}

// Non-owning pointers in matrix order, including the inactive ones.
std::vector<ModulationsCache*> MultiModulationsCache::GetCaches() const
{
    std::vector<ModulationsCache*> caches;
    caches.reserve(mEntries.size());
    for (const ModulationsCacheEntry& entry : mEntries)
        caches.push_back(entry.mCache.get());
    return caches;
}

// A nonzero value first deactivates and mutes every matrix, then a positive value activates the
// indexed one. A zero value only turns off the indexed matrix and leaves the others as they are.
// With three matrices, (2, 1) leaves only matrix 2 active, while (2, 0) turns off matrix 2 alone.
// A negative value leaves all of them inactive.
void MultiModulationsCache::SetActiveCache(int inIndex, int inValue)
{
    if (inValue != 0)
    {
        for (ModulationsCacheEntry& entry : mEntries)
        {
            entry.mActive = false;
            entry.mCache->SetNotificationsEnabled(false);
        }
    }
    if (inIndex >= 0 && static_cast<std::size_t>(inIndex) < mEntries.size())
    {
        ModulationsCacheEntry& entry = mEntries[static_cast<std::size_t>(inIndex)];
        entry.mActive = inValue > 0;
        entry.mCache->SetNotificationsEnabled(inValue > 0);
    }
    // Out of range, each link logs the miss and changes nothing.
    for (const auto& link : mLinks)
        link->SetControllerForIndex(inIndex, inValue > 0 ? 1 : 0);
}
} // namespace Velmaro::JuceVelmaroLib
