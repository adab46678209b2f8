#include "updatemanager/src/http/HttpClient.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <typeinfo>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Poco/Buffer.h>
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/String.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>
#include <boost/property_tree/json_parser.hpp>

#include "updatemanager/src/http/JsonNesting.h"
#include "updatemanager/src/log/UpdateManagerLog.h"

namespace Velmaro::UpdateManager
{
// One name lookup, shared by the request that waits for it and the helper thread that makes it: whichever ends last
// frees it.
struct HttpClient::Lookup
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;  // the helper thread has answered
    bool woken = false; // the waiter is to look at the watchdog: stopped, or a deadline passed
    std::string address;
    std::string error;

    void Wake()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            woken = true;
        }
        changed.notify_all();
    }
};

// The bytes an answer's head has brought in so far; the owning thread's only (its sockets count on it).
struct HttpClient::HeadBudget
{
    bool counting = false;
    std::int64_t received = 0;
    bool exceeded = false;
    bool ended = false; // a read brought nothing: the stream ended inside the head
};

namespace
{
// Deeper JSON would exhaust the stack of the recursive parser.
constexpr int kMaxJsonDepth = 512;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool StartsWithScheme(const std::string& url, std::string& scheme)
{
    // scheme ":" where scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), unless what follows the ":" is a
    // port ("host:8080/path").
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i)
    {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    std::size_t end = colon + 1;
    while (end < url.size() && std::isdigit(static_cast<unsigned char>(url[end])))
        ++end;
    const bool looksLikePort =
        end > colon + 1 && (end == url.size() || url[end] == '/' || url[end] == '?' || url[end] == '#');
    if (looksLikePort)
        return false;
    scheme = Lower(url.substr(0, colon));
    return true;
}

// Where the authority of "scheme://authority..." starts and ends; without "://" the text starts with it.
// False without "://".
bool FindAuthority(const std::string& url, std::size_t& begin, std::size_t& end)
{
    const auto marker = url.find("://");
    begin = marker == std::string::npos ? 0 : marker + 3;
    end = url.find_first_of("/?#", begin);
    if (end == std::string::npos)
        end = url.size();
    return marker != std::string::npos;
}

// The raw path and query of a parsed URL, bytes a request line cannot carry percent-encoded; "/" when empty.
std::string RequestTarget(const std::string& url)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!FindAuthority(url, begin, end))
        return "/";
    std::string raw = url.substr(end, url.find('#', end) - end);
    static const char* const kHex = "0123456789ABCDEF";
    std::string target;
    for (const char c : raw)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f)
        {
            target += '%';
            target += kHex[byte >> 4];
            target += kHex[byte & 0x0f];
        }
        else
            target += c;
    }
    if (target.empty() || target[0] == '?')
        target.insert(target.begin(), '/');
    return target;
}

bool ParseUri(const std::string& url, Poco::URI& uri)
{
    try
    {
        uri = Poco::URI(url);
        return !uri.getHost().empty();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// A decimal number of the whole (trimmed) text; false when there is none or it does not fit.
bool ParseTotal(std::string text, std::int64_t& total)
{
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    text = text.substr(first, last - first + 1);
    std::int64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9' || value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
            return false;
        value = value * 10 + (c - '0');
    }
    total = value;
    return true;
}

// The first byte of "bytes <first>-<last>/<total>"; false for any other form.
bool ParseRangeStart(const std::string& contentRange, std::int64_t& first)
{
    const std::string prefix = "bytes ";
    if (contentRange.compare(0, prefix.size(), prefix) != 0)
        return false;
    const auto dash = contentRange.find('-', prefix.size());
    return dash != std::string::npos && ParseTotal(contentRange.substr(prefix.size(), dash - prefix.size()), first);
}

struct TlsState
{
    std::mutex mutex;
    TlsTrust trust;
    Poco::Net::Context::Ptr context; // made on first use after each SetTlsTrust
};

TlsState& Tls()
{
    static TlsState state;
    return state;
}

Poco::Net::Context::Ptr ClientContext()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { Poco::Net::initializeSSL(); });
    TlsState& tls = Tls();
    const std::lock_guard<std::mutex> lock(tls.mutex);
    if (!tls.context)
    {
        // Strict: the chain must lead to a trusted CA and the name must match, loopback hosts included. No
        // certificate handler is installed, so a failed check ends the handshake.
        Poco::Net::Context::Params params;
        params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
        params.loadDefaultCAs = tls.trust.useSystemStore;
        params.caLocation = tls.trust.caFile;
        params.cipherList = "HIGH:!aNULL:!eNULL:!MD5:!RC4";
        tls.context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    }
    return tls.context;
}

Poco::Timespan ToTimespan(std::chrono::milliseconds duration)
{
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(duration.count()) * 1000);
}

