#include "jucevelmarolib/src/dialogs/ModalSteps.h"

#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
juce::String ModalStepsText(const std::string& inText)
{
    return juce::String::fromUTF8(inText.c_str(), static_cast<int>(inText.size()));
}

class DesktopModalSteps : public IModalSteps
{
public:
    int ShowMenu(juce::PopupMenu& ioMenu, juce::Component* inTarget) override
    {
        return ioMenu.showMenu(juce::PopupMenu::Options().withTargetComponent(inTarget));
    }

    int RunDialog(VelmaroDialog& ioDialog) override { return ioDialog.RunModal(); }

    std::string ChooseFileToOpen(const std::string& inTitle, const std::string& inPattern) override
    {
        juce::FileChooser chooser(ModalStepsText(inTitle), juce::File(), ModalStepsText(inPattern), true);
        if (!chooser.browseForFileToOpen())
            return {};
        return chooser.getResult().getFullPathName().toStdString();
    }

    std::string ChooseFileToSave(const std::string& inTitle, const std::string& inPattern,
                                 const std::string& inFolder) override
    {
        juce::FileChooser chooser(ModalStepsText(inTitle), juce::File(ModalStepsText(inFolder)),
                                  ModalStepsText(inPattern), true);
        if (!chooser.browseForFileToSave(true))
            return {};
        return chooser.getResult().getFullPathName().toStdString();
    }

    void ShowMessage(const std::string& inTitle, const std::string& inText) override
    {
        juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, ModalStepsText(inTitle),
                                          ModalStepsText(inText));
    }
};

IModalSteps* gInstalled = nullptr;
} // namespace

IModalSteps& GetModalSteps()
{
    static DesktopModalSteps desktop;
    return gInstalled != nullptr ? *gInstalled : desktop;
}

void SetModalSteps(IModalSteps* inSteps)
{
    gInstalled = inSteps;
}

ScopedModalSteps::ScopedModalSteps(IModalSteps& inSteps) : mPrevious(gInstalled)
{
    gInstalled = &inSteps;
}

ScopedModalSteps::~ScopedModalSteps()
{
    gInstalled = mPrevious;
}
} // namespace Velmaro::JuceVelmaroLib
