// A loadable module with a skin image cache of its own: the test asks it for skin pictures, which queue for
// its decoder, and unloads it at once.

#include <exception>
#include <string>

#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/Resources.h"

// The pictures "strip_<n>.png" for n below inCount, found through the search folders of the data folder and
// module path given; how many are valid pictures, -1 when a call failed.
extern "C" __attribute__((visibility("default"))) int QueueSkinPictures(const char* inDataFolder,
                                                                        const char* inModulePath, int inCount)
{
    try
    {
        if (!Velmaro::Resources::GetInstance()->InitSearchFolders(inDataFolder, inModulePath))
            return -1;
        int valid = 0;
        for (int n = 0; n < inCount; ++n)
        {
            const std::string name = "strip_" + std::to_string(n) + ".png";
            if (Velmaro::JuceVelmaroLib::VelmaroImageManager::GetInstance()->GetImage(name, "").isValid())
                ++valid;
        }
        return valid;
    }
    catch (const std::exception&)
    {
        return -1;
    }
}