// A connect, TLS handshake or answer head cut short, or a failed name lookup; the message is the whole reason.
class ConnectCutShort : public Poco::Net::NetException
{
public:
    explicit ConnectCutShort(const std::string& reason) : Poco::Net::NetException(reason) {}
    const char* name() const noexcept override { return "Connect cut short"; }
    const char* className() const noexcept override { return typeid(*this).name(); }
    Poco::Exception* clone() const override { return new ConnectCutShort(*this); }
    void rethrow() const override { throw *this; }
};

// A session whose every connect, the first and any one it makes on its own (after a keep-alive pause, or to
// resend), goes through the client: the socket exists before it connects, so a stop or a deadline reaches the
// connect and the TLS handshake too.
template <typename Session>
class WatchedSession : public Session
{
public:
    using ConnectFunction = std::function<Poco::Net::StreamSocket(const Poco::Net::SocketAddress&)>;

    template <typename... Arguments>
    explicit WatchedSession(ConnectFunction connect, Arguments&&... arguments)
        : Session(std::forward<Arguments>(arguments)...), mConnect(std::move(connect))
    {
    }

protected:
    void connect(const Poco::Net::SocketAddress& address) override
    {
        this->attachSocket(mConnect(address));
        // Bytes a broken exchange left in the buffer belong to no answer on the new connection.
        Poco::Buffer<char> leftover(0);
        this->drainBuffer(leftover);
    }

private:
    ConnectFunction mConnect;
};

// A socket that counts what it receives while the budget counts: a head that never ends (endless short lines, endless
// blanks) is refused by its size, since the parser counts neither. For TLS these are the decrypted bytes.
template <typename Base, typename Budget>
class HeadCountingSocket : public Base
{
public:
    template <typename... Arguments>
    explicit HeadCountingSocket(std::shared_ptr<Budget> budget, Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...), mBudget(std::move(budget))
    {
    }

    using Base::receiveBytes;
    int receiveBytes(void* buffer, int length, int flags) override
    {
        const int received = Base::receiveBytes(buffer, length, flags);
        if (mBudget->counting && received <= 0)
            mBudget->ended = true;
        else if (mBudget->counting)
        {
            mBudget->received += received;
            if (mBudget->received > HttpClient::kMaxHeadBytes)
            {
                mBudget->exceeded = true;
                throw Poco::Net::MessageException("the answer's head is too large");
            }
        }
        return received;
    }

    // The TLS handshake, for the secure kind.
    void Handshake() { this->connectSSL(); }

private:
    std::shared_ptr<Budget> mBudget;
};

struct LookupSeam
{
    std::mutex mutex;
    NameLookup lookup; // null: the system's resolver
};

LookupSeam& Seam()
{
    static LookupSeam seam;
    return seam;
}

NameLookup CurrentLookup()
{
    LookupSeam& seam = Seam();
    const std::lock_guard<std::mutex> lock(seam.mutex);
    if (seam.lookup)
        return seam.lookup;
    // POCO's own choice among the host's addresses, as its sessions make it.
    return [](const std::string& host) { return Poco::Net::SocketAddress(host, 0).host().toString(); };
}

// Lookups left to finish on their own after their wait ended; past the cap a new one is refused, so a name server
// that never answers costs a few threads, never more.
std::atomic<int> gPendingLookups{0};
constexpr int kMaxPendingLookups = 8;

// One bound for a connect and its TLS handshake, or for a name lookup.
template <typename Watchdog>
class ConnectBound
{
public:
    ConnectBound(Watchdog& watchdog, std::chrono::milliseconds timeout) : mWatchdog(watchdog)
    {
        mWatchdog.SetConnectDeadline(std::chrono::steady_clock::now() + timeout);
    }
    ~ConnectBound() { mWatchdog.ClearConnectDeadline(); }
    ConnectBound(const ConnectBound&) = delete;
    ConnectBound& operator=(const ConnectBound&) = delete;

private:
    Watchdog& mWatchdog;
};

// The parts of the URL at debug; of the user information only the user name.
void LogUri(const std::string& url, const Poco::URI& uri, const std::string& user)
{
    const std::string masked = MaskUrl(url);
    std::size_t authorityBegin = 0;
    std::size_t authorityEnd = 0;
    FindAuthority(masked, authorityBegin, authorityEnd);
    UPDATER_LOG(Internet, debug) << "URI:" << masked
                                 << "\nURI Authority:" << masked.substr(authorityBegin, authorityEnd - authorityBegin)
                                 << "\nURI Fragment:" << uri.getFragment() << "\nURI Host:" << uri.getHost()
                                 << "\nURI Path:" << uri.getPath() << "\nURI PathAndQuery:" << uri.getPathAndQuery()
                                 << "\nURI PathEtc:" << uri.getPathEtc() << "\nURI Port:" << uri.getPort()
                                 << "\nURI Query:" << uri.getQuery() << "\nURI RawQuery:" << uri.getRawQuery()
                                 << "\nURI Scheme:" << uri.getScheme() << "\nURI UserInfo:" << user;
}
} // namespace

