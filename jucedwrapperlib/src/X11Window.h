#pragma once

// What the editor needs of the X server beyond the UI framework: the framework sends requests with atoms that
// only a window manager makes, and with a window the host may already have destroyed. Message thread only;
// without an X display everything here does nothing.
namespace Velmaro::JucedWrapperLib::X11Window
{
// Makes the window-manager atoms the framework's windows name (protocols, state) exist on the framework's
// display, so that none of its requests carries atom None.
void EnsureWindowManagerAtoms();

// Whether the server destroyed the framework's window `inWindow` (its parent went first): the destroy event
// waits in the framework's queue. Costs one round trip.
bool WasDestroyed(unsigned long inWindow);

// While one lives, the framework's requests on `inWindow` (a window the server already destroyed) are
// dropped instead of sent.
class ScopedDeadWindow
{
public:
    explicit ScopedDeadWindow(unsigned long inWindow);
    ~ScopedDeadWindow();
    ScopedDeadWindow(const ScopedDeadWindow&) = delete;
    ScopedDeadWindow& operator=(const ScopedDeadWindow&) = delete;

private:
    bool mInstalled = false;
};
}
