/*
 * Runs the HTTP endpoint server end to end over real sockets and TLS, and checks its path matching
 * and allow-list rules on their own. EndpointTest builds a server set up as the board uses it
 * (prefix endpoint, bearer keys, TLS, compulsory allow-list, request and response logging) and
 * installs Board as the request handler. Board runs on the server's connection threads and records
 * what it saw in atomic fields that the test thread reads. StatusLadder sends one raw request per
 * case and checks the status, whether the handler ran, disconnect bookkeeping and the "SCServer"
 * log lines gathered by TLinesProvider. Settings must be made before Start, because the server
 * reads its limit and keep-alive only when it starts.
 */
#include "Indy.ZTSrvCli.ServerHTTP.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "NetTestCerts.h"
#include "ServersOnFreePorts.h"
#include "ZTEncDec.h"
#include "ZTLogBase.h"
#include "ZTLogCapture.h"
#include "ZTSSLHelperCommon.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

using zt::test::FreePort;

using namespace std::chrono_literals;
using test::HttpAnswer;
using test::HttpConn;

// The only key SetUp registers. Ladder cases send it encoded by Token, or send variants in another
// letter case or with another code, to show which keys the server accepts.
const String BoardKey = u"wurloboard=123-456";

// The endpoint's own lines ("SCServer ...").
class TLinesProvider : public test::LogCapture {
 public:
  // Keeps only the captured texts that begin with "SCServer " (rfind at position 0 is a prefix
  // test), so the line counts in StatusLadder ignore other log output.
  std::vector<String> Lines() const {
    std::vector<String> r;
    for (const String& t : Texts())
      if (t.rfind(u"SCServer ", 0) == 0) r.push_back(t);
    return r;
  }
};

