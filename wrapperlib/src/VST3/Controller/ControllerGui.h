#pragma once

namespace juce
{
class LookAndFeel;
}

namespace Velmaro::WrapperLib::ControllerGui
{
// The UI framework's GUI layer is started by the first controller that asks and stopped when the last one
// lets go. Owners are the controllers; only the host's UI thread calls these.

// Registers the owner; the first owner of the process starts the GUI layer and installs the default
// look-and-feel.
void JuceGuiInitialise(const void* inOwner);
// Removes the first registration of the owner; when none remain, destroys the look-and-feel and image
// singletons and stops the GUI layer. An owner that is not registered changes nothing.
void JuceGuiShutdown(const void* inOwner);

bool IsGuiOwner(const void* inOwner);
int GetGuiOwnerCount();

// The look-and-feel made the framework's default while the GUI layer runs (created on first use).
juce::LookAndFeel& GetDefaultLookAndFeel();
// Destroys the look-and-feel and image singletons; they are created again on their next use.
void DestroyLookSingletons();
}
