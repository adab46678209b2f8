#pragma once

// Captures the logger's written lines for the parameter and string tests. Categories are configured
// at "debug": every line is written, and every failed assertion of those categories throws.

#include <initializer_list>
#include <string>

#include "tests/support/LogCapture.h"

namespace ParamsTest
{
using LogSink = lumbra_test::LogText;

class LoggedTest : public lumbra_test::LoggedTest
{
protected:
    // Writes every category at "debug" (assertions of these categories then throw).
    void LogCategories(std::initializer_list<const char*> categories)
    {
        std::string conf;
        for (const char* category : categories)
            conf += std::string(category) + " debug\n";
        ConfigureLogText(conf);
    }

    // No category configured: nothing is written and no assertion throws.
    void LogNothing() { CLog::GetInstance()->ReadConf(""); }
};
}