// The board's configuration of the endpoint over real TLS, with a handler
// that answers as the board's does (content type and charset checked).
class EndpointTest : public ::testing::Test {
 protected:
  // One temporary directory and certificate store serve the whole suite, because every SetUp
  // points its server's security file at the same store.
  static void SetUpTestSuite() {
    dir = new test::TempDir();
    test::WriteCertStore(*dir, S(dir->file("security_server.xml")));
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  // The capture provider is added before the server is built so that all of its lines are caught.
  // TearDown destroys the server before removing the provider, so the provider outlives the
  // server.
  void SetUp() override {
    TLogZTBase* hub = GlobalLogGetOrCreate();
    hub->LogProviderAdd(&log, false);
    hub->SetLogInitInitialized(true);
    srv = std::make_unique<TSCServerHTTP>();
    srv->SetHttpEndPoint(u"wurloboard\\v1\\");
    srv->SetEndpointMode(emPrefix);
    // Keep-alive is not among these options, and every ladder answer is expected to carry
    // "Connection: close". StoppingLeavesWhatTheServerThreadsRead adds the option separately.
    srv->SCServerHTTPOpts = {scshoAuthentificate, scshoUseSSL, scshoClientsAllowedCompulsory, scshoLogReqRespBase};
    srv->SCAllowedCommands = {hcGET, hcPOST};
    srv->SCMaxConnections = 10;
    srv->SCSecurityXmlFile = S(dir->file("security_server.xml"));
    // alvmClearAndSet leaves BoardKey as the only accepted key. KeyListModes shows that keys match
    // regardless of letter case, which is why the TokenInOtherCase case gets 200.
    srv->SCProcessAuthTokenHash(BoardKey, alvmClearAndSet);
    // A port to check the settings with; Start finds the one it runs on.
    srv->SetSCServerListenPort(FreePort());
    // The padding is intended. AllowListTest shows that addresses are trimmed before they are
    // compared, while " * " is not treated as the wildcard.
    srv->AllowedClients().Add(u" 127.0.0.1 ");
    // The lambda captures this, so each test's counters belong to its own fixture instance.
    srv->OnServerClientRecSendData = [this](TSCServerClient& c, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) {
      Board(c, rq, rs);
    };
  }
  void TearDown() override {
    srv.reset();
    GlobalLogGet()->LogProviderRemove(&log);
    GlobalLogFree();
  }

  // Works as a small router. "boom" throws to provoke a 500. "poll" waits until the client goes
  // away, or 20 seconds pass, and then answers 204. Any other request with an empty body gets 204.
  // Non-JSON content, or a charset other than empty or utf-8, gets 400. Everything else gets 200
  // and the body size in JSON, so a body "xx" gives {"size":2}. The linked flag proves that the
  // client record points at this request and response, and that headers are read through it, using
  // the X-Probe header the ladder sends.
  void Board(TSCServerClient& c, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) {
    ++handled;
    linked = c.ARequestLink == &rq && c.AResponseLink == &rs && c.GetRequestHeaderValue(u"x-probe") == u"1";
    // The exception text must show up only in the response log line and never in the answer sent
    // to the client; StatusLadder checks both.
    if (rq.Document == u"/wurloboard/v1/boom") throw Exception(u"tajny detail");
    if (rq.Document == u"/wurloboard/v1/poll") {
      pollStarted = true;
      // The 20-second cap ends the handler even if the disconnect is never noticed.
      // ConnectionLimitWithOpenLongPolls requires the poll to end within 2 seconds after its
      // client closes.
      auto end = std::chrono::steady_clock::now() + 20s;
      while (c.CheckClientConnectedAndAlive() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
      pollEnded = true;
      rs.ResponseNo = 204;
      return;
    }
    // Covers GET, a POST with Content-Length 0, and a POST without any length. All three reach the
    // handler and get 204.
    if (rq.PostStream.empty()) {
      rs.ResponseNo = 204;
      return;
    }
    // ContentType is compared as a whole after lowercasing. "application/json; charset=UTF-8" is
    // still accepted, so the server must already have split the charset parameter off into
    // CharSet. The charset check ignores case.
    if (LowCase(rq.ContentType) != u"application/json" ||
        !(rq.CharSet.empty() || SameText(rq.CharSet, u"utf-8"))) {
      rs.ResponseNo = 400;
      rs.ResponseText = u"Bad Request";
      return;
    }
    rs.ResponseNo = 200;
    rs.ContentType = u"application/json";
    rs.CharSet = u"utf-8";
    // The size is cast to int64_t so that the IntToStr overload matches. The ladder then expects
    // the same number as the declared length.
    rs.ContentText = u"{\"size\":" + IntToStr(static_cast<int64_t>(rq.PostStream.size())) + u"}";
  }

  // On a port found free.
  void Start() {
    // ActivateOnFreePort returns 0 on failure and puts the reason in failure. On success the
    // chosen port is read back through Port().
    std::string failure;
    ASSERT_NE(test::ActivateOnFreePort(*srv, failure), 0) << failure;
  }
  uint16_t Port() { return srv->SCServerListenPort(); }
  // Applies the fixed-key encoding and then converts to UTF-8 for the raw header. KeyListModes
  // shows that the unencoded key is refused.
  static std::string Token(const String& key) { return StringToUTF8(EncodeTextFixedKey(key)); }

  static test::TempDir* dir;
  TLinesProvider log;
  std::unique_ptr<TSCServerHTTP> srv;
  // All of these fields are written on the server's connection threads and read on the test
  // thread, so they are atomic. disconnects and linkedAtDisconnect change only through the
  // OnDisconnect wrapper in StatusLadder.
  std::atomic<int> handled{0};
  std::atomic<bool> linked{false};
  std::atomic<bool> pollStarted{false};
  std::atomic<bool> pollEnded{false};
  std::atomic<int> disconnects{0};
  std::atomic<int> linkedAtDisconnect{0};
};

test::TempDir* EndpointTest::dir = nullptr;

enum class Auth { None, Good, OtherCase, LowerScheme, BasicScheme, Unsecure, OtherCode };
enum class Lines { None, Request, Both };

// One row of the ladder. status is the expected answer code, reachesHandler says whether Board
// must run, and lines says how many "SCServer" log lines are expected.
struct LadderCase {
  const char* name;
  const char* allowed;  // comma-separated allow-list entries; "" for none
  Auth auth;
  const char* method;
  const char* path;
  const char* contentType;  // nullptr: no header
  int64_t bodySize;         // -1: no Content-Length
  bool sendBody;
  int status;
  bool reachesHandler;
  Lines lines;
};

// Lets gtest print a failing parameter by its case name instead of dumping raw bytes.
std::ostream& operator<<(std::ostream& o, const LadderCase& c) { return o << c.name; }

class EndpointLadderTest : public EndpointTest, public ::testing::WithParamInterface<LadderCase> {};

TEST_P(EndpointLadderTest, StatusLadder) {
  const LadderCase& c = GetParam();
  srv->AllowedClients().Clear();
  // With a strict delimiter, SetCommaText splits only at commas. An empty allowed string leaves
  // the list empty, and under the compulsory option that refuses every address
  // (EmptyListCompulsory).
  srv->AllowedClients().SetStrictDelimiter(true);
  if (*c.allowed) srv->AllowedClients().SetCommaText(S(c.allowed));
  // Wraps the server's own disconnect handler. The wrapper records whether the client record still
  // links a request or response when the connection ends, then calls the original, which is
  // captured by value so the wrapper does not call itself. dynamic_cast yields null for context
  // data of any other type.
  auto original = srv->HTTPServer().OnDisconnect;
  srv->HTTPServer().OnDisconnect = [&, original](TIdContext& ctx) {
    auto* rec = dynamic_cast<TSCServerClient*>(ctx.Data);
    if (rec && (rec->ARequestLink || rec->AResponseLink)) ++linkedAtDisconnect;
    original(ctx);
    ++disconnects;
  };
  Start();

  // X-Probe: 1 is the header Board reads through the client record to set linked.
  std::string req = std::string(c.method) + " " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Probe: 1\r\n";
  switch (c.auth) {
    case Auth::None: break;
    case Auth::Good: req += "Authorization: Bearer " + Token(BoardKey) + "\r\n"; break;
    case Auth::OtherCase: req += "Authorization: Bearer " + Token(u"WurloBoard=123-456") + "\r\n"; break;
    case Auth::LowerScheme: req += "Authorization: bearer " + Token(BoardKey) + "\r\n"; break;
    case Auth::BasicScheme: req += "Authorization: Basic " + Token(BoardKey) + "\r\n"; break;
    case Auth::Unsecure: req += "Authorization: Bearer unsecure\r\n"; break;
    case Auth::OtherCode: req += "Authorization: Bearer " + Token(u"wurloboard=999-999") + "\r\n"; break;
  }
  if (c.contentType) req += std::string("Content-Type: ") + c.contentType + "\r\n";
  if (c.bodySize >= 0) req += "Content-Length: " + std::to_string(c.bodySize) + "\r\n";
  req += "\r\n";
  // Cases that declare a length without sending the body test that the server decides from the
  // header alone. The 'x' filler is not JSON, but Board never parses it, so that does not matter.
  if (c.sendBody) req += std::string(static_cast<size_t>(c.bodySize), 'x');

  HttpConn conn(Port(), true);
  ASSERT_TRUE(conn.ok);
  ASSERT_TRUE(conn.Send(req));
  // For HEAD the parser is told that no body follows the headers.
  HttpAnswer a = test::ParseAnswer(conn.ReadAll(), req.rfind("HEAD ", 0) == 0);
  EXPECT_EQ(a.status, c.status);
  EXPECT_EQ(a.Header("Connection"), "close");
  EXPECT_EQ(handled.load() > 0, c.reachesHandler);
  if (c.reachesHandler) {
    EXPECT_TRUE(linked.load());
  }
  // The links live only while the handler runs.
  test::WaitUntil([&] { return disconnects.load() != 0; }, 5000);
  EXPECT_EQ(disconnects.load(), 1);
  EXPECT_EQ(linkedAtDisconnect.load(), 0);
  // The Allow header lists SCAllowedCommands from SetUp in the order GET, POST.
  if (c.status == 405) {
    EXPECT_EQ(a.Header("Allow"), "GET, POST");
  }
  // A 500 answer carries only the generic status text. The exception detail appears nowhere in the
  // raw response.
  if (c.status == 500) {
    EXPECT_EQ(a.raw.find("tajny"), std::string::npos);
    EXPECT_NE(a.body.find("500 Internal Server Error"), std::string::npos);
  }
  if (c.status == 204) {
    EXPECT_FALSE(a.Has("Content-Length"));
  }
  if (c.status == 200 && c.reachesHandler) {
    EXPECT_EQ(a.body, "{\"size\":" + std::to_string(c.bodySize) + "}");
    EXPECT_EQ(a.Header("Content-Type"), "application/json; charset=utf-8");
  }
  // Refusal pages are expected to contain the status code followed by a space, for example "413 ".
  if (c.status == 401 || c.status == 403 || c.status == 404 || c.status == 413) {
    EXPECT_NE(a.body.find(std::to_string(c.status) + " "), std::string::npos);
  }

  std::vector<String> lines = log.Lines();
  // The cases show the pattern. Address and token refusals log nothing. Path, method and size
  // refusals, and the health check, log only the request. Answers from the handler log both the
  // request and the response.
  String reqLine = u"SCServer fr:127.0.0.1 req: " + S(c.method) + u" ";
  switch (c.lines) {
    case Lines::None: EXPECT_TRUE(lines.empty()); break;
    case Lines::Request:
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind(reqLine, 0), 0u);
      break;
    case Lines::Both: {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].rfind(reqLine, 0), 0u);
      String rsp = u"SCServer to:127.0.0.1 rsp: " + IntToStr(c.status) + u" ";
      EXPECT_EQ(lines[1].rfind(rsp, 0), 0u);
      if (c.status == 500) {
        // For a 500, the log keeps the exception message in parentheses after the status text.
        EXPECT_EQ(lines[1], rsp + u"Internal Server Error (tajny detail)");
      }
      break;
    }
  }
}

