// The knob and fader widget against in-memory parameters: frames and cursors painted from generated
// pictures, list steps, rounding of set values, fine-tune, spring-back, the value editor, state, reversal,
// MIDI learn and the edit gestures the host sees.
#include "jucevelmarolib/src/widgets/Slider.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/widgets/SliderTestSupport.h"
#include "tests/support/PumpUntil.h"

using namespace Velmaro::JuceVelmaroLib;
using lumbra_test::SliderControllerGenerator;
using lumbra_test::SliderMouse;
using lumbra_test::SliderParameter;
using lumbra_test::XmlText;
using Calls = std::vector<std::string>;

namespace
{
// Ids of the four test parameters. The journal prints them, so "set 10 …" is Cutoff, 20 is Mode,
// 30 is Level and 40 is Other.
constexpr std::uint32_t kSliderCutoff = 10;
constexpr std::uint32_t kSliderMode = 20;
constexpr std::uint32_t kLevel = 30;
constexpr std::uint32_t kOther = 40;

// Modifier flags for the mouse helpers. kLeft is their default, and Ctrl or the right button
// select fine-tune in the tests below.
constexpr int kLeft = juce::ModifierKeys::leftButtonModifier;
constexpr int kRight = juce::ModifierKeys::rightButtonModifier;
constexpr int kCtrl = juce::ModifierKeys::ctrlModifier;

// Frame k of a generated strip: a colour no other frame has.
juce::Colour FrameColour(int inFrame)
{
    // Red rises by 4 and green falls by 4 per frame while blue alternates, so frames 0 to 63 (red
    // 0 to 252) all differ and are opaque; frame 32, for example, is (128, 127, 0).
    return juce::Colour(static_cast<juce::uint8>(inFrame * 4), static_cast<juce::uint8>(255 - inFrame * 4),
                        static_cast<juce::uint8>((inFrame % 2) * 255));
}

void SavePng(const juce::Image& inImage, const std::string& inPath)
{
    const juce::File file(juce::String::fromUTF8(inPath.c_str()));
    file.getParentDirectory().createDirectory();
    // The old file is deleted first because a JUCE FileOutputStream on an existing file writes
    // from its end.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    ASSERT_TRUE(out.openedOk() && png.writeImageToStream(inImage, out)) << inPath;
}

// Paints the component alone into a picture of its size.
juce::Image Paint(juce::Component& ioComponent)
{
    // The canvas starts fully transparent, so any pixel the widget leaves unpainted reads alpha 0.
    // paint() is called directly, so children are not drawn.
    juce::Image canvas(juce::Image::ARGB, ioComponent.getWidth(), ioComponent.getHeight(), true);
    juce::Graphics graphics(canvas);
    ioComponent.paint(graphics);
    return canvas;
}

// A slider whose hover state the test decides (the real pointer is never over it headless).
class HoverSlider : public Slider
{
public:
    using Slider::Slider;
    // Tests set mHovered to switch the hover tint on and off.
    bool IsHovered() const override { return mHovered; }
    bool mHovered = false;
};

// The value starts at 0, learn does not take the press and the overlay stays a default JUCE colour
// (transparent), so PaintMidiLearn paints nothing until a test sets mOverlay.
SliderParameter Parameter(const std::string& inName, const std::vector<std::string>& inItems = {}, float inReset = 0.0f,
                          bool inResetable = true)
{
    SliderParameter parameter;
    parameter.mName = inName;
    parameter.mItems = inItems;
    parameter.mResetValue = inReset;
    parameter.mResetable = inResetable;
    return parameter;
}

// "Cutoff" (continuous, reset 0.25), "Mode" (3 texts), "Level" (not resetable), "Other" (continuous).
class SliderTest : public lumbra_test::LookTest
{
protected:
    // Every widget the fixture builds gets its controllers from mGenerator, so they all share one
    // parameter map and one call journal. Level not being resetable is what lets a double-click
    // open the value editor.
    SliderTest()
        : mGenerator({{kSliderCutoff, Parameter("Cutoff", {}, 0.25f)},
                      {kSliderMode, Parameter("Mode", {"A", "B", "C"})},
                      {kLevel, Parameter("Level", {}, 0.0f, false)},
                      {kOther, Parameter("Other")}})
    {
        mContext.mGenerator = &mGenerator;
        // Maps the param text of the XML to an id; any other text gives kNoParamId. The first and
        // last arguments are ignored.
        mContext.mResolveParameterId = [](const std::string&, const std::string& inText, bool) -> std::uint32_t {
            static const std::map<std::string, std::uint32_t> kIds = {
                {"Cutoff", kSliderCutoff}, {"Mode", kSliderMode}, {"Level", kLevel}, {"Other", kOther}};
            const auto found = kIds.find(inText);
            return found != kIds.end() ? found->second : DeclarativeUI::kNoParamId;
        };
    }

    std::unique_ptr<Slider> Build(const std::string& inXml)
    {
        // The XmlText is kept for the fixture's whole life, so the parsed element outlives the
        // slider built from it.
        mXml.push_back(std::make_unique<XmlText>(inXml));
        std::unique_ptr<Slider> slider(Slider::Create(mXml.back()->Root(), "s", mContext));
        // Clearing the journal after Create leaves in it only the calls the test itself causes.
        mGenerator.Calls().clear();
        return slider;
    }

