// The demo skin built in-process through the skin build code: the about panel that the host's request and
// the logo open (with its fade-in), and the CPU meter on the internal CPU parameter, checked on the root's
// paint.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/Animation.h"
#include "jucevelmarolib/src/DeclarativeUI/BuildInfo.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/widgets/AboutPanel.h"
#include "jucevelmarolib/src/widgets/CpuMeter.h"
#include "jucevelmarolib/src/widgets/Slider.h"
#include "jucevelmarolib/src/widgets/Tooltip.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"
#include "tests/tools/skinbuild/SkinImageProbe.h"

namespace
{
using Velmaro::JuceVelmaroLib::AboutPanel;
using Velmaro::JuceVelmaroLib::CpuMeter;
using Velmaro::JuceVelmaroLib::DeclarativeUI::Animation;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

// Where the skin puts the about panel in the 960 x 640 frame, and its value column.
constexpr int kPanelX = 300;
constexpr int kPanelY = 200;
constexpr int kValueX = 150;
constexpr int kValueWidth = 186;
constexpr int kFirstRowY = 80;
constexpr int kRowHeight = 28;

namespace BuildInfo = Velmaro::JuceVelmaroLib::BuildInfo;

struct VersionRow
{
    const char* mLabel;
    const char* (*mText)();
};

// The panel's rows, top to bottom: this build's values.
constexpr VersionRow kRows[] = {
    {"AboutPanel_Version", BuildInfo::Version},
    {"AboutPanel_Build", BuildInfo::Commit},
    {"AboutPanel_BuildArch", BuildInfo::Architecture},
    {"AboutPanel_BuildTime", BuildInfo::Time},
};

// What a command prints on its first line; empty when it fails.
std::string FirstLine(const std::string& inCommand)
{
    std::string line;
    std::FILE* pipe = ::popen(inCommand.c_str(), "r");
    if (pipe == nullptr)
        return line;
    char buffer[256];
    if (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        line = buffer;
    if (::pclose(pipe) != 0)
        return {};
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

juce::Rectangle<int> ValueCell(int inRow)
{
    return {kPanelX + kValueX, kPanelY + kFirstRowY + inRow * kRowHeight, kValueWidth, kRowHeight};
}

using lumbra_test::IsLight;
using lumbra_test::LightPixels;
using lumbra_test::LoadPng;

// The column after the last light pixel of the region, or its left edge without any: how far a text reaches.
int LightExtent(const juce::Image& inImage, juce::Rectangle<int> inArea)
{
    for (int x = inArea.getRight() - 1; x >= inArea.getX(); --x)
        for (int y = inArea.getY(); y < inArea.getBottom(); ++y)
            if (IsLight(inImage.getPixelAt(x, y)))
                return x + 1;
    return inArea.getX();
}

juce::MouseEvent MouseOn(SmartComponent& inComponent)
{
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {20.0f, 20.0f}, juce::ModifierKeys(),
                            0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &inComponent, &inComponent, now, {20.0f, 20.0f}, now, 1,
                            false);
}

// A mouse event at (x, y) of the component; a drag gives where the press was.
juce::MouseEvent MouseAt(juce::Component& inComponent, float inX, float inY, juce::Point<float> inDown)
{
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {inX, inY},
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &inComponent, &inComponent, now, inDown, now, 1, inDown != juce::Point<float>(inX, inY));
}

class DemoSkinTest : public lumbra_test::DemoSkinFixture
{
protected:
    void SetUp() override
    {
        DemoSkinFixture::SetUp();
        if (HasFatalFailure())
            return;
        mPanel = dynamic_cast<AboutPanel*>(mBuild->Builder().GetComponent("AboutPanel"));
        ASSERT_NE(mPanel, nullptr);
    }

    // Light pixels in each value cell of the panel, for a picture of the root.
    static std::vector<int> ValueTexts(const juce::Image& inImage)
    {
        std::vector<int> counts;
        counts.reserve(std::size(kRows));
        for (int row = 0; row < static_cast<int>(std::size(kRows)); ++row)
            counts.push_back(LightPixels(inImage, ValueCell(row)));
        return counts;
    }

