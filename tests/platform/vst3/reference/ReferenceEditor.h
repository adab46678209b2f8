#pragma once
// The editor of the editor-cost benchmark's reference: what a plug-in made with JUCE shows in the size and
// with the widget count of our demo skin (264 widgets in a 960 x 640 window): knobs with their labels,
// buttons, switches, menus and faders over a painted background, the framework's own look throughout.
// Nothing moves by itself: no timer runs.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace lumbra_reference
{
class ReferenceEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 640;
    static constexpr int kWidgets = 264;

    explicit ReferenceEditor(juce::AudioProcessor& inProcessor) : AudioProcessorEditor(inProcessor)
    {
        // 12 columns of 22 rows: knob, label, knob, label, button, switch, menu, fader, button, label, knob,
        // label in each row.
        for (int index = 0; index < kWidgets; ++index)
        {
            const int column = index % kColumns;
            std::unique_ptr<juce::Component> widget;
            switch (column)
            {
            case 0:
            case 2:
            case 10:
            {
                auto knob =
                    std::make_unique<juce::Slider>(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
                knob->setRange(0.0, 1.0);
                knob->setValue(static_cast<double>(index % 7) / 7.0, juce::dontSendNotification);
                widget = std::move(knob);
                break;
            }
            case 4:
            case 8:
                widget = std::make_unique<juce::TextButton>("Button " + juce::String(index));
                break;
            case 5:
                widget = std::make_unique<juce::ToggleButton>("Switch");
                break;
            case 6:
            {
                auto menu = std::make_unique<juce::ComboBox>();
                for (int item = 1; item <= 8; ++item)
                    menu->addItem("Choice " + juce::String(item), item);
                menu->setSelectedId(1 + index % 8, juce::dontSendNotification);
                widget = std::move(menu);
                break;
            }
            case 7:
            {
                auto fader = std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
                fader->setRange(0.0, 100.0, 1.0);
                fader->setTextBoxStyle(juce::Slider::TextBoxRight, false, 30, 20);
                widget = std::move(fader);
                break;
            }
            default:
                widget = std::make_unique<juce::Label>("", "Label " + juce::String(index));
                break;
            }
            addAndMakeVisible(*widget);
            mWidgets.push_back(std::move(widget));
        }
        setSize(kWidth, kHeight);
    }

    void paint(juce::Graphics& ioGraphics) override
    {
        ioGraphics.setGradientFill(juce::ColourGradient(juce::Colour(0xff1d2128), 0.0f, 0.0f, juce::Colour(0xff303846),
                                                        0.0f, static_cast<float>(kHeight), false));
        ioGraphics.fillAll();
        ioGraphics.setColour(juce::Colours::white.withAlpha(0.1f));
        for (int row = 0; row < kRows; ++row)
            ioGraphics.drawHorizontalLine(row * kHeight / kRows, 0.0f, static_cast<float>(kWidth));
    }

    void resized() override
    {
        const int cellWidth = kWidth / kColumns;
        const int cellHeight = kHeight / kRows;
        for (std::size_t index = 0; index < mWidgets.size(); ++index)
        {
            const int i = static_cast<int>(index);
            mWidgets[index]->setBounds((i % kColumns) * cellWidth + 2, (i / kColumns) * cellHeight + 2, cellWidth - 4,
                                       cellHeight - 4);
        }
    }

private:
    static constexpr int kColumns = 12;
    static constexpr int kRows = kWidgets / kColumns;

    std::vector<std::unique_ptr<juce::Component>> mWidgets;
};
} // namespace lumbra_reference
