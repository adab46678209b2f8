#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "log/CTiming.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
namespace
{
constexpr const char* kLayoutConstants[] = {"PW", "PH", "PXB", "PXE", "PYB", "PYE", "FILL"};

std::string Text(const xml_tools::Attribute* inAttribute)
{
    return inAttribute != nullptr ? std::string(inAttribute->value(), inAttribute->value_size()) : std::string();
}

// True when a name of the table contains the new name or the new name contains it (equality included).
template <typename Table>
bool Overlaps(const std::string& inName, const Table& inTable)
{
    for (const auto& entry : inTable)
    {
        if (entry.first.find(inName) != std::string::npos || inName.find(entry.first) != std::string::npos)
            return true;
    }
    return false;
}
} // namespace

UIBuilder::UIBuilder(IPresetManager* inPresetStore, juce::Component* inRoot)
    : mRoot(inRoot), mPresetStore(inPresetStore)
{
    mContext.mRootComponent = inRoot;
    mContext.mGenerator = this;
    mContext.mResolveParameterId = [this](const std::string& inComponent, const std::string& inText, bool inInternal) {
        return ResolveParameterId(inComponent, inText, inInternal);
    };
    ApplyLayoutConstants();
}

// TODO(skin build): the build itself.
SmartComponent* UIBuilder::CreateCustomComponent(const xml_tools::Node*, const std::string&)
{
    return nullptr;
}
std::uint32_t UIBuilder::ResolveParameterId(const std::string&, const std::string&, bool)
{
    return 0xFFFFFFFFU;
}
bool UIBuilder::InitLookAndFeel(const xml_tools::Node*)
{
    return true;
}
bool UIBuilder::BuildComponentsNode(const xml_tools::Node*, juce::Component*, int)
{
    return true;
}
bool UIBuilder::BuildSharedComponentsNode(const xml_tools::Node*)
{
    return true;
}
bool UIBuilder::AddActions(const xml_tools::Node*)
{
    return true;
}
std::string UIBuilder::GetSkinFromParameter(const xml_tools::Node*)
{
    return {};
}

UIBuilder::~UIBuilder() = default;

void UIBuilder::ApplyLayoutConstants()
{
    for (const char* name : kLayoutConstants)
        mContext.mNumericConstants[name] = -1.0;
}

bool UIBuilder::BuildConstantsAndMacrosNode(const xml_tools::Node* inNode, bool inReset)
{
    CTiming timing("Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder::BuildConstantsAndMacrosNode", true);
    if (inReset)
        ApplyLayoutConstants();
    if (inNode == nullptr)
        return true;

    for (const xml_tools::Node* child = inNode->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const xml_tools::Attribute* nameAttribute = child->first_attribute("name");
        xml_tools::GetRequiredAttribute(nameAttribute, __FILE__, 296, "name");
        const std::string name = Text(nameAttribute);
        const xml_tools::Attribute* value = child->first_attribute("value");
        const std::string element(child->name(), child->name_size());

        if (element == "double")
        {
            xml_tools::GetRequiredAttribute(value, __FILE__, 302, "value");
            if (Overlaps(name, mContext.mNumericConstants))
                throw CException("Constants already existing in map (substring or extrastring) : " + name, __FILE__,
                                 304);
            mContext.mNumericConstants[name] = ReadLeadingDecimal(Text(value));
        }
        else if (element == "string")
        {
            if (Overlaps(name, mContext.mStringConstants))
                throw CException("Constants already existing in map (substring or extrastring) : " + name, __FILE__,
                                 310);
            if (name == "__SKIN__")
            {
                mContext.mCurrentSkin = value != nullptr ? Text(value) : GetSkinFromParameter(child);
                CLog::Log("gui", CLog::kNotice, "[XML] Set Current skin to ", mContext.mCurrentSkin);
            }
            else
            {
                xml_tools::GetRequiredAttribute(value, __FILE__, 327, "value");
                mContext.mStringConstants[name] = Text(value);
            }
        }
        else
        {
            CLog::Log("gui", CLog::kError, "[XML] Constants Node not existing ", element, " title = ", name);
            return false;
        }
    }
    return true;
}

bool UIBuilder::BuildArray(const xml_tools::Node* inNode, juce::Component* inParent, int inDepth)
{
    const std::string title = inNode != nullptr ? Text(inNode->first_attribute("title")) : std::string();
    const std::string parent = inParent != nullptr ? inParent->getName().toStdString() : std::string();
    CTiming timing("Build Array " + title + " - parent : " + parent, true);

    for (const auto& [aliases, node] : ReplaceNodeGetListOfAliasMap(inNode, mContext.mNumericConstants))
    {
        ReplaceConstants(aliases, mContext.mStringConstants);
        for (const auto& [alias, value] : aliases)
        {
            double number = 0.0;
            if (ReadWholeDecimal(value, number))
                mContext.mNumericConstants[alias] = number;
        }
        const xml_tools::Node* components = node->first_node("components");
        xml_tools::GetRequiredNode(components, __FILE__, 596, "components");
        BuildComponentsNode(components, inParent, inDepth);
    }
    return true;
}
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