    // Common attributes (colours) onto the component, which keeps its place and size.
    void Apply(DeclarativeUI::SmartComponent& ioComponent, const std::string& inAttributes)
    {
        // The element repeats the current size at 0, 0, so reading it changes only the given
        // attributes and not the bounds.
        const XmlText xml("<c x=\"0\" y=\"0\" w=\"" + std::to_string(ioComponent.getWidth()) + "\" h=\"" +
                          std::to_string(ioComponent.getHeight()) + "\" " + inAttributes + "/>");
        DeclarativeUI::SmartComponent::ReadCommonAttributes(xml.Root(), &ioComponent, mContext);
    }

    // Writes the shared value with no journal entry and no UpdateView; the widget sees it the next
    // time it asks its controller, for instance on the next paint.
    void SetParameter(std::uint32_t inId, float inValue) { mGenerator.Parameter(inId).mValue = inValue; }

    // A strip of 64 frames of 8 x 8, each of its own colour, in the resources as "bitmap/knob_64.png".
    void WriteStrip()
    {
        // 8 wide and 64 * 8 = 512 tall; the "_64" in the file name is what gives the knob its 64
        // frames.
        juce::Image strip(juce::Image::ARGB, 8, 64 * 8, true);
        for (int frame = 0; frame < 64; ++frame)
            strip.clear({0, frame * 8, 8, 8}, FrameColour(frame));
        // Frame 31 is see-through: the hit test misses there.
        strip.clear({0, 31 * 8, 8, 8}, juce::Colours::transparentBlack);
        SavePng(strip, Resource("bitmap/knob_64.png"));
    }

    void Press(Slider& ioSlider, float inX, float inY, int inModifiers = kLeft)
    {
        // The press is its own down point, so it is not a drag. mDown then feeds Drag and Release,
        // so their events report where the press was and count as dragged once they have moved.
        ioSlider.mouseDown(SliderMouse(ioSlider, inX, inY, inModifiers, {inX, inY}));
        mDown = {inX, inY};
    }
    void Drag(Slider& ioSlider, float inX, float inY, int inModifiers = kLeft)
    {
        ioSlider.mouseDrag(SliderMouse(ioSlider, inX, inY, inModifiers, mDown));
    }
    void Release(Slider& ioSlider, float inX, float inY, int inModifiers = kLeft)
    {
        ioSlider.mouseUp(SliderMouse(ioSlider, inX, inY, inModifiers, mDown));
    }
    void DoubleClick(Slider& ioSlider, int inModifiers = kLeft)
    {
        // Click count 2 at (1, 1), with the down point at the same place so it is not a drag.
        ioSlider.mouseDoubleClick(SliderMouse(ioSlider, 1.0f, 1.0f, inModifiers, {1.0f, 1.0f}, 2));
    }

    // Declared before mContext, whose mGenerator pointer the constructor body fills in.
    SliderControllerGenerator mGenerator;
    DeclarativeUI::UIBuilderContext mContext;
    std::vector<std::unique_ptr<XmlText>> mXml;
    // Point of the last Press, used by Drag and Release.
    juce::Point<float> mDown;
};
} // namespace

TEST_F(SliderTest, KnobShowsTheFrameOfItsValueAndHitTestsTheFrameBelowIt)
{
    WriteStrip();
    auto knob = Build(R"(<knob param="Cutoff" image="bitmap/knob_64.png"/>)");
    // The 8 x 512 strip with 64 frames gives 64 images of 8 x 8, which is also the knob's first
    // size.
    EXPECT_EQ(knob->GetNbImages(), 64);
    EXPECT_EQ(knob->getWidth(), 8);
    EXPECT_EQ(knob->getHeight(), 8);
    // At 16 x 16, pixel (8, 8) is the centre of the scaled frame.
    knob->setSize(16, 16);
    struct Case
    {
        float mValue;
        int mFrame;
        bool mHit;
    };
    // At 0.5 the strip shows frame 32 while the hit test samples frame int(63 * 0.5) = 31.
    for (const Case& entry : {Case{0.0f, 0, true}, Case{0.5f, 32, false}, Case{0.51f, 32, true}, Case{0.999f, 63, true},
                              Case{1.0f, 63, true}})
    {
        SCOPED_TRACE(entry.mValue);
        SetParameter(kSliderCutoff, entry.mValue);
        // The shown frame rounds value * 63 (0.999 gives 62.94, frame 63), while the hit test
        // truncates it (frame 62, opaque). Only 0.5 lands the hit test on the see-through frame
        // 31.
        EXPECT_EQ(Paint(*knob).getPixelAt(8, 8).getARGB(), FrameColour(entry.mFrame).getARGB());
        EXPECT_EQ(knob->hitTest(8, 8), entry.mHit);
    }
    // "alpha-hit-test" = "0" takes every point.
    SetParameter(kSliderCutoff, 0.5f);
    // With the alpha hit test off, (8, 8) is a hit even over frame 31.
    knob->SetAlphaHitTest(false);
    EXPECT_TRUE(knob->hitTest(8, 8));
}

