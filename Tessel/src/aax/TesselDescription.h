#pragma once
// The AAX module's face to the host: the description it gives when scanned and its render procedure.

#include "platform/aax/AlgorithmContext.h"
#include "platform/aax/Descriptions.h"

// The module's export (C linkage): declares the one effect.
extern "C" __attribute__((visibility("default"))) Velmaro::Aax::Result
GetEffectDescriptions(Velmaro::Aax::ICollection* collection);

Velmaro::Aax::Result Tessel_GetPlugInDescription(Velmaro::Aax::IEffectDescriptor* descriptor);
Velmaro::Aax::Result Tessel_DescribeAlgorithmComponent(Velmaro::Aax::IComponentDescriptor* component);

// Renders the blocks of [first, last): on the host's audio thread; allocates nothing, takes no lock, logs only
// on the failure path. Every output channel of a record is written: rendered, copied (bypass) or zeroed.
void Tessel_ProcessContexts(Velmaro::Aax::AlgorithmContext* const* first, Velmaro::Aax::AlgorithmContext* const* last);
