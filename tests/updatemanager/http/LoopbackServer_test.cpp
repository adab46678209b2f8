// The loopback server fixture itself, through a bare POCO client: what it journals, what each reply shape puts
// on the wire, the route table of the server program, and that its waits end.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/StreamCopier.h>

#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/updatemanager/support/LoopbackServer.h"

namespace
{
using namespace lumbra_test::updater;

struct Answer
{
    int status = 0;
    std::string contentLength; // header text, empty when absent
    std::string contentRange;
    std::string body;
};

// Opens a fresh session for each call and sends one GET with the given headers in the given order.
// It then reads the status, the two headers and the body. The session is HTTPS only when the
// server's base URL begins with "https"; otherwise it is plain HTTP to the same loopback port.
Answer Get(const LoopbackServer& server, const std::string& target, const std::vector<Header>& headers = {})
{
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    // rfind with a start position of 0 can only match at position 0, so this is a prefix test on
    // the URL.
    if (server.BaseUrl().rfind("https", 0) == 0)
    {
        Poco::Net::Context::Params params;
        // Strict verification against the test CA file alone, with no default CAs loaded, means
        // the HTTPS case passes only if the server presents a certificate signed by that CA.
        params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
        params.loadDefaultCAs = false;
        params.caLocation = TestCaFile();
        // The raw Context is handed to the session, which holds it through Poco's
        // reference-counted Context::Ptr.
        session = std::make_unique<Poco::Net::HTTPSClientSession>(
            "127.0.0.1", server.Port(), new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params));
    }
    else
    {
        session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", server.Port());
    }
    // Five seconds bound each send and receive, so a server that stalls fails the test with a
    // timeout instead of hanging it.
    session->setTimeout(Poco::Timespan(5, 0));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& header : headers)
        request.add(header.name, header.value);
    session->sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session->receiveResponse(response);
    Answer answer;
    answer.status = response.getStatus();
    // A header that is absent comes back as the empty default, which is what the "" expectations
    // in the reply-shape table compare against.
    answer.contentLength = response.get("Content-Length", "");
    answer.contentRange = response.get("Content-Range", "");
    try
    {
        std::ostringstream body;
        Poco::StreamCopier::copyStream(in, body);
        answer.body = body.str();
    }
    catch (const Poco::Exception&)
    {
        // A short body may end in a reset; what arrived is kept below.
    }
    if (answer.body.empty())
        in.clear();
    return answer;
}

TEST(LoopbackServer, JournalsMethodRawTargetAndHeadersInOrder)
{
    LoopbackServer server;
    // The route is registered with a literal space. The request sends "%20", so the 404 shows that
    // matching uses the undecoded path, yet the request is still journalled.
    server.SetRoute("/a b", JsonReply("{}"));
    const Answer answer = Get(server, "/a%20b?x=1", {{"X-First", "1"}, {"Range", "bytes=5-"}});
    EXPECT_EQ(answer.status, 404); // routes match the raw path: "/a%20b" is not "/a b"

    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(5)));
    const auto journal = server.Journal();
    ASSERT_EQ(journal.size(), 1U);
    EXPECT_EQ(journal[0].method, "GET");
    EXPECT_EQ(journal[0].target, "/a%20b?x=1");
    // Header lookups ignore case: the lower-case names find the headers sent as "Range" and
    // "X-First".
    EXPECT_EQ(journal[0].HeaderValue("range"), "bytes=5-");
    EXPECT_TRUE(journal[0].HasHeader("x-first"));
    EXPECT_FALSE(journal[0].HasHeader("Authorization"));
    // Only at least two headers are required, because the client session may add its own. X-First
    // must still be journalled first, since it was the first one added.
    ASSERT_GE(journal[0].headers.size(), 2U);
    EXPECT_EQ(journal[0].headers[0].name, "X-First");

    server.ClearJournal();
    EXPECT_TRUE(server.Journal().empty());
    // After ClearJournal the count starts again from zero, so waiting for one request over 20 ms
    // must time out with false.
    EXPECT_FALSE(server.WaitForRequests(1, std::chrono::milliseconds(20)));
}

