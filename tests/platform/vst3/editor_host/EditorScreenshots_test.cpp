// The editor's pages as a user sees them, in a real X window on a private copy of the built bundle: pixels
// probed at chosen points of screenshots (never whole golden pictures), each page's picture kept as a PNG
// under $LUMBRA_TEST_ARTIFACTS.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "public.sdk/source/common/memorystream.h"
#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "tests/platform/vst3/editor_host/EditorHostFixture.h"
#include "tests/platform/vst3/editor_host/PngWriter.h"
#include "tests/platform/vst3/editor_host/ScreenRobot.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MessageBoxLook.h"
#include "tests/support/SkinSpots.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

using namespace lumbra_editor_host;
using Steinberg::Vst::kNoParamId;
using Steinberg::Vst::ParamID;

namespace
{
// The pixels of a PNG file as another decoder (ImageMagick) reads them, 3 bytes a pixel; empty on failure.
std::vector<std::uint8_t> DecodedElsewhere(const std::string& inPath)
{
    std::vector<std::uint8_t> bytes;
    std::FILE* pipe = ::popen(("convert 'png:" + inPath + "' -depth 8 rgb:-").c_str(), "r");
    if (pipe == nullptr)
        return bytes;
    std::uint8_t buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    return ::pclose(pipe) == 0 ? bytes : std::vector<std::uint8_t>{};
}
} // namespace

