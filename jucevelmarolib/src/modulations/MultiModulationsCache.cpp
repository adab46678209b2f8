#include "jucevelmarolib/src/modulations/MultiModulationsCache.h"

#include "jucevelmarolib/src/DeclarativeUI/ViewLinked.h"
#include "jucevelmarolib/src/modulations/ModulationsCache.h"
#include "log/CException.h"

namespace Velmaro::JuceVelmaroLib
{
MultiModulationsCache* MultiModulationsCache::Create(const xml_tools::Node* /*inNode*/, const std::string& /*inName*/,
                                                     IPresetManager* /*inPresetStore*/,
                                                     DeclarativeUI::UIBuilderContext& /*inContext*/)
{
    throw CException("multimodulations not available in this build", __FILE__, __LINE__);
}

MultiModulationsCache::MultiModulationsCache(const std::string& /*inName*/, IPresetManager* inPresetStore,
                                             DeclarativeUI::IParameterControllerGenerator* /*inGenerator*/,
                                             std::vector<std::unique_ptr<ModulationsCache>> inCaches)
    : mPresetManager(inPresetStore)
{
    for (auto& cache : inCaches)
        mEntries.push_back({true, std::move(cache)});
}

MultiModulationsCache::~MultiModulationsCache() = default;

ModulationsCache* MultiModulationsCache::GetActiveCache() const
{
    return nullptr;
}

std::vector<ModulationsCache*> MultiModulationsCache::GetCaches() const
{
    return {};
}

void MultiModulationsCache::SetActiveCache(int /*inIndex*/, int /*inValue*/) {}
} // namespace Velmaro::JuceVelmaroLib
