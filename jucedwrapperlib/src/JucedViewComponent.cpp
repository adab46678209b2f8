/*
 * Keeps at most one MIDI-learn dialog as a hidden child of this view. CreateMidiAssignDialog makes
 * it only when none exists, GetMidiAssignDialog hands it out under an assertion, and
 * DeleteMidiAssignDialog detaches it and frees it, which the destructor also does.
 */
#include "jucedwrapperlib/src/JucedViewComponent.h"

#include "jucedwrapperlib/src/ParamMidiAssignDialog.h"
#include "log/CLog.h"

namespace Velmaro::JucedWrapperLib
{
JucedViewComponent::JucedViewComponent(WrapperLib::IParamManager* inParamManager)
    : SmartComponent("JUCE_VIEW_COMPONENT"), mParamManager(inParamManager)
{
}

JucedViewComponent::~JucedViewComponent()
{
    DeleteMidiAssignDialog();
}

void JucedViewComponent::CreateMidiAssignDialog()
{
    // A second call keeps the existing dialog, along with its parameter and its placement.
    if (mMidiAssignDialog)
        return;
    mMidiAssignDialog = std::make_unique<ParamMidiAssignDialog>(mParamManager);
    addChildComponent(mMidiAssignDialog.get(), -1);
    mMidiAssignDialog->setAlwaysOnTop(true);
}

ParamMidiAssignDialog* JucedViewComponent::GetMidiAssignDialog()
{
    CLog::Assert(mMidiAssignDialog != nullptr, "mMidiAssignDialog != 0", __LINE__, __FILE__, "gui");
    return mMidiAssignDialog.get();
}

void JucedViewComponent::DeleteMidiAssignDialog()
{
    if (!mMidiAssignDialog)
        return;
    // Detached before the reset, so the child list never holds a pointer to a freed dialog.
    removeChildComponent(mMidiAssignDialog.get());
    mMidiAssignDialog.reset();
}
}