// Pictures of a screen's sizes and of odd ones read back the same; bad sizes write nothing.
TEST(EditorScreenshotsPng, ReadsBackTheSamePixelsInAnotherDecoder)
{
    lumbra_test::TempFolder dir;
    struct Size
    {
        int width;
        int height;
    };
    for (const Size size : {Size{1, 1}, Size{3, 7}, Size{960, 640}})
    {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        std::vector<std::uint8_t> rgb(static_cast<size_t>(size.width * size.height * 3));
        // Flat areas and noise, so both the short and the long codes of the compressor are used.
        std::uint32_t noise = 12345;
        for (size_t i = 0; i < rgb.size(); ++i)
        {
            noise = noise * 1103515245U + 12345U;
            rgb[i] =
                (i / 3000) % 2 == 0 ? static_cast<std::uint8_t>(i % 7 * 30) : static_cast<std::uint8_t>(noise >> 16);
        }
        const std::string path = dir.Path() + "/picture.png";
        std::string error;
        ASSERT_TRUE(WritePng(path, size.width, size.height, rgb, error)) << error;
        EXPECT_EQ(DecodedElsewhere(path), rgb);
    }
    for (const Size size : {Size{0, 4}, Size{4, -1}, Size{2, 2}})
    {
        const std::string path = dir.Path() + "/bad.png";
        std::string error;
        EXPECT_FALSE(WritePng(path, size.width, size.height, std::vector<std::uint8_t>(3 * 3 * 2), error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    std::string error;
    EXPECT_FALSE(WritePng(dir.Path() + "/no/such/folder.png", 1, 1, {1, 2, 3}, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

namespace
{
// Places in the demo skin, editor coordinates.
constexpr int kKnobSize = 48;
constexpr int kCutoffX = 290;
constexpr int kCutoffY = 168;
// The velocity knob has no MIDI controller in the factory configuration; its learn dialog (310 x 120) opens
// left of it and above it.
constexpr int kVelocityX = 856;
constexpr int kVelocityY = kCutoffY;
constexpr int kDialogX = kVelocityX - 330;
constexpr int kDialogY = kVelocityY - 140;
// The MIDI toolbar's learn switch.
constexpr int kLearnX = 208;
constexpr int kLearnY = 620;
// The preset toolbar's name area.
constexpr int kNameX = 316;
constexpr int kNameY = 15;
constexpr int kNameW = 160;
constexpr int kNameH = 24;
// The modulation page: its learn switch and its destination panel's rows (the first free row shows its
// source box, the rows after it only in learn mode).
constexpr int kModLearnX = 250 + 460 - 20 - 36;
constexpr int kModLearnY = 185 + 54 + 12;
constexpr int kModRowX = 250 + 20;
constexpr int kModRowY = 185 + 92;
constexpr int kModRowStep = 38;
constexpr int kModRowW = 330;
constexpr int kModRowH = 32;
// The level meter over its dark background.
constexpr int kMeterX = 906;
constexpr int kMeterY = 478;
constexpr int kMeterW = 14;
constexpr int kMeterH = 100;
const Rgb kMeterBackground{0x0D, 0x0F, 0x12};
// How long a test waits for what the editor must do on its next turns: only a hang reaches it.
constexpr int kPatienceMs = static_cast<int>(lumbra_test::kHangBound.count());
// How long a picture may keep moving before it is taken as it is.
constexpr int kSettleMs = 15000;

// A page of the editor: the centre of its tab and the points where only its sections' backgrounds show.
struct Page
{
    const char* name;
    int tabX;
    int tabY;
    std::vector<lumbra_test::SkinSpot> spots;
};

// The cards of the other pages have a caption band over the same colour as the main page's panels; where the
// main page shows its keyboard, they show the frame's background.
std::vector<Page> Pages()
{
    return {
        {"main", 72, 67, lumbra_test::MainPageSpots()},
        {"modulation",
         182,
         67,
         {{"page/modulation.png", 20, 10, 250 + 20, 185 + 10},
          {"page/modulation.png", 440, 250, 250 + 440, 185 + 250},
          {"frame/background.png", 100, 560, 100, 560}}},
        {"presets",
         292,
         67,
         {{"preset/panel.png", 20, 10, 180 + 20, 134 + 10},
          {"preset/panel.png", 580, 360, 180 + 580, 134 + 360},
          {"frame/background.png", 100, 560, 100, 560}}},
        {"utility",
         402,
         67,
         {{"page/samples.png", 20, 10, 20 + 20, 84 + 10},
          {"page/engine.png", 20, 10, 560 + 20, 84 + 10},
          {"page/log.png", 20, 10, 20 + 20, 342 + 10}}},
    };
}

// A skin picture's pixels, read by ImageMagick.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    bool Has(int inX, int inY) const { return inX >= 0 && inY >= 0 && inX < width && inY < height; }
    Rgb At(int inX, int inY) const
    {
        const std::size_t at =
            (static_cast<std::size_t>(inY) * static_cast<std::size_t>(width) + static_cast<std::size_t>(inX)) * 4;
        return Has(inX, inY) ? Rgb{rgba[at], rgba[at + 1], rgba[at + 2]} : Rgb{};
    }
    int Alpha(int inX, int inY) const
    {
        return Has(inX, inY) ? rgba[(static_cast<std::size_t>(inY) * static_cast<std::size_t>(width) +
                                     static_cast<std::size_t>(inX)) *
                                        4 +
                                    3]
                             : 0;
    }
};

std::string Run(const std::string& inCommand)
{
    std::string out;
    std::FILE* pipe = ::popen(inCommand.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, read);
    return ::pclose(pipe) == 0 ? out : std::string();
}

// Empty when the file cannot be read.
Picture ReadPicture(const std::string& inPath)
{
    Picture picture;
    if (std::sscanf(Run("identify -format '%w %h' '" + inPath + "'").c_str(), "%d %d", &picture.width,
                    &picture.height) != 2)
        return {};
    const std::string bytes = Run("convert '" + inPath + "' -depth 8 rgba:-");
    if (bytes.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4)
        return {};
    picture.rgba.assign(bytes.begin(), bytes.end());
    return picture;
}

// `inOver` at `inAlpha` over `inUnder`, as the renderer blends.
Rgb Blend(const Rgb& inUnder, const Rgb& inOver, double inAlpha)
{
    const auto mix = [inAlpha](int inA, int inB) {
        return static_cast<int>(std::lround(inA * (1.0 - inAlpha) + inB * inAlpha));
    };
    return {mix(inUnder.red, inOver.red), mix(inUnder.green, inOver.green), mix(inUnder.blue, inOver.blue)};
}

// Blending and gradients round a little differently in the renderer.
bool Near(const Rgb& inSeen, const Rgb& inExpected, int inTolerance = 3)
{
    return std::abs(inSeen.red - inExpected.red) <= inTolerance &&
           std::abs(inSeen.green - inExpected.green) <= inTolerance &&
           std::abs(inSeen.blue - inExpected.blue) <= inTolerance;
}

std::string Text(const Rgb& inRgb)
{
    return "rgb(" + std::to_string(inRgb.red) + ", " + std::to_string(inRgb.green) + ", " + std::to_string(inRgb.blue) +
           ")";
}

int LightCount(const std::vector<Rgb>& inPixels)
{
    return static_cast<int>(std::count_if(inPixels.begin(), inPixels.end(), [](const Rgb& inRgb) {
        return std::min({inRgb.red, inRgb.green, inRgb.blue}) > 150;
    }));
}

// A compositing manager on the test's display for as long as the object lives (none when the program is
// missing).
class Compositor
{
public:
    Compositor()
    {
        lumbra_test::ChildProcess::Launch launch;
        launch.argv = {"xcompmgr"};
        launch.environment = lumbra_test::EnvironmentWith({});
        launch.searchPath = true;
        mProcess.Start(launch);
        mProcess.CloseInput();
    }
    ~Compositor()
    {
        mProcess.Signal(SIGTERM);
        int code = 0;
        if (!mProcess.Wait(lumbra_test::kHangBound, code))
            mProcess.Kill();
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // False once it ended (a missing program ends at once).
    bool Alive() { return !mProcess.Ended(); }

    // Whether a manager owns the display's compositing selection.
    static bool Running()
    {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return false;
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
        const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != 0;
        XCloseDisplay(display);
        return owned;
    }

private:
    lumbra_test::ChildProcess mProcess;
};

class EditorScreenshotsTest : public EditorHostFixture
{
protected:
    void SetUp() override
    {
        EditorHostFixture::SetUp();
        if (HasFatalFailure())
            return;
        mArtifacts = lumbra_test::EnvPath("LUMBRA_TEST_ARTIFACTS");
        std::error_code error;
        std::filesystem::create_directories(mArtifacts, error);
        ASSERT_FALSE(error) << mArtifacts << ": " << error.message();
    }

    // A compositing manager, running once this returns.
    void StartCompositor(std::unique_ptr<Compositor>& outCompositor)
    {
        outCompositor = std::make_unique<Compositor>();
        Compositor& compositor = *outCompositor;
        ASSERT_TRUE(mHost.PumpUntil([&] { return Compositor::Running() || !compositor.Alive(); }, kPatienceMs));
        ASSERT_TRUE(Compositor::Running()) << "no compositing (xcompmgr ended: missing or failed)";
    }

    // A click on the editor that opens what the robot answers; the robot's script done without a fault.
    void ClickForRobot(EditorInstance& ioEditor, int inX, int inY, ScreenRobot& ioRobot)
    {
        ASSERT_TRUE(ioEditor.Press(inX, inY));
        ASSERT_TRUE(ioEditor.Release(inX, inY));
        ASSERT_TRUE(mHost.PumpUntil([&] { return ioRobot.Done(); }, 6 * kPatienceMs)) << "the robot never finished";
        ASSERT_EQ(ioRobot.Error(), "");
    }

    // A window's middle on the editor's, give or take the rounding of odd sizes.
    static void ExpectCentredOver(const EditorInstance& inEditor, const ScreenRect& inWindow)
    {
        const int editorCentreX = inEditor.ScreenX() + inEditor.Width() / 2;
        const int editorCentreY = inEditor.ScreenY() + inEditor.Height() / 2;
        EXPECT_LE(std::abs(inWindow.x + inWindow.width / 2 - editorCentreX), 2)
            << inWindow.x << " + " << inWindow.width;
        EXPECT_LE(std::abs(inWindow.y + inWindow.height / 2 - editorCentreY), 2)
            << inWindow.y << " + " << inWindow.height;
    }

    // The host started on the private copy, with one instance whose editor is open and painted.
    EditorInstance* StartAndOpen()
    {
        EditorInstance* editor = EditorHostFixture::StartAndOpen();
        if (editor != nullptr)
            Settled(*editor, 0, 0, editor->Width(), editor->Height());
        return editor;
    }

    // Pumps until the pixels of the rectangle stop changing over a few turns.
    std::uint64_t Settled(EditorInstance& inEditor, int inX, int inY, int inWidth, int inHeight)
    {
        return mHost.SettledRegion(inEditor, inX, inY, inWidth, inHeight, kSettleMs);
    }

    // Pumps until the rectangle's pixels differ from `inBefore`; false when they never do.
    bool Changes(EditorInstance& inEditor, int inX, int inY, int inWidth, int inHeight, std::uint64_t inBefore)
    {
        return mHost.RegionChanges(inEditor, inX, inY, inWidth, inHeight, inBefore, kPatienceMs);
    }

    void Click(EditorInstance& inEditor, int inX, int inY)
    {
        ASSERT_TRUE(inEditor.Press(inX, inY));
        ASSERT_TRUE(inEditor.Release(inX, inY));
        // Away again, so that no bubble over a widget changes its pixels.
        mHost.ParkPointer();
        mHost.Pump(50);
    }

    // The editor's picture as <test>_<name>.png in the artefacts folder.
    void Keep(EditorInstance& inEditor, const std::string& inName)
    {
        const std::vector<Rgb> pixels = inEditor.Pixels(0, 0, inEditor.Width(), inEditor.Height());
        std::vector<std::uint8_t> rgb;
        rgb.reserve(pixels.size() * 3);
        for (const Rgb& pixel : pixels)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(pixel.red), static_cast<std::uint8_t>(pixel.green),
                                   static_cast<std::uint8_t>(pixel.blue)});
        const std::string path =
            mArtifacts + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + inName + ".png";
        std::string error;
        EXPECT_TRUE(WritePng(path, inEditor.Width(), inEditor.Height(), rgb, error)) << error;
    }

    const Picture& Bitmap(const std::string& inName)
    {
        auto found = mPictures.find(inName);
        if (found == mPictures.end())
            found =
                mPictures.emplace(inName, ReadPicture(mCopy->Path() + "/Contents/resources/bitmap/" + inName)).first;
        return found->second;
    }

    // Whether every background point of the page shows.
    bool Shows(EditorInstance& inEditor, const Page& inPage)
    {
        return std::all_of(inPage.spots.begin(), inPage.spots.end(), [&](const lumbra_test::SkinSpot& inSpot) {
            return Near(inEditor.Probe(inSpot.x, inSpot.y), Bitmap(inSpot.picture).At(inSpot.pictureX, inSpot.pictureY),
                        2);
        });
    }

    // Shows the page by a click on its tab; false when its backgrounds never show.
    bool Show(EditorInstance& inEditor, const Page& inPage)
    {
        Click(inEditor, inPage.tabX, inPage.tabY);
        return mHost.PumpUntil([&] { return Shows(inEditor, inPage); }, kPatienceMs);
    }

    std::string mArtifacts;
    std::map<std::string, Picture> mPictures;
};
} // namespace

// Each page, shown by its tab, shows its sections' backgrounds where no widget lies; its picture is kept.
TEST_F(EditorScreenshotsTest, EachPageShowsItsSectionBackgrounds)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    const std::vector<Page> pages = Pages();
    for (std::size_t i = 0; i < pages.size(); ++i)
    {
        const Page& page = pages[i];
        SCOPED_TRACE(page.name);
        // The first page shows from the opening; each other one only once its tab is clicked.
        EXPECT_EQ(Shows(*editor, page), i == 0) << "before the click on its tab";
        const bool shown = Show(*editor, page);
        Settled(*editor, 0, 0, editor->Width(), editor->Height());
        Keep(*editor, page.name);
        EXPECT_TRUE(shown) << "the page's backgrounds never showed";
        for (const lumbra_test::SkinSpot& spot : page.spots)
        {
            const Picture& picture = Bitmap(spot.picture);
            ASSERT_TRUE(picture.Has(spot.pictureX, spot.pictureY)) << spot.picture;
            const Rgb expected = picture.At(spot.pictureX, spot.pictureY);
            const Rgb seen = editor->Probe(spot.x, spot.y);
            EXPECT_TRUE(Near(seen, expected, 2))
                << spot.picture << ": " << Text(seen) << " on the screen, " << Text(expected) << " in the picture";
        }
    }
}

// A value the host sets shows the knob's filmstrip frame for it: the first frame at 0, the last at 1, pixel for
// pixel where the frame is opaque.
TEST_F(EditorScreenshotsTest, AHostValueShowsItsFilmstripFrameOnTheKnob)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    const ParamID cutoff = editor->FindParam("FilterCutoff");
    ASSERT_NE(cutoff, kNoParamId);
    const Picture& strip = Bitmap("knob/knob_64.png");
    ASSERT_EQ(strip.width, kKnobSize);
    const int frames = strip.height / kKnobSize;
    ASSERT_GT(frames, 1);
    // Where both end frames are opaque and differ: only the frame drawn decides those pixels.
    struct Point
    {
        int x;
        int y;
    };
    std::vector<Point> points;
    const int lastTop = (frames - 1) * kKnobSize;
    for (int y = 0; y < kKnobSize; ++y)
        for (int x = 0; x < kKnobSize; ++x)
            if (strip.Alpha(x, y) == 255 && strip.Alpha(x, lastTop + y) == 255 &&
                !Near(strip.At(x, y), strip.At(x, lastTop + y), 24))
                points.push_back({x, y});
    ASSERT_GT(points.size(), 20u);
    // The frame's points that the screen shows as they are in the picture.
    const auto matching = [&](int inFrameTop) {
        const std::vector<Rgb> pixels = editor->Pixels(kCutoffX, kCutoffY, kKnobSize, kKnobSize);
        return static_cast<std::size_t>(std::count_if(points.begin(), points.end(), [&](const Point& inPoint) {
            return pixels.size() == static_cast<std::size_t>(kKnobSize) * kKnobSize &&
                   Near(pixels[static_cast<std::size_t>(inPoint.y) * kKnobSize + static_cast<std::size_t>(inPoint.x)],
                        strip.At(inPoint.x, inFrameTop + inPoint.y), 2);
        }));
    };
    for (const double value : {0.0, 1.0, 0.0})
    {
        SCOPED_TRACE(value);
        const int top = value > 0.5 ? lastTop : 0;
        ASSERT_TRUE(editor->SetParam(cutoff, value));
        EXPECT_TRUE(mHost.PumpUntil([&] { return matching(top) == points.size(); }, kPatienceMs))
            << matching(top) << " of " << points.size() << " points show the frame";
        EXPECT_EQ(matching(value > 0.5 ? 0 : lastTop), 0u);
    }
    Keep(*editor, "cutoff_0");
}

// A factory preset the host restores through the controller's state: the toolbar's name area shows its name.
TEST_F(EditorScreenshotsTest, APresetTheHostLoadsNamesTheToolbar)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    const std::uint64_t before = Settled(*editor, kNameX, kNameY, kNameW, kNameH);
    const int lightBefore = LightCount(editor->Pixels(kNameX, kNameY, kNameW, kNameH));

    Velmaro::JuceVelmaroLib::PresetData record;
    Velmaro::JuceVelmaroLib::ReadPresetDataArchiveText(
        record, lumbra_test::ReadFile(mCopy->Path() + "/Contents/preset/Factory/Demo/Square Bass"));
    ASSERT_GT(record.mVstValues.size(), 10u);
    record.mId.mBankName = "Demo";
    record.mId.mPresetName = "Square Bass";
    Steinberg::MemoryStream stream;
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::WritePresetDataToStream(&stream, record));
    ASSERT_EQ(stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr), Steinberg::kResultOk);
    ASSERT_EQ(editor->Controller()->setState(&stream), Steinberg::kResultOk);

    EXPECT_TRUE(Changes(*editor, kNameX, kNameY, kNameW, kNameH, before)) << "the name area stays as it was";
    Settled(*editor, kNameX, kNameY, kNameW, kNameH);
    Keep(*editor, "square_bass");
    // The name is light text on the dark area: more of it than the shorter name before.
    EXPECT_GT(LightCount(editor->Pixels(kNameX, kNameY, kNameW, kNameH)), std::max(30, lightBefore));
}