TEST_F(SliderTest, TintsOverTheFrame)
{
    // Two 4 x 4 frames stacked: frame 0 is all red, frame 1 is lime on its left half only.
    juce::Image strip(juce::Image::ARGB, 4, 8, true);
    strip.clear({0, 0, 4, 4}, juce::Colours::red);
    strip.clear({0, 4, 2, 4}, juce::Colours::lime); // frame 1: right half see-through
    HoverSlider knob("k", strip, 2, &mGenerator, kSliderCutoff, Slider::kRotaryKnob, false);
    knob.setSize(4, 4);
    // Value 1 shows frame 1, so (0, 0) is lime before any tint.
    SetParameter(kSliderCutoff, 1.0f);
    const auto left = [&] { return Paint(knob).getPixelAt(0, 0).getARGB(); };
    EXPECT_EQ(left(), 0xff00ff00U);

    // The MIDI-learn overlay, then the hover colour, then the foreground colour; only where the frame is.
    mGenerator.Parameter(kSliderCutoff).mOverlay = juce::Colours::blue;
    // The overlay colour replaces the frame's colour where the frame has pixels.
    EXPECT_EQ(left(), 0xff0000ffU);
    knob.mHovered = true;
    Apply(knob, R"(hover-color="ffffff00")");
    // While hovered, the hover colour wins over the overlay.
    EXPECT_EQ(left(), 0xffffff00U);
    Apply(knob, R"(fg-color="ffffffff")");
    // fg-color wins over both.
    EXPECT_EQ(left(), 0xffffffffU);
    // (3, 3) lies in frame 1's see-through half, so no tint reaches it.
    EXPECT_EQ(Paint(knob).getPixelAt(3, 3).getAlpha(), 0);
    // A disabled widget shows no hover.
    Apply(knob, R"(fg-color="00000000")");
    // With a transparent fg-color and the widget disabled, neither of those tints applies and the
    // overlay shows again.
    knob.setEnabled(false);
    EXPECT_EQ(left(), 0xff0000ffU);
}

TEST_F(SliderTest, FaderCursorsAndBarsFollowTheValue)
{
    // A 10 x 4 red cursor on a 10 x 40 vertical track, and a 4 x 10 one on a 40 x 10 horizontal track.
    juce::Image flat(juce::Image::ARGB, 10, 4, true);
    // The cursor is all red, so any red pixel belongs to the cursor.
    flat.clear(flat.getBounds(), juce::Colours::red);
    juce::Image upright(juce::Image::ARGB, 4, 10, true);
    upright.clear(upright.getBounds(), juce::Colours::red);
    Slider vertical("v", flat, 0, &mGenerator, kSliderCutoff, Slider::kVerticalFader, false);
    Slider horizontal("h", upright, 0, &mGenerator, kSliderCutoff, Slider::kHorizontalFader, false);
    vertical.setSize(10, 40);
    horizontal.setSize(40, 10);
    struct Case
    {
        float mValue;
        int mCursor; // top row of the vertical cursor, left column of the horizontal one
    };
    // The cursor travels 40 - 4 = 36 pixels: value 0 puts its top row at 36, 0.5 at 18 and 1 at 0.
    for (const Case& entry : {Case{0.0f, 36}, Case{0.5f, 18}, Case{1.0f, 0}})
    {
        SCOPED_TRACE(entry.mValue);
        SetParameter(kSliderCutoff, entry.mValue);
        const juce::Image v = Paint(vertical);
        EXPECT_EQ(v.getPixelAt(5, entry.mCursor).getARGB(), 0xffff0000U);
        EXPECT_EQ(v.getPixelAt(5, entry.mCursor + 3).getARGB(), 0xffff0000U);
        // The row just above the cursor must be empty, or row 4 just below it when the cursor sits
        // at the top.
        EXPECT_EQ(v.getPixelAt(5, entry.mCursor == 0 ? 4 : entry.mCursor - 1).getAlpha(), 0);
        const juce::Image h = Paint(horizontal);
        // The horizontal cursor moves left to right. At 0.5 it spans columns 18 to 21, so 40 - 18
        // - 1 = 21 is its last column; that column is 3 at 0 and 39 at 1.
        EXPECT_EQ(h.getPixelAt(40 - entry.mCursor - 1, 5).getARGB(), 0xffff0000U);
    }

    // A bar without image: the foreground colour from the left over the background.
    Slider bar("b", juce::Image(), 0, &mGenerator, kSliderCutoff, Slider::kHorizontalBar, false);
    bar.setSize(40, 10);
    Apply(bar, R"(bg-color="ff000000" fg-color="ffffffff")");
    // At 0.25 of 40 pixels the fill covers columns 0 to 9, so column 10 shows the background.
    SetParameter(kSliderCutoff, 0.25f);
    const juce::Image b = Paint(bar);
    EXPECT_EQ(b.getPixelAt(9, 5).getARGB(), 0xffffffffU);
    EXPECT_EQ(b.getPixelAt(10, 5).getARGB(), 0xff000000U);

    // A knob or fader without a picture draws nothing.
    Slider bare("n", juce::Image(), 0, &mGenerator, kSliderCutoff, Slider::kRotaryKnob, false);
    bare.setSize(10, 10);
    EXPECT_EQ(Paint(bare).getPixelAt(5, 5).getAlpha(), 0);
}

TEST_F(SliderTest, FramesComeFromTheFileNameWhateverTheSeparator)
{
    struct Case
    {
        const char* mXml;
        int mFrames;
    };
    // The frame count is the number after the last underscore of the file name, with either
    // separator. A number in a directory name does not count; otherwise image-nb gives it, and a
    // fader image with neither gives 0.
    const Case cases[] = {
        {R"(<knob param="Cutoff" image="bitmap/knob_16.png"/>)", 16},
        {R"(<knob param="Cutoff" image="bitmap\knob_16x.png"/>)", 16},
        {R"(<knob param="Cutoff" image="bitmap_8/knob.png" image-nb="3"/>)", 3},
        {R"(<knob param="Cutoff" image="skin_4.d\knob" image-nb="5"/>)", 5},
        {R"(<fader param="Cutoff" style="kVerticalFader" image="bitmap/cursor.png"/>)", 0},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        EXPECT_EQ(Build(entry.mXml)->GetNbImages(), entry.mFrames);
    }
}

