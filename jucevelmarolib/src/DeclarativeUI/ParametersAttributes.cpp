/*
 * Turns the parameter attributes of a skin element into resolved parameter ids and binds them to a
 * widget. ReadParameterAttributes works on a copy of the context and takes one of two paths: a
 * multi-param attribute is re-read once per index from PARAM_MIN to PARAM_MAX with PARAM_IDX set
 * to that index, or each multiple_params child is read in turn. Both paths append to mIds. Every
 * single read goes through ReadParameterIdAttribute, which substitutes string constants and asks
 * the context's resolver for the id, falling back to a numeric name when not strict.
 * ApplyParameterAttributes later hands the list, a macro parameter and a tooltip name to the
 * widget.
 */
#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"

#include <climits>
#include <cmath>
#include <stdexcept>

#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "log/CException.h"
#include "platform/StdErrors.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
namespace
{
// Source lines of the errors, part of their texts.
constexpr int kLineNoAttribute = 79;
constexpr int kLineNotFound = 92;
constexpr int kLineNoMin = 141;
constexpr int kLineNoMax = 144;
constexpr int kLineNoIdx = 148;
constexpr int kLineIndexRange = 150;
constexpr int kLineMultipleParams = 170;

// Most parameters one "multi-param" may bind: as many as an array may build.
constexpr double kMaxMultiParams = static_cast<double>(kMaxArrayBuilds);

const char* const kParamMin = "PARAM_MIN";
const char* const kParamMax = "PARAM_MAX";
const char* const kParamIdx = "PARAM_IDX";

// True only for an element node whose name, compared over its stored length, equals inName
// exactly, so the caller skips text and comment nodes among the children.
bool IsNamedElement(const xml_tools::Node* inNode, const char* inName)
{
    return inNode->type() == rapidxml::node_element && std::string(inNode->name(), inNode->name_size()) == inName;
}

// The element's own style; GetAttribute refuses a null element first.
const xml_tools::Node* StyleOf(const xml_tools::Node* inElement, const UIBuilderContext& inContext)
{
    return GetStyleNode(GetAttribute("predefined-style", inElement, nullptr), inContext.mStyles);
}

// Without a resolver in the context every name comes back as kNoParamId, so a non-strict build
// then falls back to reading the name as a number and a strict one throws.
std::uint32_t Resolve(const UIBuilderContext& inContext, const std::string& inComponentName, const std::string& inText,
                      bool inInternal)
{
    return inContext.mResolveParameterId ? inContext.mResolveParameterId(inComponentName, inText, inInternal)
                                         : kNoParamId;
}

// Copies the scalar fields only and leaves mIds alone, so the list built by the loops survives
// each per-index read, while name, id, internal and tooltip end up as those of the last read.
void CopyFields(const ParamAttributes& inFrom, ParamAttributes& ioTo)
{
    ioTo.mName = inFrom.mName;
    ioTo.mId = inFrom.mId;
    ioTo.mInternal = inFrom.mInternal;
    ioTo.mTooltip = inFrom.mTooltip;
}

void ReadMultiParam(const xml_tools::Node* inElement, const std::string& inComponentName,
                    const xml_tools::Attribute* inMultiParam, UIBuilderContext& ioLocal, ParamAttributes& ioResult)
{
    // Only the element's own param-idx-min and param-idx-max are read, not its style's; they
    // overwrite any PARAM_MIN or PARAM_MAX already declared, but only in the local copy of the
    // context.
    if (const xml_tools::Attribute* min = inElement->first_attribute("param-idx-min"))
        ioLocal.mNumericConstants[kParamMin] = Platform::Stoi(AttributeText(min));
    if (const xml_tools::Attribute* max = inElement->first_attribute("param-idx-max"))
        ioLocal.mNumericConstants[kParamMax] = Platform::Stoi(AttributeText(max));

    const auto min = ioLocal.mNumericConstants.find(kParamMin);
    if (min == ioLocal.mNumericConstants.end())
        throw CException(std::string(kParamMin) + " need to be defined as double when using multi-param", __FILE__,
                         kLineNoMin);
    const auto max = ioLocal.mNumericConstants.find(kParamMax);
    if (max == ioLocal.mNumericConstants.end())
        throw CException(std::string(kParamMax) + " need to be defined when using multi-param", __FILE__, kLineNoMax);
    // PARAM_IDX must already be declared as a string constant; the loop below passes each index
    // under that name to ReplaceConstants.
    if (ioLocal.mStringConstants.count(kParamIdx) == 0)
        throw CException(std::string(kParamIdx) + " need to be defined as string when using multi-param", __FILE__,
                         kLineNoIdx);

    // Bounds are truncated toward zero: a minimum of 2.7 and a maximum of 5.2 bind indices 2, 3, 4
    // and 5.
    const double first = std::trunc(min->second);
    const double last = std::trunc(max->second);
    // NaN bounds bind nothing, like a maximum below the minimum.
    if (!(last >= first))
        return;
    // Declared constants may hold any double: refuse what would not fit an int or would run for ages.
    if (first < INT_MIN || last > INT_MAX || last - first >= kMaxMultiParams)
        throw CException("multi-param of " + inComponentName + " needs indices within the int range and at most " +
                             std::to_string(kMaxArrayBuilds) + " of them",
                         __FILE__, kLineIndexRange);

    // With the checks above, indices 0 to kMaxArrayBuilds - 1 pass while 0 to kMaxArrayBuilds are
    // refused; the counter is long long so that ++i after a last index of INT_MAX cannot overflow.
    for (auto i = static_cast<long long>(first); i <= static_cast<long long>(last); ++i)
    {
        ReplaceConstants(AliasMap{{kParamIdx, std::to_string(i)}}, ioLocal.mStringConstants);
        // Each read substitutes the attribute text with the current PARAM_IDX, so a text using it
        // yields a different parameter per index; in strict mode an unknown one throws out of the
        // whole loop.
        const ParamAttributes one = ReadParameterIdAttribute(inElement, inComponentName, inMultiParam, ioLocal);
        CopyFields(one, ioResult);
        ioResult.mIds.push_back(one.mId);
    }
}

void ReadMultipleParams(const xml_tools::Node* inElement, const std::string& inComponentName, UIBuilderContext& ioLocal,
                        ParamAttributes& ioResult)
{
    // For each alias map and node the helper returns for this element and the numeric constants,
    // the aliases go into the local string constants before that node's children are read.
    for (const auto& [aliases, node] : ReplaceNodeGetListOfAliasMap(inElement, ioLocal.mNumericConstants))
    {
        ReplaceConstants(aliases, ioLocal.mStringConstants);
        for (const xml_tools::Node* child = node->first_node(); child != nullptr; child = child->next_sibling())
        {
            // Only direct child elements named multiple_params count; other children are skipped.
            if (!IsNamedElement(child, "multiple_params"))
                continue;
            const xml_tools::Attribute* param = child->first_attribute("param");
            xml_tools::GetRequiredAttribute(param, __FILE__, kLineMultipleParams, "param");
            // The child, not the outer element, is passed, so each entry's internal flag and
            // predefined style come from the multiple_params child itself.
            const ParamAttributes one = ReadParameterIdAttribute(child, inComponentName, param, ioLocal);
            CopyFields(one, ioResult);
            ioResult.mIds.push_back(one.mId);
        }
    }
}
} // namespace

