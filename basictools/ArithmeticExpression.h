#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace Velmaro
{
// Evaluates layout texts such as "200.000000-10" to a double: numbers, + - * /, and parentheses,
// by recursive descent while reading. Names must have been replaced by numbers before
// (EvaluateExpression does that). Blanks are ignored.
//
// Errors: a character that cannot start a factor throws CException "Unknown character in expression "
// + the blank-free text; a "(" whose expression runs to the end of the text throws std::out_of_range
// "invalid string position". Reading stops where the grammar stops: trailing characters are ignored
// and a missing factor at the end counts as 0.
class ArithmeticExpression
{
public:
    explicit ArithmeticExpression(const std::string& text);

    // expression := term { ("+" | "-") term }
    double expression();
    // term := factor { ("*" | "/") factor }
    double term();
    // factor := number | "(" expression <any character> | <end: 0>
    double factor();
    // number := "-" number | digits ["." digits] | "." digits
    double number();

    // The current character is "-", "." or a digit.
    bool isNumber() const;
    // The current character, or the end sentinel once the whole text has been read.
    char peek() const;

    static constexpr char kEnd = '$';

private:
    bool AtEnd() const { return mPosition >= mText.size(); }
    [[noreturn]] void ThrowUnknownCharacter(const char* source, int line) const;

    std::string mText;
    std::size_t mPosition = 0;
    int mDepth = 0;
};

// Replaces every name of `values` (in the map's order) in `text` by the value written with six
// decimals, then evaluates the result. Throws what ArithmeticExpression throws.
double EvaluateExpression(const std::string& text, const std::map<std::string, double>& values);
}
