#pragma once

// One skin build the way the test tools see it: the test builder (parameter names from a contents file)
// under a root smart component, the logger's lines of the build, the component map and the root's paint.
// Shared by skinbuild, its tests, the skin fuzz target and the skin benchmark. UI thread only; the caller
// keeps the UI framework initialised and sets the resource folders. Also the main that skinbuild and
// widget_probe share.

#include <cstdio>
#include <functional>
#include <map>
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
    // Another builder, made over the root by the factory; null leaves the build not loaded, and Builder may
    // then not be called.
    using BuilderFactory =
        std::function<std::unique_ptr<Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder>(juce::Component* inRoot)>;
    SkinBuild(const BuilderFactory& inMakeBuilder, bool inStrict);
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
    std::unique_ptr<Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder> mBuilder;
    std::unique_ptr<Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent> mRoot;
    bool mLoaded = false;
};

// Writes the image as PNG; false when the file cannot be written.
bool WritePng(const juce::Image& inImage, const std::string& inPath);

// The command line the test tools share: [--strict] [--controller] --contents FILE --resources DIR SKIN, in
// any order.
struct ToolArguments
{
    bool mStrict = false;
    bool mController = false;
    std::string mContents;
    std::string mResources;
    std::string mSkin;
};

// Reads the shared command line and the tool's own options that take a value (each option's text with where its
// value goes). False for a usage error: an unknown option, an option without its value, a second skin, or no
// contents file, resources folder or skin.
bool ParseToolArguments(int argc, char** argv, const std::map<std::string, std::string*>& inOwnOptions,
                        ToolArguments& outArguments);

// A test tool's own part of RunTool.
struct ToolMain
{
    // Starts the tool's error lines and names its module in the resources folder.
    std::string mName;
    // The usage line's text after the program's path.
    std::string mUsage;
    // Reads the arguments; false for a usage error.
    std::function<bool(int inArgc, char** inArgv)> mParse;
    // The resources folder as the arguments give it, read once mParse has succeeded.
    const std::string* mResources = nullptr;
    // Optional: told once the logger is configured: the path of log.conf it read, empty for its defaults.
    std::function<void(const std::string& inLogConf)> mConfRead;
    // The tool's work, with the UI framework up and the resources folder searched first; its exit code. The
    // report goes to the file, the process's standard output.
    std::function<int(std::FILE* ioReport)> mRun;
};

// The main of a test tool. Standard output is kept for the report while the logger, which prints there, is
// sent to standard error. A usage error prints "usage: <program> <usage>"; the resources folder must be a folder.
// Its log.conf, when there is one, configures the logger; without one the logger keeps its defaults. Errors and
// exceptions go to standard error as "<name>: <text>" and give 2. Images and typefaces are released before the UI
// framework goes. Otherwise mRun's exit code.
int RunTool(int argc, char** argv, const ToolMain& inTool);
} // namespace lumbra_skinbuild
