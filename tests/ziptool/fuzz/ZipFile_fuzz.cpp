// libFuzzer target: reading archives must never crash, hang or allocate beyond the input, and whatever
// is read must survive a write and a second read unchanged.

#include "log/CException.h"
#include "ziptool/src/ZipFile.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Velmaro::zip::ZipFile zip;
    try
    {
        zip.Open(in);
    }
    catch (const Velmaro::CException&)
    {
        if (!zip.GetContents().empty() || !zip.GetDirectory().empty())
            std::abort(); // a refused archive leaves nothing behind
        return 0;
    }

    std::stringstream out;
    Velmaro::zip::ZipFile::Write(out, zip);
    std::istringstream again(out.str());
    Velmaro::zip::ZipFile reread;
    reread.Open(again); // throws (and fails the run) when our own output is refused
    if (reread.GetContents() != zip.GetContents())
        std::abort();
    return 0;
}
