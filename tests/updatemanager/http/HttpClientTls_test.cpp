// https against the loopback server program: which server certificates each trust setting accepts, and the
// https default for URLs written without a scheme.
//
// The servers run in their own process (updater_test_server): the server side's teardown of a refused
// handshake closes its socket on a server thread, and in a shared process that descriptor number may already
// be the client's next one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"
#include "tests/updatemanager/support/HeldNameLookup.h"
#include "tests/updatemanager/support/LoopbackServer.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/http/HttpClient.h"

namespace
{
using namespace lumbra_test::updater;
using lumbra_test::ChildProcess;
using Velmaro::UpdateManager::HttpClient;
using Velmaro::UpdateManager::HttpClientState;
using Velmaro::UpdateManager::TlsTrust;

// updater_test_server on a route table, stopped by the destructor at the latest.
class ServerProgram
{
public:
    // Https with `certificate`, or plain http when it is empty. A failed start fails the test; Port() is 0 then.
    ServerProgram(const std::string& routeTable, const ServerCertificate& certificate)
    {
        lumbra_test::WriteFile(mFolder / "routes", routeTable);
        std::vector<std::string> arguments{"--routes", mFolder / "routes", "--journal", mFolder / "journal"};
        mScheme = certificate.certificateFile.empty() ? "http" : "https";
        if (mScheme == "https")
            arguments.insert(arguments.end(), {"--https", "--certificate", certificate.certificateFile, "--key",
                                               certificate.privateKeyFile});
        Start(arguments);
    }
    // One of the program's peers without routes (its arguments as given), spoken to with `scheme`.
    ServerProgram(const std::vector<std::string>& arguments, const std::string& scheme) : mScheme(scheme)
    {
        Start(arguments);
    }
    ~ServerProgram() { mProcess.Stop(); }
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    int Port() const { return mPort; }
    std::string Url(const std::string& target) const
    {
        return mScheme + "://127.0.0.1:" + std::to_string(mPort) + target;
    }

    // Ends the server (it ends on the end of its input) and answers its journal, one request a line. A server
    // that does not end in time or ends with a fault (a sanitizer's report too) fails the test. Close the
    // clients first: a server stopped under an open connection aborts it.
    std::vector<std::string> StopAndReadJournal()
    {
        mProcess.CloseInput();
        int code = -1;
        if (!mProcess.Wait(lumbra_test::kHangBound, code))
        {
            mProcess.Kill();
            ADD_FAILURE() << "updater_test_server still running long after its input ended";
        }
        else
        {
            EXPECT_EQ(code, 0) << "stderr: " << lumbra_test::ReadFile(mFolder / "err");
        }
        std::vector<std::string> lines;
        std::istringstream journal(lumbra_test::ReadFile(mFolder / "journal"));
        for (std::string line; std::getline(journal, line);)
            lines.push_back(line);
        return lines;
    }

    // Its standard output so far.
    std::string Output() const { return lumbra_test::ReadFile(mFolder / "out"); }

private:
    void Start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{lumbra_test::EnvPath("LUMBRA_UPDATER_TEST_SERVER")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The test's own environment: the certificates' folder and the sanitizers' options reach the server.
        if (!mProcess.Start(argv, lumbra_test::EnvironmentWith({}), mFolder / "out", mFolder / "err"))
        {
            ADD_FAILURE() << "updater_test_server did not start";
            return;
        }
        lumbra_test::WaitUntil([this] {
            const std::string text = lumbra_test::ReadFile(mFolder / "out");
            if (text.rfind("port ", 0) == 0 && text.find('\n') != std::string::npos)
                mPort = std::atoi(text.c_str() + 5);
            return mPort != 0 || mProcess.Ended();
        });
        if (mPort == 0)
            ADD_FAILURE() << "updater_test_server told no port; stderr: " << lumbra_test::ReadFile(mFolder / "err");
    }

