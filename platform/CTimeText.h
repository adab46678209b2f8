#pragma once

#include <ctime>
#include <string>

namespace Velmaro::Platform
{
// Local-time text in the shape "Wed Jan 02 02:03:55 1980\n" (two-digit, zero-padded day; four-digit
// year). Times before 1970 or after the last second of the year 3000 (UTC) give the empty text.
std::string FormatCTime(std::time_t seconds);
}
