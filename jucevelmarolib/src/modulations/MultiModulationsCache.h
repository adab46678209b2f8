#pragma once

#include <memory>
#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
class IPresetManager;
class ModulationsCache;
class ViewLinked;

// One matrix of the shared cache and whether the modulation widgets show it.
struct ModulationsCacheEntry
{
    bool mActive = true;
    std::unique_ptr<ModulationsCache> mCache;
};

// The skin's shared "multimodulations": one cache per matrix, kept equal slot parameter by slot parameter
// through links, with the active matrix the widgets show and edit. UI thread only.
class MultiModulationsCache
{
public:
    // Throws CException.
    static MultiModulationsCache* Create(const xml_tools::Node* inNode, const std::string& inName,
                                         IPresetManager* inPresetStore, DeclarativeUI::UIBuilderContext& inContext);

    // Takes the caches. Throws CException for none, fewer than three parameters per slot, or a mismatch.
    MultiModulationsCache(const std::string& inName, IPresetManager* inPresetStore,
                          DeclarativeUI::IParameterControllerGenerator* inGenerator,
                          std::vector<std::unique_ptr<ModulationsCache>> inCaches);
    virtual ~MultiModulationsCache();
    MultiModulationsCache(const MultiModulationsCache&) = delete;
    MultiModulationsCache& operator=(const MultiModulationsCache&) = delete;

    // The first active matrix, nullptr when none is.
    ModulationsCache* GetActiveCache() const;
    std::vector<ModulationsCache*> GetCaches() const;
    void SetActiveCache(int inIndex, int inValue);

    const std::vector<std::unique_ptr<ViewLinked>>& GetLinks() const { return mLinks; }

private:
    IPresetManager* mPresetManager;
    std::vector<ModulationsCacheEntry> mEntries;
    std::vector<std::unique_ptr<ViewLinked>> mLinks;
};
} // namespace Velmaro::JuceVelmaroLib