const char* PhaseName(HttpPhase phase)
{
    switch (phase)
    {
    case HttpPhase::Idle:
        return "";
    case HttpPhase::NameLookup:
        return "name lookup";
    case HttpPhase::Connect:
        return "connect";
    case HttpPhase::TlsHandshake:
        return "TLS handshake";
    case HttpPhase::Exchange:
        return "request and answer head";
    case HttpPhase::Body:
        return "body";
    }
    return "";
}

std::string WithDefaultScheme(const std::string& url)
{
    std::string scheme;
    return StartsWithScheme(url, scheme) ? url : "https://" + url;
}

UrlVerdict CheckUrl(const std::string& url)
{
    std::string scheme;
    if (!StartsWithScheme(url, scheme))
        return UrlVerdict::Unparsable;
    if (scheme != "http" && scheme != "https")
        return UrlVerdict::UnsupportedScheme;
    Poco::URI uri;
    if (!ParseUri(url, uri))
        return UrlVerdict::Unparsable;
    if (scheme == "https")
        return UrlVerdict::Https;
    Poco::Net::IPAddress address;
    if (Poco::Net::IPAddress::tryParse(uri.getHost(), address) && address.isLoopback())
        return UrlVerdict::LoopbackHttp;
    return UrlVerdict::PlainHttpRefused;
}

std::string MaskUrl(const std::string& url)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    FindAuthority(url, begin, end);
    const auto at = end == 0 ? std::string::npos : url.rfind('@', end - 1);
    if (at != std::string::npos && at >= begin)
    {
        const auto userEnd = std::min(url.find(':', begin), at);
        return url.substr(0, begin) + url.substr(begin, userEnd - begin) + url.substr(at);
    }
    // A password holding "/", "?" or "#" hides the "@" from the authority: such a URL does not parse.
    Poco::URI uri;
    const auto lastAt = url.rfind('@');
    if (lastAt != std::string::npos && lastAt >= begin && !ParseUri(url, uri))
        return url.substr(0, begin) + url.substr(lastAt + 1);
    return url;
}

bool ParseJsonText(const std::string& text, boost::property_tree::ptree& out)
{
    try
    {
        if (!JsonNestingWithinLimit(text, kMaxJsonDepth))
        {
            UPDATER_LOG(Internet, error) << "Invalid json format Response";
            UPDATER_LOG(Internet, error) << "Error: nesting deeper than " << kMaxJsonDepth << " levels";
            return false;
        }
        std::istringstream in(text);
        boost::property_tree::read_json(in, out);
        return true;
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(Internet, error) << "Invalid json format Response";
        UPDATER_LOG(Internet, error) << "Error: " << e.what();
        return false;
    }
}

HttpClient::Watchdog::~Watchdog()
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mQuit = true;
        CloseLocked();
        mLookup = nullptr;
    }
    mChanged.notify_all();
    if (mThread.joinable())
        mThread.join();
}

void HttpClient::Watchdog::ShutDownLocked()
{
    // Wakes a blocked connect, read or write with an end of stream; the owning thread closes the socket later.
    if (mFd >= 0)
        ::shutdown(mFd, SHUT_RDWR);
}

void HttpClient::Watchdog::CloseLocked()
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
}

bool HttpClient::Watchdog::CutLocked() const
{
    return mAborted || mExpired || mConnectExpired;
}

bool HttpClient::Watchdog::Arm(int fd)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    CloseLocked();
    mFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (CutLocked())
        ShutDownLocked();
    return mFd >= 0;
}

bool HttpClient::Watchdog::Watch(std::shared_ptr<Lookup> lookup)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mLookup = lookup && !CutLocked() ? std::move(lookup) : nullptr;
    return mLookup != nullptr;
}

void HttpClient::Watchdog::Disarm()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    CloseLocked();
}

void HttpClient::Watchdog::StartLocked()
{
    if (!mThread.joinable())
        mThread = std::thread([this] { Run(); });
}

void HttpClient::Watchdog::SetDeadline(std::chrono::steady_clock::time_point deadline)
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mDeadline = deadline;
        mExpired = false;
        StartLocked();
    }
    mChanged.notify_all();
}

void HttpClient::Watchdog::ClearDeadline()
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mDeadline = std::chrono::steady_clock::time_point::max();
        mExpired = false;
    }
    mChanged.notify_all();
}

bool HttpClient::Watchdog::Expired() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mExpired;
}

void HttpClient::Watchdog::SetConnectDeadline(std::chrono::steady_clock::time_point deadline)
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mConnectDeadline = deadline;
        mConnectExpired = false;
        StartLocked();
    }
    mChanged.notify_all();
}

void HttpClient::Watchdog::ClearConnectDeadline()
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mConnectDeadline = std::chrono::steady_clock::time_point::max();
        mConnectExpired = false;
    }
    mChanged.notify_all();
}

HttpClient::Watchdog::Cut HttpClient::Watchdog::Reason() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    if (mAborted)
        return Cut::Aborted;
    if (mExpired)
        return Cut::Expired;
    return mConnectExpired ? Cut::ConnectExpired : Cut::None;
}

void HttpClient::Watchdog::Abort()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mAborted = true;
    ShutDownLocked();
    if (mLookup)
        mLookup->Wake();
}

