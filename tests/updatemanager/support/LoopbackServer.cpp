#include "tests/updatemanager/support/LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/ThreadPool.h>

#include <sys/socket.h>

#include "tests/support/WaitUntil.h"

namespace lumbra_test::updater
{
namespace
{
// Case-insensitive compare for header names; the cast to unsigned char keeps std::tolower defined
// for bytes above 127.
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string CertificateFolder()
{
    // Throws rather than guessing a folder, so a test without the variable fails at once instead
    // of loading no certificate.
    const char* root = std::getenv("LUMBRA_TEST_DATA_DIR");
    if (root == nullptr || *root == '\0')
        throw std::runtime_error("LUMBRA_TEST_DATA_DIR is not set: the test certificates cannot be found");
    return std::string(root) + "/updatemanager/support/certs/";
}

bool AllDigits(const std::string& text)
{
    // The 18-digit cap keeps std::stoull and std::stoll from overflowing: 999999999999999999 is
    // below 2^63, about 9.22e18.
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "bytes=N-" only: other forms are answered as if there were no Range.
bool ParseOpenRange(const std::string& value, std::size_t& start)
{
    const std::string prefix = "bytes=";
    // The "+ 2" demands at least one digit and the trailing '-'; "bytes=0-99" fails on the last
    // character and "bytes=-5" fails the digit test below.
    if (value.size() < prefix.size() + 2 || value.compare(0, prefix.size(), prefix) != 0 || value.back() != '-')
        return false;
    // For "bytes=100-" this takes "100", the text between the prefix and the final '-'.
    const std::string digits = value.substr(prefix.size(), value.size() - prefix.size() - 1);
    if (!AllDigits(digits))
        return false;
    start = static_cast<std::size_t>(std::stoull(digits));
    return true;
}
} // namespace

void BodyGate::Release()
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        // Release is sticky: once set, every later Hold and HoldFor returns at once without
        // holding.
        mReleased = true;
        mHeld = false;
    }
    // Wakes both a server thread blocked in Hold and a test blocked in WaitUntilHeld.
    mChanged.notify_all();
}

bool BodyGate::WaitUntilHeld(std::chrono::milliseconds bound) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Returns at once when a body is already held; the predicate guards against spurious wake-ups.
    return mChanged.wait_for(lock, bound, [this] { return mHeld; });
}

bool BodyGate::IsHeld() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mHeld;
}

bool BodyGate::Hold()
{
    std::unique_lock<std::mutex> lock(mMutex);
    // A gate already released or abandoned passes straight through, so only the first requests
    // before Release are ever held.
    if (!mReleased && !mAbandoned)
    {
        mHeld = true;
        // Tells a waiting WaitUntilHeld that mHeld just became true.
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mReleased || mAbandoned; });
        mHeld = false;
    }
    // True after Release, false after Abandon, even when Abandon came before the body ever reached
    // the gate.
    return !mAbandoned;
}

BodyGate::Wake BodyGate::HoldFor(std::chrono::milliseconds pause)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mReleased && !mAbandoned)
    {
        mHeld = true;
        mChanged.notify_all();
        // On a time-out mHeld stays true, so the test still sees the body as held while the server
        // sends keep-alive bytes and calls again.
        if (!mChanged.wait_for(lock, pause, [this] { return mReleased || mAbandoned; }))
            return Wake::Paused;
        mHeld = false;
    }
    return mAbandoned ? Wake::Abandoned : Wake::Released;
}

void BodyGate::Abandon()
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mAbandoned = true;
    }
    mChanged.notify_all();
}

std::string JournalEntry::HeaderValue(const std::string& name) const
{
    // Linear scan in arrival order, so a repeated header yields its first value.
    for (const auto& header : headers)
        if (SameName(header.name, name))
            return header.value;
    return {};
}

bool JournalEntry::HasHeader(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return SameName(h.name, name); });
}

Reply JsonReply(std::string json, int status)
{
    Reply reply;
    reply.status = status;
    reply.headers.push_back({"Content-Type", "application/json"});
    reply.body = std::move(json);
    return reply;
}

