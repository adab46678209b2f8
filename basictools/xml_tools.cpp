/*
 * Reads, checks and writes the system's XML files with rapidxml. GetRootNode reads a file through
 * the platform reader, joins its lines and measures its element nesting with a flat walk before
 * the recursive parser runs. It then parses the text in place and picks out "rootnode".
 * SaveDocumentToFile prints a document and hands it to ReplaceFileWith unless the file already
 * holds the same bytes, and the remaining functions turn a missing node or attribute, or a bad
 * boolean, into a CException.
 */
#include "basictools/xml_tools.h"

#include "basictools/SafeFile.h"

#include "log/CException.h"
#include "log/CLog.h"
#include "platform/FileRead.h"
#include "platform/StdErrors.h"

#include <rapidxml/rapidxml_print.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace xml_tools
{
namespace
{
const char* const kCategory = "description";

using Tables = rapidxml::internal::lookup_tables<0>;

// These are the parser's own character tables, so the depth walk classifies whitespace and name
// characters exactly as the parse will.
bool IsSpace(char c)
{
    return Tables::lookup_whitespace[static_cast<unsigned char>(c)] != 0;
}
bool IsNodeNameChar(char c)
{
    return Tables::lookup_node_name[static_cast<unsigned char>(c)] != 0;
}
bool IsAttributeNameChar(char c)
{
    return Tables::lookup_attribute_name[static_cast<unsigned char>(c)] != 0;
}

void SkipSpaces(const char*& p)
{
    while (IsSpace(*p))
        ++p;
}

// Moves p past the first occurrence of inEnd; false at the end of the text.
bool SkipPast(const char*& p, const char* inEnd)
{
    const char* found = std::strstr(p, inEnd);
    if (found == nullptr)
        return false;
    p = found + std::strlen(inEnd);
    return true;
}

// The deepest element nesting the parser would reach on this text. The parser recurses once per nested
// element, so a hostile file could exhaust the stack; this walk follows the parser's grammar for the
// default flags without recursion and stops where the parser would report an error.
int ElementDepth(const char* p)
{
    // A UTF-8 byte order mark is stepped over before the walk starts.
    if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF)
        p += 3;

    int depth = 0;
    int deepest = 0;
    for (;;)
    {
        SkipSpaces(p);
        if (*p == '\0')
            return deepest;
        if (*p != '<')
        {
            if (depth == 0)
                return deepest; // the parser wants '<' at top level
            while (*p != '<' && *p != '\0')
                ++p; // character data
            continue;
        }
        ++p;
        // A closing tag is taken only inside an element; at depth 0, "</" falls to the element
        // branch, where '/' is no name character and the walk ends.
        if (*p == '/' && depth > 0)
        {
            ++p;
            while (IsNodeNameChar(*p))
                ++p;
            SkipSpaces(p);
            if (*p != '>')
                return deepest;
            ++p;
            --depth;
            continue;
        }
        if (*p == '?')
        {
            // ++p steps past the '?' so the search for "?>" starts inside the instruction.
            if (!SkipPast(++p, "?>"))
                return deepest;
            continue;
        }
        if (*p == '!')
        {
            if (std::strncmp(p, "!--", 3) == 0)
            {
                p += 3;
                if (!SkipPast(p, "-->"))
                    return deepest;
                continue;
            }
            if (std::strncmp(p, "![CDATA[", 8) == 0)
            {
                p += 8;
                if (!SkipPast(p, "]]>"))
                    return deepest;
                continue;
            }
            // A DOCTYPE may carry a bracketed internal subset whose own '>' characters do not end
            // it; brackets are counted, so "[<!ENTITY x 'y'>]" is passed over whole.
            if (std::strncmp(p, "!DOCTYPE", 8) == 0 && IsSpace(p[8]))
            {
                p += 9;
                while (*p != '>')
                {
                    if (*p == '\0')
                        return deepest;
                    if (*p == '[')
                    {
                        ++p;
                        for (int brackets = 1; brackets > 0; ++p)
                        {
                            if (*p == '\0')
                                return deepest;
                            brackets += (*p == '[') ? 1 : (*p == ']') ? -1 : 0;
                        }
                    }
                    else
                        ++p;
                }
                ++p;
                continue;
            }
            // Any other "<!" construct ends at the next '>'.
            ++p;
            while (*p != '>')
            {
                if (*p == '\0')
                    return deepest;
                ++p;
            }
            ++p;
            continue;
        }

        // An element: name, attributes, then ">" (opens) or "/>".
        const char* name = p;
        while (IsNodeNameChar(*p))
            ++p;
        if (p == name)
            return deepest;
        SkipSpaces(p);
        // Each attribute needs '=' and a quoted value that ends at the first matching quote, so
        // a='x"y' is read whole.
        while (IsAttributeNameChar(*p))
        {
            ++p;
            while (IsAttributeNameChar(*p))
                ++p;
            SkipSpaces(p);
            if (*p != '=')
                return deepest;
            ++p;
            SkipSpaces(p);
            const char quote = *p;
            if (quote != '\'' && quote != '"')
                return deepest;
            ++p;
            while (*p != quote && *p != '\0')
                ++p;
            if (*p != quote)
                return deepest;
            ++p;
            SkipSpaces(p);
        }
        if (*p == '>')
        {
            ++p;
            ++depth;
            if (depth > deepest)
                deepest = depth;
            // The walk stops as soon as one element passes the limit: 257 nested opening tags
            // answer 257, above kMaxDepth of 256, and the caller refuses the file.
            if (deepest > kMaxDepth)
                return deepest;
        }
        else if (*p == '/' && p[1] == '>')
            p += 2;
        else
            return deepest;
    }
}

}