// Learn mode tints each knob over what it showed: red at half strength where a controller is assigned (the
// cutoff's 74), blue-violet where none is (the velocity); a click on a knob opens its dialog with the title
// band over the dialog's body. Learn off brings the knobs back.
TEST_F(EditorScreenshotsTest, LearnTintsTheKnobsAndTheDialogShowsItsBand)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    // The knobs' upper halves: the learn label goes under them.
    constexpr int kProbeH = kKnobSize / 2;
    const Rgb assigned{255, 0, 0};
    const Rgb unassigned{0x8A, 0x2B, 0xE2};
    struct Knob
    {
        const char* name;
        const char* parameter;
        int x;
        int y;
        Rgb tint;
    };
    const std::vector<Knob> knobs = {{"cutoff", "FilterCutoff", kCutoffX, kCutoffY, assigned},
                                     {"velocity", "VelocitySens", kVelocityX, kVelocityY, unassigned}};
    // At 0 both show the filmstrip's first frame: the tint covers its opaque pixels at half strength and
    // leaves its clear ones; its soft edges get a part of it.
    const Picture& strip = Bitmap("knob/knob_64.png");
    ASSERT_EQ(strip.width, kKnobSize);
    std::vector<std::vector<Rgb>> before;
    for (const Knob& knob : knobs)
    {
        ASSERT_TRUE(editor->SetParam(editor->FindParam(knob.parameter), 0.0)) << knob.parameter;
        Settled(*editor, knob.x, knob.y, kKnobSize, kProbeH);
        before.push_back(editor->Pixels(knob.x, knob.y, kKnobSize, kProbeH));
    }
    // Points of the dialog's title band and body.
    constexpr int kBandX = 200;
    constexpr int kBandY = 27;
    constexpr int kBodyX = 215;
    constexpr int kBodyY = 42;

    Click(*editor, kLearnX, kLearnY);
    for (std::size_t k = 0; k < knobs.size(); ++k)
    {
        const Knob& knob = knobs[k];
        SCOPED_TRACE(knob.name);
        // The pixels that do not show what they should; -1 before the picture has been read.
        const auto wrong = [&](bool inReport) {
            const std::vector<Rgb> now = editor->Pixels(knob.x, knob.y, kKnobSize, kProbeH);
            if (now.size() != before[k].size())
                return -1;
            int count = 0;
            for (std::size_t i = 0; i < now.size(); ++i)
            {
                const int x = static_cast<int>(i) % kKnobSize;
                const int y = static_cast<int>(i) / kKnobSize;
                const int alpha = strip.Alpha(x, y);
                if (alpha != 0 && alpha != 255)
                    continue;
                const Rgb expected = alpha == 255 ? Blend(before[k][i], knob.tint, 0.5) : before[k][i];
                if (Near(now[i], expected))
                    continue;
                ++count;
                if (inReport && count <= 5)
                    ADD_FAILURE() << "at " << x << ", " << y << ": " << Text(now[i]) << ", " << Text(before[k][i])
                                  << " before, " << Text(expected) << " expected";
            }
            return count;
        };
        EXPECT_TRUE(mHost.PumpUntil([&] { return wrong(false) == 0; }, kPatienceMs)) << "no tint";
        EXPECT_EQ(wrong(true), 0);
    }
    Keep(*editor, "learn");

    Click(*editor, kVelocityX + kKnobSize / 2, kVelocityY + kKnobSize / 2);
    // The band: its colour over the body's gradient (grey 0x32 at the top to 0x25 at the bottom), both opaque:
    // nothing of the editor shows through, not even the learn tint of the combo box under the body's foot.
    const auto grey = [](double inY) {
        const int level = static_cast<int>(std::lround(0x32 + (0x25 - 0x32) * (inY - 10.0) / (120.0 - 20.0 - 10.0)));
        return Rgb{level, level, level};
    };
    const Rgb band{0x2A, 0x2F, 0x39};
    const Rgb body = grey(kBodyY);
    EXPECT_TRUE(
        mHost.PumpUntil([&] { return Near(editor->Probe(kDialogX + kBandX, kDialogY + kBandY), band); }, kPatienceMs))
        << Text(editor->Probe(kDialogX + kBandX, kDialogY + kBandY)) << " where the band should show " << Text(band);
    Settled(*editor, kDialogX, kDialogY, 310, 120);
    Keep(*editor, "dialog");
    EXPECT_TRUE(Near(editor->Probe(kDialogX + kBodyX, kDialogY + kBodyY), body))
        << Text(editor->Probe(kDialogX + kBodyX, kDialogY + kBodyY)) << " where the body should show " << Text(body);
    // Over the voices box, tinted in learn mode.
    constexpr int kOverTintX = 19;
    constexpr int kOverTintY = 103;
    EXPECT_TRUE(Near(editor->Probe(kDialogX + kOverTintX, kDialogY + kOverTintY), grey(kOverTintY)))
        << Text(editor->Probe(kDialogX + kOverTintX, kDialogY + kOverTintY)) << " where the body should show "
        << Text(grey(kOverTintY));
    EXPECT_EQ(editor->Probe(kDialogX + kBandX, kDialogY + 29), (Rgb{0, 0, 0})) << "no line under the band";

    Click(*editor, kLearnX, kLearnY);
    for (std::size_t k = 0; k < knobs.size(); ++k)
    {
        SCOPED_TRACE(knobs[k].name);
        EXPECT_TRUE(mHost.PumpUntil(
            [&] { return editor->Pixels(knobs[k].x, knobs[k].y, kKnobSize, kProbeH) == before[k]; }, kPatienceMs))
            << "the tint stays after learn";
    }
}

