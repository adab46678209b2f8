#pragma once

// What the editor needs of the X server beyond the UI framework: the framework sends requests with atoms that
// only a window manager makes, and goes on sending requests on its window after the host destroyed the window
// the editor sits in (which destroys the editor's window with it). Message thread only; without an X display
// everything here does nothing.
namespace Velmaro::JucedWrapperLib::X11Window
{
// Makes the window-manager atoms the framework's windows name (protocols, state) exist on the framework's
// display, so that none of its requests carries atom None.
void EnsureWindowManagerAtoms();

// From the first call on, the windows the framework makes on its display are watched. One that the server
// destroyed (the host destroyed an ancestor) is known from its destruction event or from an X error that
// names it on the framework's own connection; that error is logged and kept from the process's error handler,
// and so are errors naming a GC or pixmap made for a window that is gone (errors of the host's connections,
// or on other resources, go there as before). From then on the framework's requests on that window are
// dropped, and the component shown in it leaves the desktop on the next message.
void WatchWindows();

// Notes the windows destroyed by the events the connection has already read, handing no event to the framework
// and reading nothing more: the run loop calls this before anything else of the framework runs, so that no
// message paints into a window that is gone. A read or a flush here would put the framework's own traffic out of
// its order, and a paint that was due would wait another frame.
void NoteDestroyedWindows();

// A round trip of the framework's (a paint, a look at the pointer) reads whatever the server sent before its
// reply, and the connection then stays quiet: a click read that way would wait for the next X traffic. When the
// events the connection has already read hold one of the user's or a window manager's (pointer, keys, focus, a
// client message), this hands them all to the framework, as its own run loop does before it sleeps. The rest
// (paint completions and the like) waits as before, so paints keep their pace. The run loop calls this after each
// callback; it asks the server nothing.
void DispatchInputAlreadyRead();

// One round trip: every destruction the server made before it is known afterwards (a host that destroyed its
// window just before it closed the editor).
void Sync();

// Whether the window is one of the framework's that is known to be gone.
bool IsGone(unsigned long inWindow);

// The framework asks for the keyboard focus at every press in one of its windows. For a window of the framework's
// inside a host's window that goes out only while the editor wants the keyboard: one of its components is modal
// (a menu, a dialog, a value being typed) or the press is on a text field; a click elsewhere leaves the host's
// window its keys. A menu that comes up while a window of the host's has the focus takes it. Where the focus was
// is noted: a menu gives it back there as it closes, and this gives it back to that exact window if `inWindow`
// still has the focus it took; nothing otherwise. A give-back that meets a window gone or hidden meanwhile fails
// without an error reaching the host.
void GiveBackFocus(unsigned long inWindow);
}
