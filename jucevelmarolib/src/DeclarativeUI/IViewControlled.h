#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/IParameterController.h"
#include "jucevelmarolib/src/DeclarativeUI/IParameterControllerGenerator.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class SmartComponent;

// The parameter side of a bound widget: one controller per parameter, ordered by id, each with a notify
// flag, and the selected entry. "Index" means a position in that order.
class IViewControlled
{
public:
    // Binds the ids (the first one notified) and, with an owner, registers the signal and slots into it.
    // Throws CException without a generator or ids.
    IViewControlled(IParameterControllerGenerator* inGenerator, const std::vector<std::uint32_t>& inIds,
                    SmartComponent* inOwner);
    IViewControlled(IParameterControllerGenerator* inGenerator, std::uint32_t inId, SmartComponent* inOwner);
    virtual ~IViewControlled();
    IViewControlled(const IViewControlled&) = delete;
    IViewControlled& operator=(const IViewControlled&) = delete;

    // The widget shows the value of that parameter.
    virtual void UpdateView(std::uint32_t inParamId) = 0;
    virtual std::string GetParamName(std::uint32_t inParamId);
    virtual std::string GetValueText(std::uint32_t inParamId);
    // The value in the stream's default format.
    virtual std::string GetValueString(std::uint32_t inParamId);
    virtual float GetResetValue(std::uint32_t inParamId);
    virtual bool IsList(std::uint32_t inParamId);
    virtual std::vector<std::string> GetNotifiedNames();
    virtual std::vector<std::string> GetNotifiedValueTexts();
    virtual std::vector<float> GetNotifiedValues();
    virtual std::string GetTooltipName(std::uint32_t inParamId);
    // The controller that answers for the id: the selected entry's when one is selected, else the id's,
    // else the first. Throws CException for an entry without a controller.
    virtual IParameterController* GetParamId(std::uint32_t inParamId);
    // The controller bound to exactly that id, whatever entry is selected; null when none.
    IParameterController* FindController(std::uint32_t inParamId) const;
    virtual void SetNotifiedValues(float inValue, bool inNotify);
    virtual void SetValue(std::uint32_t inParamId, double inValue, bool inNotify);

    void Init(const std::vector<std::uint32_t>& inIds);
    // Rebinds to the ids and selects the old first entry's parameter when it is still bound, else index 0.
    void SetParameterIds(const std::vector<std::uint32_t>& inIds);
    // The macro controller.
    void InitParameterController(std::uint32_t inParamId);
    void SwitchParam(int inIndex);
    void SetControllerForIndex(int inIndex, int inOn);
    bool IsNotified(int inIndex) const;
    std::uint32_t GetParamIdByIndex(int inIndex) const;
    int GetIndexOfParamId(std::uint32_t inParamId) const;

    int GetCurrentIndex() const { return mCurrentIndex; }
    std::size_t GetParamCount() const { return mControllers.size(); }
    IParameterController* GetMacroController() const { return mMacroController.get(); }
    void SetTooltipName(const std::string& inName) { mTooltipName = inName; }
    bool IsParamTooltipEnabled() const { return mParamTooltipEnabled; }
    void SetParamTooltipEnabled(bool inEnabled) { mParamTooltipEnabled = inEnabled; }
    IParameterControllerGenerator* GetGenerator() const { return mGenerator; }
    SmartComponent* GetOwner() const { return mOwner; }

protected:
    // Binds nothing yet, for a view whose parameter list may be empty; Init binds later.
    IViewControlled(IParameterControllerGenerator* inGenerator, SmartComponent* inOwner)
        : mGenerator(inGenerator), mOwner(inOwner)
    {
    }

    SignalDouble mParameterValueChanged;

private:
    struct Entry
    {
        bool mNotified = false;
        std::unique_ptr<IParameterController> mController;
    };

    void RegisterInto(SmartComponent& ioOwner);
    std::map<std::uint32_t, Entry>::iterator FirstNotified();

    int mCurrentIndex = -1;
    std::map<std::uint32_t, Entry> mControllers;
    std::unique_ptr<IParameterController> mMacroController;
    std::string mTooltipName;
    bool mParamTooltipEnabled = true;
    IParameterControllerGenerator* mGenerator = nullptr;
    SmartComponent* mOwner = nullptr;
    // The owner's slots call into this object only while it lives (the owner part may outlive it).
    std::shared_ptr<int> mLifetime = std::make_shared<int>(0);
};
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