Reply FileReply(std::string content)
{
    Reply reply;
    reply.headers.push_back({"Content-Type", "application/octet-stream"});
    reply.body = std::move(content);
    // Status is left at its default 200, which Handle requires before it serves a Range.
    reply.honourRange = true;
    return reply;
}

Reply StatusReply(int status)
{
    Reply reply;
    reply.status = status;
    return reply;
}

std::string TestCaFile()
{
    return CertificateFolder() + "test_ca.pem";
}

std::string UntrustedCaFile()
{
    return CertificateFolder() + "untrusted_ca.pem";
}

ServerCertificate TestServerCertificate()
{
    const std::string folder = CertificateFolder();
    return {folder + "test_server.pem", folder + "test_server.key"};
}

ServerCertificate UntrustedServerCertificate()
{
    const std::string folder = CertificateFolder();
    return {folder + "untrusted_server.pem", folder + "untrusted_server.key"};
}

ServerCertificate WrongHostServerCertificate()
{
    const std::string folder = CertificateFolder();
    return {folder + "wronghost_server.pem", folder + "wronghost_server.key"};
}

namespace
{
class TrackedConnection;

struct ServerState
{
    // Set once by the constructor and read afterwards by BaseUrl.
    LoopbackServer::Transport transport = LoopbackServer::Transport::Http;
    std::uint16_t port = 0;

    // Guards routes, journal, faults and gates; journalChanged waits on it.
    mutable std::mutex mutex;
    mutable std::condition_variable journalChanged;
    // Shared and never changed once set: a request copies the pointer, not a large body.
    std::map<std::string, std::shared_ptr<const Reply>> routes;
    // Every request in arrival order, including those answered 404 or 401.
    std::vector<JournalEntry> journal;

    // Ends drips at once when the server stops.
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    // Set only by the destructor; Pause and the gate branch of Handle read it under stopMutex.
    bool stopping = false;

    // Our own pool: its threads are joined before the routes and the journal go away.
    Poco::ThreadPool pool{2, 64};
    // A second handle to the listening socket, kept so the destructor can shut its receive side.
    Poco::Net::ServerSocket listener;
    std::unique_ptr<Poco::Net::TCPServer> server;

    // The connections being served, so that stopping can end them (a kept-alive connection
    // otherwise waits for its client's next request). A connection leaves before its socket is closed.
    std::mutex connectionMutex;
    std::set<TrackedConnection*> openConnections;
    // Set under connectionMutex by EndConnections, so a connection entering afterwards shuts its
    // own socket.
    bool endingConnections = false;
    void Enter(TrackedConnection* connection);
    void Leave(TrackedConnection* connection);
    // Only once the acceptor is joined: it may still hold (and free) the socket of a connection otherwise.
    void EndConnections();

    void Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void RecordFault(const std::string& what);
    std::vector<std::string> faults;
    // Weak so a route removed by the test does not keep its gate alive just for the server.
    std::vector<std::weak_ptr<BodyGate>> gates; // every gate a request met, abandoned when the server stops
    // Waits for `delay` unless the server stops first; false when it stops.
    bool Pause(std::chrono::milliseconds delay);
};

class RouteHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit RouteHandler(ServerState& impl) : mImpl(impl) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        // Nothing may leave a server thread: a client that went away is expected; anything else is recorded.
        try
        {
            // Handle has already journalled the request when it throws, so a failing answer is
            // still recorded.
            mImpl.Handle(request, response);
        }
        catch (const Poco::Net::NetException&)
        {
            // A failed write leaves the response in an unknown state, so the connection is not
            // reused.
            response.setKeepAlive(false);
        }
        catch (const Poco::IOException&)
        {
            response.setKeepAlive(false);
        }
        catch (const std::exception& e)
        {
            mImpl.RecordFault(e.what());
            response.setKeepAlive(false);
        }
        catch (...)
        {
            mImpl.RecordFault("unknown exception");
            response.setKeepAlive(false);
        }
    }

private:
    ServerState& mImpl;
};

class RouteHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit RouteHandlerFactory(ServerState& impl) : mImpl(impl) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        // POCO owns and deletes each handler after one request; all handlers share the ServerState
        // reference.
        return new RouteHandler(mImpl);
    }