Node* CreateDocument(Document* ioDocument)
{
    if (ioDocument == nullptr)
        return nullptr;
    Node* declaration = ioDocument->allocate_node(rapidxml::node_declaration);
    declaration->append_attribute(ioDocument->allocate_attribute("version", "1.0"));
    declaration->append_attribute(ioDocument->allocate_attribute("encoding", "utf-8"));
    ioDocument->append_node(declaration);
    // The root is appended after the declaration, so printing puts the declaration first.
    Node* root = ioDocument->allocate_node(rapidxml::node_element, "rootnode");
    ioDocument->append_node(root);
    return root;
}

Node* GetRootNode(const std::string& inPath, Document& ioDocument, std::string& ioText)
{
    std::string bytes;
    const auto status = Velmaro::Platform::ReadRegularFile(inPath, kMaxFileBytes, bytes);
    if (status != Velmaro::Platform::FileReadStatus::kOk)
    {
        if (status != Velmaro::Platform::FileReadStatus::kMissing)
            CLog::LogError(kCategory, "[XML] file ", inPath,
                           " not read : ", Velmaro::Platform::DescribeFileRead(status));
        return nullptr;
    }

    // Lines joined without their line ends.
    ioText.reserve(ioText.size() + bytes.size());
    // Each line is copied without its "\n" and any "\r" just before it, so "<a>\r\n</a>\n" becomes
    // "<a></a>"; the text is appended to whatever ioText already holds.
    for (size_t start = 0; start < bytes.size();)
    {
        size_t end = bytes.find('\n', start);
        const size_t next = end == std::string::npos ? bytes.size() : end + 1;
        if (end == std::string::npos)
            end = bytes.size();
        if (end > start && bytes[end - 1] == '\r')
            --end;
        ioText.append(bytes, start, end - start);
        start = next;
    }

    if (ioText.empty())
        Velmaro::Platform::ThrowInvalidStringPosition();

    // The check runs on the joined text before parse, which recurses once per nested element.
    if (ElementDepth(ioText.c_str()) > kMaxDepth)
        throw rapidxml::parse_error("elements nested too deeply", &ioText[0]);

    // Parsing in place writes into ioText, which is why the caller must keep it alive and
    // unchanged.
    ioDocument.parse<0>(&ioText[0]);

    for (Node* node = ioDocument.first_node(); node != nullptr; node = node->next_sibling())
    {
        static const char kRoot[] = "rootnode";
        // Names are compared by length and bytes, so "root" or "rootnodes" do not match; the first
        // match among the top-level nodes wins.
        if (node->name_size() == sizeof(kRoot) - 1 && std::memcmp(node->name(), kRoot, sizeof(kRoot) - 1) == 0)
            return node;
    }
    return nullptr;
}

bool SaveDocumentToFile(const std::string& inPath, const Document* inDocument)
{
    if (inDocument == nullptr)
        return false;

    std::string text;
    rapidxml::print(std::back_inserter(text), *inDocument);

    // A file that already holds these bytes is left alone: no write, no flush to disk.
    std::string current;
    using Velmaro::Platform::FileReadStatus;
    // Reading at most text.size() bytes means a longer file fails the read and is rewritten; equal
    // bytes skip the write and its flush.
    if (Velmaro::Platform::ReadRegularFile(inPath, text.size(), current) == FileReadStatus::kOk && current == text)
        return true;

    // Written beside the target and renamed over it: a failed write never costs the old file.
    if (!Velmaro::ReplaceFileWith(inPath, text, {}, kCategory))
    {
        CLog::LogError(kCategory, "Cannot write the XML file ", inPath);
        return false;
    }
    return true;
}

void GetRequiredNode(const Node* inNode, const char* inFile, int inLine, const std::string& inName)
{
    // Only null throws; a present node is not inspected further.
    if (inNode == nullptr)
        throw Velmaro::CException("Node (" + inName + ") required not defined ", inFile, inLine);
}

void GetRequiredAttribute(const Attribute* inAttribute, const char* inFile, int inLine, const std::string& inName)
{
    if (inAttribute == nullptr)
        throw Velmaro::CException("Attribute (" + inName + ") required not defined", inFile, inLine);
}

bool GetBoolAttribute(const Attribute* inAttribute, const std::string& inNodeName)
{
    if (inAttribute == nullptr)
        throw Velmaro::CException("Attribute empty for node " + inNodeName, __FILE__, __LINE__);
    const std::string value(inAttribute->value(), inAttribute->value_size());
    // Only the exact texts "1" and "0" are accepted; "true", " 1" or an empty value throw.
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    throw Velmaro::CException("Invalid argument for attribute " +
                                  std::string(inAttribute->name(), inAttribute->name_size()) + " in node " +
                                  inNodeName + ": required 0 or 1",
                              __FILE__, __LINE__);
}
}
