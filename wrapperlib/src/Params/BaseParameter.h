#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "wrapperlib/src/Params/IParamListener.h"
#include "wrapperlib/src/Params/ParamInterface.h"

namespace Velmaro::WrapperLib
{
// A parameter object of the edit controller: id, item texts, current value and the listeners told of
// its changes. Listeners are not owned; one may be registered twice and is then called twice.
class BaseParameter : public ParamInterface
{
public:
    BaseParameter(uint32 id, bool isList, const std::vector<std::string>& items);
    ~BaseParameter() override = default;

    BaseParameter(const BaseParameter&) = delete;
    BaseParameter& operator=(const BaseParameter&) = delete;

    void AddListener(IParamListener* listener) override;
    // Removes the first occurrence; false and a warning when the listener is not registered.
    bool RemoveListener(IParamListener* listener) override;

    // Calls every listener, in registration order, with (id, GetValue(), token); returns how many.
    // The list may change meanwhile (a listener removing itself, another thread registering): the
    // listeners registered when the call began are the ones called.
    virtual int32 NotifyListeners(int32 token);
    virtual void AttachListener(IParamListener* listener) { AddListener(listener); }
    virtual void DetachListener(IParamListener* listener) { RemoveListener(listener); }
    // How a parameter object takes a new value; `mode` is the sender token.
    virtual void SetValue(const ParamValue& value, int32 mode) = 0;
    virtual uint32 GetId() const { return mId; }

    // Stores the value, lets SetValue apply it with the token, then tells every listener.
    void SetValueAndNotify(const ParamValue& value, int32 token);

    bool IsList() const { return mIsList; }
    const std::vector<std::string>& GetItems() const { return mItems; }
    std::size_t GetListenerCount() const;

protected:
    uint32 mId;
    bool mIsList;
    std::vector<std::string> mItems;
    ParamValue mValue;

private:
    mutable std::mutex mListenersMutex;
    std::vector<IParamListener*> mListeners;
};
}
