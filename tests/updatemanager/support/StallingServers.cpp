#include "tests/updatemanager/support/StallingServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "tests/support/WaitUntil.h"
#include "tests/updatemanager/support/LoopbackServer.h"

namespace lumbra_test::updater
{
namespace
{
// A handshake record (type 22, TLS 1.2) of 16,384 bytes: the most one record may hold.
constexpr std::array<unsigned char, 5> kRecordHeader{0x16, 0x03, 0x03, 0x40, 0x00};
// Drip stops one byte short of this count, so the announced record is never complete.
constexpr std::size_t kRecordBytes = 16384;

[[noreturn]] void Fail(const std::string& what)
{
    // Reads errno when called, so a caller that runs other system calls first must restore errno
    // beforehand.
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A socket listening on 127.0.0.1 with an ephemeral port, and that port.
int Listen(int backlog, std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address's port is zero from the value-initialisation, so bind takes an ephemeral port
    // and getsockname reads back the one the kernel chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        // Saved because close may overwrite errno, which Fail then reports.
        const int error = errno;
        ::close(fd);
        errno = error;
        Fail("listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Transient results count as still alive: the connection is kept and tried again on a later round.
bool WouldBlock()
{
    return errno == EAGAIN || errno == EINTR; // EWOULDBLOCK is EAGAIN here
}
} // namespace

HandshakeDripServer::HandshakeDripServer(std::chrono::milliseconds interval) : mInterval(interval)
{
    mListener = Listen(16, mPort);
    // On failure the listener is closed here, because a constructor that throws never runs the
    // destructor.
    if (::pipe2(mWake, O_CLOEXEC) != 0)
    {
        ::close(mListener);
        Fail("pipe");
    }
    // Started last, so Serve sees the listener, the pipe and the port already set.
    mThread = std::thread([this] { Serve(); });
}

HandshakeDripServer::~HandshakeDripServer()
{
    const char stop = 's';
    // The loop retries only an interrupted write. Any byte makes the wake end readable, and Serve
    // leaves its loop on any event there.
    while (::write(mWake[1], &stop, 1) < 0 && errno == EINTR)
    {
    }
    // Descriptors are closed only after the join, so the server thread never polls a closed or
    // reused descriptor.
    mThread.join();
    ::close(mWake[0]);
    ::close(mWake[1]);
    ::close(mListener);
}

std::uint16_t HandshakeDripServer::Port() const
{
    return mPort;
}

std::string HandshakeDripServer::Url(const std::string& target) const
{
    return "https://127.0.0.1:" + std::to_string(mPort) + target;
}

bool HandshakeDripServer::WaitUntilDripping(std::chrono::milliseconds bound) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    // mDripping is never reset, so once any connection was answered this returns true at once.
    return mChanged.wait_for(lock, bound, [this] { return mDripping; });
}

bool HandshakeDripServer::WaitUntilClientsLeft(std::chrono::milliseconds bound) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    // The count goes up on accept and down when the server closes a connection after its client
    // ended it or after a failed send.
    return mChanged.wait_for(lock, bound, [this] { return mOpen == 0; });
}

void HandshakeDripServer::Serve()
{
    using Clock = std::chrono::steady_clock;
    for (;;)
    {
        // Index 0 is the wake pipe and index 1 the listener; index i from 2 on is mConnections[i -
        // 2], which Serve relies on when it reads the results.
        std::vector<pollfd> watched{{mWake[0], POLLIN, 0}, {mListener, POLLIN, 0}};
        // Only answered connections have a finite nextByte, so with none due the poll blocks until
        // the wake pipe, an accept or client data.
        auto next = Clock::time_point::max();
        for (const Connection& connection : mConnections)
        {
            watched.push_back({connection.fd, POLLIN, 0});
            next = std::min(next, connection.nextByte);
        }
        int timeout = -1;
        if (next != Clock::time_point::max())
        {
            // Rounded up so the poll never returns just before the byte is due: 0.4 ms left gives
            // 1 ms, not a 0 ms busy loop. A deadline already passed gives 0.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
        }
        // A poll failure other than an interruption ends serving; the connections are then closed
        // below.
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR)
            break;
        if (watched[0].revents != 0)
            break;
        if ((watched[1].revents & POLLIN) != 0)
        {
            const int fd = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
            {
                Connection connection;
                connection.fd = fd;
                connection.nextByte = Clock::time_point::max();
                // Never due until Read has answered its hello.
                mConnections.push_back(connection);
                const std::lock_guard<std::mutex> lock(mMutex);
                ++mOpen;
            }
        }
        // The connections polled are the first ones of the list; one accepted just now waits for the next round.
        for (std::size_t i = 2; i < watched.size(); ++i)
        {
            Connection& connection = mConnections[i - 2];
            // A socket with no event stays alive; one with an event is alive only if Read says so.
            const bool alive = watched[i].revents == 0 || Read(connection);
            // Kept while unanswered, while its next byte is not yet due, or when Drip sent the
            // byte or would block; otherwise it is closed.
            if (alive && (!connection.answered || Clock::now() < connection.nextByte || Drip(connection)))
                continue;
            ::close(connection.fd);
            // Marked with -1 and removed only after the loop, so the indices into mConnections
            // stay aligned with watched throughout the loop.
            connection.fd = -1;
            {
                const std::lock_guard<std::mutex> lock(mMutex);
                --mOpen;
            }
            mChanged.notify_all();
        }
        mConnections.erase(std::remove_if(mConnections.begin(), mConnections.end(),
                                          [](const Connection& connection) { return connection.fd < 0; }),
                           mConnections.end());
    }
    for (const Connection& connection : mConnections)
        ::close(connection.fd);
    mConnections.clear();
}

bool HandshakeDripServer::Read(Connection& connection)
{
    std::array<char, 4096> buffer{};
    // Reads at most one buffer per event and discards the bytes; the rest of a longer hello stays
    // for the next rounds, where it is read and ignored.
    const ssize_t got = ::recv(connection.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    // Zero means the client closed its end.
    if (got == 0)
        return false;
    if (got < 0)
        return WouldBlock();
    if (connection.answered)
        return true;
    // Sent once, on the first bytes. A partial or failed send drops the connection instead of
    // resending part of the header.
    if (::send(connection.fd, kRecordHeader.data(), kRecordHeader.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(kRecordHeader.size()))
        return false;
    connection.answered = true;
    // The first dripped byte comes one interval after the header.
    connection.nextByte = std::chrono::steady_clock::now() + mInterval;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mDripping = true;
    }
    mChanged.notify_all();
    return true;
}

bool HandshakeDripServer::Drip(Connection& connection)
{
    // The record starts like a server hello of its full length; the rest is zeros. Its last byte never comes.
    static constexpr std::array<unsigned char, 6> kStart{0x02, 0x00, 0x3f, 0xfc, 0x03, 0x03};
    // The first six bytes come from kStart and every later byte is zero.
    const unsigned char byte = connection.dripped < kStart.size() ? kStart[connection.dripped] : 0;
    const ssize_t sent = ::send(connection.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0)
        return WouldBlock();
    ++connection.dripped;
    // After n bytes the next one is scheduled only while n + 1 < 16384. After the 16,383rd byte,
    // 16,384 < 16,384 fails and nextByte becomes max, so the record stays one byte short and the
    // connection waits for its client to leave.
    connection.nextByte = connection.dripped + 1 < kRecordBytes ? connection.nextByte + mInterval
                                                                : std::chrono::steady_clock::time_point::max();
    return true;
}

UnansweredPort::UnansweredPort()
{
    // Room for no connection beyond the first: once that one waits to be accepted, every further request is
    // dropped.
    mListener = Listen(0, mPort);
    // Connecting to its own listener puts this socket into the accept queue, which is never
    // served.
    mQueued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(mPort);
    // Readable only once the queued connection waits to be accepted; a timeout, poll returning 0,
    // also fails the setup.
    pollfd queued{mListener, POLLIN, 0};
    if (mQueued < 0 || ::connect(mQueued, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::poll(&queued, 1, static_cast<int>(lumbra_test::kHangBound.count())) != 1)
    {
        // Saved so the closes below cannot change the errno that Fail reports.
        const int error = errno;
        if (mQueued >= 0)
            ::close(mQueued);
        ::close(mListener);
        errno = error;
        Fail("fill the listener's queue");
    }
}

UnansweredPort::~UnansweredPort()
{
    ::close(mQueued);
    ::close(mListener);
}

std::uint16_t UnansweredPort::Port() const
{
    return mPort;
}

// Shared by the server thread and the caller's thread: stop is atomic, and answering and open
// change only under the mutex, with changed notified after each change.
struct HeadDripServer::Impl
{
    Head head = Head::Dripped;
    std::chrono::milliseconds interval{0};
    bool tls = false;
    std::unique_ptr<Poco::Net::ServerSocket> listener;
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool answering = false;
    std::size_t open = 0;

    std::thread thread;

    void Serve()
    {
        // A 50 ms look lets the loop notice stop within about that long when no client comes.
        const Poco::Timespan look(0, 50 * 1000);
        while (!stop)
        {
            try
            {
                if (!listener->poll(look, Poco::Net::Socket::SELECT_READ))
                    continue;
                // For a TLS listener this can throw when the handshake fails; the outer catch then
                // goes on to the next poll.
                Poco::Net::StreamSocket connection = listener->acceptConnection();
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    ++open;
                }
                try
                {
                    // Serves this connection to its end before the next accept, so at most one
                    // connection is open at a time.
                    Answer(connection);
                }
                catch (const std::exception&)
                {
                    // The client went away.
                }
                try
                {
                    connection.close();
                }
                catch (const std::exception&)
                {
                }
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    --open;
                }
                // Notified after the count drops, so WaitUntilClientsLeft sees zero once the
                // client's connection is closed.
                changed.notify_all();
            }
            catch (const std::exception&)
            {
                // A failed accept (a handshake the client broke off): wait for the next one.
            }
        }
    }

    // False once the client has closed its end.
    bool ClientStays(Poco::Net::StreamSocket& connection) const
    {
        char byte = 0;
        try
        {
            // A zero-time poll with nothing readable means the client is still there. When the
            // socket is readable, one byte is consumed, and a zero read means the client has
            // closed.
            return !connection.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ) ||
                   connection.receiveBytes(&byte, 1) > 0;
        }
        catch (const Poco::TimeoutException&)
        {
            return true;
        }
    }

