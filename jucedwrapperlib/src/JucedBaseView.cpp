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

// The host's key codes (the VST3 interface's virtual keys) and modifier bits that a text field uses.
enum HostKey : int16
{
    kHostKeyBack = 1,
    kHostKeyTab = 2,
    kHostKeyReturn = 4,
    kHostKeyEscape = 6,
    kHostKeySpace = 7,
    kHostKeyEnd = 9,
    kHostKeyHome = 10,
    kHostKeyLeft = 11,
    kHostKeyUp = 12,
    kHostKeyRight = 13,
    kHostKeyDown = 14,
    kHostKeyPageUp = 15,
    kHostKeyPageDown = 16,
    kHostKeyEnter = 19,
    kHostKeyInsert = 21,
    kHostKeyDelete = 22
};
constexpr int16 kHostShift = 1 << 0;
constexpr int16 kHostAlternate = 1 << 1;
constexpr int16 kHostCommand = 1 << 2;
constexpr int16 kHostControl = 1 << 3;

// What the X server would have given the framework for the same key; invalid for a key a text field has no
// use for.
juce::KeyPress HostKeyPress(char16 inKey, int16 inKeyCode, int16 inModifiers)
{
    int flags = 0;
    if ((inModifiers & kHostShift) != 0)
        flags |= juce::ModifierKeys::shiftModifier;
    if ((inModifiers & kHostAlternate) != 0)
        flags |= juce::ModifierKeys::altModifier;
    if ((inModifiers & (kHostCommand | kHostControl)) != 0)
        flags |= juce::ModifierKeys::ctrlModifier;
    const juce::ModifierKeys modifiers(flags);
    const auto special = [&](int inCode, juce::juce_wchar inCharacter = 0) {
        return juce::KeyPress(inCode, modifiers, inCharacter);
    };
    switch (inKeyCode)
    {
    case kHostKeyBack:
        return special(juce::KeyPress::backspaceKey);
    case kHostKeyTab:
        return special(juce::KeyPress::tabKey, '\t');
    case kHostKeyReturn:
    case kHostKeyEnter:
        return special(juce::KeyPress::returnKey);
    case kHostKeyEscape:
        return special(juce::KeyPress::escapeKey);
    case kHostKeySpace:
        return special(juce::KeyPress::spaceKey, ' ');
    case kHostKeyEnd:
        return special(juce::KeyPress::endKey);
    case kHostKeyHome:
        return special(juce::KeyPress::homeKey);
    case kHostKeyLeft:
        return special(juce::KeyPress::leftKey);
    case kHostKeyUp:
        return special(juce::KeyPress::upKey);
    case kHostKeyRight:
        return special(juce::KeyPress::rightKey);
    case kHostKeyDown:
        return special(juce::KeyPress::downKey);
    case kHostKeyPageUp:
        return special(juce::KeyPress::pageUpKey);
    case kHostKeyPageDown:
        return special(juce::KeyPress::pageDownKey);
    case kHostKeyInsert:
        return special(juce::KeyPress::insertKey);
    case kHostKeyDelete:
        return special(juce::KeyPress::deleteKey);
    default:
        break;
    }
    if (inKeyCode != 0 || inKey < 0x20 || inKey == 0x7F)
        return {};
    return {static_cast<int>(inKey), modifiers, static_cast<juce::juce_wchar>(inKey)};
}

std::uintptr_t WindowOf(const juce::ComponentPeer& inPeer)
{
    return reinterpret_cast<std::uintptr_t>(inPeer.getNativeHandle());
}

IPtr<Linux::IRunLoop> QueryRunLoop(IPlugFrame* inFrame)
{
    void* runLoop = nullptr;
    if (inFrame == nullptr || inFrame->queryInterface(Linux::IRunLoop::iid, &runLoop) != kResultOk)
        return nullptr;
    // queryInterface handed over a reference of its own.
    return owned(static_cast<Linux::IRunLoop*>(runLoop));
}
}