// The modulation view's rows: after the first free one, rows show only in learn mode; its own learn switch
// turns learn on and, clicked again, off.
TEST_F(EditorScreenshotsTest, ModulationRowsShowInLearnModeAndHideAfterIt)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(Show(*editor, Pages()[1])) << "no modulation page";
    const auto row = [&](int inRow) {
        return Settled(*editor, kModRowX, kModRowY + inRow * kModRowStep, kModRowW, kModRowH);
    };
    const std::uint64_t hidden = row(3);
    Keep(*editor, "rows_hidden");

    Click(*editor, kModLearnX, kModLearnY);
    EXPECT_TRUE(Changes(*editor, kModRowX, kModRowY + 3 * kModRowStep, kModRowW, kModRowH, hidden))
        << "the last row stays hidden in learn mode";
    Settled(*editor, kModRowX, kModRowY, kModRowW, 4 * kModRowStep);
    Keep(*editor, "rows_learn");

    Click(*editor, kModLearnX, kModLearnY);
    EXPECT_TRUE(mHost.PumpUntil(
        [&] { return editor->RegionHash(kModRowX, kModRowY + 3 * kModRowStep, kModRowW, kModRowH) == hidden; },
        kPatienceMs))
        << "the rows stay after learn";
    Keep(*editor, "rows_after_learn");
}

