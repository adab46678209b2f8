#pragma once

#include <string>

#include "mappingtools/IPotardMapping.h"

// Knob curves by tag, "Type(Order)" such as "Exp(3)", shared process-wide.
// Types: "linear" (order ignored, always 1), "X", "InvX", "Exp", "BipolarExp", "BipolarX", "BipolarInvX".
namespace Velmaro::MappingTools::PotardMappingUtils
{
// The shared curve of a tag, built on first use and kept until the process ends. The cache key is
// the whole tag text ("Exp(3)" and "Exp(3.0)" are two entries). Safe to call from several threads.
// Throws CException "Not well formed mapping tag ..." for a tag whose order cannot be read,
// "Potard Mapping not found " + tag for an unknown type, and "Invalid order in mapping tag " + tag
// for an order that gives no finite curve (polynomial orders must be positive, the exponential
// steepness non-zero). Nothing is cached on failure.
const IPotardMapping* GetPotardMapping(const std::string& tag);

// Splits a tag: without "(" the type is the whole tag and the order 1; otherwise the type is the
// text before the last "(" and the order the number read after it (reading stops at the first
// character that cannot continue the number; no ")" is required).
// Throws CException "Not well formed mapping tag ..." when no number can be read or it does not
// fit a float.
void ParseMappingTag(const std::string& tag, std::string& type, float& order);
}
