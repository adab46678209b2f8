/*
 * Keeps a parameter's listener list under a mutex and tells the listeners of value changes.
 * Registration and removal lock the list. Notification copies the list under the lock and calls
 * the copy unlocked, so a listener may add or remove listeners from inside its callback without
 * deadlocking. SetValueAndNotify stores the value, lets the subclass's SetValue apply it, then
 * notifies, in that order.
 */
#include "wrapperlib/src/Params/BaseParameter.h"

#include <algorithm>

#include "log/CLog.h"
#include "wrapperlib/src/Params/IParamManager.h"

namespace Velmaro::WrapperLib
{
BaseParameter::BaseParameter(uint32 id, bool isList, const std::vector<std::string>& items)
    : mId(id), mIsList(isList), mItems(items)
{
}

void BaseParameter::AddListener(IParamListener* listener)
{
    std::lock_guard<std::mutex> lock(mListenersMutex);
    mListeners.push_back(listener);
}

bool BaseParameter::RemoveListener(IParamListener* listener)
{
    {
        std::lock_guard<std::mutex> lock(mListenersMutex);
        const auto found = std::find(mListeners.begin(), mListeners.end(), listener);
        if (found != mListeners.end())
        {
            mListeners.erase(found);
            return true;
        }
    }
    // The warning is written after the lock has been released.
    CLog::Log("internal", CLog::kWarning, "could not find listener to remove ",
              LOG_WHERE("Velmaro::WrapperLib::BaseParameter::RemoveListener"));
    return false;
}

int32 BaseParameter::NotifyListeners(int32 token)
{
    std::vector<IParamListener*> listeners;
    {
        std::lock_guard<std::mutex> lock(mListenersMutex);
        listeners = mListeners;
    }
    const ParamValue& value = GetValue();
    for (IParamListener* listener : listeners)
    {
        // Null entries, which AddListener accepts without a check, are skipped here.
        if (listener != nullptr)
            listener->OnParamChanged(mId, value, token);
    }
    return static_cast<int32>(listeners.size());
}

void BaseParameter::SetValueAndNotify(const ParamValue& value, int32 token)
{
    // The value is written through GetValue() first, so both SetValue and the listeners, which
    // read GetValue(), see the new value.
    GetValue() = value;
    SetValue(value, token);
    NotifyListeners(token);
}

std::size_t BaseParameter::GetListenerCount() const
{
    std::lock_guard<std::mutex> lock(mListenersMutex);
    return mListeners.size();
}

ParamValue IParamManager::CopyParamValue(uint32 id)
{
    return GetParamInterface(id).GetValue();
}
}
