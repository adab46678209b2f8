#include "jucevelmarolib/src/widgets/Button.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using DeclarativeUI::UIBuilderContext;
using lumbra_test::LogCapture;
using lumbra_test::MouseAt;
using lumbra_test::RecordingListener;
using lumbra_test::XmlText;

namespace
{
class ButtonTest : public ::testing::Test
{
protected:
    // A button without images whose whole rectangle hits.
    static std::unique_ptr<Button> Plain(bool inToggleable = true)
    {
        auto button =
            std::make_unique<Button>("b", juce::Image(), juce::Image(), juce::Image(), juce::Image(), inToggleable);
        button->setSize(20, 20);
        button->SetAlphaHitTest(false);
        return button;
    }

    // The button an element builds; its "style" children fill the style table.
    std::unique_ptr<Button> Build(const std::string& inXml)
    {
        mXml = std::make_unique<XmlText>("<skin>" + inXml + "</skin>");
        const xml_tools::Node* element = nullptr;
        for (const xml_tools::Node* node = mXml->Root()->first_node(); node != nullptr; node = node->next_sibling())
        {
            if (std::string(node->name()) == "style")
                mContext.mStyles[node->first_attribute("name")->value()] = node;
            else
                element = node;
        }
        return std::unique_ptr<Button>(Button::Create(element, "b", mContext));
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    UIBuilderContext mContext;
    std::unique_ptr<XmlText> mXml;
};

// Detaches itself when told of a state change.
class LeavingListener : public RecordingListener
{
public:
    explicit LeavingListener(SmartComponent& inFrom) : RecordingListener("leaving"), mFrom(inFrom) {}
    void onSmartComponentStateChanged(SmartComponent* inComponent) override
    {
        RecordingListener::onSmartComponentStateChanged(inComponent);
        mFrom.RemoveListeners(this);
    }

private:
    SmartComponent& mFrom;
};
} // namespace

TEST_F(ButtonTest, EveryStateSetIsEmittedAndToldToEachListener)
{
    auto button = Plain();
    std::vector<int> emitted;
    DeclarativeUI::Slots sink;
    sink.RegisterSlot("Got", DeclarativeUI::kSignalInt,
                      DeclarativeUI::SlotInt([&emitted](int inState) { emitted.push_back(inState); }));
    ASSERT_TRUE(DeclarativeUI::SignalConnector(*button, sink).Connect("ToggleStateChanged", "Got"));
    RecordingListener listener;
    LeavingListener leaving(*button);
    button->AddListeners(&listener);
    button->AddListeners(&leaving);

    button->SetToggleState(true);
    button->SetToggleState(true);
    DeclarativeUI::RegistryEntry slot;
    ASSERT_TRUE(button->GetSlot("ChangeToggleState", slot));
    std::any_cast<DeclarativeUI::SlotInt>(slot.mContent)(5);
    EXPECT_TRUE(button->GetToggleState());
    std::any_cast<DeclarativeUI::SlotInt>(slot.mContent)(0);
    EXPECT_FALSE(button->GetToggleState());
    ASSERT_TRUE(button->GetSlot("SwitchOn", slot));
    std::any_cast<DeclarativeUI::SlotVoid>(slot.mContent)();
    EXPECT_TRUE(button->GetToggleState());

    EXPECT_EQ(emitted, (std::vector<int>{1, 1, 1, 0, 1}));
    EXPECT_EQ(listener.mEvents, std::vector<std::string>(5, "state b"));
    // The listener that left during the first notification heard only that one.
    EXPECT_EQ(leaving.mEvents, std::vector<std::string>{"state b"});
    button->RemoveListeners(&listener);
}

TEST_F(ButtonTest, ElementSetsTriggerOnPressAndKind)
{
    struct Case
    {
        const char* mXml;
        bool mTrigger;
        bool mToggleable;
    };
    const Case cases[] = {
        {"<button/>", false, true},
        {R"(<button istrigonmousedown="1"/>)", true, true},
        {R"(<button monostable="1"/>)", true, false},
        {R"(<button monostable="1" istrigonmousedown="0"/>)", false, false},
        {R"(<style name="s" istrigonmousedown="1"/><button predefined-style="s"/>)", true, true},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        auto button = Build(entry.mXml);
        EXPECT_EQ(button->getName(), "b");
        EXPECT_EQ(button->GetTriggerOnMouseDown(), entry.mTrigger);
        EXPECT_EQ(button->IsToggleable(), entry.mToggleable);
    }
}

TEST_F(ButtonTest, BadAttributesThrow)
{
    struct Case
    {
        const char* mXml;
        const char* mText;
    };
    const Case cases[] = {
        {R"(<button istrigonmousedown="yes"/>)", ""},
        {R"(<button monostable="2"/>)", ""},
        {R"(<button bg-color="red" h="10"/>)", "Attribute (w) required not defined"},
        {R"(<button bg-active-color="red" w="10"/>)", "Attribute (h) required not defined"},
        {R"(<button bg-color="red" w="100000" h="100000"/>)", "Invalid size for a colour image of button"},
        {R"(<button text-color-active="transparentwhite"/>)",
         "Cannot use transparentwhite colour for attribute text-color-active on component bas it is the default "
         "value"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mXml);
        try
        {
            Build(entry.mXml);
            ADD_FAILURE() << "no exception";
        }
        catch (const Velmaro::CException& inError)
        {
            EXPECT_NE(std::string(inError.what()).find(entry.mText), std::string::npos) << inError.what();
        }
    }
}

TEST_F(ButtonTest, ColourImageIsTheOffImage)
{
    auto button = Build(R"(<button bg-color="0xff00ff00" w="20" h="10"/>)");
    const juce::Image& image = button->GetCurrentImage();
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 20);
    EXPECT_EQ(image.getHeight(), 10);
    EXPECT_EQ(image.getPixelAt(3, 3).getARGB(), 0xff00ff00U);
}

