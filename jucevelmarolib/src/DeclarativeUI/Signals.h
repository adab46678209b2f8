#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "log/CLog.h"

// Named signals and slots, so that a skin can wire objects to each other by name: a registry of the signals
// an object emits, a registry of the callables it offers, and a connector that joins a signal to a slot of
// the same call signature.
namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
// The call signature of a registered signal or slot; only equal codes can be connected.
enum SignalType : int
{
    kSignalVoid = 0,
    kSignalInt = 1,
    kSignalIntInt = 2,
    kSignalString = 3,
    kSignalStringString = 4,
    kSignalStringInt = 5,
    kSignalDouble = 6,
    kSignalDoubleDouble = 7
};

using SignalVoid = boost::signals2::signal<void()>;
using SignalInt = boost::signals2::signal<void(int)>;
using SignalIntInt = boost::signals2::signal<void(int, int)>;
using SignalString = boost::signals2::signal<void(const std::string&)>;
using SignalStringString = boost::signals2::signal<void(const std::string&, const std::string&)>;
using SignalStringInt = boost::signals2::signal<void(const std::string&, int)>;
using SignalDouble = boost::signals2::signal<void(double)>;
using SignalDoubleDouble = boost::signals2::signal<void(double, double)>;

using SlotVoid = std::function<void()>;
using SlotInt = std::function<void(int)>;
using SlotIntInt = std::function<void(int, int)>;
using SlotString = std::function<void(const std::string&)>;
using SlotStringString = std::function<void(const std::string&, const std::string&)>;
using SlotStringInt = std::function<void(const std::string&, int)>;
using SlotDouble = std::function<void(double)>;
using SlotDoubleDouble = std::function<void(double, double)>;

// One registered name. In a Signals registry the content is a pointer to the owner's signal object (not
// owned); in a Slots registry it is a copy of the callable. The content must have the type its code names:
// extracting another type throws std::bad_any_cast.
struct RegistryEntry
{
    std::string mName;
    int mType = kSignalVoid;
    std::any mContent;
};

class Slots;
class SignalConnector;

// The signals an object can emit, by name. The first registration of a name is kept.
class Signals
{
public:
    Signals() = default;
    virtual ~Signals() = default;
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    void RegisterSignal(const std::string& inName, int inType, SignalVoid* inSignal) { Add(inName, inType, inSignal); }
    void RegisterSignal(const std::string& inName, int inType, SignalInt* inSignal) { Add(inName, inType, inSignal); }
    void RegisterSignal(const std::string& inName, int inType, SignalIntInt* inSignal)
    {
        Add(inName, inType, inSignal);
    }
    void RegisterSignal(const std::string& inName, int inType, SignalString* inSignal)
    {
        Add(inName, inType, inSignal);
    }
    void RegisterSignal(const std::string& inName, int inType, SignalStringString* inSignal)
    {
        Add(inName, inType, inSignal);
    }
    void RegisterSignal(const std::string& inName, int inType, SignalStringInt* inSignal)
    {
        Add(inName, inType, inSignal);
    }
    void RegisterSignal(const std::string& inName, int inType, SignalDouble* inSignal)
    {
        Add(inName, inType, inSignal);
    }
    void RegisterSignal(const std::string& inName, int inType, SignalDoubleDouble* inSignal)
    {
        Add(inName, inType, inSignal);
    }

    // A copy of the entry registered under exactly this name; false (and a warning) when there is none.
    bool GetSignal(const std::string& inName, RegistryEntry& outEntry) const
    {
        const auto found = mSignalTable.find(inName);
        if (found == mSignalTable.end())
        {
            CLog::Log("internal", CLog::kWarning,
                      CLogWhere{"Signals", 159, "Velmaro::JuceVelmaroLib::DeclarativeUI::Signals::GetSignal"},
                      "this signal is not registered: ", inName);
            return false;
        }
        outEntry = found->second;
        return true;
    }

    // Every registered entry, in name order.
    std::vector<RegistryEntry> GetSignals() const
    {
        std::vector<RegistryEntry> entries;
        entries.reserve(mSignalTable.size());
        for (const auto& entry : mSignalTable)
            entries.push_back(entry.second);
        return entries;
    }

private:
    friend class SignalConnector;

