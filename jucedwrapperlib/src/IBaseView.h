#pragma once

#include "public.sdk/source/vst/vsteditcontroller.h"
#include "wrapperlib/src/VST3/Controller/IControllerView.h"

namespace Velmaro::JucedWrapperLib
{
// The editor view as the host sees it (an SDK editor view) and as the edit controller drives it (MIDI-learn
// dialog, the widgets' gesture reports, the about panel).
class IBaseView : public Steinberg::Vst::EditorView, public WrapperLib::IControllerView
{
public:
    using EditorView::EditorView;
    ~IBaseView() override = default;
};
}
