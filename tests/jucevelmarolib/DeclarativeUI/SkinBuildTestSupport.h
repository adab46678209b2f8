#pragma once

// Shared by the builder tests: the test builder with a "probe" element of the test's own, and the gui log
// lines of a build with source paths cut.

#include <regex>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/TestEnv.h"

namespace lumbra_test
{
// The contents-file test builder, building "probe" elements as Probe (title, the builder's event list).
template <typename Probe>
class ProbeBuilder : public ContentsTestBuilder
{
public:
    explicit ProbeBuilder(juce::Component* inRoot) : ContentsTestBuilder(inRoot, DemoResource("lumbra_vst3.xml")) {}

    Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent* CreateCustomComponent(const xml_tools::Node* inNode,
                                                                                  const std::string& inTitle) override
    {
        if (std::string(inNode->name(), inNode->name_size()) == "probe")
            return new Probe(inTitle, mEvents);
        return ContentsTestBuilder::CreateCustomComponent(inNode, inTitle);
    }

    std::vector<std::string> mEvents;
};

// The compiler's path of a source in an exception text, cut to the source's base name.
inline std::string WithoutPaths(const std::string& inText)
{
    static const std::regex path(R"(\(([^()]*/)?([A-Za-z]+)\.cpp::Line )");
    return std::regex_replace(inText, path, "($2::Line ");
}

// The messages of the "gui" lines that contain the text, source paths cut.
inline std::vector<std::string> GuiLines(const LogCapture& inLog, const std::string& inText)
{
    std::vector<std::string> lines;
    for (const Report& report : Reports(inLog))
    {
        if (report.mCategory == "gui" && report.mMessage.find(inText) != std::string::npos)
            lines.push_back(WithoutPaths(report.mMessage));
    }
    return lines;
}

// What a skin build stopped on, after "[XML] Error on parse file <path> : "; empty when it did not stop.
inline std::string BuildError(const LogCapture& inLog)
{
    const std::vector<std::string> errors = GuiLines(inLog, "[XML] Error on parse file ");
    return errors.empty() ? std::string() : errors.front().substr(errors.front().find(" : ") + 3);
}
} // namespace lumbra_test