bool HttpClient::Watchdog::ClearAbort()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    const bool was = mAborted;
    mAborted = false;
    return was;
}

bool HttpClient::Watchdog::Aborted() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mAborted;
}

void HttpClient::Watchdog::Run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mQuit)
    {
        // The earliest deadline that has not passed yet; a changed or cleared one is looked at afresh.
        auto next = Clock::time_point::max();
        if (!mExpired)
            next = std::min(next, mDeadline);
        if (!mConnectExpired)
            next = std::min(next, mConnectDeadline);
        if (next == Clock::time_point::max())
        {
            mChanged.wait(lock);
            continue;
        }
        mChanged.wait_until(lock, next);
        const auto now = Clock::now();
        bool passed = false;
        if (!mExpired && now >= mDeadline)
            passed = mExpired = true;
        if (!mConnectExpired && now >= mConnectDeadline)
            passed = mConnectExpired = true;
        if (passed && !mQuit)
        {
            ShutDownLocked();
            if (mLookup)
                mLookup->Wake();
        }
    }
}

HttpClient::HttpClient() : mHeadBudget(std::make_shared<HeadBudget>()) {}

HttpClient::~HttpClient()
{
    CloseConnection();
}

bool HttpClient::ArmWatchdog()
{
    if (!mSession)
        return false;
    try
    {
        if (mWatchdog.Arm(static_cast<int>(mSession->socket().impl()->sockfd())))
            return true;
    }
    catch (const std::exception&)
    {
        // No socket to watch.
    }
    mWatchdog.Disarm();
    return false;
}

void HttpClient::CloseConnection()
{
    mBodyStream = nullptr;
    mWatchdog.Disarm();
    if (!mSession)
        return;
    try
    {
        mSession->reset();
    }
    catch (const std::exception&)
    {
        // Closing a broken socket may complain; the session is dropped below.
    }
    mSession.reset();
}

double HttpClient::ComputeProgress() const
{
    const std::int64_t total = mResumeOffset.load() + mContentLength.load();
    if (total <= 0)
        return 0.0;
    return static_cast<double>(mReceivedBytes.load()) / static_cast<double>(total);
}

// A URL's user information, taken apart; only the user name is ever logged.
struct HttpClient::Credentials
{
    std::string userInfo; // as written before the "@"; empty when there is none
    std::string user;
    std::string password;
};

HttpClient& HttpClient::Request(const std::string& inUrl)
{
    StartRequest();
    try
    {
        const std::string url = WithDefaultScheme(inUrl);
        Poco::URI uri;
        if (!AcceptUrl(url, uri))
            return *this;
        const Credentials credentials = ReadCredentials(url);
        LogUri(url, uri, credentials.user);

        if (mWatchdog.Aborted())
        {
            Fail("Connection to server error:the transfer was stopped");
            return *this;
        }
        OpenSession(uri);
        const std::int64_t offset = mResumeOffset.load();
        SendGet(url, credentials, offset);
        std::istream* body = ReceiveHead();
        if (body == nullptr)
            return *this;
        ApplyStatus(offset);
        mProgress = ComputeProgress();
        mBodyStream = body;
    }
    catch (const ConnectCutShort& e)
    {
        Fail("Connection to server error:" + e.message());
    }
    catch (const Poco::Exception& e)
    {
        const bool tooLarge = mHeadBudget->exceeded;
        mHeadBudget->counting = false;
        if (tooLarge)
            Fail("Connection to server error:the answer's head is larger than " + std::to_string(kMaxHeadBytes) +
                 " bytes");
        else
            Fail("Connection to server error:" + e.displayText());
    }
    catch (const std::exception& e)
    {
        Fail(std::string("Connection to server error:") + e.what());
    }
    return *this;
}

HttpClient::Credentials HttpClient::ReadCredentials(const std::string& url)
{
    Credentials credentials;
    std::size_t begin = 0;
    std::size_t end = 0;
    if (FindAuthority(url, begin, end))
    {
        const auto at = url.rfind('@', end - 1);
        if (at != std::string::npos && at >= begin)
            credentials.userInfo = url.substr(begin, at - begin);
    }
    const auto colon = credentials.userInfo.find(':');
    credentials.user = credentials.userInfo.substr(0, colon);
    credentials.password = colon == std::string::npos ? std::string() : credentials.userInfo.substr(colon + 1);
    return credentials;
}

void HttpClient::StartRequest()
{
    mPhase = HttpPhase::Idle;
    mHeadBudget->counting = false;
    mProgress = 0.0;
    mState = HttpClientState::Idle;
    mBodyBytesRead = 0;
    mAnnouncedLength = -1;
    mBodyTimedOut = false;
    mBodyError.clear();
    mBodyBreak = BodyBreak::None;
    mOk = false;
    mRestartedFromStart = false;
    // Unread bytes of the previous body would be taken for the next answer.
    if (mBodyStream != nullptr)
        CloseConnection();
}