private:
    ServerState& mImpl;
};

// POCO's HTTP connection, known to the server while it runs. The server is stopped by ending these connections
// and joining their threads, never through POCO's stop-all event: that event is unregistered by each connection
// on its own thread while the stopping thread walks it.
class TrackedConnection : public Poco::Net::HTTPServerConnection
{
public:
    TrackedConnection(const Poco::Net::StreamSocket& socket, const Poco::Net::HTTPServerParams::Ptr& params,
                      const Poco::Net::HTTPRequestHandlerFactory::Ptr& factory, ServerState& state)
        : Poco::Net::HTTPServerConnection(socket, params, factory), mState(state)
    {
    }

    void run() override
    {
        // Registered before serving, so EndConnections can shut this socket while run is blocked
        // on a read.
        mState.Enter(this);
        // Nothing may leave a server thread; a client that went away or a stopped server ends the connection.
        try
        {
            Poco::Net::HTTPServerConnection::run();
        }
        catch (const Poco::Net::NetException&)
        {
        }
        catch (const Poco::IOException&)
        {
        }
        catch (const std::exception& e)
        {
            mState.RecordFault(e.what());
        }
        catch (...)
        {
            mState.RecordFault("unknown exception");
        }
        // Deregistered before run returns, so no pointer to a connection about to be destroyed
        // stays in the set.
        mState.Leave(this);
    }

    // Only the socket is shut, never the TLS session the connection's thread uses: that thread then reads the end
    // of the stream (or fails to write) and finishes on its own.
    void ShutSocket() { ::shutdown(socket().impl()->sockfd(), SHUT_RDWR); }

private:
    ServerState& mState;
};

class TrackedConnectionFactory : public Poco::Net::TCPServerConnectionFactory
{
public:
    TrackedConnectionFactory(Poco::Net::HTTPServerParams::Ptr params, ServerState& state)
        : mParams(std::move(params)), mFactory(new RouteHandlerFactory(state)), mState(state)
    {
    }
    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override
    {
        // Every connection shares one params object and one handler factory, created once by this
        // factory.
        return new TrackedConnection(socket, mParams, mFactory, mState);
    }

private:
    Poco::Net::HTTPServerParams::Ptr mParams;
    Poco::Net::HTTPRequestHandlerFactory::Ptr mFactory;
    ServerState& mState;
};