// A note played on the host's audio thread: the level meter rises while it sounds and falls back after it.
TEST_F(EditorScreenshotsTest, TheLevelMeterMovesWhileANotePlays)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->StartAudio()) << editor->Error();
    const auto lit = [&] {
        const std::vector<Rgb> pixels = editor->Pixels(kMeterX, kMeterY, kMeterW, kMeterH);
        return static_cast<int>(std::count_if(pixels.begin(), pixels.end(),
                                              [](const Rgb& inRgb) { return !Near(inRgb, kMeterBackground, 8); }));
    };
    Settled(*editor, kMeterX, kMeterY, kMeterW, kMeterH);
    const int quiet = lit();

    ASSERT_TRUE(editor->NoteOn(60, 110));
    // A tenth of the meter's height at least.
    EXPECT_TRUE(mHost.PumpUntil([&] { return lit() >= quiet + kMeterW * kMeterH / 10; }, kPatienceMs))
        << lit() << " pixels lit, " << quiet << " before the note; output level " << Rms(editor->Audio().Recent(4800));
    Keep(*editor, "note");

    ASSERT_TRUE(editor->NoteOff(60));
    EXPECT_TRUE(mHost.PumpUntil([&] { return lit() <= quiet; }, kPatienceMs))
        << lit() << " pixels lit after the note, " << quiet << " before it";
}

// ---- The look: bubbles, the log view, the dialogs, the modulation rows, the knobs and the key zone

namespace
{
// The look's tooltip colours: a dark bubble, its light outline, light grey text.
const Rgb kBubbleBackground{16, 61, 106};
const Rgb kBubbleOutline{154, 230, 255};
const Rgb kAccent{0x3C, 0xC8, 0xB4};
// The skin's dialogs and the log view's well.
const Rgb kDialogBackground{0x1D, 0x21, 0x28};
const Rgb kLogWell{0x0D, 0x0F, 0x12};
// The pan knob of the voice panel, and the keyboard's left edge (the key zone's low end at rest).
constexpr int kPanX = 20 + 3 * 234 + 36;
constexpr int kPanY = kCutoffY;
constexpr int kKeysX = 36;
constexpr int kKeysY = 478;
// The preset toolbar's Save As button.
constexpr int kSaveAsX = 660;
constexpr int kSaveAsY = 27;
// And its New button.
constexpr int kNewX = 558;
constexpr int kNewY = 27;

struct Box
{
    int x = 0;
    int y = 0;
    int right = -1;
    int bottom = -1;
    int count = 0;
    bool Empty() const { return count == 0; }
};

// Where the pixels of that colour lie in the rectangle (editor coordinates).
Box FindColour(const EditorInstance& inEditor, int inX, int inY, int inWidth, int inHeight, const Rgb& inColour)
{
    const std::vector<Rgb> pixels = inEditor.Pixels(inX, inY, inWidth, inHeight);
    Box box{inX + inWidth, inY + inHeight, -1, -1, 0};
    for (std::size_t i = 0; i < pixels.size(); ++i)
    {
        if (!Near(pixels[i], inColour, 2))
            continue;
        const int x = inX + static_cast<int>(i) % inWidth;
        const int y = inY + static_cast<int>(i) / inWidth;
        box = {std::min(box.x, x), std::min(box.y, y), std::max(box.right, x), std::max(box.bottom, y), box.count + 1};
    }
    return box;
}

} // namespace

// A knob's bubble names the parameter as the contents file does, with its unit, in light text on a dark box.
// Without a compositing manager (this server's default) the box is opaque, its corners included: no dark
// square round it. With one, its rounded corners let what lies under them show. Either way, once it is gone,
// what it covered shows again.
TEST_F(EditorScreenshotsTest, TheBubbleIsReadableWithAndWithoutCompositing)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    // Right of the cutoff knob, where the bubble opens.
    constexpr int kAreaX = kCutoffX;
    constexpr int kAreaY = kCutoffY - 40;
    constexpr int kAreaW = 320;
    constexpr int kAreaH = 130;
    for (const bool composited : {false, true})
    {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        std::unique_ptr<Compositor> compositor;
        if (composited)
        {
            ASSERT_NO_FATAL_FAILURE(StartCompositor(compositor));
        }
        mHost.ParkPointer();
        Settled(*editor, kAreaX, kAreaY, kAreaW, kAreaH);
        const std::vector<Rgb> under = editor->Pixels(kAreaX, kAreaY, kAreaW, kAreaH);
        ASSERT_TRUE(editor->MoveTo(kCutoffX + kKnobSize / 2, kCutoffY + kKnobSize / 2));
        EXPECT_TRUE(mHost.PumpUntil(
            [&] { return FindColour(*editor, kAreaX, kAreaY, kAreaW, kAreaH, kBubbleBackground).count > 400; },
            kPatienceMs))
            << "no dark bubble";
        Settled(*editor, kAreaX, kAreaY, kAreaW, kAreaH);
        Keep(*editor, composited ? "bubble_composited" : "bubble_opaque");
        const Box box = FindColour(*editor, kAreaX, kAreaY, kAreaW, kAreaH, kBubbleBackground);
        ASSERT_FALSE(box.Empty());
        // "Cutoff: 5024 Hz": wider than a bare number, light text in it.
        EXPECT_GT(box.right - box.x, 80);
        const std::vector<Rgb> inside = editor->Pixels(box.x, box.y, box.right - box.x + 1, box.bottom - box.y + 1);
        EXPECT_GT(LightCount(inside), 40) << "no light text on the bubble";
        // Round it, two pixels beyond its outline: nothing black.
        const int left = std::max(kAreaX, box.x - 3);
        const int top = std::max(kAreaY, box.y - 3);
        const std::vector<Rgb> around =
            editor->Pixels(left, top, box.right + 4 - left, std::min(kAreaY + kAreaH, box.bottom + 4) - top);
        EXPECT_EQ(std::count(around.begin(), around.end(), Rgb{0, 0, 0}), 0) << "a black box round the bubble";
        // The outer corner: the outline of the opaque box, or what lay under the rounded one.
        const Rgb corner = editor->Probe(box.x - 1, box.y - 1);
        const Rgb underCorner = under[static_cast<std::size_t>((box.y - 1 - kAreaY) * kAreaW + (box.x - 1 - kAreaX))];
        if (composited)
        {
            EXPECT_TRUE(Near(corner, underCorner, 24)) << Text(corner) << ", " << Text(underCorner) << " under it";
        }
        else
        {
            EXPECT_TRUE(Near(corner, kBubbleOutline, 24)) << Text(corner);
        }

        // Gone, what it covered shows again.
        mHost.ParkPointer();
        EXPECT_TRUE(mHost.PumpUntil(
            [&] { return FindColour(*editor, kAreaX, kAreaY, kAreaW, kAreaH, kBubbleBackground).Empty(); },
            kPatienceMs))
            << "the bubble stays";
        compositor.reset();
        EXPECT_TRUE(mHost.PumpUntil([] { return !Compositor::Running(); }, kPatienceMs));
    }
}

