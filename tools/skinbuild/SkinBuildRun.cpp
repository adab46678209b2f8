/*
 * Shared machinery for the skin tools: RunTool keeps the real standard output as the report stream
 * and sends file descriptor 1 to standard error, parses the arguments, then RunInResources checks
 * the resources folder, reads its log.conf, sets the search folders and runs the tool inside a
 * JUCE GUI initialiser. SkinBuild owns a root component and a UI builder, either a contents-file
 * builder or one made by a factory. It builds a skin into that root, lists the builder's
 * components with their bounds and paints the root to an image. LogLines makes itself the logger's
 * sink while it lives and keeps each parsed line.
 */
#include "tools/skinbuild/SkinBuildRun.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/KFont.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "log/Resources.h"
#include "tests/support/ContentsTestBuilder.h"

namespace lumbra_skinbuild
{
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;
using Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder;

namespace
{
// Only spaces are stripped, and only at the end: "gui   " gives "gui", and an empty or all-space
// text gives an empty string.
std::string TrimmedRight(const std::string& inText)
{
    const std::size_t end = inText.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : inText.substr(0, end + 1);
}

// Returns 2 when the folder is missing or mRun throws; otherwise it returns mRun's own exit code.
int RunInResources(const ToolMain& inTool, const std::string& inResources, std::FILE* ioReport)
{
    std::error_code error;
    const std::filesystem::path resources = std::filesystem::absolute(inResources, error);
    // The error_code overloads report failures through error instead of throwing.
    if (error || !std::filesystem::is_directory(resources, error))
    {
        std::fprintf(stderr, "%s: %s is no folder\n", inTool.mName.c_str(), inResources.c_str());
        return 2;
    }
    // A bundle's resources carry no log.conf: the logger then keeps its defaults.
    std::string logConf = (resources / "log.conf").string();
    if (std::filesystem::is_regular_file(logConf, error))
    {
        CLog::GetInstance()->ReadConf(logConf);
    }
    else
    {
        std::fprintf(stderr, "%s: %s holds no log.conf: the logger's defaults apply\n", inTool.mName.c_str(),
                     inResources.c_str());
        // An empty path tells mConfRead that the defaults apply, matching the text it prints.
        logConf.clear();
    }
    if (inTool.mConfRead)
        inTool.mConfRead(logConf);

    // The resources folder is searched first, as a module's own folder would be.
    Velmaro::Resources* folders = Velmaro::Resources::GetInstance();
    // The tool's name gives a second search folder under the resources, such as DIR/skinbuild for
    // skinbuild.
    folders->InitSearchFolders(resources.string(), (resources / inTool.mName).string());
    folders->SetResourcesFolder(resources.string());

    int result = 2;
    {
        // The singletons below are destroyed inside this scope, so they go before the initialiser
        // shuts JUCE down.
        const juce::ScopedJuceInitialiser_GUI gui;
        try
        {
            result = inTool.mRun(ioReport);
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "%s: %s\n", inTool.mName.c_str(), e.what());
        }
        // Images and typefaces go before the UI framework does.
        Velmaro::JuceVelmaroLib::DestroySkinLookSingletons();
        Velmaro::JuceVelmaroLib::KFont::Kill();
    }
    return result;
}
} // namespace

// Needs four " | " separators: category is the third field, level the fourth, and the message is
// everything after the fourth separator, even if it holds another " | ". Example: "a | b | gui   |
// notice | [XML] x" gives "gui", "notice" and "[XML] x"; a line with fewer separators gives false.
bool ParseLogLine(const std::string& inLine, LogLine& outLine)
{
    std::string line = inLine;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    std::size_t fields[4] = {};
    std::size_t start = 0;
    for (std::size_t& field : fields)
    {
        const std::size_t bar = line.find(" | ", start);
        if (bar == std::string::npos)
            return false;
        field = bar;
        start = bar + 3;
    }
    outLine.mCategory = TrimmedRight(line.substr(fields[1] + 3, fields[2] - fields[1] - 3));
    outLine.mLevel = TrimmedRight(line.substr(fields[2] + 3, fields[3] - fields[2] - 3));
    outLine.mMessage = line.substr(start);
    return true;
}

LogLines::LogLines()
{
    // While this object lives it receives the logger's lines; the destructor sets the sink pointer
    // back to null.
    CLog::GetInstance()->mOutput = this;
}

LogLines::~LogLines()
{
    CLog::GetInstance()->mOutput = nullptr;
}

void LogLines::Write(const std::string& inLine)
{
    LogLine line;
    // Lines without the four separators are dropped.
    if (ParseLogLine(inLine, line))
        mLines.push_back(std::move(line));
}

class SkinBuild::ToolBuilder : public lumbra_test::ContentsTestBuilder
{
public:
    using ContentsTestBuilder::ContentsTestBuilder;

    // The tool's own collection of the log stays the logger's sink: a skin's log view gets no lines here.
    void InstallLogView(Velmaro::JuceVelmaroLib::LoggerOutputView* /*inView*/) override {}
};

