/*
 * Creates a plug-in's component and edit controller from a factory and a class description, and
 * keeps both until they are released. getComponent creates them on its first call, and
 * getController only returns what that call made. A component that answers IEditController serves
 * as its own controller and is initialized and terminated once. Otherwise the controller class it
 * names is created and initialized separately. The destructor terminates and drops both.
 */
#include "standalonevst3/src/Vst3PluginLoader.h"

#include <exception>

#include "log/CLog.h"

namespace Velmaro::Standalone
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr const char* kGetComponent = "Velmaro::Standalone::Vst3PluginLoader::getComponent";
constexpr const char* kGetController = "Velmaro::Standalone::Vst3PluginLoader::getController";
constexpr const char* kCreateInstances = "Velmaro::Standalone::Vst3PluginLoader::CreateInstances";
constexpr const char* kDestructor = "Velmaro::Standalone::Vst3PluginLoader::~Vst3PluginLoader";
}

Vst3PluginLoader::Vst3PluginLoader(IPluginFactory* inFactory, const PClassInfo& inClassInfo, FUnknown* inHostContext)
    : mFactory(inFactory), mClassInfo(inClassInfo), mHostContext(inHostContext)
{
}

Vst3PluginLoader::~Vst3PluginLoader()
{
    try
    {
        LOG_AT("exit", CLog::kError, kDestructor);
        ReleaseInstances();
    }
    catch (...)
    {
        // A destructor lets nothing out.
    }
}

IComponent* Vst3PluginLoader::getComponent()
{
    // When creation made no component, the next call tries again.
    if (mComponent)
        return mComponent;
    if (!CreateInstances())
        LOG_AT("exit", CLog::kError, kGetComponent, "HOST error on widget creation");
    return mComponent;
}

IEditController* Vst3PluginLoader::getController()
{
    // Never creates anything: this stays null until getComponent has run.
    if (!mController)
        LOG_AT("exit", CLog::kError, kGetController, "HOST - no controller");
    return mController;
}

bool Vst3PluginLoader::CreateInstances()
{
    bool result = false;
    try
    {
        void* object = nullptr;
        // A null factory counts as a failed creation.
        const tresult created =
            mFactory != nullptr ? mFactory->createInstance(mClassInfo.cid, IComponent::iid, &object) : kResultFalse;
        if (created != kResultOk || object == nullptr)
        {
            CLog::LogError("init", "HOST Failed to create instance of PROCESSOR");
        }
        else
        {
            // owned adopts the reference createInstance returned, without adding one.
            mComponent = owned(static_cast<IComponent*>(object));
            result = mComponent->initialize(mHostContext) == kResultOk;

            void* self = nullptr;
            // The reference that queryInterface added is adopted by owned, and the shared object
            // is not initialized a second time.
            if (mComponent->queryInterface(IEditController::iid, &self) == kResultOk && self != nullptr)
            {
                mController = owned(static_cast<IEditController*>(self));
                mSingleComponent = true;
            }
            else
            {
                TUID controllerClass = {};
                // With no valid controller class, mController stays null and the result is the
                // component's initialize.
                if (mComponent->getControllerClassId(controllerClass) == kResultOk &&
                    FUID::fromTUID(controllerClass).isValid())
                {
                    void* controller = nullptr;
                    // mFactory cannot be null here, because the component came from it.
                    if (mFactory->createInstance(controllerClass, IEditController::iid, &controller) != kResultOk ||
                        controller == nullptr)
                    {
                        CLog::LogError("init", "HOST Failed to create instance of CONTROLLER");
                    }
                    else
                    {
                        mController = owned(static_cast<IEditController*>(controller));
                        result = mController->initialize(mHostContext) == kResultOk;
                    }
                }
            }
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("init", kCreateInstances, e);
        result = false;
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("init", kCreateInstances);
        result = false;
    }

    // These asserts only log: a missing controller does not change the result.
    CLog::AssertQuietly(mComponent != nullptr, "mComponent != NULL", __LINE__, __FILE__, "init");
    CLog::AssertQuietly(mController != nullptr, "mController != NULL", __LINE__, __FILE__, "init");
    // True needs a component and a successful initialize, but not a controller.
    return result && mComponent != nullptr;
}

void Vst3PluginLoader::ReleaseInstances()
{
    // Both are terminated before their references go.
    if (mComponent)
        mComponent->terminate();
    // A component that is its own controller was terminated once, through the component.
    if (mController && !mSingleComponent)
        mController->terminate();
    // Exactly the references taken: the creation's, and for a component that is its own controller the one of
    // its answer to IEditController.
    mComponent = nullptr;
    // Assigning null lets each reference go, and the flag is reset so that a later creation starts
    // over.
    mController = nullptr;
    mSingleComponent = false;
}
}