TEST_F(SliderTest, ListParametersTakeOnlyTheirSteps)
{
    // Mode has three items, so each position falls into one of three equal bins, floor(position *
    // 3), with 1.0 kept in the last bin.
    auto knob = Build(R"(<knob param="Mode"/>)");
    // 0.3 * 3 = 0.9 is step 0, 0.34 * 3 = 1.02 is step 1 (sent as 0.5), and 0.67 * 3 = 2.01 is
    // step 2 (sent as 1).
    for (const auto& [position, value] : std::map<float, const char*>{
             {0.0f, "0"}, {0.3f, "0"}, {0.34f, "0.5"}, {0.66f, "0.5"}, {0.67f, "1"}, {1.0f, "1"}})
    {
        SCOPED_TRACE(position);
        mGenerator.Calls().clear();
        knob->SetGuiValueNormalized(position);
        // SetGuiValueNormalized notifies, and the journal's %g prints the step as 0, 0.5 or 1.
        EXPECT_EQ(mGenerator.Calls(), Calls{std::string("set 20 ") + value + " notify"});
    }

    // A draggable text shows the text of the step.
    auto text = Build(R"(<knob param="Mode" style="kDraggableText"/>)");
    // 0.6 * 3 = 1.8 is step 1, the second item.
    text->SetGuiValueNormalized(0.6f);
    EXPECT_EQ(text->GetText(), "B");
}

TEST_F(SliderTest, ValueTextsUseTheAutomaticOrTheGivenPrecisionInTheCLocale)
{
    // A comma locale where the system has one; the texts stay with a point.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The first of these locales the system has is kept. If it has none, the test runs in the
    // current locale.
    for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"})
        if (std::setlocale(LC_ALL, locale) != nullptr)
            break;

    auto automatic = Build(R"(<knob param="Cutoff"/>)");
    auto fixed = Build(R"(<knob param="Cutoff" mapping-min="-1" mapping-max="1" mapping-precision="2"/>)");
    auto wide = Build(R"(<knob param="Cutoff" mapping-precision="300"/>)");
    struct Case
    {
        Slider* mSlider;
        float mPlain;
        const char* mText;
    };
    // Automatic precision keeps three significant digits (0.5 gives "0.500", 50 gives "50.0", 500
    // gives "500"). The exact halves 0.0625 and 0.125 round up, and -0.0001 at precision 2 loses
    // its sign.
    const Case cases[] = {
        {automatic.get(), 0.0f, "0.00"},     {automatic.get(), 0.5f, "0.500"}, {automatic.get(), 5.0f, "5.00"},
        {automatic.get(), 50.0f, "50.0"},    {automatic.get(), 500.0f, "500"}, {automatic.get(), 0.0625f, "0.063"},
        {automatic.get(), -2.345f, "-2.35"}, {fixed.get(), -0.0001f, "0.00"},  {fixed.get(), 0.125f, "0.13"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mPlain);
        EXPECT_EQ(entry.mSlider->FormatValue(entry.mPlain, false), entry.mText);
    }
    // A huge precision gives a bounded text.
    const std::string long_text = wide->FormatValue(0.5f, false);
    // Precision 300 is cut to 255 characters.
    EXPECT_EQ(long_text.size(), 255U);
    EXPECT_EQ(long_text.substr(0, 6), "0.5000");
    std::setlocale(LC_ALL, before.c_str());
}

TEST_F(SliderTest, SetValuesAreRoundedToTheShownPrecisionAndSignalled)
{
    // Collects the (id, plain value) pairs the widget sends on ValueScaledChanged.
    std::vector<std::pair<double, double>> scaled;
    DeclarativeUI::Slots sink;
    sink.RegisterSlot("Got", DeclarativeUI::kSignalDoubleDouble,
                      DeclarativeUI::SlotDoubleDouble(
                          [&scaled](double inId, double inPlain) { scaled.emplace_back(inId, inPlain); }));
    struct Case
    {
        const char* mXml;
        float mPosition;
        const char* mSet;
        double mPlain;
    };
    // At position 0.12345, precision 1 on 0..100 rounds the plain 12.345 to 12.3 (sent as 0.123).
    // Precision 0 rounds the set to 12 (0.12), even though fine-tune would show two decimals.
    const Case cases[] = {
        // Automatic precision: no rounding.
        {R"(<knob param="Cutoff"/>)", 0.12345f, "0.12345", 0.12345},
        {R"(<knob param="Cutoff" mapping-min="0" mapping-max="100" mapping-precision="1"/>)", 0.12345f, "0.123", 12.3},
        {R"(<knob param="Cutoff" mapping-min="0" mapping-max="100" mapping-precision="0"
                  mapping-precision-finetune="2"/>)",
         0.12345f, "0.12", 12.0},
        // Reversed: the parameter gets 1 - position.
        {R"(<fader param="Cutoff" style="kVerticalFader" style-reverse="1"/>)", 0.25f, "0.75", 0.75},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        auto slider = Build(entry.mXml);
        // The connection is made per widget after Build, so each case's signal reaches the sink.
        ASSERT_TRUE(DeclarativeUI::SignalConnector(*slider, sink).Connect("ValueScaledChanged", "Got"));
        scaled.clear();
        slider->SetGuiValueNormalized(entry.mPosition);
        // In the last case the reversed fader sends 1 - 0.25 = 0.75 to the parameter and signals
        // that same plain value.
        EXPECT_EQ(mGenerator.Calls(), Calls{std::string("set 10 ") + entry.mSet + " notify"});
        ASSERT_EQ(scaled.size(), 1U);
        // The id arrives as a double and compares equal to 10.
        EXPECT_EQ(scaled[0].first, kSliderCutoff);
        EXPECT_NEAR(scaled[0].second, entry.mPlain, 1e-5);
    }
}

