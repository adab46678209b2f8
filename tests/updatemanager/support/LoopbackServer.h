#pragma once

// A scripted HTTP and HTTPS server on 127.0.0.1 for the updater's tests and end-to-end runs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lumbra_test::updater
{
struct Header
{
    std::string name;
    std::string value;
};

// One request as it arrived.
struct JournalEntry
{
    std::string method;
    std::string target;          // raw request target, path and query, not decoded
    std::vector<Header> headers; // in arrival order

    // The first header of that name (case-insensitive); empty when there is none.
    std::string HeaderValue(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// Paces a body from the test: the server sends the reply's first `holdAfter` body bytes, says it holds
// (WaitUntilHeld), and sends the rest only once the test releases it. Stopping the server abandons a held
// body (the connection closes). One gate serves every request of its route; each one holds until released.
class BodyGate
{
public:
    // Lets every held and later body of the route go on.
    void Release();
    // True once a body is held (and not released yet); false after `bound`.
    bool WaitUntilHeld(std::chrono::milliseconds bound) const;
    bool IsHeld() const;

    // Server side: marks the body held and waits for Release; false when abandoned.
    bool Hold();
    // The same, but back after `pause` while still held (Paused), so the server can keep the transfer going.
    enum class Wake
    {
        Released,
        Abandoned,
        Paused
    };
    Wake HoldFor(std::chrono::milliseconds pause);
    void Abandon();

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    bool mHeld = false;
    bool mReleased = false;
    bool mAbandoned = false;
};

// What a route answers. Defaults: 200 with the body and an exact Content-Length.
struct Reply
{
    int status = 200;
    std::vector<Header> headers; // sent as given (Content-Type, a hand-made Content-Range, ...)
    std::string body;

    // Exact: Content-Length is the body's (or the served part's) length. Omitted: no Content-Length; the body
    // is sent and the connection closed.
    enum class Length
    {
        Exact,
        Omitted
    };
    Length length = Length::Exact;

    // With honourRange, "Range: bytes=N-" (only that form) is answered 206 with
    // "Content-Range: bytes N-<size-1>/<size>" and the body from N, or 416 when N >= size (with
    // "Content-Range: bytes */<size>" unless rangeHeaderOn416 is false). Without it, Range is ignored.
    bool honourRange = false;
    bool rangeHeaderOn416 = true;

    // >= 0: Content-Length announces the full length, but only this many body bytes are sent before the
    // connection is closed (a short body).
    std::int64_t cutAfter = -1;

    // dripBytes > 0: the body goes out dripBytes at a time with dripDelay between pieces (a slow server).
    std::size_t dripBytes = 0;
    std::chrono::milliseconds dripDelay{0};
    // With a drip, the body's first dripFrom bytes go out at once (a server that slows down to a trickle).
    std::size_t dripFrom = 0;

    // With a gate, the body stops after holdAfter bytes until the gate is released (see BodyGate).
    std::shared_ptr<BodyGate> gate;
    std::size_t holdAfter = 0;
    // keepAliveBytes > 0: while held, keepAliveBytes of the rest go out every keepAliveDelay, so a client that
    // ends quiet or slow transfers stays in the transfer until the test releases it.
    std::size_t keepAliveBytes = 0;
    std::chrono::milliseconds keepAliveDelay{0};

    // Non-empty user: requests without "Authorization: Basic" for exactly user:password get 401.
    std::string basicUser;
    std::string basicPassword;
};

// A JSON body with "Content-Type: application/json".
Reply JsonReply(std::string json, int status = 200);
// A file served as "application/octet-stream" that honours Range (206, 416).
Reply FileReply(std::string content);
// An empty body with that status (404, 500, ...).
Reply StatusReply(int status);

// Test certificates (kept in tests/updatemanager/support/certs, found through LUMBRA_TEST_DATA_DIR).
struct ServerCertificate
{
    std::string certificateFile;
    std::string privateKeyFile;
};
std::string TestCaFile();                       // the CA tests trust
std::string UntrustedCaFile();                  // a CA tests never trust
ServerCertificate TestServerCertificate();      // 127.0.0.1, ::1, localhost; signed by the test CA
ServerCertificate UntrustedServerCertificate(); // 127.0.0.1, ::1, localhost; signed by the untrusted CA
ServerCertificate WrongHostServerCertificate(); // "other.invalid"; signed by the test CA

// A POCO HTTPServer on 127.0.0.1 with an ephemeral port, started by the constructor and stopped by the
// destructor. Routes match the request's raw path (target without "?query") exactly; unknown paths get 404.
// Every request, routed or not, is journalled before it is answered.
//
// Threads: the server answers on its own threads; routes and the journal may be read and changed from any
// thread. Every wait is bounded: WaitForRequests takes a time-out, and stopping ends slow drips, held bodies
// and open connections and returns once every server thread is done.
// Failures: a server that cannot start throws std::runtime_error from the constructor (a test then fails).
class LoopbackServer
{
public:
    enum class Transport
    {
        Http,
        Https
    };

    // Https uses TestServerCertificate.
    explicit LoopbackServer(Transport transport = Transport::Http);
    LoopbackServer(Transport transport, const ServerCertificate& certificate);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string BaseUrl() const;
    // BaseUrl() + target (target starts with "/").
    std::string Url(const std::string& target) const;

    void SetRoute(const std::string& path, Reply reply);
    // The gate of a route's reply; null when it has none or the route is unknown.
    std::shared_ptr<BodyGate> Gate(const std::string& path) const;
    void RemoveRoute(const std::string& path);
    void ClearRoutes();

    std::vector<JournalEntry> Journal() const;
    // What went wrong on a server thread other than a client going away (caught and kept there, never thrown
    // on); a test fails when it is not empty.
    std::vector<std::string> Faults() const;
    void ClearJournal();
    // Waits until the journal holds at least `count` requests; false after `timeout`.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until every connection has ended (its client gone and its server thread done with it); false after
    // `timeout`. Stopping the server ends open connections (their sockets are shut) and joins their threads.
    bool WaitForConnectionsToEnd(std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// A port on 127.0.0.1 that was bound and closed again: connecting to it is refused.
std::uint16_t ClosedLoopbackPort();

// Route table text for the server program, one route per line ("#" starts a comment line, blank lines are
// skipped):
//   <path> json <file>               JsonReply of the file's text
//   <path> file <file>               FileReply of the file's bytes
//   <path> status <code>             StatusReply(code)
// followed by options, each "name=value": status=<code> range=honour|ignore range416=total|none
// length=exact|omitted cut=<bytes> drip=<bytes>:<milliseconds> auth=<user>:<password> header=<Name>:<value>
// (header may repeat) hold=<bytes> (a BodyGate that holds the body after that many bytes)
// keepalive=<bytes>:<milliseconds> (while held, that much of the rest now and then). Relative files are taken
// from `folder`. False with a message naming the line in `error` on any fault; `routes` is then unchanged.
bool ParseRouteTable(const std::string& text, const std::string& folder,
                     std::vector<std::pair<std::string, Reply>>& routes, std::string& error);
} // namespace lumbra_test::updater
