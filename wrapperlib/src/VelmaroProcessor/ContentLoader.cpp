/*
 * Reads a processor contents XML file into the process-wide parameter tables. Parse is the entry
 * point: it runs ReadContents under a catch-all, clears the read's working state, then always runs
 * CloseTables, so any throw from a reader ends as kResultFailed. ReadContents reads the root
 * version, the processors, the named item lists and then the vst and internal tables, in that
 * order, because params refer to processors and lists by name. ReadParamsTags recurses through
 * param and block elements into ReadParam and ReadItemLists, and CheckParamIds hands each finished
 * table to ParameterDescriptors. ChargeVisits and ChargeBytes count the whole read against mLimits
 * and throw once it grows too large.
 */
#include "wrapperlib/src/VelmaroProcessor/ContentLoader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "basictools/xml_tools.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "log/CTiming.h"
#include "mappingtools/Mapping.h"
#include "platform/NumberText.h"
#include "platform/StdErrors.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VelmaroProcessor/ParamTableChecks.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessorDescriptors.h"

namespace Velmaro::WrapperLib
{
namespace
{
constexpr const char* kCategory = "description";
// Applies only to an item written with its own text attribute, which ReadItemLists checks before
// appending it.
constexpr std::size_t kMaxItemLength = 256;
// What one list item costs besides its text.
constexpr std::size_t kItemOverhead = sizeof(std::string) + sizeof(int32);

using Attribute = rapidxml::xml_attribute<char>;

// Each validation failure in this file throws this, carrying the throw site's file and line; Parse
// catches it and turns it into kResultFailed.
#define CONTENT_ERROR(text) ::Velmaro::CException((text), __FILE__, __LINE__)

// Built from pointer and size, so it does not need the parser's name to be terminated.
std::string NameOf(const ContentLoader::Node* inNode)
{
    return std::string(inNode->name(), inNode->name_size());
}

std::string ValueOf(const Attribute* inAttribute)
{
    return std::string(inAttribute->value(), inAttribute->value_size());
}

// The enum value indexes kParamAttributeNames, so the enum and that array must stay in the same
// order; only the first attribute of that name counts.
const Attribute* FindAttribute(const ContentLoader::Node* inNode, ContentLoader::ParamAttribute inAttribute)
{
    return inNode->first_attribute(ContentLoader::kParamAttributeNames[inAttribute]);
}

// The C conversions: a leading number, 0 when there is none. Out-of-range integers are clamped
// rather than left undefined.
int32 ToInt(const std::string& inText)
{
    // Base 10, trailing text ignored: "12abc" gives 12, "abc" gives 0, and "5000000000" gives
    // INT32_MAX.
    const long long value = std::strtoll(inText.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32>(value);
}

float ToFloat(const std::string& inText)
{
    // Any status other than Ok yields 0.0f, the same value as a written zero; the double is then
    // narrowed to float.
    double value = 0.0;
    if (Platform::ParseDouble(inText.c_str(), value) != Platform::ParseStatus::Ok)
        return 0.0f;
    return static_cast<float>(value);
}

int32 IntAttribute(const Attribute* inAttribute)
{
    return ToInt(ValueOf(inAttribute));
}

float FloatAttribute(const Attribute* inAttribute)
{
    return ToFloat(ValueOf(inAttribute));
}

// A float truncated toward zero, kept inside the int32 range.
int32 TruncateToInt(float inValue)
{
    // NaN is the only value unequal to itself, and it maps to 0. Otherwise the value is truncated:
    // 3.9 gives 3 and -3.9 gives -3.
    if (!(inValue == inValue))
        return 0;
    // The float literal rounds up to 2^31, so every float at or above it clamps to INT32_MAX
    // before the cast could go out of range.
    if (inValue >= 2147483647.0f)
        return INT32_MAX;
    if (inValue <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32>(inValue);
}

// A prefixed name: prefix + "_" + name, the prefix alone for an empty name.
std::string Prefixed(const std::string& inPrefix, const std::string& inName)
{
    // Examples: ("Osc", "Gain") gives "Osc_Gain", ("", "Gain") gives "Gain", and ("Osc1", "")
    // gives "Osc1".
    if (inPrefix.empty())
        return inName;
    if (inName.empty())
        return inPrefix;
    return inPrefix + "_" + inName;
}

std::size_t CountAttributes(const ContentLoader::Node* inNode)
{
    // Used only to charge a param's attributes to the visit budget.
    std::size_t count = 0;
    for (const Attribute* a = inNode->first_attribute(); a != nullptr; a = a->next_attribute())
        ++count;
    return count;
}

bool IsElement(const ContentLoader::Node* inNode)
{
    return inNode->type() == rapidxml::node_element;
}

void SetFlagFromAttribute(const ContentLoader::Node* inNode, ContentLoader::ParamAttribute inAttribute,
                          ParameterFlagBit inBit, const std::string& inName, ParameterDescriptor& ioDescriptor)
{
    // An absent attribute leaves the flag as the descriptor already had it; only a present one
    // sets or clears it.
    const Attribute* attribute = FindAttribute(inNode, inAttribute);
    if (attribute != nullptr)
        ioDescriptor.mFlags.set(inBit, xml_tools::GetBoolAttribute(attribute, inName));
}
}

// Indexed by ParamAttribute in FindAttribute, so entry order must match that enum; each string is
// the attribute's name as written in the file.
const std::array<const char*, ContentLoader::kParamAttributeCount> ContentLoader::kParamAttributeNames = {
    "paramid",
    "name",
    "processor_instance",
    "processor_paramname",
    "unit",
    "resetable",
    "resetvalnorm",
    "defaultvalnorm",
    "default_item",
    "midiassignable",
    "ignoreonload",
    "resetonload",
    "notsetmodified",
    "sendatendloading",
    "singleid",
    "datasize",
    "datatype",
    "datadefault",
    "vstunitid",
    "bypass",
    "automatable",
    "midicc",
    "mapping",
    "mapping-min",
    "mapping-max",
    "savedinstate",
    "savedinpreset",
    "savedinpreffile",
    "transmittedtoprocessor"};

ContentLoader::ContentLoader() = default;

// The same string is the table's element name in the file and the kind's name in log and error
// texts.
const char* ContentLoader::GetKindName(TableKind inKind)
{
    return inKind == TableKind::kVst ? "vst" : "internal";
}

void ContentLoader::ChargeVisits(std::size_t inCount)
{
    // The count is cumulative over the whole file and is reset only in ReadContents. It is checked
    // after adding, so the visit that passes the limit is the one that throws.
    mElementVisits += inCount;
    if (mElementVisits > mLimits.mElementVisits)
        throw CONTENT_ERROR("Contents file too large: more than " + std::to_string(mLimits.mElementVisits) +
                            " elements to read");
}

void ContentLoader::ChargeBytes(std::size_t inCount)
{
    // Testing inCount alone first rejects a huge single charge before it is added to the running
    // total. The total grows only when both tests pass, so it never exceeds the limit.
    if (inCount > mLimits.mContentBytes || mContentBytes + inCount > mLimits.mContentBytes)
        throw CONTENT_ERROR("Contents file too large: item lists and data exceed " +
                            std::to_string(mLimits.mContentBytes) + " bytes");
    mContentBytes += inCount;
}

unsigned ContentLoader::Parse()
{
    // Without a path nothing is read and CloseTables is not run either.
    if (mContentPath.empty())
    {
        CLog::LogNotice(kCategory, "[XML] File not initialized, unlock and exit.");
        return kResultFailed;
    }

    // Stays 0 unless the read throws; CloseTables can still turn it into kResultFailed.
    unsigned result = 0;
    try
    {
        CLog::LogNotice(kCategory, "Parsing processor contents file ", mContentPath);
        ReadContents();
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "[XML] Error on parse file ", mContentPath, " : ", e.what());
        result = kResultFailed;
    }
    catch (...)
    {
        CLog::LogError(kCategory, "[XML] Error on parse file ", mContentPath);
        result = kResultFailed;
    }

    // Nothing of the read's own state is needed any more.
    mWorkingTable.clear();
    // Cleared whether the read succeeded or failed; the tables already handed to
    // ParameterDescriptors stay as they are.
    mItemLists.clear();

    try
    {
        // Runs even after a failed read, so the reserved bindings and checks apply to whatever
        // part of the tables was handed over.
        return CloseTables(result);
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "[XML] Error on closing the parameter tables of ", mContentPath, " : ", e.what());
    }
    catch (...)
    {
        CLog::LogError(kCategory, "[XML] Error on closing the parameter tables of ", mContentPath);
    }
    return kResultFailed;
}

unsigned ContentLoader::CloseTables(unsigned inResult)
{
    // Runs before the two checks. Either check failing returns kResultFailed, and only when both
    // pass is the read's own result returned.
    BindVSTReservedMidiControllers();

    CLog::LogInfo(kCategory, "[XML] Check Internal Params Mandatory.");
    if (!CheckInternalVelmaroMandatoryParameterDescriptors())
    {
        CLog::LogNotice(kCategory, "[XML] CheckInternalVelmaroMandatoryParameterDescriptors failed, exit.",
                        mContentPath);
        return kResultFailed;
    }

    CLog::LogInfo(kCategory, "[XML] Init Vst Reserved parameters.");
    if (!InitVSTVelmaroReservedParameterDescriptors())
    {
        CLog::LogNotice(kCategory, "[XML] InitVSTVelmaroReservedParameterDescriptors failed, exit.", mContentPath);
        return kResultFailed;
    }
    CLog::LogInfo(kCategory, "[XML] Init Vst Reserved parameters done.");
    return inResult;
}

void ContentLoader::ReadContents()
{
    // Reset per read, so the budgets cover this file alone.
    mElementVisits = 0;
    mContentBytes = 0;

    // The document and its text are locals; every node read below is used only within this call,
    // which is why the whole read happens inside this function.
    xml_tools::Document document;
    std::string text;
    const Node* root = xml_tools::GetRootNode(mContentPath, document, text);
    XML_REQUIRED_NODE(root, "rootnode");

    ParameterDescriptors* descriptors = ParameterDescriptors::GetInstance();
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    // Requires the root's version attribute, then stores its three parts as one value.
    ReadVersion(root, major, minor, patch);
    descriptors->mVersion = {{major, minor, patch}};

    // Processors come first: ReadParam throws for a param whose processor_instance names no
    // processor registered here.
    for (const Node* node = root->first_node("processor"); node != nullptr; node = node->next_sibling("processor"))
        ReadProcessor(node);

    // Named lists are read before the tables so a param can refer to one by name. A list can
    // itself refer to a list defined earlier in the file, since each one is added to mItemLists
    // only after it has been read.
    mItemLists.clear();
    for (const Node* node = root->first_node("item_list"); node != nullptr; node = node->next_sibling("item_list"))
    {
        const Attribute* nameAttribute = node->first_attribute("name");
        XML_REQUIRED_ATTRIBUTE(nameAttribute, "name");
        const std::string name = ValueOf(nameAttribute);
        if (mItemLists.count(name) != 0)
            throw CONTENT_ERROR("Duplicated Item List name " + name);
        // Marked as not bound to the engine, so an item missing its processorvalue after other
        // items gave one is only logged. Only the items and processor values are kept; any
        // default_item value is dropped with the scratch descriptor.
        ParameterDescriptor scratch;
        scratch.mNotBoundToEngine = true;
        ReadItemLists(node, mItemLists, scratch);
        ItemList& list = mItemLists[name];
        list.mItems = std::move(scratch.mItems);
        list.mProcessorValues = std::move(scratch.mProcessorValues);
    }

    // Shared by both tables, so a name used in the vst table cannot appear again in the internal
    // table.
    std::set<std::string> names;
    ReadTable(root, TableKind::kVst, names);
    ReadTable(root, TableKind::kInternal, names);

    CLog::LogNotice(kCategory, "[XML] Parse file OK");
    CLog::LogNotice(kCategory, "[XML] Nb Vst      Params = ", descriptors->mVstParamDescriptors.size());
    CLog::LogNotice(kCategory, "[XML] Nb Internal Params = ", descriptors->mInternalParamDescriptors.size());
}

void ContentLoader::ReadTable(const Node* inRoot, TableKind inKind, std::set<std::string>& ioNames)
{
    const bool isVst = inKind == TableKind::kVst;
    const char* kindName = GetKindName(inKind);
    const Node* table = inRoot->first_node(kindName);
    // Exactly one table element of each kind is required.
    XML_REQUIRED_NODE(table, kindName);
    if (table->next_sibling(kindName) != nullptr)
        throw CONTENT_ERROR(isVst ? "Only one vst node is allowed" : "Only one internal node is allowed");

    // Reset per table, so each table gets its own param limit and its own ids starting at zero.
    mWorkingTable.clear();
    mParamsRead = 0;
    {
        // Times only the reading; the id check below is outside the timed scope.
        CTiming timer(isVst ? "Params Vst : Read" : "Params Internal : Read", true);
        std::vector<ParamEntry> params;
        ReadParamsTags(params, table, mItemLists, inKind, std::string());
        for (ParamEntry& entry : params)
        {
            // A "next" param (-1) takes the table's size at the moment it is merged; explicit ids
            // are kept. Ids (0, -1, -1) become 0, 1, 2. A later entry whose id is already present
            // replaces the earlier one.
            const int32 id = entry.first == -1 ? static_cast<int32>(mWorkingTable.size()) : entry.first;
            mWorkingTable[id] = std::move(entry.second);
        }
    }
    // The table is handed over only here, after all of its params have been read.
    CheckParamIds(isVst, ioNames);
}

void ContentLoader::ReadVersion(const Node* inRoot, uint8_t& outMajor, uint8_t& outMinor, uint8_t& outPatch)
{
    const Attribute* attribute = inRoot->first_attribute("version");
    XML_REQUIRED_ATTRIBUTE(attribute, "version");
    const std::string version = ValueOf(attribute);
    // Two dots are required. For "1.2.3", first is 1 and second is 3, giving the parts "1", "2"
    // and "3"; anything after the second dot goes to Platform::Stoi as the patch.
    const std::size_t first = version.find('.');
    if (first == std::string::npos)
        throw CONTENT_ERROR("Version without . : " + version);
    const std::size_t second = version.find('.', first + 1);
    if (second == std::string::npos)
        throw CONTENT_ERROR("Version without 2 . : " + version);
    outMajor = static_cast<uint8_t>(Platform::Stoi(version.substr(0, first)));
    outMinor = static_cast<uint8_t>(Platform::Stoi(version.substr(first + 1, second - first - 1)));
    outPatch = static_cast<uint8_t>(Platform::Stoi(version.substr(second + 1)));
}

void ContentLoader::ReadProcessor(const Node* inNode)
{
    // All four attributes must be present, even though only libpath64, libname and instance are
    // used.
    static const char* const kRequired[] = {"instance", "libname", "libpath", "libpath64"};
    for (const char* name : kRequired)
        XML_REQUIRED_ATTRIBUTE(inNode->first_attribute(name), name);

    const std::string instance = ValueOf(inNode->first_attribute("instance"));
    // "libpath" names the 32-bit build of the engine, which this module never loads.
    const std::string libPath =
        ValueOf(inNode->first_attribute("libpath64")) + "/" + ValueOf(inNode->first_attribute("libname")) + ".so";

    // For libpath64 "lib" and libname "eng" the path is "lib/eng.so". A refused descriptor is only
    // logged, and later params naming this instance may then fail their processor look-up.
    if (!ProcessorDescriptors::GetInstance()->AddDescriptor(libPath, instance))
        CLog::LogError(kCategory, "procssor descriptor could not be added");
    CLog::LogInfo(kCategory, "Processor : id=", instance, ", name=", libPath);
}

void ContentLoader::ReadParamsTags(std::vector<ParamEntry>& outParams, const Node* inNode, const ItemLists& inItemLists,
                                   TableKind inKind, const std::string& inPrefix)
{
    CLog::LogInfo(kCategory, "ReadParamsTags ", NameOf(inNode), ", inBlockNodeName:", inPrefix);

    // Recurses once per block instance. Each child, text and comment nodes included, costs one
    // visit; among elements only param and block are allowed.
    for (const Node* child = inNode->first_node(); child != nullptr; child = child->next_sibling())
    {
        ChargeVisits(1);
        if (!IsElement(child))
            continue;
        const std::string childName = NameOf(child);
        if (childName == "param")
        {
            outParams.push_back(ReadParam(child, inItemLists, inKind, inPrefix));
            continue;
        }
        if (childName != "block")
            throw CONTENT_ERROR("Node not enabled " + childName);

        const Attribute* nameAttribute = child->first_attribute("name");
        XML_REQUIRED_ATTRIBUTE(nameAttribute, "name");
        const Attribute* idAttribute = child->first_attribute("paramid");
        XML_REQUIRED_ATTRIBUTE(idAttribute, "paramid");
        const Attribute* countAttribute = child->first_attribute("nbblock");
        XML_REQUIRED_ATTRIBUTE(countAttribute, "nbblock");

        const std::string blockName = ValueOf(nameAttribute);
        const std::string idText = ValueOf(idAttribute);
        // "next" makes the block start at the count of entries already read at this level, entries
        // with unresolved "next" ids included.
        const int64_t base = idText == "next" ? static_cast<int64_t>(outParams.size()) : ToInt(idText);
        // A count of zero or less reads no instances.
        const int32 count = IntAttribute(countAttribute);

        // Instances are read one after the other: the merge below is in instance order anyway, and a
        // deep nesting of blocks must not multiply into threads.
        for (int32 i = 0; i < count; ++i)
        {
            ChargeVisits(1);
            // With inPrefix "Osc" and block "Env", two instances get the prefixes "Osc_Env1" and
            // "Osc_Env2"; a single instance gets "Osc_Env".
            std::string instancePrefix = inPrefix.empty() ? std::string() : inPrefix + "_";
            instancePrefix += blockName;
            if (count != 1)
                instancePrefix += std::to_string(i + 1);

            std::vector<ParamEntry> instance;
            // The block's children are read again for each instance, so every instance counts
            // against the param limit and the budgets.
            ReadParamsTags(instance, child, inItemLists, inKind, instancePrefix);

            const int64_t n = static_cast<int64_t>(instance.size());
            for (ParamEntry& entry : instance)
            {
                if (entry.first != -1)
                {
                    // With paramid 10 and an instance holding ids 0 and 1 (n = 2), instance 0 gets
                    // 10 and 11 and instance 1 gets 12 and 13. The sum is computed in 64 bits so
                    // it can be range-checked before narrowing; "next" entries stay -1 until
                    // ReadTable.
                    const int64_t id = base + entry.first + static_cast<int64_t>(i) * n;
                    if (id < INT32_MIN || id > INT32_MAX)
                        throw CONTENT_ERROR("Param id out of range in block " + blockName + " for param " +
                                            entry.second.mName);
                    entry.first = static_cast<int32>(id);
                }
                outParams.push_back(std::move(entry));
            }
        }
    }
}

ContentLoader::ParamEntry ContentLoader::ReadParam(const Node* inNode, const ItemLists& inItemLists, TableKind inKind,
                                                   const std::string& inPrefix)
{
    const bool isInternal = inKind == TableKind::kInternal;
    const std::size_t maxParams = isInternal ? mLimits.mInternalParams : mLimits.mVstParams;
    // Counted before any checks, per table, so even a param that later throws has counted.
    if (++mParamsRead > maxParams)
        throw CONTENT_ERROR(std::string("Too many params in the ") + GetKindName(inKind) + " table, at most " +
                            std::to_string(maxParams));

    // Every look-up below walks the attributes and children once.
    std::size_t childCount = 0;
    for (const Node* child = inNode->first_node(); child != nullptr; child = child->next_sibling())
        ++childCount;
    // Every attribute and child node of the param costs one visit.
    ChargeVisits(CountAttributes(inNode) + childCount);

    ParameterDescriptor descriptor;

    const Attribute* nameAttribute = FindAttribute(inNode, kAttrName);
    XML_REQUIRED_ATTRIBUTE(nameAttribute, kParamAttributeNames[kAttrName]);
    const std::string writtenName = ValueOf(nameAttribute);
    descriptor.mName = Prefixed(inPrefix, writtenName);
    const std::string& name = descriptor.mName;

    const Attribute* instanceAttribute = FindAttribute(inNode, kAttrProcessorInstance);
    XML_REQUIRED_ATTRIBUTE(instanceAttribute, kParamAttributeNames[kAttrProcessorInstance]);
    const std::string instance = ValueOf(instanceAttribute);
    // As this code reads it, an empty instance name in the result means the instance was not
    // found.
    const ProcessorDescriptor& processor = ProcessorDescriptors::GetInstance()->Contains(instance);
    if (processor.mProcessorInstanceName.empty())
        throw CONTENT_ERROR("Processor name not defined " + instance);
    descriptor.mProcessorIndex = processor.mProcessorId;

    // Prefixed like the name, so each block instance binds to its own engine parameter; without
    // this attribute the param is not bound to the engine.
    if (const Attribute* a = FindAttribute(inNode, kAttrProcessorParamName))
    {
        descriptor.mProcessorParamName = Prefixed(inPrefix, ValueOf(a));
        descriptor.mNotBoundToEngine = false;
    }
    else
    {
        descriptor.mProcessorParamName.clear();
        descriptor.mNotBoundToEngine = true;
    }

    const Attribute* dataSize = FindAttribute(inNode, kAttrDataSize);
    const Attribute* dataType = FindAttribute(inNode, kAttrDataType);
    // Data takes precedence over items: with either data attribute present, item children are not
    // read. Data is allowed only in the internal table and needs both attributes; only the
    // presence of datatype is checked here.
    if (dataSize != nullptr || dataType != nullptr)
    {
        if (!isInternal)
            throw CONTENT_ERROR("Param Data not allowed in vst params " + name);
        if (dataSize == nullptr || dataType == nullptr)
            throw CONTENT_ERROR("when using param data specify the size and type " + name);
        const int32 size = IntAttribute(dataSize);
        if (size < 0 || size > ParamValue::kMaxDataByteSize)
            throw CONTENT_ERROR("Param Data size out of range " + std::to_string(size) + " for param " + name);
        // Charged before allocating, so an over-budget size throws without allocating.
        ChargeBytes(static_cast<std::size_t>(size));
        if (!descriptor.mData.SetData(nullptr, size))
            throw CONTENT_ERROR("Param Data could not be allocated for param " + name);
    }
    else if (inNode->first_node("item") != nullptr || inNode->first_node("item_list") != nullptr)
    {
        ReadItemLists(inNode, inItemLists, descriptor);
    }
    else
    {
        descriptor.mIsList = false;
    }

    if (const Attribute* a = FindAttribute(inNode, kAttrSingleId))
    {
        const std::string value = ValueOf(a);
        const std::size_t idx = value.find("IDX_");
        // For name "Osc_Voice3_Gain" and singleid "IDX_Voice", the token ends at index 9, the next
        // underscore is at 10, "3" is read, and mSingleId becomes 2. The name searched is the
        // prefixed one, so this reads the block instance number.
        if (idx != std::string::npos)
        {
            const std::string token = value.substr(idx + 4);
            const std::size_t tokenPosition = name.find(token);
            if (tokenPosition == std::string::npos)
                throw CONTENT_ERROR("Error when computing SingleId for parameter " + name);
            const std::size_t tokenEnd = tokenPosition + token.size();
            const std::size_t underscore = name.find('_', tokenEnd);
            if (underscore == std::string::npos)
                throw CONTENT_ERROR("Error when computing SingleId for parameter " + name);
            const int64_t number = Platform::Stoi(name.substr(tokenEnd, underscore - tokenEnd));
            descriptor.mSingleId = static_cast<int32>(std::max<int64_t>(number - 1, INT32_MIN));
        }
        else
        {
            // Without "IDX_" the value is read as a plain integer.
            descriptor.mSingleId = ToInt(value);
        }
    }

    if (const Attribute* a = FindAttribute(inNode, kAttrMidiAssignable))
    {
        if (isInternal)
            throw CONTENT_ERROR("An internal parameter cannot be midiassignable : " + name);
        descriptor.mMidiAssignable = xml_tools::GetBoolAttribute(a, name);
    }
    // Internal params are never midi assignable, whatever the attribute says.
    if (isInternal)
        descriptor.mMidiAssignable = false;

    // Runs after the item list, so it overrides a default_item value; it sets both the current
    // value and the reset value.
    if (const Attribute* a = FindAttribute(inNode, kAttrDefaultValNorm))
    {
        const float value = FloatAttribute(a);
        descriptor.mData.SetFloat(value);
        descriptor.mResetValue = value;
    }

    if (const Attribute* a = FindAttribute(inNode, kAttrResetable))
        descriptor.mResetable = xml_tools::GetBoolAttribute(a, name);
    // Overrides only the reset value set by defaultvalnorm or default_item.
    if (const Attribute* a = FindAttribute(inNode, kAttrResetValNorm))
        descriptor.mResetValue = FloatAttribute(a);
    if (const Attribute* a = FindAttribute(inNode, kAttrVstUnitId))
        descriptor.mVstUnitId = IntAttribute(a);

    const Attribute* mapping = FindAttribute(inNode, kAttrMapping);
    const Attribute* mappingMin = FindAttribute(inNode, kAttrMappingMin);
    const Attribute* mappingMax = FindAttribute(inNode, kAttrMappingMax);
    // Any one of the three attributes makes min and max required; the mapping tag defaults to
    // "linear".
    if (mapping != nullptr || mappingMin != nullptr || mappingMax != nullptr)
    {
        XML_REQUIRED_ATTRIBUTE(mappingMin, kParamAttributeNames[kAttrMappingMin]);
        XML_REQUIRED_ATTRIBUTE(mappingMax, kParamAttributeNames[kAttrMappingMax]);
        const std::string tag = mapping != nullptr ? ValueOf(mapping) : std::string("linear");
        descriptor.mMapping = MappingTools::Mapping(FloatAttribute(mappingMin), FloatAttribute(mappingMax), tag, -1);
    }

    // Each flag attribute must carry its non-default value, and each one replaces mVstFlags as a
    // whole, so the last present one wins: bypass="1" together with midicc="1" leaves only
    // kVstFlagMidiCCHelper.
    if (const Attribute* a = FindAttribute(inNode, kAttrBypass))
    {
        if (ValueOf(a) != "1")
            throw CONTENT_ERROR("Useless parameters bypass");
        descriptor.mVstFlags = kVstFlagCanAutomate | kVstFlagBypass;
    }
    if (const Attribute* a = FindAttribute(inNode, kAttrAutomatable))
    {
        if (ValueOf(a) != "0")
            throw CONTENT_ERROR("Useless parameters CanAutomate");
        descriptor.mVstFlags = 0;
    }
    if (const Attribute* a = FindAttribute(inNode, kAttrMidiCC))
    {
        if (ValueOf(a) == "0")
            throw CONTENT_ERROR("Useless parameters IsMidiCCHelper");
        descriptor.mVstFlags = kVstFlagMidiCCHelper;
    }

    // The unit word must be known to GetParamUnitFromWord; both the word and its unit value are
    // kept.
    if (const Attribute* a = FindAttribute(inNode, kAttrUnit))
    {
        const std::string word = ValueOf(a);
        int32 unit = kUnitNone;
        if (!GetParamUnitFromWord(word, unit))
            throw CONTENT_ERROR("Unit not defined " + word + " for param " + name);
        descriptor.mUnit = unit;
        descriptor.mUnitName = word;
    }

    if (const Attribute* a = FindAttribute(inNode, kAttrNotSetModified))
    {
        // A true value clears the state and preset flags, but an explicit savedinstate or
        // savedinpreset attribute set just below can turn them back on.
        if (xml_tools::GetBoolAttribute(a, name))
        {
            descriptor.mFlags.set(kNotSetModified);
            descriptor.mFlags.reset(kSavedInState);
            descriptor.mFlags.reset(kSavedInPreset);
        }
        else
        {
            descriptor.mFlags.reset(kNotSetModified);
        }
    }
    SetFlagFromAttribute(inNode, kAttrSavedInState, kSavedInState, name, descriptor);
    SetFlagFromAttribute(inNode, kAttrSavedInPreset, kSavedInPreset, name, descriptor);
    SetFlagFromAttribute(inNode, kAttrSavedInPrefFile, kSavedInPrefFile, name, descriptor);
    SetFlagFromAttribute(inNode, kAttrTransmittedToProcessor, kTransmittedToProcessor, name, descriptor);
    SetFlagFromAttribute(inNode, kAttrResetOnLoad, kResetOnLoad, name, descriptor);
    SetFlagFromAttribute(inNode, kAttrSendAtEndLoading, kSendAtEndLoading, name, descriptor);

    // Required, but checked last; the error names the param as written, without its prefix.
    const Attribute* idAttribute = FindAttribute(inNode, kAttrParamId);
    if (idAttribute == nullptr)
        throw CONTENT_ERROR("Error in param ids for node " + writtenName);
    const std::string idText = ValueOf(idAttribute);
    // "next" becomes -1, resolved later by ReadParamsTags or ReadTable.
    const int32 id = idText == "next" ? -1 : ToInt(idText);

    CLog::LogInfo(kCategory, NameOf(inNode), ": ", descriptor.Dump());
    return ParamEntry(id, std::move(descriptor));
}

void ContentLoader::ReadItemLists(const Node* inNode, const ItemLists& inItemLists, ParameterDescriptor& ioDescriptor)
{
    // Starts from an empty list, so a second call replaces the items rather than adding to them.
    ioDescriptor.mIsList = true;
    ioDescriptor.mItems.clear();
    ioDescriptor.mProcessorValues.clear();
    ioDescriptor.mItems.reserve(100);
    ioDescriptor.mProcessorValues.reserve(100);

    const std::string elementName = NameOf(inNode);
    // Charges each item's text and fixed overhead before storing it, so a list over the byte
    // budget throws part way.
    auto append = [&](std::string text, int32 value) {
        ChargeBytes(kItemOverhead + text.size());
        ioDescriptor.mItems.push_back(std::move(text));
        ioDescriptor.mProcessorValues.push_back(value);
    };

    // A reference takes precedence: any item children next to it are not read.
    if (const Node* reference = inNode->first_node("item_list"))
    {
        const Attribute* nameAttribute = reference->first_attribute("name");
        XML_REQUIRED_ATTRIBUTE(nameAttribute, "name");
        const std::string listName = ValueOf(nameAttribute);
        const auto found = inItemLists.find(listName);
        if (found == inItemLists.end())
            throw CONTENT_ERROR("Item List " + listName + " not existing");
        const ItemList& list = found->second;
        for (std::size_t i = 0; i < list.mItems.size(); ++i)
            append(list.mItems[i], i < list.mProcessorValues.size() ? list.mProcessorValues[i] : static_cast<int32>(i));
    }
    else
    {
        int32 runningIndex = 0;
        // Becomes true once any item gives a processorvalue; later items without one are then
        // reported.
        bool explicitValues = false;
        for (const Node* item = inNode->first_node(); item != nullptr; item = item->next_sibling())
        {
            ChargeVisits(1);
            if (!IsElement(item))
                continue;
            if (NameOf(item) != "item")
                throw CONTENT_ERROR("Node not enabled " + NameOf(item));

            const Attribute* textAttribute = item->first_attribute("text");
            // A range item with text "Ch", from 1 and to 3 gives "Ch1", "Ch2" and "Ch3", whose
            // values continue the running index. From greater than to gives no items. Range items
            // neither set nor check explicitValues.
            if (const Attribute* from = item->first_attribute("from"))
            {
                const Attribute* to = item->first_attribute("to");
                XML_REQUIRED_ATTRIBUTE(to, "to");
                const std::string text = textAttribute != nullptr ? ValueOf(textAttribute) : std::string();
                const int64_t first = IntAttribute(from);
                const int64_t last = IntAttribute(to);
                if (first <= last)
                {
                    // Refuse a range too large before building any of it.
                    const uint64_t count = static_cast<uint64_t>(last - first) + 1;
                    // A range with more items than the byte budget could hold even with empty text
                    // is refused at once by charging one byte over the limit.
                    if (count > mLimits.mContentBytes / kItemOverhead)
                        ChargeBytes(mLimits.mContentBytes + 1);
                }
                for (int64_t k = first; k <= last; ++k)
                    append(text + std::to_string(k), runningIndex++);
                continue;
            }

            XML_REQUIRED_ATTRIBUTE(textAttribute, "text");
            std::string text = ValueOf(textAttribute);
            if (text.size() > kMaxItemLength)
                throw CONTENT_ERROR("Item too long " + text);

            // Without a processorvalue, the item's value is its position among the list's items.
            int32 value = runningIndex;
            if (const Attribute* processorValue = item->first_attribute("processorvalue"))
            {
                explicitValues = true;
                const float number = FloatAttribute(processorValue);
                // The value is truncated: "2.5" gives 2 and is logged, but the item is kept.
                value = TruncateToInt(number);
                if (static_cast<float>(value) != number)
                    CLog::LogError(kCategory, elementName,
                                   " uses a non int discrete value, the items should be mapped to int values for "
                                   "the processor");
            }
            else if (explicitValues)
            {
                CLog::LogError(kCategory, elementName, " uses item without specifying the value for the processor",
                               "\n", std::string(110, ' '),
                               "If you prefer to have automatic values use just never set the processor value for "
                               "any of the items and values will be starting at zero like an enumeration ");
                // For a param bound to the engine, the missing value is treated as a missing
                // required attribute.
                if (!ioDescriptor.mNotBoundToEngine)
                    XML_REQUIRED_ATTRIBUTE(nullptr, "processorvalue");
            }
            append(std::move(text), value);
            ++runningIndex;
        }
    }

    const std::size_t count = ioDescriptor.mItems.size();
    if (const Attribute* defaultItem = FindAttribute(inNode, kAttrDefaultItem))
    {
        const int32 written = IntAttribute(defaultItem);
        // An item outside the list would give a value outside 0..1: clamp it into the list.
        int64_t item = written;
        // With 5 items, default_item 2 gives 2/4 = 0.5 and default_item 9 is clamped to 4, giving
        // 1.0. A list of one item, or of none, gives 0.
        const int64_t lastItem = count == 0 ? 0 : static_cast<int64_t>(count) - 1;
        if (count == 0)
        {
            CLog::LogError(kCategory, "default_item ", written, " given for ", ioDescriptor.mName,
                           " whose list has no items, 0 is used");
            item = 0;
        }
        else if (item < 0 || item > lastItem)
        {
            item = item < 0 ? 0 : lastItem;
            CLog::LogError(kCategory, "default_item ", written, " is outside the ", count, " items of ",
                           ioDescriptor.mName, ", ", item, " is used");
        }
        const float value = lastItem == 0 ? 0.0f : static_cast<float>(item) / static_cast<float>(lastItem);
        ioDescriptor.mData.SetFloat(value);
        ioDescriptor.mResetValue = value;
    }
    else
    {
        // Without default_item the current value starts at 0 and the reset value is left as it
        // was.
        ioDescriptor.mData.SetFloat(0.0f);
    }
}

void ContentLoader::CheckParamIds(bool inIsVst, std::set<std::string>& ioNames)
{
    ParameterDescriptors* descriptors = ParameterDescriptors::GetInstance();
    // Map keys are unique, so finding every key from 0 to size-1 proves the ids are exactly
    // 0..n-1. Ids {0, 1, 3} have size 3, and the look-up of 2 fails.
    for (int32 i = 0; static_cast<std::size_t>(i) < mWorkingTable.size(); ++i)
    {
        const auto found = mWorkingTable.find(i);
        if (found == mWorkingTable.end())
            throw CONTENT_ERROR("internal ids are not starting at zero or contiguous");
        const ParameterDescriptor& descriptor = found->second;
        // The name set spans both tables. Descriptors before a failing id or name have already
        // been handed to ParameterDescriptors.
        if (!ioNames.insert(descriptor.mName).second)
            throw CONTENT_ERROR("Parameter " + descriptor.mName + " already existing.");
        if (inIsVst)
            descriptors->AddVstDescriptor(descriptor, false);
        else
            descriptors->AddInternalDescriptor(descriptor);
    }
}
}