// Looks up the element's predefined style first, substitutes string constants into the attribute
// text, then resolves that name, reading internal from the element only and param-tooltip from the
// element or its style.
ParamAttributes ReadParameterIdAttribute(const xml_tools::Node* inElement, const std::string& inComponentName,
                                         const xml_tools::Attribute* inAttribute, const UIBuilderContext& inContext)
{
    const xml_tools::Node* style = StyleOf(inElement, inContext);
    ParamAttributes result;
    if (inAttribute == nullptr)
        throw CException("No parameter attribute for node " + inComponentName, __FILE__, kLineNoAttribute);

    result.mName = SubstituteConstants(AttributeText(inAttribute), inContext.mStringConstants);
    // Any positive integer marks the parameter internal; 0 or a negative value leaves it false.
    if (const xml_tools::Attribute* internal = inElement->first_attribute("internal"))
        result.mInternal = Platform::Stoi(AttributeText(internal)) > 0;

    result.mId = Resolve(inContext, inComponentName, result.mName, result.mInternal);
    if (result.mId == kNoParamId)
    {
        if (inContext.mStrict)
            throw CException("Param id not found " + result.mName, __FILE__, kLineNotFound);
        // A number stands for the id itself; anything else (also a number beyond int) stays unbound.
        try
        {
            // Non-strict fallback: a name of 12 binds id 12, while -1 converts to the largest
            // uint32, which is kNoParamId, so it stays unbound.
            result.mId = static_cast<std::uint32_t>(Platform::Stoi(result.mName));
        }
        catch (const std::invalid_argument&)
        {
            // No number: the widget stays unbound, which only a non-strict build allows (strict refused above).
        }
        catch (const std::out_of_range&)
        {
            // Beyond int: unbound too, as no parameter id is that large.
        }
    }

    // Tooltips are on by default; a param-tooltip of 0 on the element or its style turns them off.
    if (const xml_tools::Attribute* tooltip = GetAttribute("param-tooltip", inElement, style))
        result.mTooltip = Platform::Stoi(AttributeText(tooltip)) > 0;
    return result;
}