// BodyAtLimit sends exactly this many bytes and is accepted. BodyOverLimitNotSent declares one
// byte more and gets 413 without sending any body.
constexpr int64_t Limit = 33554432;

// Ordering rules the rows establish: the address is judged before the token
// (AddressNotAllowedBadToken gets 403, not 401); the scheme must be "Bearer" exactly; HEAD is
// refused even though GET is allowed; and "/" with GET is a health check that never reaches the
// handler. Each row's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Board, EndpointLadderTest,
    ::testing::Values(
        // authentication
        LadderCase{"NoHeader", "127.0.0.1", Auth::None, "POST", "/wurloboard/v1/", "application/json", 2, true, 401,
                   false, Lines::None},
        LadderCase{"BasicScheme", "127.0.0.1", Auth::BasicScheme, "POST", "/wurloboard/v1/", "application/json", 2,
                   true, 401, false, Lines::None},
        LadderCase{"LowerCaseScheme", "127.0.0.1", Auth::LowerScheme, "POST", "/wurloboard/v1/", "application/json",
                   2, true, 401, false, Lines::None},
        LadderCase{"Unsecure", "127.0.0.1", Auth::Unsecure, "POST", "/wurloboard/v1/", "application/json", 2, true,
                   401, false, Lines::None},
        LadderCase{"TokenOfOtherCode", "127.0.0.1", Auth::OtherCode, "POST", "/wurloboard/v1/", "application/json", 2,
                   true, 401, false, Lines::None},
        LadderCase{"TokenInOtherCase", "127.0.0.1", Auth::OtherCase, "POST", "/wurloboard/v1/", "application/json", 2,
                   true, 200, true, Lines::Both},
        // the client address, judged before the token
        LadderCase{"AddressNotAllowed", "10.0.0.1", Auth::Good, "POST", "/wurloboard/v1/", "application/json", 2,
                   true, 403, false, Lines::None},
        LadderCase{"AddressNotAllowedNoToken", "10.0.0.1", Auth::None, "POST", "/wurloboard/v1/", "application/json",
                   2, true, 403, false, Lines::None},
        LadderCase{"AddressNotAllowedBadToken", "10.0.0.1", Auth::OtherCode, "GET", "/", nullptr, -1, false, 403,
                   false, Lines::None},
        LadderCase{"EmptyListCompulsory", "", Auth::Good, "POST", "/wurloboard/v1/", "application/json", 2, true, 403,
                   false, Lines::None},
        LadderCase{"Star", "10.0.0.1,*", Auth::Good, "POST", "/wurloboard/v1/", "application/json", 2, true, 200, true,
                   Lines::Both},
        // health check and paths
        LadderCase{"HealthGet", "127.0.0.1", Auth::Good, "GET", "/", nullptr, -1, false, 200, false, Lines::Request},
        LadderCase{"HealthPost", "127.0.0.1", Auth::Good, "POST", "/", "application/json", 2, true, 404, false,
                   Lines::Request},
        LadderCase{"PathWithoutSlash", "127.0.0.1", Auth::Good, "POST", "/wurloboard/v1", "application/json", 2, true,
                   200, true, Lines::Both},
        LadderCase{"PathOtherCaseBelow", "127.0.0.1", Auth::Good, "POST", "/WurloBoard/V1/items", "application/json",
                   2, true, 200, true, Lines::Both},
        LadderCase{"PathV10", "127.0.0.1", Auth::Good, "POST", "/wurloboard/v10", "application/json", 2, true, 404,
                   false, Lines::Request},
        LadderCase{"PathParent", "127.0.0.1", Auth::Good, "GET", "/wurloboard", nullptr, -1, false, 404, false,
                   Lines::Request},
        // methods
        LadderCase{"Get", "127.0.0.1", Auth::Good, "GET", "/wurloboard/v1/", nullptr, -1, false, 204, true,
                   Lines::Both},
        LadderCase{"Put", "127.0.0.1", Auth::Good, "PUT", "/wurloboard/v1/", "application/json", 2, true, 405, false,
                   Lines::Request},
        LadderCase{"Delete", "127.0.0.1", Auth::Good, "DELETE", "/wurloboard/v1/", nullptr, -1, false, 405, false,
                   Lines::Request},
        LadderCase{"Patch", "127.0.0.1", Auth::Good, "PATCH", "/wurloboard/v1/", nullptr, -1, false, 405, false,
                   Lines::Request},
        LadderCase{"Options", "127.0.0.1", Auth::Good, "OPTIONS", "/wurloboard/v1/", nullptr, -1, false, 405, false,
                   Lines::Request},
        LadderCase{"Trace", "127.0.0.1", Auth::Good, "TRACE", "/wurloboard/v1/", nullptr, -1, false, 405, false,
                   Lines::Request},
        LadderCase{"Head", "127.0.0.1", Auth::Good, "HEAD", "/wurloboard/v1/", nullptr, -1, false, 405, false,
                   Lines::Request},
        LadderCase{"UnknownMethod", "127.0.0.1", Auth::Good, "BREW", "/wurloboard/v1/", nullptr, -1, false, 405,
                   false, Lines::Request},
        // sizes: decided from the declared length before the body is read
        LadderCase{"BodyAtLimit", "127.0.0.1", Auth::Good, "POST", "/wurloboard/v1/", "application/json", Limit, true,
                   200, true, Lines::Both},
        LadderCase{"BodyOverLimitNotSent", "127.0.0.1", Auth::Good, "POST", "/wurloboard/v1/", "application/json",
                   Limit + 1, false, 413, false, Lines::Request},
        // the board's own answers
        LadderCase{"EmptyBody", "127.0.0.1", Auth::Good, "POST", "/wurloboard/v1/", "application/json", 0, false, 204,
                   true, Lines::Both},
        LadderCase{"NoLengthNoBody", "127.0.0.1", Auth::Good, "POST", "/wurloboard/v1/", nullptr, -1, false, 204,
                   true, Lines::Both},
        LadderCase{"JsonUtf8", "127.0.0.1", Auth::Good, "POST", "/wurloboard/v1/", "application/json; charset=UTF-8",
                   2, true, 200, true, Lines::Both},
        LadderCase{"TextPlain", "127.0.0.1", Auth::Good, "POST", "/wurloboard/v1/", "text/plain", 2, true, 400, true,
                   Lines::Both},
        LadderCase{"JsonLatin2", "127.0.0.1", Auth::Good, "POST", "/wurloboard/v1/",
                   "application/json; charset=iso-8859-2", 2, true, 400, true, Lines::Both},
        LadderCase{"HandlerThrows", "127.0.0.1", Auth::Good, "POST", "/wurloboard/v1/boom", "application/json", 2,
                   true, 500, true, Lines::Both}),
    [](const auto& i) { return std::string(i.param.name); });

