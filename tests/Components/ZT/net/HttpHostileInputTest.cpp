// Hostile input from the network against the two HTTP servers: the TLS
// endpoint (TSCServerHTTP) and the plain framework server (THTTPServerZTIndy),
// both on 127.0.0.1. Whatever arrives, a server must answer sanely or close,
// free the connection's thread, and still answer a good request afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "Indy.ZTHttpServer.h"
#include "Indy.ZTSrvCli.ServerHTTP.h"
#include "NetTestCerts.h"
#include "ServersOnFreePorts.h"
#include "ZTEncDec.h"
#include "ZTSSLHelperCommon.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {


using namespace std::chrono_literals;
using test::HttpConn;

// A server that closes while the test still writes must not end the test.
const bool kNoSigPipe = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

const String BoardKey = u"wurloboard=123-456";
const std::string EndpointPath = "/wurloboard/v1/x";

struct Reply {
  bool connected = false;
  std::string raw;
  // 0: the server closed without answering.
  int status = 0;
};

// Sends the bytes, ends this side's sending (so that a short request ends at
// once instead of waiting for a time-out) and reads until the server closes
// or aMaxMs pass.
Reply Shoot(uint16_t aPort, bool aTls, const std::string& aBytes, int aMaxMs = 4000) {
  Reply r;
  HttpConn c(aPort, aTls);
  r.connected = c.ok;
  if (!c.ok) return r;
  c.Send(aBytes);
  if (c.ssl) SSL_shutdown(c.ssl);
  ERR_clear_error();
  ::shutdown(c.fd, SHUT_WR);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMaxMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    std::string s = c.ReadSome(static_cast<int>(left));
    ERR_clear_error();
    if (s.empty()) break;
    r.raw += s;
  }
  r.status = r.raw.empty() ? 0 : test::StatusLineCode(r.raw);
  return r;
}

// The two servers, started once for each test.
class HostileInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new test::TempDir();
    test::WriteCertStore(*dir, S(dir->file("security_server.xml")));
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  void SetUp() override {
    ep = std::make_unique<TSCServerHTTP>();
    ep->SetHttpEndPoint(u"wurloboard\\v1\\");
    ep->SetEndpointMode(emPrefix);
    ep->SCServerHTTPOpts = {scshoAuthentificate, scshoUseSSL, scshoClientsAllowedCompulsory};
    ep->SCAllowedCommands = {hcGET, hcPOST};
    ep->SCMaxConnections = 8;
    ep->SCClientReadTimeout = 400;
    ep->SCSecurityXmlFile = S(dir->file("security_server.xml"));
    ep->SCProcessAuthTokenHash(BoardKey, alvmClearAndSet);
    ep->AllowedClients().Add(u"127.0.0.1");
    ep->OnServerClientRecSendData = [this](TSCServerClient& c, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) {
      ++epHandled;
      if (rq.Document == u"/wurloboard/v1/poll") {
        auto end = std::chrono::steady_clock::now() + 20s;
        while (c.CheckClientConnectedAndAlive() && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(10ms);
      }
      rs.ResponseNo = 200;
      rs.ContentType = u"application/json";
      rs.ContentText = u"{\"size\":" + IntToStr(static_cast<int64_t>(rq.PostStream.size())) + u"}";
    };

    web = std::make_unique<THTTPServerZTIndy>(nullptr);
    web->SetMaxClients(4);
    web->SetOnCommand([this](TIdContext*, TUriDataZTServer& r) {
      ++webHandled;
      if (r.UriFull().find(u"smuggled") != String::npos) ++smuggled;
      if (r.UriZT().Document() == u"slow") std::this_thread::sleep_for(300ms);
      r.ResponseCode = 200;
      r.ContentType = u"text/plain";
      r.ResponseData = u"ok " + r.UriZT().Path() + r.UriZT().Document();
    });
  }
  void TearDown() override {
    ep.reset();
    web.reset();
  }

  // aReadTimeoutMS: the endpoint's time-out for a header or a body.
  void Start(int32_t aReadTimeoutMS = 400) {
    ep->SCClientReadTimeout = aReadTimeoutMS;
    std::string failure;
    ASSERT_NE(test::ActivateOnFreePort(*ep, failure), 0) << failure;
    webPort = test::ActivateOnFreePort(*web, failure, [this](uint16_t aport) { web->AddServerBinding(aport); });
    ASSERT_NE(webPort, 0) << failure;
  }
  uint16_t EpPort() { return ep->SCServerListenPort(); }
  static std::string AuthLine() { return "Authorization: Bearer " + StringToUTF8(EncodeTextFixedKey(BoardKey)) + "\r\n"; }

  // "{A}" in a request becomes the endpoint's Authorization line (nothing
  // for the web server).
  static std::string ForServer(std::string aRequest, bool aEndpoint) {
    for (size_t p; (p = aRequest.find("{A}")) != std::string::npos;) aRequest.replace(p, 3, aEndpoint ? AuthLine() : "");
    return aRequest;
  }

  // Both servers still answer a good request, and no connection is left.
  // (Connections of the barrage still queued for accepting may count
  // against the limit for a moment; a refused good request is sent again.)
  void ExpectHealthy() {
    auto again = [](const std::function<Reply()>& send) {
      Reply r = send();
      for (int i = 0; i < 40 && r.status == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        r = send();
      }
      return r;
    };
    Reply e = again([&] {
      return Shoot(EpPort(), true, "GET " + EndpointPath + " HTTP/1.1\r\nHost: a\r\n" + AuthLine() + "\r\n");
    });
    EXPECT_EQ(e.status, 200) << e.raw;
    EXPECT_NE(e.raw.find("{\"size\":0}"), std::string::npos) << e.raw;
    Reply w = again([&] { return Shoot(webPort, false, "GET /good?a=1 HTTP/1.1\r\nHost: a\r\n\r\n"); });
    EXPECT_EQ(w.status, 200) << w.raw;
    EXPECT_NE(w.raw.find("ok /good"), std::string::npos) << w.raw;
    EXPECT_TRUE(test::WaitUntil([&] { return ep->HTTPServer().ConnectionCount() == 0; }, 3000))
        << ep->HTTPServer().ConnectionCount();
    EXPECT_TRUE(test::WaitUntil([&] { return web->ClientCount() == 0; }, 3000)) << web->ClientCount();
  }

  static test::TempDir* dir;
  std::unique_ptr<TSCServerHTTP> ep;
  std::unique_ptr<THTTPServerZTIndy> web;
  uint16_t webPort = 0;
  std::atomic<int> epHandled{0};
  std::atomic<int> webHandled{0};
  std::atomic<int> smuggled{0};
};

