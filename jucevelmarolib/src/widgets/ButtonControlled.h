#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"
#include "jucevelmarolib/src/widgets/Button.h"

namespace Velmaro::JuceVelmaroLib
{
// A button bound to a parameter: its state shows the value (on above 0, or above the first item of a list)
// and a click writes the state back as 0 or 1.
class ButtonControlled : public Button, public DeclarativeUI::IViewControlled
{
public:
    // Binds the parameter and takes its state. Throws CException when no controller can be made for it.
    ButtonControlled(const std::string& inName, const ImageRecord& inOn, const ImageRecord& inHoverOn,
                     const ImageRecord& inOff, const ImageRecord& inHoverOff, bool inToggleable,
                     DeclarativeUI::IParameterControllerGenerator* inGenerator, std::uint32_t inParamId);
    ~ButtonControlled() override;
    ButtonControlled(const ButtonControlled&) = delete;
    ButtonControlled& operator=(const ButtonControlled&) = delete;

    // The "buttoncontrolled" element. Throws CException for a bad attribute.
    static ButtonControlled* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                    const DeclarativeUI::UIBuilderContext& inContext);

    // Writes the state (1 or 0) to every notified parameter, each write its own gesture.
    void SendStateToParameter();
    void UpdateView(std::uint32_t inParamId) override;

    void mouseDown(const juce::MouseEvent& inEvent) override;
    void mouseDrag(const juce::MouseEvent& inEvent) override;
    void mouseUp(const juce::MouseEvent& inEvent) override;
    void DrawComponent(juce::Graphics& ioGraphics) override;

private:
    // The controller the button shows: the first entry's, or the selected one's. Null when it has none.
    IParameterController* FirstController();
    std::vector<IParameterController*> NotifiedControllers() const;

    // MIDI learn took the press: until its release the button neither switches nor writes.
    bool mPressTaken = false;
};
} // namespace Velmaro::JuceVelmaroLib
