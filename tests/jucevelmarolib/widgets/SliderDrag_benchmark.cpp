// One drag step of a knob, from the mouse event through the parameter's UpdateView to the knob's pixels
// painted again: the knob's bounds of its editor painted into a picture, as the window does after a repaint.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/widgets/Slider.h"
#include "tests/jucevelmarolib/widgets/SliderTestSupport.h"

namespace
{
using Velmaro::JuceVelmaroLib::Slider;

constexpr std::uint32_t kParam = 1;
constexpr int kFrames = 128;
constexpr int kSize = 64;

// An editor of 960 x 640 with a filled background, a row of other knobs and the dragged knob.
struct Editor
{
    class Background : public juce::Component
    {
    public:
        void paint(juce::Graphics& ioGraphics) override { ioGraphics.fillAll(juce::Colours::darkgrey); }
    };

    Editor()
    {
        juce::Image strip(juce::Image::ARGB, kSize, kSize * kFrames, true);
        {
            juce::Graphics graphics(strip);
            for (int frame = 0; frame < kFrames; ++frame)
            {
                const auto top = static_cast<float>(frame * kSize);
                graphics.setColour(juce::Colour::fromHSV(static_cast<float>(frame) / kFrames, 0.8f, 0.9f, 1.0f));
                graphics.fillEllipse(2.0f, top + 2.0f, kSize - 4.0f, kSize - 4.0f);
            }
        }
        root.setSize(960, 640);
        for (int k = 0; k < 8; ++k)
        {
            others[k] = std::make_unique<Slider>("other", strip, kFrames, &generator, kParam + 1 + k,
                                                 Slider::kRotaryKnob, false);
            others[k]->setBounds(20 + k * 100, 400, kSize, kSize);
            root.addAndMakeVisible(*others[k]);
        }
        knob = std::make_unique<Slider>("knob", strip, kFrames, &generator, kParam, Slider::kRotaryKnob, false);
        knob->setBounds(300, 200, kSize, kSize);
        root.addAndMakeVisible(*knob);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    lumbra_test::SliderControllerGenerator generator{{}};
    Background root;
    std::unique_ptr<Slider> others[8];
    std::unique_ptr<Slider> knob;
};

void BM_KnobDragStepToPixels(benchmark::State& ioState)
{
    Editor editor;
    editor.generator.SetJournal(false);
    Slider& knob = *editor.knob;
    juce::Image window(juce::Image::ARGB, editor.root.getWidth(), editor.root.getHeight(), true);
    const juce::Point<float> down(32.0f, 32.0f);
    const int left = juce::ModifierKeys::leftButtonModifier;
    knob.mouseDown(lumbra_test::SliderMouse(knob, down.x, down.y, left, down));
    int offset = 0;
    int direction = 1;
    for (auto _ : ioState)
    {
        // Up and down over the whole range, one pixel a step.
        offset += direction;
        if (offset == 250 || offset == -250)
            direction = -direction;
        knob.mouseDrag(lumbra_test::SliderMouse(knob, down.x, down.y - static_cast<float>(offset), left, down));
        juce::Graphics graphics(window);
        graphics.reduceClipRegion(knob.getBounds());
        editor.root.paintEntireComponent(graphics, false);
        benchmark::DoNotOptimize(window.getPixelAt(332, 232).getARGB());
    }
    knob.mouseUp(lumbra_test::SliderMouse(knob, down.x, down.y, left, down));
}
BENCHMARK(BM_KnobDragStepToPixels)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