// The editor's window keeps the keyboard only while one of its text fields has the focus, or a menu or dialog
// of the editor is open (keys move through a menu). A click takes it from the host only for those (see
// X11Window::GiveBackFocus); once neither holds any more, it goes back to the window that had it. A field holds the
// keyboard until a press elsewhere in the editor (a knob, a button, an empty spot: the framework would leave the
// field focused, as none of them takes the keys), or Return or Escape in a one-line field once the field has
// done what it does with them, or the field is hidden.
class JucedBaseView::KeyboardFocus : public juce::FocusChangeListener,
                                     public juce::MouseListener,
                                     public juce::TextEditor::Listener,
                                     private juce::AsyncUpdater
{
public:
    explicit KeyboardFocus(JucedBaseView& inView) : mView(inView)
    {
        juce::Desktop::getInstance().addFocusChangeListener(this);
        mView.addMouseListener(this, true);
    }

    ~KeyboardFocus() override
    {
        if (mField != nullptr)
            mField->removeListener(this);
        mView.removeMouseListener(this);
        juce::Desktop::getInstance().removeFocusChangeListener(this);
    }

    KeyboardFocus(const KeyboardFocus&) = delete;
    KeyboardFocus& operator=(const KeyboardFocus&) = delete;

    void globalFocusChanged(juce::Component* inFocused) override
    {
        Watch(inFocused);
        Check();
    }

    void mouseDown(const juce::MouseEvent& inEvent) override
    {
        juce::Component* field = mView.FocusedTextField();
        if (field != nullptr && inEvent.originalComponent != field && !field->isParentOf(inEvent.originalComponent))
            LetGo(*field);
    }

    void mouseUp(const juce::MouseEvent& /*inEvent*/) override { Check(); }

    // The field's own listeners hear the key first; the field lets go afterwards.
    void textEditorReturnKeyPressed(juce::TextEditor& /*inEditor*/) override { triggerAsyncUpdate(); }
    void textEditorEscapeKeyPressed(juce::TextEditor& /*inEditor*/) override { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override
    {
        if (mField != nullptr && mField->hasKeyboardFocus(false))
            LetGo(*mField);
    }

    // The one-line field of the editor that has the focus is listened to for Return and Escape.
    void Watch(juce::Component* inFocused)
    {
        auto* field = dynamic_cast<juce::TextEditor*>(inFocused);
        if (field != nullptr && (!mView.isParentOf(field) || field->isMultiLine()))
            field = nullptr;
        if (field == mField.getComponent())
            return;
        if (mField != nullptr)
            mField->removeListener(this);
        mField = field;
        if (field != nullptr)
            field->addListener(this);
    }

    static void LetGo(juce::Component& ioField)
    {
        try
        {
            // The focus change reaches globalFocusChanged, which gives the X focus back.
            ioField.giveAwayKeyboardFocus();
        }
        catch (...)
        {
            CLog::LogError(kCategory, "a text field of the editor could not let go of the keyboard");
        }
    }

    void Check()
    {
        try
        {
            const juce::ComponentPeer* peer = mView.getPeer();
            if (peer != nullptr && mView.FocusedTextField() == nullptr &&
                juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0)
                X11Window::GiveBackFocus(WindowOf(*peer));
        }
        catch (...)
        {
            CLog::LogError(kCategory, "the editor could not give the keyboard focus back");
        }
    }

    JucedBaseView& mView;
    juce::Component::SafePointer<juce::TextEditor> mField;
};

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
    mKeyboardFocus = std::make_unique<KeyboardFocus>(*this);
}

JucedBaseView::~JucedBaseView()
{
    LetGoOfRunLoop();
    TakeOffDesktop();
    mKeyboardFocus.reset();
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

tresult PLUGIN_API JucedBaseView::onKeyDown(char16 inKey, int16 inKeyCode, int16 inModifiers)
{
    try
    {
        juce::ComponentPeer* peer = getPeer();
        const juce::KeyPress press = HostKeyPress(inKey, inKeyCode, inModifiers);
        if (peer == nullptr || FocusedTextField() == nullptr || !press.isValid())
            return kResultFalse;
        return peer->handleKeyPress(press) ? kResultTrue : kResultFalse;
    }
    catch (...)
    {
        CLog::LogError(kCategory, "JucedBaseView::onKeyDown: exception");
    }
    return kResultFalse;
}

tresult PLUGIN_API JucedBaseView::onKeyUp(char16 inKey, int16 inKeyCode, int16 inModifiers)
{
    // The field took the key when it went down.
    const bool taken =
        getPeer() != nullptr && FocusedTextField() != nullptr && HostKeyPress(inKey, inKeyCode, inModifiers).isValid();
    return taken ? kResultTrue : kResultFalse;
}

juce::Component* JucedBaseView::FocusedTextField() const
{
    juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || !isParentOf(focused) || dynamic_cast<juce::TextInputTarget*>(focused) == nullptr)
        return nullptr;
    return focused;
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
    if (const juce::ComponentPeer* peer = getPeer())
        X11Window::GiveBackFocus(WindowOf(*peer));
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
