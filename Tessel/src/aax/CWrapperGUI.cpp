#include "Tessel/src/aax/CWrapperGUI.h"

#include <exception>

#include "Tessel/src/IFakeHost.h"
#include "Tessel/src/aax/Tessel_Parameters.h"
#include "log/CLog.h"

using namespace Velmaro;

namespace
{
// Runs an editor operation; an exception is logged and goes no further.
template <typename Body>
void GuiGuarded(const char* method, Body&& body) noexcept
{
    try
    {
        body();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", method, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("gui", method);
    }
}
} // namespace

Aax::EffectGUI* CWrapperGUI::Create()
{
    try
    {
        CLog::Log("gui", CLog::kDebug, "create gui aax callback");
        return new CWrapperGUI();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", "CWrapperGUI::Create", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("gui", "CWrapperGUI::Create");
    }
    return nullptr;
}

CWrapperGUI::CWrapperGUI()
{
    CLog::Log("gui", CLog::kDebug, "CWrapperGUI::CTOR");
}

CWrapperGUI::~CWrapperGUI()
{
    // The editor is not closed here: the host takes the view container away first.
    CLog::Log("gui", CLog::kDebug, "CWrapperGUI::DTOR");
    mHost = nullptr;
}

void CWrapperGUI::CreateViewContainer()
{
    GuiGuarded("CWrapperGUI::CreateViewContainer", [&] {
        CLog::Log("gui", CLog::kDebug, "CWrapperGUI::CreateViewContainer");
        // Fetched again for each view; an effect of another kind has no plug-in to show.
        const auto* parameters = dynamic_cast<const Tessel_Parameters*>(GetEffectParameters());
        mHost = parameters != nullptr ? parameters->GetHost() : nullptr;
        if (mHost != nullptr)
            mHost->OpenEditor(GetViewContainer());
    });
}

void CWrapperGUI::CreateViewContents()
{
    CLog::Log("gui", CLog::kDebug, "CWrapperGUI::CreateViewContents");
}

void CWrapperGUI::DeleteViewContainer()
{
    GuiGuarded("CWrapperGUI::DeleteViewContainer", [&] {
        CLog::Log("gui", CLog::kDebug, "CWrapperGUI::DeleteViewContainer");
        IFakeHost* host = mHost;
        // Without a view the editor is gone: size queries and the timer have nothing to reach until the next one.
        mHost = nullptr;
        if (host != nullptr)
            host->CloseEditor();
    });
}

Aax::Result CWrapperGUI::GetViewSize(Aax::Point* size)
{
    GuiGuarded("CWrapperGUI::GetViewSize", [&] {
        CLog::Log("gui", CLog::kDebug, "CWrapperGUI::GetViewSize");
        if (mHost != nullptr && size != nullptr)
            mHost->GetViewSize(size->horizontal, size->vertical);
    });
    return Aax::kSuccess;
}

Aax::Result CWrapperGUI::TimerWakeup()
{
    GuiGuarded("CWrapperGUI::TimerWakeup", [&] {
        if (mHost != nullptr)
            mHost->OnIdle();
    });
    return Aax::kSuccess;
}
