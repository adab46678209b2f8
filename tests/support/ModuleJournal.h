#pragma once

// The journal text helpers the test modules (recording fixture, fake_vst2, fake_vst3) share on their side: every
// module writes the line format of RecordingJournal.h, so each builds its lines with these.

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/standalonevst3/fixture/RecordingJournal.h"

namespace ModuleJournal
{
inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start above initialises it; the analyzer loses it.
    const int length = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (length < 0)
        return {};
    return std::string(text, std::min(static_cast<size_t>(length), sizeof(text) - 1));
}

// Journal texts are single tokens: blanks and control characters become '_', nothing at all "-".
inline std::string Token(const char* text, size_t size)
{
    std::string token(text, size);
    if (token.empty())
        return "-";
    for (char& c : token)
        if (static_cast<unsigned char>(c) <= ' ')
            c = '_';
    return token;
}

inline std::string Token(const char* text)
{
    return text == nullptr ? "-" : Token(text, std::strlen(text));
}

inline std::string Hex(const void* bytes, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; ++i)
        text += Format("%02x", static_cast<const uint8_t*>(bytes)[i]);
    return text;
}

// One journal line of the calling thread, "<thread> <call>[ <details>]\n"; throws only what std::string throws.
inline std::string Line(const std::string& call, const std::string& details)
{
    std::string line = RecordingFixture::ThreadTag();
    line.append(" ").append(call);
    if (!details.empty())
        line.append(" ").append(details);
    line.append("\n");
    return line;
}

// What a module's journal export answers: the journal's size, and as much of it as fits copied to `buffer` (no
// terminator: the length is the answer). The caller holds the journal's lock.
inline size_t CopyOut(const std::string& journal, char* buffer, size_t capacity)
{
    if (buffer != nullptr)
        journal.copy(buffer, std::min(capacity, journal.size()));
    return journal.size();
}
} // namespace ModuleJournal