    AboutPanel* mPanel = nullptr;
};

// The host's about request opens the panel over the frame, centred, with the four version texts in its value
// column; a click anywhere on the panel, its texts included, closes it again. Widgets under the panel's place
// may have light pixels of their own: the texts are counted over what shows with the panel closed.
TEST_F(DemoSkinTest, AboutPanelShowsTheVersionTexts)
{
    EXPECT_FALSE(mPanel->isVisible());
    const juce::Image closed = Paint();
    const std::vector<int> underneath = ValueTexts(closed);

    mBuild->Builder().FindAboutPanel();
    ASSERT_TRUE(mPanel->isVisible());
    EXPECT_EQ(mPanel->getBounds(), juce::Rectangle<int>(kPanelX, kPanelY, 360, 240));
    for (const VersionRow& row : kRows)
    {
        const SmartComponent* label = mBuild->Builder().GetComponent(row.mLabel);
        ASSERT_NE(label, nullptr) << row.mLabel;
        EXPECT_EQ(label->GetText(), row.mText());
    }

    const juce::Image open = Paint();
    // The panel's picture lies over the frame, opaque: each text is counted over the picture's own cell.
    const juce::Image picture = LoadPng(mResources / "bitmap/about/panel.png");
    ASSERT_TRUE(picture.isValid());
    for (int row = 0; row < static_cast<int>(std::size(kRows)); ++row)
    {
        const int blank = LightPixels(picture, ValueCell(row) - juce::Point<int>(kPanelX, kPanelY));
        EXPECT_GT(LightPixels(open, ValueCell(row)), blank + 25) << kRows[row].mLabel;
    }
    // Each text reaches as far as its length: the build time runs well past the two-digit architecture.
    EXPECT_GT(LightExtent(open, ValueCell(3)), LightExtent(open, ValueCell(2)) + 80);
    // Outside the panel the frame is unchanged.
    EXPECT_EQ(open.getPixelAt(kPanelX + 10, kPanelY + 180).getARGB(), picture.getPixelAt(10, 180).getARGB());
    EXPECT_EQ(open.getPixelAt(kPanelX + 300, kPanelY + 30).getARGB(), picture.getPixelAt(300, 30).getARGB());
    EXPECT_NE(open.getPixelAt(kPanelX + 10, kPanelY + 180).getARGB(),
              closed.getPixelAt(kPanelX + 10, kPanelY + 180).getARGB());
    EXPECT_EQ(open.getPixelAt(100, 300).getARGB(), closed.getPixelAt(100, 300).getARGB());

    // The texts let the mouse through to the panel, which closes on a click.
    const juce::Point<int> onText = ValueCell(3).getCentre() - mPanel->getPosition();
    EXPECT_EQ(mPanel->getComponentAt(onText), mPanel);
    mPanel->mouseUp(MouseOn(*mPanel));
    EXPECT_FALSE(mPanel->isVisible());
    EXPECT_FALSE(mPanel->GetTransparentPanel()->isVisible());
    EXPECT_EQ(ValueTexts(Paint()), underneath);
}

// The panel names this build: a commit of the repository the sources come from (in a git checkout; a build
// older than the last commit names an earlier one) and a date in the panel's shape, never another build's.
TEST_F(DemoSkinTest, AboutPanelNamesThisBuild)
{
    const std::string build = mBuild->Builder().GetComponent("AboutPanel_Build")->GetText();
    EXPECT_TRUE(std::regex_match(build, std::regex("[0-9a-f]{7}|unknown"))) << build;
    // The tests folder lies in the source tree.
    const std::string root = lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR");
    if (!FirstLine("git -C '" + root + "' rev-parse --short=7 HEAD 2>/dev/null").empty())
    {
        EXPECT_EQ(FirstLine("git -C '" + root + "' cat-file -t '" + build + "' 2>/dev/null"), "commit") << build;
    }
    const std::string time = mBuild->Builder().GetComponent("AboutPanel_BuildTime")->GetText();
    EXPECT_TRUE(std::regex_match(time, std::regex("20[0-9]{6}-[0-2][0-9]h[0-5][0-9]m[0-5][0-9]"))) << time;
    EXPECT_TRUE(std::regex_match(mBuild->Builder().GetComponent("AboutPanel_Version")->GetText(),
                                 std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

// Every control with a parameter bubble names its parameter as a player reads it ("Cutoff"), never by the
// contents file's id ("FilterCutoff", "Osc1_Coarse").
TEST_F(DemoSkinTest, ParameterBubblesNameTheControls)
{
    const std::regex id("[A-Za-z0-9 ]*([a-z][A-Z]|_)[A-Za-z0-9_ ]*");
    for (const char* name : {"Osc1Coarse",       "Osc1Fine",
                             "Osc1Level",        "Cutoff",
                             "Resonance",        "AmpAttack",
                             "AmpDecay",         "AmpSustain",
                             "AmpRelease",       "Pan",
                             "Velocity",         "Bend",
                             "VolumeKnob",       "Osc1Wave",
                             "Osc2Wave",         "Polyphony",
                             "BendRange",        "MidiChannel",
                             "Voices",           "BendRangeText",
                             "ModPanel_Amount1", "ModPanel_Amount1_Bis",
                             "ModPanel_Src1"})
    {
        SCOPED_TRACE(name);
        auto* widget = dynamic_cast<Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled*>(
            mBuild->Builder().GetComponent(name));
        ASSERT_NE(widget, nullptr);
        const std::string shown = widget->GetTooltipName(widget->GetParamIdByIndex(0));
        EXPECT_FALSE(shown.empty());
        EXPECT_FALSE(std::regex_match(shown, id)) << shown;
    }
}

// A press on the header's logo opens the panel. The fade-in knows the panel's visibility from the first
// change it sees on, so it fades the panel in from the second opening: fully transparent at the first step,
// opaque at the end, and no timer left running.
TEST_F(DemoSkinTest, LogoOpensThePanelWithAFadeIn)
{
    auto* logo = mBuild->Builder().GetComponent("Logo");
    ASSERT_NE(logo, nullptr);
    auto* fade = dynamic_cast<Animation*>(mBuild->Builder().GetListener("AboutFadeIn"));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->GetTarget(), mPanel);

    const std::vector<int> underneath = ValueTexts(Paint());
    logo->mouseDown(MouseOn(*logo));
    EXPECT_TRUE(mPanel->isVisible());
    EXPECT_EQ(fade->GetCurrentStep(), -1);
    mPanel->mouseUp(MouseOn(*mPanel));
    ASSERT_FALSE(mPanel->isVisible());

    logo->mouseDown(MouseOn(*logo));
    EXPECT_TRUE(mPanel->isVisible());
    EXPECT_TRUE(mPanel->GetTransparentPanel()->isVisible());
    ASSERT_EQ(fade->GetCurrentStep(), 0);
    EXPECT_TRUE(fade->isTimerRunning());

    fade->timerCallback();
    EXPECT_FLOAT_EQ(mPanel->getAlpha(), 0.0f);
    EXPECT_EQ(ValueTexts(Paint()), underneath);

    float previous = 0.0f;
    int ticks = 1;
    while (fade->GetCurrentStep() >= 0 && ticks <= fade->GetSteps())
    {
        fade->timerCallback();
        ++ticks;
        EXPECT_GE(mPanel->getAlpha(), previous);
        previous = mPanel->getAlpha();
    }
    EXPECT_EQ(ticks, fade->GetSteps() + 1);
    EXPECT_EQ(fade->GetCurrentStep(), -1);
    EXPECT_FALSE(fade->isTimerRunning());
    EXPECT_FLOAT_EQ(mPanel->getAlpha(), 1.0f);
    EXPECT_TRUE(mPanel->isVisible());
    // The texts over the panel's opaque picture.
    const juce::Image picture = LoadPng(mResources / "bitmap/about/panel.png");
    const std::vector<int> shown = ValueTexts(Paint());
    for (int row = 0; row < static_cast<int>(shown.size()); ++row)
        EXPECT_GT(shown[static_cast<std::size_t>(row)],
                  LightPixels(picture, ValueCell(row) - juce::Point<int>(kPanelX, kPanelY)) + 25);
}

// The footer's meter follows the internal CPU parameter: half load draws both bars 11 pixels high with their
// gradients' lower colours, over the well picture.
TEST_F(DemoSkinTest, CpuMeterShowsTheInternalCpuParameter)
{
    auto* meter = dynamic_cast<CpuMeter*>(mBuild->Builder().GetComponent("CpuMeter"));
    ASSERT_NE(meter, nullptr);
    auto* builder = dynamic_cast<lumbra_test::ContentsTestBuilder*>(&mBuild->Builder());
    ASSERT_NE(builder, nullptr);
    const std::uint32_t cpu = builder->FindId("CPU", true);
    ASSERT_NE(cpu, lumbra_test::ContentsTestBuilder::kUnknownId);

    const juce::Point<int> origin = meter->getScreenPosition() - mBuild->Root().getScreenPosition();
    ASSERT_EQ(juce::Rectangle<int>(origin.x, origin.y, meter->getWidth(), meter->getHeight()),
              juce::Rectangle<int>(386, 606, 44, 28));
    const juce::Image idle = Paint();
    const juce::Image well = LoadPng(mResources / "bitmap/meter/cpu_well.png");
    ASSERT_TRUE(well.isValid());
    // The bars' place shows the well: opaque there, as drawn.
    EXPECT_EQ(idle.getPixelAt(origin.x + 34, origin.y + 20).getARGB(), well.getPixelAt(4, 20).getARGB());

    builder->SetValue(cpu, 0.5f);
    meter->UpdateView(cpu);
    EXPECT_EQ(meter->GetPercentage(), 50);
    const juce::Image busy = Paint();
    auto near = [](juce::Colour inActual, juce::Colour inExpected) {
        return std::abs(inActual.getRed() - inExpected.getRed()) <= 8 &&
               std::abs(inActual.getGreen() - inExpected.getGreen()) <= 8 &&
               std::abs(inActual.getBlue() - inExpected.getBlue()) <= 8;
    };
    EXPECT_TRUE(near(busy.getPixelAt(origin.x + 34, origin.y + 20), juce::Colour(145, 224, 250)));
    EXPECT_TRUE(near(busy.getPixelAt(origin.x + 39, origin.y + 20), juce::Colour(19, 178, 230)));
    // Above the bars' tops (row 14) the well still shows.
    EXPECT_EQ(busy.getPixelAt(origin.x + 34, origin.y + 12).getARGB(), well.getPixelAt(4, 12).getARGB());
    // The percentage is written left of the well.
    EXPECT_GT(LightPixels(busy, {origin.x, origin.y, 28, 28}), LightPixels(idle, {origin.x, origin.y, 28, 28}));
}

// Every timer of ours that the demo can start, by what runs it: the components' own, the sliders' spring-back,
// the skin's actions, the tooltip managers and their bubbles. The names of those that run.
std::vector<std::string> RunningTimers(Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder& inBuilder)
{
    using Velmaro::JuceVelmaroLib::Slider;
    std::vector<std::string> running;
    auto check = [&running](const juce::Timer* inTimer, const std::string& inName) {
        if (inTimer != nullptr && inTimer->isTimerRunning())
            running.push_back(inName);
    };
    for (const auto& [name, component] : inBuilder.GetComponents())
    {
        check(dynamic_cast<juce::Timer*>(component), name);
        if (auto* slider = dynamic_cast<Slider*>(component))
            check(&slider->GetTimerReset(), name + " spring-back");
    }
    check(dynamic_cast<juce::Timer*>(inBuilder.GetListener("AboutFadeIn")), "AboutFadeIn");
    for (auto* manager : {static_cast<juce::Timer*>(inBuilder.GetParamTooltipManager()),
                          static_cast<juce::Timer*>(inBuilder.GetTextTooltipManager())})
        check(manager, "tooltip manager");
    check(inBuilder.GetParamTooltipManager()->GetBubble(), "parameter bubble");
    check(inBuilder.GetTextTooltipManager()->GetBubble(), "text bubble");
    return running;
}

// Idle costs nothing: no timer of ours runs after the build, after a tooltip has come and faded, nor after the
// bend fader has sprung back.
TEST_F(DemoSkinTest, NoTimerRunsWhenIdle)
{
    using Velmaro::JuceVelmaroLib::Slider;
    using Velmaro::JuceVelmaroLib::Tooltip;
    auto& builder = mBuild->Builder();
    ASSERT_NE(builder.GetParamTooltipManager(), nullptr);
    ASSERT_NE(builder.GetTextTooltipManager(), nullptr);
    EXPECT_EQ(RunningTimers(builder), std::vector<std::string>());

    std::uint32_t now = 1000;
    const std::function<std::uint32_t()> realClock = Tooltip::Clock();
    Tooltip::Clock() = [&now] { return now; };
    // Time passes beyond every hide time; each bubble's timer gets its steps.
    auto fade = [&] {
        now += 1000;
        for (int tick = 0; tick < 10 && !RunningTimers(builder).empty(); ++tick)
        {
            builder.GetParamTooltipManager()->GetBubble()->timerCallback();
            builder.GetTextTooltipManager()->GetBubble()->timerCallback();
        }
    };
    // The parameter bubble over a knob, then the text bubble over a button: each shows, the pointer leaves, the
    // bubble fades once its hide time has passed.
    for (const auto& [name, manager] :
         {std::pair<const char*, juce::Timer*>{"Cutoff", builder.GetParamTooltipManager()},
          std::pair<const char*, juce::Timer*>{"HelpButton", builder.GetTextTooltipManager()}})
    {
        SCOPED_TRACE(name);
        SmartComponent* widget = builder.GetComponent(name);
        ASSERT_NE(widget, nullptr);
        widget->mouseEnter(MouseOn(*widget));
        EXPECT_TRUE(manager->isTimerRunning());
        now += 500;
        manager->timerCallback();
        widget->mouseExit(MouseOn(*widget));
        EXPECT_FALSE(manager->isTimerRunning());
        EXPECT_FALSE(RunningTimers(builder).empty());
        fade();
        EXPECT_EQ(RunningTimers(builder), std::vector<std::string>());
    }

    // The bend fader springs back to the middle in steps, then its timer stops; its bubble fades after the
    // release.
    auto* bend = dynamic_cast<Slider*>(builder.GetComponent("Bend"));
    ASSERT_NE(bend, nullptr);
    bend->mouseDown(MouseAt(*bend, 12.0f, 60.0f, {12.0f, 60.0f}));
    bend->mouseDrag(MouseAt(*bend, 12.0f, 10.0f, {12.0f, 60.0f}));
    bend->mouseUp(MouseAt(*bend, 12.0f, 10.0f, {12.0f, 60.0f}));
    EXPECT_GT(bend->GetGuiValueNormalized(), 0.6f);
    ASSERT_TRUE(bend->GetTimerReset().isTimerRunning());
    for (int tick = 0; tick < 100 && bend->GetTimerReset().isTimerRunning(); ++tick)
        bend->GetTimerReset().timerCallback();
    EXPECT_NEAR(bend->GetGuiValueNormalized(), 0.5f, 1e-4f);
    fade();
    EXPECT_EQ(RunningTimers(builder), std::vector<std::string>());
    Tooltip::Clock() = realClock;
}

// The demo skin shows every widget the skin language has: each element occurs in one of its files, and the
// skin builds (the fixture). Its only modal dialog is the preset toolbar's Save As template, the first one.
TEST_F(DemoSkinTest, UsesEveryWidgetElement)
{
    std::string skin;
    for (const auto& entry : std::filesystem::directory_iterator(lumbra_test::EnvPath("LUMBRA_DEMO_SKIN_DIR")))
        if (entry.path().extension() == ".xml")
            skin += lumbra_test::ReadFile(entry.path().string());
    for (const char* element : {"button",
                                "buttoncontrolled",
                                "knob",
                                "fader",
                                "toplevel",
                                "window",
                                "param_tooltip",
                                "text_tooltip",
                                "click_and_drag_selector",
                                "tabbed_group",
                                "combobox",
                                "combobox-custom",
                                "keyboard",
                                "rangeselector",
                                "vumeter",
                                "data_message_textbox",
                                "file_navigator",
                                "waveform_viewer",
                                "zoomablecomponent",
                                "logger_output",
                                "sclist",
                                "toolbar_preset",
                                "presetloader",
                                "presetmultiloader",
                                "presetlivemap",
                                "multimodulations",
                                "modulations",
                                "modulations-dest-panel",
                                "dialog"})
    {
        const std::string tag = std::string("<") + element;
        bool found = false;
        for (std::size_t at = skin.find(tag); at != std::string::npos && !found; at = skin.find(tag, at + 1))
        {
            const char next = at + tag.size() < skin.size() ? skin[at + tag.size()] : '\0';
            found = next == ' ' || next == '/' || next == '>' || next == '\n';
        }
        EXPECT_TRUE(found) << element;
    }
    const std::size_t dialog = skin.find("<dialog");
    ASSERT_NE(dialog, std::string::npos);
    EXPECT_EQ(skin.find("<dialog", dialog + 1), std::string::npos);
    EXPECT_EQ(skin.compare(dialog, 35, "<dialog title=\"Toolbar_Save_Dialog\""), 0);
}
} // namespace