TEST_F(SliderTest, FineTuneDigitsSurviveACoarseDragAndCtrlDoubleClickDropsThem)
{
    // 0..50: one pixel of a coarse drag is 0.2 in plain units, of a fine-tune drag 0.0125.
    auto knob = Build(R"(<knob param="Cutoff" mapping-min="0" mapping-max="50" mapping-precision="1"
                               mapping-precision-finetune="3"/>)");
    knob->setSize(20, 20);
    // 12.345 / 50 = 0.2469 normalized; the text shows the three decimals of the fine precision.
    SetParameter(kSliderCutoff, 12.345f / 50.0f);
    EXPECT_EQ(knob->GetValueText(kSliderCutoff), "12.345");

    Press(*knob, 10, 10);
    Drag(*knob, 10, 9); // 1 pixel up
    Release(*knob, 10, 9);
    // One pixel adds 0.2 and the .045 below the coarse precision is kept: 12.345 + 0.2 = 12.545.
    EXPECT_EQ(knob->GetValueText(kSliderCutoff), "12.545");

    // Fine-tune (Ctrl or the right button) rounds at the fine precision.
    for (const int modifiers : {kLeft | kCtrl, kRight})
    {
        SCOPED_TRACE(modifiers);
        SetParameter(kSliderCutoff, 12.0f / 50.0f);
        Press(*knob, 10, 10, modifiers);
        // Four fine-tune pixels are 4 * 0.0125 = 0.05, so 12.0 becomes 12.05.
        Drag(*knob, 10, 6, modifiers); // 4 pixels: 0.05
        Release(*knob, 10, 6, modifiers);
        EXPECT_EQ(knob->GetValueText(kSliderCutoff), "12.050");
    }

    // Reversed, the fine digits are the parameter's too: 1 pixel up takes 0.2 off.
    auto reversed = Build(R"(<knob param="Cutoff" style-reverse="1" mapping-min="0" mapping-max="50"
                                   mapping-precision="1" mapping-precision-finetune="3"/>)");
    reversed->setSize(20, 20);
    SetParameter(kSliderCutoff, 12.345f / 50.0f);
    Press(*reversed, 10, 10);
    Drag(*reversed, 10, 9);
    Release(*reversed, 10, 9);
    // 12.345 - 0.2 = 12.145.
    EXPECT_EQ(reversed->GetValueText(kSliderCutoff), "12.145");

    // Ctrl + double-click keeps the value at the normal precision.
    SetParameter(kSliderCutoff, 12.345f / 50.0f);
    // A press and release come before the double-click, as with a real mouse. The journal is
    // cleared after them, so only the double-click's calls are checked.
    Press(*knob, 10, 10);
    Release(*knob, 10, 10);
    mGenerator.Calls().clear();
    DoubleClick(*knob, kLeft | kCtrl);
    EXPECT_EQ(knob->GetValueText(kSliderCutoff), "12.3");
    // 12.3 / 50 = 0.246 is set in one begin, set, end gesture.
    EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 10", "set 10 0.246 notify", "end 10"}));

    // A plain double-click sets the reset value, as one gesture too.
    mGenerator.Calls().clear();
    DoubleClick(*knob);
    // 0.25 is Cutoff's reset value.
    EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 10", "set 10 0.25 notify", "end 10"}));
}

TEST_F(SliderTest, FadersJumpOnlyToPressesOutsideTheCursor)
{
    juce::Image cursor(juce::Image::ARGB, 10, 10, true);
    Slider fader("f", cursor, 0, &mGenerator, kSliderCutoff, Slider::kVerticalFader, false);
    fader.setSize(10, 100);
    // With a cursor of 10 the dead zone reaches 5 pixels on each side of the cursor centre, which
    // sits at y = (1 - value) * 100, here 50.
    fader.SetFaderCursorSize(10);
    SetParameter(kSliderCutoff, 0.5f);
    struct Case
    {
        float mY;
        Calls mCalls;
    };
    // A press outside the dead zone jumps to 1 - y / 100: y 20 gives 0.8 and y 100 gives 0. y 54
    // is 4 pixels from the centre and moves nothing.
    const Case cases[] = {
        {54.0f, {"learn 10", "end 10"}},                      // within half a cursor: no change
        {20.0f, {"learn 10", "set 10 0.8 notify", "end 10"}}, // farther: jumps to the press
        {20.0f, {"learn 10", "end 10"}},                      // now under the cursor
        {100.0f, {"learn 10", "set 10 0 notify", "end 10"}},  // the bottom end
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mY);
        mGenerator.Calls().clear();
        Press(fader, 5, entry.mY);
        Release(fader, 5, entry.mY);
        // Every press opens with "begin 10" before the learn query. The left button asks without
        // the popup, and SelectForMidiLearn answering false lets the press go on.
        Calls expected{"begin 10"};
        expected.insert(expected.end(), entry.mCalls.begin(), entry.mCalls.end());
        EXPECT_EQ(mGenerator.Calls(), expected);
    }
    // Without the restriction every press jumps; a locked drag moves nothing.
    fader.SetJumpOnlyOutsideCursor(false);
    fader.SetDragLocked(true);
    SetParameter(kSliderCutoff, 0.5f);
    mGenerator.Calls().clear();
    Press(fader, 5, 52);
    Drag(fader, 5, 0);
    Release(fader, 5, 0);
    // The press at 52 now jumps to 1 - 0.52 = 0.48, and the locked drag adds no set.
    EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 10", "learn 10", "set 10 0.48 notify", "end 10"}));
}

