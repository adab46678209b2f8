#include "updatemanager/src/log/UpdateManagerLog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <mutex>

#include <boost/filesystem/operations.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/expressions/attr.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/utility/exception_handler.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <boost/make_shared.hpp>
#include <boost/phoenix/operator/comparison.hpp>
#include <boost/shared_ptr.hpp>

#include "log/PathTools.h"

namespace Velmaro::UpdateManager
{
namespace
{
namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace keywords = boost::log::keywords;

using FileSink = sinks::synchronous_sink<sinks::text_file_backend>;

constexpr std::uintmax_t kRotationSize = 2097152;
constexpr std::uintmax_t kCollectedSize = 262144;
constexpr std::size_t kChannelCount = 7;

const std::array<const char*, kChannelCount> kLabels = {
    "| app      | ", "| download | ", "| install  | ", "| internet | ",
    "| local    | ", "| resource | ", "| user     | ",
};

std::size_t ChannelIndex(Channel channel)
{
    const auto index = static_cast<std::size_t>(channel);
    return index < kChannelCount ? index : 0;
}

// Init and Shutdown may race with nothing but each other; the sink is the once-guard.
std::mutex& SinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

boost::shared_ptr<FileSink>& CurrentSink()
{
    static boost::shared_ptr<FileSink> sink;
    return sink;
}

void SwitchOff()
{
    logging::core::get()->set_logging_enabled(false);
}

// The sink opens its files by name with a blocking open that follows links: whatever stands under a log name
// in the folder must be a regular file of ours, or a FIFO there would hold the program at its first record.
bool OnlyRegularLogFiles(const boost::filesystem::path& folder)
{
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
    {
        const std::string name = entry->path().filename().string();
        if (name.rfind("updatemanager_", 0) != 0)
            continue;
        boost::system::error_code statusError;
        if (!boost::filesystem::is_regular_file(boost::filesystem::symlink_status(entry->path(), statusError)))
            return false;
    }
    return !error;
}

boost::shared_ptr<FileSink> MakeSink(const boost::filesystem::path& folder)
{
    auto backend = boost::make_shared<sinks::text_file_backend>(
        keywords::file_name = (folder / "updatemanager_%N.log").string(), keywords::rotation_size = kRotationSize,
        keywords::time_based_rotation = sinks::file::rotation_at_time_point(0, 0, 0),
        keywords::open_mode = std::ios::out | std::ios::app, keywords::auto_flush = true);
    backend->set_file_collector(sinks::file::make_collector(
        keywords::target = folder, keywords::max_size = kCollectedSize, keywords::min_free_space = 0));
    // Continue after the highest file number already there.
    backend->scan_for_files();

    auto sink = boost::make_shared<FileSink>(backend);
    sink->set_formatter(logging::parse_formatter("[%TimeStamp%]: %Channel% <%Severity%> %Message%"));
    // A record without a severity fails the comparison and is dropped.
    sink->set_filter(logging::expressions::attr<Severity>("Severity") >= logging::trivial::info);
    // A full disk or a vanished folder must not turn a log record into an exception at the caller.
    sink->set_exception_handler(logging::make_exception_suppressor());
    return sink;
}
} // namespace

boost::filesystem::path UpdateManagerLog::GetLogDirectory()
{
    std::string profile;
    if (!GetKnownFolderPath(KnownFolder::Profile, profile))
        return {};
    return boost::filesystem::path(profile) / "updatemanager" / "logs";
}

bool UpdateManagerLog::Init()
{
    const std::lock_guard<std::mutex> lock(SinkMutex());
    auto& current = CurrentSink();
    if (current)
        return true;

    try
    {
        const boost::filesystem::path folder = GetLogDirectory();
        boost::system::error_code error;
        if (!folder.empty())
            boost::filesystem::create_directories(folder, error);
        if (folder.empty() || error || !boost::filesystem::is_directory(folder, error) || !OnlyRegularLogFiles(folder))
        {
            SwitchOff();
            return false;
        }

        logging::register_simple_formatter_factory<Severity, char>("Severity");
        auto sink = MakeSink(folder);
        auto core = logging::core::get();
        core->set_exception_handler(logging::make_exception_suppressor());
        core->add_sink(sink);
        logging::add_common_attributes();
        core->set_logging_enabled(true);
        current = sink;
    }
    catch (const std::exception&)
    {
        SwitchOff();
        return false;
    }

    UPDATER_LOG(App, info) << "======================================";
    UPDATER_LOG(App, info) << "=     UPDATE MANAGER LOG INIT        =";
    boost::system::error_code error;
    const boost::filesystem::path here = boost::filesystem::current_path(error);
    UPDATER_LOG(App, info) << "Current directory: " << here;
    return true;
}

ChannelLogger& UpdateManagerLog::GetChannelLogger(Channel channel)
{
    // Made once, never destroyed: workers may still log while static objects are torn down at exit.
    static const std::array<ChannelLogger*, kChannelCount> loggers = [] {
        std::array<ChannelLogger*, kChannelCount> made{};
        for (std::size_t i = 0; i < kChannelCount; ++i)
            made[i] = new ChannelLogger(keywords::channel = std::string(kLabels[i])); // NOLINT: kept until exit
        return made;
    }();
    return *loggers[ChannelIndex(channel)];
}

const char* UpdateManagerLog::GetChannelLabel(Channel channel)
{
    return kLabels[ChannelIndex(channel)];
}

void UpdateManagerLog::Shutdown()
{
    const std::lock_guard<std::mutex> lock(SinkMutex());
    auto& current = CurrentSink();
    SwitchOff();
    if (!current)
        return;
    try
    {
        logging::core::get()->remove_sink(current);
        current->flush();
    }
    catch (const std::exception&)
    {
        // The sink goes anyway; its file is closed below.
    }
    current.reset();
}
} // namespace Velmaro::UpdateManager