test::TempDir* HostileInputTest::dir = nullptr;

// Expected status: an HTTP code, 0 for "closed without an answer", -1 for
// "any answer or none" (only survival counts).
struct HostileCase {
  const char* name;
  std::string request;
  int web;
  int endpoint;
};

std::string Rep(char c, size_t n) { return std::string(n, c); }
std::string ManyHeaders(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "X-H" + std::to_string(i) + ": v\r\n";
  return s;
}

const std::string P = EndpointPath;
const std::string G = "GET " + EndpointPath + " HTTP/1.1\r\nHost: a\r\n{A}";
const std::string Post = "POST " + EndpointPath + " HTTP/1.1\r\nHost: a\r\n{A}";
const std::string Chunked = Post + "Transfer-Encoding: chunked\r\n\r\n";

std::vector<HostileCase> Cases() {
  return {
      {"truncated_method", "GE", 0, 0},
      {"truncated_request_line", "GET " + P + " HTT", 0, 0},
      {"header_without_blank_line", "GET " + P + " HTTP/1.1\r\nHost: a\r\n", 0, 0},
      {"garbage", "\x01\x02\x03garbage\xff\xfe\r\n\r\n", 400, 400},
      {"tls_hello_as_request", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + Rep('\x7f', 40) + "\r\n\r\n",
       400, 400},
      {"nul_in_method", std::string("G\0T ", 4) + P + " HTTP/1.1\r\nHost: a\r\n{A}\r\n", 400, 400},
      {"nul_in_target", "GET " + P + std::string("\0b", 2) + " HTTP/1.1\r\nHost: a\r\n{A}\r\n", 400, 400},
      {"nul_in_header", G + std::string("X-A: a\0b\r\n\r\n", 12), 400, 400},
      {"lf_only_lines", "GET " + P + " HTTP/1.1\nHost: a\n\n", 400, 400},
      {"space_before_colon", G + "X-A : b\r\n\r\n", 400, 400},
      {"header_without_colon", G + "Bogus\r\n\r\n", 400, 400},
      {"huge_header_line", G + "X-Big: " + Rep('a', 20000) + "\r\n\r\n", 431, 431},
      {"many_headers", G + ManyHeaders(1500) + "\r\n", 431, 431},
      {"many_headers_within_limit", G + ManyHeaders(200) + "\r\n", 200, 200},
      {"very_long_uri", "GET " + P + Rep('a', 20000) + " HTTP/1.1\r\nHost: a\r\n{A}\r\n", 431, 431},
      {"long_uri_within_limit", "GET " + P + Rep('a', 5000) + " HTTP/1.1\r\nHost: a\r\n{A}\r\n", 200, 200},
      {"content_length_negative", Post + "Content-Length: -1\r\n\r\n", 400, 400},
      {"content_length_not_numeric", Post + "Content-Length: abc\r\n\r\n", 400, 400},
      {"content_length_with_sign", Post + "Content-Length: +5\r\n\r\nhello", 400, 400},
      {"content_length_blank_inside", Post + "Content-Length: 1 0\r\n\r\nhello", 400, 400},
      {"content_length_conflicting", Post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400, 400},
      {"content_length_duplicate_equal", Post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", -1, -1},
      {"content_length_list", Post + "Content-Length: 5, 5\r\n\r\nhello", -1, -1},
      {"content_length_over_2_63", Post + "Content-Length: 9223372036854775808\r\n\r\nhello", 413, 413},
      {"content_length_max_u64", Post + "Content-Length: 18446744073709551615\r\n\r\nhello", 413, 413},
      {"content_length_over_2_64", Post + "Content-Length: 18446744073709551616\r\n\r\nhello", 400, 400},
      {"body_shorter_than_declared", Post + "Content-Length: 10\r\n\r\nabc", 0, 0},
      {"empty_post", Post + "Content-Length: 0\r\n\r\n", 200, 200},
      {"chunk_size_not_hex", Chunked + "zz\r\nhello\r\n0\r\n\r\n", 400, 400},
      {"chunk_size_negative", Chunked + "-5\r\nhello\r\n0\r\n\r\n", 400, 400},
      {"chunk_size_overflow", Chunked + "1ffffffffffffffffff\r\nhello\r\n0\r\n\r\n", 400, 400},
      {"chunk_size_huge", Chunked + "7fffffffffffffff\r\nhello\r\n0\r\n\r\n", 413, 413},
      {"chunk_sizes_adding_past_2_64", Chunked + "ffffffffffffffff\r\nab\r\nffffffffffffffff\r\nab\r\n0\r\n\r\n", 413, 413},
      {"chunk_data_too_long", Chunked + "5\r\nhelloXX\r\n0\r\n\r\n", 400, 400},
      {"chunk_extensions", Chunked + "5;name=val;x;q=\"a b\"\r\nhello\r\n0;end\r\n\r\n", 200, 200},
      {"chunk_extension_without_end", Chunked + "5;" + Rep('e', 300000), 400, 400},
      {"trailer_without_end", Chunked + "5\r\nhello\r\n0\r\nX-T: " + Rep('t', 300000), 400, 400},
      {"chunked_and_content_length", Post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       400, 400},
      {"content_length_and_chunked", Post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       400, 400},
      {"chunked_not_last", Post + "Transfer-Encoding: chunked, gzip\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400, 400},
      {"unknown_transfer_encoding", Post + "Transfer-Encoding: bogus\r\n\r\nhello", 400, 400},
      {"percent_alone", "GET " + P + "% HTTP/1.1\r\nHost: a\r\n{A}\r\n", 200, 200},
      {"percent_not_hex", "GET " + P + "%zz%4 HTTP/1.1\r\nHost: a\r\n{A}\r\n", 200, 200},
      {"percent_nul", "GET " + P + "%00y HTTP/1.1\r\nHost: a\r\n{A}\r\n", 400, 400},
      {"percent_nul_in_query", "GET " + P + "?a=%00 HTTP/1.1\r\nHost: a\r\n{A}\r\n", 200, 200},
      {"percent_not_utf8", "GET " + P + "%ff%c3%28 HTTP/1.1\r\nHost: a\r\n{A}\r\n", 200, 200},
      {"query_bad_escapes", "GET " + P + "?a=%&b=%zz&c=%00&%=1&=&&+=%2 HTTP/1.1\r\nHost: a\r\n{A}\r\n", 200, 200},
      {"raw_non_utf8_path", "GET " + P + "\xff\xfe\xc3\x28 HTTP/1.1\r\nHost: a\r\n{A}\r\n", -1, -1},
      {"raw_non_utf8_query", "GET " + P + "?q=\xff\xc0\xaf HTTP/1.1\r\nHost: a\r\n{A}\r\n", -1, -1},
      {"absolute_form", "GET http://evil.example/wurloboard/v1/x?a=1 HTTP/1.1\r\nHost: a\r\n{A}\r\n", 200, 200},
      {"absolute_form_without_path", "GET http://evil.example?a=1 HTTP/1.1\r\nHost: a\r\n{A}\r\n", 200, 200},
      {"authority_form", "CONNECT evil.example:443 HTTP/1.1\r\nHost: a\r\n{A}\r\n", -1, -1},
      {"authority_form_with_get", "GET evil.example:80 HTTP/1.1\r\nHost: a\r\n{A}\r\n", 400, 400},
      {"relative_target", "GET wurloboard/v1/x HTTP/1.1\r\nHost: a\r\n{A}\r\n", 400, 400},
      {"asterisk_form", "OPTIONS * HTTP/1.1\r\nHost: a\r\n{A}\r\n", -1, -1},
      {"crafted_host", "GET " + P + " HTTP/1.1\r\nHost: evil/../admin?x#y@z\r\n{A}\r\n", 200, 200},
      {"host_with_bad_port", "GET " + P + " HTTP/1.1\r\nHost: a:99999999999999999999\r\n{A}\r\n", 200, 200},
      {"lower_case_method", "get " + P + " HTTP/1.1\r\nHost: a\r\n{A}\r\n", 501, 405},
      {"unknown_version", "GET " + P + " HTTP/9.9\r\nHost: a\r\n{A}\r\n", -1, -1},
      {"http2_preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", -1, -1},
      {"folded_header", G + "X-A: a\r\n b\r\n\r\n", -1, -1},
      {"blank_lines_first", "\r\n\r\n" + G + "\r\n", -1, -1},
      {"expect_continue_over_limit",
       Post + "Expect: 100-continue\r\nContent-Length: 41943040\r\nContent-Type: application/json\r\n\r\n", 413, 413},
      {"basic_auth_garbage", "GET " + P + " HTTP/1.1\r\nHost: a\r\nAuthorization: Basic %%%\xff\r\n\r\n", 200, 401},
      {"bearer_garbage", "GET " + P + " HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer !*\xff\x80==\r\n\r\n", 200, 401},
  };
}

TEST_F(HostileInputTest, TableOfMalformedRequests) {
  Start();
  for (const auto& c : Cases()) {
    for (bool endpoint : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (endpoint ? " (endpoint)" : " (web)"));
      Reply r = endpoint ? Shoot(EpPort(), true, ForServer(c.request, true))
                         : Shoot(webPort, false, ForServer(c.request, false));
      ASSERT_TRUE(r.connected);
      int want = endpoint ? c.endpoint : c.web;
      if (want >= 0) {
        EXPECT_EQ(r.status, want) << r.raw.substr(0, 300);
      }
      // Whatever the answer, it is one well-formed HTTP answer or nothing.
      EXPECT_NE(r.status, -2) << r.raw.substr(0, 300);
    }
  }
  ExpectHealthy();
}

// Random damage to good requests: flipped, inserted and removed bytes, cut
// requests, repeated lines.
TEST_F(HostileInputTest, SeededRandomDamage) {
  Start();
  std::mt19937 rnd(20261212);
  const std::vector<std::string> bases = {
      G + "\r\n",
      Post + "Content-Type: application/json; charset=utf-8\r\nContent-Length: 7\r\n\r\n{\"a\":1}",
      Chunked + "3;x=y\r\nabc\r\n4\r\ndefg\r\n0\r\nX-Trailer: 1\r\n\r\n",
      "GET " + P + "?a=%41&b=c+d HTTP/1.0\r\nHost: a\r\n{A}Expect: 100-continue\r\n\r\n",
  };
  static const char kSpecials[] = "\0\r\n%:; \t\xff\x80\"?#/\\";
  const std::string specials(kSpecials, sizeof kSpecials - 1);
  auto pick = [&](size_t n) { return static_cast<size_t>(rnd() % (n == 0 ? 1 : n)); };
  int answered = 0;
  for (int i = 0; i < 300; ++i) {
    bool endpoint = rnd() % 4 == 0;
    std::string s = ForServer(bases[pick(bases.size())], endpoint);
    int edits = 1 + static_cast<int>(rnd() % 6);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      size_t at = pick(s.size());
      switch (rnd() % 7) {
        case 0: s[at] = static_cast<char>(rnd() & 0xff); break;
        case 1: s.insert(at, 1, specials[pick(specials.size())]); break;
        case 2: s.erase(at, 1 + pick(8)); break;
        case 3: s.resize(at); break;
        case 4: {
          size_t eol = s.find("\r\n", at);
          if (eol != std::string::npos) s.insert(eol + 2, s.substr(at, eol + 2 - at));
          break;
        }
        case 5: s.insert(at, std::string(1 + pick(3000), static_cast<char>('0' + pick(10)))); break;
        default: s.insert(at, specials.substr(pick(specials.size()), 3)); break;
      }
    }
    SCOPED_TRACE("case " + std::to_string(i));
    Reply r = endpoint ? Shoot(EpPort(), true, s, 3000) : Shoot(webPort, false, s, 3000);
    ASSERT_TRUE(r.connected);
    EXPECT_NE(r.status, -2) << r.raw.substr(0, 200);
    if (r.status > 0) ++answered;
  }
  EXPECT_GT(answered, 0);
  ExpectHealthy();
}

