#pragma once

// The fields of one logger line, "[LOG] <ms> | <thread> | <category> | <level> | <message>\n", for tests.

#include <string>

namespace lumbra_test
{
struct LogLine
{
    std::string category;
    std::string level;
    std::string message;
};

// Category and level without their padding, the message without the line feed. False, leaving outLine as it
// was, when the text has fewer than five fields.
inline bool ParseLogLine(const std::string& inText, LogLine& outLine)
{
    std::string fields[5];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i)
    {
        const size_t next = inText.find(" | ", pos);
        if (next == std::string::npos)
            return false;
        fields[i] = inText.substr(pos, next - pos);
        pos = next + 3;
    }
    fields[4] = inText.substr(pos);
    if (!fields[4].empty() && fields[4].back() == '\n')
        fields[4].pop_back();
    for (int i : {2, 3})
        while (!fields[i].empty() && fields[i].back() == ' ')
            fields[i].pop_back();
    outLine = LogLine{fields[2], fields[3], fields[4]};
    return true;
}
} // namespace lumbra_test