// The first chunk carries exactly Limit bytes, and the next chunk header announces one more byte,
// so the total would reach Limit plus one. The server must answer 413 from that header alone, and
// the handler is never called.
TEST_F(EndpointTest, ChunkedBodyOverLimitIs413) {
  Start();
  HttpConn conn(Port(), true);
  ASSERT_TRUE(conn.ok);
  std::string req = "POST /wurloboard/v1/ HTTP/1.1\r\nAuthorization: Bearer " + Token(BoardKey) +
                    "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  char hex[32];
  // Chunk sizes are written in hexadecimal, so %llx turns Limit into the chunk-size line.
  snprintf(hex, sizeof hex, "%llx\r\n", static_cast<unsigned long long>(Limit));
  // The announced first chunk already passes the limit with the second one's header.
  req += std::string(hex) + std::string(static_cast<size_t>(Limit), 'x') + "\r\n1\r\n";
  ASSERT_TRUE(conn.Send(req));
  HttpAnswer a = conn.ReadAnswer();
  EXPECT_EQ(a.status, 413);
  EXPECT_EQ(handled.load(), 0);
}

// With a limit of 2, two long polls fill every place. A third connection is closed, and the
// handler's alive check must notice when the first client leaves so that its place frees up for a
// fourth request.
TEST_F(EndpointTest, ConnectionLimitWithOpenLongPolls) {
  srv->SCMaxConnections = 2;
  Start();
  std::string poll = "GET /wurloboard/v1/poll HTTP/1.1\r\nAuthorization: Bearer " + Token(BoardKey) + "\r\n\r\n";
  auto first = std::make_unique<HttpConn>(Port(), true);
  HttpConn second(Port(), true);
  ASSERT_TRUE(first->ok && second.ok);
  ASSERT_TRUE(first->Send(poll));
  ASSERT_TRUE(second.Send(poll));
  // The third connection is opened only after both polls are counted. Otherwise it could take a
  // place itself.
  test::WaitUntil([&] { return srv->HTTPServer().ConnectionCount() >= 2; }, 5000);
  // A third connection is refused while both polls wait.
  HttpConn third(Port(), false);
  EXPECT_TRUE(third.ClosedWithin(5000));
  EXPECT_FALSE(pollEnded.load());

  // The first client goes away: its poll ends and frees its place.
  auto gone = std::chrono::steady_clock::now();
  // The first connection is held in a unique_ptr so that it can be closed at this point while the
  // second one stays open.
  first.reset();
  test::WaitUntil([&] { return pollEnded.load(); }, 5000);
  EXPECT_TRUE(pollEnded.load());
  EXPECT_LT(std::chrono::steady_clock::now() - gone, 2s);
  test::WaitUntil([&] { return srv->HTTPServer().ConnectionCount() <= 1; }, 5000);
  HttpConn fourth(Port(), true);
  ASSERT_TRUE(fourth.ok);
  ASSERT_TRUE(fourth.Send("GET / HTTP/1.1\r\nAuthorization: Bearer " + Token(BoardKey) + "\r\n\r\n"));
  EXPECT_EQ(fourth.ReadAnswer().status, 200);
}