TEST(LoopbackServer, ReplyShapes)
{
    const std::string content = "0123456789";
    struct Case
    {
        const char* name;
        Reply reply;
        std::vector<Header> request;
        int status;
        std::string contentLength;
        std::string contentRange;
        std::string body;
    };
    // With the length omitted, the reply carries no Content-Length header and the body simply runs
    // to the end of the connection.
    Reply omitted = JsonReply("{\"a\":1}");
    omitted.length = Reply::Length::Omitted;
    // cutAfter counts bytes of the body actually sent, so a ranged request is cut after four bytes
    // of its slice, not at file offset 4.
    Reply cut = FileReply(content);
    cut.cutAfter = 4;
    Reply ignoring = FileReply(content);
    ignoring.honourRange = false;
    Reply no416Header = FileReply(content);
    no416Header.rangeHeaderOn416 = false;
    Reply auth = FileReply(content);
    auth.basicUser = "u";
    auth.basicPassword = "p";
    // The whole body still arrives when it is sent three bytes at a time with a 1 ms pause between
    // pieces.
    Reply dripping = FileReply(content);
    dripping.dripBytes = 3;
    dripping.dripDelay = std::chrono::milliseconds(1);
    const Case cases[] = {
        {"whole", FileReply(content), {}, 200, "10", "", content},
        {"ranged", FileReply(content), {{"Range", "bytes=4-"}}, 206, "6", "bytes 4-9/10", "456789"},
        {"range at end", FileReply(content), {{"Range", "bytes=10-"}}, 416, "0", "bytes */10", ""},
        {"416 without header", no416Header, {{"Range", "bytes=12-"}}, 416, "0", "", ""},
        {"other range form", FileReply(content), {{"Range", "bytes=2-3"}}, 200, "10", "", content},
        {"range ignored", ignoring, {{"Range", "bytes=4-"}}, 200, "10", "", content},
        {"no length", omitted, {}, 200, "", "", "{\"a\":1}"},
        {"short body", cut, {}, 200, "10", "", "0123"},
        {"short ranged body", cut, {{"Range", "bytes=2-"}}, 206, "8", "bytes 2-9/10", "2345"},
        {"drip", dripping, {}, 200, "10", "", content},
        {"status", StatusReply(500), {}, 500, "0", "", ""},
        {"no credentials", auth, {}, 401, "0", "", ""},
        {"wrong password", auth, {{"Authorization", "Basic dTpx"}}, 401, "0", "", ""},
        {"right password", auth, {{"Authorization", "Basic dTpw"}}, 200, "10", "", content},
    };
    // One server serves every case; each SetRoute replaces the reply on "/f" left by the case
    // before it.
    LoopbackServer server;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.SetRoute("/f", c.reply);
        const Answer answer = Get(server, "/f", c.request);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.contentLength, c.contentLength);
        EXPECT_EQ(answer.contentRange, c.contentRange);
        EXPECT_EQ(answer.body, c.body);
    }
    // With the route gone the same path answers 404.
    server.RemoveRoute("/f");
    EXPECT_EQ(Get(server, "/f").status, 404);
}

TEST(LoopbackServer, HttpsServesWithTheTestCertificate)
{
    LoopbackServer server(LoopbackServer::Transport::Https);
    // The base URL uses the numeric loopback address and the bound port, with no trailing slash.
    EXPECT_EQ(server.BaseUrl(), "https://127.0.0.1:" + std::to_string(server.Port()));
    server.SetRoute("/f", FileReply("secret"));
    const Answer answer = Get(server, "/f", {{"Range", "bytes=2-"}});
    EXPECT_EQ(answer.status, 206);
    // "secret" from offset 2 is the four bytes "cret", served as a 206 partial reply over TLS.
    EXPECT_EQ(answer.body, "cret");
}

