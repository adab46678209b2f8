/*
 * Binds a widget to one or more parameter controllers held in a map keyed by parameter id, so that
 * an "index" is a position in ascending id order. Each entry carries a notify flag, which picks
 * the controllers that SetNotifiedValues and the GetNotified* readers act on. mCurrentIndex picks
 * the one entry that GetParamId and the forwarding getters answer for. Slots registered on the
 * owning SmartComponent let skin signals switch the selection or change the flags; Guarded ties
 * each slot to mLifetime, so a slot fired after this object is gone does nothing.
 */
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <locale>
#include <sstream>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
namespace
{
// Source lines of the errors, part of their texts.
constexpr int kLineNoGenerator = 154;
constexpr int kLineNoIds = 157;
constexpr int kLineNoController = 206;

constexpr const char* kSlotMethod = "Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled slot";

// A slot body that runs only while its object lives and lets no exception escape into the emitter, which may
// be a GUI callback.
template <typename Call>
auto Guarded(const std::shared_ptr<int>& inLifetime, Call inCall)
{
    // Only a weak_ptr is captured, so the owner's slot does not keep mLifetime alive; once this
    // object is destroyed, lock-free expiry turns every call into a no-op.
    return [lifetime = std::weak_ptr<int>(inLifetime), inCall](auto&&... inArgs) {
        if (lifetime.expired())
            return;
        try
        {
            inCall(inArgs...);
        }
        catch (const std::exception& e)
        {
            LOG_CATCH("gui", kSlotMethod, e);
        }
    };
}
} // namespace

IViewControlled::IViewControlled(IParameterControllerGenerator* inGenerator, const std::vector<std::uint32_t>& inIds,
                                 SmartComponent* inOwner)
    : mGenerator(inGenerator), mOwner(inOwner)
{
    // Init runs before RegisterInto, so if Init throws, nothing is registered into the owner.
    Init(inIds);
    if (mOwner != nullptr)
        RegisterInto(*mOwner);
}

IViewControlled::IViewControlled(IParameterControllerGenerator* inGenerator, std::uint32_t inId,
                                 SmartComponent* inOwner)
    : IViewControlled(inGenerator, std::vector<std::uint32_t>{inId}, inOwner)
{
}

IViewControlled::~IViewControlled() = default;

void IViewControlled::RegisterInto(SmartComponent& ioOwner)
{
    // The owner receives a pointer to the member signal, so emissions made through this object
    // reach the owner's connections.
    ioOwner.RegisterSignal("ParameterValueChanged", kSignalDouble, &mParameterValueChanged);
    ioOwner.RegisterSlot("SwitchParam", kSignalInt,
                         SlotInt(Guarded(mLifetime, [this](int inIndex) { SwitchParam(inIndex); })));
    ioOwner.RegisterSlot("ResetParam", kSignalString, SlotString(Guarded(mLifetime, [this](const std::string&) {
                             // Passing 0 goes through GetParamId: while an entry is selected, its
                             // reset value is used and written to every notified controller.
                             SetNotifiedValues(GetResetValue(0), true);
                         })));
    ioOwner.RegisterSlot("Parameter_NotifyAll", kSignalVoid, SlotVoid(Guarded(mLifetime, [this] {
                             for (auto& entry : mControllers)
                                 entry.second.mNotified = true;
                         })));
    ioOwner.RegisterSlot("Parameter_NotifyFirst", kSignalVoid, SlotVoid(Guarded(mLifetime, [this] {
                             for (auto& entry : mControllers)
                                 entry.second.mNotified = false;
                             if (!mControllers.empty())
                                 mControllers.begin()->second.mNotified = true;
                         })));
    ioOwner.RegisterSlot(
        "Parameter_NotifyIdx", kSignalIntInt,
        SlotIntInt(Guarded(mLifetime, [this](int inIndex, int inOn) { SetControllerForIndex(inIndex, inOn); })));
}

void IViewControlled::Init(const std::vector<std::uint32_t>& inIds)
{
    const std::string componentName = mOwner != nullptr ? mOwner->getName().toStdString() : std::string();
    if (mGenerator == nullptr)
        throw CException("Init failed, ParameterController Generator is null for component " + componentName, __FILE__,
                         kLineNoGenerator);
    if (inIds.empty())
        throw CException("Init failed, no param id defined for component" + componentName, __FILE__, kLineNoIds);

    for (std::size_t k = 0; k < inIds.size(); ++k)
    {
        // Entries land in ascending id order, not input order: ids {7, 3} give index 0 = id 3 and
        // index 1 = id 7, and only id 7 is notified. Init adds to the existing entries, so
        // SetParameterIds clears the map before calling it.
        Entry& entry = mControllers[inIds[k]];
        entry.mNotified = k == 0;
        entry.mController.reset(mGenerator->CreateParameterController(inIds[k], mOwner, this));
    }
}

