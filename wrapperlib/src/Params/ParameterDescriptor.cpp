/*
 * Sets a descriptor's defaults (float 0.5, saved in state and preset, sent to the processor) and
 * formats its binding for logs.
 */
#include "wrapperlib/src/Params/ParameterDescriptor.h"

#include <locale>
#include <sstream>

namespace Velmaro::WrapperLib
{
ParameterDescriptor::ParameterDescriptor()
{
    mData.SetFloat(0.5f);
    mFlags.set(kSavedInState);
    mFlags.set(kSavedInPreset);
    mFlags.set(kTransmittedToProcessor);
}

std::string ParameterDescriptor::Dump() const
{
    std::ostringstream text;
    // The classic locale keeps numbers free of grouping separators.
    text.imbue(std::locale::classic());
    text << "Name " << mName << " , Bind {" << mProcessorIndex << ", " << mProcessorParamName << ": "
         << mEngineParamIndex.Load() << "}";
    return text.str();
}
}
