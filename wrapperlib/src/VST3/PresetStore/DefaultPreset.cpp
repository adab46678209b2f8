/*
 * Finds the first child of the skin file's root named "default_preset", joins its bank and preset
 * attributes under the factory folder, reads that file whole into a PresetData record and applies
 * it through the parameter wrapper of a local PresetManager. A missing node, file or readable
 * content is logged and answered with a default id. Only a multi preset, or a node without its
 * attributes, escapes as an exception. outPresetId is reset at the start, so every early return
 * leaves the caller an empty id rather than an earlier one.
 */
#include "wrapperlib/src/VST3/PresetStore/DefaultPreset.h"

#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "basictools/xml_tools.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "platform/FileRead.h"
#include "wrapperlib/src/Params/IParametersModifier.h"
#include "wrapperlib/src/VST3/PresetStore/PresetManager.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"
#include "wrapperlib/src/VST3/Presets/PresetFiles.h"

namespace Velmaro
{
namespace WrapperLib
{

using JuceVelmaroLib::PresetData;
using JuceVelmaroLib::PresetDataId;

PresetDataId InitFromPreset(IParametersModifier* inModifier, PresetDataId& outPresetId,
                            const std::string& inSkinFilePath, const std::string& inFactoryFolder)
{
    const char* const category = "init";
    outPresetId = PresetDataId();

    xml_tools::Document document;
    std::string text;
    xml_tools::Node* root = nullptr;
    try
    {
        // A throw while reading the skin becomes a logged error; a null root is the separate
        // not-found case handled below.
        root = xml_tools::GetRootNode(inSkinFilePath, document, text);
    }
    catch (const std::exception& e)
    {
        CLog::LogError(category, "GUI XML file not readable for default preset initialization ", inSkinFilePath, " : ",
                       e.what());
        return outPresetId;
    }
    if (root == nullptr)
    {
        CLog::LogError(category, "GUI XML file not found for default preset initialization ", inSkinFilePath);
        return outPresetId;
    }

    xml_tools::Node* node = root->first_node();
    // Only direct children of the root are searched, and the first "default_preset" wins.
    while (node != nullptr && std::strcmp(node->name(), "default_preset") != 0)
        node = node->next_sibling();
    if (node == nullptr)
    {
        CLog::LogNotice(category, "No default preset specified (Node default_preset, Attribute bank and preset)");
        return outPresetId;
    }

    xml_tools::Attribute* bankAttribute = node->first_attribute("bank");
    XML_REQUIRED_ATTRIBUTE(bankAttribute, "bank");
    xml_tools::Attribute* presetAttribute = node->first_attribute("preset");
    XML_REQUIRED_ATTRIBUTE(presetAttribute, "preset");
    const std::string bank = bankAttribute->value();
    const std::string preset = presetAttribute->value();

    // The attribute values are joined as they are: bank "Pads" and preset "Warm" give
    // inFactoryFolder/Pads/Warm.
    const std::string path = inFactoryFolder + "/" + bank + "/" + preset;
    if (Platform::ProbeRegularFile(path) != Platform::FileReadStatus::kOk)
    {
        CLog::LogError(category, "Load preset failed [File not found] ", path);
        return outPresetId;
    }

    PresetData record;
    std::string bytes;
    try
    {
        // The read is capped at kMaxPresetDataBytes; a failed read becomes an exception, so it
        // shares the log line and the default id of a parse failure.
        if (!JuceVelmaroLib::ReadWholeFile(path, JuceVelmaroLib::kMaxPresetDataBytes, bytes))
            throw std::runtime_error("the file cannot be read whole");
        JuceVelmaroLib::ReadPresetDataArchiveText(record, bytes);
    }
    catch (const std::exception& e)
    {
        // A damaged default preset leaves every parameter at its default.
        CLog::LogError(category, "Load preset failed [Invalid file content] ", path, " : ", e.what());
        return outPresetId;
    }
    // Mode 1 is a multi. Unlike the read errors, this throws, and only after the file was read.
    if (record.mMode == 1)
        throw CException("Cannot load a MULTI as default preset",
                         "Velmaro::WrapperLib::IParametersModifier::InitFromPreset", __LINE__);

    // Like every preset file, its file and folder name it.
    record.mId.mPresetName = preset;
    record.mId.mBankName = bank;

    // The store exists only to reach its parameter wrapper; SelectForState picks which parameters
    // ApplyPresetData then sets.
    PresetManager store(inModifier, nullptr);
    store.GetParamWrapper()->SelectForState();
    if (!store.GetParamWrapper()->ApplyPresetData(record))
    {
        CLog::LogError(category, "Load preset failed [Invalid file content] ", record.mId.ToString());
        return outPresetId;
    }
    // Only an applied record's id, with bank and name taken from the path, is handed back.
    outPresetId = record.mId;
    return outPresetId;
}

} // namespace WrapperLib
} // namespace Velmaro
