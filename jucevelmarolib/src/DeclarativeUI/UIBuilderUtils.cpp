/*
 * Text and number helpers for the skin builder. They substitute named constants into attribute
 * text, evaluate arithmetic over numeric constants, find attributes with a style fallback, expand
 * an array node into one alias map per build, and read leading decimals and integers. Substitution
 * feeds the rest: EvaluateExpression writes numeric constants into the text before parsing it, and
 * ReadCounter evaluates an array's counters that way. Item destinations and ReplaceConstants
 * substitute string aliases. Size, build and alias limits turn runaway skins into a CException
 * instead of unbounded growth.
 */
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "basictools/ArithmeticExpression.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "platform/NumberText.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
namespace
{
// Passed where the other CExceptions pass __FILE__, so alias-list errors name the method rather
// than the source file.
constexpr const char* kAliasListMethod = "Velmaro::JuceVelmaroLib::DeclarativeUI::ReplaceNodeGetListOfAliasMap";
// Source lines of the errors this file adds.
constexpr int kLineTextTooLong = 30;
constexpr int kLineTooManyBuilds = 100;

// Built from the stored length, so it does not depend on a terminating zero in the parsed buffer.
std::string Name(const xml_tools::Node* inNode)
{
    return std::string(inNode->name(), inNode->name_size());
}

bool IsElement(const xml_tools::Node* inNode, const char* inName)
{
    // Text, comment and other non-element nodes never match, whatever their name.
    return inNode->type() == rapidxml::node_element && Name(inNode) == inName;
}

// Replaces constants one at a time in the map's byte-wise name order, each over the text the
// previous ones left, so a value can carry a later name onward: with A → "B" and B → "C", "A+B"
// becomes "B+B" and then "C+C". Matches are found left to right without overlap, and the inserted
// text is not searched again for the same name.
template <typename Constants, typename ToText>
std::string Substitute(const std::string& inText, const Constants& inConstants, ToText inToText)
{
    std::string text = inText;
    for (const auto& [name, value] : inConstants)
    {
        // An empty name would match everywhere without advancing.
        if (name.empty() || text.find(name) == std::string::npos)
            continue;
        const std::string replacement = inToText(value);
        std::string result;
        std::size_t start = 0;
        for (std::size_t found = text.find(name); found != std::string::npos; found = text.find(name, start))
        {
            // Checked before each append, so an expansion past kMaxSubstitutedBytes throws without
            // building the oversized string first.
            if (result.size() + (found - start) + replacement.size() > kMaxSubstitutedBytes)
                throw CException("Text longer than " + std::to_string(kMaxSubstitutedBytes) +
                                     " bytes when replacing the constant " + name,
                                 __FILE__, kLineTextTooLong);
            result.append(text, start, found - start);
            result += replacement;
            start = found + name.size();
        }
        // Covers the tail after the last match, which the loop's check never sees.
        if (result.size() + (text.size() - start) > kMaxSubstitutedBytes)
            throw CException("Text longer than " + std::to_string(kMaxSubstitutedBytes) +
                                 " bytes when replacing the constant " + name,
                             __FILE__, kLineTextTooLong);
        result.append(text, start, std::string::npos);
        text.swap(result);
    }
    return text;
}

// Truncated toward zero; NaN and values outside the 32-bit range give INT_MIN, as the processor's own
// conversion does.
int TruncateToInt(double inValue)
{
    // A negated range test, so NaN, which fails every comparison, also lands here. Bounds lie one
    // past each limit: 2147483647.9 gives 2147483647, -2147483648.9 gives -2147483648, and
    // 2147483648.0 gives INT_MIN.
    if (!(inValue > -2147483649.0 && inValue < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(inValue);
}

int ReadCounter(const xml_tools::Node* inNode, const char* inName, const NumericConstants& inConstants)
{
    const xml_tools::Attribute* attribute = inNode->first_attribute(inName);
    // A missing counter attribute counts as 0, so a replace with neither "from" nor "to" runs
    // exactly once.
    return attribute != nullptr ? TruncateToInt(EvaluateExpression(AttributeText(attribute), inConstants)) : 0;
}

// The number that starts a text, with what is needed to choose infinity or zero when parsing it
// goes out of range.
struct DecimalPrefix
{
    std::size_t mBegin = 0;  // after the leading blanks
    std::size_t mLength = 0; // 0: no number
    bool mNegative = false;
    bool mBeyondOne = false; // the magnitude is at least 1 (decides overflow against underflow)
};

// Takes optional blanks, a sign, then digits with an optional point and fraction (at least one
// digit in all), and an exponent only when it has digits: in "3e" and "3e+" the number ends before
// the "e". A sign or point without a digit gives length 0.
DecimalPrefix ScanDecimal(const std::string& inText)
{
    DecimalPrefix prefix;
    std::size_t i = 0;
    while (i < inText.size() && std::isspace(static_cast<unsigned char>(inText[i])) != 0)
        ++i;
    prefix.mBegin = i;
    auto isDigit = [&](std::size_t at) {
        return at < inText.size() && std::isdigit(static_cast<unsigned char>(inText[at])) != 0;
    };
    if (i < inText.size() && (inText[i] == '+' || inText[i] == '-'))
        prefix.mNegative = inText[i++] == '-';
    // Decimal magnitude: position of the first significant digit relative to the point, plus the exponent.
    long long magnitude = 0;
    bool significant = false;
    std::size_t digits = 0;
    // Each integer digit from the first nonzero one raises the magnitude, and in the fraction each
    // zero before the first nonzero digit lowers it: "0.001" ends at -2, "12.5e3" at 2 + 3 = 5,
    // "10e-1" at 1 and "5e-1" at 0, so only values of at least 1 count as beyond one.
    for (; isDigit(i); ++i, ++digits)
    {
        significant = significant || inText[i] != '0';
        magnitude += significant ? 1 : 0;
    }
    if (i < inText.size() && inText[i] == '.')
    {
        ++i;
        for (; isDigit(i); ++i, ++digits)
        {
            if (!significant && inText[i] == '0')
                --magnitude;
            significant = significant || inText[i] != '0';
        }
    }
    if (digits == 0)
        return prefix;
    std::size_t end = i;
    if (i < inText.size() && (inText[i] == 'e' || inText[i] == 'E'))
    {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < inText.size() && (inText[j] == '+' || inText[j] == '-'))
            negativeExponent = inText[j++] == '-';
        long long exponent = 0;
        bool any = false;
        for (; isDigit(j); ++j, any = true)
            exponent = std::min<long long>(exponent * 10 + (inText[j] - '0'), 1000000000LL);
        if (any)
        {
            end = j;
            magnitude += negativeExponent ? -exponent : exponent;
        }
    }
    prefix.mLength = end - prefix.mBegin;
    prefix.mBeyondOne = magnitude > 0;
    return prefix;
}
} // namespace

std::string SubstituteConstants(const std::string& inText, const StringConstants& inConstants)
{
    // Values go in unchanged; a name inside a value is replaced later only if that name sorts
    // after the constant that inserted it.
    return Substitute(inText, inConstants, [](const std::string& inValue) { return inValue; });
}

std::string SubstituteConstants(const std::string& inText, const NumericConstants& inConstants)
{
    // Numbers are written by Platform::FormatFixed with 6 as its precision argument.
    return Substitute(inText, inConstants, [](double inValue) { return Platform::FormatFixed(inValue, 6); });
}

double EvaluateExpression(const std::string& inText, const NumericConstants& inConstants)
{
    // Spaces are removed only after substitution, so constant names containing spaces still match;
    // tabs and other blanks are kept.
    std::string text = SubstituteConstants(inText, inConstants);
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
    {
        if (c != ' ')
            compact += c;
    }
    return ArithmeticExpression(compact).expression();
}

const xml_tools::Attribute* GetAttribute(const std::string& inName, const xml_tools::Node* inNode,
                                         const xml_tools::Node* inStyleNode)
{
    // A null node is an error, while a null style node only means there is no fallback.
    if (inNode == nullptr)
        throw CException("Node null when accessing to attribute " + inName, __FILE__, 147);
    // The element's own attribute wins; the style node is asked only when the element lacks it,
    // and a miss there gives null.
    if (const xml_tools::Attribute* own = inNode->first_attribute(inName.data(), inName.size()))
        return own;
    if (inStyleNode != nullptr)
        return inStyleNode->first_attribute(inName.data(), inName.size());
    return nullptr;
}

const xml_tools::Node* GetStyleNode(const xml_tools::Attribute* inAttribute, const StyleTable& inStyles)
{
    // No "style" attribute means no style; a style name that was never declared throws.
    if (inAttribute == nullptr)
        return nullptr;
    const std::string name = AttributeText(inAttribute);
    const auto found = inStyles.find(name);
    if (found == inStyles.end())
        throw CException("Style " + name + " not existing", __FILE__, 175);
    return found->second;
}

// Expands an array node into (aliases, node) pairs, one per build. The array and each of its
// "group" children are expanded in turn. Each "replace" child runs its counter from "from" to "to"
// inclusive, giving one build per step, or one per "item" per step when it has items. A node with
// no replace gets one build with no aliases; a replace with "from" above "to" adds nothing.
AliasList ReplaceNodeGetListOfAliasMap(const xml_tools::Node* inNode, const NumericConstants& inConstants)
{
    AliasList list;
    if (inNode == nullptr)
        return list;

    std::vector<const xml_tools::Node*> expanded{inNode};
    bool afterGroup = false;
    // Element children before the first group may be anything; once a group has appeared, every
    // later element child must be a group too.
    for (const xml_tools::Node* child = inNode->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        if (Name(child) == "group")
        {
            afterGroup = true;
            expanded.push_back(child);
        }
        else if (afterGroup)
        {
            throw CException("Group failed in " + Name(inNode) +
                                 ": as soon as there is a group, we cant have different children - move it to a "
                                 "group wihtout replace",
                             kAliasListMethod, 70);
        }
    }

    std::size_t aliasCount = 0;
    // aliasCount sums the sizes of every map appended, so the alias limit bounds the total stored.
    // The build limit is checked before appending, so the list never grows past kMaxArrayBuilds.
    auto append = [&](const AliasMap& inAliases, const xml_tools::Node* inBuilt) {
        aliasCount += inAliases.size();
        if (list.size() >= kMaxArrayBuilds || aliasCount > kMaxArrayAliases)
            throw CException("Array " + Name(inNode) + " expands to more than " + std::to_string(kMaxArrayBuilds) +
                                 " builds or " + std::to_string(kMaxArrayAliases) + " aliases",
                             kAliasListMethod, kLineTooManyBuilds);
        list.emplace_back(inAliases, inBuilt);
    };

    for (const xml_tools::Node* node : expanded)
    {
        bool hasReplace = false;
        for (const xml_tools::Node* replace = node->first_node(); replace != nullptr; replace = replace->next_sibling())
        {
            if (!IsElement(replace, "replace"))
                continue;
            hasReplace = true;
            const std::string src = AttributeText(replace->first_attribute("src"));
            const int from = ReadCounter(replace, "from", inConstants);
            const int to = ReadCounter(replace, "to", inConstants);
            const std::string src2 = AttributeText(replace->first_attribute("src2"));
            // The second counter starts at "from2", or 0 without it.
            long long k = ReadCounter(replace, "from2", inConstants);
            bool hasItem = false;
            for (const xml_tools::Node* item = replace->first_node(); item != nullptr; item = item->next_sibling())
                hasItem = hasItem || IsElement(item, "item");

            // 64 bits: "to" may be INT_MAX.
            for (long long i = from; i <= to; ++i)
            {
                // A fresh map per step, but within a step the items add to the same map, so each
                // item's build also carries the aliases of the items before it.
                AliasMap aliases;
                if (!src.empty())
                    aliases[src] = std::to_string(i);
                if (!src2.empty())
                    aliases[src2] = std::to_string(k);
                if (hasItem)
                {
                    for (const xml_tools::Node* item = replace->first_node(); item != nullptr;
                         item = item->next_sibling())
                    {
                        if (!IsElement(item, "item"))
                            continue;
                        const xml_tools::Attribute* itemSrc = item->first_attribute("src");
                        xml_tools::GetRequiredAttribute(itemSrc, __FILE__, 110, "src");
                        const xml_tools::Attribute* dest = item->first_attribute("dest");
                        xml_tools::GetRequiredAttribute(dest, __FILE__, 112, "dest");
                        // The destination is substituted with the aliases gathered so far, so it
                        // can use the counter: with src "N" at step 3, a dest "Knob_N" becomes
                        // "Knob_3".
                        aliases[AttributeText(itemSrc)] = SubstituteConstants(AttributeText(dest), aliases);
                        if (const xml_tools::Attribute* itemSrc2 = item->first_attribute("src2"))
                        {
                            const xml_tools::Attribute* dest2 = item->first_attribute("dest2");
                            xml_tools::GetRequiredAttribute(dest2, __FILE__, 120, "dest2");
                            aliases[AttributeText(itemSrc2)] = SubstituteConstants(AttributeText(dest2), aliases);
                        }
                        CLog::Log("gui", CLog::kNotice,
                                  "[XML] Array - Duplicate node - Item - Add one duplicate. Src = ",
                                  AttributeText(itemSrc), " Dest = ", AttributeText(dest));
                        append(aliases, node);
                    }
                }
                else
                {
                    CLog::Log("gui", CLog::kNotice,
                              "[XML] Array - Duplicate node - No item - Add one duplicate. Src = ", src, " Dest = ", i);
                    append(aliases, node);
                }
                // The second counter stays put after the step where the first was 0.
                if (i != 0)
                    ++k;
            }
        }
        // A replace that yields no step still counts, so such a node gets no default build.
        if (!hasReplace)
            append(AliasMap(), node);
    }
    CLog::Log("gui", CLog::kNotice, "[XML] Array - Duplicate node ", list.size(), " times.");
    return list;
}

// Each alias must already be a string constant, and its value, with the current constants
// substituted, replaces the old text. Aliases apply in name order, so a value can use constants
// replaced earlier in the same call.
void ReplaceConstants(const AliasMap& inAliases, StringConstants& ioConstants)
{
    for (const auto& [alias, value] : inAliases)
    {
        const auto found = ioConstants.find(alias);
        if (found == ioConstants.end())
            throw CException("Constants " + alias + " has not be defined in constants", __FILE__, 17);
        // Substituted before assignment, so a value naming its own alias gets that constant's
        // previous text: N at "5" with alias value "N+1" becomes "5+1".
        std::string substituted = SubstituteConstants(value, ioConstants);
        found->second = std::move(substituted);
    }
}

// Reads only the leading number and ignores what follows; no number gives 0. When the parse
// reports out of range, the result is infinity for a magnitude of at least 1 and zero otherwise,
// keeping the sign: "1e400px" gives infinity, "-1e-400" gives -0.0.
double ReadLeadingDecimal(const std::string& inText)
{
    const DecimalPrefix prefix = ScanDecimal(inText);
    if (prefix.mLength == 0)
        return 0.0;
    // The copy holds exactly the scanned prefix, sign and exponent included, so trailing text
    // cannot reach the parse.
    const std::string number = inText.substr(prefix.mBegin, prefix.mLength);
    double value = 0.0;
    switch (Platform::ParseDouble(number.c_str(), value))
    {
    case Platform::ParseStatus::Ok:
        return value;
    case Platform::ParseStatus::OutOfRange:
    {
        const double magnitude = prefix.mBeyondOne ? std::numeric_limits<double>::infinity() : 0.0;
        return prefix.mNegative ? -magnitude : magnitude;
    }
    case Platform::ParseStatus::NoNumber:
        break;
    }
    return 0.0;
}

// Succeeds only when the number runs to the end of the text (leading blanks allowed, trailing ones
// not) and parses as Ok; on failure outValue keeps its old value.
bool ReadWholeDecimal(const std::string& inText, double& outValue)
{
    const DecimalPrefix prefix = ScanDecimal(inText);
    if (prefix.mLength == 0 || prefix.mBegin + prefix.mLength != inText.size())
        return false;
    double value = 0.0;
    if (Platform::ParseDouble(inText.c_str() + prefix.mBegin, value) != Platform::ParseStatus::Ok)
        return false;
    outValue = value;
    return true;
}

// Leading blanks, a sign and digits; anything after is ignored and no digit gives 0. Accumulation
// stops once the value passes INT_MAX + 1, keeping the 64-bit sum from overflowing, then the
// result is clamped: "-2147483648" gives INT_MIN, "99999999999" gives INT_MAX.
int ReadLeadingInt(const std::string& inText)
{
    std::size_t i = 0;
    while (i < inText.size() && std::isspace(static_cast<unsigned char>(inText[i])) != 0)
        ++i;
    bool negative = false;
    if (i < inText.size() && (inText[i] == '+' || inText[i] == '-'))
        negative = inText[i++] == '-';
    long long value = 0;
    for (; i < inText.size() && std::isdigit(static_cast<unsigned char>(inText[i])) != 0; ++i)
    {
        value = value * 10 + (inText[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}
// A missing attribute reads as empty text, which the code above relies on for optional attributes
// such as "src" and "src2".
std::string AttributeText(const xml_tools::Attribute* inAttribute)
{
    return inAttribute != nullptr ? std::string(inAttribute->value(), inAttribute->value_size()) : std::string();
}
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
