/*
 * Tests the XML helpers: building a document with a "rootnode" root, saving it to a file, reading
 * a file back into a Document and a text string to find that root, and the checks for required
 * nodes, required attributes and 0/1 attributes. The helpers in the anonymous namespace turn nodes
 * into plain strings, so expectations compare text. Each test works in its own TempFolder, and
 * some attach a LogCapture to check logged messages. The text string is declared next to each
 * Document and stays in scope while any node read from it is used.
 */
#include "basictools/xml_tools.h"

#include "log/CException.h"
#include "tests/basictools/TestHelpers.h"

#include <gtest/gtest.h>

#include <rapidxml/rapidxml_print.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

using lumbra_test::LogCapture;
using lumbra_test::ReadFile;
using lumbra_test::TempFolder;
using lumbra_test::WriteFile;

namespace
{
std::string Name(const xml_tools::Node* inNode)
{
    // Copies exactly name_size characters, so the result never depends on a terminating zero after
    // the name.
    return std::string(inNode->name(), inNode->name_size());
}

std::string AttributeValue(const xml_tools::Node* inNode, const char* inName)
{
    const xml_tools::Attribute* attribute = inNode->first_attribute(inName);
    return attribute != nullptr ? std::string(attribute->value(), attribute->value_size()) : "<none>";
}

// Children names of the root, joined with ",".
std::string ChildNames(const xml_tools::Node* inRoot)
{
    std::string names;
    for (const xml_tools::Node* child = inRoot->first_node(); child != nullptr; child = child->next_sibling())
        names += (names.empty() ? "" : ",") + Name(child);
    return names;
}

// Gives inDepth nested "a" elements inside rootnode, so inDepth + 1 levels in all; Nested(2) is
// "<rootnode><a><a></a></a></rootnode>". This is why kMaxDepth - 1 is read and kMaxDepth must
// throw.
std::string Nested(int inDepth)
{
    std::string text = "<rootnode>";
    for (int i = 0; i < inDepth; ++i)
        text += "<a>";
    for (int i = 0; i < inDepth; ++i)
        text += "</a>";
    return text + "</rootnode>";
}
} // namespace

TEST(xml_tools, CreateDocumentWritesDeclarationAndRoot)
{
    // A null document gives no root and a save that fails, and the path is never used.
    EXPECT_EQ(xml_tools::CreateDocument(nullptr), nullptr);
    EXPECT_FALSE(xml_tools::SaveDocumentToFile("/nonexistent/never.xml", nullptr));

    xml_tools::Document document;
    xml_tools::Node* root = xml_tools::CreateDocument(&document);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Name(root), "rootnode");

    TempFolder folder;
    ASSERT_TRUE(xml_tools::SaveDocumentToFile(folder / "doc.xml", &document));
    // Exact bytes expected: the declaration, an empty root element, and a blank line at the end.
    EXPECT_EQ(ReadFile(folder / "doc.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode/>\n\n");
}

TEST(xml_tools, SavedDocumentReadsBackTheSame)
{
    TempFolder folder;
    xml_tools::Document document;
    xml_tools::Node* root = xml_tools::CreateDocument(&document);
    xml_tools::Node* knob = document.allocate_node(rapidxml::node_element, "knob");
    // The '&' and '<' must be escaped when saved and restored when read.
    knob->append_attribute(document.allocate_attribute("name", "Cut & <off>"));
    knob->append_attribute(document.allocate_attribute("visible", "1"));
    root->append_node(knob);
    xml_tools::Node* label = document.allocate_node(rapidxml::node_element, "label", "text \"quoted\"");
    knob->append_node(label);
    root->append_node(document.allocate_node(rapidxml::node_element, "empty"));
    // The target already exists, so the save must replace an existing file, not just create one.
    WriteFile(folder / "doc.xml", "old content");
    ASSERT_TRUE(xml_tools::SaveDocumentToFile(folder / "doc.xml", &document));

    xml_tools::Document read;
    std::string text;
    const xml_tools::Node* readRoot = xml_tools::GetRootNode(folder / "doc.xml", read, text);
    ASSERT_NE(readRoot, nullptr);
    EXPECT_EQ(ChildNames(readRoot), "knob,empty");
    const xml_tools::Node* readKnob = readRoot->first_node("knob");
    EXPECT_EQ(AttributeValue(readKnob, "name"), "Cut & <off>");
    EXPECT_TRUE(xml_tools::GetBoolAttribute(readKnob->first_attribute("visible"), "knob"));
    EXPECT_EQ(std::string(readKnob->first_node("label")->value()), "text \"quoted\"");
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()),
              1);
}