TEST_F(HostileInputTest, TlsPortRefusesGarbageAndPlainHttp) {
  Start();
  const std::vector<std::string> inputs = {
      "GET / HTTP/1.1\r\nHost: a\r\n\r\n",
      std::string("\x16\x03\x01\xff\xff", 5) + Rep('\xaa', 2000),
      std::string("\x16\x03\x03\x00\x04\x01\x00\x00\x00", 9),
      Rep('\0', 100),
      "",
  };
  for (const auto& in : inputs) {
    Reply r = Shoot(EpPort(), false, in, 3000);
    ASSERT_TRUE(r.connected);
    // No plain HTTP ever comes back from the TLS port.
    EXPECT_EQ(r.raw.find("HTTP/1.1"), std::string::npos);
  }
  EXPECT_EQ(epHandled.load(), 0);
  ExpectHealthy();
}

TEST_F(HostileInputTest, ConnectAndCloseAtOnce) {
  Start();
  for (int i = 0; i < 40; ++i) {
    for (uint16_t port : {EpPort(), webPort}) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      if (i % 2) {  // every other one with a reset instead of a close
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
      ::close(fd);
    }
  }
  ExpectHealthy();
}

// A client that connects to the TLS port and never starts the handshake is
// ended by the same time-out.
TEST_F(HostileInputTest, SilentTlsClientEndedByTimeOut) {
  Start();
  HttpConn c(EpPort(), false);
  ASSERT_TRUE(c.ok);
  ASSERT_TRUE(test::WaitUntil([&] { return ep->HTTPServer().ConnectionCount() == 1; }, 2000));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.ClosedWithin(3000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ExpectHealthy();
}

// A header dribbled a byte at a time is ended by the header time-out.
TEST_F(HostileInputTest, SlowHeaderEndedByTimeOut) {
  Start();
  HttpConn c(EpPort(), true);
  ASSERT_TRUE(c.ok);
  auto start = std::chrono::steady_clock::now();
  std::string dribble = "GET " + P + " HTTP/1.1\r\nX-Slow: " + Rep('s', 200);
  bool cut = false;
  for (char ch : dribble) {
    if (!c.Send(std::string(1, ch))) {
      cut = true;
      break;
    }
    if (c.ClosedWithin(50)) {
      cut = true;
      break;
    }
  }
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(cut);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(epHandled.load(), 0);
  ExpectHealthy();
}

// So is a body that never completes.
TEST_F(HostileInputTest, SlowBodyEndedByTimeOut) {
  Start();
  HttpConn c(EpPort(), true);
  ASSERT_TRUE(c.ok);
  ASSERT_TRUE(c.Send(ForServer(Post + "Content-Length: 1000\r\n\r\n", true)));
  auto start = std::chrono::steady_clock::now();
  bool cut = false;
  for (int i = 0; i < 60 && !cut; ++i) cut = !c.Send("x") || c.ClosedWithin(50);
  EXPECT_TRUE(cut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(epHandled.load(), 0);
  ExpectHealthy();
}

// Connections up to and over both limits; afterwards everything is freed.
TEST_F(HostileInputTest, ConnectionsOverTheLimit) {
  Start(10000);
  std::vector<std::unique_ptr<HttpConn>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<HttpConn>(EpPort(), true));
    ASSERT_TRUE(idle.back()->ok);
  }
  ASSERT_TRUE(test::WaitUntil([&] { return ep->HTTPServer().ConnectionCount() == 8; }, 3000));
  // The ninth is closed at accept: its handshake fails or it is closed at once.
  {
    HttpConn extra(EpPort(), true);
    EXPECT_TRUE(!extra.ok || extra.ClosedWithin(2000));
  }
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<HttpConn>(webPort, false));
    ASSERT_TRUE(idle.back()->ok);
  }
  ASSERT_TRUE(test::WaitUntil([&] { return web->ClientCount() == 4; }, 3000));
  // One over the client limit is still taken and answered 429; the next is refused.
  Reply over = Shoot(webPort, false, "GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(over.status, 429);
  {
    HttpConn held(webPort, false);
    ASSERT_TRUE(held.ok);
    ASSERT_TRUE(test::WaitUntil([&] { return web->ClientCount() == 5; }, 3000));
    HttpConn refused(webPort, false);
    EXPECT_TRUE(!refused.ok || refused.ClosedWithin(2000));
  }
  idle.clear();
  ExpectHealthy();
}

