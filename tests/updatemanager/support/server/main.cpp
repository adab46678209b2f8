// updater_test_server --routes <table> [--https [--certificate <pem> --key <key>]] [--journal <file>]: serves a
// route table (see ParseRouteTable) on 127.0.0.1 (https with the test server certificate unless another is
// given), prints "port <n>" on its first output line, journals each request as one line
// "<method> <target>\t<Name>: <value>\t..." to the journal file, and runs until SIGTERM, SIGINT or the end of
// its standard input. Routes with "hold=<bytes>" hold their bodies: the program prints "held <path>" when one
// is held, and the line "release" on its standard input lets every held body go on.
//
// updater_test_server --handshake-drip <milliseconds> | --unanswered-connect: instead of routes, a peer that never
// lets a connection get going (see StallingServers.h): a TLS handshake dripped a byte every <milliseconds> (the
// program prints "dripping" once a client's hello is answered), or a port whose connects never complete. It
// prints "port <n>" first and ends as above.
//
// updater_test_server --head-drip <milliseconds> [--https] | --head-value-drip <milliseconds> [--https] |
// --head-endless [--https]: a peer that takes the request and never ends the answer's head (see HeadDripServer), over
// TLS with the test server certificate when asked; it prints "port <n>", then "answering" once a request's answer has
// begun, and ends as above (closing a connection inside its head).
//
// --forge-confirm <installer>=<file> races an updater on this machine (see ConfirmForger): once the updater's
// confirm file arrives beside <installer>, the bytes of <file> and a confirm file vouching for them are renamed
// over both, and the program prints "forged <installer>" (or "forge failed: <reason>").

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/updatemanager/support/ConfirmForger.h"
#include "tests/updatemanager/support/LoopbackServer.h"
#include "tests/updatemanager/support/StallingServers.h"

namespace
{
using namespace lumbra_test::updater;

void Usage()
{
    std::cerr << "usage: updater_test_server --routes <table> [--https [--certificate <pem> --key <key>]] "
                 "[--journal <file>] [--forge-confirm <installer>=<file>]\n";
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Appends the entries after `written` to the journal file; answers the new count.
std::size_t WriteJournal(const LoopbackServer& server, const std::string& file, std::size_t written)
{
    const auto journal = server.Journal();
    if (file.empty() || journal.size() <= written)
        return journal.size();
    std::ofstream out(file, std::ios::app);
    for (std::size_t i = written; i < journal.size(); ++i)
    {
        out << journal[i].method << ' ' << journal[i].target;
        for (const auto& header : journal[i].headers)
            out << '\t' << header.name << ": " << header.value;
        out << '\n';
    }
    out.flush();
    return journal.size();
}

// Reads what standard input holds; "release" lines release every gate. True once the input has ended (or cannot
// be read).
bool ReadInput(std::string& pending, const std::vector<std::shared_ptr<BodyGate>>& gates)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0)
        return false;
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0)
        return true;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
    {
        if (pending.substr(0, end) == "release")
            for (const auto& gate : gates)
                gate->Release();
        pending.erase(0, end + 1);
    }
    return false;
}

// Says once how the forged-confirm race ended.
void ReportForged(const ConfirmForger* forger, const std::string& installer, bool& said)
{
    if (forger == nullptr || said)
        return;
    if (forger->Swapped())
        std::cout << "forged " << installer << std::endl;
    else if (!forger->Error().empty())
        std::cout << "forge failed: " << forger->Error() << std::endl;
    else
        return;
    said = true;
}

// Says "held <path>" once for each route whose body has come to be held.
void ReportHeld(const std::vector<std::pair<std::string, std::shared_ptr<BodyGate>>>& gates, std::vector<bool>& said)
{
    for (std::size_t i = 0; i < gates.size(); ++i)
    {
        const bool held = gates[i].second->IsHeld();
        if (held && !said[i])
            std::cout << "held " << gates[i].first << std::endl;
        said[i] = held;
    }
}

bool IsHeadMode(const char* mode)
{
    return std::strcmp(mode, "--head-drip") == 0 || std::strcmp(mode, "--head-value-drip") == 0 ||
           std::strcmp(mode, "--head-endless") == 0;
}

bool IsStallingMode(int argc, char** argv)
{
    return argc > 1 && (std::strcmp(argv[1], "--handshake-drip") == 0 ||
                        std::strcmp(argv[1], "--unanswered-connect") == 0 || IsHeadMode(argv[1]));
}

// The head modes' arguments after the first: the interval (for a drip) and "--https"; false when they are wrong.
bool ParseHeadMode(int argc, char** argv, HeadDripServer::Head& head, int& interval, bool& tls)
{
    head = std::strcmp(argv[1], "--head-drip") == 0         ? HeadDripServer::Head::Dripped
           : std::strcmp(argv[1], "--head-value-drip") == 0 ? HeadDripServer::Head::DrippedValue
                                                            : HeadDripServer::Head::Endless;
    int next = 2;
    interval = 0;
    if (head != HeadDripServer::Head::Endless)
    {
        if (argc < 3)
            return false;
        interval = std::atoi(argv[2]);
        next = 3;
    }
    tls = next < argc && std::strcmp(argv[next], "--https") == 0;
    return argc == next + (tls ? 1 : 0);
}

