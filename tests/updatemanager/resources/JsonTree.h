#pragma once

#include <sstream>
#include <string>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace lumbra_test::updater
{
// The tree of a JSON text written by the test (throws on a typo in it).
inline boost::property_tree::ptree Json(const std::string& text)
{
    std::istringstream in(text);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}
} // namespace lumbra_test::updater