// Many clients at once, each with a small request, some of them hostile.
TEST_F(HostileInputTest, ConcurrentBarrage) {
  Start();
  std::atomic<int> bad{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 12; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        bool endpoint = (t + i) % 3 == 0;
        std::string req = i % 2 ? ForServer(G + "\r\n", endpoint) : std::string("\x01garbage\r\n\r\n");
        Reply r = endpoint ? Shoot(EpPort(), true, req, 3000) : Shoot(webPort, false, req, 3000);
        // Over the limit a connection may be closed unanswered, or get 429.
        if (r.status == -2 || (r.status != 0 && r.status != 200 && r.status != 400 && r.status != 429)) ++bad;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(bad.load(), 0);
  ExpectHealthy();
}

// Destroying the servers while connections are open in every state:
// mid-handshake, mid-header, mid-body, in a long poll, in a handler.
TEST_F(HostileInputTest, DestroyWhileConnectionsOpen) {
  Start(10000);
  std::vector<std::unique_ptr<HttpConn>> open;
  auto raw = [](uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
  };
  int noHandshake = raw(EpPort());
  open.push_back(std::make_unique<HttpConn>(EpPort(), true));
  open.back()->Send("GET " + P + " HTTP/1.1\r\nHos");
  open.push_back(std::make_unique<HttpConn>(EpPort(), true));
  open.back()->Send(ForServer(Post + "Content-Length: 100\r\n\r\nabc", true));
  open.push_back(std::make_unique<HttpConn>(EpPort(), true));
  open.back()->Send(ForServer("GET /wurloboard/v1/poll HTTP/1.1\r\nHost: a\r\n{A}\r\n", true));
  open.push_back(std::make_unique<HttpConn>(webPort, false));
  open.back()->Send("GET /slow HTTP/1.1\r\nHost: a\r\n\r\n");
  open.push_back(std::make_unique<HttpConn>(webPort, false));
  open.back()->Send("GET /x HTTP/1.1\r\nHo");
  ASSERT_TRUE(test::WaitUntil([&] { return ep->HTTPServer().ConnectionCount() == 4 && web->ClientCount() == 2; }, 3000));
  ASSERT_TRUE(test::WaitUntil([&] { return epHandled.load() == 1 && webHandled.load() == 1; }, 3000));
  auto start = std::chrono::steady_clock::now();
  ep.reset();
  web.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  for (auto& c : open) EXPECT_TRUE(c->ClosedWithin(2000));
  ::close(noHandshake);
}

// With keep-alive, a body of unknown length is refused rather than read as
// the next request.
TEST_F(HostileInputTest, UnknownTransferCodingCannotSmuggleARequest) {
  web->ServerHTTPOptions.Include(shoKeepAlive);
  Start();
  for (const char* coding : {"gzip", "chunked, gzip", "identity"}) {
    SCOPED_TRACE(coding);
    Reply r = Shoot(webPort, false,
                    std::string("POST /a HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: ") + coding +
                        "\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.raw.find("HTTP/1.1", 1), std::string::npos) << r.raw;
  }
  EXPECT_EQ(smuggled.load(), 0);
  EXPECT_EQ(webHandled.load(), 0);
  ExpectHealthy();
}

// A time-out of 0 leaves the platform's time-out instead of ending every
// connection before its request.
TEST_F(HostileInputTest, ZeroReadTimeoutKeepsThePlatformsTimeOut) {
  Start(0);
  HttpConn c(EpPort(), true);
  ASSERT_TRUE(c.ok);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(c.Send("GET " + P + " HTTP/1.1\r\nHost: a\r\n" + AuthLine() + "\r\n"));
  EXPECT_EQ(c.ReadAnswer().status, 200);
}

// The largest client limit is no limit, not a negative one.
TEST_F(HostileInputTest, LargestClientLimitDoesNotWrap) {
  web->SetMaxClients(std::numeric_limits<int>::max());
  Start();
  ExpectHealthy();
}

// The client limit may change while clients come and go.
TEST_F(HostileInputTest, ClientLimitChangedWhileServing) {
  Start();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&] {
      while (!stop.load()) {
        Reply r = Shoot(webPort, false, "GET /x HTTP/1.1\r\nHost: a\r\n\r\n", 3000);
        if (r.status != 0 && r.status != 200 && r.status != 429) ++bad;
      }
    });
  }
  for (int i = 0; i < 40; ++i) {
    web->SetMaxClients(i % 4);
    std::this_thread::sleep_for(5ms);
  }
  stop = true;
  for (auto& c : clients) c.join();
  EXPECT_EQ(bad.load(), 0);
  web->SetMaxClients(4);
  ExpectHealthy();
}