    // (source registry, signal name, destination registry, slot name); registries compare by address.
    struct ConnectionKey
    {
        const Signals* mSource;
        std::string mSignal;
        const Slots* mDestination;
        std::string mSlot;

        bool operator<(const ConnectionKey& inOther) const
        {
            if (mSource != inOther.mSource)
                return std::less<const Signals*>()(mSource, inOther.mSource);
            if (mSignal != inOther.mSignal)
                return mSignal < inOther.mSignal;
            if (mDestination != inOther.mDestination)
                return std::less<const Slots*>()(mDestination, inOther.mDestination);
            return mSlot < inOther.mSlot;
        }
    };

    template <typename Signal>
    void Add(const std::string& inName, int inType, Signal* inSignal)
    {
        if (mSignalTable.count(inName) != 0)
        {
            CLog::Log("internal", CLog::kWarning,
                      CLogWhere{"Signals", 136, "Velmaro::JuceVelmaroLib::DeclarativeUI::Signals::RegisterSignal"},
                      "signal is registered for the second time : ", inName);
            return;
        }
        mSignalTable.emplace(inName, RegistryEntry{inName, inType, std::any(inSignal)});
    }

    std::map<std::string, RegistryEntry> mSignalTable;
    // Handles only: destroying the table cuts nothing.
    std::map<ConnectionKey, boost::signals2::connection> mConnectionTable;
};

// The callables an object offers, by name. The first registration of a name is kept.
//
// Every connection made to a slot of this registry tracks the registry's lifetime: once the registry is
// destroyed, no emission reaches its callables, even when the signal outlives it.
class Slots
{
public:
    Slots() : mLifetime(this, [](Slots*) {}) {}
    virtual ~Slots() = default;
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;

    void RegisterSlot(const std::string& inName, int inType, SlotVoid inSlot)
    {
        Add(inName, inType, std::move(inSlot));
    }
    void RegisterSlot(const std::string& inName, int inType, SlotInt inSlot) { Add(inName, inType, std::move(inSlot)); }
    void RegisterSlot(const std::string& inName, int inType, SlotIntInt inSlot)
    {
        Add(inName, inType, std::move(inSlot));
    }
    void RegisterSlot(const std::string& inName, int inType, SlotString inSlot)
    {
        Add(inName, inType, std::move(inSlot));
    }
    void RegisterSlot(const std::string& inName, int inType, SlotStringString inSlot)
    {
        Add(inName, inType, std::move(inSlot));
    }
    void RegisterSlot(const std::string& inName, int inType, SlotStringInt inSlot)
    {
        Add(inName, inType, std::move(inSlot));
    }
    void RegisterSlot(const std::string& inName, int inType, SlotDouble inSlot)
    {
        Add(inName, inType, std::move(inSlot));
    }
    void RegisterSlot(const std::string& inName, int inType, SlotDoubleDouble inSlot)
    {
        Add(inName, inType, std::move(inSlot));
    }

    // A copy of the entry registered under exactly this name; false (and a warning) when there is none.
    bool GetSlot(const std::string& inName, RegistryEntry& outEntry) const
    {
        const auto found = mSlotTable.find(inName);
        if (found == mSlotTable.end())
        {
            CLog::Log("internal", CLog::kWarning,
                      CLogWhere{"Slots", 110, "Velmaro::JuceVelmaroLib::DeclarativeUI::Slots::GetSlot"},
                      "this slot is not registered: ", inName);
            return false;
        }
        outEntry = found->second;
        return true;
    }

    bool HasSlot(const std::string& inName) const { return mSlotTable.count(inName) != 0; }

private:
    friend class SignalConnector;

    template <typename Slot>
    void Add(const std::string& inName, int inType, Slot&& inSlot)
    {
        if (mSlotTable.count(inName) != 0)
        {
            CLog::Log("internal", CLog::kWarning,
                      CLogWhere{"Slots", 93, "Velmaro::JuceVelmaroLib::DeclarativeUI::Slots::RegisterSlot"},
                      "slot is registered for the second time : ", inName);
            return;
        }
        mSlotTable.emplace(inName, RegistryEntry{inName, inType, std::any(std::forward<Slot>(inSlot))});
    }

