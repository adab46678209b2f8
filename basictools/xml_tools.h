#pragma once

#include <cstddef>
#include <string>

#include <rapidxml/rapidxml.hpp>

// How every XML file of the system is created, read and written: an XML declaration (version "1.0",
// encoding "utf-8") followed by one top-level element "rootnode".
namespace xml_tools
{
using Document = rapidxml::xml_document<char>;
using Node = rapidxml::xml_node<char>;
using Attribute = rapidxml::xml_attribute<char>;

// Largest XML file read; a bigger one is refused with a logged error.
constexpr std::size_t kMaxFileBytes = 16u * 1024u * 1024u;

// Deepest element nesting a read file may have; deeper files are refused as malformed.
constexpr int kMaxDepth = 256;

// Appends the declaration and an empty "rootnode" element to an empty document and returns that element;
// null when no document is given.
Node* CreateDocument(Document* ioDocument);

// Reads the file at inPath into ioText and parses it in place into ioDocument; returns the first top-level
// element named exactly "rootnode", or null when there is none. The caller keeps ioText alive and unchanged
// while it uses the document.
//   - A file that cannot be opened, is no regular file (a FIFO or device is never waited on) or is larger
//     than kMaxFileBytes: null, with an error logged unless the file is missing; text and document
//     untouched; nothing thrown.
//   - Lines are appended without their line ends ("\n", "\r\n") and without a separator: a line break is
//     not whitespace for the parser.
//   - Empty file: throws std::out_of_range("invalid string position").
//   - Malformed or too deeply nested XML: throws rapidxml::parse_error.
Node* GetRootNode(const std::string& inPath, Document& ioDocument, std::string& ioText);

// Prints the document (declaration first, one node per line, tab indents) into a temporary file beside
// inPath, then renames it over inPath; a file that already holds exactly that text is not written again.
// False, with any old file left as it was, when no document is given or the file cannot be written
// completely.
bool SaveDocumentToFile(const std::string& inPath, const Document* inDocument);

// Throw Velmaro::CException naming the missing item and the caller's position when inNode / inAttribute
// is null. Use the macros below so the caller's file and line are filled in.
void GetRequiredNode(const Node* inNode, const char* inFile, int inLine, const std::string& inName);
void GetRequiredAttribute(const Attribute* inAttribute, const char* inFile, int inLine, const std::string& inName);

// "1" gives true, "0" false. Throws Velmaro::CException when the attribute is absent or has any other value.
bool GetBoolAttribute(const Attribute* inAttribute, const std::string& inNodeName);
}

#define XML_REQUIRED_NODE(node, name) ::xml_tools::GetRequiredNode((node), __FILE__, __LINE__, (name))
#define XML_REQUIRED_ATTRIBUTE(attribute, name) \
    ::xml_tools::GetRequiredAttribute((attribute), __FILE__, __LINE__, (name))
