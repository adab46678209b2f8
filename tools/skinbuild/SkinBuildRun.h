#pragma once

// One skin build the way the test tools see it: the test builder (parameter names from a contents file)
// under a root smart component, the logger's lines of the build, the component map and the root's paint.
// Shared by skinbuild, its tests, the skin fuzz target and the skin benchmark. UI thread only; the caller
// keeps the UI framework initialised and sets the resource folders.

#include <memory>
#include <string>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "log/CLog.h"

namespace lumbra_skinbuild
{
// One line the logger wrote: "[LOG] <ms> | <thread> | <category> | <level> | <message>".
struct LogLine
{
    std::string mCategory;
    std::string mLevel;
    std::string mMessage;
};

// Splits a written line into its fields; false for a text that is not a logger line.
bool ParseLogLine(const std::string& inLine, LogLine& outLine);

// Collects what the logger writes while it is alive (it is the logger's sink meanwhile).
class LogLines : public CLog::Output
{
public:
    LogLines();
    ~LogLines() override;
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    void Write(const std::string& inLine) override;
    const std::vector<LogLine>& Lines() const { return mLines; }

private:
    std::vector<LogLine> mLines;
};

// A component map entry: its name and its bounds in its parent.
struct MapEntry
{
    std::string mName;
    int mX = 0;
    int mY = 0;
    int mWidth = 0;
    int mHeight = 0;
};

class SkinBuild
{
public:
    // Biggest side of a root that Paint draws: a skin may ask for any size, a picture of it is bounded.
    static constexpr int kMaxPaintSide = 4096;

    // Reads the contents file; IsLoaded tells whether that worked. With inStrict the build runs with option
    // bit 1: parameter names must resolve.
    SkinBuild(const std::string& inContentsPath, bool inStrict);
    ~SkinBuild();
    SkinBuild(const SkinBuild&) = delete;
    SkinBuild& operator=(const SkinBuild&) = delete;

    bool IsLoaded() const;

    // Builds the skin file once; the builder's result.
    bool Build(const std::string& inSkinPath);

    // The component map, in the map's order.
    std::vector<MapEntry> Map() const;

    // The root and its children painted; a null image when the root is empty or wider or taller than
    // kMaxPaintSide.
    juce::Image Paint() const;

    Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent& Root() { return *mRoot; }
    Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder& Builder();

private:
    class ToolBuilder;

    // The builder outlives the components: their parameter controllers call into it.
    std::unique_ptr<ToolBuilder> mBuilder;
    std::unique_ptr<Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent> mRoot;
};

// Writes the image as PNG; false when the file cannot be written.
bool WritePng(const juce::Image& inImage, const std::string& inPath);
} // namespace lumbra_skinbuild
