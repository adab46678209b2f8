/*
 * Moves preset records to and from a single zip archive file. Export builds the whole archive in
 * memory, with one entry per bank/preset name, and hands the bytes to ReplaceFileWith together
 * with a check that reads the written file back. Import reads the file under the same size cap,
 * parses each entry as preset text, drops entries that fail to parse or fail the name check, and
 * returns the rest sorted. Both report problems through CLog: export returns false, and import
 * returns whatever records it could read.
 */
#include "jucevelmarolib/src/Preset/PresetExchange.h"

#include <exception>
#include <filesystem>
#include <istream>
#include <sstream>
#include <streambuf>
#include <system_error>

#include "basictools/StringReadBuffer.h"
#include "jucevelmarolib/src/Preset/PresetList.h"
#include "log/CLog.h"
#include "wrapperlib/src/VST3/Presets/PresetFiles.h"
#include "wrapperlib/src/VST3/Presets/PresetNames.h"
#include "ziptool/src/ZipFile.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

namespace fs = std::filesystem;

namespace
{
// Far above any real bank, far below what would strain memory.
constexpr std::size_t kMaxArchiveBytes = 256u * 1024u * 1024u;
} // namespace

// Returns false for a folder target, a bad name, an entry that can't be added, a failed build or a
// failed write or check; std::exception throws from these steps are caught and logged.
bool ExportPresetsToArchive(const std::string& inPath, const std::vector<PresetData>& inRecords)
{
    try
    {
        std::error_code error;
        const fs::file_status status = fs::status(inPath, error);
        if (fs::is_directory(status))
        {
            CLog::LogError("preset", "can not export onto a folder : ", inPath);
            return false;
        }
        // An existing file is only logged; the export still goes on.
        if (fs::exists(status))
            CLog::LogError("preset", "This file is already existing, delete it before exporting: ", inPath);

        zip::ZipFile archive;
        for (const PresetData& record : inRecords)
        {
            // One bad name aborts the whole export, so records after it are not written either.
            if (!CheckPresetNames(record, "export preset"))
                return false;
            const std::string entryName = record.mId.mBankName + "/" + record.mId.mPresetName;
            // Only the first record for a bank/preset pair is kept. Two records named "Bass/Init"
            // give one entry, built from the first.
            if (archive.GetContents().count(entryName) != 0)
                continue;
            std::istringstream data(PresetDataToArchiveText(record), std::ios::in | std::ios::binary);
            if (!archive.AddFile(entryName, data))
            {
                CLog::LogError("preset", "could not add ", record.GetIdString(), " to the archive ", inPath);
                return false;
            }
        }

        // Every failure up to this point returns before anything is written to inPath.
        std::ostringstream bytes(std::ios::out | std::ios::binary);
        archive.WriteTo(bytes);
        if (!bytes)
        {
            CLog::LogError("preset", "could not build the archive ", inPath);
            return false;
        }
        // The check compares the entries read back from the temporary file with the ones just
        // built, and its result decides what ReplaceFileWith reports.
        return ReplaceFileWith(inPath, bytes.str(), [&](const std::string& inTempPath) {
            std::string written;
            zip::ZipFile check;
            try
            {
                // If the read fails, check stays empty, so the comparison below fails for any
                // archive with entries.
                if (ReadWholeFile(inTempPath, kMaxArchiveBytes, written))
                {
                    std::istringstream in(written, std::ios::in | std::ios::binary);
                    check.Open(in);
                }
            }
            catch (const std::exception& e)
            {
                CLog::LogError("preset", "the archive written to ", inPath, " does not read back : ", e.what());
                return false;
            }
            if (check.GetContents() != archive.GetContents())
            {
                CLog::LogError("preset", "the archive written to ", inPath, " does not read back");
                return false;
            }
            return true;
        });
    }
    catch (const std::exception& e)
    {
        CLog::LogError("preset", "could not export presets to ", inPath, " : ", e.what());
        return false;
    }
}

std::vector<PresetData> ImportPresetsFromArchive(const std::string& inPath)
{
    std::vector<PresetData> records;
    std::error_code error;
    // The error_code overload makes a missing path give false instead of throwing.
    if (!fs::is_regular_file(inPath, error))
    {
        CLog::LogError("preset", "can only import regular files : ", inPath);
        return records;
    }
    zip::ZipFile archive;
    try
    {
        std::string bytes;
        if (!ReadWholeFile(inPath, kMaxArchiveBytes, bytes))
        {
            CLog::LogError("preset", "could not read the archive ", inPath);
            return records;
        }
        Velmaro::StringReadBuffer view(bytes);
        std::istream in(&view);
        archive.Open(in);
    }
    catch (const std::exception& e)
    {
        CLog::LogError("preset", "could not read the archive ", inPath, " : ", e.what());
        return records;
    }

    records.reserve(archive.GetContents().size());
    // The index is 1-based and counts entries in iteration order; it is used only in the log, so a
    // third entry that fails to parse is logged as "entry 3".
    size_t index = 0;
    for (const auto& entry : archive.GetContents())
    {
        ++index;
        PresetData record;
        try
        {
            ReadPresetDataArchiveText(record, entry.second);
        }
        catch (const std::exception& e)
        {
            CLog::LogError("preset", "Invalid preset : could not read entry ", index, " of the archive ", inPath, " : ",
                           e.what());
            continue;
        }
        if (!CheckPresetNames(record, "import preset"))
            continue;
        records.push_back(std::move(record));
    }
    SortPresets(records, false);
    return records;
}

} // namespace JuceVelmaroLib
} // namespace Velmaro