int RunStalling(int argc, char** argv)
{
    const bool drip = std::strcmp(argv[1], "--handshake-drip") == 0;
    const bool headMode = IsHeadMode(argv[1]);
    HeadDripServer::Head head = HeadDripServer::Head::Dripped;
    int headInterval = 0;
    bool tls = false;
    if (headMode ? !ParseHeadMode(argc, argv, head, headInterval, tls) : (drip && argc != 3) || (!drip && argc != 2))
    {
        std::cerr << "usage: updater_test_server --handshake-drip <milliseconds> | --unanswered-connect | "
                     "--head-drip <milliseconds> [--https] | --head-value-drip <milliseconds> [--https] | "
                     "--head-endless [--https]\n";
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::unique_ptr<HandshakeDripServer> dripping;
    std::unique_ptr<UnansweredPort> unanswered;
    std::unique_ptr<HeadDripServer> heads;
    if (headMode)
    {
        heads = std::make_unique<HeadDripServer>(head, std::chrono::milliseconds(headInterval), tls);
        std::cout << "port " << heads->Port() << std::endl;
    }
    else if (drip)
    {
        dripping = std::make_unique<HandshakeDripServer>(std::chrono::milliseconds(std::atoi(argv[2])));
        std::cout << "port " << dripping->Port() << std::endl;
    }
    else
    {
        unanswered = std::make_unique<UnansweredPort>();
        std::cout << "port " << unanswered->Port() << std::endl;
    }
    std::string pending;
    bool said = false;
    const timespec tick{0, 10 * 1000 * 1000};
    while (sigtimedwait(&stopSignals, nullptr, &tick) < 0 && !ReadInput(pending, {}))
    {
        if (dripping && !said && dripping->WaitUntilDripping(std::chrono::milliseconds(0)))
        {
            std::cout << "dripping" << std::endl;
            said = true;
        }
        if (heads && !said && heads->WaitUntilAnswering(std::chrono::milliseconds(0)))
        {
            std::cout << "answering" << std::endl;
            said = true;
        }
    }
    return 0;
}

int Run(int argc, char** argv)
{
    std::string routesFile;
    std::string journalFile;
    std::string forge;
    bool https = false;
    ServerCertificate certificate;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--https")
            https = true;
        else if (arg == "--routes" && i + 1 < argc)
            routesFile = argv[++i];
        else if (arg == "--journal" && i + 1 < argc)
            journalFile = argv[++i];
        else if (arg == "--forge-confirm" && i + 1 < argc)
            forge = argv[++i];
        else if (arg == "--certificate" && i + 1 < argc)
            certificate.certificateFile = argv[++i];
        else if (arg == "--key" && i + 1 < argc)
            certificate.privateKeyFile = argv[++i];
        else
        {
            Usage();
            return 2;
        }
    }
    // A certificate comes with its key, and only for https.
    const bool ownCertificate = !certificate.certificateFile.empty() || !certificate.privateKeyFile.empty();
    const auto equals = forge.find('=');
    if (routesFile.empty() ||
        (ownCertificate && (!https || certificate.certificateFile.empty() || certificate.privateKeyFile.empty())) ||
        (!forge.empty() && (equals == std::string::npos || equals == 0 || equals + 1 == forge.size())))
    {
        Usage();
        return 2;
    }

    std::ifstream in(routesFile, std::ios::binary);
    if (!in)
    {
        std::cerr << "cannot read " << routesFile << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::pair<std::string, Reply>> routes;
    std::string error;
    if (!ParseRouteTable(text.str(), FolderOf(routesFile), routes, error))
    {
        std::cerr << routesFile << ": " << error << "\n";
        return 1;
    }
    if (!journalFile.empty())
        std::ofstream(journalFile, std::ios::trunc).flush();
    std::unique_ptr<ConfirmForger> forger;
    const std::string forgedInstaller = forge.empty() ? std::string() : forge.substr(0, equals);
    if (!forge.empty())
    {
        std::ifstream forged(forge.substr(equals + 1), std::ios::binary);
        if (!forged)
        {
            std::cerr << "cannot read " << forge.substr(equals + 1) << "\n";
            return 1;
        }
        std::ostringstream bytes;
        bytes << forged.rdbuf();
        forger = std::make_unique<ConfirmForger>(forgedInstaller, bytes.str());
    }

    // Signals are taken by sigtimedwait below, never by a handler on a server thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (https && !ownCertificate)
        certificate = TestServerCertificate();
    LoopbackServer server(https ? LoopbackServer::Transport::Https : LoopbackServer::Transport::Http, certificate);
    std::vector<std::pair<std::string, std::shared_ptr<BodyGate>>> namedGates;
    std::vector<std::shared_ptr<BodyGate>> gates;
    for (auto& route : routes)
    {
        if (route.second.gate)
        {
            namedGates.emplace_back(route.first, route.second.gate);
            gates.push_back(route.second.gate);
        }
        server.SetRoute(route.first, std::move(route.second));
    }
    std::cout << "port " << server.Port() << std::endl;

    std::size_t written = 0;
    std::string pending;
    std::vector<bool> said(namedGates.size(), false);
    bool forgeSaid = false;
    const timespec tick{0, 10 * 1000 * 1000};
    while (sigtimedwait(&stopSignals, nullptr, &tick) < 0 && !ReadInput(pending, gates))
    {
        written = WriteJournal(server, journalFile, written);
        ReportHeld(namedGates, said);
        ReportForged(forger.get(), forgedInstaller, forgeSaid);
    }
    // Clients that are done have closed their connections by now; let their threads finish before the stop.
    server.WaitForConnectionsToEnd(std::chrono::seconds(2));
    WriteJournal(server, journalFile, written);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        return IsStallingMode(argc, argv) ? RunStalling(argc, argv) : Run(argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "updater_test_server: " << e.what() << "\n";
        return 1;
    }
}