TEST_F(SliderTest, ReversedHorizontalFaderAndItsState)
{
    auto fader = Build(R"(<fader param="Cutoff" style="kHorizontalFader" style-reverse="1"/>)");
    fader->setSize(100, 10);
    // With cursor size 0 there is no dead zone, so the press jumps.
    fader->SetFaderCursorSize(0);
    // Widget position 0.3 is parameter value 1 - 0.3 = 0.7.
    Press(*fader, 30, 5);
    Drag(*fader, 55, 5); // 25 pixels right: +0.1 in the widget's orientation
    Release(*fader, 55, 5);
    EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 10", "learn 10", "set 10 0.7 notify", "set 10 0.6 notify", "end 10"}));
    // The widget's own position is 0.4, while the parameter holds 0.6.
    EXPECT_FLOAT_EQ(fader->GetGuiValueNormalized(), 0.4f);
    // Text and state are the parameter's.
    EXPECT_EQ(fader->GetValueText(kSliderCutoff), "0.600");
    const auto properties = fader->WriteNameToProperties();
    // State stores the parameter value with six decimals.
    EXPECT_EQ(properties.at("slidervalue"), "0.600000");

    DeclarativeUI::SmartComponent::Properties read = properties;
    read["slidervalue"] = "0.25";
    mGenerator.Calls().clear();
    // Reading sets the parameter without notify, as the journal entry without "notify" shows.
    EXPECT_TRUE(fader->ReadNameFromProperties(read));
    EXPECT_EQ(mGenerator.Calls(), Calls{"set 10 0.25"});
    // Empty, non-numeric and nan texts are refused, as is a missing key, and none of them writes
    // the parameter.
    for (const char* bad : {"", "x", "nan"})
    {
        SCOPED_TRACE(bad);
        read["slidervalue"] = bad;
        EXPECT_FALSE(fader->ReadNameFromProperties(read));
    }
    read.erase("slidervalue");
    EXPECT_FALSE(fader->ReadNameFromProperties(read));
    EXPECT_EQ(mGenerator.Calls(), Calls{"set 10 0.25"});
}

TEST_F(SliderTest, SpringBackIsOneGestureOfStepsEndingAtTheResetValue)
{
    struct Case
    {
        const char* mXml;
        float mStart;
        float mLast;
    };
    const Case cases[] = {
        // Automatic precision: exactly the reset value.
        {R"(<knob param="Cutoff" automatic-reset-ms="100"/>)", 0.75f, 0.25f},
        // Precision 1 on 0..100 with a fine remainder of 0.045 at the press: 25.0 + 0.045.
        {R"(<knob param="Cutoff" automatic-reset-ms="100" mapping-min="0" mapping-max="100" mapping-precision="1"
                  mapping-precision-finetune="3"/>)",
         0.12345f, 0.25045f},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        auto knob = Build(entry.mXml);
        knob->setSize(20, 20);
        SetParameter(kSliderCutoff, entry.mStart);
        Press(*knob, 10, 10);
        Release(*knob, 10, 10);
        // A press and release without a drag move nothing, but they start the reset timer.
        EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 10", "learn 10", "end 10"}));
        ASSERT_TRUE(knob->GetTimerReset().isTimerRunning());
        mGenerator.Calls().clear();

        std::vector<float> values;
        // The timer is stepped by hand; the cap of 20 ends the loop if the timer never stops.
        for (int step = 0; step < 20 && knob->GetTimerReset().isTimerRunning(); ++step)
        {
            knob->GetTimerReset().timerCallback();
            values.push_back(mGenerator.Parameter(kSliderCutoff).mValue);
        }
        // Ten steps reach the reset value, and then the timer stops itself.
        ASSERT_EQ(values.size(), 10U);
        EXPECT_FALSE(knob->GetTimerReset().isTimerRunning());
        EXPECT_NEAR(values.back(), entry.mLast, 1e-6);
        // Every step goes the same way.
        for (std::size_t k = 1; k < values.size(); ++k)
            EXPECT_GT((values[k] - values[k - 1]) * (entry.mLast - entry.mStart), 0.0f) << k;
        const Calls& calls = mGenerator.Calls();
        // One gesture: begin, the ten sets, end.
        ASSERT_EQ(calls.size(), 12U);
        EXPECT_EQ(calls.front(), "begin 10");
        EXPECT_EQ(calls.back(), "end 10");
        EXPECT_FALSE(knob->IsInGesture());
    }
}

TEST_F(SliderTest, SpringBackRunsOnTheMessageLoopAndStops)
{
    auto knob = Build(R"(<knob param="Cutoff" automatic-reset-ms="30"/>)");
    SetParameter(kSliderCutoff, 1.0f);
    Press(*knob, 1, 1);
    Release(*knob, 1, 1);
    // The real timer, driven by the message loop, must stop on its own.
    EXPECT_TRUE(lumbra_test::PumpUntil([&] { return !knob->GetTimerReset().isTimerRunning(); }));
    EXPECT_FLOAT_EQ(mGenerator.Parameter(kSliderCutoff).mValue, 0.25f);
    EXPECT_EQ(mGenerator.Calls().back(), "end 10");

    // A widget destroyed mid-way ends the gesture it began.
    SetParameter(kSliderCutoff, 1.0f);
    Press(*knob, 1, 1);
    Release(*knob, 1, 1);
    // After one step the gesture is still open, so the destructor has an end to send.
    knob->GetTimerReset().timerCallback();
    mGenerator.Calls().clear();
    knob.reset();
    // Only the end is sent, with no further set.
    EXPECT_EQ(mGenerator.Calls(), Calls{"end 10"});
}

