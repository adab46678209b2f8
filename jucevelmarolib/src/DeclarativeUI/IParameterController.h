#pragma once

#include <string>
#include <vector>

#include "mappingtools/Mapping.h"

namespace juce
{
class Graphics;
}

namespace Velmaro::JuceVelmaroLib
{
// Reads and writes one plug-in parameter for a widget. Owned by the widget that asked for it.
class IParameterController
{
public:
    virtual ~IParameterController() = default;

    virtual float GetValue() = 0;
    // The current value of a data parameter.
    virtual std::string GetDataValue() = 0;
    virtual bool IsValid() = 0;
    virtual bool IsList() = 0;
    virtual int GetItemCount() = 0;
    virtual bool IsResetable() = 0;
    virtual float GetResetValue() = 0;
    virtual std::string GetName() = 0;
    // The current value as shown to the user.
    virtual std::string GetValueText() = 0;
    virtual std::string GetUnitName() = 0;
    virtual std::vector<std::string> GetItems() = 0;
    virtual MappingTools::Mapping GetMapping() = 0;
    virtual bool IsData() = 0;
    virtual int GetDataSize() = 0;
    // Bracket a user gesture.
    virtual bool BeginEdit() = 0;
    virtual bool EndEdit() = 0;
    virtual bool SelectForMidiLearn(bool inUnassign) = 0;
    virtual bool PaintMidiLearn(juce::Graphics& ioGraphics) = 0;
    // With inNotify the owning widget's view is updated for this parameter.
    virtual void SetValue(float inValue, bool inNotify) = 0;
    virtual void SetDataValue(const std::string& inData, int inFlags) = 0;
};
} // namespace Velmaro::JuceVelmaroLib
