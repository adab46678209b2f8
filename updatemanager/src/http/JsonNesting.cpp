/*
 * Walks the text once, tracking whether it is inside a string and after a backslash, so brackets
 * in strings do not count, and fails as soon as an opening bracket takes the depth past maxDepth.
 */
#include "updatemanager/src/http/JsonNesting.h"

namespace Velmaro::UpdateManager
{
bool JsonNestingWithinLimit(const std::string& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // With maxDepth 2, "[{[" fails on its third bracket (depth 3 > 2), while "[]{}[]"
            // never goes past 1.
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}
} // namespace Velmaro::UpdateManager