TEST_F(SliderTest, MidiLearnTakesThePressWithoutMovingOrWriting)
{
    auto fader = Build(R"(<fader param="Cutoff" style="kVerticalFader" automatic-reset-ms="50"/>)");
    fader->setSize(10, 100);
    // SelectForMidiLearn now answers true, so the press belongs to MIDI learn.
    mGenerator.Parameter(kSliderCutoff).mLearnTakesPress = true;
    Press(*fader, 5, 10, kRight);
    Drag(*fader, 5, 0, kRight);
    Release(*fader, 5, 0, kRight);
    DoubleClick(*fader);
    // The right button asks with the popup. Neither the drag nor the double-click sets a value.
    EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 10", "learn 10 popup", "end 10"}));
    // No spring-back starts either, despite automatic-reset-ms.
    EXPECT_FALSE(fader->GetTimerReset().isTimerRunning());
}

TEST_F(SliderTest, EveryBoundParameterThatReceivesTheValueIsInTheGesture)
{
    Slider knob("k", juce::Image(), 0, &mGenerator, kSliderCutoff, Slider::kRotaryKnob, false);
    knob.setSize(20, 20);
    knob.SetParameterIds({kSliderCutoff, kOther});
    knob.SetControllerForIndex(1, 1);
    mGenerator.Calls().clear();
    Press(knob, 10, 10);
    Drag(knob, 10, 5);
    Release(knob, 10, 5);
    // Five pixels up at 0.004 per pixel give 0.02 for both parameters. Each bound parameter gets a
    // begin and an end, while only the first is asked about MIDI learn.
    EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 10", "begin 40", "learn 10", "set 10 0.02 notify", "set 40 0.02 notify",
                                         "end 10", "end 40"}));

    // A press that is never released (the click-and-drag sweep) ends its gesture without a spring-back.
    mGenerator.Calls().clear();
    Press(knob, 10, 10);
    knob.EndPressGesture();
    // The second call finds no open gesture and adds nothing.
    knob.EndPressGesture();
    EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 10", "begin 40", "learn 10", "end 10", "end 40"}));
}

TEST_F(SliderTest, ValueEditorTakesNoSignAndSetsTheTypedValue)
{
    auto text = Build(R"(<knob param="Level" style="kDraggableText" mapping-min="0" mapping-max="100"
                               mapping-precision="1"/>)");
    text->setSize(60, 20);
    // The editor exists before it is shown and covers the whole widget.
    juce::TextEditor& editor = text->GetValueEditor();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(editor.getBounds(), text->getLocalBounds());

    SetParameter(kLevel, 0.5f);
    // Level is not resetable, so the double-click opens the editor modally instead of resetting.
    // It shows 0.5 on 0..100 at precision 1.
    DoubleClick(*text);
    ASSERT_TRUE(editor.isVisible());
    EXPECT_TRUE(text->isCurrentlyModal(false));
    EXPECT_EQ(editor.getText(), "50.0");

    // No minus sign, at most 6 characters.
    editor.selectAll();
    editor.insertTextAtCaret("-12.59999");
    // The minus sign is dropped and the rest is cut to six characters.
    EXPECT_EQ(editor.getText(), "12.599");
    mGenerator.Calls().clear();
    text->textEditorReturnKeyPressed(editor);
    // 12.599 rounds at precision 1 to 12.6, which is set as 12.6 / 100 = 0.126 in one gesture.
    EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 30", "set 30 0.126 notify", "end 30"}));
    EXPECT_FALSE(editor.isVisible());
    EXPECT_FALSE(text->isCurrentlyModal(false));

    // Text that is no number, Escape and a click outside close the editor and set nothing.
    const std::vector<std::function<void()>> closers = {
        [&] {
            // "." alone is not a number.
            editor.setText(".", false);
            text->textEditorReturnKeyPressed(editor);
        },
        [&] { text->textEditorEscapeKeyPressed(editor); },
        [&] { text->inputAttemptWhenModal(); },
    };
    for (const auto& close : closers)
    {
        DoubleClick(*text);
        ASSERT_TRUE(editor.isVisible());
        mGenerator.Calls().clear();
        close();
        EXPECT_TRUE(mGenerator.Calls().empty());
        EXPECT_FALSE(editor.isVisible());
        EXPECT_FALSE(text->isCurrentlyModal(false));
    }

    // A resetable parameter resets instead, and other styles never open the editor.
    auto resetable = Build(R"(<knob param="Cutoff" style="kDraggableText"/>)");
    auto knob = Build(R"(<knob param="Level"/>)");
    DoubleClick(*resetable);
    DoubleClick(*knob);
    EXPECT_FALSE(resetable->GetValueEditor().isVisible());
    EXPECT_FALSE(knob->GetValueEditor().isVisible());
    // Only the resetable widget writes, its reset value 0.25. Level on a rotary knob neither
    // resets nor opens the editor.
    EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 10", "set 10 0.25 notify", "end 10"}));
}

