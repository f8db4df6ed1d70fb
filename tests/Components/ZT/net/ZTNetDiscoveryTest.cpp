/*
 * Tests for TDiscoveryServer, a UDP responder that answers one exact JSON discovery request with
 * the host name and the announced mode and port. The fixture sets COMPUTERNAME, which supplies the
 * host field, sets up the server and starts it on a free datagram port. UdpClient then sends one
 * datagram from loopback and polls for a reply. A malformed or differently cased request gets no
 * reply, which the client reports as an empty string once its wait runs out.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "HttpTestClient.h"
#include "ZTException.h"
#include "ZTNetDiscovery.h"

using namespace zt;

namespace {

// A client socket on 127.0.0.1 that sends one datagram and waits briefly
// for an answer.
class UdpClient {
 public:
  UdpClient() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~UdpClient() { close(fd); }
  // Returns empty when nothing arrives within waitMs and also when recv fails or reads nothing, so
  // silence and an empty datagram look the same. A reply longer than 2048 bytes would be cut to
  // fit buf.
  std::string Ask(uint16_t port, const std::string& req, int waitMs) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return std::string();
    char buf[2048];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  int fd;
};

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COMPUTERNAME", "POKLADNA1", 1);
    server.DiscoveryId = u"wurloboard";
    server.ServerModeReturned = slmTCP;
    server.ServerPortReturned = 22703;
    std::string failure;
    // The lambda returns false only when the start failed because the port is taken. It returns
    // true on success and on any other failure, and keeps that failure's message for the assertion
    // below.
    const uint16_t port = test::StartOnFreePort(
        [&](uint16_t aport) {
          server.DiscoveryPort = aport;
          try {
            server.Start();
            return true;
          } catch (const Exception& e) {
            failure = U8(e.Message());
            return !test::PortTakenText(failure);
          }
        },
        SOCK_DGRAM);
    ASSERT_TRUE(port != 0 && server.Active()) << failure;
  }
  void TearDown() override { unsetenv("COMPUTERNAME"); }
  TDiscoveryServer server;
  UdpClient client;
};

const std::string kRequest = R"({"net_disc":"wurloboard","mode":"req"})";

}  // namespace

TEST_F(Discovery, AnswersAWellFormedRequest) {
  EXPECT_EQ(client.Ask(server.BoundPort(), kRequest, 5000),
            R"({"net_disc":"wurloboard","ver":1,"mode":"rsp","data":{"host":"POKLADNA1","mode":"tcp","port":22703}})");
  // Leading blanks and a trailing CR LF are tolerated. Only the opening of this reply is compared.
  EXPECT_EQ(client.Ask(server.BoundPort(), "  " + kRequest + "\r\n", 5000).substr(0, 13), R"({"net_disc":")");
}

// Matching of keys and values is case-sensitive, and both fields are required. The input must be
// complete JSON with a string id. A request padded with 2048 blanks also gets no answer. Each case
// waits only 300 ms.
TEST_F(Discovery, IgnoresEverythingElse) {
  const std::string ignored[] = {
      R"({"NET_DISC":"wurloboard","mode":"req"})", R"({"net_disc":"wurloboard","mode":"REQ"})",
      R"({"net_disc":"Wurloboard","mode":"req"})", R"({"net_disc":"wurloboard"})",
      "{}", "abc", R"({"net_disc":"wurloboard","mode":"req")", R"({"net_disc": 1, "mode":"req"})",
      "{" + std::string(2048, ' ') + R"("net_disc":"wurloboard","mode":"req"})",
  };
  for (const auto& d : ignored) EXPECT_EQ(client.Ask(server.BoundPort(), d, 300), "") << d.substr(0, 60);
  // Still answering afterwards.
  EXPECT_NE(client.Ask(server.BoundPort(), kRequest, 5000), "");
}

TEST(DiscoveryAnswer, OnlyHostWhenNothingIsAnnounced) {
  setenv("COMPUTERNAME", "Pokladna-č", 1);
  TDiscoveryServer s;
  s.DiscoveryId = u"x";
  EXPECT_EQ(s.AnswerFor(R"({"net_disc":"x","mode":"req"})"),
            R"({"net_disc":"x","ver":1,"mode":"rsp","data":{"host":"Pokladna-\u010d"}})");
  unsetenv("COMPUTERNAME");
}

// Zero, negative and too-large ports all raise the same message, and the server stays inactive.
TEST(DiscoveryStart, InvalidPortRaises) {
  TDiscoveryServer s;
  for (int port : {0, -1, 65536}) {
    s.DiscoveryPort = port;
    try {
      s.Start();
      FAIL() << port;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Discovery port not defined");
    }
    EXPECT_FALSE(s.Active());
  }
}
