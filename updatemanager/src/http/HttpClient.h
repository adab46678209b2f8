#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <boost/property_tree/ptree.hpp>

namespace Poco
{
class URI;
} // namespace Poco

namespace Poco::Net
{
class HTTPClientSession;
class HTTPResponse;
class SocketAddress;
class StreamSocket;
} // namespace Poco::Net

namespace Velmaro::UpdateManager
{
// Outcome of the current request. 2 is never produced.
enum class HttpClientState : int
{
    Idle = 0,             // idle or in progress; also a usable or refused answer whose body is not read yet
    Complete = 1,         // the body was read to its end
    ReadFailed = 3,       // the body stream broke before its end
    ConnectionFailed = 4, // no usable answer: refused URL, connection, TLS or send/receive failure
};

// Where a request is: what its network wait, if it stalls, is waiting for.
enum class HttpPhase : int
{
    Idle,
    NameLookup,
    Connect,
    TlsHandshake,
    Exchange, // the request goes out and the answer's head comes in
    Body,
};
// "name lookup", "connect", "TLS handshake", "request and answer head", "body", "" for Idle.
const char* PhaseName(HttpPhase phase);

// How a body that did not come whole (state 3) ended.
enum class BodyBreak : int
{
    None,     // the body came whole, or has not ended yet
    Ended,    // the connection ended or broke before the announced length
    TimedOut, // no byte came within the time-out
    Cut,      // Abort or the query's deadline ended it
};

// Turns a host name into the numeric address to connect to; throws when there is none. It runs on a helper thread
// that a stop or the time-out abandons, so it may block as long as it likes.
using NameLookup = std::function<std::string(const std::string& host)>;

// Which certificates an https connection trusts. Process-wide; sessions opened afterwards use it.
struct TlsTrust
{
    bool useSystemStore = true; // the system's CA store (/etc/ssl/certs)
    std::string caFile;         // one more PEM file of trusted CAs; empty = none
};

// URL rules, shared with the downloader:
// - A URL without a scheme ("host/path", "host:port/path") gets "https://" in front.
// - "https" (any case) connects with TLS, verifying the certificate chain and the host name.
// - "http" (any case) is allowed only when the host is a loopback address written as such (127.0.0.0/8 or
//   [::1]); any other plain-http URL is refused without connecting.
// - Every other scheme ("ftp", "file", ...) is refused.
enum class UrlVerdict
{
    Https,
    LoopbackHttp,
    PlainHttpRefused,
    UnsupportedScheme,
    Unparsable,
};
// The URL with its scheme made explicit (the "https://" rule above); the text is otherwise unchanged.
std::string WithDefaultScheme(const std::string& url);
// Classifies a URL after WithDefaultScheme; never throws.
UrlVerdict CheckUrl(const std::string& url);
// The URL as it may be logged: user information cut down to the user name (no ":" and no password).
// Text that does not parse is returned with everything between "://" and the last "@" before the host cut.
std::string MaskUrl(const std::string& url);

// Parses JSON text into `out` (Boost.PropertyTree). On a syntax error logs, on the internet channel at
// error, "Invalid json format Response" then "Error: " + the parser's message, and answers false. Never throws.
bool ParseJsonText(const std::string& text, boost::property_tree::ptree& out);

// The updater's only network component: one GET at a time over a connection kept open between requests to the
// same scheme, host and port, resumable with "Range: bytes=N-", its body copied in 8192-byte chunks into any
// output stream while byte counters and a progress fraction stay readable from other threads. Records go to
// the internet channel.
//
// Threads: one owning thread calls Request, IsReceiving, ReadChunk, GetJson, IsOk, GetState, GetBodyBreak,
// HasRestartedFromStart and ClearAbort; GetProgress, GetReceivedBytes, GetTotalSize, GetPhase and Abort may be called
// from any thread.
// Every network wait ends: the name lookup takes at most the time-out (10 s), so do connecting and the TLS handshake
// together, and so does each read (a body that sends nothing for that long has stalled and breaks off); an answer's
// head that brings more than kMaxHeadBytes before its end is refused; GetJson ends by kJsonDeadline, lookup,
// connect, handshake, head and body together, however slowly the server drips; Abort ends a running exchange at
// once, its lookup, connect and handshake included. A host given by name is looked up once for each new session on
// a helper thread: a wait that ends early leaves the lookup to finish there on its own.
// Failures: nothing throws out of this class. Refused URLs (see the rules above), unparsable URLs, connection,
// TLS and time-out failures give IsOk false and state 4, with one error record:
//   "Connection to server error:" + text (no blank after the colon) for failures while connecting or
//     exchanging (TLS verification failures included) and for URLs that do not parse; a lookup, connect or
//     handshake cut short says why: "the transfer was stopped", "no address for <host> within <ms> ms", "no
//     connection within <ms> ms", "no TLS connection within <ms> ms", "the query's deadline passed during the
//     connect" (or "... the name lookup", "... the TLS handshake"); a head too large says "the answer's head is
//     larger than 65536 bytes"; a head is whole only once its empty line has come: one that a stop or the deadline
//     cut short says so ("the transfer was stopped", "the query's deadline passed during the request and answer
//     head"), one the peer ended says "the connection ended inside the answer's head", whatever was parsed;
//     a body that did not come whole says where it ended (counts of this answer's body): "the connection ended after
//     <n> of <length> bytes of the answer's body" (with ": " + the error when it broke), or "no byte within <ms> ms
//     after <n> of <length> bytes of the answer's body"; a body an Abort or the deadline cut short logs nothing here
//     (whoever cut it says so);
//   "Refused plain http to a host that is not a loopback address: " + host;
//   "Unsupported URL scheme: " + scheme.
// An answer other than 200, 206 or a complete 416 gives IsOk false and state 0; a redirect is never followed and
// logs "Redirect not followed: " + status + " to " + the masked Location. No log record carries a
// password: "Authenticate with: " names the user only, URI dumps use MaskUrl, the Authorization header is
// dumped as "Authorization: ***".
class HttpClient
{
public:
    static constexpr std::int64_t kChunkSize = 8192;
    static constexpr std::int64_t kMaxJsonBytes = 1048576;
    // What the answer's head may bring in before its end (the reads that take it in may hold a little body too).
    static constexpr std::int64_t kMaxHeadBytes = 65536;
    // Connecting with the TLS handshake, and waiting for the next byte of a head or body.
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
    // The whole JSON query: connect, handshake, head and body together.
    static constexpr std::chrono::milliseconds kJsonDeadline{30000};

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends one GET and reads the answer's head. progress, state and the body counter restart at 0;
    // receivedBytes, contentLength and resumeOffset carry over until set again. With resumeOffset > 0 the
    // request carries exactly "Range: bytes=<offset>-".
    // - 200 to a ranged request: the server sent the whole resource. resumeOffset becomes 0 and
    //   HasRestartedFromStart answers true: the caller writes the body from the start of its output (never
    //   appends it).
    // - 206: the "Content-Range" start must equal resumeOffset; otherwise IsOk is false and the error
    //   "Bad response header: Content-Range: " + the header text is logged.
    // - 416: the total after the last "/" of "Content-Range" gives contentLength = total - resumeOffset and
    //   IsOk = (that is 0): the file on disk is already complete. No "/" or no header: IsOk false; a missing or
    //   unreadable header logs "Bad response header: Content-Range: " + its text (empty when missing).
    // - No Content-Length: contentLength is -1 and the body counts as read at once (state 1 on the first
    //   IsReceiving).
    // User information "user:password@" sends Basic credentials ("user@" alone: empty password).
    HttpClient& Request(const std::string& url);