bool Authorised(const Poco::Net::HTTPServerRequest& request, const Reply& reply)
{
    // An empty user turns authentication off for the route.
    if (reply.basicUser.empty())
        return true;
    try
    {
        if (!request.hasCredentials())
            return false;
        // Reading the credentials throws for a header that is not Basic or is malformed; the catch
        // below turns that into a refusal.
        const Poco::Net::HTTPBasicCredentials credentials(request);
        return credentials.getUsername() == reply.basicUser && credentials.getPassword() == reply.basicPassword;
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace

// Impl adds nothing; it gives the header's opaque type the layout of ServerState.
struct LoopbackServer::Impl : ServerState
{
};

void ServerState::RecordFault(const std::string& what)
{
    const std::lock_guard<std::mutex> lock(mutex);
    faults.push_back(what);
}

void ServerState::Enter(TrackedConnection* connection)
{
    const std::lock_guard<std::mutex> lock(connectionMutex);
    openConnections.insert(connection);
    // A connection taken from the queue while the server stops ends at once.
    if (endingConnections)
        connection->ShutSocket();
}

void ServerState::Leave(TrackedConnection* connection)
{
    const std::lock_guard<std::mutex> lock(connectionMutex);
    openConnections.erase(connection);
}

void ServerState::EndConnections()
{
    const std::lock_guard<std::mutex> lock(connectionMutex);
    // Under the same mutex as Enter, so each connection is shut either here or in Enter, never
    // missed.
    endingConnections = true;
    for (TrackedConnection* connection : openConnections)
        connection->ShutSocket();
}

bool ServerState::Pause(std::chrono::milliseconds delay)
{
    std::unique_lock<std::mutex> lock(stopMutex);
    // wait_for returns true when the predicate holds, so this returns false only when stopping;
    // with delay 0 it returns at once.
    return !stopSignal.wait_for(lock, delay, [this] { return stopping; });
}

void ServerState::Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    JournalEntry entry;
    entry.method = request.getMethod();
    entry.target = request.getURI();
    for (const auto& header : request)
        entry.headers.push_back({header.first, header.second});
    // "/a?x=1" routes as "/a"; the journal keeps the full target.
    const std::string path = entry.target.substr(0, entry.target.find('?'));

    std::shared_ptr<const Reply> route;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The entry is journalled and the gate recorded in one locked step, before any answer, so
        // a test woken by WaitForRequests can read the request right away.
        journal.push_back(entry);
        const auto found = routes.find(path);
        if (found != routes.end())
            route = found->second;
        if (route && route->gate)
            gates.push_back(route->gate);
    }
    journalChanged.notify_all();

    if (!route)
        route = std::make_shared<const Reply>(StatusReply(404));
    // Unknown paths are answered 404 first; a 404 carries no user, so it is never turned into 401.
    if (!Authorised(request, *route))
    {
        Reply refusal = StatusReply(401);
        refusal.headers.push_back({"WWW-Authenticate", "Basic realm=\"updater\""});
        route = std::make_shared<const Reply>(std::move(refusal));
    }
    const Reply& reply = *route;
    int status = reply.status;
    std::vector<Header> headers = reply.headers;

    // The part of the body this answer serves.
    std::size_t from = 0;
    std::size_t end = reply.body.size();
    std::size_t start = 0;
    const std::size_t size = reply.body.size();
    // Checks the route's own status, so a 401 refusal, a 404 or a route given another status never
    // serves a Range.
    if (reply.honourRange && reply.status == 200 && ParseOpenRange(entry.HeaderValue("Range"), start))
    {
        if (start >= size)
        {
            status = 416;
            if (reply.rangeHeaderOn416)
                headers.push_back({"Content-Range", "bytes */" + std::to_string(size)});
            end = 0;
        }
        else
        {
            status = 206;
            headers.push_back({"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(size - 1) +
                                                    "/" + std::to_string(size)});
            from = start;
        }
    }
    const std::size_t partSize = end - from;

    response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
    for (const auto& header : headers)
        response.add(header.name, header.value);
    std::size_t toSend = partSize;
    // With partSize 100 and cutAfter 40, toSend is 40 while Content-Length still says 100, giving
    // the client a short body.
    if (reply.cutAfter >= 0)
        toSend = std::min(partSize, static_cast<std::size_t>(reply.cutAfter));
    if (reply.length == Reply::Length::Exact)
        response.setContentLength64(static_cast<Poco::Int64>(partSize));
    // A short body or an undelimited one ends with the connection.
    if (toSend < partSize || reply.length == Reply::Length::Omitted)
        response.setKeepAlive(false);

    // Headers go out here; everything below writes body bytes only.
    std::ostream& out = response.send();
    const char* data = reply.body.data() + from;
    std::size_t sent = 0;
    if (reply.gate)
    {
        // The first part, then whatever the test decides.
        sent = std::min(toSend, reply.holdAfter);
        out.write(data, static_cast<std::streamsize>(sent));
        out.flush();
        bool stopped = false;
        {
            // The destructor sets stopping before it abandons gates, so a gate recorded after that
            // walk is caught here and never waits forever.
            const std::lock_guard<std::mutex> lock(stopMutex);
            stopped = stopping;
        }
        bool released = !stopped && out.good();
        if (released && reply.keepAliveBytes > 0)
        {
            BodyGate::Wake wake = BodyGate::Wake::Paused;
            // Each Paused wake sends one more piece; once the rest is sent, pieces are empty but
            // the loop still waits for Release or Abandon.
            while (released && (wake = reply.gate->HoldFor(reply.keepAliveDelay)) == BodyGate::Wake::Paused)
            {
                const std::size_t piece = std::min(reply.keepAliveBytes, toSend - sent);
                out.write(data + sent, static_cast<std::streamsize>(piece));
                out.flush();
                sent += piece;
                released = out.good();
            }
            // An abandoned gate or a failed write ends the body here.
            released = released && wake == BodyGate::Wake::Released;
        }
        else if (released)
        {
            released = reply.gate->Hold();
        }
        if (!released)
        {
            // The body is incomplete, so the connection cannot carry another request.
            response.setKeepAlive(false);
            return;
        }
    }
    if (reply.dripBytes == 0)
    {
        // Sends whatever follows the held prefix; without a gate, sent is 0 and the whole part
        // goes out.
        out.write(data + sent, static_cast<std::streamsize>(toSend - sent));
    }
    else
    {
        if (reply.dripFrom > sent)
        {
            // Example: dripFrom 1000 with toSend 600 sends all 600 at once and the loop below
            // sends nothing.
            const std::size_t at = std::min(toSend, reply.dripFrom);
            out.write(data + sent, static_cast<std::streamsize>(at - sent));
            out.flush();
            sent = at;
        }
        while (sent < toSend && out.good())
        {
            // Example: toSend 10 and dripBytes 4 send 4, 4 and 2 bytes, pausing dripDelay between
            // them but not after the last.
            const std::size_t piece = std::min(reply.dripBytes, toSend - sent);
            out.write(data + sent, static_cast<std::streamsize>(piece));
            out.flush();
            sent += piece;
            // Pause returns false only when the server stops, which cuts the drip short and closes
            // the connection.
            if (sent < toSend && !Pause(reply.dripDelay))
            {
                response.setKeepAlive(false);
                return;
            }
        }
    }
    out.flush();
}