// The platform server alone, with a short header time-out.
class PlatformHostileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  TIdOpenSSLIOHandlerServer tls;  // outlives the server
  TIdHTTPServer srv;

  void SetUp() override {
    srv.AddBinding(u"127.0.0.1", 0, 4);
    srv.HeaderTimeoutMS = 300;
  }
  uint16_t Port() { return srv.Bindings.at(0).Port; }
};

// A client that sends a request and never reads the answer cannot hold the
// connection's thread.
TEST_F(PlatformHostileTest, AnswerNotReadIsEndedByTimeOut) {
  srv.OnCommandGet = [](TIdContext&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs) {
    rs.SetContentBytes(std::string(16 << 20, 'x'));
  };
  srv.SetActive(true);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(Port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string req = "GET /big HTTP/1.1\r\nHost: a\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  ASSERT_TRUE(test::WaitUntil([&] { return srv.ConnectionCount() == 1; }, 2000));
  EXPECT_TRUE(test::WaitUntil([&] { return srv.ConnectionCount() == 0; }, 3000));
  ::close(fd);
}

// A port query that raises drops that one connection; the server goes on.
TEST_F(PlatformHostileTest, FailingPortQueryDropsOnlyThatConnection) {
  auto leaf = test::MakeCert(test::CertSpec{});
  test::WriteBytes(dir.file("c.pem"), leaf.pem);
  test::WriteBytes(dir.file("k.pem"), leaf.key.pem);
  tls.Options.CertFile = S(dir.file("c.pem"));
  tls.Options.KeyFile = S(dir.file("k.pem"));
  srv.IOHandler = &tls;
  std::atomic<int> queries{0};
  srv.OnQuerySSLPort = [&](uint16_t, bool& useSSL) {
    if (queries++ == 0) throw std::runtime_error("port query failed");
    useSSL = true;
  };
  srv.OnCommandGet = [](TIdContext&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs) { rs.ContentText = u"ok"; };
  srv.SetActive(true);
  {
    HttpConn dropped(Port(), false);
    ASSERT_TRUE(dropped.ok);
    EXPECT_TRUE(dropped.ClosedWithin(2000));
  }
  Reply r = Shoot(Port(), true, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(test::WaitUntil([&] { return srv.ConnectionCount() == 0; }, 2000));
}

// Connects and closes again and again on a thread of its own until it goes.
class ConnectionHammer {
 public:
  explicit ConnectionHammer(uint16_t aPort)
      : fThread([this, aPort] {
          while (!fStop.load()) HttpConn c(aPort, false);
        }) {}
  ~ConnectionHammer() {
    fStop = true;
    fThread.join();
  }

 private:
  std::atomic<bool> fStop{false};
  std::thread fThread;
};

// The server that logs its refusals is destroyed while it refuses
// connections: its accepting thread must not reach its freed members.
TEST(PlatformShutdownTest, RefusingServerDestroyedWhileRefusing) {
  for (int round = 0; round < 3; ++round) {
    auto srv = std::make_unique<TIdHTTPServerEx>();
    std::atomic<int> lines{0};
    srv->OnLogP = [&lines](TObject*, int32_t, const String&) { ++lines; };
    srv->AddBinding(u"127.0.0.1", 0, 4);
    srv->MaxConnections = 1;
    srv->SetActive(true);
    uint16_t port = srv->Bindings.at(0).Port;
    HttpConn held(port, false);
    ASSERT_TRUE(held.ok);
    ASSERT_TRUE(test::WaitUntil([&] { return srv->ConnectionCount() == 1; }, 2000));
    {
      ConnectionHammer hammer(port);
      std::this_thread::sleep_for(50ms);
      srv.reset();
    }
    EXPECT_GE(lines.load(), 1);
  }
}

// The server object destroyed while clients connect and are refused over its
// limit: its accepting threads log the refusals until nothing accepts any
// more, and only then do its log events go (a data race before, which the
// thread sanitizer reports).
TEST(PlatformShutdownTest, ActiveServerDestroyedWhileClientsConnect) {
  for (int round = 0; round < 3; ++round) {
    auto web = std::make_unique<THTTPServerZTIndy>(nullptr);
    // Counted without ordering, so that waiting for the line does not order
    // the thread's reading of the event before the destructor's clearing.
    std::atomic<int> lines{0};
    web->OnLogP = [&lines](TObject*, int32_t, const String&) { lines.fetch_add(1, std::memory_order_relaxed); };
    web->SetMaxClients(0);
    web->SetOnCommand([](TIdContext*, TUriDataZTServer& r) {
      r.ResponseCode = 200;
      r.ResponseData = u"ok";
    });
    std::string failure;
    const uint16_t port =
        test::ActivateOnFreePort(*web, failure, [&](uint16_t aport) { web->AddServerBinding(aport); });
    ASSERT_NE(port, 0) << failure;
    HttpConn held(port, false);
    ASSERT_TRUE(held.ok);
    ASSERT_TRUE(test::WaitUntil([&] { return web->ClientCount() == 1; }, 2000));
    ConnectionHammer hammer(port);
    ASSERT_TRUE(test::WaitUntil([&] { return lines.load(std::memory_order_relaxed) >= 1; }, 2000));
    web.reset();
  }
}

// Out of file descriptors, the accepting thread waits instead of spinning on
// the connection it cannot take, and takes it once descriptors are free.
TEST_F(PlatformHostileTest, OutOfDescriptorsDoesNotSpin) {
  srv.OnCommandGet = [](TIdContext&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs) { rs.ContentText = u"ok"; };
  srv.SetActive(true);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  int probe = ::dup(0);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(probe + 16);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Client sockets use up the descriptors; the last ones connect but
  // cannot be accepted.
  std::vector<int> fds;
  for (;;) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) break;
    fds.push_back(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::this_thread::sleep_for(100ms);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(500ms);
  getrusage(RUSAGE_SELF, &after);
  auto cpuUs = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
  };
  long used = cpuUs(after) - cpuUs(before);
  for (int fd : fds) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_LT(used, 200000) << "CPU microseconds in 500 ms";
  Reply r = Shoot(Port(), false, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(test::WaitUntil([&] { return srv.ConnectionCount() == 0; }, 3000));
}

}  // namespace
}  // namespace zt