void HttpClient::Fail(const std::string& record)
{
    mOk = false;
    mPhase = HttpPhase::Idle;
    UPDATER_LOG(Internet, error) << record;
    CloseConnection();
    mState = HttpClientState::ConnectionFailed;
}

bool HttpClient::AcceptUrl(const std::string& url, Poco::URI& uri)
{
    const UrlVerdict verdict = CheckUrl(url);
    std::string givenScheme;
    if (verdict == UrlVerdict::UnsupportedScheme && StartsWithScheme(url, givenScheme))
    {
        Fail("Unsupported URL scheme: " + givenScheme);
        return false;
    }
    if (verdict == UrlVerdict::Unparsable || !ParseUri(url, uri))
    {
        Fail("Connection to server error:URL cannot be parsed: " + MaskUrl(url));
        return false;
    }
    if (verdict == UrlVerdict::PlainHttpRefused)
    {
        Fail("Refused plain http to a host that is not a loopback address: " + uri.getHost());
        return false;
    }
    return true;
}

void HttpClient::OpenSession(const Poco::URI& uri)
{
    const std::string& scheme = uri.getScheme();
    if (!mSession || scheme != mScheme || uri.getHost() != mHost || uri.getPort() != mPort)
    {
        CloseConnection();
        // The session is given the address, never the name: its own connects (a first one, or after a keep-alive
        // pause) would look the name up where nothing can stop them. The name stays what the request and the TLS
        // check use.
        mScheme = scheme;
        mHost = uri.getHost();
        mPort = uri.getPort();
        const std::string address = ResolveHost(mHost);
        const bool tls = scheme == "https";
        auto connect = [this, tls](const Poco::Net::SocketAddress& to) { return Connect(to, tls); };
        if (tls)
            mSession = std::make_unique<WatchedSession<Poco::Net::HTTPSClientSession>>(connect, address, mPort,
                                                                                       ClientContext());
        else
            mSession = std::make_unique<WatchedSession<Poco::Net::HTTPClientSession>>(connect, address, mPort);
        mSession->setKeepAlive(true);
    }
    mSession->setTimeout(ToTimespan(mTimeout));
    // A kept connection is watched from here; a new one from before its connect. One that cannot be watched is
    // dropped: the session connects afresh.
    if (!mSession->connected())
        mWatchdog.Disarm();
    else if (!ArmWatchdog())
        mSession->reset();
}

std::string HttpClient::ResolveHost(const std::string& host)
{
    Poco::Net::IPAddress numeric;
    if (Poco::Net::IPAddress::tryParse(host, numeric))
        return host;
    mPhase = HttpPhase::NameLookup;
    const ConnectBound<Watchdog> bound(mWatchdog, mTimeout);
    if (++gPendingLookups > kMaxPendingLookups)
    {
        --gPendingLookups;
        throw Poco::Net::NetException("too many name lookups still pending");
    }
    auto lookup = std::make_shared<Lookup>();
    try
    {
        std::thread([lookup, host, resolve = CurrentLookup()] {
            std::string address;
            std::string error;
            try
            {
                address = resolve(host);
            }
            catch (const Poco::Exception& e)
            {
                error = e.displayText();
            }
            catch (const std::exception& e)
            {
                error = e.what();
            }
            catch (...)
            {
                error = "the name lookup failed";
            }
            {
                const std::lock_guard<std::mutex> lock(lookup->mutex);
                lookup->address = address;
                lookup->error = error.empty() && address.empty() ? "no address for " + host : error;
                lookup->done = true;
            }
            lookup->changed.notify_all();
            --gPendingLookups;
        }).detach();
    }
    catch (const std::exception& e)
    {
        --gPendingLookups;
        throw Poco::Net::NetException(std::string("cannot start the name lookup: ") + e.what());
    }
    if (mWatchdog.Watch(lookup))
    {
        std::unique_lock<std::mutex> lock(lookup->mutex);
        lookup->changed.wait(lock, [&lookup] { return lookup->done || lookup->woken; });
    }
    mWatchdog.Watch(nullptr);
    ThrowIfCutShort(HttpPhase::NameLookup);
    const std::lock_guard<std::mutex> lock(lookup->mutex);
    if (!lookup->done)
        throw ConnectCutShort(TimeOutText(HttpPhase::NameLookup)); // woken with no cause left: treat as late
    if (!lookup->error.empty())
        throw ConnectCutShort(lookup->error);
    return lookup->address;
}