void IViewControlled::SetParameterIds(const std::vector<std::uint32_t>& inIds)
{
    const bool hadEntries = !mControllers.empty();
    // The map is ordered, so begin() is the lowest old id. If it is still bound, its new index is
    // kept: old {2, 5} and new {1, 2} give index 1; a missing id gives -1, which is logged and
    // raised to 0.
    const std::uint32_t firstId = hadEntries ? mControllers.begin()->first : kNoParamId;
    // While a send is in progress, old controllers are moved aside instead of destroyed; they are
    // freed only when the outermost SendScope ends, not while the send may still be using them.
    if (mSendDepth > 0)
        for (auto& entry : mControllers)
            mRetiredControllers.push_back(std::move(entry.second.mController));
    mControllers.clear();
    Init(inIds);
    int index = 0;
    if (hadEntries)
        index = std::max(GetIndexOfParamId(firstId), 0);
    SwitchParam(index);
}

IViewControlled::SendScope::SendScope(IViewControlled& ioView) : mView(ioView)
{
    ++mView.mSendDepth;
}

IViewControlled::SendScope::~SendScope()
{
    // Only the outermost scope frees the retired controllers, so nested sends share one list.
    if (--mView.mSendDepth == 0)
        mView.mRetiredControllers.clear();
}

void IViewControlled::InitParameterController(std::uint32_t inParamId)
{
    // Unlike Init, a null generator does not throw here; it leaves the macro controller null.
    mMacroController.reset(mGenerator != nullptr ? mGenerator->CreateParameterController(inParamId, mOwner, this)
                                                 : nullptr);
}

void IViewControlled::SwitchParam(int inIndex)
{
    if (mControllers.empty())
    {
        // An empty map only logs the miss and leaves the selection unchanged.
        GetParamIdByIndex(inIndex); // logs the miss
        return;
    }
    for (auto& entry : mControllers)
        entry.second.mNotified = false;
    // Clamped first, so that the selected entry is also the notified one.
    const int index = std::clamp(inIndex, 0, static_cast<int>(mControllers.size()) - 1);
    SetControllerForIndex(index, 1);
    mCurrentIndex = index;
    UpdateView(GetParamIdByIndex(mCurrentIndex));
}

void IViewControlled::SetControllerForIndex(int inIndex, int inOn)
{
    const std::uint32_t id = GetParamIdByIndex(inIndex);
    // An invalid index is logged and changes no flag, but the selection below is still recomputed.
    if (id != kNoParamId)
        mControllers[id].mNotified = inOn > 0;
    // Before the first selection, only the flag changes; SwitchParam sets the index itself.
    if (mCurrentIndex == -1)
        return;
    const auto first = FirstNotified();
    // Nothing notified: the selection stays as it is.
    if (first == mControllers.end())
        return;
    // The selection moves to the lowest-id notified entry, not necessarily to inIndex. With ids
    // {3, 7, 9}, 3 and 9 notified, turning off index 0 selects index 2 (id 9).
    mCurrentIndex = static_cast<int>(std::distance(mControllers.begin(), first));
    UpdateView(first->first);
}

std::map<std::uint32_t, IViewControlled::Entry>::iterator IViewControlled::FirstNotified()
{
    return std::find_if(mControllers.begin(), mControllers.end(),
                        [](const auto& inEntry) { return inEntry.second.mNotified; });
}

bool IViewControlled::IsNotified(int inIndex) const
{
    const std::uint32_t id = GetParamIdByIndex(inIndex);
    if (id == kNoParamId)
        return false;
    const auto found = mControllers.find(id);
    return found != mControllers.end() && found->second.mNotified;
}

std::uint32_t IViewControlled::GetParamIdByIndex(int inIndex) const
{
    if (inIndex >= 0 && static_cast<std::size_t>(inIndex) < mControllers.size())
        return std::next(mControllers.begin(), inIndex)->first;
    CLog::Log("gui", CLog::kError, "Cannot found index ", inIndex,
              " on the parameter controller list (size:", mControllers.size(), ")");
    return kNoParamId;
}