// The accepting and connection threads read the limit and keep-alive while
// the server stops: only a start may set them.
TEST_F(EndpointTest, StoppingLeavesWhatTheServerThreadsRead) {
  // Changes made while the server is active are not applied, and stopping keeps the old values.
  // Only the next Start takes the new limit of 7 and switches keep-alive off.
  srv->SCServerHTTPOpts.Include(scshoKeepAlive);
  srv->SCMaxConnections = 3;
  Start();
  EXPECT_TRUE(srv->HTTPServer().KeepAlive);
  EXPECT_EQ(srv->HTTPServer().MaxConnections.load(), 3);
  srv->SCServerHTTPOpts.Exclude(scshoKeepAlive);
  srv->SCMaxConnections = 7;
  EXPECT_TRUE(srv->TrySetSCServerActive(false));
  EXPECT_TRUE(srv->HTTPServer().KeepAlive);
  EXPECT_EQ(srv->HTTPServer().MaxConnections.load(), 3);
  Start();
  EXPECT_FALSE(srv->HTTPServer().KeepAlive);
  EXPECT_EQ(srv->HTTPServer().MaxConnections.load(), 7);
}

// Hosts off the allow-list that hold idle connections never take the places
// of the client limit: the point-of-sale still gets through.
TEST_F(EndpointTest, IdleStrangersDoNotLockOutThePointOfSale) {
  // Twelve idle connections from an address outside the allow-list are counted by StrangerCount
  // and not by ConnectionCount, which stays 0. That leaves the limit of 2 free, and four allowed
  // health requests in a row each get 200.
  srv->SCMaxConnections = 2;
  Start();
  std::vector<int> strangers;
  for (int i = 0; i < 12; ++i) {
    // SOCK_CLOEXEC keeps these descriptors from leaking into any child process.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000002);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before connect fixes the source address that the server sees for these connections.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    strangers.push_back(fd);
  }
  // Polls for up to 50 × 10 ms, until the server has counted all twelve strangers.
  for (int i = 0; i < 50 && srv->HTTPServer().StrangerCount() < 12; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(srv->HTTPServer().StrangerCount(), 12);
  EXPECT_EQ(srv->HTTPServer().ConnectionCount(), 0);
  for (int i = 0; i < 4; ++i) {
    HttpAnswer a = test::Exchange(Port(), true, "GET / HTTP/1.1\r\nAuthorization: Bearer " + Token(BoardKey) + "\r\n\r\n");
    EXPECT_EQ(a.status, 200);
  }
  for (int fd : strangers) ::close(fd);
}

// Without scshoUseSSL, the same port serves plain HTTP, and the health check answers 200.
TEST_F(EndpointTest, PlainHttpWithoutTlsOption) {
  srv->SCServerHTTPOpts.Exclude(scshoUseSSL);
  Start();
  HttpAnswer a = test::Exchange(Port(), false, "GET / HTTP/1.1\r\nAuthorization: Bearer " + Token(BoardKey) + "\r\n\r\n");
  EXPECT_EQ(a.status, 200);
}

// Status 0 means no HTTP answer could be parsed: the TLS port gives plain text no response.
TEST_F(EndpointTest, TlsPortRefusesPlainRequests) {
  Start();
  HttpAnswer a = test::Exchange(Port(), false, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(a.status, 0);
}

// Both setters throw EInvalidOperation while the server is active and work after it stops. The
// restart keeps the keys and the allow-list. "/other" matches the endpoint "/other/" in exact
// mode, and the empty POST reaches Board, which answers 204.
TEST_F(EndpointTest, EndpointAndModeFixedWhileActive) {
  Start();
  try {
    srv->SetHttpEndPoint(u"/other/");
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), u"Cannot change HttpEndPoint while the server is active");
  }
  try {
    srv->SetEndpointMode(emExact);
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), u"Cannot change EndpointMode while the server is active");
  }
  EXPECT_EQ(srv->HttpEndPoint(), u"wurloboard\\v1\\");
  EXPECT_TRUE(srv->TrySetSCServerActive(false));
  srv->SetHttpEndPoint(u"/other/");
  srv->SetEndpointMode(emExact);
  EXPECT_EQ(srv->HttpEndPoint(), u"/other/");
  EXPECT_EQ(srv->EndpointMode(), emExact);
  // Keys, allow-list and settings stay: it starts again as it was.
  Start();
  HttpAnswer a = test::Exchange(Port(), true, "POST /other HTTP/1.1\r\nAuthorization: Bearer " + Token(BoardKey) +
                                                  "\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(a.status, 204);
}

