#pragma once

// Shared by the declarative UI tests: captured log lines split into their fields, and XML parsed from text.

#include <functional>
#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "tests/support/LogCapture.h"

namespace lumbra_test
{
// One captured log line: category, level name and message, without padding or line end.
struct Report
{
    std::string mCategory;
    std::string mLevel;
    std::string mMessage;

    bool operator==(const Report& inOther) const
    {
        return mCategory == inOther.mCategory && mLevel == inOther.mLevel && mMessage == inOther.mMessage;
    }
};

inline std::ostream& operator<<(std::ostream& ioStream, const Report& inReport)
{
    return ioStream << "{" << inReport.mCategory << ", " << inReport.mLevel << ", \"" << inReport.mMessage << "\"}";
}

inline std::string Trimmed(const std::string& inText)
{
    const auto end = inText.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : inText.substr(0, end + 1);
}

// "[LOG] <ms> | <thread> | <category> | <level> | <message>\n" → its last three fields.
inline std::vector<Report> Reports(const LogCapture& inLog)
{
    std::vector<Report> reports;
    for (std::string line : inLog.Lines())
    {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (int i = 0; i < 4; ++i)
        {
            const std::size_t bar = line.find(" | ", start);
            if (bar == std::string::npos)
                break;
            fields.push_back(line.substr(start, bar - start));
            start = bar + 3;
        }
        if (fields.size() == 4)
            reports.push_back(Report{Trimmed(fields[2]), Trimmed(fields[3]), line.substr(start)});
    }
    return reports;
}

// A parsed XML text; root is its first element.
class XmlText
{
public:
    explicit XmlText(std::string inText) : mText(std::move(inText))
    {
        mDocument.parse<0>(&mText[0]);
        mRoot = mDocument.first_node();
    }
    XmlText(const XmlText&) = delete;
    XmlText& operator=(const XmlText&) = delete;

    const xml_tools::Node* Root() const { return mRoot; }

private:
    std::string mText;
    xml_tools::Document mDocument;
    const xml_tools::Node* mRoot = nullptr;
};
// The text of the standard exception the call throws; empty when it throws none.
inline std::string ExceptionText(const std::function<void()>& inCall)
{
    try
    {
        inCall();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}
} // namespace lumbra_test