LoopbackServer::LoopbackServer(Transport transport)
    : LoopbackServer(transport, transport == Transport::Https ? TestServerCertificate() : ServerCertificate{})
{
}

LoopbackServer::LoopbackServer(Transport transport, const ServerCertificate& certificate)
    : mImpl(std::make_unique<Impl>())
{
    mImpl->transport = transport;
    try
    {
        // Port 0 lets the system pick a free port, read back below.
        const Poco::Net::SocketAddress address("127.0.0.1", 0);
        std::unique_ptr<Poco::Net::ServerSocket> socket;
        if (transport == Transport::Https)
        {
            // Must come before the Context is built; VERIFY_NONE means the server asks no
            // certificate of its clients.
            Poco::Net::initializeSSL();
            const Poco::Net::Context::Ptr context =
                new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, certificate.privateKeyFile,
                                       certificate.certificateFile, "", Poco::Net::Context::VERIFY_NONE);
            socket = std::make_unique<Poco::Net::SecureServerSocket>(address, 64, context);
        }
        else
        {
            socket = std::make_unique<Poco::Net::ServerSocket>(address, 64);
        }
        mImpl->port = socket->address().port();
        // Copies the socket handle, so both share one underlying socket with the server.
        mImpl->listener = *socket;
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(32);
        params->setKeepAlive(true);
        // The TCPServer uses the state's own pool, so the destructor can join its threads.
        mImpl->server = std::make_unique<Poco::Net::TCPServer>(new TrackedConnectionFactory(params, *mImpl),
                                                               mImpl->pool, *socket, params);
        mImpl->server->start();
    }
    catch (const Poco::Exception& e)
    {
        // Callers catch only std::runtime_error, whose text keeps POCO's message.
        throw std::runtime_error("loopback server: " + e.displayText());
    }
}

LoopbackServer::~LoopbackServer()
{
    {
        const std::lock_guard<std::mutex> lock(mImpl->stopMutex);
        // Wakes drips in Pause and makes the gate branch of Handle refuse to hold.
        mImpl->stopping = true;
    }
    mImpl->stopSignal.notify_all();
    {
        const std::lock_guard<std::mutex> lock(mImpl->mutex);
        // Under mutex, so no request adds a gate while the walk runs; later ones see the stopping
        // flag instead.
        for (const auto& weak : mImpl->gates)
            if (const auto gate = weak.lock())
                gate->Abandon();
    }
    try
    {
        // Wakes the acceptor at once instead of at the end of its 250 ms poll; no connection is accepted after.
        mImpl->listener.impl()->shutdownReceive();
        mImpl->server->stop();
    }
    catch (const std::exception&)
    {
        // The acceptor is stopped all the same; the connections are ended and joined below.
    }
    // Runs only after stop has joined the acceptor, as the comment on EndConnections in
    // ServerState requires.
    mImpl->EndConnections();
    // Every connection, its handler and its destruction ran on these threads: after this nothing of the server
    // runs while the routes, the journal and the server itself go away.
    mImpl->pool.joinAll();
}