// A multi-param attribute excludes the multiple_params children, so only one of the two is read;
// either way a param attribute on the element takes over the scalar fields afterwards.
ParamAttributes ReadParameterAttributes(const xml_tools::Node* inElement, const std::string& inComponentName,
                                        const UIBuilderContext& inContext)
{
    ParamAttributes result;
    // The index constants and aliases stay local to this element.
    UIBuilderContext local = inContext;
    // multi-param is looked up on the element alone, never in its style.
    const xml_tools::Attribute* multiParam = GetAttribute("multi-param", inElement, nullptr);
    if (multiParam != nullptr)
        ReadMultiParam(inElement, inComponentName, multiParam, local, result);
    else
        ReadMultipleParams(inElement, inComponentName, local, result);

    // The explicit param is read against the caller's context, not the local copy, so PARAM_IDX
    // values or aliases set by the loops do not reach it; it replaces name, id, internal and
    // tooltip but keeps mIds.
    if (const xml_tools::Attribute* param = inElement->first_attribute("param"))
        CopyFields(ReadParameterIdAttribute(inElement, inComponentName, param, inContext), result);
    else if (!result.mIds.empty())
        result.mId = result.mIds.front();
    // Example: a multi-param over indices 1 to 3 resolving to 10, 11 and 12, without param,
    // returns mIds 10, 11, 12 and mId 10; with none of the three attributes the result keeps
    // kNoParamId and an empty list.
    return result;
}

// The id list reaches the widget only when non-empty, and the single mId is not applied here;
// macro-param-id is resolved as non-internal and passed even when it resolves to kNoParamId, and
// the tooltip name may come from the element or its style.
void ApplyParameterAttributes(const xml_tools::Node* inElement, const std::string& inComponentName,
                              const UIBuilderContext& inContext, const ParamAttributes& inAttributes,
                              IViewControlled& ioWidget)
{
    if (!inAttributes.mIds.empty())
        ioWidget.SetParameterIds(inAttributes.mIds);
    if (const xml_tools::Attribute* macro = inElement->first_attribute("macro-param-id"))
        ioWidget.InitParameterController(Resolve(inContext, inComponentName, AttributeText(macro), false));
    if (const xml_tools::Attribute* tooltipName =
            GetAttribute("param-tooltip-name", inElement, StyleOf(inElement, inContext)))
        ioWidget.SetTooltipName(AttributeText(tooltipName));
}
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
