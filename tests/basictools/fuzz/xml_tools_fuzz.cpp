// libFuzzer target: reading an XML file through the helpers must never crash or hang; errors are
// exceptions derived from std::exception.

#include "basictools/xml_tools.h"

#include <rapidxml/rapidxml_print.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tests/support/TempDir.h"

namespace
{
// The helpers read files: every input goes through one temporary file, removed at exit.
const std::string& InputPath()
{
    static const lumbra_test::TempFolder sFolder;
    static const std::string sPath = sFolder / "input.xml";
    return sPath;
}

void Visit(const xml_tools::Node* inNode)
{
    for (const xml_tools::Attribute* a = inNode->first_attribute(); a != nullptr; a = a->next_attribute())
    {
        try
        {
            xml_tools::GetBoolAttribute(a, std::string(inNode->name(), inNode->name_size()));
        }
        catch (const std::exception&)
        {
        }
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream file(InputPath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    xml_tools::Document document;
    std::string text;
    try
    {
        const xml_tools::Node* root = xml_tools::GetRootNode(InputPath(), document, text);
        if (root == nullptr)
            return 0;
        Visit(root);
        for (const xml_tools::Node* child = root->first_node(); child != nullptr; child = child->next_sibling())
            Visit(child);
        std::string printed;
        rapidxml::print(std::back_inserter(printed), document);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
