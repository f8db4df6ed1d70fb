/*
 * Tests the HTTP client TSCClientHTTPNet against local stub servers. They cover URL and settings
 * texts, the headers it sends, how it takes raw answers, its time-outs and size limits, whether it
 * accepts a server certificate, and how errors and asynchronous results reach the caller. The
 * ClientTest fixture makes the test's thread the main thread and builds a client whose status and
 * data events are recorded under a mutex. Asynchronous tests send a request, then pump the main
 * thread with PumpUntil until the recorded events show up. Parameterized suites derive from the
 * fixture and feed it table rows.
 */
#include "Net.ZTSrvCli.ClientHTTP.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "HttpStubServer.h"
#include "HttpTestClient.h"
#include "Indy.ZTSSL.h"
#include "MainThreadPump.h"
#include "NetTestCerts.h"
#include "ThrownKinds.h"
#include "ZTLogBase.h"
#include "ZTLogCapture.h"
#include "ZTLogLogger.h"
#include "ZTMainThread.h"
#include "ZTOpenSSL.h"
#include "ZTSysUtils.h"

namespace zt {
namespace {

using Clock = std::chrono::steady_clock;
using test::CertSpec;
using test::MakeCert;
using test::TestCert;

// Milliseconds since start on the steady clock, so the timing bounds below are not moved by
// changes to the wall clock.
long Ms(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

using test::PumpUntil;
using test::StubServer;

// Content-Length 7 equals the byte count of the body {"a":1}, so the client can read this answer
// whole.
const std::string JsonAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 7\r\n"
    "Connection: close\r\n\r\n{\"a\":1}";

// Every client of this program trusts the tests' CA alone.
[[maybe_unused]] const auto* const kTrustTestCa =
    ::testing::AddGlobalTestEnvironment(new test::TrustOnlyTestCaEnvironment);

// A log that fails: what a client logs on its own threads may raise.
class FailingLog : public TLogProviderBase {
 public:
  FailingLog() : TLogProviderBase(lftDisplay) {}

 protected:
  // Every line written here raises "log failed"; AsyncExceptionIsAnErrorStatus expects that exact
  // text as the error status of a request run on another thread.
  void WriteLogLine(const TLogData&, TLogDataRT&) override { throw std::runtime_error("log failed"); }
};

// A client with its events recorded; the test's thread is the main thread.
class ClientTest : public ::testing::Test {
 protected:
  // The main thread is set first, then anything left queued for it is run until CheckSynchronize
  // reports false, so no leftover work fires into this test.
  void SetUp() override {
    MainThread::SetMainThread();
    while (MainThread::CheckSynchronize()) {
    }
    client = NewClient();
  }
  // The client is destroyed before the queue is drained, so completions still queued run only
  // after it is gone; the drop tests show that such completions raise no events.
  void TearDown() override {
    client.reset();
    while (MainThread::CheckSynchronize()) {
    }
  }

  // By default the client uses SSL and synchronous data events. The endpoint is written with
  // backslashes, which BaseUrlFollowsTheHostAddress shows come out as "/wurloboard/v1".
  // statusOnMain is ANDed, so one event off the main thread clears it for good, while
  // receivedOnMain keeps only the last delivery.
  std::unique_ptr<TSCClientHTTPNet> NewClient() {
    auto c = std::make_unique<TSCClientHTTPNet>();
    c->SCClientHTTPOpts = {scchoSyncDataEvent, scchoUseSSL};
    c->SetHttpEndPoint(u"wurloboard\\v1\\");
    c->OnClientStatusEvent = [this](TObject*, TSCClientStatus s, const String& t) {
      std::lock_guard l(fLock);
      statuses.emplace_back(s, t);
      statusOnMain = statusOnMain && MainThread::IsMainThread();
    };
    c->OnClientReceivedData = [this](TObject*, TContentDataRsp& r) {
      std::lock_guard l(fLock);
      received.push_back(std::make_shared<TContentDataRsp>());
      // The answer is copied with Assign, so the test can still read it after the event returns.
      received.back()->Assign(r);
      receivedOnMain = MainThread::IsMainThread();
    };
    return c;
  }

  void Target(uint16_t aport) { client->SetSCHostAddress(u"127.0.0.1:" + IntToStr(aport)); }

  // The body {"x":2} is 7 bytes; type and charset are set apart, and HeadersAsSent shows them sent
  // joined as "application/json; charset=utf-8".
  static void JsonRequest(TContentDataReq& req) {
    std::string body = "{\"x\":2}";
    req.DataBytes.assign(body.begin(), body.end());
    req.DataContentType = u"application/json";
    req.DataCharset = u"utf-8";
  }

  // Sends synchronously; the failure text, or "" on success.
  String SendSync(TContentDataRsp& rsp, int32_t timeout = 0) {
    // A zero timeout leaves the client's own read time-out in force; ClientTimeouts shows that a
    // non-zero one takes its place.
    TContentDataReq req;
    JsonRequest(req);
    try {
      client->ClientSendRequestSync(req, rsp, timeout);
      return String();
    } catch (const Exception& e) {
      // Only Exception is turned into text; any other thrown type still reaches the test.
      return e.Message();
    }
  }

  // Sends the JSON request without waiting; WaitForAnswer pumps the main
  // thread until its answer has been delivered.
  void SendJsonAsync() {
    TContentDataReq req;
    JsonRequest(req);
    // Returns at once; the answer reaches OnClientReceivedData only when the main thread is
    // pumped.
    client->ClientSendRequestAsync(req, 0);
  }
  // False if PumpUntil gives up before any answer has been recorded; received is read under fLock
  // because the event writes it under the same lock.
  bool WaitForAnswer() {
    return PumpUntil([&] {
      std::lock_guard l(fLock);
      return !received.empty();
    });
  }

  // Returns a copy taken under the lock, so callers can loop over it while new events keep
  // arriving.
  std::vector<std::pair<TSCClientStatus, String>> Statuses() {
    std::lock_guard l(fLock);
    return statuses;
  }
  // Both the status and the text must match exactly.
  bool HasStatus(TSCClientStatus s, const String& t) {
    for (auto& [st, tx] : Statuses())
      if (st == s && tx == t) return true;
    return false;
  }

  // Made once and shared by all tests: common name "wurloboard", serial 77, valid from an hour ago
  // for 365 days. It is self-signed, so it needs a pin, a hash or scchoSSLForceVerifyAccepted to
  // be accepted.
  static TestCert& Leaf() {
    static TestCert c = MakeCert(CertSpec{"wurloboard", "Test Org", -3600, 86400L * 365, 77});
    return c;
  }

  // Captures log lines; ExpiredPinnedCertificateRefusedAndLogged looks for a line with nr 4 in it.
  test::HubLogCapture log;
  std::unique_ptr<TSCClientHTTPNet> client;
  // Guards statuses, received and both flags, which event handlers may write from the client's
  // threads.
  std::mutex fLock;
  std::vector<std::pair<TSCClientStatus, String>> statuses;
  std::vector<std::shared_ptr<TContentDataRsp>> received;
  bool statusOnMain = true;
  // Starts false, so a test that never gets an answer cannot pass the check on this flag.
  bool receivedOnMain = false;
};

// ---- address, URL and settings texts

TEST_F(ClientTest, BaseUrlFollowsTheHostAddress) {
  client->SetSCHostAddress(u"127.0.0.1:22703");
  // The scheme is https because NewClient includes scchoUseSSL; the endpoint is appended without
  // its trailing slash, and the query follows it directly.
  EXPECT_EQ(client->BaseUrl(), u"https://127.0.0.1:22703");
  EXPECT_EQ(client->GetRequestUrl(u"?q=1"), u"https://127.0.0.1:22703/wurloboard/v1?q=1");
  // The same text again is not decoded again: the option change stays unseen.
  client->SCClientHTTPOpts.Exclude(scchoUseSSL);
  client->SetSCHostAddress(u"127.0.0.1:22703");
  EXPECT_EQ(client->BaseUrl(), u"https://127.0.0.1:22703");
  // The address below has no port, so SCDefaultPort 8081 fills it in; the new text is decoded, so
  // the missing scchoUseSSL now gives http.
  client->SCDefaultPort = 8081;
  client->SetSCHostAddress(u"localhost");
  EXPECT_EQ(client->BaseUrl(), u"http://localhost:8081");
  EXPECT_EQ(client->SCHostAddress(), u"localhost");
}

TEST_F(ClientTest, NoHostIsNotDefined) {
  try {
    // With no address set, building any URL raises "Host not defined".
    client->GetRequestUrl(u"");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Host not defined");
  }
}

// text and detail are the messages SCCheckSettings must return; both are empty when ok is true.
struct SettingsCase {
  const char16_t* address;
  bool ok;
  const char16_t* text;
  const char16_t* detail;
};

class ClientSettings : public ClientTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ClientSettings, CheckTexts) {
  const auto& c = GetParam();
  client->SetSCHostAddress(c.address);
  String text, detail;
  EXPECT_EQ(client->SCCheckSettings(text, detail), c.ok);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(detail, c.detail);
}

// An empty address and a port that is not a number are refused, and only the second names the
// address in detail; an address with or without a port is accepted.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ClientSettings,
    ::testing::Values(SettingsCase{u"", false, u"Klient nemá nastavenou adresu serveru", u""},
                      SettingsCase{u"127.0.0.1:abc", false, u"Klient nemá validní adresu serveru",
                                   u"HostAddress=127.0.0.1:abc"},
                      SettingsCase{u"127.0.0.1", true, u"", u""},
                      SettingsCase{u"127.0.0.1:22703", true, u"", u""}));

// ---- what the server receives

TEST_F(ClientTest, HeadersAsSent) {
  // A plain TCP stub that records the request and answers with JsonAnswer.
  StubServer stub(StubServer::Answer, false, nullptr, JsonAnswer);
  // The options are replaced, dropping scchoUseSSL so the client speaks plain HTTP to this stub.
  client->SCClientHTTPOpts = {scchoSyncDataEvent};
  client->SCClientAuthHashTokenEnc = u"tok123";
  Target(stub.port);
  TContentDataReq req;
  JsonRequest(req);
  // Appended to the endpoint, giving the request line "POST /wurloboard/v1/x".
  req.ReqEndPointSub = u"/x";
  req.ReqCustomHeaders().Add(u"X-One=1");
  // A second value for the same name is sent as a second header, not merged: the parsed request
  // holds two "x-one" entries.
  req.ReqCustomHeaders().Add(u"X-One=2");
  TContentDataRsp rsp;
  client->ClientSendRequestSync(req, rsp, 0);

  // The request line is swapped for a status line so the answer parser can read the request's
  // headers and body.
  auto got = test::ParseAnswer("HTTP/1.1 200 X\r\n" + stub.Received().substr(stub.Received().find("\r\n") + 2));
  // rfind at position 0 tests that the request starts with this line.
  EXPECT_EQ(stub.Received().rfind("POST /wurloboard/v1/x HTTP/1.1\r\n", 0), 0u) << stub.Received();
  EXPECT_EQ(got.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(got.Header("Authorization"), "Bearer tok123");
  EXPECT_EQ(got.Header("Connection"), "close");
  EXPECT_EQ(got.Header("Host"), "127.0.0.1:" + std::to_string(stub.port));
  EXPECT_EQ(got.headers.count("x-one"), 2u);
  // Without scchoDefaultAgentAndAccept no User-Agent is sent at all.
  EXPECT_FALSE(got.Has("User-Agent"));
  EXPECT_EQ(got.body, "{\"x\":2}");

  EXPECT_EQ(rsp.ResponseCode, 200);
  EXPECT_EQ(rsp.ResponseText, u"OK");
  // The answer's Content-Type is split into type and charset, the reverse of what the request
  // does.
  EXPECT_EQ(rsp.DataContentType, u"application/json");
  EXPECT_EQ(rsp.DataCharset, u"utf-8");
  EXPECT_EQ(std::string(rsp.DataBytes.begin(), rsp.DataBytes.end()), "{\"a\":1}");
  // Both the copy of the answer and the send report a receipt.
  int receipts = 0;
  for (auto& [s, t] : Statuses()) receipts += s == sccsReceived;
  EXPECT_EQ(receipts, 2);
}

TEST_F(ClientTest, BrowserHeadersAndKeepAliveReplaceDefaults) {
  StubServer stub(StubServer::Answer, false, nullptr, JsonAnswer);
  // These options give browser-like Agent, Accept and Accept-Language headers, and Connection
  // keep-alive in place of close.
  client->SCClientHTTPOpts = {scchoDefaultAgentAndAccept, scchoKeepAlive};
  Target(stub.port);
  TContentDataRsp rsp;
  EXPECT_EQ(SendSync(rsp), u"");
  auto got = test::ParseAnswer("HTTP/1.1 200 X\r\n" + stub.Received().substr(stub.Received().find("\r\n") + 2));
  EXPECT_EQ(got.Header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:90.0) Gecko/20100101 Firefox/90.0");
  EXPECT_EQ(got.Header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0");
  // Only the start of Accept-Language is checked.
  EXPECT_EQ(got.Header("Accept-Language").rfind("cs,cs-CZ;q=0.91,", 0), 0u);
  EXPECT_EQ(got.Header("Connection"), "keep-alive");
}

TEST_F(ClientTest, HeaderWithLineBreakIsRefused) {
  StubServer stub(StubServer::Answer, false, nullptr, JsonAnswer);
  client->SCClientHTTPOpts = {};
  Target(stub.port);
  TContentDataReq req;
  // A CR LF inside a header value is refused before any connection: the stub sees none, and the
  // status names only the header "X-A".
  req.ReqCustomHeaders().Add(u"X-A=1\r\nX-Injected: 1");
  TContentDataRsp rsp;
  EXPECT_THROW(client->ClientSendRequestSync(req, rsp, 0), Exception);
  EXPECT_TRUE(HasStatus(sccsError, u"Post failed: Invalid header X-A"));
  EXPECT_EQ(stub.Connections(), 0);
}

struct AnswerCase {
  const char* name;
  std::string raw;
  int code;
  // The body defaults to empty for answers that carry none.
  const char16_t* error;  // empty: taken
  const char* body = "";
};

class ClientAnswers : public ClientTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ClientAnswers, TakenAsTheyCome) {
  const auto& c = GetParam();
  StubServer stub(StubServer::Answer, false, nullptr, c.raw);
  client->SCClientHTTPOpts = {};
  Target(stub.port);
  TContentDataRsp rsp;
  String err = SendSync(rsp);
  EXPECT_EQ(err, c.error);
  if (err.empty()) {
    EXPECT_EQ(rsp.ResponseCode, c.code);
    EXPECT_EQ(std::string(rsp.DataBytes.begin(), rsp.DataBytes.end()), c.body);
  }
  // Every row makes one connection, whether its answer is taken or refused.
  EXPECT_EQ(stub.Connections(), 1);
}

// The 302 is returned as it is, not followed to its Location. Content-Length 16777217 is one byte
// over 16 MiB and is refused before "abc" is read, and the 2^62 length is refused the same way. A
// 20-byte length with 3 bytes sent is a partial message, and a non-HTTP first line is a bad
// version.
INSTANTIATE_TEST_SUITE_P(
    Raw, ClientAnswers,
    ::testing::Values(
        AnswerCase{"redirect_not_followed", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n",
                   302, u""},
        AnswerCase{"no_content", "HTTP/1.1 204 No Content\r\n\r\n", 204, u""},
        AnswerCase{"body_over_the_limit",
                   "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16777217\r\n\r\nabc", 0,
                   u"read: body limit exceeded"},
        AnswerCase{"huge_length",
                   "HTTP/1.1 200 OK\r\nContent-Length: 4611686018427387904\r\n\r\nabc", 0,
                   u"read: body limit exceeded"},
        AnswerCase{"cut_short", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n\r\nabc", 0,
                   u"read: partial message"},
        AnswerCase{"not_http", "SSH-2.0-OpenSSH\r\n\r\n", 0, u"read: bad version"},
        // Interim answers come before the real one, which is what the caller gets.
        AnswerCase{"interim_continue_skipped",
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n{\"a\":1}", 200, u"",
                   "{\"a\":1}"},
        AnswerCase{"interims_skipped",
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-A: 1\r\n\r\n"
                   "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n",
                   201, u""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- time-outs

TEST_F(ClientTest, SilentTcpPeerFailsAfterTheConnectTimeout) {
  // The stub accepts TCP but never speaks, so the TLS handshake never ends; the bounds of 2.9 to
  // 4.5 s show a connect time-out of about 3 s.
  StubServer stub(StubServer::SilentTcp, false, nullptr);
  Target(stub.port);
  TContentDataRsp rsp;
  auto start = Clock::now();
  EXPECT_EQ(SendSync(rsp), u"The operation timed out");
  EXPECT_GE(Ms(start), 2900);
  EXPECT_LE(Ms(start), 4500);
  EXPECT_TRUE(HasStatus(sccsError, u"Post failed: The operation timed out"));
}

// readTimeout goes to SCClientReadTimeout, custom is the per-call time-out, and expectMs is the
// time the failure should take.
struct TimeoutCase {
  const char* name;
  int32_t readTimeout;
  int32_t custom;
  long expectMs;
};

class ClientTimeouts : public ClientTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(ClientTimeouts, SilentTlsPeerFailsAfterTheResponseTimeout) {
  const auto& c = GetParam();
  // The handshake completes and the request is read, but no answer ever comes.
  StubServer stub(StubServer::Silent, true, &Leaf());
  // Lets the self-signed Leaf, with no pin set here, pass the certificate check.
  client->SCClientHTTPOpts.Include(scchoSSLForceVerifyAccepted);
  client->SCClientReadTimeout = c.readTimeout;
  Target(stub.port);
  TContentDataRsp rsp;
  auto start = Clock::now();
  EXPECT_EQ(SendSync(rsp, c.custom), u"The operation timed out");
  EXPECT_GE(Ms(start), c.expectMs - 50);
  EXPECT_LE(Ms(start), c.expectMs + 1500);
}

// With no custom time-out the client's 800 ms applies; a custom 600 ms wins over 30000 ms.
INSTANTIATE_TEST_SUITE_P(Times, ClientTimeouts,
                         ::testing::Values(TimeoutCase{"client_default", 800, 0, 800},
                                           TimeoutCase{"custom_wins", 30000, 600, 600}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- answers that never end

const std::string Chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

struct EndlessCase {
  const char* name;
  bool tls;
  // The stub sends answer once, then repeat over and over, waiting pauseMs between repeats.
  std::string answer;  // sent once
  std::string repeat;  // then sent again and again
  int pauseMs;
  const char16_t* error;
};

class ClientEndlessAnswers : public ClientTest, public ::testing::WithParamInterface<EndlessCase> {};

// Every byte of an answer counts against a limit, so a peer that keeps
// sending ends the request early or at its deadline, and the client takes
// only so much.
TEST_P(ClientEndlessAnswers, EndWithinTheirLimits) {
  const auto& c = GetParam();
  StubServer stub(StubServer::Answer, c.tls, &Leaf(), c.answer, c.repeat, c.pauseMs);
  client->SCClientHTTPOpts = {scchoSSLForceVerifyAccepted};
  if (c.tls) client->SCClientHTTPOpts.Include(scchoUseSSL);
  // Each row must end by this 2000 ms deadline plus 3 s of slack; only time-outs must also last
  // close to the full deadline.
  const int32_t deadline = 2000;
  client->SCClientReadTimeout = deadline;
  Target(stub.port);
  TContentDataRsp rsp;
  auto start = Clock::now();
  EXPECT_EQ(SendSync(rsp), c.error);
  const long took = Ms(start);
  EXPECT_LE(took, deadline + 3000);
  if (String(c.error) == u"The operation timed out") {
    EXPECT_GE(took, deadline - 50);
  }
  // WaitServed(1) waits until the stub has finished its one connection, and Repeated stays below
  // 64 MiB (64 << 20 bytes), so the client stopped reading early.
  ASSERT_TRUE(stub.WaitServed(1));
  EXPECT_LT(stub.Repeated(), 64u << 20);
}

// Growing header lines, chunk extensions (one long one, or many short ones adding up), trailers
// and endless 100 answers all hit the header limit. One-byte chunks every 20 ms stay under every
// limit, so only the deadline ends them.
INSTANTIATE_TEST_SUITE_P(
    Streams, ClientEndlessAnswers,
    ::testing::Values(
        EndlessCase{"endless_header", false, "HTTP/1.1 200 OK\r\n", "X-A: aaaaaaaaaaaaaaaa\r\n", 0,
                    u"read: header limit exceeded"},
        EndlessCase{"endless_chunk_extension", false, Chunked + "1;ext=", "a", 0, u"read: header limit exceeded"},
        EndlessCase{"endless_chunk_extension_tls", true, Chunked + "1;ext=", "a", 0, u"read: header limit exceeded"},
        EndlessCase{"chunk_extensions_add_up", false, Chunked, "1;e=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\nx\r\n", 0,
                    u"read: header limit exceeded"},
        EndlessCase{"endless_trailer", false, Chunked + "1\r\nx\r\n0\r\n", "X-Trailer: aaaaaaaaaaaaaaaa\r\n", 0,
                    u"read: header limit exceeded"},
        EndlessCase{"endless_interim_answers", false, "", "HTTP/1.1 100 Continue\r\n\r\n", 0,
                    u"read: header limit exceeded"},
        EndlessCase{"trickle_until_the_deadline", false, Chunked, "1;e=a\r\nx\r\n", 20,
                    u"The operation timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the server certificate

TEST_F(ClientTest, PinnedCertificateAccepted) {
  StubServer stub(StubServer::Answer, true, &Leaf(), JsonAnswer);
  // The SHA-256 pin of the leaf's certificate makes the self-signed leaf accepted with no other
  // option.
  client->SCClientCertPinSHA256 = CertPinSHA256(Leaf().cert.get());
  Target(stub.port);
  TContentDataRsp rsp;
  EXPECT_EQ(SendSync(rsp), u"");
  EXPECT_EQ(rsp.ResponseCode, 200);
}

TEST_F(ClientTest, NameAndSerialHashAccepted) {
  StubServer stub(StubServer::Answer, true, &Leaf(), JsonAnswer);
  // Accepts by a hash of common name and serial; the data is given in upper case, and it is still
  // accepted.
  client->SCClientCertInfoCheckHashMode = cihmCN_Serial;
  String hash;
  X509CheckHash(Leaf().cert.get(), cihmCN_Serial, hash);
  client->SCClientCertInfoCheckHashData = UpCase(hash);
  Target(stub.port);
  TContentDataRsp rsp;
  EXPECT_EQ(SendSync(rsp), u"");
}

struct RefusedCase {
  const char* name;
  bool otherKey;   // same name and serial, another key
  bool pin;        // pin the leaf (else the given hash)
  TCertInfoHashMode mode;
  bool noName;     // a certificate without a common name
};

class ClientRefuses : public ClientTest, public ::testing::WithParamInterface<RefusedCase> {};

// Refused certificates get no byte of the request.
TEST_P(ClientRefuses, NothingSentAfterTheHandshake) {
  const auto& c = GetParam();
  // Both are made once across all rows; other shares the leaf's name and serial 77 but has a new
  // key.
  static TestCert other = MakeCert(CertSpec{"wurloboard", "Test Org", -3600, 86400L * 365, 77}, test::MakeKey());
  static TestCert noName = MakeCert(CertSpec{"", "Test Org", -3600, 86400L * 365, 78});
  const TestCert& served = c.otherKey ? other : c.noName ? noName : Leaf();
  StubServer stub(StubServer::Answer, true, &served, JsonAnswer);
  if (c.pin) client->SCClientCertPinSHA256 = CertPinSHA256(Leaf().cert.get());
  client->SCClientCertInfoCheckHashMode = c.mode;
  Target(stub.port);
  TContentDataRsp rsp;
  // Every refusal gives the same text, and the stub receives no request bytes.
  EXPECT_EQ(SendSync(rsp), u"Server certificate not accepted");
  ASSERT_TRUE(stub.WaitServed(1));
  EXPECT_EQ(stub.Received(), "");
}

// A pin of the leaf does not match another key. Empty hash data refuses under cihmCN, even for a
// certificate with no common name. A self-signed certificate with neither pin nor hash is refused.
INSTANTIATE_TEST_SUITE_P(
    Certificates, ClientRefuses,
    ::testing::Values(RefusedCase{"pin_other_key", true, true, cihmNone, false},
                      RefusedCase{"empty_hash_data", false, false, cihmCN, false},
                      RefusedCase{"no_name_empty_hash", false, false, cihmCN, true},
                      RefusedCase{"self_signed_without_pin", false, false, cihmNone, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a certificate from a trusted authority, without a pin

struct TrustCase {
  const char* name;
  std::string san;
  const char16_t* host;
  bool fromCa;
  bool accepted;
};

class ClientTrust : public ClientTest, public ::testing::WithParamInterface<TrustCase> {};

// Without a hash or a pin the trust store and the host decide.
TEST_P(ClientTrust, AuthorityAndHostDecide) {
  const auto& c = GetParam();
  // Incremented before each use, so every row's certificate gets a new serial from 1001 on.
  static long serial = 1000;
  TestCert cert = c.fromCa ? test::MakeCaIssuedCert(c.san, ++serial)
                           : MakeCert(CertSpec{"localhost", "Test Org", -3600, 86400L * 365, ++serial}, test::SharedKey(),
                                      nullptr, c.san);
  StubServer stub(StubServer::Answer, true, &cert, JsonAnswer);
  // The host is given as a name or an address, and that is what the certificate must match.
  client->SetSCHostAddress(String(c.host) + u":" + IntToStr(stub.port));
  TContentDataRsp rsp;
  EXPECT_EQ(SendSync(rsp), c.accepted ? u"" : u"Server certificate not accepted");
  ASSERT_TRUE(stub.WaitServed(1));
  if (!c.accepted) {
    EXPECT_EQ(stub.Received(), "");
  }
}

// An IP entry must equal the address exactly, and a DNS name does not cover an address even when
// it is localhost. A name must match the host name, and a matching address is still refused if the
// certificate did not come from the CA.
INSTANTIATE_TEST_SUITE_P(
    TestCa, ClientTrust,
    ::testing::Values(TrustCase{"right_address", "IP:127.0.0.1", u"127.0.0.1", true, true},
                      TrustCase{"other_address", "IP:127.0.0.2", u"127.0.0.1", true, false},
                      TrustCase{"name_for_the_address", "DNS:localhost", u"127.0.0.1", true, false},
                      TrustCase{"right_name", "DNS:localhost", u"localhost", true, true},
                      TrustCase{"other_name", "DNS:board.example", u"localhost", true, false},
                      TrustCase{"right_address_not_from_the_ca", "IP:127.0.0.1", u"127.0.0.1", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, ExpiredPinnedCertificateRefusedAndLogged) {
  // Valid from 30 days ago until one day ago; even pinned and with scchoSSLForceVerifyAccepted it
  // is refused.
  TestCert expired = MakeCert(CertSpec{"wurloboard", "Test Org", -86400L * 30, -86400L, 79});
  StubServer stub(StubServer::Answer, true, &expired, JsonAnswer);
  client->SCClientCertPinSHA256 = CertPinSHA256(expired.cert.get());
  client->SCClientHTTPOpts.Include(scchoSSLForceVerifyAccepted);
  Target(stub.port);
  TContentDataRsp rsp;
  EXPECT_EQ(SendSync(rsp), u"Server certificate not accepted");
  ASSERT_TRUE(stub.WaitServed(1));
  EXPECT_EQ(stub.Received(), "");
  bool logged = false;
  for (const auto& line : log.Lines())
    logged = logged || (line.nr == 4 && line.text.rfind(u"Certificate wurloboard is not valid. Current time: ", 0) == 0);
  EXPECT_TRUE(logged);
}

// ---- exceptions of every kind

class ClientExceptions : public ClientTest, public ::testing::WithParamInterface<test::ThrownCase> {};

// Whatever a synchronous send meets is an error status and reaches the caller.
TEST_P(ClientExceptions, SyncSendReportsAndRaises) {
  const auto& c = GetParam();
  StubServer stub(StubServer::Answer, false, nullptr, JsonAnswer);
  client->SCClientHTTPOpts = {};
  bool raised = false;
  // statuses is written without the lock: a synchronous send runs its events on this thread. The
  // raise happens only once, on the first receipt.
  client->OnClientStatusEvent = [&](TObject*, TSCClientStatus s, const String& t) {
    statuses.emplace_back(s, t);
    if (s == sccsReceived && !raised) {
      raised = true;
      c.raise();
    }
  };
  Target(stub.port);
  TContentDataReq req;
  TContentDataRsp rsp;
  EXPECT_ANY_THROW(client->ClientSendRequestSync(req, rsp, 0));
  // Each thrown kind shows up as "Post failed: " followed by its text.
  EXPECT_TRUE(HasStatus(sccsError, u"Post failed: " + String(c.text)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClientExceptions, ::testing::ValuesIn(test::ThrownKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// An exception on a request's own thread is an error status; the program goes on.
TEST_F(ClientTest, AsyncExceptionIsAnErrorStatus) {
  // Expired and pinned, so refused; the refusal is logged on the request's thread, where
  // FailingLog throws.
  TestCert expired = MakeCert(CertSpec{"wurloboard", "Test Org", -86400L * 30, -86400L, 80});
  StubServer stub(StubServer::Answer, true, &expired, JsonAnswer);
  client->SCClientCertPinSHA256 = CertPinSHA256(expired.cert.get());
  FailingLog failing;
  GlobalLogGetOrCreate()->LogProviderAdd(&failing, false);
  Target(stub.port);
  TContentDataReq req;
  client->ClientSendRequestAsync(req, 0);
  EXPECT_TRUE(PumpUntil([&] { return HasStatus(sccsError, u"log failed"); }));
  // PendingRequests returning to 0 shows the request's thread ended despite the exception.
  EXPECT_TRUE(PumpUntil([&] { return client->PendingRequests() == 0; }));
  // Removed before failing leaves scope, since the log was given its address.
  GlobalLogGetOrCreate()->LogProviderRemove(&failing);
}

// ---- asynchronous requests

TEST_F(ClientTest, AsyncAnswerArrivesOnTheMainThread) {
  StubServer stub(StubServer::Answer, true, &Leaf(), JsonAnswer);
  // Pinned, so the self-signed leaf is accepted without scchoSSLForceVerifyAccepted.
  client->SCClientCertPinSHA256 = CertPinSHA256(Leaf().cert.get());
  Target(stub.port);
  SendJsonAsync();
  ASSERT_TRUE(WaitForAnswer());
  EXPECT_TRUE(receivedOnMain);
  EXPECT_EQ(received[0]->ResponseCode, 200);
  EXPECT_EQ(received[0]->DataContentType, u"application/json");
  EXPECT_TRUE(PumpUntil([&] { return HasStatus(sccsReceived, u""); }));
  EXPECT_TRUE(statusOnMain);
  EXPECT_TRUE(PumpUntil([&] { return client->PendingRequests() == 0; }));
}

TEST_F(ClientTest, AsyncFailureIsAnErrorStatus) {
  // A port where connecting is refused; the error status carries the system's text.
  test::RefusingPort refusing;
  Target(refusing.port);
  TContentDataReq req;
  client->ClientSendRequestAsync(req, 0);
  ASSERT_TRUE(PumpUntil([&] { return !Statuses().empty(); }));
  EXPECT_EQ(Statuses()[0].first, sccsError);
  EXPECT_EQ(Statuses()[0].second, u"connect: Connection refused");
}

// Requests are numbered in the order they are sent, and each event names
// the request it reports on, whatever order the requests end in.
TEST_F(ClientTest, EventsNameTheirRequest) {
  // Written without a lock: every asynchronous event here runs while this thread pumps.
  std::vector<std::pair<std::string, uint64_t>> events;
  client->OnClientStatusEvent = [&](TObject*, TSCClientStatus s, const String&) {
    events.emplace_back(s == sccsReceived ? "received" : s == sccsError ? "error" : "other",
                        TSCClientHTTPCommon::EventRequestNr());
  };
  client->OnClientReceivedData = [&](TObject*, TContentDataRsp&) {
    events.emplace_back("answer", TSCClientHTTPCommon::EventRequestNr());
  };
  client->SCClientCertPinSHA256 = CertPinSHA256(Leaf().cert.get());
  StubServer slow(StubServer::Answer, true, &Leaf(), JsonAnswer);
  // The slow stub keeps its answer back until Release, so the first request stays in flight.
  slow.Hold();
  test::RefusingPort refusing;
  EXPECT_EQ(client->RequestsSent(), 0u);
  Target(slow.port);
  SendJsonAsync();
  // Waiting for the connection ensures request 1 has used the slow port before the target changes.
  ASSERT_TRUE(PumpUntil([&] { return slow.Connections() == 1; }));
  Target(refusing.port);
  SendJsonAsync();
  EXPECT_EQ(client->RequestsSent(), 2u);
  // Request 2 fails first, while request 1 is still held.
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 1; }));
  slow.Release();
  // Release brings request 1's receipt and answer, making three events in all.
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 3; }));
  // A synchronous request's events run at once, on this thread.
  Target(slow.port);
  TContentDataRsp rsp;
  EXPECT_EQ(SendSync(rsp), u"");
  // The synchronous request 3 adds two receipts and no answer event, and each event names its
  // request's number.
  EXPECT_EQ(events, (std::vector<std::pair<std::string, uint64_t>>{
                        {"error", 2}, {"received", 1}, {"answer", 1}, {"received", 3}, {"received", 3}}));
  // Outside any event the request number reads 0.
  EXPECT_EQ(TSCClientHTTPCommon::EventRequestNr(), 0u);
}

TEST_F(ClientTest, CancelGivesConnectionAborted) {
  StubServer stub(StubServer::Silent, true, &Leaf());
  client->SCClientHTTPOpts.Include(scchoSSLForceVerifyAccepted);
  Target(stub.port);
  SendJsonAsync();
  // Once the stub holds request bytes, the client is waiting on an answer that never comes.
  ASSERT_TRUE(PumpUntil([&] { return stub.Received().size() > 0; }));
  auto start = Clock::now();
  // Cancelling must return within 1.1 s; the error status comes later, through the main thread.
  client->SCClientDisconnect();
  EXPECT_LE(Ms(start), 1100);
  EXPECT_TRUE(PumpUntil([&] { return HasStatus(sccsError, u"Spojení přerušeno"); }, 3000));
}

TEST_F(ClientTest, DestroyedWithARequestInFlight) {
  StubServer stub(StubServer::Silent, true, &Leaf());
  std::atomic<int> events{0};
  client->SCClientHTTPOpts.Include(scchoSSLForceVerifyAccepted);
  client->OnClientStatusEvent = [&](TObject*, TSCClientStatus, const String&) { ++events; };
  client->OnClientReceivedData = [&](TObject*, TContentDataRsp&) { ++events; };
  Target(stub.port);
  SendJsonAsync();
  ASSERT_TRUE(PumpUntil([&] { return stub.Received().size() > 0; }));
  auto start = Clock::now();
  // Destroying the client with a request in flight must also return within 1.1 s.
  client.reset();
  EXPECT_LE(Ms(start), 1100);
  // Whatever was queued for the main thread finds the client gone.
  for (int i = 0; i < 10; ++i) MainThread::CheckSynchronize(10);
  EXPECT_EQ(events.load(), 0);
}

// A completion queued for the main thread but not yet run when the client
// goes does not run.
TEST_F(ClientTest, QueuedAnswerDroppedWhenTheClientGoes) {
  StubServer stub(StubServer::Answer, true, &Leaf(), JsonAnswer);
  std::atomic<int> events{0};
  client->SCClientHTTPOpts.Include(scchoSSLForceVerifyAccepted);
  client->OnClientStatusEvent = [&](TObject*, TSCClientStatus, const String&) { ++events; };
  client->OnClientReceivedData = [&](TObject*, TContentDataRsp&) { ++events; };
  Target(stub.port);
  TContentDataReq req;
  // The main thread is not pumped here, so everything the request produces stays queued.
  client->ClientSendRequestAsync(req, 0);
  // The main thread is not pumped: the request finishes and queues its carriers.
  auto start = Clock::now();
  while (client->PendingRequests() > 0 && Ms(start) < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  client.reset();
  // The queue is run only after the client is gone, and none of it may raise an event.
  while (MainThread::CheckSynchronize(10)) {
  }
  EXPECT_EQ(events.load(), 0);
}

TEST_F(ClientTest, RequestAndAnswerLogged) {
  StubServer stub(StubServer::Answer, true, &Leaf(), JsonAnswer);
  std::vector<std::pair<String, TDataEventLogType>> logged;
  // The data logger sees one request and one response, each named by the full URL without its
  // trailing slash.
  client->DataLogger().LoggerLogDataExEvent = [&](const String& con, TDataEventLogType t, const TBytes&) {
    logged.emplace_back(con, t);
  };
  // scchoLogReqRespData turns on the logging of request and answer data.
  client->SCClientHTTPOpts.Include(scchoLogReqRespData);
  client->SCClientHTTPOpts.Include(scchoSSLForceVerifyAccepted);
  Target(stub.port);
  SendJsonAsync();
  ASSERT_TRUE(WaitForAnswer());
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].first, u"https://127.0.0.1:" + IntToStr(stub.port) + u"/wurloboard/v1");
  EXPECT_EQ(logged[0].second, dtRequest);
  EXPECT_EQ(logged[1].second, dtResponse);
}

}  // namespace
}  // namespace zt
