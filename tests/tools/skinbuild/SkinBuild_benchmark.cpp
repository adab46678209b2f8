// Cost of a skin build: the demo skin, and generated skins of 125 to 1000 components (panels in a grid,
// each holding an array of labels and stand-in knobs). Only the build is timed: reading the contents file
// before and destroying the component tree after are not. A flat "per_component" time across the sizes
// means the build grows linearly. BM_DemoSkinFirstInProcess builds the demo skin in fresh processes (this
// program started again): the first build of a process against the later ones of the same process.
//
// Environment: LUMBRA_DEMO_CONTENTS (the demo processor contents file) and LUMBRA_DEMO_SKIN_DIR (the demo
// skin's resources).

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/KFont.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "log/Resources.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tools/skinbuild/SkinBuildRun.h"

namespace
{
constexpr int kPairsPerPanel = 12;
constexpr int kComponentsPerPanel = 1 + 2 * kPairsPerPanel;
constexpr int kMaxColumns = 10;

// A skin of inComponents components: panels of kComponentsPerPanel, at most kMaxColumns a row.
std::string GeneratedSkin(int inComponents)
{
    const int panels = inComponents / kComponentsPerPanel;
    const int columns = panels < kMaxColumns ? panels : kMaxColumns;
    const int rows = panels / columns;
    return "<rootnode><constants>"
           "<double name=\"CELL_W\" value=\"100\"/><double name=\"CELL_H\" value=\"304\"/>"
           "<string name=\"#R\" value=\"\"/><string name=\"#C\" value=\"\"/><string name=\"#I\" value=\"\"/>"
           "</constants><sharedcomponents>"
           "<predefined-style title=\"cell\" font=\"DejaVuSans.ttf\" fontsize=\"11\" text-color=\"ffe8ebf0\"/>"
           "</sharedcomponents>"
           "<components x=\"0\" y=\"0\" w=\"" +
           std::to_string(columns * 100) + "\" h=\"" + std::to_string(rows * 304) +
           "\" bg-color=\"ff14171c\">"
           "<array><replace src=\"#R\" from=\"0\" to=\"" +
           std::to_string(rows - 1) +
           "\"/><components>"
           "<array><replace src=\"#C\" from=\"0\" to=\"" +
           std::to_string(columns - 1) +
           "\"/><components>"
           "<smartcomponent title=\"Panel_#R_#C\" x=\"#C * CELL_W\" y=\"#R * CELL_H\" w=\"CELL_W - 4\" "
           "h=\"CELL_H - 4\" bg-color=\"ff1d2128\">"
           "<array><replace src=\"#I\" from=\"0\" to=\"" +
           std::to_string(kPairsPerPanel - 1) +
           "\"/><components>"
           "<label title=\"Label_#R_#C_#I\" predefined-style=\"cell\" x=\"4\" y=\"4 + #I * 24\" w=\"60\" h=\"20\" "
           "text=\"#R.#C.#I\"/>"
           "<knob title=\"Knob_#R_#C_#I\" param=\"Volume\" x=\"68\" y=\"4 + #I * 24\" w=\"20\" h=\"20\"/>"
           "</components></array></smartcomponent>"
           "</components></array></components></array></components></rootnode>";
}

// Builds the skin once per iteration; only BuildUI is timed. The skin must give inComponents components, or
// any number for -1 (the demo skin grows with the widgets).
void BuildSkin(benchmark::State& ioState, const std::string& inPath, int inComponents)
{
    std::size_t count = 0;
    const std::string contents = lumbra_test::EnvPath("LUMBRA_DEMO_CONTENTS");
    std::size_t built = 0;
    for (auto _ : ioState)
    {
        ioState.PauseTiming();
        auto build = std::make_unique<lumbra_skinbuild::SkinBuild>(contents, false);
        ioState.ResumeTiming();
        const bool ok = build->Build(inPath);
        ioState.PauseTiming();
        built = build->Builder().GetComponents().size();
        build.reset();
        ioState.ResumeTiming();
        if (!ok || built == 0 || (inComponents >= 0 && built != static_cast<std::size_t>(inComponents)))
        {
            ioState.SkipWithError("the skin did not build");
            break;
        }
        count = built;
    }
    const auto components = static_cast<double>(count);
    ioState.counters["components"] = components;
    ioState.counters["per_component"] =
        benchmark::Counter(components, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DemoSkin(benchmark::State& ioState)
{
    const std::string skin = std::string(lumbra_test::EnvPath("LUMBRA_DEMO_SKIN_DIR")) + "/lumbra_vst3_gui.xml";
    BuildSkin(ioState, skin, -1);
}
BENCHMARK(BM_DemoSkin)->Unit(benchmark::kMillisecond);

void BM_GeneratedSkin(benchmark::State& ioState)
{
    const int components = static_cast<int>(ioState.range(0));
    const lumbra_test::TempFolder folder;
    lumbra_test::WriteFile(folder / "skin.xml", GeneratedSkin(components));
    BuildSkin(ioState, folder / "skin.xml", components);
}
BENCHMARK(BM_GeneratedSkin)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

constexpr int kWarmBuilds = 5;

double Median(std::vector<double> inValues)
{
    std::sort(inValues.begin(), inValues.end());
    return inValues.empty() ? 0.0 : inValues[inValues.size() / 2];
}

// The child: the first build of the demo skin in this process, then kWarmBuilds more; prints
// "first <ms> warm <median ms>".
int FirstBuildChild()
{
    const std::string contents = lumbra_test::EnvPath("LUMBRA_DEMO_CONTENTS");
    const std::string skin = std::string(lumbra_test::EnvPath("LUMBRA_DEMO_SKIN_DIR")) + "/lumbra_vst3_gui.xml";
    std::vector<double> times;
    for (int i = 0; i <= kWarmBuilds; ++i)
    {
        auto build = std::make_unique<lumbra_skinbuild::SkinBuild>(contents, false);
        const auto start = std::chrono::steady_clock::now();
        if (!build->Build(skin))
            return 1;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double first = times.front();
    times.erase(times.begin());
    std::printf("first %.3f warm %.3f\n", first, Median(times));
    std::fflush(stdout);
    return 0;
}

// Runs the child and reads its figures; false when it failed.
bool RunFirstBuildChild(double& outFirst, double& outWarm)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::error_code error;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        char option[] = "--first-build-child";
        char* argv[] = {self.data(), option, nullptr};
        execv(argv[0], argv);
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got = 0; pid > 0 && (got = read(fds[0], buffer, sizeof(buffer))) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const std::size_t at = output.rfind("first ");
    return at != std::string::npos && std::sscanf(output.c_str() + at, "first %lf warm %lf", &outFirst, &outWarm) == 2;
}

void BM_DemoSkinFirstInProcess(benchmark::State& ioState)
{
    std::vector<double> first;
    std::vector<double> warm;
    for (auto _ : ioState)
    {
        double a = 0;
        double b = 0;
        if (!RunFirstBuildChild(a, b))
        {
            ioState.SkipWithError("the child process failed");
            return;
        }
        first.push_back(a);
        warm.push_back(b);
        ioState.SetIterationTime(a / 1000.0);
    }
    ioState.counters["first_ms"] = Median(first);
    ioState.counters["warm_ms"] = Median(warm);
    ioState.counters["first_to_warm"] = Median(warm) > 0 ? Median(first) / Median(warm) : 0.0;
}
BENCHMARK(BM_DemoSkinFirstInProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    try
    {
        const std::string skinDir = lumbra_test::EnvPath("LUMBRA_DEMO_SKIN_DIR");
        const lumbra_test::TempFolder data;
        Velmaro::Resources* folders = Velmaro::Resources::GetInstance();
        folders->InitSearchFolders(data.Path(), skinDir + "/b_skin_build");
        folders->SetResourcesFolder(skinDir);
        const juce::ScopedJuceInitialiser_GUI gui;
        // As in the editor: the skin's look is the framework's default (its default faces among others).
        juce::LookAndFeel::setDefaultLookAndFeel(Velmaro::JuceVelmaroLib::GetSkinLookAndFeel());
        if (argc > 1 && std::strcmp(argv[1], "--first-build-child") == 0)
        {
            const int result = FirstBuildChild();
            Velmaro::JuceVelmaroLib::DestroySkinLookSingletons();
            Velmaro::JuceVelmaroLib::KFont::Kill();
            return result;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Images and typefaces go before the UI framework does.
        Velmaro::JuceVelmaroLib::DestroySkinLookSingletons();
        Velmaro::JuceVelmaroLib::KFont::Kill();
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "b_skin_build: %s\n", e.what());
        return 1;
    }
    return 0;
}