    lumbra_test::TempFolder mFolder;
    ChildProcess mProcess;
    std::string mScheme;
    int mPort = 0;
};

class HttpClientTls : public ::testing::Test
{
protected:
    ~HttpClientTls() override { HttpClient::SetTlsTrust(TlsTrust{}); }
    UpdaterLogSession log;
};

TEST_F(HttpClientTls, TrustDecidesWhichServersAreAccepted)
{
    struct Case
    {
        const char* name;
        ServerCertificate certificate;
        TlsTrust trust;
        bool accepted;
    };
    const Case cases[] = {
        {"test CA only", TestServerCertificate(), {false, TestCaFile()}, true},
        {"system store and test CA", TestServerCertificate(), {true, TestCaFile()}, true},
        {"system store only", TestServerCertificate(), {true, ""}, false},
        {"another CA", TestServerCertificate(), {false, UntrustedCaFile()}, false},
        {"untrusted server", UntrustedServerCertificate(), {true, TestCaFile()}, false},
        {"name of another host", WrongHostServerCertificate(), {true, TestCaFile()}, false},
    };
    lumbra_test::TempFolder folder;
    lumbra_test::WriteFile(folder / "installer", "signed installer");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ServerProgram server("/f file " + folder / "installer" + "\n", c.certificate);
        ASSERT_GT(server.Port(), 0);
        HttpClient::SetTlsTrust(c.trust);
        {
            HttpClient client;
            client.Request(server.Url("/f"));
            EXPECT_EQ(client.IsOk(), c.accepted);
            if (c.accepted)
            {
                std::ostringstream out;
                while (client.IsReceiving())
                    client.ReadChunk(out);
                EXPECT_EQ(out.str(), "signed installer");
                EXPECT_EQ(client.GetState(), HttpClientState::Complete);
            }
            else
            {
                EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
            }
        }
        // The client has closed its connection; the server is stopped for its last journal lines. Nothing was
        // asked of a server that failed the check.
        EXPECT_EQ(server.StopAndReadJournal().size(), c.accepted ? 1U : 0U);
    }
    EXPECT_EQ(log.LinesContaining("| internet |  <error> Connection to server error:").size(), 4U);
}

TEST_F(HttpClientTls, UrlWithoutSchemeUsesHttps)
{
    lumbra_test::TempFolder folder;
    lumbra_test::WriteFile(folder / "r.json", "{\"total\":0}");
    const std::string routes = "/r json " + folder / "r.json" + "\n";
    ServerProgram server(routes, TestServerCertificate());
    ServerProgram plain(routes, ServerCertificate{});
    ASSERT_GT(server.Port(), 0);
    ASSERT_GT(plain.Port(), 0);
    HttpClient::SetTlsTrust({false, TestCaFile()});
    {
        HttpClient client;
        boost::property_tree::ptree tree;
        ASSERT_TRUE(client.GetJson("127.0.0.1:" + std::to_string(server.Port()) + "/r", tree));
        EXPECT_EQ(tree.get<int>("total"), 0);
        // The connection stays open for the next request to the same server.
        ASSERT_TRUE(client.GetJson(server.Url("/r"), tree));

        // A plain-http server does not speak TLS: the https default fails there.
        client.Request("127.0.0.1:" + std::to_string(plain.Port()) + "/r");
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
    }
    EXPECT_EQ(server.StopAndReadJournal().size(), 2U);
    plain.StopAndReadJournal();
}
// A host given by name is connected to at the address its lookup gives, while the request and the certificate check
// keep the name: a certificate for that name is accepted, one for the address only is not.
TEST_F(HttpClientTls, NamedHostIsLookedUpAndCheckedByItsName)
{
    lumbra_test::TempFolder folder;
    lumbra_test::WriteFile(folder / "installer", "signed installer");
    HeldNameLookup lookup;
    lookup.Release("127.0.0.1");
    HttpClient::SetTlsTrust({false, TestCaFile()});
    const struct
    {
        const char* host;
        ServerCertificate certificate;
        bool accepted;
    } cases[] = {
        {"localhost", TestServerCertificate(), true},
        {"other.invalid", WrongHostServerCertificate(), true},
        {"other.invalid", TestServerCertificate(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.host) + (c.accepted ? " accepted" : " refused"));
        ServerProgram server("/f file " + folder / "installer" + "\n", c.certificate);
        ASSERT_GT(server.Port(), 0);
        const std::string authority = std::string(c.host) + ":" + std::to_string(server.Port());
        {
            HttpClient client;
            client.Request("https://" + authority + "/f");
            EXPECT_EQ(client.IsOk(), c.accepted);
        }
        const auto journal = server.StopAndReadJournal();
        ASSERT_EQ(journal.size(), c.accepted ? 1U : 0U);
        if (c.accepted)
        {
            EXPECT_NE(journal[0].find("\tHost: " + authority), std::string::npos) << journal[0];
        }
    }
    EXPECT_EQ(lookup.Asked(), (std::vector<std::string>{"localhost", "other.invalid", "other.invalid"}));
}