Poco::Net::StreamSocket HttpClient::Connect(const Poco::Net::SocketAddress& address, bool tls)
{
    // One bound for connecting and the handshake together: a handshake that drips never lets a read time out.
    const ConnectBound<Watchdog> bound(mWatchdog, mTimeout);
    const Poco::Timespan timeout = ToTimespan(mTimeout);
    HttpPhase phase = HttpPhase::Connect;
    mPhase = phase;
    try
    {
        using PlainSocket = HeadCountingSocket<Poco::Net::StreamSocketImpl, HeadBudget>;
        Poco::Net::StreamSocket socket(new PlainSocket(mHeadBudget, address.family()));
        if (!mWatchdog.Arm(static_cast<int>(socket.impl()->sockfd())))
            throw Poco::Net::NetException(std::string("cannot watch the connection: ") + std::strerror(errno));
        socket.connect(address, timeout);
        // A socket shut down before its connect began looks connected: the watchdog knows better.
        ThrowIfCutShort(phase);
        socket.setReceiveTimeout(timeout);
        socket.setSendTimeout(timeout);
        socket.setNoDelay(true);
        if (!tls)
        {
            mPhase = HttpPhase::Exchange;
            return socket;
        }
        phase = HttpPhase::TlsHandshake;
        mPhase = phase;
        using SecureSocket = HeadCountingSocket<Poco::Net::SecureStreamSocketImpl, HeadBudget>;
        auto* secureImpl =
            new SecureSocket(mHeadBudget, static_cast<Poco::Net::StreamSocketImpl*>(socket.impl()), ClientContext());
        // Owns the implementation from here, whatever the handshake does.
        Poco::Net::StreamSocket secure(secureImpl);
        secureImpl->setPeerHostName(mHost);
        secureImpl->Handshake();
        ThrowIfCutShort(phase);
        mPhase = HttpPhase::Exchange;
        return secure;
    }
    catch (const ConnectCutShort&)
    {
        throw;
    }
    catch (const Poco::TimeoutException&)
    {
        // The connect's or a handshake read's own time-out may come a moment before the bound: the same cause.
        ThrowIfCutShort(phase);
        throw ConnectCutShort(TimeOutText(phase));
    }
    catch (const Poco::Exception&)
    {
        // A failure the watchdog brought about is told by its cause.
        ThrowIfCutShort(phase);
        throw;
    }
}

std::string HttpClient::TimeOutText(HttpPhase phase) const
{
    const std::string within = " within " + std::to_string(mTimeout.count()) + " ms";
    switch (phase)
    {
    case HttpPhase::NameLookup:
        return "no address for " + mHost + within;
    case HttpPhase::TlsHandshake:
        return "no TLS connection" + within;
    default:
        return "no connection" + within;
    }
}

void HttpClient::ThrowIfCutShort(HttpPhase phase) const
{
    switch (mWatchdog.Reason())
    {
    case Watchdog::Cut::None:
        return;
    case Watchdog::Cut::Aborted:
        throw ConnectCutShort("the transfer was stopped");
    case Watchdog::Cut::Expired:
        throw ConnectCutShort(std::string("the query's deadline passed during the ") + PhaseName(phase));
    case Watchdog::Cut::ConnectExpired:
        throw ConnectCutShort(TimeOutText(phase));
    }
}

void HttpClient::SendGet(const std::string& url, const Credentials& credentials, std::int64_t offset)
{
    const std::string target = RequestTarget(url);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
    if (!credentials.userInfo.empty())
    {
        UPDATER_LOG(Internet, info) << "Query: " << target;
        UPDATER_LOG(Internet, info) << "Authenticate with: " << credentials.user;
        Poco::Net::HTTPBasicCredentials(credentials.user, credentials.password).authenticate(request);
    }
    if (offset > 0)
        request.set("Range", "bytes=" + std::to_string(offset) + "-");
    // The session knows the host by its address only.
    request.setHost(mHost, mPort);

    UPDATER_LOG(Internet, debug) << "HTTPRequest:";
    for (const auto& header : request)
    {
        if (Poco::icompare(header.first, "Authorization") == 0)
            UPDATER_LOG(Internet, debug) << header.first << ": ***";
        else
            UPDATER_LOG(Internet, debug) << header.first << ": " << header.second;
    }

    // Connects when needed; the watchdog watches the connection from before its connect.
    mPhase = HttpPhase::Exchange;
    mSession->sendRequest(request);
}

std::istream* HttpClient::ReceiveHead()
{
    mResponse = std::make_unique<Poco::Net::HTTPResponse>();
    // The head's bytes are counted from here; what the session has already buffered is not, and is little.
    mHeadBudget->counting = true;
    mHeadBudget->received = 0;
    mHeadBudget->exceeded = false;
    mHeadBudget->ended = false;
    std::istream* received = nullptr;
    try
    {
        received = &mSession->receiveResponse(*mResponse);
    }
    catch (const Poco::Exception&)
    {
        mHeadBudget->counting = false;
        // A failure the watchdog brought about (a TLS read that met the shut-down socket) is told by its cause.
        ThrowIfCutShort(HttpPhase::Exchange);
        throw;
    }
    mHeadBudget->counting = false;
    std::istream& body = *received;
    // The parser takes the end of the stream for the head's empty line: whatever it made of a head that a stop, the
    // deadline or the peer cut short is no answer.
    ThrowIfCutShort(HttpPhase::Exchange);
    if (mHeadBudget->ended)
        throw ConnectCutShort("the connection ended inside the answer's head");
    mPhase = HttpPhase::Body;
    if (body.fail())
    {
        CloseConnection();
        mState = HttpClientState::ConnectionFailed;
        return nullptr;
    }
    const int status = mResponse->getStatus();
    UPDATER_LOG(Internet, debug) << "HTTPResponse:";
    UPDATER_LOG(Internet, debug) << "Response: Status:" << status << "\n";
    UPDATER_LOG(Internet, debug) << "Response: Reason:" << mResponse->getReason() << "\n";
    for (const auto& header : *mResponse)
        UPDATER_LOG(Internet, debug) << header.first << ": " << header.second;

    if (status >= 300 && status < 400 && mResponse->has("Location"))
        UPDATER_LOG(Internet, error) << "Redirect not followed: " << status << " to "
                                     << MaskUrl(mResponse->get("Location"));
    return &body;
}

