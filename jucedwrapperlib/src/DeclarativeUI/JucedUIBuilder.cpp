/*
 * Turns skin elements into widgets tied to the edit controller's parameters. Names resolve through
 * the shared ParameterDescriptors name table, and each bound widget gets a new
 * JucedGuiParamController over the parameter manager. The element "toolbar_midiconfig" becomes a
 * MIDI configuration toolbar, but only when a MIDI assignment manager was given.
 * DumpParametersInfo writes the host-visible parameters, then the internal ones, each with its
 * current value, to a text file in the desktop folder. Both manager pointers are stored as given
 * and never deleted here.
 */
#include "jucedwrapperlib/src/DeclarativeUI/JucedUIBuilder.h"

#include <exception>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>

#include "jucedwrapperlib/src/JucedGuiParamController.h"
#include "jucedwrapperlib/src/widgets/VelmaroToolbarMidiConfig.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "platform/KnownFolders.h"
#include "wrapperlib/src/Params/BaseParameter.h"
#include "wrapperlib/src/Params/IParamManager.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"

namespace Velmaro::JucedWrapperLib::DeclarativeUI
{
using JuceVelmaroLib::DeclarativeUI::SmartComponent;
using WrapperLib::ParameterDescriptor;
using WrapperLib::ParameterDescriptors;

namespace
{
// Answered for an unknown name outside strict mode, and printed as the idx in the strict-mode
// exception text.
constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

// One parameter's lines of the dump.
std::string DumpLines(const ParameterDescriptor& inDescriptor, std::uint32_t inId, float inValue)
{
    std::ostringstream line;
    // The classic locale keeps a '.' decimal point in the dumped value, whatever locale the user
    // has set.
    line.imbue(std::locale::classic());
    // std::left pads on the right, and setw holds only for the next item: the name pads to 20 and
    // the id and value to 6. The cast prints an id above 0x7FFFFFFF as a negative number.
    line << std::left << "Param: " << std::setw(20) << inDescriptor.mName << " - Id:" << std::setw(6)
         << static_cast<std::int32_t>(inId) << " - Val: " << std::setw(6) << inValue << "\n";
    // Each list item of the parameter goes on its own indented line below it.
    for (const std::string& item : inDescriptor.mItems)
        line << " ---- " << item << "\n";
    return line.str();
}
} // namespace

JucedUIBuilder::JucedUIBuilder(JuceVelmaroLib::IPresetManager* inPresetStore, juce::Component* inRoot,
                               WrapperLib::IParamManager* inParamManager,
                               WrapperLib::IMidiAssignmentManager* inMidiAssignmentManager)
    : UIBuilder(inPresetStore, inRoot), mParamManager(inParamManager), mMidiAssignmentManager(inMidiAssignmentManager)
{
}

JucedUIBuilder::~JucedUIBuilder() = default;

JuceVelmaroLib::IParameterController*
JucedUIBuilder::CreateParameterController(std::uint32_t inParamId, juce::Component* inOwner,
                                          JuceVelmaroLib::DeclarativeUI::IViewControlled* inBinding)
{
    return new JucedGuiParamController(mParamManager, inParamId, inOwner, inBinding);
}

std::uint32_t JucedUIBuilder::ResolveParameterId(const std::string& inComponentName, const std::string& inText,
                                                 bool inInternal)
{
    // One table serves both kinds of name; inInternal only changes the exception text.
    const auto& names = ParameterDescriptors::GetInstance()->mParamNames;
    const auto found = names.find(inText);
    if (found != names.end())
        return found->second;
    // Without the strict option, an unknown name is not an error.
    if ((GetOptions() & JuceVelmaroLib::DeclarativeUI::kOptionStrict) == 0)
        return kNotFound;
    throw CException(std::string(inInternal ? "Internal" : "Vst") + " Parameter (id:" + inText +
                         ",idx:" + std::to_string(kNotFound) + ") not defined for component " + inComponentName,
                     __FILE__, __LINE__);
}

SmartComponent* JucedUIBuilder::CreateCustomComponent(const xml_tools::Node* inNode, const std::string& inTitle)
{
    const std::string element(inNode->name(), inNode->name_size());
    if (element == "toolbar_midiconfig")
    {
        if (mMidiAssignmentManager == nullptr)
        {
            CLog::LogError("description", "[XML] toolbar_midiconfig without MIDI assignment manager title = ", inTitle);
            return nullptr;
        }
        std::string extension;
        // With no "extension" attribute, the toolbar gets an empty extension.
        if (const xml_tools::Attribute* attribute = inNode->first_attribute("extension"))
            extension.assign(attribute->value(), attribute->value_size());
        return new VelmaroToolbarMidiConfig(inTitle, mParamManager, *mMidiAssignmentManager, extension);
    }
    CLog::LogError("description", "[XML] Node not existing ", element, " title = ", inTitle);
    return nullptr;
}

std::string JucedUIBuilder::GetDumpPath()
{
    std::string desktop;
    // An empty result makes DumpParametersInfo log that it cannot open the dump.
    if (!Platform::GetKnownFolder(Platform::KnownFolder::Desktop, desktop))
        return {};
    return desktop + "/param.txt";
}

void JucedUIBuilder::DumpParametersInfo(bool inWithMidiHelpers)
{
    const std::string path = GetDumpPath();
    std::ofstream file;
    if (!path.empty())
        file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    // A failed open is only logged: values are still read for every parameter, and nothing is
    // written.
    if (!file.is_open())
        CLog::LogError("gui", "cannot open the parameter dump ",
                       path.empty() ? std::string("(no desktop folder)") : path);

    CLog::LogNotice("gui", "Parameters Infos");
    const ParameterDescriptors* tables = ParameterDescriptors::GetInstance();
    // Reads each parameter's current value. A non-float value, a missing manager or an exception
    // from the read all dump as 0.
    auto write = [&](const ParameterDescriptor& inDescriptor, std::uint32_t inId) {
        float value = 0.0f;
        if (mParamManager != nullptr)
        {
            try
            {
                const WrapperLib::ParamValue current = mParamManager->CopyParamValue(inId);
                value = current.IsFloat() ? current.GetFloat() : 0.0f;
            }
            catch (const std::exception& e)
            {
                LOG_CATCH("gui", "Velmaro::JucedWrapperLib::DeclarativeUI::JucedUIBuilder::DumpParametersInfo", e);
            }
        }
        if (file.is_open())
            file << DumpLines(inDescriptor, inId, value) << std::flush;
    };
    const auto& vsts = tables->mVstParamDescriptors;
    for (std::size_t i = 0; i < vsts.size(); ++i)
    {
        // Helpers are recognised only by this substring in their name.
        if (!inWithMidiHelpers && vsts[i].mName.find("MIDI CC helper ") != std::string::npos)
            continue;
        // A host-visible parameter's id is its index in the table.
        write(vsts[i], static_cast<std::uint32_t>(i));
    }
    const auto& internals = tables->mInternalParamDescriptors;
    // Internal ids are built from the table index by MakeInternalParamId, not used as the bare
    // index.
    for (std::size_t i = 0; i < internals.size(); ++i)
        write(internals[i], WrapperLib::InternalParamIds::MakeInternalParamId(static_cast<std::uint32_t>(i)));
    CLog::LogNotice("gui", "Parameters Infos Done");
}
}
