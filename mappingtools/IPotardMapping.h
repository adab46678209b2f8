#pragma once

#include <string>

namespace Velmaro::MappingTools
{
// A knob curve: Map turns a knob position 0..1 into a curve value 0..1, InverseMap undoes it.
// Curves are immutable once built and are owned by the process-wide cache of PotardMappingUtils,
// so they are never destroyed through this interface (hence the protected destructor).
class IPotardMapping
{
public:
    virtual float Map(float position) const = 0;
    virtual float InverseMap(float value) const = 0;

    // The full tag the curve was made from, e.g. "Exp(3)".
    const std::string& GetName() const { return mName; }
    // The number between the parentheses of the tag (1 for "linear").
    float GetOrder() const { return mOrder; }

protected:
    IPotardMapping(std::string name, float order) : mName(std::move(name)), mOrder(order) {}
    ~IPotardMapping() = default;

    IPotardMapping(const IPotardMapping&) = delete;
    IPotardMapping& operator=(const IPotardMapping&) = delete;

private:
    std::string mName;
    float mOrder;
};
}