void HttpClient::ApplyStatus(std::int64_t offset)
{
    const int status = mResponse->getStatus();
    mAnnouncedLength = mResponse->getContentLength64();
    mContentLength = mAnnouncedLength;
    mOk = status == 200 || status == 206;
    if (status == 200 && offset > 0)
    {
        // The whole resource came back: the caller starts its output again.
        mResumeOffset = 0;
        mRestartedFromStart = true;
    }
    else if (status == 206)
    {
        const std::string range = mResponse->get("Content-Range", "");
        std::int64_t first = -1;
        if (!ParseRangeStart(range, first) || first != offset)
        {
            UPDATER_LOG(Internet, error) << "Bad response header: Content-Range: " << range;
            mOk = false;
        }
    }
    else if (status == 416)
    {
        const std::string range = mResponse->get("Content-Range", "");
        const auto slash = range.rfind('/');
        std::int64_t total = 0;
        const bool readable = slash == std::string::npos || ParseTotal(range.substr(slash + 1), total);
        if (!mResponse->has("Content-Range") || !readable)
            UPDATER_LOG(Internet, error) << "Bad response header: Content-Range: " << range;
        else if (slash != std::string::npos)
        {
            mContentLength = total - offset;
            mOk = mContentLength.load() == 0;
        }
    }
}

bool HttpClient::IsOk() const
{
    return mOk;
}

HttpClientState HttpClient::GetState() const
{
    return mState;
}

HttpPhase HttpClient::GetPhase() const
{
    return mPhase.load();
}

bool HttpClient::HasRestartedFromStart() const
{
    return mRestartedFromStart;
}

bool HttpClient::IsReceiving()
{
    if (mBodyStream == nullptr)
        return false;
    // What the answer itself announced (the 416 rule changes contentLength, not the bytes on the wire).
    const std::int64_t announced = mAnnouncedLength;
    if (mBodyStream->eof())
    {
        // The end of the stream before the announced length is a connection that broke off.
        if (announced >= 0 && mBodyBytesRead < announced)
        {
            BreakOffBody(announced);
            return false;
        }
        mState = HttpClientState::Complete;
        mBodyStream = nullptr;
        return false;
    }
    if (mBodyBytesRead >= mContentLength.load())
    {
        mState = HttpClientState::Complete;
        // Body bytes left unread would be taken for the next answer on this connection.
        if (announced < 0 || mBodyBytesRead < announced)
            CloseConnection();
        mBodyStream = nullptr;
        return false;
    }
    if (mBodyStream->fail() || mBodyStream->bad())
    {
        BreakOffBody(announced);
        return false;
    }
    return true;
}

BodyBreak HttpClient::GetBodyBreak() const
{
    return mBodyBreak;
}

void HttpClient::BreakOffBody(std::int64_t announced)
{
    mState = HttpClientState::ReadFailed;
    const std::string counts = std::to_string(mBodyBytesRead) +
                               (announced >= 0 ? " of " + std::to_string(announced) : std::string()) +
                               " bytes of the answer's body";
    // A shut-down socket reads like a peer that closed: the watchdog knows a stop or the deadline did it.
    if (mWatchdog.Reason() != Watchdog::Cut::None)
        mBodyBreak = BodyBreak::Cut;
    else if (mBodyTimedOut)
    {
        mBodyBreak = BodyBreak::TimedOut;
        UPDATER_LOG(Internet, error) << "Connection to server error:no byte within " << mTimeout.count() << " ms after "
                                     << counts;
    }
    else
    {
        mBodyBreak = BodyBreak::Ended;
        UPDATER_LOG(Internet, error) << "Connection to server error:the connection ended after " << counts
                                     << (mBodyError.empty() ? "" : ": " + mBodyError);
    }
    CloseConnection();
}