    bool IsOk() const;
    HttpClientState GetState() const;
    // Any thread: where the current request is (Idle before the first and after a failure).
    HttpPhase GetPhase() const;
    // True after a 200 answered a ranged request (see Request).
    bool HasRestartedFromStart() const;

    // True while body bytes remain; otherwise ends the read (state 1 at the end or once contentLength bytes
    // are read, 3 when the stream broke: see GetBodyBreak) and answers false.
    bool IsReceiving();
    // How the current request's body ended when it did not come whole; None otherwise.
    BodyBreak GetBodyBreak() const;
    // Copies up to 8192 body bytes to `out` (a slow server holds the call until the chunk is whole, the body ends,
    // the time-out passes or Abort ends it); receivedBytes becomes out's write position (for a
    // file opened for appending, the file's size). Answers the number of bytes copied.
    std::int64_t ReadChunk(std::ostream& out);

    // Request, then the whole body into memory, then ParseJsonText. False when the answer is not usable, the
    // body did not arrive whole, the text is not JSON, or the body exceeds kMaxJsonBytes (announced or read):
    // the latter logs "Response too large: more than 1048576 bytes" at error and closes the connection.
    bool GetJson(const std::string& url, boost::property_tree::ptree& out);

    // receivedBytes / (resumeOffset + contentLength); 0 while that total is not positive.
    double GetProgress() const;
    std::int64_t GetReceivedBytes() const;
    // resumeOffset + contentLength.
    std::int64_t GetTotalSize() const;
    void SetResumeOffset(std::int64_t offset);

    // Time-out of connecting with the TLS handshake, and of each read (10 s unless set); tests shorten it.
    void SetTimeout(std::chrono::milliseconds timeout);
    // The deadline of GetJson (kJsonDeadline unless set); tests shorten it.
    void SetJsonDeadline(std::chrono::milliseconds deadline);

    // Any thread: ends the exchange under way at once (its socket is shut down), and every later one before it
    // connects, until ClearAbort. The request or body then fails like a broken connection.
    void Abort();
    // Owning thread: requests run again; a connection an abort broke is dropped.
    void ClearAbort();
    bool IsAborted() const;

    // Process-wide trust for https (tests trust their own CA only).
    static void SetTlsTrust(const TlsTrust& trust);
    static TlsTrust GetTlsTrust();
    // Process-wide: how host names are looked up (null: the system's resolver). Tests stand in a lookup of their own.
    static void SetNameLookup(NameLookup lookup);

private:
    struct Lookup;
    struct HeadBudget;