// The log view is a dark well like the rest of the skin, not a white page.
TEST_F(EditorScreenshotsTest, TheLogViewIsDark)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(Show(*editor, Pages()[3]));
    Settled(*editor, 0, 0, editor->Width(), editor->Height());
    for (const auto& [x, y] : {std::pair{200, 450}, std::pair{800, 560}})
        EXPECT_TRUE(Near(editor->Probe(x, y), kLogWell, 4)) << Text(editor->Probe(x, y)) << " at " << x << ", " << y;
}

// The modulation rows: a free row shows no second ("Fine") amount knob, only the card; learn shows every
// row's. The bipolar knobs (pan, oscillator tuning, modulation amount) light no arc at their centre.
TEST_F(EditorScreenshotsTest, FreeModulationRowsAndCentredKnobsShowNoStrayParts)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    const ParamID pan = editor->FindParam("Pan");
    ASSERT_NE(pan, kNoParamId);
    ASSERT_TRUE(editor->SetParam(pan, 0.5));
    Settled(*editor, kPanX, kPanY, kKnobSize, kKnobSize);
    const std::vector<Rgb> knob = editor->Pixels(kPanX, kPanY, kKnobSize, kKnobSize);
    EXPECT_LT(std::count_if(knob.begin(), knob.end(), [](const Rgb& inRgb) { return Near(inRgb, kAccent, 30); }), 20)
        << "the centred pan knob lights an arc";
    ASSERT_TRUE(editor->SetParam(pan, 0.0));
    EXPECT_TRUE(mHost.PumpUntil(
        [&] {
            const std::vector<Rgb> left = editor->Pixels(kPanX, kPanY, kKnobSize, kKnobSize);
            return std::count_if(left.begin(), left.end(), [](const Rgb& inRgb) { return Near(inRgb, kAccent, 30); }) >
                   40;
        },
        kPatienceMs))
        << "full left lights no arc";

    ASSERT_TRUE(Show(*editor, Pages()[1]));
    // The second knob's place on each of the rows after the first: only the card's picture.
    const Picture& card = Bitmap("page/modulation.png");
    for (int row = 1; row < 4; ++row)
    {
        SCOPED_TRACE(row);
        const int x = kModRowX + 202 + 16;
        const int y = kModRowY + row * kModRowStep + 16;
        const Rgb expected = card.At(x - 250, y - 185);
        EXPECT_TRUE(Near(editor->Probe(x, y), expected, 2)) << Text(editor->Probe(x, y)) << ", card " << Text(expected);
    }
    Keep(*editor, "free_rows");
}

// The key zone's handles are drawn in the skin's accent colour, not pure blue.
TEST_F(EditorScreenshotsTest, TheKeyZoneHandlesTakeTheAccentColour)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    const Box accent = FindColour(*editor, kKeysX - 4, kKeysY, 612, 114, kAccent);
    const Box blue = FindColour(*editor, kKeysX - 4, kKeysY, 612, 114, Rgb{0, 0, 255});
    EXPECT_EQ(blue.count, 0);
    EXPECT_GT(accent.count, 2 * 100) << "two handles as tall as the zone";
}

// Save As and New open their dialog over the middle of the editor, above the footer, as dark as the skin's
// panels.
TEST_F(EditorScreenshotsTest, ThePresetDialogsAreDarkAndCentredOnTheEditor)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    struct Opener
    {
        const char* name;
        int x;
        int y;
    };
    for (const Opener& opener : {Opener{"save_as", kSaveAsX, kSaveAsY}, Opener{"new", kNewX, kNewY}})
    {
        SCOPED_TRACE(opener.name);
        const std::string shot = mArtifacts + "/ThePresetDialogsAreDarkAndCentredOnTheEditor_" + opener.name + ".png";
        ScreenRect window;
        {
            ScreenRobot robot([&](ScreenRobot& ioRobot) -> std::string {
                if (!ioRobot.WaitNewWindow(window, false))
                    return "no dialog";
                // A window just mapped shows what lay under it until it is painted (it may be painted already).
                const std::uint64_t unpainted = ioRobot.Hash(window);
                ioRobot.WaitFor([&] { return ioRobot.Hash(window) != unpainted; }, std::chrono::milliseconds(2000));
                ioRobot.WaitSettled(window);
                const bool kept = ioRobot.SaveScreenshot(window, shot);
                // Escape cancels; a press on the title bar first gives the dialog the keyboard if it lacks it.
                ioRobot.Click(window.x + window.width / 2, window.y + 8);
                ioRobot.Key("Escape");
                if (!ioRobot.WaitWindowGone())
                    return "the dialog stays";
                return kept ? "" : "no picture of the dialog";
            });
            ASSERT_NO_FATAL_FAILURE(ClickForRobot(*editor, opener.x, opener.y, robot));
        }
        mHost.ParkPointer();
        ExpectCentredOver(*editor, window);
        EXPECT_LE(window.y + window.height, editor->ScreenY() + editor->Height() - 40) << "over the footer";
        const Picture picture = ReadPicture(shot);
        ASSERT_EQ(picture.width, window.width);
        // Left of the rows' labels and under the title bar, and left of the buttons at the bottom.
        for (const auto& [x, y] : {std::pair{6, window.height / 2}, std::pair{12, window.height - 12}})
            EXPECT_TRUE(Near(picture.At(x, y), kDialogBackground, 3))
                << Text(picture.At(x, y)) << " at " << x << ", " << y;
    }
}

