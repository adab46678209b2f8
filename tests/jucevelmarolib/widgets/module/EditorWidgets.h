#pragma once

// An editor's widgets opened as a plug-in's controller opens them, and not closed: the GUI layer started
// through the controller's hooks with the skin look, a waveform viewer with a sound file loaded (its thumbnail
// thread keeps the file's reader for a while) with the look's caret blinking in it, never destroyed, and
// another blinking caret destroyed only by a static made before the UI framework's (so it goes after them);
// the framework's timer thread runs. Shared by
// the test program and the test module, each with its own UI framework.

#include <exception>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/widgets/WaveformViewer.h"
#include "tests/support/PumpUntil.h"
#include "wrapperlib/src/VST3/Controller/ControllerGui.h"

namespace lumbra_test
{
inline std::unique_ptr<juce::Component> gCaretKeptToTheEnd;

// The number of waveforms shown for the file; -1 when a step failed.
inline int OpenEditorWidgetsAndLeaveThem(const char* inSoundFile)
{
    namespace ControllerGui = Velmaro::WrapperLib::ControllerGui;
    using namespace Velmaro::JuceVelmaroLib;
    static const int sOwner = 0;
#if defined(__SANITIZE_ADDRESS__)
    // Left open on purpose: nothing of it is a leak to report.
    const __lsan::ScopedDisabler leftOpen;
#endif
    try
    {
        ControllerGui::SetLookHooks({&GetSkinLookAndFeel, &DestroySkinLookSingletons});
        ControllerGui::JuceGuiInitialise(&sOwner);
        if (!ControllerGui::EnsureGuiLayer(&sOwner))
            return -1;
        auto* viewer = new WaveformViewer("Viewer");
        viewer->setSize(200, 50);
        viewer->FileChanged(inSoundFile);
        // One caret in the viewer, one kept by the static.
        auto* inViewer = new FocusCaret(nullptr);
        viewer->addAndMakeVisible(inViewer);
        inViewer->setCaretPosition({0, 0, 2, 10});
        auto kept = std::make_unique<FocusCaret>(nullptr);
        kept->setCaretPosition({0, 0, 2, 10});
        const bool blinking = inViewer->IsBlinking() && kept->IsBlinking();
        // The framework's timer thread runs once the message loop has started it: until a blink hides a caret.
        const bool blinked = PumpUntil([&] { return !inViewer->isVisible(); });
        gCaretKeptToTheEnd = std::move(kept);
        return blinking && blinked ? static_cast<int>(viewer->GetWaveforms().size()) : -1;
    }
    catch (const std::exception&)
    {
        return -1;
    }
}
} // namespace lumbra_test
