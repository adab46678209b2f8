#include "basictools/ArithmeticExpression.h"

#include <cctype>

#include "log/CException.h"
#include "log/PathTools.h"
#include "platform/NumberText.h"
#include "platform/StdErrors.h"

namespace Velmaro
{
namespace
{
// Each "(" costs a few stack frames; a text made of thousands of them must not exhaust the stack.
constexpr int kMaxNesting = 256;

bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
}

ArithmeticExpression::ArithmeticExpression(const std::string& text) : mText(ReplaceAll(text, " ", "")) {}

char ArithmeticExpression::peek() const
{
    return AtEnd() ? kEnd : mText[mPosition];
}

bool ArithmeticExpression::isNumber() const
{
    if (AtEnd())
        return false;
    const char c = mText[mPosition];
    return c == '-' || c == '.' || IsDigit(c);
}

double ArithmeticExpression::expression()
{
    double value = term();
    while (!AtEnd() && (peek() == '+' || peek() == '-'))
    {
        const char op = mText[mPosition++];
        const double rhs = term();
        value = op == '+' ? value + rhs : value - rhs;
    }
    return value;
}

double ArithmeticExpression::term()
{
    double value = factor();
    while (!AtEnd() && (peek() == '*' || peek() == '/'))
    {
        const char op = mText[mPosition++];
        const double rhs = factor();
        value = op == '*' ? value * rhs : value / rhs;
    }
    return value;
}

double ArithmeticExpression::factor()
{
    if (isNumber())
        return number();
    if (AtEnd())
        return 0.0;
    if (peek() == '(')
    {
        if (mDepth >= kMaxNesting)
            throw CException("Expression nested too deeply " + mText, __FILE__, __LINE__);
        ++mPosition;
        ++mDepth;
        const double value = expression();
        --mDepth;
        // Whatever character comes next is taken as the closing parenthesis.
        if (AtEnd())
            Platform::ThrowInvalidStringPosition();
        ++mPosition;
        return value;
    }
    ThrowUnknownCharacter("Velmaro::ArithmeticExpression::factor", 77);
}

double ArithmeticExpression::number()
{
    // Leading minus signs are counted rather than read recursively, so a long run of them is harmless.
    bool negative = false;
    while (!AtEnd() && mText[mPosition] == '-')
    {
        negative = !negative;
        ++mPosition;
    }
    // A minus sign must be followed by a number (or end the text, where the number is 0).
    if (!AtEnd() && !IsDigit(mText[mPosition]) && mText[mPosition] != '.')
        ThrowUnknownCharacter(__FILE__, __LINE__);

    double value = 0.0;
    while (!AtEnd() && IsDigit(mText[mPosition]))
        value = value * 10.0 + (mText[mPosition++] - '0');
    if (!AtEnd() && mText[mPosition] == '.')
    {
        ++mPosition;
        double scale = 0.1;
        while (!AtEnd() && IsDigit(mText[mPosition]))
        {
            value += (mText[mPosition++] - '0') * scale;
            scale /= 10.0;
        }
    }
    return negative ? -value : value;
}

void ArithmeticExpression::ThrowUnknownCharacter(const char* source, int line) const
{
    throw CException("Unknown character in expression " + mText, source, line);
}

double EvaluateExpression(const std::string& text, const std::map<std::string, double>& values)
{
    std::string substituted = text;
    for (const auto& [name, value] : values)
        substituted = ReplaceAll(substituted, name, Platform::FormatFixed(value, 6));
    return ArithmeticExpression(substituted).expression();
}
}