// Over TLS too, a head that never ends is refused once it has brought more than 64 KiB, whatever the time-outs.
TEST_F(HttpClientTls, HeadThatNeverEndsIsRefusedByItsSize)
{
    ServerProgram endless({"--head-endless", "--https"}, "https");
    ASSERT_GT(endless.Port(), 0);
    HttpClient::SetTlsTrust({false, TestCaFile()});
    {
        HttpClient client;
        client.SetTimeout(4 * lumbra_test::kHangBound);
        std::future<void> ended = std::async(std::launch::async, [&] { client.Request(endless.Url("/f")); });
        if (ended.wait_for(lumbra_test::kHangBound) != std::future_status::ready)
        {
            ADD_FAILURE() << "the client still reads the head after the hang bound";
            endless.StopAndReadJournal();
        }
        ended.get();
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
    }
    EXPECT_TRUE(lumbra_test::WaitUntil([&] { return endless.Output().find("answering") != std::string::npos; }));
    EXPECT_EQ(
        log.LinesContaining("<error> Connection to server error:the answer's head is larger than 65536 bytes").size(),
        1U);
}

// Over TLS too, a head cut inside a header's value, by a stop or by the server's closing alert, is no answer.
TEST_F(HttpClientTls, AHeadCutInsideAValueIsNoAnswer)
{
    HttpClient::SetTlsTrust({false, TestCaFile()});
    for (const bool stop : {true, false})
    {
        SCOPED_TRACE(stop ? "stop" : "server gone");
        ServerProgram dripping({"--head-value-drip", "100", "--https"}, "https");
        ASSERT_GT(dripping.Port(), 0);
        HttpClient client;
        client.SetTimeout(4 * lumbra_test::kHangBound);
        client.SetResumeOffset(1000);
        std::future<void> ended = std::async(std::launch::async, [&] { client.Request(dripping.Url("/f")); });
        EXPECT_TRUE(lumbra_test::WaitUntil([&] { return dripping.Output().find("answering") != std::string::npos; }));
        if (stop)
            client.Abort();
        else
            dripping.StopAndReadJournal();
        if (ended.wait_for(lumbra_test::kHangBound) != std::future_status::ready)
        {
            ADD_FAILURE() << "the client still reads the head after the hang bound";
            client.Abort();
        }
        ended.get();
        EXPECT_FALSE(client.IsOk());
        EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
        EXPECT_FALSE(client.HasRestartedFromStart());
    }
    EXPECT_EQ(log.LinesContaining("<error> Connection to server error:the transfer was stopped").size(), 1U);
    EXPECT_EQ(
        log.LinesContaining("<error> Connection to server error:the connection ended inside the answer's head").size(),
        1U);
}

// Over TLS too, a body the server ends before its announced length is no complete answer, and the log says where it
// ended.
TEST_F(HttpClientTls, ABodyCutShortIsNoCompleteAnswer)
{
    lumbra_test::TempFolder folder;
    lumbra_test::WriteFile(folder / "installer", std::string(20000, 'i'));
    ServerProgram server("/f file " + folder / "installer" + " cut=9000\n", TestServerCertificate());
    ASSERT_GT(server.Port(), 0);
    HttpClient::SetTlsTrust({false, TestCaFile()});
    {
        HttpClient client;
        client.Request(server.Url("/f"));
        ASSERT_TRUE(client.IsOk());
        std::ostringstream out;
        while (client.IsReceiving())
            client.ReadChunk(out);
        EXPECT_EQ(out.str(), std::string(9000, 'i'));
        EXPECT_EQ(client.GetState(), HttpClientState::ReadFailed);
    }
    EXPECT_EQ(log.LinesContaining("<error> Connection to server error:the connection ended after 9000 of 20000 bytes "
                                  "of the answer's body")
                  .size(),
              1U);
    EXPECT_EQ(server.StopAndReadJournal().size(), 1U);
}
} // namespace
