// The HTTP client against the plain-http loopback server: URL rules, Range and its answers, failures and their
// states, Basic credentials without a password in any record, and the JSON GET with its cap.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <boost/property_tree/ptree.hpp>

#include <Poco/Base64Decoder.h>
#include <boost/log/core/core.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/utility/formatting_ostream.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "tests/support/WaitUntil.h"
#include "tests/updatemanager/support/HeldNameLookup.h"
#include "tests/updatemanager/support/LoopbackServer.h"
#include "tests/updatemanager/support/StallingServers.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/http/HttpClient.h"

namespace
{
using namespace lumbra_test::updater;
using Velmaro::UpdateManager::BodyBreak;
using Velmaro::UpdateManager::CheckUrl;
using Velmaro::UpdateManager::HttpClient;
using Velmaro::UpdateManager::HttpClientState;
using Velmaro::UpdateManager::MaskUrl;
using Velmaro::UpdateManager::UrlVerdict;
using Velmaro::UpdateManager::WithDefaultScheme;

std::string Body(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}

class HttpClientTest : public ::testing::Test
{
protected:
    // Reads the whole body the way the downloader does.
    std::string ReadAll()
    {
        std::ostringstream out;
        while (client.IsReceiving())
            client.ReadChunk(out);
        return out.str();
    }
    bool Logged(const std::string& text) const { return !log.LinesContaining(text).empty(); }

    UpdaterLogSession log;
    LoopbackServer server;
    HttpClient client;
};

TEST(UrlRules, SchemeVerdictAndMask)
{
    struct Case
    {
        const char* url;
        const char* withScheme;
        UrlVerdict verdict;
    };
    const Case cases[] = {
        {"host/path", "https://host/path", UrlVerdict::Https},
        {"host:8080/p", "https://host:8080/p", UrlVerdict::Https},
        {"127.0.0.1:8080", "https://127.0.0.1:8080", UrlVerdict::Https},
        {"HTTP://127.0.0.1/x", "HTTP://127.0.0.1/x", UrlVerdict::LoopbackHttp},
        {"http://127.8.9.10/", "http://127.8.9.10/", UrlVerdict::LoopbackHttp},
        {"http://[::1]:80/", "http://[::1]:80/", UrlVerdict::LoopbackHttp},
        {"http://localhost/", "http://localhost/", UrlVerdict::PlainHttpRefused},
        {"http://192.0.2.1/", "http://192.0.2.1/", UrlVerdict::PlainHttpRefused},
        {"ftp://127.0.0.1/x", "ftp://127.0.0.1/x", UrlVerdict::UnsupportedScheme},
        {"file:///etc/passwd", "file:///etc/passwd", UrlVerdict::UnsupportedScheme},
        {"", "https://", UrlVerdict::Unparsable},
        {"https://h/%zz", "https://h/%zz", UrlVerdict::Unparsable},
        {"https://h:99999/", "https://h:99999/", UrlVerdict::Unparsable},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WithDefaultScheme(c.url), c.withScheme);
        EXPECT_EQ(CheckUrl(WithDefaultScheme(c.url)), c.verdict);
    }

    const std::pair<const char*, const char*> masks[] = {
        {"https://u:pw@h/x?a@b", "https://u@h/x?a@b"},
        {"https://u@h/", "https://u@h/"},
        {"https://u:p@w@h/", "https://u@h/"},
        {"https://u:p/w@h/", "https://h/"}, // does not parse: all user information goes
        {"https://h/p@x", "https://h/p@x"},
        {"u:pw@h/x", "u@h/x"}, // no scheme yet
    };
    for (const auto& m : masks)
        EXPECT_EQ(MaskUrl(m.first), m.second) << m.first;
}

