/*
 * Keeps an atomic reference count that starts at 1 and deletes the frame on the last release. It
 * answers queryInterface with itself for FUnknown and IPlugFrame, and with the held run loop for
 * IRunLoop. resizeView turns the requested rectangle into a width and height for the view
 * container.
 */
#include "Tessel/src/vst3/CPlugFrame.h"

#include "log/CLog.h"

using namespace Steinberg;

CPlugFrame::CPlugFrame(Velmaro::Aax::IViewContainer* container, Linux::IRunLoop* runLoop)
    : mContainer(container), mRunLoop(runLoop)
{
    // The frame keeps its own reference, so the run loop lives at least as long as the frame; the
    // destructor drops that reference.
    if (mRunLoop != nullptr)
        mRunLoop->addRef();
}

CPlugFrame::~CPlugFrame()
{
    if (mRunLoop != nullptr)
        mRunLoop->release();
}

tresult PLUGIN_API CPlugFrame::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugFrame::iid))
    {
        addRef();
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    // Answers with the run loop, a separate object, and adds a reference on it so the caller's
    // later release is balanced.
    if (mRunLoop != nullptr && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
    {
        mRunLoop->addRef();
        *obj = mRunLoop;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CPlugFrame::addRef()
{
    return ++mRefCount;
}

uint32 PLUGIN_API CPlugFrame::release()
{
    // The destructor is protected, so only the final release can destroy the frame.
    const uint32 count = --mRefCount;
    if (count == 0)
        delete this;
    return count;
}

tresult PLUGIN_API CPlugFrame::resizeView(IPlugView* /*view*/, ViewRect* newSize)
{
    if (newSize == nullptr)
        return kInvalidArgument;
    // Rectangle to size: left 10 and right 810 give a width of 800.
    const int32 width = newSize->right - newSize->left;
    const int32 height = newSize->bottom - newSize->top;
    CLog::Log("gui", CLog::kInfo, "Plugin ask to resize width=", width, " height=", height);
    if (mContainer != nullptr)
    {
        Velmaro::Aax::Point size;
        size.vertical = static_cast<float>(height);
        size.horizontal = static_cast<float>(width);
        mContainer->SetViewSize(size);
    }
    // Reports success even without a container, so the view is never told that the resize went
    // nowhere.
    return kResultOk;
}
