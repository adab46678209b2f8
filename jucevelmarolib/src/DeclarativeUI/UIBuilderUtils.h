#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

// Constants, styles and arrays of a skin: how constant names are replaced in attribute texts, how an
// attribute is found on a node or its style, and how an array node expands into one alias map per build.
namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
// Alias → replacement text for one build of an array.
using AliasMap = std::map<std::string, std::string>;
// One entry per build: the aliases and the node (the array or one of its groups) whose components are built.
using AliasList = std::vector<std::pair<AliasMap, const xml_tools::Node*>>;

// The layout constants a position attribute may use (the parent's size and edges, and "fill the parent").
inline constexpr const char* kLayoutConstants[] = {"PW", "PH", "PXB", "PXE", "PYB", "PYE", "FILL"};

// Most builds one array node may expand to; a larger expansion is refused with a CException.
constexpr std::size_t kMaxArrayBuilds = 65536;
// Most aliases summed over all builds of one array (items accumulate in each build's map).
constexpr std::size_t kMaxArrayAliases = std::size_t{1} << 20;
// Longest text a substitution may produce; constants whose values name further constants can grow a text
// exponentially.
constexpr std::size_t kMaxSubstitutedBytes = std::size_t{16} << 20;

// Replaces, for each constant in name order, every occurrence of its name by its value, scanning left to
// right; an inserted value is not rescanned for the same name but is for the names that follow. Names are
// plain text, not marked. Numeric values are written with six decimals ("12.000000"). Throws CException
// when the result would exceed kMaxSubstitutedBytes.
std::string SubstituteConstants(const std::string& inText, const StringConstants& inConstants);
std::string SubstituteConstants(const std::string& inText, const NumericConstants& inConstants);

// The numeric substitution, blanks removed, then evaluated by ArithmeticExpression (whose errors propagate).
double EvaluateExpression(const std::string& inText, const NumericConstants& inConstants);

// The node's own attribute of that name, else the style node's, else none. Throws CException for no node.
const xml_tools::Attribute* GetAttribute(const std::string& inName, const xml_tools::Node* inNode,
                                         const xml_tools::Node* inStyleNode);

// None for no attribute; otherwise the style the attribute's value names. Throws CException for an unknown
// style.
const xml_tools::Node* GetStyleNode(const xml_tools::Attribute* inAttribute, const StyleTable& inStyles);

// The builds of an array node: the node itself, then each "group" child, each expanded by its "replace"
// children (counters "from".."to" and "from2", "item" children); a node without "replace" builds once with
// no aliases. Throws CException for a non-group child after a group, an item without its required
// attributes, or an expansion beyond kMaxArrayBuilds builds or kMaxArrayAliases aliases.
AliasList ReplaceNodeGetListOfAliasMap(const xml_tools::Node* inNode, const NumericConstants& inConstants);

// Each alias (already declared as a string constant, else CException) gets its value with the string
// constants substituted.
void ReplaceConstants(const AliasMap& inAliases, StringConstants& ioConstants);

// The longest leading decimal number (blanks skipped, optional sign, digits with an optional point and
// exponent): "12px" gives 12, "abc" 0. Beyond the double range: infinity or zero with the number's sign.
double ReadLeadingDecimal(const std::string& inText);

// True, with the value, when the whole text (after leading blanks) is one decimal number within range.
bool ReadWholeDecimal(const std::string& inText, double& outValue);

// The C library's reading of a decimal integer: leading blanks, a sign, the digits up to the first other
// character; 0 without digits. Out of range saturates instead of being undefined.
int ReadLeadingInt(const std::string& inText);

// The attribute's text; empty without the attribute.
std::string AttributeText(const xml_tools::Attribute* inAttribute);
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
