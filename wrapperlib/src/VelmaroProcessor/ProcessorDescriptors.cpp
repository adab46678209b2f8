/*
 * Fills and reads the process-wide table of engine instances. AddDescriptor appends records whose
 * id is their position in the table. GetDescriptor and Contains look records up and hand back the
 * shared empty record on a miss. Dump prints one line per record.
 */
#include "wrapperlib/src/VelmaroProcessor/ProcessorDescriptors.h"

#include <locale>
#include <sstream>

#include "log/CLog.h"

namespace Velmaro::WrapperLib
{
bool ProcessorDescriptors::AddDescriptor(const std::string& inLibPath, const std::string& inInstanceName)
{
    if (inLibPath.empty() || inInstanceName.empty())
    {
        CLog::LogError("description", "empty id or type of descriptor");
        return false;
    }
    ProcessorDescriptor descriptor;
    descriptor.mProcessorLibPath = inLibPath;
    descriptor.mProcessorInstanceName = inInstanceName;
    // The id is the index the record takes: the first record gets 0, the third gets 2.
    descriptor.mProcessorId = static_cast<int32_t>(mDescriptors.size());
    mDescriptors.push_back(std::move(descriptor));
    return true;
}

const ProcessorDescriptor& ProcessorDescriptors::GetDescriptor(std::size_t inIndex) const
{
    if (inIndex >= mDescriptors.size())
    {
        CLog::LogError("description", "parameter not found");
        // On a miss the caller gets a reference to mEmpty, whose instance name is empty, rather
        // than an exception.
        return mEmpty;
    }
    return mDescriptors[inIndex];
}

const ProcessorDescriptor& ProcessorDescriptors::Contains(const std::string& inInstanceName) const
{
    // A linear scan, so with duplicate names the earliest record wins.
    for (const ProcessorDescriptor& descriptor : mDescriptors)
    {
        if (descriptor.mProcessorInstanceName == inInstanceName)
            return descriptor;
    }
    return mEmpty;
}

std::string ProcessorDescriptors::Dump() const
{
    std::ostringstream text;
    // The classic locale keeps the numbers plain, with no grouping separators, whatever locale the
    // host set.
    text.imbue(std::locale::classic());
    for (std::size_t i = 0; i < mDescriptors.size(); ++i)
    {
        const ProcessorDescriptor& descriptor = mDescriptors[i];
        text << "ProcessorDescriptor idx" << i << " Type:" << descriptor.mProcessorLibPath
             << " Name:" << descriptor.mProcessorInstanceName << " Id:" << descriptor.mProcessorId << "\n";
    }
    return text.str();
}
}
