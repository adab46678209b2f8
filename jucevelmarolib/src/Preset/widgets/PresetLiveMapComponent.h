#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class UIBuilder;
}

namespace Velmaro::JuceVelmaroLib
{
class Button;
class PresetLoaderComponent;
class SCList;

// One row of a live map: an item of one of its lists and the preset slot inside that item.
struct LiveMapRow
{
    std::uint32_t mLiveMapIdx = 0;
    SCList* mList = nullptr;
    std::int32_t mIndexInList = 0;
    // The item itself when it is a button, which then shows whether the row is current.
    Button* mItemButton = nullptr;
    PresetLoaderComponent* mPresetLoader = nullptr;
    DeclarativeUI::SmartComponent* mModeComponent = nullptr;
    DeclarativeUI::SmartComponent* mIdComponent = nullptr;
};

// The skin's "presetlivemap": the items of its lists "<name>_List_1", "_2", ... form one ordered map of
// preset slots that a player steps through with "<name>_Next" and "<name>_Previous". The slots' presets and
// the current row are kept in a file of the user data folder between two openings of the editor.
class PresetLiveMapComponent : public DeclarativeUI::SmartComponent, public IPresetManager::IListener
{
public:
    static constexpr const char* kFileName = "plugin.preflivemap.xml";

    // Neither the store nor the lists are owned; the store may be null (nothing is looked up or loaded).
    PresetLiveMapComponent(const std::string& inName, IPresetManager* inStore, int inListCount, int inExpectedRows,
                           bool inLoadOnActive);
    // Writes the file, but only when the file was read (or found missing) at the end of the build: a skin
    // that failed part-way never replaces the player's map with empty rows.
    ~PresetLiveMapComponent() override;
    PresetLiveMapComponent(const PresetLiveMapComponent&) = delete;
    PresetLiveMapComponent& operator=(const PresetLiveMapComponent&) = delete;

    // Throws CException for a bad attribute or a missing preset store.
    static PresetLiveMapComponent* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                          DeclarativeUI::UIBuilder& inBuilder);

    // Finds and wires the rows, then reads the file. Throws CException for a list, slot or row count the
    // skin lacks.
    void UpdateAfterChildrenLoading() override;

    void OnPresetsChanged() override { ReloadAllPopups(); }
    void OnCurrentPresetChanged() override {}
    void OnPresetModified(const PresetDataId& /*inId*/) override {}

    // Neither throws; a failure is logged and answered false.
    bool LoadFromFile(const std::string& inPath);
    bool SaveToFile(const std::string& inPath);
    // What the map holds (current row, each row's bank and preset), to see whether the user changed it.
    std::string MapContents() const;

    void SelectNext();
    void SelectPrevious();
    void OnRowBecomesActive(const std::string& inListName, int inIndex);
    void OnRowClean(const std::string& inListName, int inIndex);
    void OnPresetChanged(const std::string& inLoaderName);
    void OnPresetLoaderOpenPopup(const std::string& inLoaderName);
    void ReloadAllPopups();

    // The row index, from 0 to the row count (past the last row: none is current).
    int GetCurrentIndex() const { return mCurrentIdx; }
    const std::vector<LiveMapRow>& GetRows() const { return mRows; }

    // The file in the "tmp" folder of the user data folder, the folder made when missing; empty, with an
    // error logged, when there is no user data folder to hold it.
    static std::string DefaultFilePath();

private:
    LiveMapRow* FindRow(const std::string& inListName, int inIndex);
    void UpdateRowMode(std::size_t inIndex);
    void Connect(DeclarativeUI::Signals& inSource, const std::string& inSignal, const std::string& inSlot,
                 const std::string& inError);

    IPresetManager* mPresetManager;
    bool mLoadOnActive;
    int mListCount;
    int mExpectedRows;
    std::vector<LiveMapRow> mRows;
    int mCurrentIdx = 0;
    Button* mPreviousButton = nullptr;
    Button* mNextButton = nullptr;
    // Where the build read the map; empty until then (nothing is saved).
    std::string mFilePath;
    // The map as read when the file on disk could not be read: until the user changes the map, that file is
    // left alone. Empty while the file is ours to write.
    std::string mKeptUnreadable;
};
} // namespace Velmaro::JuceVelmaroLib
