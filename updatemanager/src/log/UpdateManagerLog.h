#pragma once

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>
#include <boost/log/trivial.hpp>

namespace Velmaro::UpdateManager
{
using Severity = boost::log::trivial::severity_level;
// Each channel's logger carries its fixed 13-character label as the "Channel" attribute.
using ChannelLogger = boost::log::sources::severity_channel_logger_mt<Severity, std::string>;

// Which part of the engine wrote a record. Labels in the file:
//   App "| app      | ", Download "| download | ", Install "| install  | ", Internet "| internet | ",
//   Local "| local    | ", Resources "| resource | ", User "| user     | " (defined, never written).
enum class Channel
{
    App,
    Download,
    Install,
    Internet,
    Local,
    Resources,
    User
};

// The update engine's own log: rotating files <profile>/updatemanager/logs/updatemanager_<N>.log
// ($HOME/updatemanager/logs here), one line per record:
//   "[<local time stamp>]: <channel label> <<severity>> <message>"
// (two blanks before "<", as every label ends in a blank). Only info and above are written. Files rotate at
// 2097152 bytes and daily at 00:00:00, are continued in append mode, and are collected in the same folder to
// a total of 262144 bytes; a new start continues after the highest existing file number.
//
// Threads: Init and Shutdown on one thread (the update manager's owner); the channel loggers are the
// thread-safe kind and the sink is synchronous, so records from the message thread, the download workers and
// the install thread never interleave within a line. The sink flushes every record: exec and early exits
// lose none.
// Failures: Init never throws. A log folder that cannot be found or made, or a sink that cannot be set up,
// switches logging off (records go nowhere) and Init answers false; a second Init adds nothing.
class UpdateManagerLog
{
public:
    // $HOME/updatemanager/logs (the profile folder of the known-folder layer); empty when no profile folder is
    // known.
    static boost::filesystem::path GetLogDirectory();

    // Creates the folder, installs the file sink, the severity names and the common attributes (line id,
    // time stamp, process id, thread id), then writes the banner on the app channel at info:
    //   "======================================", "=     UPDATE MANAGER LOG INIT        =",
    //   "Current directory: " + the current folder in double quotes ("&" escapes embedded quotes).
    // True when records go to the log file (also for a repeated call after a successful one).
    static bool Init();

    // The channel's logger, made on first use (thread-safe) and kept until the process ends.
    static ChannelLogger& GetChannelLogger(Channel channel);

    // The 13-character label of a channel, as written in the file.
    static const char* GetChannelLabel(Channel channel);

    // Flushes and removes the file sink, so that a following Init starts afresh (tests reopen the log in one
    // process; the updater itself never calls it). Logging is off until the next Init.
    static void Shutdown();
};
} // namespace Velmaro::UpdateManager

// Opens a record: UPDATER_LOG(Internet, error) << "Connection to server error:" << text;
#define UPDATER_LOG(channel, severity)                                                                            \
    BOOST_LOG_SEV(                                                                                                \
        ::Velmaro::UpdateManager::UpdateManagerLog::GetChannelLogger(::Velmaro::UpdateManager::Channel::channel), \
        ::boost::log::trivial::severity)