TEST(xml_tools, MissingFileOrFolderGivesNoRootAndLeavesTheBuffer)
{
    xml_tools::Document document;
    std::string text;
    EXPECT_EQ(xml_tools::GetRootNode("/nonexistent/file.xml", document, text), nullptr);
    TempFolder folder;
    // A folder path is refused like a missing file; the text stays empty, so nothing was read into
    // it.
    EXPECT_EQ(xml_tools::GetRootNode(folder.Path(), document, text), nullptr);
    EXPECT_TRUE(text.empty());
}

TEST(xml_tools, OnlyRegularFilesUpToTheCapAreReadAndOthersAreLoggedAtOnce)
{
    LogCapture log({"description"});
    TempFolder folder;
    // Opening a FIFO with no writer blocks, so this case finishes only if the file is refused
    // without being read.
    ASSERT_EQ(::mkfifo((folder / "fifo.xml").c_str(), 0600), 0);
    // A link to a device: the test expects it to be refused as not a regular file.
    ASSERT_EQ(::symlink("/dev/zero", (folder / "zero.xml").c_str()), 0);
    const std::string frame = "<rootnode></rootnode>";
    // The frame is 21 characters, so cap.xml is exactly kMaxFileBytes bytes long.
    std::string atCap = "<rootnode>" + std::string(xml_tools::kMaxFileBytes - frame.size(), ' ') + "</rootnode>";
    WriteFile(folder / "cap.xml", atCap);
    // One blank inserted after "<rootnode>" gives kMaxFileBytes + 1 bytes that are still
    // well-formed, so only the size can make it fail.
    atCap.insert(10, " ");
    WriteFile(folder / "over.xml", atCap);

    const struct
    {
        const char* name;
        const char* logged; // nullptr: read
    } cases[] = {
        {"fifo.xml", "not a regular file"},
        {"zero.xml", "not a regular file"},
        {"over.xml", "larger than allowed"},
        {"cap.xml", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        xml_tools::Document document;
        std::string text;
        const xml_tools::Node* root = xml_tools::GetRootNode(folder / c.name, document, text);
        if (c.logged == nullptr)
        {
            EXPECT_NE(root, nullptr);
            EXPECT_FALSE(log.Contains("not read"));
            continue;
        }
        EXPECT_EQ(root, nullptr);
        EXPECT_TRUE(text.empty());
        // Expected log form: "[XML] file <path> not read : <reason>".
        EXPECT_TRUE(log.Contains("[XML] file " + folder / c.name + " not read : " + c.logged));
    }
}

TEST(xml_tools, SavingTheTextAFileAlreadyHoldsLeavesTheFileAlone)
{
    TempFolder folder;
    const std::string target = folder / "prefs.xml";
    // Gives the file's inode, or 0 when it is missing; an unchanged inode shows the file was not
    // replaced.
    const auto fileId = [&] {
        struct stat info;
        return ::stat(target.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    xml_tools::Document document;
    xml_tools::Node* root = xml_tools::CreateDocument(&document);
    ASSERT_TRUE(xml_tools::SaveDocumentToFile(target, &document));
    const ino_t first = fileId();
    ASSERT_TRUE(xml_tools::SaveDocumentToFile(target, &document));
    EXPECT_EQ(fileId(), first);

    root->append_node(document.allocate_node(rapidxml::node_element, "item"));
    ASSERT_TRUE(xml_tools::SaveDocumentToFile(target, &document));
    // Once the text differs, the test expects the file to be replaced by a new one, not
    // overwritten in place.
    EXPECT_NE(fileId(), first);
    EXPECT_EQ(ReadFile(target), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode>\n\t<item/>\n</rootnode>\n\n");
}

TEST(xml_tools, EmptyFileThrowsInvalidStringPosition)
{
    TempFolder folder;
    WriteFile(folder / "empty.xml", "");
    xml_tools::Document document;
    std::string text;
    try
    {
        // An empty file is expected to raise std::out_of_range with this message, not a parse
        // error and not a null root.
        xml_tools::GetRootNode(folder / "empty.xml", document, text);
        FAIL() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid string position");
    }
}

TEST(xml_tools, ReadingFiles)
{
    struct Case
    {
        const char* what;
        std::string content;
        // A null rootAttribute means no root is expected; a null children skips the child check.
        const char* children; // nullptr: no root expected
        const char* rootAttribute;
    };
    const Case cases[] = {
        {"LF lines", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode\n a=\"1\">\n<b/>\n\t<c/>\n</rootnode>\n",
         "b,c", "1"},
        {"CR LF lines",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<rootnode\r\n a=\"1\">\r\n<b/>\r\n\t<c/>\r\n</rootnode>\r\n",
         "b,c", "1"},
        {"no final line end", "<rootnode a=\"x\"><b/></rootnode>", "b", "x"},
        {"root after other top-level element", "<other/><rootnode a=\"2\"/>", "", "2"},
        {"comment and doctype skipped", "<!-- c --><!DOCTYPE x [ <!ELEMENT x ANY> ]><rootnode><b/></rootnode>", "b",
         "<none>"},
        {"other root name", "<root/>", nullptr, nullptr},
        {"root name differs in case", "<RootNode/>", nullptr, nullptr},
        {"longer root name", "<rootnodes/>", nullptr, nullptr},
        // A line break is no separator: the attribute's name is glued to the element's name.
        {"line break before attribute", "<rootnode><a\nb=\"1\"/></rootnode>", "ab=\"1\"", "<none>"},
        {"line break and blank before attribute", "<rootnode><a\n b=\"1\"/></rootnode>", "a", "<none>"},
        {"depth at the limit", Nested(xml_tools::kMaxDepth - 1), "a", "<none>"},
        {"flat and wide",
         "<rootnode>" + std::string(20000, 'x') +
             [] {
                 std::string s;
                 for (int i = 0; i < 2000; ++i)
                     s += "<a v=\"</a></a>\"><b/></a>";
                 return s;
             }() +
             "</rootnode>",
         nullptr, "<none>"},
    };
    TempFolder folder;
    for (const Case& c : cases)
    {
        WriteFile(folder / "f.xml", c.content);
        xml_tools::Document document;
        std::string text;
        const xml_tools::Node* root = xml_tools::GetRootNode(folder / "f.xml", document, text);
        if (c.rootAttribute == nullptr)
        {
            EXPECT_EQ(root, nullptr) << c.what;
            continue;
        }
        // ASSERT stops the test here, because the lines below dereference root.
        ASSERT_NE(root, nullptr) << c.what;
        if (c.children != nullptr)
        {
            EXPECT_EQ(ChildNames(root), c.children) << c.what;
        }
        EXPECT_EQ(AttributeValue(root, "a"), c.rootAttribute) << c.what;
    }
}

// Every case must end in rapidxml::parse_error, including inputs built to exhaust the stack or to
// fool a scan that counts tags.
TEST(xml_tools, MalformedFilesThrowParseErrors)
{
    struct Case
    {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"text before the first element", "hello"},
        {"unclosed element", "<rootnode><a>"},
        {"unclosed attribute value", "<rootnode a=\"1/>"},
        {"unterminated comment", "<rootnode/><!-- "},
        {"too deeply nested", Nested(xml_tools::kMaxDepth)},
        {"deeply nested and unclosed", std::string(200000, '<').replace(0, 1, "<r>") + "x"},
        {"nesting hidden from a naive scan",
         [] {
             std::string s = "<rootnode>";
             for (int i = 0; i < 5000; ++i)
                 s += "<a\"b>"; // '"' belongs to the element name
             return s;
         }()},
    };
    TempFolder folder;
    for (const Case& c : cases)
    {
        WriteFile(folder / "f.xml", c.content);
        xml_tools::Document document;
        std::string text;
        EXPECT_THROW(xml_tools::GetRootNode(folder / "f.xml", document, text), rapidxml::parse_error) << c.what;
    }
}

TEST(xml_tools, RequiredItemMessages)
{
    try
    {
        xml_tools::GetRequiredNode(nullptr, "/src/a.cpp", 12, "x");
        FAIL();
    }
    catch (const Velmaro::CException& e)
    {
        // A null node throws; the message holds the given name, file and line.
        EXPECT_STREQ(e.what(), "Node (x) required not defined (/src/a.cpp::Line 12)");
    }
    try
    {
        xml_tools::GetRequiredAttribute(nullptr, "/src/a.cpp", 12, "x");
        FAIL();
    }
    catch (const Velmaro::CException& e)
    {
        EXPECT_STREQ(e.what(), "Attribute (x) required not defined(/src/a.cpp::Line 12)");
    }
    try
    {
        XML_REQUIRED_NODE(nullptr, "y");
        FAIL();
    }
    catch (const Velmaro::CException& e)
    {
        // The macro passes the caller's file and line, so the message names this test file.
        EXPECT_NE(std::string(e.what()).find("xml_tools_test.cpp::Line "), std::string::npos) << e.what();
    }

    xml_tools::Document document;
    xml_tools::Node* node = document.allocate_node(rapidxml::node_element, "n");
    xml_tools::Attribute* attribute = document.allocate_attribute("v", "1");
    // Non-null items pass the check without throwing.
    EXPECT_NO_THROW(XML_REQUIRED_NODE(node, "n"));
    EXPECT_NO_THROW(XML_REQUIRED_ATTRIBUTE(attribute, "v"));
}

TEST(xml_tools, BoolAttribute)
{
    xml_tools::Document document;
    // Only exactly "1" or "0" is accepted: an empty value, blanks, a leading zero, words and other
    // digits all throw.
    for (const char* value : {"", " 1", "01", "true", "2", "1 "})
    {
        try
        {
            xml_tools::GetBoolAttribute(document.allocate_attribute("flag", value), "knob");
            ADD_FAILURE() << "no exception for '" << value << "'";
        }
        catch (const Velmaro::CException& e)
        {
            EXPECT_EQ(
                std::string(e.what()).rfind("Invalid argument for attribute flag in node knob: required 0 or 1(", 0),
                0u)
                << e.what();
        }
    }
    EXPECT_TRUE(xml_tools::GetBoolAttribute(document.allocate_attribute("flag", "1"), "knob"));
    EXPECT_FALSE(xml_tools::GetBoolAttribute(document.allocate_attribute("flag", "0"), "knob"));
    try
    {
        xml_tools::GetBoolAttribute(nullptr, "knob");
        ADD_FAILURE();
    }
    catch (const Velmaro::CException& e)
    {
        // A null attribute gets its own message, which names only the node.
        EXPECT_EQ(std::string(e.what()).rfind("Attribute empty for node knob(", 0), 0u) << e.what();
    }
}

TEST(xml_tools, FailedSaveKeepsTheOldFile)
{
    LogCapture log({"description"});
    TempFolder folder;
    const std::string target = folder / "state.xml";
    WriteFile(target, "old state");

    xml_tools::Document document;
    xml_tools::Node* root = xml_tools::CreateDocument(&document);
    // allocate_string copies the text into the document's memory, since the temporary string is
    // gone after this statement.
    root->value(document.allocate_string(std::string(100000, 'v').c_str()));

    // A file size limit makes the write fail part way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // 4096 bytes is far below the 100000-byte value, so the write fails part way.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved_ok = xml_tools::SaveDocumentToFile(target, &document);
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(ReadFile(target), "old state");
    // A failed save leaves the old content and no second file in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(log.Contains("Cannot write the XML file " + target));

    // A save into a folder that does not exist fails as well.
    EXPECT_FALSE(xml_tools::SaveDocumentToFile(folder / "missing/state.xml", &document));
}