    // Shuts the armed socket down when a deadline passes or on Abort, from another thread. The owning thread arms
    // it with each new socket before that one connects (and with a kept connection before it is used again). It
    // holds a duplicate of the descriptor, so whatever closes the session's own, the one shut down is always that
    // socket's.
    class Watchdog
    {
    public:
        // What cut the exchange short, if anything (an abort before a deadline).
        enum class Cut
        {
            None,
            Aborted,
            Expired,        // the exchange's deadline
            ConnectExpired, // the bound of connect and handshake
        };

        Watchdog() = default;
        ~Watchdog();
        Watchdog(const Watchdog&) = delete;
        Watchdog& operator=(const Watchdog&) = delete;

        // False when the descriptor cannot be duplicated (nothing is armed then).
        bool Arm(int fd);
        // Watches a name lookup: an abort or a deadline that passes wakes its waiter. False (nothing watched) when
        // the exchange was already cut short. Null ends the watch.
        bool Watch(std::shared_ptr<Lookup> lookup);
        void Disarm();
        void SetDeadline(std::chrono::steady_clock::time_point deadline);
        void ClearDeadline();
        bool Expired() const;
        void SetConnectDeadline(std::chrono::steady_clock::time_point deadline);
        void ClearConnectDeadline();
        Cut Reason() const;
        void Abort();
        // True when an abort was pending (and clears it).
        bool ClearAbort();
        bool Aborted() const;

    private:
        void Run();
        void StartLocked();
        void ShutDownLocked();
        void CloseLocked();
        bool CutLocked() const;

        mutable std::mutex mMutex;
        std::condition_variable mChanged;
        int mFd = -1; // our duplicate of the armed socket's descriptor
        std::shared_ptr<Lookup> mLookup;
        bool mAborted = false;
        bool mExpired = false;
        bool mConnectExpired = false;
        bool mQuit = false;
        std::chrono::steady_clock::time_point mDeadline = std::chrono::steady_clock::time_point::max();
        std::chrono::steady_clock::time_point mConnectDeadline = std::chrono::steady_clock::time_point::max();
        std::thread mThread; // started by the first deadline
    };

    struct Credentials;

    // The steps of Request: reset the outcome; refuse a URL the rules above do not allow; take the user
    // information apart; open or reuse the session; send the GET; read the answer's head (null when there is
    // none); apply its status and ranges.
    void StartRequest();
    bool AcceptUrl(const std::string& url, Poco::URI& uri);
    static Credentials ReadCredentials(const std::string& url);
    void OpenSession(const Poco::URI& uri);
    // Every connect of a session: a new socket armed before it connects, then the TLS handshake when `tls`, all
    // within the time-out. Throws like POCO's connect; when the watchdog cut it short, says why.
    Poco::Net::StreamSocket Connect(const Poco::Net::SocketAddress& address, bool tls);
    // The address to connect to for the URL's host: itself when numeric, else looked up on a helper thread within
    // the time-out. Throws like Connect.
    std::string ResolveHost(const std::string& host);
    void ThrowIfCutShort(HttpPhase phase) const;
    std::string TimeOutText(HttpPhase phase) const;
    void SendGet(const std::string& url, const Credentials& credentials, std::int64_t offset);
    std::istream* ReceiveHead();
    void ApplyStatus(std::int64_t offset);
    // The body ended before its announced length: state 3, why, said once, and the connection dropped.
    void BreakOffBody(std::int64_t announced);
    // Logs the record at error, drops the connection: IsOk false, state 4.
    void Fail(const std::string& record);

    bool ArmWatchdog();
    bool ReceiveJson(const std::string& url, boost::property_tree::ptree& out);
    void CloseConnection();
    double ComputeProgress() const;

    std::unique_ptr<Poco::Net::HTTPClientSession> mSession; // plain or TLS, for mScheme/mHost/mPort
    std::unique_ptr<Poco::Net::HTTPResponse> mResponse;
    std::string mScheme;
    std::string mHost;
    std::uint16_t mPort = 0;
    std::chrono::milliseconds mTimeout = kDefaultTimeout;
    std::chrono::milliseconds mJsonDeadline = kJsonDeadline;
    Watchdog mWatchdog;

    std::istream* mBodyStream = nullptr; // owned by the session
    std::int64_t mBodyBytesRead = 0;
    std::int64_t mAnnouncedLength = -1; // the answer's own Content-Length (-1: none), whatever the 416 rule makes of it
    bool mBodyTimedOut = false;         // a body read ended by the time-out
    std::string mBodyError;             // what a body read that broke said
    BodyBreak mBodyBreak = BodyBreak::None;
    std::atomic<double> mProgress{0.0};
    std::atomic<std::int64_t> mReceivedBytes{0};
    HttpClientState mState = HttpClientState::Idle;
    bool mOk = false;
    bool mRestartedFromStart = false;
    std::atomic<HttpPhase> mPhase{HttpPhase::Idle};
    std::shared_ptr<HeadBudget> mHeadBudget; // shared with the sockets that count the head's bytes
    std::atomic<std::int64_t> mContentLength{0};
    std::atomic<std::int64_t> mResumeOffset{0};
};
} // namespace Velmaro::UpdateManager
