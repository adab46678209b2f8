#pragma once

#include <exception>
#include <string>

namespace Velmaro
{
// The library's exception: its text is the message followed by "(" + source file + "::Line " + line + ")".
// Throw it as CException(message, __FILE__, __LINE__).
class CException : public std::exception
{
public:
    CException(const std::string& message, const char* file, int line);
    ~CException() override = default;

    const char* what() const noexcept override;

private:
    std::string mText;
};
}
