// skinbuild [--strict] [--controller] --contents FILE --resources DIR SKIN [--png OUT]
//
// Builds a skin file the way the editor does, with parameter names taken from a processor contents file,
// and reports on standard output: "OK" or "FAIL", the builder's "[XML] ..." lines, then one
// "name x y w h" line per component of the map (bounds in the parent). With --png the root's paint is
// written as PNG. DIR is the resources folder (fonts/, bitmap/, sub-files); a log.conf there configures the
// logger (without one the logger keeps its defaults); the builder leaves uistate.xml in DIR/Velmaro/skinbuild/
// (DIR stands for ProgramData, so that is the tool's user data folder). The logger's own output goes to standard
// error. With --controller the skin builds through the editor's own builder over a real edit controller
// initialised on the contents file (the editor's texts for unknown names under --strict). Exit code: 0 OK,
// 1 FAIL, 2 usage or output errors.

#include <cstdio>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/skinbuild/ControllerSkinBuild.h"
#include "tools/skinbuild/SkinBuildRun.h"

namespace
{
struct Arguments : lumbra_skinbuild::ToolArguments
{
    std::string mPng;
};

bool Parse(int argc, char** argv, Arguments& outArguments)
{
    return lumbra_skinbuild::ParseToolArguments(argc, argv, {{"--png", &outArguments.mPng}}, outArguments);
}

// Builds and reports; the report's exit code.
int Report(lumbra_skinbuild::SkinBuild& build, const Arguments& inArguments, std::FILE* ioReport)
{
    bool ok = false;
    {
        const lumbra_skinbuild::LogLines log;
        ok = build.Build(inArguments.mSkin);
        std::fprintf(ioReport, "%s\n", ok ? "OK" : "FAIL");
        for (const lumbra_skinbuild::LogLine& line : log.Lines())
            if (line.mMessage.compare(0, 5, "[XML]") == 0)
                std::fprintf(ioReport, "%s\n", line.mMessage.c_str());
    }
    for (const lumbra_skinbuild::MapEntry& entry : build.Map())
        std::fprintf(ioReport, "%s %d %d %d %d\n", entry.mName.c_str(), entry.mX, entry.mY, entry.mWidth,
                     entry.mHeight);
    std::fflush(ioReport);

    if (!inArguments.mPng.empty())
    {
        const juce::Image image = build.Paint();
        if (!image.isValid())
        {
            std::fprintf(stderr, "skinbuild: the root (%d x %d) is empty or larger than %d pixels a side\n",
                         build.Root().getWidth(), build.Root().getHeight(), lumbra_skinbuild::SkinBuild::kMaxPaintSide);
            return 2;
        }
        if (!lumbra_skinbuild::WritePng(image, inArguments.mPng))
        {
            std::fprintf(stderr, "skinbuild: cannot write %s\n", inArguments.mPng.c_str());
            return 2;
        }
    }
    return ok ? 0 : 1;
}

// Runs with the UI framework up; the report's exit code.
int BuildAndReport(const Arguments& inArguments, std::FILE* ioReport)
{
    if (inArguments.mController)
    {
        lumbra_skinbuild::ControllerSkinBuild session(inArguments.mContents, inArguments.mSkin, inArguments.mStrict);
        if (!session.IsLoaded())
        {
            std::fprintf(stderr, "skinbuild: no edit controller starts on the contents file %s\n",
                         inArguments.mContents.c_str());
            return 2;
        }
        return Report(session.Build(), inArguments, ioReport);
    }
    lumbra_skinbuild::SkinBuild build(inArguments.mContents, inArguments.mStrict);
    if (!build.IsLoaded())
    {
        std::fprintf(stderr, "skinbuild: cannot read the contents file %s\n", inArguments.mContents.c_str());
        return 2;
    }
    return Report(build, inArguments, ioReport);
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    lumbra_skinbuild::ToolMain tool;
    tool.mName = "skinbuild";
    tool.mUsage = "[--strict] [--controller] --contents FILE --resources DIR SKIN [--png OUT]";
    tool.mParse = [&arguments](int inArgc, char** inArgv) { return Parse(inArgc, inArgv, arguments); };
    tool.mResources = &arguments.mResources;
    tool.mConfRead = [](const std::string& inLogConf) {
        if (!CLog::IsEnabled("gui", CLog::kNotice))
            std::fprintf(stderr, "skinbuild: %s does not log the category gui at notice: no [XML] lines\n",
                         inLogConf.empty() ? "the logger's default configuration" : inLogConf.c_str());
    };
    tool.mRun = [&arguments](std::FILE* ioReport) { return BuildAndReport(arguments, ioReport); };
    return lumbra_skinbuild::RunTool(argc, argv, tool);
}