// SCCheckState returns false and clears detail when no port is set. It returns true with a message
// when a port is set but the server is inactive, and true with an empty message once the server is
// active.
TEST_F(EndpointTest, CheckStateAndActivationFailure) {
  String gui, detail = u"x";
  srv->SetSCServerListenPort(0);
  EXPECT_FALSE(srv->SCCheckState(gui, detail));
  EXPECT_EQ(gui, u"Server nemá nastaven port");
  EXPECT_EQ(detail, u"");
  srv->SetSCServerListenPort(FreePort());
  EXPECT_TRUE(srv->SCCheckState(gui, detail));
  EXPECT_EQ(gui, u"Nepodařilo se aktivovat server");
  Start();
  EXPECT_TRUE(srv->SCCheckState(gui, detail));
  EXPECT_EQ(gui, u"");

  // A second endpoint on the same port cannot bind.
  TSCServerHTTP other;
  other.SetSCServerListenPort(Port());
  String err;
  // With the second argument false, a bind failure is reported as false plus a message in err.
  // With true, the same failure is thrown as EIdSocketError.
  EXPECT_FALSE(other.SetSCServerActiveEx(true, false, err));
  EXPECT_NE(err.find(u"Could not bind socket"), String::npos);
  EXPECT_FALSE(other.SCServerActive());
  EXPECT_THROW(other.SetSCServerActiveEx(true, true, err), EIdSocketError);
  EXPECT_FALSE(other.TrySetSCServerActive(true));

  // A missing certificate store fails the activation with its reason.
  TSCServerHTTP noStore;
  // Only TLS is enabled here, so activation depends on the certificate store, and the missing file
  // gives a non-empty reason.
  noStore.SCServerHTTPOpts = {scshoUseSSL};
  noStore.SCSecurityXmlFile = S(dir->file("missing.xml"));
  noStore.SetSCServerListenPort(FreePort());
  EXPECT_FALSE(noStore.SetSCServerActiveEx(true, false, err));
  EXPECT_FALSE(err.empty());
}