int IViewControlled::GetIndexOfParamId(std::uint32_t inParamId) const
{
    const auto found = mControllers.find(inParamId);
    if (found != mControllers.end())
        return static_cast<int>(std::distance(mControllers.begin(), found));
    CLog::Log("gui", CLog::kError, "Cannot found param id ", inParamId,
              " on the parameter controller list (size:", mControllers.size(), ")");
    return -1;
}

IParameterController* IViewControlled::GetParamId(std::uint32_t inParamId)
{
    std::uint32_t id = inParamId;
    // While an entry is selected, inParamId is ignored and the selected entry answers.
    if (mCurrentIndex != -1)
        id = GetParamIdByIndex(mCurrentIndex);
    auto found = mControllers.find(id);
    if (found == mControllers.end())
        found = mControllers.begin();
    if (found == mControllers.end() || found->second.mController == nullptr)
    {
        // Names the entry that lacks its controller, also when it stood in for the id asked.
        const std::uint32_t missing = found != mControllers.end() ? found->first : id;
        throw CException("An IViewControlled does not have its IParameterController param_id " +
                             std::to_string(missing),
                         __FILE__, kLineNoController);
    }
    return found->second.mController.get();
}

IParameterController* IViewControlled::FindController(std::uint32_t inParamId) const
{
    const auto found = mControllers.find(inParamId);
    return found != mControllers.end() ? found->second.mController.get() : nullptr;
}

std::string IViewControlled::GetParamName(std::uint32_t inParamId)
{
    return GetParamId(inParamId)->GetName();
}

std::string IViewControlled::GetValueText(std::uint32_t inParamId)
{
    return GetParamId(inParamId)->GetValueText();
}

std::string IViewControlled::GetValueString(std::uint32_t inParamId)
{
    std::ostringstream stream;
    // The classic locale writes '.' as the decimal point whatever the global locale, so 0.5
    // becomes "0.5". The default precision of 6 significant digits turns 1234567 into
    // "1.23457e+06".
    stream.imbue(std::locale::classic());
    stream << GetParamId(inParamId)->GetValue();
    return stream.str();
}

float IViewControlled::GetResetValue(std::uint32_t inParamId)
{
    return GetParamId(inParamId)->GetResetValue();
}

bool IViewControlled::IsList(std::uint32_t inParamId)
{
    return GetParamId(inParamId)->IsList();
}

std::vector<std::string> IViewControlled::GetNotifiedNames()
{
    std::vector<std::string> names;
    for (auto& [id, entry] : mControllers)
    {
        // Entries without a controller are skipped, and the names come in ascending id order.
        if (entry.mNotified && entry.mController != nullptr)
            names.push_back(entry.mController->GetName());
    }
    return names;
}

std::vector<std::string> IViewControlled::GetNotifiedValueTexts()
{
    std::vector<std::string> texts;
    for (auto& [id, entry] : mControllers)
    {
        if (entry.mNotified && entry.mController != nullptr)
            texts.push_back(entry.mController->GetValueText());
    }
    return texts;
}

std::vector<float> IViewControlled::GetNotifiedValues()
{
    std::vector<float> values;
    for (auto& [id, entry] : mControllers)
    {
        if (entry.mNotified && entry.mController != nullptr)
            values.push_back(entry.mController->GetValue());
    }
    return values;
}

std::string IViewControlled::GetTooltipName(std::uint32_t inParamId)
{
    // A name set through SetTooltipName overrides the parameter's own name.
    return !mTooltipName.empty() ? mTooltipName : GetParamName(inParamId);
}

void IViewControlled::SetNotifiedValues(float inValue, bool inNotify)
{
    for (auto& [id, entry] : mControllers)
    {
        // Every notified controller receives the same value, so a widget bound to several
        // parameters sets them all at once.
        if (entry.mNotified && entry.mController != nullptr)
            entry.mController->SetValue(inValue, inNotify);
    }
}

void IViewControlled::SetValue(std::uint32_t inParamId, double inValue, bool inNotify)
{
    // The double is narrowed to float. Because this goes through GetParamId, the selected entry's
    // controller gets the value whatever id is passed.
    GetParamId(inParamId)->SetValue(static_cast<float>(inValue), inNotify);
}
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
