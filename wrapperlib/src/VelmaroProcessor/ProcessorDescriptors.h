#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/CSingleton.h"

namespace Velmaro::WrapperLib
{
// One sound-engine instance declared by the processor contents file.
struct ProcessorDescriptor
{
    // Full path of the engine library.
    std::string mProcessorLibPath;
    // The instance's name; empty only in the "not found" record.
    std::string mProcessorInstanceName;
    // Position in the table when the record was added.
    int32_t mProcessorId = 0;
};

// The process-wide table of engine instances. Filled once while the contents file is read (under the
// once-per-path loader's guard) and only read afterwards, so readers take no lock.
class ProcessorDescriptors : public CSingleton<ProcessorDescriptors>
{
public:
    ~ProcessorDescriptors() override = default;

    // Appends a record whose id is its position; refuses (false, logged) an empty path or name.
    bool AddDescriptor(const std::string& inLibPath, const std::string& inInstanceName);

    // The record at inIndex; the empty record (logged) when there is none.
    const ProcessorDescriptor& GetDescriptor(std::size_t inIndex) const;

    // The first record with exactly this instance name; the empty record when none has it.
    const ProcessorDescriptor& Contains(const std::string& inInstanceName) const;

    std::size_t GetSize() const { return mDescriptors.size(); }

    // One line per record: "ProcessorDescriptor idx<i> Type:<path> Name:<name> Id:<id>\n".
    std::string Dump() const;

private:
    friend class CSingleton<ProcessorDescriptors>;
    ProcessorDescriptors() = default;

    std::vector<ProcessorDescriptor> mDescriptors;
    const ProcessorDescriptor mEmpty{};
};
}
