/*
 * Builds the full text once at construction, so what() only returns a pointer into it.
 */
#include "log/CException.h"

namespace Velmaro
{
CException::CException(const std::string& message, const char* file, int line)
    : mText(message + "(" + (file != nullptr ? file : "") + "::Line " + std::to_string(line) + ")")
{
}

const char* CException::what() const noexcept
{
    return mText.c_str();
}
}