std::uint16_t LoopbackServer::Port() const
{
    return mImpl->port;
}

std::string LoopbackServer::BaseUrl() const
{
    // Uses the address literal, not a name, so the client connects exactly where the server
    // listens.
    return std::string(mImpl->transport == Transport::Https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(mImpl->port);
}

std::string LoopbackServer::Url(const std::string& target) const
{
    return BaseUrl() + target;
}

void LoopbackServer::SetRoute(const std::string& path, Reply reply)
{
    const std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Replaces any earlier reply for the path; requests already being answered keep the old one.
    mImpl->routes[path] = std::make_shared<const Reply>(std::move(reply));
}

std::shared_ptr<BodyGate> LoopbackServer::Gate(const std::string& path) const
{
    const std::lock_guard<std::mutex> lock(mImpl->mutex);
    const auto found = mImpl->routes.find(path);
    // Handy after ParseRouteTable, where the gate was created by the hold option rather than by
    // the test.
    return found == mImpl->routes.end() ? nullptr : found->second->gate;
}

void LoopbackServer::RemoveRoute(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(mImpl->mutex);
    mImpl->routes.erase(path);
}

void LoopbackServer::ClearRoutes()
{
    const std::lock_guard<std::mutex> lock(mImpl->mutex);
    mImpl->routes.clear();
}

std::vector<JournalEntry> LoopbackServer::Journal() const
{
    const std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Returns a copy, so the caller can read it while server threads keep appending.
    return mImpl->journal;
}

std::vector<std::string> LoopbackServer::Faults() const
{
    const std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->faults;
}

void LoopbackServer::ClearJournal()
{
    const std::lock_guard<std::mutex> lock(mImpl->mutex);
    // WaitForRequests counts from this point on, since it compares with the journal's current
    // size.
    mImpl->journal.clear();
}

bool LoopbackServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    // journalChanged is notified after every journalled request, so the count is rechecked each
    // time.
    return mImpl->journalChanged.wait_for(lock, timeout, [&] { return mImpl->journal.size() >= count; });
}

bool LoopbackServer::WaitForConnectionsToEnd(std::chrono::milliseconds timeout) const
{
    // Relies on the TCPServer's own count of connections, which drops as each connection finishes
    // on its thread.
    return WaitUntil([this] { return mImpl->server->currentConnections() == 0; }, timeout);
}

std::uint16_t ClosedLoopbackPort()
{
    // Binding port 0 yields a port that was free a moment ago; closing it leaves nothing listening
    // there.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    const std::uint16_t port = socket.address().port();
    socket.close();
    return port;
}