TEST(LoopbackServer, StopsDuringAHeldBodyAndRefusesOnAClosedPort)
{
    std::string received;
    std::string clientError;
    auto server = std::make_unique<LoopbackServer>();
    // A 100-byte body behind a gate with holdAfter 10: the head and the first ten bytes are sent,
    // then the sender waits on the gate.
    Reply held = FileReply(std::string(100, 'x'));
    held.gate = std::make_shared<BodyGate>();
    held.holdAfter = 10;
    server->SetRoute("/held", held);
    // Nothing may leave the client's thread either: what it meets is recorded and looked at here.
    std::thread client([&] {
        try
        {
            received = Get(*server, "/held").body;
        }
        catch (const std::exception& e)
        {
            clientError = e.what();
        }
    });
    // The head and ten bytes are out and the rest is held: the stop falls inside the body.
    ASSERT_TRUE(held.gate->WaitUntilHeld(lumbra_test::kHangBound));
    // Reaching the hold must not have recorded any server-side fault.
    EXPECT_TRUE(server->Faults().empty());
    // Destroying the server while the body is still held must end that connection; otherwise the
    // client thread below would wait until its five-second timeout.
    server.reset(); // the held body is abandoned with the server
    client.join();
    // Fewer than 100 bytes shows the body was cut short. Any client error is printed to explain a
    // failure.
    EXPECT_LT(received.size(), 100U) << clientError;

    Poco::Net::HTTPClientSession session("127.0.0.1", ClosedLoopbackPort());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
    // Nothing listens on the closed port, so even sending the request must fail with connection
    // refused.
    EXPECT_THROW(session.sendRequest(request), Poco::Net::ConnectionRefusedException);
}

TEST(LoopbackServer, AGateHoldsEveryBodyUntilReleased)
{
    LoopbackServer server;
    Reply held = FileReply("0123456789");
    held.gate = std::make_shared<BodyGate>();
    held.holdAfter = 4;
    server.SetRoute("/g", held);
    // Gate looks up the gate attached to a route's reply and gives null for a path with no route.
    EXPECT_EQ(server.Gate("/g"), held.gate);
    EXPECT_EQ(server.Gate("/none"), nullptr);
    Answer answer;
    // Get blocks while the body is held, so it runs on its own thread, leaving this one free to
    // release the gate.
    std::thread client([&] { answer = Get(server, "/g"); });
    ASSERT_TRUE(held.gate->WaitUntilHeld(lumbra_test::kHangBound));
    EXPECT_TRUE(held.gate->IsHeld());
    held.gate->Release();
    client.join();
    EXPECT_EQ(answer.body, "0123456789");
    // Release lifts the hold for good, so IsHeld reports false afterwards.
    EXPECT_FALSE(held.gate->IsHeld());
    // Released for good: a later request goes through whole.
    EXPECT_EQ(Get(server, "/g").body, "0123456789");
    EXPECT_TRUE(server.Faults().empty());
}

// Kept alive, a held body goes on piece by piece: all of it can arrive while the gate still holds.
TEST(LoopbackServer, AHeldBodyKeptAliveArrivesWhileHeld)
{
    LoopbackServer server;
    Reply held = FileReply("0123456789");
    held.gate = std::make_shared<BodyGate>();
    held.holdAfter = 4;
    // Keep-alive sends two bytes every millisecond even while the gate holds, so the six bytes
    // after the first four get through without any release.
    held.keepAliveBytes = 2;
    held.keepAliveDelay = std::chrono::milliseconds(1);
    server.SetRoute("/k", held);
    EXPECT_EQ(Get(server, "/k").body, "0123456789");
    EXPECT_TRUE(held.gate->IsHeld());
    held.gate->Release();
    // The handler still ends only after the release, so the test waits for its connection to close
    // before checking faults.
    EXPECT_TRUE(server.WaitForConnectionsToEnd(lumbra_test::kHangBound));
    EXPECT_TRUE(server.Faults().empty());
}

