#pragma once

// Shared by the MIDI configuration and controller tests: a captured log with chosen categories, a private
// folder and small file helpers.

#include <initializer_list>
#include <string>
#include <utility>

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace MidiTest
{
using LogSink = lumbra_test::LogText;
using TempDir = lumbra_test::TempFolder;
using lumbra_test::ReadFile;
using lumbra_test::WriteFile;

// Configures the logger with (category, level name) pairs and captures what it writes.
class LoggedTest : public lumbra_test::LoggedTest
{
protected:
    void ConfigureLog(std::initializer_list<std::pair<const char*, const char*>> categories)
    {
        std::string conf;
        for (const auto& [category, level] : categories)
            conf += std::string(category) + " " + level + "\n";
        ConfigureLogText(conf);
    }
};
}
