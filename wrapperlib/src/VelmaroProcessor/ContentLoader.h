#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "basictools/MultiThreadLoader.h"
#include "wrapperlib/src/Params/ParameterDescriptor.h"

namespace Velmaro::WrapperLib
{
// Reads the processor contents file (engine instances, item lists, the host-visible and internal
// parameter tables) into ProcessorDescriptors and ParameterDescriptors, once per process through
// MultiThreadLoader::Load.
//
// The file is outside input: besides the content errors it reports, the read refuses files that
// would expand into more parameters, elements or list and data bytes than the limits below, so a
// hostile or broken file ends in a logged error, never in a hang or a runaway allocation.
class ContentLoader : public MultiThreadLoader
{
public:
    using Node = rapidxml::xml_node<char>;

    // Texts and engine values of one named item list.
    struct ItemList
    {
        std::vector<std::string> mItems;
        std::vector<int32> mProcessorValues;
    };
    using ItemLists = std::map<std::string, ItemList>;

    enum class TableKind
    {
        kVst,
        kInternal
    };

    // (id, descriptor); id -1 asks for the next free id.
    using ParamEntry = std::pair<int32, ParameterDescriptor>;

    // The attributes a "param" element may carry, in their canonical order.
    enum ParamAttribute
    {
        kAttrParamId,
        kAttrName,
        kAttrProcessorInstance,
        kAttrProcessorParamName,
        kAttrUnit,
        kAttrResetable,
        kAttrResetValNorm,
        kAttrDefaultValNorm,
        kAttrDefaultItem,
        kAttrMidiAssignable,
        kAttrIgnoreOnLoad,
        kAttrResetOnLoad,
        kAttrNotSetModified,
        kAttrSendAtEndLoading,
        kAttrSingleId,
        kAttrDataSize,
        kAttrDataType,
        kAttrDataDefault,
        kAttrVstUnitId,
        kAttrBypass,
        kAttrAutomatable,
        kAttrMidiCC,
        kAttrMapping,
        kAttrMappingMin,
        kAttrMappingMax,
        kAttrSavedInState,
        kAttrSavedInPreset,
        kAttrSavedInPrefFile,
        kAttrTransmittedToProcessor,
        kParamAttributeCount
    };
    static const std::array<const char*, kParamAttributeCount> kParamAttributeNames;

    // Limits of one read.
    static constexpr std::size_t kMaxVstParams = 50000;
    static constexpr std::size_t kMaxInternalParams = 10000;
    // Elements, attributes and block instances visited while the tables are expanded.
    static constexpr std::size_t kMaxElementVisits = 2000000;
    // Bytes held by list items and data defaults, copies included.
    static constexpr std::size_t kMaxContentBytes = 64u * 1024u * 1024u;

    ContentLoader();
    ~ContentLoader() override = default;

    // Reads the file named by the content path. 0 on success, 3 on failure; never throws.
    unsigned Parse() override;

    // Element readers; they throw CException (or a standard exception) on content errors.
    void ReadProcessor(const Node* inNode);
    void ReadParamsTags(std::vector<ParamEntry>& outParams, const Node* inNode, const ItemLists& inItemLists,
                        TableKind inKind, const std::string& inPrefix);
    ParamEntry ReadParam(const Node* inNode, const ItemLists& inItemLists, TableKind inKind,
                         const std::string& inPrefix);
    void ReadItemLists(const Node* inNode, const ItemLists& inItemLists, ParameterDescriptor& ioDescriptor);
    static void ReadVersion(const Node* inRoot, uint8_t& outMajor, uint8_t& outMinor, uint8_t& outPatch);

    // Moves the working table into ParameterDescriptors: ids must run from 0 without gaps and names
    // must be unique across both tables (ioNames is shared by the two calls of one read).
    void CheckParamIds(bool inIsVst, std::set<std::string>& ioNames);

    static const char* GetKindName(TableKind inKind);

protected:
    struct Limits
    {
        std::size_t mVstParams = kMaxVstParams;
        std::size_t mInternalParams = kMaxInternalParams;
        std::size_t mElementVisits = kMaxElementVisits;
        std::size_t mContentBytes = kMaxContentBytes;
    };
    Limits mLimits;

private:
    // Reads everything below the root; throws on the first content error.
    void ReadContents();
    void ReadTable(const Node* inRoot, TableKind inKind, std::set<std::string>& ioNames);
    // The closing steps that run whatever the read gave.
    unsigned CloseTables(unsigned inResult);

    void ChargeVisits(std::size_t inCount);
    void ChargeBytes(std::size_t inCount);

    std::map<int32, ParameterDescriptor> mWorkingTable;
    ItemLists mItemLists;

    std::size_t mParamsRead = 0;
    std::size_t mElementVisits = 0;
    std::size_t mContentBytes = 0;
};
}
