#pragma once

// Checks the output of producers that each log the lines "P<thread> <number> <body>" for numbers 0, 1, ...
// whatever the text before the message (a line may go out behind a warning).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace LogTest
{
struct LineTally
{
    int64_t lines = 0;     // producer lines found
    int64_t lost = 0;      // numbers never seen
    int64_t repeated = 0;  // numbers seen more than once
    int64_t reordered = 0; // lines that came after a later line of their thread
    int64_t garbled = 0;   // lines whose thread, number or body is not as written

    bool Clean() const { return lost == 0 && repeated == 0 && reordered == 0 && garbled == 0; }

    std::string Summary() const
    {
        return std::to_string(lines) + " lines, " + std::to_string(lost) + " lost, " + std::to_string(repeated) +
               " repeated, " + std::to_string(reordered) + " reordered, " + std::to_string(garbled) + " garbled";
    }
};

inline bool ParseNumber(std::string_view text, size_t& pos, int& value)
{
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9)
        value = value * 10 + (text[pos++] - '0');
    return pos > start;
}

inline LineTally TallyLines(std::string_view text, int threads, int linesPerThread, std::string_view body)
{
    LineTally tally;
    std::vector<std::vector<uint8_t>> seen(threads, std::vector<uint8_t>(linesPerThread, 0));
    std::vector<int> last(threads, -1);
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;

        const size_t marker = line.find("| P");
        if (marker == std::string_view::npos)
            continue;
        ++tally.lines;
        size_t p = marker + 3;
        int thread = 0;
        int number = 0;
        if (!ParseNumber(line, p, thread) || p >= line.size() || line[p++] != ' ' || !ParseNumber(line, p, number) ||
            p >= line.size() || line[p++] != ' ' || line.substr(p) != body || thread >= threads ||
            number >= linesPerThread)
        {
            ++tally.garbled;
            continue;
        }
        if (seen[thread][number]++ != 0)
            ++tally.repeated;
        if (number < last[thread])
            ++tally.reordered;
        else
            last[thread] = number;
    }
    for (const std::vector<uint8_t>& numbers : seen)
        for (uint8_t n : numbers)
            tally.lost += n == 0 ? 1 : 0;
    return tally;
}
} // namespace LogTest