TEST_F(ButtonTest, PressAndReleaseByKind)
{
    struct Case
    {
        const char* mName;
        bool mToggleable;
        bool mTrigger;
        bool mReleaseInside;
        bool mFinalState;
        std::vector<std::string> mEvents;
    };
    const Case cases[] = {
        {"toggle, inside", true, false, true, true, {"state b", "clicked b", "up b"}},
        {"toggle, outside", true, false, false, false, {"up b"}},
        {"toggle on press, inside", true, true, true, true, {"state b", "clicked b", "up b"}},
        {"toggle on press, outside", true, true, false, true, {"state b", "clicked b", "up b"}},
        {"monostable, inside", false, true, true, false, {"state b", "clicked b", "state b", "up b"}},
        {"monostable, outside", false, true, false, false, {"state b", "clicked b", "state b", "up b"}},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mName);
        auto button = Plain(entry.mToggleable);
        button->SetTriggerOnMouseDown(entry.mTrigger);
        RecordingListener listener;
        button->AddListeners(&listener);
        button->mouseDown(MouseAt(*button, 5, 5));
        const float release = entry.mReleaseInside ? 5.0f : 50.0f;
        button->mouseUp(MouseAt(*button, release, release, 5, 5));
        EXPECT_EQ(button->GetToggleState(), entry.mFinalState);
        EXPECT_EQ(listener.mEvents, entry.mEvents);
        button->RemoveListeners(&listener);
    }
}

TEST_F(ButtonTest, DisabledButtonIgnoresTheMouse)
{
    auto button = Plain();
    button->SetTriggerOnMouseDown(true);
    RecordingListener listener;
    button->AddListeners(&listener);
    button->setEnabled(false);
    button->mouseDown(MouseAt(*button, 5, 5));
    button->mouseUp(MouseAt(*button, 5, 5));
    EXPECT_FALSE(button->GetToggleState());
    EXPECT_TRUE(listener.mEvents.empty());
    button->RemoveListeners(&listener);
}

TEST_F(ButtonTest, AlphaHitTestSamplesTheOffImageScaled)
{
    // 10 x 10: left half opaque, then a column of alpha 64 and columns of alpha 63.
    juce::Image off(juce::Image::ARGB, 10, 10, true);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            off.setPixelAt(x, y, juce::Colour::fromRGBA(0, 0, 0, x < 5 ? 255 : (x == 5 ? 64 : 63)));
    Button button("b", juce::Image(), juce::Image(), off, juce::Image(), true);
    button.setSize(20, 40);
    EXPECT_TRUE(button.hitTest(1, 39));
    EXPECT_TRUE(button.hitTest(11, 20));  // column 5
    EXPECT_FALSE(button.hitTest(13, 20)); // column 6
    EXPECT_FALSE(button.hitTest(19, 0));
    button.SetAlphaHitTest(false);
    EXPECT_TRUE(button.hitTest(19, 0));
}

TEST_F(ButtonTest, MissingImagesAreLoggedAndReplacedByABackgroundSquare)
{
    LogCapture log({"description"});
    Button button("b", juce::Image(), juce::Image(), juce::Image(), juce::Image(), true);
    button.setSize(30, 10);
    button.UpdateAfterChildrenLoading();
    EXPECT_EQ(log.Count("ALL the 4 images are null!!!!!!!!!"), 1U);
    EXPECT_EQ(log.Count("One of the images On or Off are null, set a red button"), 1U);
    const juce::Image& image = button.GetCurrentImage();
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 30);
    EXPECT_EQ(image.getHeight(), 30);
    // Now something hits: the square.
    EXPECT_TRUE(button.hitTest(29, 9));
}

TEST_F(ButtonTest, DrawsTheImageOfItsState)
{
    const auto filled = [](juce::Colour inColour) {
        juce::Image image(juce::Image::ARGB, 10, 10, true);
        image.clear(image.getBounds(), inColour);
        return image;
    };
    Button button("b", filled(juce::Colours::red), juce::Image(), filled(juce::Colours::blue), juce::Image(), true);
    button.UpdateAfterChildrenLoading();
    button.setSize(20, 20);
    const auto probe = [&button] {
        juce::Image canvas(juce::Image::ARGB, 20, 20, true);
        juce::Graphics graphics(canvas);
        button.paint(graphics);
        return canvas.getPixelAt(15, 15).getARGB();
    };
    EXPECT_EQ(probe(), juce::Colours::blue.getARGB());
    button.SetToggleState(true);
    EXPECT_EQ(probe(), juce::Colours::red.getARGB());
}