std::int64_t HttpClient::ReadChunk(std::ostream& out)
{
    if (mBodyStream == nullptr)
        return 0;
    std::array<char, kChunkSize> buffer{};
    std::streamsize n = 0;
    // Not istream::read: when the socket fails mid-read it reports none of the bytes it already copied.
    std::streambuf* source = mBodyStream->rdbuf();
    try
    {
        while (n < kChunkSize)
        {
            const std::streamsize buffered = source->in_avail();
            if (buffered > 0)
            {
                n += source->sgetn(buffer.data() + n, std::min<std::streamsize>(buffered, kChunkSize - n));
                continue;
            }
            const int next = source->sbumpc();
            if (next == std::char_traits<char>::eof())
            {
                mBodyStream->setstate(std::ios::eofbit | std::ios::failbit);
                break;
            }
            buffer[static_cast<std::size_t>(n++)] = static_cast<char>(next);
        }
    }
    // Time-out or reset: the bytes before it are kept, IsReceiving reports the break.
    catch (const Poco::TimeoutException&)
    {
        mBodyTimedOut = true;
        mBodyStream->setstate(std::ios::badbit);
    }
    catch (const Poco::Exception& e)
    {
        mBodyError = e.displayText();
        mBodyStream->setstate(std::ios::badbit);
    }
    catch (const std::exception& e)
    {
        mBodyError = e.what();
        mBodyStream->setstate(std::ios::badbit);
    }
    if (n > 0)
    {
        out.write(buffer.data(), n);
        const std::streamoff position = out.tellp();
        mReceivedBytes = position >= 0 ? static_cast<std::int64_t>(position) : mReceivedBytes.load() + n;
        mBodyBytesRead += n;
        mProgress = ComputeProgress();
    }
    // Reading to the end sets the failed state too; only a break keeps the connection from being reused.
    const std::int64_t announced = mAnnouncedLength;
    if (mBodyStream->bad() || (mBodyStream->fail() && (announced < 0 || mBodyBytesRead < announced)))
    {
        try
        {
            if (mSession)
                mSession->reset();
        }
        catch (const std::exception&)
        {
            // Already broken.
        }
    }
    return n;
}

bool HttpClient::GetJson(const std::string& url, boost::property_tree::ptree& out)
{
    mWatchdog.SetDeadline(std::chrono::steady_clock::now() + mJsonDeadline);
    const bool received = ReceiveJson(url, out);
    const bool late = mWatchdog.Expired();
    mWatchdog.ClearDeadline();
    if (!late)
        return received;
    // The connection was shut down under the exchange: it cannot carry another request.
    UPDATER_LOG(Internet, error) << "Connection to server error:no complete answer within " << mJsonDeadline.count()
                                 << " ms";
    CloseConnection();
    mState = HttpClientState::ConnectionFailed;
    return false;
}

bool HttpClient::ReceiveJson(const std::string& url, boost::property_tree::ptree& out)
{
    Request(url);
    if (!mOk)
        return false;
    const auto tooLarge = [this] {
        UPDATER_LOG(Internet, error) << "Response too large: more than " << kMaxJsonBytes << " bytes";
        CloseConnection();
        return false;
    };
    if (mContentLength.load() > kMaxJsonBytes)
        return tooLarge();
    std::ostringstream text;
    while (IsReceiving())
    {
        ReadChunk(text);
        if (mBodyBytesRead > kMaxJsonBytes)
            return tooLarge();
    }
    if (mState != HttpClientState::Complete)
        return false;
    return ParseJsonText(text.str(), out);
}

double HttpClient::GetProgress() const
{
    return mProgress.load();
}

std::int64_t HttpClient::GetReceivedBytes() const
{
    return mReceivedBytes.load();
}

std::int64_t HttpClient::GetTotalSize() const
{
    return mResumeOffset.load() + mContentLength.load();
}

void HttpClient::SetResumeOffset(std::int64_t offset)
{
    mResumeOffset = offset;
}

void HttpClient::SetTimeout(std::chrono::milliseconds timeout)
{
    mTimeout = timeout;
    if (!mSession)
        return;
    const Poco::Timespan span = ToTimespan(timeout);
    mSession->setTimeout(span);
    try
    {
        // An open connection takes the new time-out for its next read too.
        if (mSession->connected())
            mSession->socket().setReceiveTimeout(span);
    }
    catch (const std::exception&)
    {
        // A broken connection fails its next read anyway.
    }
}

void HttpClient::SetJsonDeadline(std::chrono::milliseconds deadline)
{
    mJsonDeadline = deadline;
}

void HttpClient::Abort()
{
    mWatchdog.Abort();
}

void HttpClient::ClearAbort()
{
    if (mWatchdog.ClearAbort())
        CloseConnection();
}

bool HttpClient::IsAborted() const
{
    return mWatchdog.Aborted();
}

void HttpClient::SetTlsTrust(const TlsTrust& trust)
{
    TlsState& tls = Tls();
    const std::lock_guard<std::mutex> lock(tls.mutex);
    tls.trust = trust;
    tls.context = nullptr;
}

void HttpClient::SetNameLookup(NameLookup lookup)
{
    LookupSeam& seam = Seam();
    const std::lock_guard<std::mutex> lock(seam.mutex);
    seam.lookup = std::move(lookup);
}

TlsTrust HttpClient::GetTlsTrust()
{
    TlsState& tls = Tls();
    const std::lock_guard<std::mutex> lock(tls.mutex);
    return tls.trust;
}
} // namespace Velmaro::UpdateManager