    // Sends all of it, however slowly the client takes it; false when the client has gone or the server stops.
    bool SendAll(Poco::Net::StreamSocket& connection, const char* data, std::size_t size) const
    {
        while (size > 0 && !stop)
        {
            int sent = 0;
            try
            {
                sent = connection.sendBytes(data, static_cast<int>(size));
            }
            catch (const Poco::TimeoutException&)
            {
                continue;
            }
            // A TLS write that would block answers a negative code: it is tried again with the same bytes.
            if (sent == 0 || sent < -2)
                return false;
            if (sent < 0)
                continue;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return size == 0;
    }

    void Answer(Poco::Net::StreamSocket& connection)
    {
        // The short timeouts keep the reads and sends from blocking for long, so stop is noticed
        // between attempts.
        connection.setReceiveTimeout(Poco::Timespan(0, 50 * 1000));
        connection.setSendTimeout(Poco::Timespan(0, 100 * 1000));
        std::string request;
        // Reads until the blank line that ends the request head; any body after it is not read.
        while (!stop && request.find("\r\n\r\n") == std::string::npos)
        {
            char buffer[1024];
            int got = 0;
            try
            {
                got = connection.receiveBytes(buffer, sizeof buffer);
            }
            catch (const Poco::TimeoutException&)
            {
                continue;
            }
            if (got <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string status = "HTTP/1.1 200 OK\r\n";
        if (head == Head::Endless)
        {
            std::string lines;
            // "X\r\n" has three bytes, so the loop stops at 1,366 lines, 4,098 bytes.
            while (lines.size() < 4096)
                lines += "X\r\n";
            if (!SendAll(connection, status.data(), status.size()))
                return;
            SayAnswering();
            // Repeats the 4,098-byte chunk until 4 MiB (4,194,304 bytes) are sent: 1,024 chunks.
            for (std::size_t sent = 0; sent < (std::size_t{4} << 20); sent += lines.size())
                if (!SendAll(connection, lines.data(), lines.size()))
                    return;
        }
        else if (head == Head::Dripped)
        {
            const std::string line = "X-Slow: y\r\n";
            for (std::size_t i = 0; !stop && i < 1000000; ++i)
            {
                // Status bytes 0 to 16, then the 11-byte line repeated: i = 17 and i = 28 both
                // send 'X'.
                const char byte = i < status.size() ? status[i] : line[(i - status.size()) % line.size()];
                if (!SendAll(connection, &byte, 1))
                    return;
                // Reported after the first byte has gone out, not before.
                if (i == 0)
                    SayAnswering();
                if (!Pause(connection))
                    return;
            }
        }
        else
        {
            const std::string start = status + "X-Pad: ";
            if (!SendAll(connection, start.data(), start.size()))
                return;
            SayAnswering();
            for (std::size_t i = 0; !stop && i < 1000000; ++i)
            {
                const char byte = 'p';
                // The pause comes before each byte, so the first 'p' follows "X-Pad: " by one
                // interval.
                if (!Pause(connection) || !SendAll(connection, &byte, 1))
                    return;
            }
        }
        // Until the client leaves.
        while (!stop && ClientStays(connection))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Waits one interval; false once the client has gone.
    bool Pause(Poco::Net::StreamSocket& connection) const
    {
        // A zero interval returns at once without checking whether the client is still there.
        const auto next = std::chrono::steady_clock::now() + interval;
        while (!stop && std::chrono::steady_clock::now() < next)
        {
            if (!ClientStays(connection))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void SayAnswering()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            answering = true;
        }
        changed.notify_all();
    }
};

HeadDripServer::HeadDripServer(Head head, std::chrono::milliseconds interval, bool tls)
    : mImpl(std::make_unique<Impl>())
{
    mImpl->head = head;
    mImpl->interval = interval;
    mImpl->tls = tls;
    try
    {
        const Poco::Net::SocketAddress address("127.0.0.1", 0);
        if (tls)
        {
            // Needed before a Context is built for the TLS listener.
            Poco::Net::initializeSSL();
            const ServerCertificate certificate = TestServerCertificate();
            // VERIFY_NONE keeps the server from asking for or checking a client certificate.
            const Poco::Net::Context::Ptr context =
                new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, certificate.privateKeyFile,
                                       certificate.certificateFile, "", Poco::Net::Context::VERIFY_NONE);
            mImpl->listener = std::make_unique<Poco::Net::SecureServerSocket>(address, 16, context);
        }
        else
        {
            mImpl->listener = std::make_unique<Poco::Net::ServerSocket>(address, 16);
        }
        // The listener was bound to port 0, so this reads the ephemeral port that was assigned.
        mImpl->port = mImpl->listener->address().port();
    }
    catch (const Poco::Exception& e)
    {
        throw std::runtime_error("head drip server: " + e.displayText());
    }
    // Only a raw pointer is captured; the destructor joins before mImpl is freed.
    mImpl->thread = std::thread([impl = mImpl.get()] { impl->Serve(); });
}

HeadDripServer::~HeadDripServer()
{
    // Serve and Answer check this between their bounded waits, so the join returns once the
    // current wait ends.
    mImpl->stop = true;
    mImpl->thread.join();
}

std::uint16_t HeadDripServer::Port() const
{
    return mImpl->port;
}

std::string HeadDripServer::Url(const std::string& target) const
{
    return std::string(mImpl->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(mImpl->port) + target;
}

bool HeadDripServer::WaitUntilAnswering(std::chrono::milliseconds bound) const
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    return mImpl->changed.wait_for(lock, bound, [this] { return mImpl->answering; });
}

bool HeadDripServer::WaitUntilClientsLeft(std::chrono::milliseconds bound) const
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    return mImpl->changed.wait_for(lock, bound, [this] { return mImpl->open == 0; });
}

bool WaitUntilConnecting(std::uint16_t port, std::chrono::milliseconds bound)
{
    // "sl local_address rem_address st ...": a connection to 127.0.0.1:<port> in state 02 (SYN_SENT).
    char remote[32];
    // The port as four uppercase hex digits, as the table prints it: 8080 gives "1F90".
    std::snprintf(remote, sizeof remote, "0100007F:%04X", static_cast<unsigned>(port));
    return lumbra_test::WaitUntil(
        [&remote] {
            std::ifstream table("/proc/net/tcp");
            std::string line;
            while (std::getline(table, line))
            {
                std::istringstream fields(line);
                std::string slot;
                std::string local;
                std::string peer;
                std::string state;
                // The table's header line also parses, but its third field never equals the remote
                // address.
                if (fields >> slot >> local >> peer >> state && peer == remote && state == "02")
                    return true;
            }
            return false;
        },
        bound);
}
} // namespace lumbra_test::updater
