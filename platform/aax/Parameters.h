#pragma once
// Effect parameters as the AAX host sees them: an identifier, a name, a normalized value in [0, 1] with a taper
// mapping it to the real value, a display turning the real value into text, and the packet value the algorithm
// receives.
//
// Threads: values are atomics, read and written from the host's parameter, main and audio threads; everything
// else is set up once, before the parameter is shared.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/aax/AaxTypes.h"

namespace Velmaro::Aax
{
enum class ParameterType : int32_t
{
    kDiscrete = 0,
    kContinuous = 1
};

// Maps between a real value and [0, 1].
template <typename T>
class ITaper
{
public:
    virtual ~ITaper() = default;
    virtual double Normalize(T value) const = 0;
    virtual T Denormalize(double normalized) const = 0;
};

class BinaryTaper final : public ITaper<bool>
{
public:
    double Normalize(bool value) const override { return value ? 1.0 : 0.0; }
    bool Denormalize(double normalized) const override { return normalized >= 0.5; }
};

template <typename T>
class LinearTaper final : public ITaper<T>
{
public:
    LinearTaper(T inMin, T inMax) : mMin(inMin), mMax(inMax) {}
    double Normalize(T value) const override
    {
        if (mMax == mMin)
            return 0.0;
        return std::clamp((static_cast<double>(value) - mMin) / (static_cast<double>(mMax) - mMin), 0.0, 1.0);
    }
    T Denormalize(double normalized) const override
    {
        return static_cast<T>(mMin + std::clamp(normalized, 0.0, 1.0) * (static_cast<double>(mMax) - mMin));
    }

private:
    T mMin;
    T mMax;
};

// Turns a real value into the text the host shows.
template <typename T>
class IDisplay
{
public:
    virtual ~IDisplay() = default;
    virtual std::string ToText(T value) const = 0;
};

class BinaryDisplay final : public IDisplay<bool>
{
public:
    BinaryDisplay(std::string inFalseText, std::string inTrueText)
        : mFalseText(std::move(inFalseText)), mTrueText(std::move(inTrueText))
    {
    }
    std::string ToText(bool value) const override { return value ? mTrueText : mFalseText; }

private:
    std::string mFalseText;
    std::string mTrueText;
};

template <typename T>
class NumberDisplay final : public IDisplay<T>
{
public:
    explicit NumberDisplay(int32_t inDigits) : mDigits(std::clamp(inDigits, 0, 12)) {}
    std::string ToText(T value) const override
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", mDigits, static_cast<double>(value));
        return text;
    }

private:
    int32_t mDigits;
};

class IParameter
{
public:
    virtual ~IParameter() = default;
    virtual const char* Identifier() const = 0;
    virtual const std::string& Name() const = 0;
    virtual bool Automatable() const = 0;

    // In [0, 1]; a value outside is clamped, a NaN ignored.
    virtual double GetNormalizedValue() const = 0;
    virtual void SetNormalizedValue(double normalized) = 0;
    virtual double GetNormalizedDefaultValue() const = 0;
    // The current value as the display shows it.
    virtual std::string GetValueString() const = 0;

    virtual uint32_t GetNumberOfSteps() const = 0;
    virtual void SetNumberOfSteps(uint32_t steps) = 0;
    virtual ParameterType GetType() const = 0;
    virtual void SetType(ParameterType type) = 0;

    // The current value as the algorithm takes it in a packet (a 32-bit integer 0 or 1 for a switch, the plain
    // value for numbers): its size in bytes, and the bytes at out when room allows. Never allocates.
    virtual uint32_t GetPacketValue(void* out, uint32_t room) const = 0;
};

template <typename T>
class Parameter final : public IParameter
{
    static_assert(std::is_same_v<T, bool> || std::is_arithmetic_v<T>, "switches and numbers");

public:
    Parameter(const char* inIdentifier, const char* inName, T inDefault, std::unique_ptr<ITaper<T>> inTaper,
              std::unique_ptr<IDisplay<T>> inDisplay, bool inAutomatable)
        : mIdentifier(inIdentifier != nullptr ? inIdentifier : ""),
          mName(inName != nullptr ? inName : ""),
          mTaper(std::move(inTaper)),
          mDisplay(std::move(inDisplay)),
          mAutomatable(inAutomatable),
          mDefault(mTaper->Normalize(inDefault)),
          mValue(mDefault)
    {
    }

    const char* Identifier() const override { return mIdentifier.c_str(); }
    const std::string& Name() const override { return mName; }
    bool Automatable() const override { return mAutomatable; }

    double GetNormalizedValue() const override { return mValue.load(std::memory_order_relaxed); }
    void SetNormalizedValue(double normalized) override
    {
        if (!std::isnan(normalized))
            mValue.store(std::clamp(normalized, 0.0, 1.0), std::memory_order_relaxed);
    }
    double GetNormalizedDefaultValue() const override { return mDefault; }
    std::string GetValueString() const override { return mDisplay ? mDisplay->ToText(GetValue()) : std::string(); }

    uint32_t GetNumberOfSteps() const override { return mSteps; }
    void SetNumberOfSteps(uint32_t steps) override { mSteps = steps; }
    ParameterType GetType() const override { return mType; }
    void SetType(ParameterType type) override { mType = type; }

    uint32_t GetPacketValue(void* out, uint32_t room) const override
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            const int32_t packet = GetValue() ? 1 : 0;
            if (out != nullptr && room >= sizeof packet)
                std::memcpy(out, &packet, sizeof packet);
            return sizeof packet;
        }
        else
        {
            const T packet = GetValue();
            if (out != nullptr && room >= sizeof packet)
                std::memcpy(out, &packet, sizeof packet);
            return sizeof packet;
        }
    }

    T GetValue() const { return mTaper->Denormalize(GetNormalizedValue()); }

private:
    std::string mIdentifier;
    std::string mName;
    std::unique_ptr<ITaper<T>> mTaper;
    std::unique_ptr<IDisplay<T>> mDisplay;
    bool mAutomatable;
    double mDefault;
    std::atomic<double> mValue;
    uint32_t mSteps = 0;
    ParameterType mType = ParameterType::kContinuous;
};
} // namespace Velmaro::Aax
