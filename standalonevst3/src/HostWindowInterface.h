#pragma once

namespace Velmaro::Standalone
{
class Vst3Plugin;

// What the hosted plug-in needs of the window that holds its editor. The main window implements it; tests use a
// fake. Message thread only.
class IHostWindow
{
public:
    virtual ~IHostWindow() = default;

    // The native parent of the editor: the X window id of the sub-window, as a pointer-sized value.
    virtual void* GetSubWindowHandle() = 0;
    // Sets the window's outer size in logical pixels.
    virtual void SetWindowSize(int inWidth, int inHeight) = 0;
    virtual int GetTitleBarHeight() const = 0;
    virtual int GetMenuBarHeight() const = 0;
    virtual void SetVisible(bool inVisible) = 0;
    // The plug-in whose editor the window shows (not owned); null when it goes.
    virtual void SetPlugin(Vst3Plugin* inPlugin) = 0;
};
}
