#include "jucedwrapperlib/src/JucedBaseView.h"

#include <cstdint>
#include <exception>

#include "jucedwrapperlib/src/DeclarativeUI/JucedUIBuilder.h"
#include "jucedwrapperlib/src/JucedViewComponent.h"
#include "jucedwrapperlib/src/ParamMidiAssignDialog.h"
#include "jucedwrapperlib/src/RunLoopBridge.h"
#include "jucedwrapperlib/src/X11Window.h"
#include "log/CLog.h"
#include "log/CTiming.h"
#include "log/PathTools.h"
#include "log/Resources.h"
#include "wrapperlib/src/VST3/BaseController.h"

namespace Velmaro::JucedWrapperLib
{
using namespace Steinberg;

namespace
{
constexpr const char* kCategory = "gui";
constexpr const char* kAttachMethod = "Velmaro::JucedWrapperLib::JucedBaseView::attached";

IPtr<Linux::IRunLoop> QueryRunLoop(IPlugFrame* inFrame)
{
    void* runLoop = nullptr;
    if (inFrame == nullptr || inFrame->queryInterface(Linux::IRunLoop::iid, &runLoop) != kResultOk)
        return nullptr;
    // queryInterface handed over a reference of its own.
    return owned(static_cast<Linux::IRunLoop*>(runLoop));
}
}

WrapperLib::IControllerView* JucedBaseView::Create(WrapperLib::BaseController& inController, const ViewRect& inRect,
                                                   const std::string& inSkinPath)
{
    return new JucedBaseView(&inController, inRect, inSkinPath);
}

std::string JucedBaseView::DefaultSkinName(const std::string& inModulePath)
{
    return RemoveExtension(GetFileNameOfPath(inModulePath)) + "_gui.xml";
}

JucedBaseView::JucedBaseView(WrapperLib::BaseController* inController, const ViewRect& inRect,
                             const std::string& inSkinPath)
    : IBaseView(inController, const_cast<ViewRect*>(&inRect)),
      SmartComponent("JUCE_BASE_VIEW"),
      mParamManager(inController),
      mMidiAssignmentManager(inController),
      mController(inController)
{
    mRootComponent = std::make_unique<JucedViewComponent>(mParamManager);
    mBuilder = std::make_unique<DeclarativeUI::JucedUIBuilder>(
        inController != nullptr ? inController->GetPresetManager() : nullptr, mRootComponent.get(), mParamManager,
        mMidiAssignmentManager);
    mGuiLoaded = true;
    CLog::LogNotice(kCategory, "CTOR JucedBaseView");

    const std::string skin = inSkinPath.empty() ? DefaultSkinName(GetModuleFilePath()) : inSkinPath;
    std::string fullPath;
    if (!Resources::GetInstance()->FindFile(skin, fullPath))
    {
        CLog::LogError("description", "[XML] File not found ", skin);
        fullPath.clear();
    }

    mBuilder->SetOptions(JuceVelmaroLib::DeclarativeUI::kOptionStrict);
    mGuiLoaded = mBuilder->BuildUI(fullPath);

    // The editor takes the size of the skin's root.
    setBounds(0, 0, mRootComponent->getWidth(), mRootComponent->getHeight());
    addAndMakeVisible(mRootComponent.get(), -1);
    mRootComponent->CreateMidiAssignDialog();
}

JucedBaseView::~JucedBaseView()
{
    LetGoOfRunLoop();
    TakeOffDesktop();
    if (mRootComponent)
        mRootComponent->DeleteMidiAssignDialog();
    CLog::LogNotice(kCategory, "DTOR JucedBaseView");
    mBuilder.reset();
    if (mRootComponent)
        removeChildComponent(mRootComponent.get());
    mRootComponent.reset();
}

tresult PLUGIN_API JucedBaseView::isPlatformTypeSupported(FIDString /*inType*/)
{
    return kResultTrue;
}

tresult PLUGIN_API JucedBaseView::attached(void* inParent, FIDString inType)
{
    try
    {
        CLog::LogNotice(kCategory, "In : ", "JucedBaseView::attached");
        if (mRootComponent == nullptr)
        {
            CLog::LogError(kCategory, "JucedBaseView::attached: the view has no controller any more");
            return kResultFalse;
        }
        // The host's UI thread is the framework's message thread.
        juce::MessageManager* messages = juce::MessageManager::getInstance();
        if (!messages->isThisTheMessageThread())
            messages->setCurrentThreadAsMessageThread();

        TakeOffDesktop();
        X11Window::EnsureWindowManagerAtoms();
        X11Window::WatchWindows();
        setOpaque(true);
        setVisible(false);
        addToDesktop(0, inParent);

        LOG_ASSERT(mController != nullptr, kCategory);
        if (mController != nullptr)
        {
            CTiming timing("JucedBaseView::NotifyAllVstParameters", true);
            mController->NotifyAllVstParameters();
            mController->NotifyAllInternalParameters();
        }

        const tresult result = CPluginView::attached(inParent, inType);
        if (plugFrame == nullptr)
            CLog::LogError(kCategory, "attached without a frame: the editor gets no run loop and will not update");
        HoldRunLoop();

        mRootComponent->setVisible(true);
        setVisible(mGuiLoaded);
        CLog::LogNotice(kCategory, "Out : ", "JucedBaseView::attached");
        return result;
    }
    catch (const std::exception& e)
    {
        CLog::LogError("view", CLogWhere{__FILE__, __LINE__, kAttachMethod}, " error when attaching window ", e.what());
    }
    catch (...)
    {
        CLog::LogError("view", CLogWhere{__FILE__, __LINE__, kAttachMethod}, " error when attaching window ",
                       "unknown exception");
    }
    return kResultFalse;
}

tresult PLUGIN_API JucedBaseView::removed()
{
    try
    {
        CLog::LogNotice(kCategory, "JucedBaseView::removed()");
        LetGoOfRunLoop();
        // The host destroys its window next: a window of the framework left inside would die with it.
        TakeOffDesktop();
        return CPluginView::removed();
    }
    catch (...)
    {
        CLog::LogError(kCategory, "JucedBaseView::removed: exception");
    }
    return kResultFalse;
}

tresult PLUGIN_API JucedBaseView::getSize(ViewRect* outSize)
{
    if (outSize == nullptr)
        return kInvalidArgument;
    *outSize = ViewRect(0, 0, getWidth(), getHeight());
    return kResultOk;
}

tresult PLUGIN_API JucedBaseView::onSize(ViewRect* inNewSize)
{
    CLog::LogDebug(kCategory, "JucedBaseView::onSize()");
    if (inNewSize == nullptr)
        return kInvalidArgument;
    try
    {
        // Only the view's own component: the skin keeps its layout.
        setSize(inNewSize->getWidth(), inNewSize->getHeight());
    }
    catch (...)
    {
        CLog::LogError(kCategory, "JucedBaseView::onSize: exception");
        return kResultFalse;
    }
    return kResultTrue;
}

tresult PLUGIN_API JucedBaseView::setFrame(IPlugFrame* inFrame)
{
    try
    {
        LetGoOfRunLoop();
        CPluginView::setFrame(inFrame);
        if (inFrame != nullptr && QueryRunLoop(inFrame) == nullptr)
            CLog::LogError(kCategory, "the host's frame has no run loop: the editor will not update");
        if (isAttached())
            HoldRunLoop();
    }
    catch (...)
    {
        CLog::LogError(kCategory, "JucedBaseView::setFrame: exception");
    }
    return kResultTrue;
}

tresult PLUGIN_API JucedBaseView::canResize()
{
    // onSize resizes the view alone: the skin keeps its layout, so a host that resized the window would show
    // the parent's background around a skin of the same size.
    return kResultFalse;
}

void JucedBaseView::HoldRunLoop()
{
    if (mRunLoop != nullptr)
        return;
    mRunLoop = QueryRunLoop(plugFrame);
    RunLoopBridge::Acquire(mRunLoop);
}

void JucedBaseView::LetGoOfRunLoop()
{
    if (mRunLoop == nullptr)
        return;
    RunLoopBridge::Release(mRunLoop);
    mRunLoop = nullptr;
}

void JucedBaseView::TakeOffDesktop()
{
    if (!isOnDesktop())
        return;
    // A host may destroy its window just before it calls removed(): ours died with it. The round trip makes
    // that known, and no request then names the dead window (a host that keeps Xlib's error handler would
    // exit on the error).
    X11Window::Sync();
    setVisible(false);
    removeFromDesktop();
}

void JucedBaseView::DetachController()
{
    LetGoOfRunLoop();
    TakeOffDesktop();
    if (mRootComponent)
        mRootComponent->DeleteMidiAssignDialog();
    mBuilder.reset();
    if (mRootComponent)
        removeChildComponent(mRootComponent.get());
    mRootComponent.reset();
    mParamManager = nullptr;
    mMidiAssignmentManager = nullptr;
    mController = nullptr;
    mGuiLoaded = false;
    if (controller != nullptr)
    {
        controller->release();
        controller = nullptr;
    }
}

void JucedBaseView::ShowMidiAssignDialog(std::uint32_t inParamId, juce::Component* inComponent)
{
    try
    {
        if (mRootComponent == nullptr)
            return;
        ParamMidiAssignDialog* dialog = mRootComponent->GetMidiAssignDialog();
        if (dialog == nullptr)
            return;
        dialog->SetParamId(static_cast<int>(inParamId));
        dialog->UpdateAssignLabel();
        // isEnabled also asks every parent.
        if (inComponent != nullptr && inComponent->isEnabled())
        {
            dialog->PlaceNextToComponent(inComponent);
            dialog->Show();
        }
    }
    catch (const std::exception& e)
    {
        CLog::LogError(kCategory, "the MIDI learn dialog could not be shown for parameter ", inParamId, " : ",
                       e.what());
    }
    catch (...)
    {
        CLog::LogError(kCategory, "the MIDI learn dialog could not be shown for parameter ", inParamId,
                       " : unknown exception");
    }
}

void JucedBaseView::HideMidiAssignDialog()
{
    if (mRootComponent == nullptr)
        return;
    if (ParamMidiAssignDialog* dialog = mRootComponent->FindMidiAssignDialog())
        dialog->setVisible(false);
}

// The widgets' value changes and edit gestures need nothing of the view.
void JucedBaseView::ViewNotification1(std::uint32_t /*inParamId*/, juce::Component* /*inComponent*/) {}
void JucedBaseView::ViewNotification2(std::uint32_t /*inParamId*/, juce::Component* /*inComponent*/) {}
void JucedBaseView::ViewNotification3(std::uint32_t /*inParamId*/, juce::Component* /*inComponent*/) {}

void JucedBaseView::ShowAboutPanel()
{
    if (mBuilder != nullptr)
        mBuilder->FindAboutPanel();
}
}
