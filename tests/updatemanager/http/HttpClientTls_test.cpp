// https through the loopback server: which server certificates each trust setting accepts, and the https
// default for URLs written without a scheme.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/updatemanager/support/LoopbackServer.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/HttpClient.h"

namespace
{
using namespace lumbra_test::updater;
using Velmaro::UpdateManager::HttpClient;
using Velmaro::UpdateManager::HttpClientState;
using Velmaro::UpdateManager::TlsTrust;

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
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackServer server(LoopbackServer::Transport::Https, c.certificate);
        server.SetRoute("/f", FileReply("signed installer"));
        HttpClient::SetTlsTrust(c.trust);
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
            EXPECT_TRUE(server.Journal().empty()); // nothing was asked of a server that failed the check
        }
    }
    EXPECT_EQ(log.LinesContaining("| internet |  <error> Connection to server error:").size(), 4U);
}

TEST_F(HttpClientTls, UrlWithoutSchemeUsesHttps)
{
    LoopbackServer server(LoopbackServer::Transport::Https);
    server.SetRoute("/r", JsonReply("{\"total\":0}"));
    HttpClient::SetTlsTrust({false, TestCaFile()});
    HttpClient client;
    boost::property_tree::ptree tree;
    ASSERT_TRUE(client.GetJson("127.0.0.1:" + std::to_string(server.Port()) + "/r", tree));
    EXPECT_EQ(tree.get<int>("total"), 0);
    // The connection stays open for the next request to the same server.
    ASSERT_TRUE(client.GetJson(server.Url("/r"), tree));
    EXPECT_EQ(server.Journal().size(), 2U);

    // A plain-http server does not speak TLS: the https default fails there.
    LoopbackServer plain;
    client.Request("127.0.0.1:" + std::to_string(plain.Port()) + "/r");
    EXPECT_EQ(client.GetState(), HttpClientState::ConnectionFailed);
}
} // namespace
