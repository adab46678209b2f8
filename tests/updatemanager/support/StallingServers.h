#pragma once

// Peers that never let a connection get going, for the tests of the client's connect and TLS handshake bounds:
// one whose handshake drips, one whose connects never complete; and one that takes the request but never ends the
// answer's head. All listen on 127.0.0.1 (ephemeral ports) and need no privileges.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumbra_test::updater
{
// Answers each client's first bytes (its TLS hello) with the header of a handshake record announcing 16,384
// bytes, then sends one byte of that record every `interval` (the pace the test chooses), never the last one:
// the handshake never ends, and the connection never goes quiet long enough for a per-read time-out.
//
// Threads: one server thread serves every connection; the waits may be called from any thread and are bounded.
// Stopping (the destructor) closes every connection and joins the thread.
// Failures: a server that cannot start throws std::runtime_error from the constructor.
class HandshakeDripServer
{
public:
    explicit HandshakeDripServer(std::chrono::milliseconds interval);
    ~HandshakeDripServer();
    HandshakeDripServer(const HandshakeDripServer&) = delete;
    HandshakeDripServer& operator=(const HandshakeDripServer&) = delete;

    std::uint16_t Port() const;
    // "https://127.0.0.1:<port>" + target.
    std::string Url(const std::string& target) const;

    // True once some client's hello was answered (its drip runs); false after `bound`.
    bool WaitUntilDripping(std::chrono::milliseconds bound) const;
    // True once every connection that was accepted has been closed by its client; false after `bound`.
    bool WaitUntilClientsLeft(std::chrono::milliseconds bound) const;

private:
    struct Connection
    {
        int fd = -1;
        bool answered = false;
        std::size_t dripped = 0;
        std::chrono::steady_clock::time_point nextByte;
    };

    void Serve();
    // False once the connection has ended.
    bool Read(Connection& connection);
    bool Drip(Connection& connection);

    std::chrono::milliseconds mInterval;
    int mListener = -1;
    int mWake[2] = {-1, -1}; // the destructor writes to end the server thread
    std::uint16_t mPort = 0;
    std::vector<Connection> mConnections; // server thread only

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    bool mDripping = false;
    std::size_t mOpen = 0; // accepted and not yet closed by their client

    std::thread mThread;
};

// Reads each client's request, then answers with a head that never ends: "HTTP/1.1 200 OK\r\n" and header lines
// one byte every `interval` (Dripped), short lines without a colon, as fast as the client takes them (Endless,
// 4 MiB at most), or "HTTP/1.1 200 OK\r\nX-Pad: " at once and then the value one byte every `interval`, never its
// line's end (DrippedValue). Over TLS (the test server certificate) the handshake completes first.
//
// Threads: one server thread serves one connection at a time; the waits may be called from any thread and are
// bounded. Stopping (the destructor) ends the connection (a TLS one with its closing alert) and joins the thread:
// the peer goes away inside the head; the wait for a client that neither reads nor leaves is bounded by the
// socket's own time-outs. Run the TLS kind in a process of its own (the server program): a TLS server's teardown is
// not to share descriptors with the client under test.
// Failures: a server that cannot start throws std::runtime_error from the constructor.
class HeadDripServer
{
public:
    enum class Head
    {
        Dripped,
        Endless,
        DrippedValue,
    };

    HeadDripServer(Head head, std::chrono::milliseconds interval, bool tls);
    ~HeadDripServer();
    HeadDripServer(const HeadDripServer&) = delete;
    HeadDripServer& operator=(const HeadDripServer&) = delete;

    std::uint16_t Port() const;
    // "http://127.0.0.1:<port>" + target, or https.
    std::string Url(const std::string& target) const;

    // True once some request was read whole and its answer's first byte sent; false after `bound`.
    bool WaitUntilAnswering(std::chrono::milliseconds bound) const;
    // True once every connection that was accepted has been closed by its client; false after `bound`.
    bool WaitUntilClientsLeft(std::chrono::milliseconds bound) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// True once some client of this network waits in its connect to 127.0.0.1:<port> (the kernel's connection table
// shows it); false after `bound`.
bool WaitUntilConnecting(std::uint16_t port, std::chrono::milliseconds bound);

// A port whose connects never complete: its listener's queue is full (one connection that is never accepted),
// so the kernel drops every further connection request and the client waits in its connect.
// Failures: throws std::runtime_error from the constructor when it cannot be set up.
class UnansweredPort
{
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    std::uint16_t Port() const;

private:
    int mListener = -1;
    int mQueued = -1;
    std::uint16_t mPort = 0;
};
} // namespace lumbra_test::updater
