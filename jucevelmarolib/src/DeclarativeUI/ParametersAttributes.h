#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class IViewControlled;

constexpr std::uint32_t kNoParamId = 0xFFFFFFFFU;

// The parameters a skin element names.
struct ParamAttributes
{
    // The parameter text after constant substitution.
    std::string mName;
    std::uint32_t mId = kNoParamId;
    std::vector<std::uint32_t> mIds;
    bool mInternal = false;
    bool mTooltip = true;
};

// Resolves the parameter text of one attribute. Throws CException without an attribute, and for an unknown
// name in strict mode.
ParamAttributes ReadParameterIdAttribute(const xml_tools::Node* inElement, const std::string& inComponentName,
                                         const xml_tools::Attribute* inAttribute, const UIBuilderContext& inContext);

// "param", "multi-param" and "multiple_params" of an element; none of them gives no id and no error.
ParamAttributes ReadParameterAttributes(const xml_tools::Node* inElement, const std::string& inComponentName,
                                        const UIBuilderContext& inContext);

// Binds the widget to the id list, the macro parameter and the tooltip name the element gives.
void ApplyParameterAttributes(const xml_tools::Node* inElement, const std::string& inComponentName,
                              const UIBuilderContext& inContext, const ParamAttributes& inAttributes,
                              IViewControlled& ioWidget);
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