// What is typed reaches the reading whole: a unit of the parameter is read at its scale, text in another unit
// (or a prefix on a parameter without one) sets nothing; a letter never drops out to leave another number.
TEST_F(SliderTest, TypedUnitsAreReadAtTheirScale)
{
    struct Case
    {
        const char* unit;
        const char* typed;
        const char* set;             // nullptr: refused
        const char* shown = nullptr; // what the field keeps of the typed text, when not all of it
    };
    // On 0..10000, 440 is 0.044, 5000 (5 kHz or 5k) is 0.5 and 500 ms (0.5 s) is 0.05. The field
    // keeps only 123456 of 1234567 Hz, which is above the maximum and so sets 1.
    const Case cases[] = {
        {"Hz", "1234567 Hz", "set 30 1 notify", "123456 Hz"},
        {"Hz", "5 kHz", "set 30 0.5 notify"},
        {"Hz", "5k", "set 30 0.5 notify"},
        {"Hz", "440 Hz", "set 30 0.044 notify"},
        {"Hz", "440", "set 30 0.044 notify"},
        {"Hz", "5 ms", nullptr},
        {"Hz", "5 KHz", nullptr},
        {"ms", "0.5 s", "set 30 0.05 notify"},
        {"ms", "250ms", "set 30 0.025 notify"},
        {"ms", "5 Hz", nullptr},
        {"%", "50 %", "set 30 0.005 notify"},
        {"", "5k", nullptr},
        {"", "0,5", nullptr},
    };
    // Prefixes are case-sensitive ("5 KHz" is refused), 50 % is read as 50 (0.005), and a comma is
    // never a decimal point.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.unit + std::string(" ") + c.typed);
        mGenerator.Parameter(kLevel).mUnit = c.unit;
        auto text = Build(R"(<knob param="Level" style="kDraggableText" mapping-min="0" mapping-max="10000"
                                   mapping-precision="1"/>)");
        text->setSize(60, 20);
        juce::TextEditor& editor = text->GetValueEditor();
        DoubleClick(*text);
        editor.insertTextAtCaret(c.typed);
        EXPECT_EQ(editor.getText(), c.shown != nullptr ? c.shown : c.typed);
        text->textEditorReturnKeyPressed(editor);
        // A refused text leaves the journal empty, with not even a begin and an end.
        const Calls expected = c.set != nullptr ? Calls{"begin 30", c.set, "end 30"} : Calls{};
        EXPECT_EQ(mGenerator.Calls(), expected);
        // Whether the text is refused or not, Return closes the editor.
        EXPECT_FALSE(editor.isVisible());
    }
}

TEST_F(SliderTest, DisabledSliderIgnoresTheMouseButEndsAnOpenGesture)
{
    auto knob = Build(R"(<knob param="Cutoff" automatic-reset-ms="20"/>)");
    knob->setSize(20, 20);
    // Disabled before the press, nothing at all reaches the controller.
    knob->setEnabled(false);
    Press(*knob, 10, 10);
    Drag(*knob, 10, 0);
    Release(*knob, 10, 0);
    EXPECT_TRUE(mGenerator.Calls().empty());

    knob->setEnabled(true);
    Press(*knob, 10, 10);
    // Disabled mid-press, the release still ends the gesture the press began, and the spring-back
    // does not start.
    knob->setEnabled(false);
    Release(*knob, 10, 10);
    EXPECT_EQ(mGenerator.Calls(), (Calls{"begin 10", "learn 10", "end 10"}));
    EXPECT_FALSE(knob->GetTimerReset().isTimerRunning());
}

TEST_F(SliderTest, StyleAndAttributeErrors)
{
    // A knob element does not read "kRotaryKnob" as a style name; the widget logs it and keeps its
    // default.
    auto unknown = Build(R"(<knob param="Cutoff" style="kRotaryKnob"/>)");
    EXPECT_EQ(unknown->GetStyle(), Slider::kRotaryKnob);
    EXPECT_TRUE(mLog->Contains("unknown style :kRotaryKnob, set it to defult value kRotaryKnob"));
    mLog->Clear();
    // A fader takes kHorizontalBar without a log entry.
    EXPECT_EQ(Build(R"(<fader param="Cutoff" style="kHorizontalBar"/>)")->GetStyle(), Slider::kHorizontalBar);
    EXPECT_FALSE(mLog->Contains("unknown style"));

    // Cursor size: given, or the image size divided twice by the frame count.
    WriteStrip();
    // With no fader-cursor-size, 512 / 64 / 64 gives 0 in integer division.
    EXPECT_EQ(
        Build(R"(<fader param="Cutoff" style="kVerticalFader" image="bitmap/knob_64.png"/>)")->GetFaderCursorSize(),
        512 / 64 / 64);
    EXPECT_EQ(Build(R"(<fader param="Cutoff" style="kHorizontalFader" fader-cursor-size="7"/>)")->GetFaderCursorSize(),
              7);

    struct Case
    {
        const char* mXml;
        const char* mText;
    };
    // Each entry must fail Build: mapping-max without mapping-min, a named mapping without
    // mapping-min, an unknown mapping name, an image with no frame count, and a style-reverse that
    // is not a number.
    const Case cases[] = {
        {R"(<knob param="Cutoff" mapping-max="1"/>)", "Attribute (mapping-min) required not defined"},
        {R"(<knob param="Cutoff" mapping="linear"/>)", "Attribute (mapping-min) required not defined"},
        {R"(<knob param="Cutoff" mapping="nocurve" mapping-min="0" mapping-max="1"/>)", "Potard Mapping not found"},
        {R"(<knob param="Cutoff" image="bitmap/plain.png"/>)", "Attribute (image-nb) required not defined"},
        {R"(<knob param="Cutoff" style-reverse="yes"/>)", ""},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        const std::string error = lumbra_test::ExceptionText([&] { Build(entry.mXml); });
        EXPECT_FALSE(error.empty());
        // The last entry's empty mText matches any text, so it only needs some error.
        EXPECT_NE(error.find(entry.mText), std::string::npos) << error;
    }
}
