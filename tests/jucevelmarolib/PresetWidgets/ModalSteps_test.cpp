/*
 * Checks that ScopedModalSteps installs an IModalSteps for its lifetime. GetModalSteps answers
 * with the innermost scope's steps and returns to the previous ones as each scope ends.
 * ModalStepsAnswer returns a fixed menu result that tells the scopes apart; its other steps return
 * 0 or an empty string.
 */
#include <gtest/gtest.h>

#include "jucevelmarolib/src/dialogs/ModalSteps.h"

namespace
{
using Velmaro::JuceVelmaroLib::GetModalSteps;
using Velmaro::JuceVelmaroLib::IModalSteps;
using Velmaro::JuceVelmaroLib::ScopedModalSteps;

class ModalStepsAnswer : public IModalSteps
{
public:
    explicit ModalStepsAnswer(int inMenu) : mMenu(inMenu) {}
    int ShowMenu(juce::PopupMenu& /*ioMenu*/, juce::Component* /*inTarget*/) override { return mMenu; }
    int RunDialog(Velmaro::JuceVelmaroLib::VelmaroDialog& /*ioDialog*/) override { return 0; }
    std::string ChooseFileToOpen(const std::string& /*inTitle*/, const std::string& /*inPattern*/) override
    {
        return {};
    }
    std::string ChooseFileToSave(const std::string& /*inTitle*/, const std::string& /*inPattern*/,
                                 const std::string& /*inFolder*/) override
    {
        return {};
    }
    void ShowMessage(const std::string& /*inTitle*/, const std::string& /*inText*/,
                     juce::Component* /*inOwner*/) override
    {
    }

private:
    int mMenu;
};
} // namespace

// Nested scopes answer in turn and give the steps back in order.
TEST(ModalStepsTest, ScopesNestAndRestore)
{
    // These are the steps in force before any scope; the final check compares their address to
    // show they are restored.
    IModalSteps* desktop = &GetModalSteps();
    ModalStepsAnswer outer(1);
    ModalStepsAnswer inner(2);
    juce::PopupMenu menu;
    {
        ScopedModalSteps outerScope(outer);
        {
            ScopedModalSteps innerScope(inner);
            // The inner scope hides the outer one, so the menu answers 2 until the inner scope
            // ends.
            EXPECT_EQ(GetModalSteps().ShowMenu(menu, nullptr), 2);
        }
        EXPECT_EQ(GetModalSteps().ShowMenu(menu, nullptr), 1);
    }
    EXPECT_EQ(&GetModalSteps(), desktop);
}