TEST_F(EndpointTest, ReadTimeoutEndsIdleConnections) {
  // A short read timeout must close a connection that never sends a request, well within the 5000
  // ms wait.
  srv->SCClientReadTimeout = 300;
  Start();
  HttpConn idle(Port(), true);
  ASSERT_TRUE(idle.ok);
  EXPECT_TRUE(idle.ClosedWithin(5000));
}

// OnParseBearer accepts only the scheme "Bearer" and only encoded keys; a raw key or an empty key
// is refused. alvmAdd adds a key, alvmDelete removes one regardless of letter case and ignores a
// key that is not in the list, and alvmClearAndSet replaces the whole list.
TEST_F(EndpointTest, KeyListModes) {
  EXPECT_TRUE(srv->OnParseBearer(u"Bearer", EncodeTextFixedKey(BoardKey)));
  EXPECT_FALSE(srv->OnParseBearer(u"Bearer", BoardKey));  // not scrambled
  EXPECT_FALSE(srv->OnParseBearer(u"Bearer", u""));
  srv->SCProcessAuthTokenHash(u"second", alvmAdd);
  EXPECT_TRUE(srv->OnParseBearer(u"Bearer", EncodeTextFixedKey(u"SECOND")));
  EXPECT_TRUE(srv->OnParseBearer(u"Bearer", EncodeTextFixedKey(BoardKey)));
  srv->SCProcessAuthTokenHash(u"WURLOBOARD=123-456", alvmDelete);
  EXPECT_FALSE(srv->OnParseBearer(u"Bearer", EncodeTextFixedKey(BoardKey)));
  EXPECT_TRUE(srv->OnParseBearer(u"Bearer", EncodeTextFixedKey(u"second")));
  srv->SCProcessAuthTokenHash(u"absent", alvmDelete);
  EXPECT_TRUE(srv->OnParseBearer(u"Bearer", EncodeTextFixedKey(u"second")));
  srv->SCProcessAuthTokenHash(u"third", alvmClearAndSet);
  EXPECT_FALSE(srv->OnParseBearer(u"Bearer", EncodeTextFixedKey(u"second")));
  EXPECT_TRUE(srv->OnParseBearer(u"Bearer", EncodeTextFixedKey(u"third")));
  EXPECT_FALSE(srv->OnParseBearer(u"Basic", EncodeTextFixedKey(u"third")));
}