SkinBuild::SkinBuild(const std::string& inContentsPath, bool inStrict)
{
    mRoot = std::make_unique<SmartComponent>("RootWindow");
    auto builder = std::make_unique<ToolBuilder>(mRoot.get(), inContentsPath);
    mLoaded = builder->IsLoaded();
    mBuilder = std::move(builder);
    // The strict option is set even when the contents file failed to load.
    if (inStrict)
        mBuilder->SetOptions(Velmaro::JuceVelmaroLib::DeclarativeUI::kOptionStrict);
}

SkinBuild::SkinBuild(const BuilderFactory& inMakeBuilder, bool inStrict)
{
    mRoot = std::make_unique<SmartComponent>("RootWindow");
    // The factory may return null, for example when the controller is not ready; then IsLoaded is
    // false, Build returns false and Map is empty.
    mBuilder = inMakeBuilder(mRoot.get());
    mLoaded = mBuilder != nullptr;
    if (mBuilder != nullptr && inStrict)
        mBuilder->SetOptions(Velmaro::JuceVelmaroLib::DeclarativeUI::kOptionStrict);
}

SkinBuild::~SkinBuild()
{
    // The root and its components go before the builder that filled them.
    mRoot.reset();
    mBuilder.reset();
}

bool SkinBuild::IsLoaded() const
{
    return mLoaded;
}

UIBuilder& SkinBuild::Builder()
{
    return *mBuilder;
}

bool SkinBuild::Build(const std::string& inSkinPath)
{
    return mBuilder != nullptr && mBuilder->BuildUI(inSkinPath);
}

std::vector<MapEntry> SkinBuild::Map() const
{
    std::vector<MapEntry> map;
    if (mBuilder == nullptr)
        return map;
    // One entry per builder component, in GetComponents order; a null component keeps MapEntry's
    // default bounds.
    for (const auto& [name, component] : mBuilder->GetComponents())
    {
        MapEntry entry;
        entry.mName = name;
        if (component != nullptr)
        {
            entry.mX = component->getX();
            entry.mY = component->getY();
            entry.mWidth = component->getWidth();
            entry.mHeight = component->getHeight();
        }
        map.push_back(entry);
    }
    return map;
}

juce::Image SkinBuild::Paint() const
{
    const juce::Rectangle<int> area = mRoot->getLocalBounds();
    // Returns an invalid image when the root is empty or a side exceeds kMaxPaintSide; callers
    // test isValid.
    if (area.isEmpty() || area.getWidth() > kMaxPaintSide || area.getHeight() > kMaxPaintSide)
        return juce::Image();
    return mRoot->createComponentSnapshot(area, true, 1.0f);
}

bool WritePng(const juce::Image& inImage, const std::string& inPath)
{
    if (!inImage.isValid())
        return false;
    // A relative path resolves against the current working directory.
    const juce::File file =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(inPath.c_str()));
    // JUCE's FileOutputStream appends to an existing file, so the old file is removed first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(inImage, out))
        return false;
    // The status is read only after flushing, so late write errors are reported too.
    out.flush();
    return out.getStatus().wasOk();
}

// Common options come first, so an own option named like one of them never matches. A value option
// at the end, a second positional or any unknown dash argument gives false. The result is true
// only when contents, resources and skin are all set.
bool ParseToolArguments(int argc, char** argv, const std::map<std::string, std::string*>& inOwnOptions,
                        ToolArguments& outArguments)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto own = inOwnOptions.find(arg);
        if (arg == "--strict")
            outArguments.mStrict = true;
        else if (arg == "--controller")
            outArguments.mController = true;
        else if (arg == "--contents" && hasValue)
            outArguments.mContents = argv[++i];
        else if (arg == "--resources" && hasValue)
            outArguments.mResources = argv[++i];
        else if (own != inOwnOptions.end() && own->second != nullptr && hasValue)
            *own->second = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && outArguments.mSkin.empty())
            outArguments.mSkin = arg;
        else
            return false;
    }
    return !outArguments.mContents.empty() && !outArguments.mResources.empty() && !outArguments.mSkin.empty();
}

int RunTool(int argc, char** argv, const ToolMain& inTool)
{
    // The report owns standard output; the logger, which prints there, is sent to standard error.
    const int reportFd = ::dup(STDOUT_FILENO);
    // The duplicate keeps the real standard output for the report; dup2 then sends everything else
    // written to descriptor 1 to standard error.
    std::FILE* report = reportFd >= 0 ? ::fdopen(reportFd, "w") : nullptr;
    if (report == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
    {
        std::perror(inTool.mName.c_str());
        return 2;
    }

    if (!inTool.mParse(argc, argv))
    {
        // A program started without any arguments at all has no path to show.
        const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : inTool.mName.c_str();
        std::fprintf(stderr, "usage: %s %s\n", program, inTool.mUsage.c_str());
        std::fclose(report);
        return 2;
    }
    int result = 2;
    try
    {
        // With no mResources pointer an empty path is passed, and RunInResources judges it like
        // any other.
        result = RunInResources(inTool, inTool.mResources != nullptr ? *inTool.mResources : std::string(), report);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s: %s\n", inTool.mName.c_str(), e.what());
    }
    std::fclose(report);
    return result;
}
} // namespace lumbra_skinbuild
