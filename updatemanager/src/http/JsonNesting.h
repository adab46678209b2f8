#pragma once

#include <string>

namespace Velmaro::UpdateManager
{
// True when no array or object in the text (counted outside strings) is nested deeper than maxDepth levels.
// The JSON reader recurses once per level, so callers check this before parsing outside text.
// Stray closing brackets never lower the count below zero. Never throws; any thread.
bool JsonNestingWithinLimit(const std::string& text, int maxDepth);
} // namespace Velmaro::UpdateManager