struct MatchCase {
  const char16_t* endpoint;
  TEndpointMatch mode;
  const char16_t* document;
  bool matches;
};

class EndpointMatchTest : public ::testing::TestWithParam<MatchCase> {};

// A fresh server that was never started, so the endpoint and mode setters never throw here.
TEST_P(EndpointMatchTest, Matches) {
  const auto& c = GetParam();
  TSCServerHTTP s;
  s.SetHttpEndPoint(c.endpoint);
  s.SetEndpointMode(c.mode);
  EXPECT_EQ(s.EndpointMatches(c.document), c.matches);
}

// Backslashes and slashes are equivalent, the leading and trailing slash are optional, and letter
// case is ignored. A prefix must end at a segment boundary ("v10" fails), a doubled leading slash
// fails, and an empty endpoint matches everything in both modes.
INSTANTIATE_TEST_SUITE_P(
    Paths, EndpointMatchTest,
    ::testing::Values(MatchCase{u"wurloboard\\v1\\", emPrefix, u"/wurloboard/v1", true},
                      MatchCase{u"wurloboard\\v1\\", emPrefix, u"/WurloBoard/V1/", true},
                      MatchCase{u"wurloboard\\v1\\", emPrefix, u"/wurloboard/v1/items", true},
                      MatchCase{u"wurloboard\\v1\\", emPrefix, u"/wurloboard/v10", false},
                      MatchCase{u"wurloboard\\v1\\", emPrefix, u"/wurloboard", false},
                      MatchCase{u"wurloboard\\v1\\", emPrefix, u"\\wurloboard\\v1", true},
                      MatchCase{u"wurloboard\\v1\\", emExact, u"/wurloboard/v1", true},
                      MatchCase{u"wurloboard\\v1\\", emExact, u"/wurloboard/v1/items", false},
                      MatchCase{u"wurloboard\\v1\\", emPrefix, u"//wurloboard/v1", false},
                      MatchCase{u"", emExact, u"/anything", true}, MatchCase{u"", emPrefix, u"/", true}));

struct AllowCase {
  const char16_t* list;  // comma-separated
  bool compulsory;
  const char16_t* ip;
  bool allowed;
};

class AllowListTest : public ::testing::TestWithParam<AllowCase> {};

TEST_P(AllowListTest, Rule) {
  const auto& c = GetParam();
  TStringList l;
  String list = c.list;
  for (size_t start = 0; !list.empty() && start <= list.size();) {
    size_t comma = std::min(list.find(u',', start), list.size());
    l.Add(list.substr(start, comma - start));
    start = comma + 1;
  }
  EXPECT_EQ(IsClientAllowed(l, c.ip, c.compulsory), c.allowed);
}

// An empty list allows every address unless the list is compulsory. Only an unpadded "*" acts as
// the wildcard. Plain addresses are trimmed, and IPv6 addresses compare regardless of letter case.
// Neither partial addresses nor CIDR ranges match.
INSTANTIATE_TEST_SUITE_P(
    Rules, AllowListTest,
    ::testing::Values(AllowCase{u"", false, u"10.1.1.1", true}, AllowCase{u"", true, u"127.0.0.1", false},
                      AllowCase{u"*", true, u"10.1.1.1", true}, AllowCase{u" * ", true, u"10.1.1.1", false},
                      AllowCase{u" 127.0.0.1 ", true, u"127.0.0.1", true},
                      AllowCase{u"10.0.0.1,FE80::1", true, u"fe80::1", true},
                      AllowCase{u"10.0.0.1", true, u"10.0.0.10", false},
                      AllowCase{u"10.0.0.0/8", true, u"10.0.0.1", false}));

}  // namespace
}  // namespace zt