TEST_F(HttpClientTest, RequestTargetsAndRefusedUrls)
{
    server.SetRoute("/", FileReply("root"));
    server.SetRoute("/x", FileReply("x"));
    server.SetRoute("/a b", FileReply("space"));
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
    struct Case
    {
        std::string url;
        HttpClientState state;
        bool ok;
        const char* target; // nullptr: no request reaches the server
        const char* record; // nullptr: no error record
    };
    const Case cases[] = {
        {"HTTP://" + hostPort + "/x", HttpClientState::Idle, true, "/x", nullptr},
        {"http://" + hostPort, HttpClientState::Idle, true, "/", nullptr},
        {"http://" + hostPort + "?q=1", HttpClientState::Idle, true, "/?q=1", nullptr},
        {"http://" + hostPort + "/a b", HttpClientState::Idle, false, "/a%20b", nullptr},
        {"http://" + hostPort + "/a%2Fb", HttpClientState::Idle, false, "/a%2Fb", nullptr},
        {"ftp://" + hostPort + "/x", HttpClientState::ConnectionFailed, false, nullptr,
         "| internet |  <error> Unsupported URL scheme: ftp"},
        {"file:///etc/passwd", HttpClientState::ConnectionFailed, false, nullptr,
         "| internet |  <error> Unsupported URL scheme: file"},
        {"http://192.0.2.1/", HttpClientState::ConnectionFailed, false, nullptr,
         "| internet |  <error> Refused plain http to a host that is not a loopback address: 192.0.2.1"},
        {"http://" + hostPort + "/%zz", HttpClientState::ConnectionFailed, false, nullptr,
         "| internet |  <error> Connection to server error:"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        server.ClearJournal();
        client.Request(c.url);
        EXPECT_EQ(client.GetState(), c.state);
        EXPECT_EQ(client.IsOk(), c.ok);
        const auto journal = server.Journal();
        if (c.target == nullptr)
        {
            EXPECT_TRUE(journal.empty());
        }
        else
        {
            ASSERT_EQ(journal.size(), 1U);
            EXPECT_EQ(journal[0].target, c.target);
        }
        if (c.record != nullptr)
        {
            EXPECT_EQ(log.LinesContaining(c.record).size(), 1U);
        }
    }
    // The refusal is made before any connection: no connection error follows it.
    EXPECT_EQ(log.LinesContaining("Connection to server error:").size(), 1U);
}

TEST_F(HttpClientTest, RangeAndItsAnswers)
{
    const std::string file = Body(1500);
    Reply ignoring = FileReply(file);
    ignoring.honourRange = false;
    Reply elsewhere = FileReply(file.substr(500));
    elsewhere.honourRange = false;
    elsewhere.status = 206;
    elsewhere.headers.push_back({"Content-Range", "bytes 500-1499/1500"});
    struct Case
    {
        const char* name;
        Reply reply;
        std::int64_t offset;
        bool ok;
        const char* range; // the request's Range, "" for none
        std::int64_t total;
        bool restarted;
        std::string body;
    };
    const Case cases[] = {
        {"resume", FileReply(file), 1000, true, "bytes=1000-", 1500, false, file.substr(1000)},
        {"whole", FileReply(file), 0, true, "", 1500, false, file},
        {"range ignored", ignoring, 1000, true, "bytes=1000-", 1500, true, file},
        {"206 from elsewhere", elsewhere, 1000, false, "bytes=1000-", 2000, false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.SetRoute("/f", c.reply);
        server.ClearJournal();
        client.SetResumeOffset(c.offset);
        client.Request(server.Url("/f"));
        EXPECT_EQ(client.IsOk(), c.ok);
        EXPECT_EQ(client.GetTotalSize(), c.total);
        EXPECT_EQ(client.HasRestartedFromStart(), c.restarted);
        const auto journal = server.Journal();
        ASSERT_EQ(journal.size(), 1U);
        EXPECT_EQ(journal[0].HeaderValue("Range"), c.range);
        EXPECT_EQ(journal[0].HasHeader("Range"), *c.range != '\0');
        if (c.ok)
        {
            EXPECT_EQ(ReadAll(), c.body);
            EXPECT_EQ(client.GetState(), HttpClientState::Complete);
        }
    }
    EXPECT_EQ(
        log.LinesContaining("| internet |  <error> Bad response header: Content-Range: bytes 500-1499/1500").size(),
        1U);
}

TEST_F(HttpClientTest, RangeNotSatisfiable)
{
    struct Case
    {
        const char* contentRange; // nullptr: no header
        bool ok;
        std::int64_t total;
        const char* record;
    };
    const Case cases[] = {
        {"bytes */1000", true, 1000, nullptr},
        {"bytes */2000", false, 2000, nullptr},
        {"bytes */600", false, 600, nullptr}, // the file on disk is larger than the resource
        // Without a usable total the answer's own length stands (its 15-byte body).
        {"bytes *", false, 1015, nullptr},
        {nullptr, false, 1015, "Bad response header: Content-Range: "},
        {"bytes */x1", false, 1015, "Bad response header: Content-Range: bytes */x1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.contentRange == nullptr ? "none" : c.contentRange);
        Reply reply = StatusReply(416);
        if (c.contentRange != nullptr)
            reply.headers.push_back({"Content-Range", c.contentRange});
        reply.body = "not satisfiable"; // a body the client must not take for the next answer
        server.SetRoute("/f", reply);
        client.SetResumeOffset(1000);
        client.Request(server.Url("/f"));
        EXPECT_EQ(client.IsOk(), c.ok);
        EXPECT_EQ(client.GetTotalSize(), c.total);
        if (c.ok)
        {
            EXPECT_FALSE(client.IsReceiving());
            EXPECT_EQ(client.GetState(), HttpClientState::Complete);
        }
        else
        {
            EXPECT_EQ(client.GetState(), HttpClientState::Idle);
        }
        if (c.record != nullptr)
        {
            const auto lines = log.LinesContaining(c.record);
            ASSERT_EQ(lines.size(), 1U);
            EXPECT_EQ(lines[0].substr(lines[0].size() - std::string(c.record).size()), c.record);
        }
    }
    // The same client goes on with the next request on the same server.
    server.SetRoute("/g", FileReply("next"));
    client.SetResumeOffset(0);
    client.Request(server.Url("/g"));
    EXPECT_EQ(ReadAll(), "next");
}

TEST_F(HttpClientTest, FailuresAndStates)
{
    Reply noLength = JsonReply("{\"a\":1}");
    noLength.length = Reply::Length::Omitted;
    Reply shortBody = FileReply(Body(20000));
    shortBody.cutAfter = 9000;
    struct Case
    {
        const char* name;
        Reply reply;
        bool ok;
        HttpClientState stateAfterRead;
        std::int64_t bytes;
        const char* bodyRecord; // the error a body cut short logs; empty: none
    };
    const Case cases[] = {
        {"complete", FileReply(Body(20000)), true, HttpClientState::Complete, 20000, ""},
        {"404", StatusReply(404), false, HttpClientState::Idle, 0, ""},
        {"500", StatusReply(500), false, HttpClientState::Idle, 0, ""},
        {"no Content-Length", noLength, true, HttpClientState::Complete, 0, ""},
        {"short body", shortBody, true, HttpClientState::ReadFailed, 9000,
         "<error> Connection to server error:the connection ended after 9000 of 20000 bytes of the answer's body"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.SetRoute("/f", c.reply);
        const std::size_t bodyRecords = log.LinesContaining("bytes of the answer's body").size();
        client.Request(server.Url("/f"));
        EXPECT_EQ(client.IsOk(), c.ok);
        EXPECT_EQ(client.GetState(), HttpClientState::Idle);
        if (c.ok)
        {
            EXPECT_EQ(ReadAll().size(), static_cast<std::size_t>(c.bytes));
        }
        EXPECT_EQ(client.GetState(), c.stateAfterRead);
        EXPECT_EQ(client.GetBodyBreak(), c.bodyRecord[0] != '\0' ? BodyBreak::Ended : BodyBreak::None);
        const auto records = log.LinesContaining("bytes of the answer's body");
        ASSERT_EQ(records.size(), bodyRecords + (c.bodyRecord[0] != '\0' ? 1U : 0U));
        if (c.bodyRecord[0] != '\0')
        {
            EXPECT_NE(records.back().find(c.bodyRecord), std::string::npos) << records.back();
        }
        const double progress = client.GetProgress();
        EXPECT_TRUE(progress >= 0.0 && progress <= 1.0) << progress; // never NaN or infinite
    }

    // An unknown length gives no total: progress stays 0.
    server.SetRoute("/f", noLength);
    client.Request(server.Url("/f"));
    EXPECT_EQ(client.GetTotalSize(), -1);
    EXPECT_EQ(client.GetProgress(), 0.0);
    boost::property_tree::ptree tree;
    EXPECT_FALSE(client.GetJson(server.Url("/f"), tree));

    client.Request("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/f");
    EXPECT_FALSE(client.IsOk());
    EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
    EXPECT_EQ(log.LinesContaining("| internet |  <error> Connection to server error:Connection refused").size(), 1U);
}

TEST_F(HttpClientTest, StalledServerEndsAtTheTimeOut)
{
    Reply stalled = FileReply(Body(100));
    stalled.gate = std::make_shared<BodyGate>();
    stalled.holdAfter = 10;
    server.SetRoute("/f", stalled);
    client.Request(server.Url("/f"));
    ASSERT_TRUE(client.IsOk());
    // Only once the server holds does the short time-out begin: the stall is the server's, never the machine's.
    ASSERT_TRUE(stalled.gate->WaitUntilHeld(lumbra_test::kHangBound));
    client.SetTimeout(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadAll().size(), 10U);
    EXPECT_EQ(client.GetState(), HttpClientState::ReadFailed);
    EXPECT_EQ(client.GetBodyBreak(), BodyBreak::TimedOut);
    EXPECT_TRUE(Logged("<error> Connection to server error:no byte within 100 ms after 10 of 100 bytes of the answer's "
                       "body"));
    stalled.gate->Release();
}

// A server that answers a byte at a time, for ever: the head of its answer never ends.
class DrippingHeadServer
{
public:
    DrippingHeadServer() : mSocket(Poco::Net::SocketAddress("127.0.0.1", 0))
    {
        mThread = std::thread([this] { Serve(); });
    }
    ~DrippingHeadServer()
    {
        mStop = true;
        mThread.join();
    }
    DrippingHeadServer(const DrippingHeadServer&) = delete;
    DrippingHeadServer& operator=(const DrippingHeadServer&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(mSocket.address().port()) + "/r"; }

private:
    void Serve()
    {
        // Nothing leaves this thread: the client going away ends the drip.
        try
        {
            Poco::Net::StreamSocket connection;
            while (!mStop && !mSocket.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ))
            {
            }
            if (mStop)
                return;
            connection = mSocket.acceptConnection();
            const std::string head = "HTTP/1.1 200 OK\r\n";
            for (std::size_t i = 0; !mStop; ++i)
            {
                const char byte = i < head.size() ? head[i] : "X-Slow: y\r\n"[(i - head.size()) % 11];
                if (connection.sendBytes(&byte, 1) != 1)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        catch (const std::exception&)
        {
        }
    }

    Poco::Net::ServerSocket mSocket;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// The resources query has one deadline for head and body together, however slowly the bytes come.
TEST_F(HttpClientTest, JsonQueryEndsByItsDeadline)
{
    client.SetJsonDeadline(std::chrono::milliseconds(300));
    {
        SCOPED_TRACE("head dripped");
        DrippingHeadServer dripping;
        boost::property_tree::ptree tree;
        EXPECT_FALSE(client.GetJson(dripping.Url(), tree));
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
        EXPECT_TRUE(Logged("<error> Connection to server error:no complete answer within 300 ms"));
    }
    {
        SCOPED_TRACE("body held");
        Reply held = JsonReply("{\"total\": 1, \"resources\": []}");
        held.gate = std::make_shared<BodyGate>();
        held.holdAfter = 5;
        server.SetRoute("/r", held);
        const std::size_t before = log.LinesContaining("no complete answer within").size();
        boost::property_tree::ptree tree;
        EXPECT_FALSE(client.GetJson(server.Url("/r"), tree));
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
        EXPECT_EQ(log.LinesContaining("no complete answer within").size(), before + 1);
        held.gate->Release();
    }
    // The next query on the same client starts afresh with its own deadline (the usual one: a loaded machine
    // must not miss it).
    client.SetJsonDeadline(HttpClient::kJsonDeadline);
    server.SetRoute("/ok", JsonReply("{\"total\": 0}"));
    boost::property_tree::ptree tree;
    EXPECT_TRUE(client.GetJson(server.Url("/ok"), tree));
}

// A connection that never gets going: its TLS handshake drips (a byte every 50 ms, so no read waits long), or
// its connect never completes.
struct Stall
{
    const char* name;
    std::unique_ptr<HandshakeDripServer> drip;
    std::unique_ptr<UnansweredPort> unanswered;

    std::string Url() const
    {
        return drip ? drip->Url("/r") : "http://127.0.0.1:" + std::to_string(unanswered->Port()) + "/r";
    }
    // The client is in the handshake or the connect.
    bool WaitUntilStalled() const
    {
        return drip ? drip->WaitUntilDripping(lumbra_test::kHangBound)
                    : WaitUntilConnecting(unanswered->Port(), lumbra_test::kHangBound);
    }
    // The client has dropped its connection (a connect that never completed leaves nothing to see).
    bool ClientLeft() const { return !drip || drip->WaitUntilClientsLeft(lumbra_test::kHangBound); }
    // Frees a client that hangs: the peer goes away.
    void Stop()
    {
        drip.reset();
        unanswered.reset();
    }
};

std::vector<Stall> Stalls()
{
    std::vector<Stall> stalls;
    stalls.push_back({"handshake dripped", std::make_unique<HandshakeDripServer>(std::chrono::milliseconds(50)), {}});
    stalls.push_back({"connect never completes", {}, std::make_unique<UnansweredPort>()});
    return stalls;
}

// Runs `call` on a thread of its own, `meanwhile` on this one, and waits until the call ends; one still running
// after the hang bound fails the test and is freed by stopping its peer.
void RunUntilEnded(const std::function<void()>& call, Stall& stall, const std::function<void()>& meanwhile = {})
{
    std::future<void> ended = std::async(std::launch::async, call);
    if (meanwhile)
        meanwhile();
    if (ended.wait_for(lumbra_test::kHangBound) != std::future_status::ready)
    {
        ADD_FAILURE() << "the client still waits after the hang bound";
        stall.Stop();
    }
    ended.get();
}

// Far beyond the hang bound: only what the test is about can end the wait.
constexpr std::chrono::milliseconds kNoTimeOut = 4 * lumbra_test::kHangBound;

// The query's deadline covers connecting and the TLS handshake too.
TEST_F(HttpClientTest, QueryDeadlineCoversConnectAndHandshake)
{
    client.SetTimeout(kNoTimeOut);
    client.SetJsonDeadline(std::chrono::milliseconds(300));
    for (Stall& stall : Stalls())
    {
        SCOPED_TRACE(stall.name);
        const std::size_t before =
            log.LinesContaining("<error> Connection to server error:no complete answer within 300 ms").size();
        bool answered = true;
        RunUntilEnded(
            [&] {
                boost::property_tree::ptree tree;
                answered = client.GetJson(stall.Url(), tree);
            },
            stall);
        EXPECT_FALSE(answered);
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
        EXPECT_EQ(log.LinesContaining("<error> Connection to server error:no complete answer within 300 ms").size(),
                  before + 1);
        EXPECT_TRUE(stall.ClientLeft());
    }
}

// Connecting and the handshake together end by the time-out, however slowly the handshake drips.
TEST_F(HttpClientTest, ConnectAndHandshakeEndByTheTimeOut)
{
    client.SetTimeout(std::chrono::milliseconds(300));
    for (Stall& stall : Stalls())
    {
        SCOPED_TRACE(stall.name);
        RunUntilEnded([&] { client.Request(stall.Url()); }, stall);
        EXPECT_FALSE(client.IsOk());
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
        EXPECT_TRUE(Logged(stall.drip ? "<error> Connection to server error:no TLS connection within 300 ms"
                                      : "<error> Connection to server error:no connection within 300 ms"));
        EXPECT_TRUE(stall.ClientLeft());
    }
}

// An abort from another thread ends a connect or a handshake at once; once cleared, the next request runs.
TEST_F(HttpClientTest, AbortEndsAConnectOrHandshakeInProgress)
{
    client.SetTimeout(kNoTimeOut);
    for (Stall& stall : Stalls())
    {
        SCOPED_TRACE(stall.name);
        const std::size_t before =
            log.LinesContaining("<error> Connection to server error:the transfer was stopped").size();
        RunUntilEnded([&] { client.Request(stall.Url()); }, stall,
                      [&] {
                          EXPECT_TRUE(stall.WaitUntilStalled());
                          client.Abort();
                      });
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
        EXPECT_EQ(log.LinesContaining("<error> Connection to server error:the transfer was stopped").size(),
                  before + 1);
        EXPECT_TRUE(stall.ClientLeft());
        client.ClearAbort();
    }
    server.SetRoute("/ok", JsonReply("{\"total\": 0}"));
    boost::property_tree::ptree tree;
    EXPECT_TRUE(client.GetJson(server.Url("/ok"), tree));
}

// Runs `call` on a thread of its own and waits until it ends; one still running after the hang bound fails the test
// and is freed by `free`.
void RunBounded(const std::function<void()>& call, const std::function<void()>& free,
                const std::function<void()>& meanwhile = {})
{
    std::future<void> ended = std::async(std::launch::async, call);
    if (meanwhile)
        meanwhile();
    if (ended.wait_for(lumbra_test::kHangBound) != std::future_status::ready)
    {
        ADD_FAILURE() << "the client still waits after the hang bound";
        free();
    }
    ended.get();
}

// A head that never ends (short lines without a colon, which the parser skips without counting) is refused once it
// has brought more than 64 KiB, whatever the time-outs; the next request on the client goes on.
TEST_F(HttpClientTest, HeadThatNeverEndsIsRefusedByItsSize)
{
    client.SetTimeout(kNoTimeOut);
    auto endless = std::make_unique<HeadDripServer>(HeadDripServer::Head::Endless, std::chrono::milliseconds(0), false);
    RunBounded([&] { client.Request(endless->Url("/f")); }, [&] { endless.reset(); });
    EXPECT_FALSE(client.IsOk());
    EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
    EXPECT_EQ(client.GetPhase(), Velmaro::UpdateManager::HttpPhase::Idle);
    EXPECT_TRUE(Logged("<error> Connection to server error:the answer's head is larger than 65536 bytes"));
    ASSERT_TRUE(endless);
    EXPECT_TRUE(endless->WaitUntilClientsLeft(lumbra_test::kHangBound));

    // A head of a normal size, and its body, still pass (the count ends with the head).
    client.SetTimeout(HttpClient::kDefaultTimeout);
    Reply large = FileReply(Body(200000));
    large.headers.push_back({"X-Padding", std::string(6000, 'p')});
    server.SetRoute("/g", large);
    client.Request(server.Url("/g"));
    ASSERT_TRUE(client.IsOk());
    EXPECT_EQ(client.GetPhase(), Velmaro::UpdateManager::HttpPhase::Body);
    EXPECT_EQ(ReadAll(), Body(200000));
}

// An answer's head is whole only once its empty line has come: one cut inside a header's value, by a stop or by the
// server going away, is no answer (a ranged request does not take it for a restart from the start); the next request
// goes on.
TEST_F(HttpClientTest, AHeadCutInsideAValueIsNoAnswer)
{
    client.SetTimeout(kNoTimeOut);
    const struct
    {
        const char* name;
        bool stop; // else the server goes away
        const char* record;
    } cases[] = {
        {"stop", true, "<error> Connection to server error:the transfer was stopped"},
        {"server gone", false, "<error> Connection to server error:the connection ended inside the answer's head"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto dripping =
            std::make_unique<HeadDripServer>(HeadDripServer::Head::DrippedValue, std::chrono::milliseconds(100), false);
        const std::size_t before = log.LinesContaining(c.record).size();
        client.SetResumeOffset(1000);
        RunBounded([&] { client.Request(dripping->Url("/f")); }, [&] { dripping.reset(); },
                   [&] {
                       EXPECT_TRUE(dripping->WaitUntilAnswering(lumbra_test::kHangBound));
                       if (c.stop)
                           client.Abort();
                       else
                           dripping.reset();
                   });
        EXPECT_FALSE(client.IsOk());
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
        EXPECT_FALSE(client.HasRestartedFromStart());
        EXPECT_EQ(log.LinesContaining(c.record).size(), before + 1);
        client.ClearAbort();
    }
    client.SetResumeOffset(0);
    client.SetTimeout(HttpClient::kDefaultTimeout);
    server.SetRoute("/g", FileReply(Body(10)));
    client.Request(server.Url("/g"));
    ASSERT_TRUE(client.IsOk());
    EXPECT_EQ(ReadAll(), Body(10));
}

// A name server that never answers holds no request: a stop ends the lookup at once, and so do the time-out and the
// query's deadline; the lookups left behind end with their answer. A numeric host is never looked up.
TEST_F(HttpClientTest, NameLookupEndsByStopTimeOutAndDeadline)
{
    HeldNameLookup lookup;
    const std::string url = "https://updates.stalled.test/r";
    {
        SCOPED_TRACE("stop");
        client.SetTimeout(kNoTimeOut);
        RunBounded([&] { client.Request(url); }, [&] { lookup.Release(""); },
                   [&] {
                       EXPECT_TRUE(lookup.WaitUntilAsked(1));
                       client.Abort();
                   });
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
        EXPECT_TRUE(Logged("<error> Connection to server error:the transfer was stopped"));
        client.ClearAbort();
    }
    {
        SCOPED_TRACE("time-out");
        client.SetTimeout(std::chrono::milliseconds(300));
        RunBounded([&] { client.Request(url); }, [&] { lookup.Release(""); });
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
        EXPECT_TRUE(Logged("<error> Connection to server error:no address for updates.stalled.test within 300 ms"));
    }
    {
        SCOPED_TRACE("query deadline");
        client.SetTimeout(kNoTimeOut);
        client.SetJsonDeadline(std::chrono::milliseconds(300));
        bool answered = true;
        RunBounded(
            [&] {
                boost::property_tree::ptree tree;
                answered = client.GetJson(url, tree);
            },
            [&] { lookup.Release(""); });
        EXPECT_FALSE(answered);
        EXPECT_TRUE(Logged("<error> Connection to server error:the query's deadline passed during the name lookup"));
        EXPECT_TRUE(Logged("<error> Connection to server error:no complete answer within 300 ms"));
        client.SetJsonDeadline(HttpClient::kJsonDeadline);
    }
    EXPECT_EQ(lookup.Asked(), std::vector<std::string>(3, "updates.stalled.test"));
    lookup.Release("");

    // An unknown name fails with the lookup's own words; a numeric host asks nothing.
    client.SetTimeout(HttpClient::kDefaultTimeout);
    client.Request("https://unknown.stalled.test/r");
    EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
    EXPECT_TRUE(Logged("<error> Connection to server error:Host not found: unknown.stalled.test"));
    server.SetRoute("/ok", JsonReply("{\"total\": 0}"));
    boost::property_tree::ptree tree;
    EXPECT_TRUE(client.GetJson(server.Url("/ok"), tree));
    EXPECT_EQ(lookup.Asked().size(), 4U);
}

// A redirect is never followed, and the log says where it pointed (without the password).
TEST_F(HttpClientTest, RedirectIsNotFollowedAndSaysSo)
{
    Reply moved = StatusReply(302);
    moved.headers.push_back({"Location", "https://user:secret@elsewhere.invalid/setup.bin"});
    server.SetRoute("/moved", moved);
    server.SetRoute("/setup.bin", FileReply(Body(10)));
    client.Request(server.Url("/moved"));
    EXPECT_FALSE(client.IsOk());
    EXPECT_EQ(client.GetState(), HttpClientState::Idle);
    EXPECT_TRUE(Logged("<error> Redirect not followed: 302 to https://user@elsewhere.invalid/setup.bin"));
    EXPECT_FALSE(Logged("secret"));
    EXPECT_EQ(server.Journal().size(), 1U);
}

// An abort from another thread ends a transfer the server holds, at once; requests run again once cleared.
TEST_F(HttpClientTest, AbortEndsAHeldTransferAndClearAbortAllowsTheNext)
{
    Reply held = FileReply(Body(1000));
    held.gate = std::make_shared<BodyGate>();
    held.holdAfter = 100;
    server.SetRoute("/f", held);
    client.Request(server.Url("/f"));
    ASSERT_TRUE(client.IsOk());
    std::string received;
    std::thread reader([&] { received = ReadAll(); });
    ASSERT_TRUE(held.gate->WaitUntilHeld(lumbra_test::kHangBound));
    client.Abort();
    reader.join();
    EXPECT_LT(received.size(), 1000U);
    EXPECT_EQ(client.GetState(), HttpClientState::ReadFailed);
    // Whoever stopped the body says so: it is no connection that ended by itself.
    EXPECT_EQ(client.GetBodyBreak(), BodyBreak::Cut);
    EXPECT_FALSE(Logged("of the answer's body"));
    held.gate->Release();

    // Still aborted: nothing is sent.
    const std::size_t requests = server.Journal().size();
    client.Request(server.Url("/f"));
    EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
    EXPECT_EQ(server.Journal().size(), requests);

    client.ClearAbort();
    client.Request(server.Url("/f"));
    ASSERT_TRUE(client.IsOk());
    EXPECT_EQ(ReadAll(), Body(1000));
    EXPECT_EQ(client.GetBodyBreak(), BodyBreak::None);
    EXPECT_TRUE(server.Faults().empty());
}

TEST_F(HttpClientTest, ProgressAndCountersFollowTheOutput)
{
    // The server holds after more than a chunk: a whole chunk is at hand for the first read, whatever the load.
    Reply reply = FileReply(Body(20000));
    reply.gate = std::make_shared<BodyGate>();
    reply.holdAfter = 9000;
    server.SetRoute("/f", reply);
    std::ostringstream out;
    out << std::string(1000, 'p'); // the partial file already on disk
    client.SetResumeOffset(1000);
    client.Request(server.Url("/f"));
    ASSERT_TRUE(client.IsOk());
    EXPECT_EQ(client.GetProgress(), 0.0);
    ASSERT_TRUE(reply.gate->WaitUntilHeld(lumbra_test::kHangBound));
    ASSERT_TRUE(client.IsReceiving());
    EXPECT_EQ(client.ReadChunk(out), HttpClient::kChunkSize);
    reply.gate->Release();
    EXPECT_EQ(client.GetReceivedBytes(), 1000 + HttpClient::kChunkSize);
    EXPECT_DOUBLE_EQ(client.GetProgress(), (1000.0 + 8192.0) / 20000.0);
    while (client.IsReceiving())
        client.ReadChunk(out);
    EXPECT_EQ(client.GetReceivedBytes(), 20000);
    EXPECT_DOUBLE_EQ(client.GetProgress(), 1.0);
    EXPECT_EQ(out.str().substr(1000), Body(20000).substr(1000));
}

// Every record of any level, as the sink would write it if the filter let debug through.
class RecordEverything
{
public:
    RecordEverything()
    {
        auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
        backend->add_stream(boost::shared_ptr<std::ostream>(&mText, [](std::ostream*) {}));
        mSink = boost::make_shared<Sink>(backend);
        mSink->set_formatter([](const boost::log::record_view& record, boost::log::formatting_ostream& out) {
            out << record[boost::log::expressions::smessage];
        });
        boost::log::core::get()->add_sink(mSink);
    }
    ~RecordEverything() { boost::log::core::get()->remove_sink(mSink); }
    RecordEverything(const RecordEverything&) = delete;
    RecordEverything& operator=(const RecordEverything&) = delete;
    std::string Text()
    {
        mSink->flush();
        return mText.str();
    }

private:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
    std::ostringstream mText;
    boost::shared_ptr<Sink> mSink;
};

std::string DecodeBasic(const std::string& authorization)
{
    std::istringstream in(authorization.substr(std::string("Basic ").size()));
    Poco::Base64Decoder decoder(in);
    std::string decoded;
    std::getline(decoder, decoded, '\0');
    return decoded;
}

TEST_F(HttpClientTest, BasicCredentialsWithoutPasswordInAnyRecord)
{
    const std::string password = "Zq7-secret-Pw";
    RecordEverything everything;
    struct Case
    {
        std::string userInfo;
        std::string sent;
        int status;
    };
    const Case cases[] = {
        {"u:" + password + "@", "u:" + password, 200},
        {"u@", "u:", 401},
        {"u:p:" + password + "@", "u:p:" + password, 401}, // the password runs to the end
    };
    Reply protectedFile = FileReply("installer");
    protectedFile.basicUser = "u";
    protectedFile.basicPassword = password;
    server.SetRoute("/f", protectedFile);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.userInfo);
        server.ClearJournal();
        client.Request("http://" + c.userInfo + "127.0.0.1:" + std::to_string(server.Port()) + "/f");
        EXPECT_EQ(client.IsOk(), c.status == 200);
        const auto journal = server.Journal();
        ASSERT_EQ(journal.size(), 1U);
        EXPECT_EQ(DecodeBasic(journal[0].HeaderValue("Authorization")), c.sent);
    }
    EXPECT_EQ(log.LinesContaining("| internet |  <info> Authenticate with: u").size(), 3U);
    EXPECT_EQ(log.LinesContaining("| internet |  <info> Query: /f").size(), 3U);
    const std::string all = everything.Text();
    EXPECT_NE(all.find("Authorization: ***"), std::string::npos); // the debug dump ran
    EXPECT_NE(all.find("URI UserInfo:u\n"), std::string::npos);
    for (const auto& line : log.Lines())
        EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(all.find(password), std::string::npos);
    EXPECT_EQ(all.find(server.Journal()[0].HeaderValue("Authorization").substr(6)), std::string::npos);
}

TEST_F(HttpClientTest, GetJson)
{
    Reply huge = JsonReply("[\"" + std::string(1048576, 'x') + "\"]");
    Reply hugeNoLength = huge;
    hugeNoLength.length = Reply::Length::Omitted;
    struct Case
    {
        const char* name;
        Reply reply;
        bool result;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"valid", JsonReply("{\"total\":1,\"resources\":[{\"name\":\"n\"}]}"), true, {}},
        {"not JSON", JsonReply("{total: 1"), false, {"<error> Invalid json format Response", "<error> Error: "}},
        {"too deep",
         JsonReply(std::string(100000, '[')),
         false,
         {"<error> Invalid json format Response", "<error> Error: nesting deeper than 512 levels"}},
        {"announced above the cap", huge, false, {"<error> Response too large: more than 1048576 bytes"}},
        // The body of an answer without Content-Length is not read: the empty text is not JSON.
        {"unknown length above the cap",
         hugeNoLength,
         false,
         {"<error> Invalid json format Response", "<error> Error: "}},
        {"404", JsonReply("{}", 404), false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto before = log.Lines().size();
        server.SetRoute("/r", c.reply);
        boost::property_tree::ptree tree;
        EXPECT_EQ(client.GetJson(server.Url("/r"), tree), c.result);
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size() - before, c.records.size());
        for (std::size_t i = 0; i < c.records.size(); ++i)
            EXPECT_NE(lines[before + i].find(c.records[i]), std::string::npos) << lines[before + i];
    }
    boost::property_tree::ptree tree;
    server.SetRoute("/r", JsonReply("{\"total\":1,\"resources\":[{\"name\":\"n\"}]}"));
    ASSERT_TRUE(client.GetJson(server.Url("/r"), tree));
    EXPECT_EQ(tree.get<int>("total"), 1);
    EXPECT_EQ(tree.get_child("resources").front().second.get<std::string>("name"), "n");
}
} // namespace