namespace
{
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    // Splits on any run of whitespace, so extra spaces or tabs between fields are harmless.
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

bool ReadWholeFile(const std::string& path, std::string& content)
{
    // Binary mode keeps the bytes of a served file unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
    return true;
}

// Splits "a:b" at its first ":"; false when there is none.
bool SplitPair(const std::string& text, std::string& first, std::string& second)
{
    // Only the first colon splits, so "auth=user:pa:ss" gives password "pa:ss".
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    first = text.substr(0, colon);
    second = text.substr(colon + 1);
    return true;
}

bool ParseStatus(const std::string& text, int& status)
{
    if (text.size() != 3 || !AllDigits(text))
        return false;
    status = std::stoi(text);
    // Exactly three digits and at least 100: "404" passes, "099" and "4040" fail.
    return status >= 100;
}

// One "name=value" option into `reply`; an error text when it is not understood.
std::string ApplyOption(const std::string& option, Reply& reply)
{
    const auto equals = option.find('=');
    if (equals == std::string::npos)
        return "option without '=': " + option;
    const std::string name = option.substr(0, equals);
    const std::string value = option.substr(equals + 1);
    std::string first;
    std::string second;
    // An invalid status value falls through the chain below and is reported as a bad option.
    if (name == "status" && ParseStatus(value, reply.status))
        return {};
    // Each branch accepts only its listed values; any other value lands in the final else.
    if (name == "range" && (value == "honour" || value == "ignore"))
        reply.honourRange = value == "honour";
    else if (name == "range416" && (value == "total" || value == "none"))
        reply.rangeHeaderOn416 = value == "total";
    else if (name == "length" && (value == "exact" || value == "omitted"))
        reply.length = value == "exact" ? Reply::Length::Exact : Reply::Length::Omitted;
    else if (name == "cut" && AllDigits(value))
        reply.cutAfter = std::stoll(value);
    else if (name == "drip" && SplitPair(value, first, second) && AllDigits(first) && AllDigits(second) &&
             std::stoull(first) > 0)
    {
        reply.dripBytes = static_cast<std::size_t>(std::stoull(first));
        reply.dripDelay = std::chrono::milliseconds(std::stoll(second));
    }
    else if (name == "auth" && SplitPair(value, first, second) && !first.empty())
    {
        reply.basicUser = first;
        reply.basicPassword = second;
    }
    else if (name == "header" && SplitPair(value, first, second) && !first.empty())
        reply.headers.push_back({first, second});
    else if (name == "hold" && AllDigits(value))
    {
        // Each hold option makes a fresh gate, reachable later through LoopbackServer::Gate for
        // that path.
        reply.gate = std::make_shared<BodyGate>();
        reply.holdAfter = static_cast<std::size_t>(std::stoull(value));
    }
    else if (name == "keepalive" && SplitPair(value, first, second) && AllDigits(first) && AllDigits(second) &&
             std::stoull(first) > 0)
    {
        reply.keepAliveBytes = static_cast<std::size_t>(std::stoull(first));
        reply.keepAliveDelay = std::chrono::milliseconds(std::stoll(second));
    }
    else
        return "bad option: " + option;
    return {};
}
} // namespace

bool ParseRouteTable(const std::string& text, const std::string& folder,
                     std::vector<std::pair<std::string, Reply>>& routes, std::string& error)
{
    // Parses into a local vector and moves it into routes only after the last line, so a failure
    // leaves routes as it was.
    std::vector<std::pair<std::string, Reply>> parsed;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);)
    {
        // Counts every line, blank and comment ones too, so the error names the line as it stands
        // in the text.
        ++number;
        const std::vector<std::string> words = Words(line);
        // A line is a comment only when its first word starts with '#'; a '#' later in the line is
        // just another word.
        if (words.empty() || words[0][0] == '#')
            continue;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (words.size() < 3)
            return fail("expected <path> <kind> <argument>");
        if (words[0][0] != '/')
            return fail("path does not start with '/': " + words[0]);
        Reply reply;
        const std::string& kind = words[1];
        const std::string& argument = words[2];
        if (kind == "json" || kind == "file")
        {
            // An absolute argument is used as is; "manifest.json" becomes folder +
            // "/manifest.json".
            const std::string file = argument[0] == '/' ? argument : folder + "/" + argument;
            std::string content;
            if (!ReadWholeFile(file, content))
                return fail("cannot read " + file);
            // Each kind gives its defaults first, so the options below override them; "status=503"
            // turns a json route into a 503 with that body.
            reply = kind == "json" ? JsonReply(std::move(content)) : FileReply(std::move(content));
        }
        else if (kind == "status")
        {
            int status = 0;
            if (!ParseStatus(argument, status))
                return fail("bad status: " + argument);
            reply = StatusReply(status);
        }
        else
        {
            return fail("unknown kind: " + kind);
        }
        for (std::size_t i = 3; i < words.size(); ++i)
        {
            const std::string why = ApplyOption(words[i], reply);
            if (!why.empty())
                return fail(why);
        }
        // A path listed twice yields two entries, in line order.
        parsed.emplace_back(words[0], std::move(reply));
    }
    routes = std::move(parsed);
    return true;
}
} // namespace lumbra_test::updater
