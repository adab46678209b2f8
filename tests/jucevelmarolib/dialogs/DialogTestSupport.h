#pragma once

// Shared by the dialog tests: a dialog whose run is scripted instead of shown, and controls found by name.

#include <functional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"

namespace lumbra_test
{
// Runs the script in place of showing the window and waiting; its answer is the run's result.
template <typename Dialog>
class ScriptedDialog : public Dialog
{
public:
    using Dialog::Dialog;

    std::function<int(Velmaro::JuceVelmaroLib::TempDialog&)> mScript;
    int mRuns = 0;

protected:
    int ShowAndWait(Velmaro::JuceVelmaroLib::TempDialog& ioWindow) override
    {
        ++mRuns;
        return mScript ? mScript(ioWindow) : 0;
    }
};

// The child of that name and type; null when there is none.
template <typename Control>
Control* ChildNamed(const juce::Component& inParent, const std::string& inName)
{
    for (juce::Component* child : inParent.getChildren())
        if (child->getName().toStdString() == inName)
            if (auto* control = dynamic_cast<Control*>(child))
                return control;
    return nullptr;
}
} // namespace lumbra_test