// Saving over a user preset asks first. The question opens as the Save As dialog before it did: over the middle
// of the editor, a window of its own drawn in the dialogs' dark fill under a title bar. Escape keeps the preset.
TEST_F(EditorScreenshotsTest, TheOverwriteQuestionOpensOverTheEditorAsTheOtherDialogsDo)
{
    namespace fs = std::filesystem;
    const fs::path kept = fs::path(mCopy->UserDataPath()) / "Velmaro/lumbra_vst3/preset/User/Mine/Kept";
    std::error_code error;
    fs::create_directories(kept.parent_path(), error);
    ASSERT_FALSE(error) << error.message();
    Velmaro::JuceVelmaroLib::PresetData record;
    Velmaro::JuceVelmaroLib::ReadPresetDataArchiveText(
        record, lumbra_test::ReadFile(mCopy->Path() + "/Contents/preset/Factory/Demo/Square Bass"));
    record.mId = Velmaro::JuceVelmaroLib::PresetDataId("Kept", "Mine", record.mId.mType, false);
    lumbra_test::WriteFile(kept.string(), Velmaro::JuceVelmaroLib::PresetDataToArchiveText(record));
    const std::string before = lumbra_test::ReadFile(kept.string());
    ASSERT_FALSE(before.empty());
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    // The Save As dialog's bank and name boxes, relative to its window.
    constexpr int kBankX = 240;
    constexpr int kBankY = 80;
    constexpr int kNameBoxX = 240;
    constexpr int kNameBoxY = 148;
    const std::string shot = mArtifacts + "/TheOverwriteQuestionOpensOverTheEditorAsTheOtherDialogsDo_question.png";
    ScreenRect saveAs;
    ScreenRect question;
    {
        ScreenRobot robot([&](ScreenRobot& ioRobot) -> std::string {
            if (!ioRobot.WaitNewWindow(saveAs, false))
                return "no Save As dialog";
            ioRobot.WaitSettled(saveAs);
            ioRobot.Click(saveAs.x + kBankX, saveAs.y + kBankY);
            ioRobot.Sleep(100);
            ioRobot.Key("ctrl+a");
            if (!ioRobot.Type("Mine") || !ioRobot.Key("Return"))
                return "cannot type the bank";
            ioRobot.Click(saveAs.x + kNameBoxX, saveAs.y + kNameBoxY);
            ioRobot.Sleep(100);
            ioRobot.Key("ctrl+a");
            if (!ioRobot.Type("Kept") || !ioRobot.Key("Return"))
                return "cannot type the name";
            if (!ioRobot.WaitNewWindow(question, false))
                return "no question";
            const std::uint64_t unpainted = ioRobot.Hash(question);
            ioRobot.WaitFor([&] { return ioRobot.Hash(question) != unpainted; }, std::chrono::milliseconds(2000));
            ioRobot.WaitSettled(question);
            const bool pictured =
                ioRobot.SaveScreenshot(question, shot) &&
                ioRobot.SaveScreenshot({editor->ScreenX(), editor->ScreenY(), editor->Width(), editor->Height()},
                                       mArtifacts + "/TheOverwriteQuestionOpensOverTheEditorAsTheOtherDialogsDo_"
                                                    "over_the_editor.png");
            ioRobot.Click(question.x + question.width / 2, question.y + 8);
            ioRobot.Key("Escape");
            if (!ioRobot.WaitWindowGone())
                return "the question stays";
            return pictured ? "" : "no picture of the question";
        });
        ASSERT_NO_FATAL_FAILURE(ClickForRobot(*editor, kSaveAsX, kSaveAsY, robot));
    }
    mHost.ParkPointer();
    EXPECT_EQ(lumbra_test::ReadFile(kept.string()), before) << "the preset was overwritten";

    for (const auto& [name, window] : {std::pair{"Save As", saveAs}, std::pair{"question", question}})
    {
        SCOPED_TRACE(name);
        ExpectCentredOver(*editor, window);
    }
    const Picture picture = ReadPicture(shot);
    ASSERT_EQ(picture.width, question.width);
    // The title bar over the top, clear of its text and its close button; the dark fill left of the message and
    // left of the buttons.
    const Rgb titleBar{0x2A, 0x30, 0x39};
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{4, 18}})
        EXPECT_TRUE(Near(picture.At(x, y), titleBar, 3)) << Text(picture.At(x, y)) << " at " << x << ", " << y;
    for (const auto& [x, y] : {std::pair{4, question.height / 2}, std::pair{12, question.height - 12}})
        EXPECT_TRUE(Near(picture.At(x, y), kDialogBackground, 3)) << Text(picture.At(x, y)) << " at " << x << ", " << y;
}

// The help panel, the settings window and the about panel, each opened by its button (the logo for the
// about panel) and closed again: their pictures are kept, and each shows its own picture in the middle of the
// editor.
TEST_F(EditorScreenshotsTest, ThePanelsOpenOverTheMiddleOfTheEditor)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    struct Panel
    {
        const char* name;
        int buttonX;
        int buttonY;
        const char* picture;
        int width;
        int height;
        int closeX;
        int closeY;
    };
    // The help panel closes on a click beside it, the settings window on its title bar's cross, the about panel
    // on a click on it.
    const std::vector<Panel> panels = {
        {"help", 782, 418, "help/panel.png", 420, 300, 40, 600},
        {"settings", 880, 418, "settings/panel.png", 360, 220, 646, 222},
        {"about", 34, 27, "about/panel.png", 360, 240, 480, 320},
    };
    for (const Panel& panel : panels)
    {
        SCOPED_TRACE(panel.name);
        const Picture& picture = Bitmap(panel.picture);
        ASSERT_EQ(picture.width, panel.width);
        const int left = (editor->Width() - panel.width) / 2;
        const int top = (editor->Height() - panel.height) / 2;
        // A point of the picture left of its texts, clear of its rounded corners.
        const int px = 12;
        const int py = 150;
        const Rgb expected = picture.At(px, py);
        Click(*editor, panel.buttonX, panel.buttonY);
        EXPECT_TRUE(mHost.PumpUntil([&] { return Near(editor->Probe(left + px, top + py), expected, 3); }, kPatienceMs))
            << Text(editor->Probe(left + px, top + py)) << ", the picture " << Text(expected);
        Settled(*editor, 0, 0, editor->Width(), editor->Height());
        Keep(*editor, panel.name);
        Click(*editor, panel.closeX, panel.closeY);
        mHost.Pump(300);
    }
}

