// The JUCE library links and paints components without a display.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

TEST(JuceHeadless, LabelPaintsIntoImage)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component parent;
    parent.setSize(120, 40);
    juce::Label label("name", "Cutoff");
    label.setColour(juce::Label::textColourId, juce::Colours::white);
    label.setColour(juce::Label::backgroundColourId, juce::Colours::black);
    parent.addAndMakeVisible(label);
    label.setBounds(parent.getLocalBounds());

    juce::Image image = parent.createComponentSnapshot(parent.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 120);

    // Background is black; the text leaves some bright pixels.
    int bright = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.5f)
                ++bright;
    EXPECT_GT(bright, 20);
    EXPECT_EQ(image.getPixelAt(1, 1).getBrightness(), 0.0f);
}