TEST(LoopbackServer, RouteTable)
{
    lumbra_test::TempFolder folder;
    lumbra_test::WriteFile(folder / "r.json", "{\"total\":1}");
    lumbra_test::WriteFile(folder / "setup.bin", "0123456789");
    std::vector<std::pair<std::string, Reply>> routes;
    std::string error;
    // Comment and blank lines are skipped. Each route is "<path> <kind> <argument>", followed by
    // key=value options. The file kind takes the absolute path; r.json is read relative to the
    // given folder. Options with colons split at the first colon only: "X-A:b:c" gives header X-A
    // with value "b:c", and "u:p:q" gives user "u" with password "p:q". drip=8:20 means 8 bytes
    // every 20 ms.
    const std::string table = "# resources\n"
                              "\n"
                              "/r json r.json status=404 length=omitted header=X-A:b:c header=X-B:d\n"
                              "/f file " +
                              folder / "setup.bin" +
                              " range=ignore range416=none cut=4 drip=8:20 auth=u:p:q hold=3 keepalive=2:5\n"
                              "/s status 500\n";
    ASSERT_TRUE(ParseRouteTable(table, folder.Path(), routes, error)) << error;
    ASSERT_EQ(routes.size(), 3U);
    const Reply& json = routes[0].second;
    EXPECT_EQ(routes[0].first, "/r");
    EXPECT_EQ(json.body, "{\"total\":1}");
    EXPECT_EQ(json.status, 404);
    EXPECT_EQ(json.length, Reply::Length::Omitted);
    ASSERT_EQ(json.headers.size(), 3U); // Content-Type, then the two given
    EXPECT_EQ(json.headers[1].name, "X-A");
    EXPECT_EQ(json.headers[1].value, "b:c");
    const Reply& file = routes[1].second;
    EXPECT_EQ(file.body, "0123456789");
    EXPECT_FALSE(file.honourRange);
    EXPECT_FALSE(file.rangeHeaderOn416);
    EXPECT_EQ(file.cutAfter, 4);
    EXPECT_EQ(file.dripBytes, 8U);
    EXPECT_EQ(file.dripDelay, std::chrono::milliseconds(20));
    EXPECT_EQ(file.basicUser, "u");
    EXPECT_EQ(file.basicPassword, "p:q");
    // The hold option alone attaches a gate to the reply, with holdAfter taken from its value.
    ASSERT_NE(file.gate, nullptr);
    EXPECT_EQ(file.holdAfter, 3U);
    EXPECT_EQ(file.keepAliveBytes, 2U);
    EXPECT_EQ(file.keepAliveDelay, std::chrono::milliseconds(5));
    EXPECT_EQ(routes[2].second.status, 500);

    struct Bad
    {
        const char* line;
        const char* error;
    };
    const Bad bad[] = {
        {"/r json missing.json", "line 2: cannot read "},
        {"/r jsn r.json", "line 2: unknown kind: jsn"},
        {"r json r.json", "line 2: path does not start with '/'"},
        {"/r status 5000", "line 2: bad status: 5000"},
        {"/r json", "line 2: expected <path> <kind> <argument>"},
        {"/r json r.json range=maybe", "line 2: bad option: range=maybe"},
        {"/r json r.json cut", "line 2: option without '='"},
        {"/r json r.json drip=0:5", "line 2: bad option: drip=0:5"},
        {"/r json r.json keepalive=0:5", "line 2: bad option: keepalive=0:5"},
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE(b.line);
        std::vector<std::pair<std::string, Reply>> kept(1);
        EXPECT_FALSE(ParseRouteTable(std::string("/ok status 200\n") + b.line + "\n", folder.Path(), kept, error));
        EXPECT_EQ(error.rfind(b.error, 0), 0U) << error;
        EXPECT_EQ(kept.size(), 1U);
    }
}
} // namespace