// A user imports a text file: the framework's own chooser takes the typed path, the real message box says that
// nothing could be imported, in the dialogs' dark fill, over the middle of the editor (not of the screen), and
// Escape closes it. Without a compositing manager (this server's default) the box is opaque: what its outline
// leaves outside (the corners, the band beside the title's tab) shows the fill, not black. With one, what lies
// under those parts shows through. The editor goes on: its page tabs still switch pages.
TEST_F(EditorScreenshotsTest, ImportingATextFileShowsTheMessageBoxAndTheEditorGoesOn)
{
    const std::string text = mCopy->UserDataPath() + "/notes.lbp";
    lumbra_test::WriteFile(text, "not a preset archive\n");
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    constexpr int kImportX = 718;
    constexpr int kImportY = 27;
    // The fill's vertical gradient, at a height of a box that high.
    auto fillAt = [](int inY, int inHeight) {
        const lumbra_test::Rgb fill = lumbra_test::MessageBoxFillAt(inY, inHeight);
        return Rgb{fill.mRed, fill.mGreen, fill.mBlue};
    };
    for (const bool composited : {false, true})
    {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        std::unique_ptr<Compositor> compositor;
        if (composited)
        {
            ASSERT_NO_FATAL_FAILURE(StartCompositor(compositor));
        }
        mHost.ParkPointer();
        Settled(*editor, 0, 0, editor->Width(), editor->Height());
        const std::vector<Rgb> under = editor->Pixels(0, 0, editor->Width(), editor->Height());
        const std::string shot = mArtifacts + "/ImportingATextFileShowsTheMessageBoxAndTheEditorGoesOn_box" +
                                 (composited ? "_composited" : "") + ".png";
        ScreenRect box;
        {
            // The framework's own chooser, whatever desktop choosers this machine has; the tools the test runs
            // afterwards find their PATH again.
            lumbra_test::ScopedEnv path("PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
            ASSERT_TRUE(HideDesktopFileChoosers(mArtifacts + "/no_desktop_choosers"));
            ScreenRobot robot([&](ScreenRobot& ioRobot) -> std::string {
                if (const std::string error = ioRobot.AnswerFileChooser(text); !error.empty())
                    return error == "no file chooser" ? error : ioRobot.GiveUp(error);
                if (!ioRobot.WaitNewWindow(box, false))
                    return "no message box";
                const std::uint64_t unpainted = ioRobot.Hash(box);
                ioRobot.WaitFor([&] { return ioRobot.Hash(box) != unpainted; }, std::chrono::milliseconds(2000));
                ioRobot.WaitSettled(box);
                const bool kept = ioRobot.SaveScreenshot(box, shot);
                ioRobot.Click(box.x + box.width / 2, box.y + 8);
                ioRobot.Key("Escape");
                if (!ioRobot.WaitWindowGoneNudging())
                    return ioRobot.GiveUp("the message box stays");
                return kept ? "" : "no picture of the message box";
            });
            ASSERT_NO_FATAL_FAILURE(ClickForRobot(*editor, kImportX, kImportY, robot));
        }
        mHost.ParkPointer();
        ExpectCentredOver(*editor, box);
        const Picture picture = ReadPicture(shot);
        ASSERT_EQ(picture.width, box.width);
        // Left of the message at half the height: the fill's gradient halfway down.
        EXPECT_TRUE(Near(picture.At(4, box.height / 2), Rgb{27, 46, 63}, 3)) << Text(picture.At(4, box.height / 2));
        // The message, light on the fill: inside the outline, under the title's tab and above the button.
        int light = 0;
        for (int y = 24; y < box.height / 2; ++y)
            for (int x = 8; x < box.width - 8; ++x)
                if (const Rgb seen = picture.At(x, y); std::min({seen.red, seen.green, seen.blue}) >= 150)
                    ++light;
        EXPECT_GE(light, 200);
        // Outside the outline: under the box with a compositing manager, the fill without one.
        for (const auto& [x, y] : lumbra_test::MessageBoxMarginPoints(box.width, box.height))
        {
            const Rgb seen = picture.At(x, y);
            const int editorX = box.x + x - editor->ScreenX();
            const int editorY = box.y + y - editor->ScreenY();
            ASSERT_TRUE(editorX >= 0 && editorY >= 0 && editorX < editor->Width() && editorY < editor->Height());
            const Rgb expected = composited ? under[static_cast<std::size_t>(editorY * editor->Width() + editorX)]
                                            : fillAt(y, box.height);
            EXPECT_TRUE(Near(seen, expected, composited ? 8 : 3))
                << Text(seen) << " at " << x << ", " << y << ", expected " << Text(expected);
        }
        compositor.reset();
        EXPECT_TRUE(mHost.PumpUntil([] { return !Compositor::Running(); }, kPatienceMs));
    }

    const Page modulation = Pages()[1];
    const std::uint64_t before = Settled(*editor, 0, 100, editor->Width(), editor->Height() - 200);
    Click(*editor, modulation.tabX, modulation.tabY);
    EXPECT_TRUE(Changes(*editor, 0, 100, editor->Width(), editor->Height() - 200, before));
}

// The MIDI toolbar's Copy and Delete questions, asked from its menu (gone once they open), open over the middle of
// the editor as the preset toolbar's dialogs do. Escape closes each.
TEST_F(EditorScreenshotsTest, TheMidiToolbarDialogsOpenOverTheEditor)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    // The footer's MIDI button; its menu's lines: the header, Copy, Delete, ...
    constexpr int kMidiX = 288;
    constexpr int kMidiY = 620;
    for (const int line : {1, 2})
    {
        SCOPED_TRACE(line);
        ScreenRect window;
        {
            ScreenRobot robot([&](ScreenRobot& ioRobot) -> std::string {
                if (std::string walked = ioRobot.WalkMenu({line}); !walked.empty())
                    return walked;
                if (!ioRobot.WaitNewWindow(window, false))
                    return "no dialog";
                ioRobot.WaitSettled(window);
                ioRobot.Click(window.x + window.width / 2, window.y + 8);
                ioRobot.Key("Escape");
                return ioRobot.WaitWindowGoneNudging() ? "" : "the dialog stays";
            });
            ASSERT_NO_FATAL_FAILURE(ClickForRobot(*editor, kMidiX, kMidiY, robot));
        }
        mHost.ParkPointer();
        ExpectCentredOver(*editor, window);
    }
}
