#pragma once
// The AAX editor object of one instance: opens the hosted plug-in's own editor in the host's view, passes size
// queries and the GUI timer on, and closes the editor when the view goes. All on the host's GUI thread.

#include "platform/aax/EffectGUI.h"

class IFakeHost;

class CWrapperGUI : public Velmaro::Aax::EffectGUI
{
public:
    // The host's factory (proc pointer 1).
    static Velmaro::Aax::EffectGUI* Create();

    CWrapperGUI();
    ~CWrapperGUI() override;
    CWrapperGUI(const CWrapperGUI&) = delete;
    CWrapperGUI& operator=(const CWrapperGUI&) = delete;

    Velmaro::Aax::Result GetViewSize(Velmaro::Aax::Point* size) override;
    Velmaro::Aax::Result TimerWakeup() override;

protected:
    void CreateViewContents() override;
    void CreateViewContainer() override;
    void DeleteViewContainer() override;

private:
    IFakeHost* mHost = nullptr;
};