    std::map<std::string, RegistryEntry> mSlotTable;
    // Expires with the registry; connections track it (the deleter does nothing).
    std::shared_ptr<Slots> mLifetime;
};

// Connects named signals of one registry to named slots of another. Short-lived; owns neither registry.
class SignalConnector
{
public:
    SignalConnector(Signals& inSource, Slots& inDestination) : mSource(inSource), mDestination(inDestination) {}
    virtual ~SignalConnector() = default;

    // True when a new connection was made; every refusal is logged.
    bool Connect(const std::string& inSignalName, const std::string& inSlotName)
    {
        static constexpr const char* kMethod = "Velmaro::JuceVelmaroLib::DeclarativeUI::SignalConnector::Connect";
        RegistryEntry signal;
        RegistryEntry slot;
        // The slot is looked up only when the signal exists.
        if (!mSource.GetSignal(inSignalName, signal) || !mDestination.GetSlot(inSlotName, slot))
        {
            CLog::Log("description", CLog::kError, CLogWhere{"Signals", 185, kMethod},
                      "This signal or slot does not exist in this component");
            return false;
        }
        if (signal.mType != slot.mType)
        {
            CLog::Log("description", CLog::kError, CLogWhere{"Signals", 190, kMethod},
                      "This signal type is not compatible with this slot type");
            return false;
        }
        switch (signal.mType)
        {
        case kSignalVoid:
            return ConnectTyped<SignalVoid, SlotVoid>(mSource, mDestination, signal, slot);
        case kSignalInt:
            return ConnectTyped<SignalInt, SlotInt>(mSource, mDestination, signal, slot);
        case kSignalIntInt:
            return ConnectTyped<SignalIntInt, SlotIntInt>(mSource, mDestination, signal, slot);
        case kSignalString:
            return ConnectTyped<SignalString, SlotString>(mSource, mDestination, signal, slot);
        case kSignalStringString:
            return ConnectTyped<SignalStringString, SlotStringString>(mSource, mDestination, signal, slot);
        case kSignalStringInt:
            return ConnectTyped<SignalStringInt, SlotStringInt>(mSource, mDestination, signal, slot);
        case kSignalDouble:
            return ConnectTyped<SignalDouble, SlotDouble>(mSource, mDestination, signal, slot);
        case kSignalDoubleDouble:
            return ConnectTyped<SignalDoubleDouble, SlotDoubleDouble>(mSource, mDestination, signal, slot);
        default:
            CLog::Log("description", CLog::kError, CLogWhere{"Signals", 232, kMethod},
                      "This signal type does not exist");
            return false;
        }
    }

private:
    // Connects the slot at the back of the signal's list. Throws std::bad_any_cast when an entry's content
    // is not of the type its code names.
    template <typename Signal, typename Slot>
    static bool ConnectTyped(Signals& inSource, Slots& inDestination, const RegistryEntry& inSignalEntry,
                             const RegistryEntry& inSlotEntry)
    {
        Signal* signal = std::any_cast<Signal*>(inSignalEntry.mContent);
        if (signal == nullptr)
        {
            CLog::Log("internal", CLog::kError, "any_cast<boost::signals2::signal<??? *> failed ");
            return false;
        }
        Slot callable = std::any_cast<Slot>(inSlotEntry.mContent);
        if (!callable)
        {
            CLog::Log("internal", CLog::kError, "any_cast<boost::signals2::slot<??? *> failed ");
            return false;
        }
        Signals::ConnectionKey key{&inSource, inSignalEntry.mName, &inDestination, inSlotEntry.mName};
        const auto found = inSource.mConnectionTable.find(key);
        // A connection that ended with its slot registry does not count: a new registry may reuse the address.
        if (found != inSource.mConnectionTable.end() && found->second.connected())
        {
            CLog::Log("internal", CLog::kError, "connection already exists");
            return false;
        }
        typename Signal::slot_type slot(std::move(callable));
        slot.track_foreign(std::weak_ptr<Slots>(inDestination.mLifetime));
        inSource.mConnectionTable[std::move(key)] = signal->connect(slot, boost::signals2::at_back);
        return true;
    }

    Signals& mSource;
    Slots& mDestination;
};
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
