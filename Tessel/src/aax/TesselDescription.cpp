#include "Tessel/src/aax/TesselDescription.h"

extern "C" Velmaro::Aax::Result GetEffectDescriptions(Velmaro::Aax::ICollection* /*collection*/)
{
    return Velmaro::Aax::kErrorFailed;
}
