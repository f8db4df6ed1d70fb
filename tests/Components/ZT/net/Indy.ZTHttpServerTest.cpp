/*
 * Runs an HTTP server over plain TCP and over TLS against raw client requests, then checks what
 * its command handler sees and what goes back on the wire. HttpLayerFixture builds the server,
 * copies each request record into `seen` under `lock`, runs an optional per-test `handler`
 * afterwards, and collects numbered log lines. A test calls Make (through SetUp), may then adjust
 * options or set `handler`, and calls Start last, because Start activates the server on a free
 * port. Table-driven suites cover sanitising of reason text, host routing, accepted methods,
 * client keys and bearer keys; the rest cover body limits, pausing, connection limits, bindings
 * and restart.
 */
#include "Indy.ZTHttpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "NetTestCerts.h"
#include "ServersOnFreePorts.h"
#include "ZTEncDec.h"
#include "ZTMainThread.h"
#include "ZTSSLHelperCommon.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"
#include "ZTXMLEnt.h"

namespace zt {
namespace {

using zt::test::FreePort;

using namespace std::chrono_literals;

using Response = test::HttpAnswer;
using Client = test::HttpConn;

// What a handler saw; the record itself is freed after each request.
struct Seen {
  String uriFull, path, document, params, headers, contentType, charSet, remoteIP, boundToIP, requestData;
  String usrname;
  TRESTRequestMethod method = rmPOST;
  int calls = 0;
};

// Shared base for every server test here. The server threads call back into `lock`, `seen`,
// `lines` and `handler`, so the server must be stopped before those members go away.
class HttpLayerFixture : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::unique_ptr<THTTPServerZTIndy> srv;
  uint16_t port = 0;
  bool tls = false;
  std::mutex lock;
  Seen seen;
  // Log lines as (number, text) from OnLogP, in arrival order; LinesWith counts exact matches.
  std::vector<std::pair<int32_t, String>> lines;
  // Optional per-test reaction to a request. It runs after the record is copied and outside
  // `lock`, so it may set response fields or throw without holding the mutex.
  std::function<void(TUriDataZTServer&)> handler;

  // Must run before Start. The TLS store and the log hook have to be in place before activation
  // reads them.
  void Make(bool aTls) {
    tls = aTls;
    srv = std::make_unique<THTTPServerZTIndy>(nullptr);
    // Collects every numbered log line, including lines written during activation, for LinesWith.
    srv->OnLogP = [this](TObject*, int32_t nr, const String& what) {
      std::lock_guard<std::mutex> l(lock);
      lines.emplace_back(nr, what);
    };
    // With TLS, a certificate store is written to the temporary directory and its path is given to
    // the server's SSL settings.
    if (tls) {
      String store = S(dir.file("security_server.xml"));
      test::WriteCertStore(dir, store);
      srv->IndySSL().OptionsCom.Include(soUseSSL);
      srv->IndySSL().SSL().SSLSettingsZT().SecurityXMLFile = store;
    }
    // The request record is read field by field inside the lock, so a test can later compare the
    // copies without racing the server thread.
    srv->SetOnCommand([this](TIdContext*, TUriDataZTServer& r) {
      {
        std::lock_guard<std::mutex> l(lock);
        ++seen.calls;
        seen.uriFull = r.UriFull();
        seen.path = r.UriZT().Path();
        seen.document = r.UriZT().Document();
        seen.params = r.RequestUriParams().Text();
        seen.headers = r.RequestHeaders().Text();
        seen.contentType = r.ContentType;
        seen.charSet = r.CharSet;
        seen.remoteIP = r.Client_RemoteIP();
        seen.boundToIP = r.BoundToIP;
        seen.requestData = r.RequestData;
        seen.usrname = r.Usrname;
        seen.method = r.RequestMethod;
      }
      // The handler runs only after the copy, so a throwing handler still leaves `seen` filled in.
      if (handler) handler(r);
    });
  }
  // On a port found free; aprepare(port) runs before each try.
  void Start(const std::function<void(uint16_t)>& aprepare = {}) {
    // Receives the reason when no port could be activated. It is printed with the assertion.
    std::string failure;
    port = test::ActivateOnFreePort(*srv, failure, aprepare);
    ASSERT_NE(port, 0) << failure;
  }
  // Stops the server explicitly. Members declared after `srv` (`lock`, `seen`, `lines`, `handler`)
  // are destroyed before it, and the callbacks still use them.
  void TearDown() override { srv.reset(); }

  // Opens a fresh connection for each call, sends the whole request and returns the parsed answer.
  Response Get(const std::string& request) {
    Client c(port, tls);
    EXPECT_TRUE(c.ok);
    return c.Exchange(request);
  }
  int Calls() {
    std::lock_guard<std::mutex> l(lock);
    return seen.calls;
  }
  // Counts lines whose number and whole text both match, so a test can check that a line was
  // written once and not repeated.
  int LinesWith(int32_t nr, const String& text) {
    std::lock_guard<std::mutex> l(lock);
    int n = 0;
    for (auto& [k, t] : lines)
      if (k == nr && t == text) ++n;
    return n;
  }
};

// ---- over plain HTTP and over TLS

class HttpLayerBoth : public HttpLayerFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // The bool parameter chooses TLS (true) or plain HTTP (false).
  void SetUp() override { Make(GetParam()); }
  // The prefix the server is expected to put in front of the full URI.
  std::string Scheme() const { return tls ? "https://" : "http://"; }
};

// Traces one POST through the record. The target splits into path "/api/Items/" and document
// "doc.json". In the parameters, %20 is decoded and the value-less "c" becomes "c=", while uriFull
// keeps the target as sent. The content type loses its leading blanks, is lower-cased and
// separated from its charset. The body is decoded as UTF-8.
TEST_P(HttpLayerBoth, RequestRecordFields) {
  Start();
  std::string body = "h\xC3\xA9llo \xC4\x8D";
  Response r = Get("POST /api/Items/doc.json?a=1&b=x%20y&c HTTP/1.1\r\nHost: board.test:8080\r\n"
                   "Content-Type:  Application/JSON; charset=utf-8\r\nX-Custom: v 1\r\n"
                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(r.status, 200);
  std::lock_guard<std::mutex> l(lock);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.uriFull, S(Scheme() + "board.test:8080/api/Items/doc.json?a=1&b=x%20y&c"));
  EXPECT_EQ(seen.path, u"/api/Items/");
  EXPECT_EQ(seen.document, u"doc.json");
  EXPECT_EQ(seen.params, u"a=1\r\nb=x y\r\nc=\r\n");
  EXPECT_NE(seen.headers.find(u"X-Custom=v 1\r\n"), String::npos);
  EXPECT_NE(seen.headers.find(u"Host=board.test:8080\r\n"), String::npos);
  EXPECT_EQ(seen.method, rmPOST);
  EXPECT_EQ(seen.contentType, u"application/json");
  EXPECT_EQ(seen.charSet, u"utf-8");
  EXPECT_EQ(seen.remoteIP, u"127.0.0.1");
  EXPECT_EQ(seen.boundToIP, u"127.0.0.1");
  EXPECT_EQ(seen.requestData, u"h\u00e9llo \u010d");
}

// An HTTP/1.0 request with no headers at all.
TEST_P(HttpLayerBoth, GetWithoutBodyAndWithoutHost) {
  Start();
  Response r = Get("GET /index.html HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  std::lock_guard<std::mutex> l(lock);
  EXPECT_EQ(seen.method, rmGET);
  EXPECT_TRUE(seen.requestData.empty());
  EXPECT_TRUE(seen.contentType.empty());
  // Without a Host header the peer address stands in.
  EXPECT_EQ(seen.uriFull, S(Scheme() + "127.0.0.1/index.html"));
}

// No handler is set, so the response code stays zero and there is no body. The test expects 200.
TEST_P(HttpLayerBoth, ZeroCodeWithoutBodyIs200) {
  Start();
  Response r = Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);
}

// When both a stream and text are set, the stream is sent.
TEST_P(HttpLayerBoth, StreamTakesPrecedenceOverText) {
  handler = [](TUriDataZTServer& r) {
    r.ResponseData = u"from-data";
    r.ResponseStream = std::make_shared<std::istringstream>("from-stream");
    r.ResponseStreamFree = true;
    // The padded, mixed-case content type is expected back trimmed and lower-cased.
    r.ContentType = u" Application/Octet-Stream ";
  };
  Start();
  Response r = Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "from-stream");
  // 11 is the byte length of "from-stream".
  EXPECT_EQ(r.Header("content-length"), "11");
  EXPECT_EQ(r.Header("content-type").rfind("application/octet-stream", 0), 0u);
}

// Without shoKeepAlive, a handler-set code, reason text, UTF-8 body and extra header all go out,
// followed by a close.
TEST_P(HttpLayerBoth, TextBodyCodeHeadersAndKeepAliveOff) {
  handler = [](TUriDataZTServer& r) {
    r.ResponseCode = 404;
    r.ResponseTextDecoded = u"Not found";
    r.ResponseData = u"{\"x\":\"\u010d\"}";
    r.ContentType = u"application/json; charset=utf-8";
    r.CharSet = u"utf-8";
    r.ResponseHeaders().Add(u"X-Board=1");
  };
  Start();
  Client c(port, tls);
  ASSERT_TRUE(c.ok);
  ASSERT_TRUE(c.Send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string raw = c.ReadAll();  // the server closes after the answer
  Response r = test::ParseAnswer(raw);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.reason, "Not found");
  // The handler's UTF-8 text is expected on the wire as the two UTF-8 bytes of the same character.
  EXPECT_EQ(r.body, "{\"x\":\"\xC4\x8D\"}");
  EXPECT_EQ(r.Header("x-board"), "1");
  EXPECT_EQ(r.Header("connection"), "close");
}

TEST_P(HttpLayerBoth, KeepAliveWhenAsked) {
  // Keep-alive must be switched on before Start.
  srv->ServerHTTPOptions.Include(shoKeepAlive);
  Start();
  Client c(port, tls);
  ASSERT_TRUE(c.ok);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(c.Send("GET /k HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Two requests on one connection prove that the connection stayed open after the first answer.
    EXPECT_EQ(c.ReadAnswer().status, 200) << i;
  }
  EXPECT_EQ(Calls(), 2);
}

// HEAD never reaches the handler. The test expects 500 from the server itself.
TEST_P(HttpLayerBoth, HeadIsUnknownMethodAnsweredByPlatform) {
  Start();
  Response r = Get("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Calls(), 0);
}

TEST_P(HttpLayerBoth, HandlerExceptionAnsweredByPlatformAndSendLineLogged) {
  // Captures the data-log events as (type, connection info + "|" + payload).
  std::vector<std::pair<TDataEventLogType, std::string>> logged;
  srv->Logger().LL_OnLogData() = [&](TObject*, const String& conInfo, TDataEventLogType t, const TBytes& d,
                                     TDataEventLogRTOpts&) {
    std::lock_guard<std::mutex> l(lock);
    logged.emplace_back(t, U8(conInfo) + "|" + std::string(d.begin(), d.end()));
  };
  handler = [](TUriDataZTServer& r) {
    r.ResponseData = u"partial";
    r.ResponseCode = 201;
    // Throws after setting a code and a body, to check what is logged and what is sent.
    throw Exception(u"secret detail");
  };
  Start();
  Response r = Get("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(r.status, 500);
  // The exception text must not reach the client's body.
  EXPECT_EQ(r.body.find("secret detail"), std::string::npos);
  std::lock_guard<std::mutex> l(lock);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].first, dtReceive);
  // Worked format for the receive line: scheme + host "h" + path "/p", a blank, the method, then
  // "|abc".
  EXPECT_EQ(logged[0].second, Scheme() + "h/p POST|abc");
  EXPECT_EQ(logged[1].first, dtSend);
  // The send line records the handler's 201 and "partial", even though the client got 500.
  EXPECT_EQ(logged[1].second, Scheme() + "h/p POST 201 |partial");
}

// Names the instances Plain and Tls in the test output.
INSTANTIATE_TEST_SUITE_P(Transport, HttpLayerBoth, ::testing::Values(false, true),
                         [](const auto& i) { return std::string(i.param ? "Tls" : "Plain"); });

// ---- plain HTTP

class HttpLayerTest : public HttpLayerFixture {
 protected:
  void SetUp() override { Make(false); }
};

// Three single-byte windows-1250 values are expected to decode to the three characters given in
// the expectation.
TEST_F(HttpLayerTest, BodyDecodedInItsCharset) {
  Start();
  Response r = Get("POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain; charset=windows-1250\r\n"
                   "Content-Length: 3\r\n\r\n\xE8\x9A\x9E");
  EXPECT_EQ(r.status, 200);
  std::lock_guard<std::mutex> l(lock);
  EXPECT_EQ(seen.charSet, u"windows-1250");
  EXPECT_EQ(seen.requestData, u"\u010d\u0161\u017e");
}

// An attempt to add a header through the reason text.
TEST_F(HttpLayerTest, ReasonTextLineBreakEscaped) {
  handler = [](TUriDataZTServer& r) {
    r.ResponseCode = 400;
    r.ResponseTextDecoded = u"bad\r\nX-Injected: 1";
  };
  Start();
  Response r = Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(r.status, 400);
  // The line break is escaped into the reason, so no X-Injected header appears.
  EXPECT_EQ(r.reason, "bad\\r\\nX-Injected: 1");
  EXPECT_FALSE(r.Has("x-injected"));
}

// Worked cut: 499 'a' + '<' + 100 'b' is cut to 500 characters (499 'a' and '<'), and only then is
// '<' turned into "&#60;". The 'b's never appear.
TEST_F(HttpLayerTest, ReasonTextCutTo500BeforeEntities) {
  handler = [](TUriDataZTServer& r) {
    r.ResponseCode = 409;
    r.ResponseTextDecoded = String(499, u'a') + u"<" + String(100, u'b');
  };
  Start();
  Response r = Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.reason, std::string(499, 'a') + "&#60;");
}

// Reason text is used only together with a non-zero code. Without one, the standard "OK" is sent.
TEST_F(HttpLayerTest, ReasonTextIgnoredWithoutCode) {
  handler = [](TUriDataZTServer& r) { r.ResponseTextDecoded = u"Custom"; };
  Start();
  Response r = Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.reason, "OK");
}

struct SanitizeCase {
  const char16_t* in;
  const char16_t* out;
};

class HttpLayerSanitizeText : public ::testing::TestWithParam<SanitizeCase> {};

// Calls SanitizeResponseText directly, with no server involved.
TEST_P(HttpLayerSanitizeText, EscapedCutEncoded) { EXPECT_EQ(SanitizeResponseText(GetParam().in), GetParam().out); }

// Control characters become backslash escapes, a backslash is doubled, and markup characters
// become numeric entities.
INSTANTIATE_TEST_SUITE_P(Table, HttpLayerSanitizeText,
                         ::testing::Values(SanitizeCase{u"Not found", u"Not found"},
                                           SanitizeCase{u"a\r\nb", u"a\\r\\nb"},
                                           SanitizeCase{u"tab\there", u"tab\\there"},
                                           SanitizeCase{u"back\\slash", u"back\\\\slash"},
                                           SanitizeCase{u"<b>&\"", u"&#60;b&#62;&#38;&#34;"},
                                           SanitizeCase{u"\x01", u"\\x01"}));

TEST(HttpLayerSanitizeLength, SixHundredCharactersCutToFiveHundred) {
  EXPECT_EQ(SanitizeResponseText(String(600, u'x')), String(500, u'x'));
  // The escapes count: 300 line breaks become 600 characters, then 500.
  EXPECT_EQ(SanitizeResponseText(String(300, u'\n')).size(), 500u);
}

// The expected value comes from XmlEncodeEntitiesAnsi itself, so this checks that non-ASCII text
// is delegated to it.
TEST(HttpLayerSanitizeHigh, NonAsciiGoesThroughTheEntityEncoder) {
  String expected;
  XmlEncodeEntitiesAnsi(u"\u010d", expected);
  EXPECT_EQ(SanitizeResponseText(u"\u010d"), expected);
}

struct HostCase {
  const char* name;
  std::string request;
  const char16_t* uriFull;
};

class HttpLayerHostRoute : public HttpLayerFixture, public ::testing::WithParamInterface<HostCase> {
 protected:
  void SetUp() override { Make(false); }
};

// The route always comes from the request target. The Host header only affects uriFull.
TEST_P(HttpLayerHostRoute, RouteComesFromTheTargetOnly) {
  Start();
  Response r = Get(GetParam().request);
  EXPECT_EQ(r.status, 200);
  std::lock_guard<std::mutex> l(lock);
  EXPECT_EQ(seen.path, u"/api/");
  EXPECT_EQ(seen.document, u"pickups");
  EXPECT_EQ(seen.params, u"");
  EXPECT_EQ(seen.uriFull, GetParam().uriFull);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpLayerHostRoute,
    ::testing::Values(
        HostCase{"Plain", "GET /api/pickups HTTP/1.1\r\nHost: board.local:8080\r\n\r\n",
                 u"http://board.local:8080/api/pickups"},
        HostCase{"PathAndQuery", "GET /api/pickups HTTP/1.1\r\nHost: x/evil?\r\n\r\n", u"http://127.0.0.1/api/pickups"},
        HostCase{"Path", "GET /api/pickups HTTP/1.1\r\nHost: x/evil\r\n\r\n", u"http://127.0.0.1/api/pickups"},
        HostCase{"Query", "GET /api/pickups HTTP/1.1\r\nHost: x?mediacmd=1\r\n\r\n", u"http://127.0.0.1/api/pickups"},
        HostCase{"Fragment", "GET /api/pickups HTTP/1.1\r\nHost: x#y\r\n\r\n", u"http://127.0.0.1/api/pickups"},
        HostCase{"UserPart", "GET /api/pickups HTTP/1.1\r\nHost: a@x\r\n\r\n", u"http://127.0.0.1/api/pickups"},
        HostCase{"Blank", "GET /api/pickups HTTP/1.1\r\nHost: a b\r\n\r\n", u"http://127.0.0.1/api/pickups"},
        HostCase{"AbsoluteTarget", "GET http://other/api/pickups HTTP/1.1\r\nHost: x\r\n\r\n",
                 u"http://x/api/pickups"}),
    [](const auto& i) { return std::string(i.param.name); });

// Exactly 1048576 bytes is the largest body accepted.
TEST_F(HttpLayerTest, BodyUpToOneMebibyteIsRead) {
  Start();
  std::string body(1048576, 'z');
  Response r = Get("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" + body);
  EXPECT_EQ(r.status, 200);
  std::lock_guard<std::mutex> l(lock);
  EXPECT_EQ(seen.requestData.size(), 1048576u);
}

// One byte over the limit. The header alone must already produce 413.
TEST_F(HttpLayerTest, BodyOverOneMebibyteIs413AndNotDispatched) {
  Start();
  Client c(port, false);
  ASSERT_TRUE(c.ok);
  // Only the header goes out: the answer must not wait for the body.
  ASSERT_TRUE(c.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n"));
  std::string raw = c.ReadAll();
  EXPECT_EQ(test::ParseAnswer(raw).status, 413);
  EXPECT_EQ(Calls(), 0);
}

TEST_F(HttpLayerTest, ChunkedBodyOverOneMebibyteIs413) {
  Start();
  Client c(port, false);
  ASSERT_TRUE(c.ok);
  std::string chunk(600000, 'q');
  std::string req = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 927C0 is hexadecimal for 600000, the chunk's size. Two chunks total 1200000 bytes, which is
  // over the 1048576 limit, although each chunk alone is under it.
  for (int i = 0; i < 2; ++i) req += "927C0\r\n" + chunk + "\r\n";
  req += "0\r\n\r\n";
  c.Send(req);
  std::string raw = c.ReadAll();
  EXPECT_EQ(test::ParseAnswer(raw).status, 413);
  EXPECT_EQ(Calls(), 0);
}

struct MethodCase {
  const char* name;
  std::string method;
  int code;
  bool dispatched;
};

class HttpLayerMethodRoute : public HttpLayerFixture, public ::testing::WithParamInterface<MethodCase> {
 protected:
  void SetUp() override { Make(false); }
};

// Content-Length 0 gives every method an empty body.
TEST_P(HttpLayerMethodRoute, OnlyHeadGetPostReachTheLayer) {
  Start();
  Response r = Get(GetParam().method + " /m HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(r.status, GetParam().code);
  EXPECT_EQ(Calls(), GetParam().dispatched ? 1 : 0);
}

// GET and POST are dispatched, HEAD gets 500, and the other methods get 501 without reaching the
// handler.
INSTANTIATE_TEST_SUITE_P(Table, HttpLayerMethodRoute,
                         ::testing::Values(MethodCase{"GET", "GET", 200, true}, MethodCase{"POST", "POST", 200, true},
                                           MethodCase{"HEAD", "HEAD", 500, false},
                                           MethodCase{"PUT", "PUT", 501, false},
                                           MethodCase{"DELETE", "DELETE", 501, false},
                                           MethodCase{"PATCH", "PATCH", 501, false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(HttpLayerTest, MethodOutsideAcceptedSetIs405) {
  // Narrowing the accepted set turns POST into 405, while GET still passes.
  srv->AcceptRequestMethods = {rmGET};
  Start();
  EXPECT_EQ(Get("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n").status, 405);
  EXPECT_EQ(Calls(), 0);
  EXPECT_EQ(Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
  EXPECT_EQ(Calls(), 1);
}

struct KeyCase {
  const char* name;
  std::string header;  // a whole header line, or empty
  int code;
};

class HttpLayerClientKey : public HttpLayerFixture, public ::testing::WithParamInterface<KeyCase> {
 protected:
  void SetUp() override { Make(false); }
};

// The key is registered as plain text, and the client must send it in the EncodeTextFixedKey form.
// Per the table, letter case is ignored, while a missing, unencoded or different key gets 401.
TEST_P(HttpLayerClientKey, ScrambledKeyInAnyCaseAdmitted) {
  srv->AllowedClientKeysEnc().Add(u"BoardKey");
  Start();
  Response r = Get("GET / HTTP/1.1\r\nHost: x\r\n" + GetParam().header + "\r\n");
  EXPECT_EQ(r.status, GetParam().code);
  EXPECT_EQ(Calls(), GetParam().code == 200 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpLayerClientKey,
    ::testing::Values(KeyCase{"Missing", "", 401},
                      KeyCase{"Exact", "ClientKey: " + U8(EncodeTextFixedKey(u"BoardKey")) + "\r\n", 200},
                      KeyCase{"Upper", "ClientKey: " + U8(EncodeTextFixedKey(u"BOARDKEY")) + "\r\n", 200},
                      KeyCase{"Unscrambled", "ClientKey: BoardKey\r\n", 401},
                      KeyCase{"Other", "ClientKey: " + U8(EncodeTextFixedKey(u"Board")) + "\r\n", 401}),
    [](const auto& i) { return std::string(i.param.name); });

class HttpLayerBearer : public HttpLayerFixture, public ::testing::WithParamInterface<KeyCase> {
 protected:
  void SetUp() override { Make(false); }
};

TEST_P(HttpLayerBearer, OnlyAnAcceptedBearerKeyPasses) {
  // Bearer checking applies only with shoAuthentificate set.
  srv->ServerHTTPOptions.Include(shoAuthentificate);
  srv->AuthKeys_BearerEnc().Add(u"Token-1");
  Start();
  Response r = Get("GET / HTTP/1.1\r\nHost: x\r\n" + GetParam().header + "\r\n");
  EXPECT_EQ(r.status, GetParam().code);
  EXPECT_EQ(Calls(), GetParam().code == 200 ? 1 : 0);
}

// The key's case is ignored, but the scheme word must be "Bearer" exactly. Basic credentials are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpLayerBearer,
    ::testing::Values(KeyCase{"Missing", "", 401},
                      KeyCase{"Exact", "Authorization: Bearer " + U8(EncodeTextFixedKey(u"Token-1")) + "\r\n", 200},
                      KeyCase{"OtherCase", "Authorization: Bearer " + U8(EncodeTextFixedKey(u"TOKEN-1")) + "\r\n", 200},
                      KeyCase{"SchemeCase", "Authorization: bearer " + U8(EncodeTextFixedKey(u"Token-1")) + "\r\n",
                              401},
                      KeyCase{"Basic", "Authorization: Basic dXNlcjpwYXNz\r\n", 401},
                      KeyCase{"Unscrambled", "Authorization: Bearer Token-1\r\n", 401}),
    [](const auto& i) { return std::string(i.param.name); });

// Without shoAuthentificate, Basic credentials are not checked. The user name is still taken from
// them into Usrname.
TEST_F(HttpLayerTest, WithoutAuthOptionAnyAuthorizationPasses) {
  Start();
  EXPECT_EQ(Get("GET / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n").status, 200);
  std::lock_guard<std::mutex> l(lock);
  EXPECT_EQ(seen.usrname, u"user");
}

// DisableNewConnections makes the server answer 503 without dispatching. After
// EnableNewConnections it serves again.
TEST_F(HttpLayerTest, PausedServerAnswers503) {
  Start();
  srv->DisableNewConnections();
  EXPECT_EQ(Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 503);
  srv->EnableNewConnections();
  EXPECT_EQ(Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
  EXPECT_EQ(Calls(), 1);
}

// Per the expectations, with a limit of 2 a third connection still gets an HTTP 429. Once the
// count reaches 3, further connections are closed without an answer, and log number 144 reports
// the limit once for both refusals.
TEST_F(HttpLayerTest, ClientLimitThirdIs429FourthRefusedAndLoggedOnce) {
  srv->SetMaxClients(2);
  Start();
  Client a(port, false), b(port, false);
  ASSERT_TRUE(a.ok && b.ok);
  test::WaitUntil([&] { return srv->ClientCount() >= 2; }, 5000);
  ASSERT_EQ(srv->ClientCount(), 2);
  EXPECT_EQ(Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 429);
  EXPECT_EQ(Calls(), 0);
  test::WaitUntil([&] { return srv->ClientCount() <= 2; }, 5000);
  Client c(port, false);
  ASSERT_TRUE(c.ok);
  test::WaitUntil([&] { return srv->ClientCount() >= 3; }, 5000);
  ASSERT_EQ(srv->ClientCount(), 3);
  Client d(port, false);
  EXPECT_TRUE(d.ClosedSilently(5000));
  Client e(port, false);
  EXPECT_TRUE(e.ClosedSilently(5000));
  EXPECT_EQ(LinesWith(144, u"MaxConnections (3)"), 1);
}

// Accepting that waits for the descriptor reserve is logged once per
// shortage, however long it lasts and however many connections wait.
TEST_F(HttpLayerTest, DescriptorReserveLoggedOncePerShortage) {
  // Must be set before Start.
  srv->IdHTTPServer().DescriptorReserve = 64;
  Start();
  // The soft limit is lowered to 1000 above the descriptors now open.
  test::SoftDescriptorLimit low(static_cast<rlim_t>(test::OpenDescriptors() + 1000));
  ASSERT_TRUE(low.ok);
  const String line = u"DescriptorReserve (64): accepting waits";
  for (int shortage = 1; shortage <= 2; ++shortage) {
    test::DescriptorsTaken taken(40);
    // Past the millisecond in which the server accepts without looking again.
    std::this_thread::sleep_for(5ms);
    Client a(port, false), b(port, false);
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_TRUE(a.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n") && b.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Several looks at the reserve, 100 ms apart.
    EXPECT_EQ(a.ReadSome(500), "");
    // The count equals the round number: one line per shortage, however many connections wait.
    EXPECT_EQ(LinesWith(144, line), shortage);
    // Frees the taken descriptors, so both waiting connections are accepted and answered.
    taken.Release();
    EXPECT_EQ(a.ReadAnswer().status, 200);
    EXPECT_EQ(b.ReadAnswer().status, 200);
  }
  EXPECT_EQ(LinesWith(144, line), 2);
}

TEST_F(HttpLayerTest, IPv6PeerWithoutHostInBrackets) {
  if (!TIdTCPServer::IPv6Supported()) GTEST_SKIP() << "no IPv6 on this machine";
  Start();
  // The expected peer address ::1 shows that this connection goes over IPv6 loopback.
  int fd = test::ConnectTcp(port, true);
  ASSERT_GE(fd, 0);
  std::string req = "GET /v6?q=1 HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  std::string raw;
  char buf[1024];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<size_t>(n));
  ::close(fd);
  EXPECT_EQ(test::ParseAnswer(raw).status, 200);
  std::lock_guard<std::mutex> l(lock);
  // The IPv6 peer address stands in for the missing host, enclosed in brackets.
  EXPECT_EQ(seen.uriFull, u"http://[::1]/v6?q=1");
  EXPECT_EQ(seen.remoteIP, u"::1");
  EXPECT_EQ(seen.boundToIP, u"::1");
}

TEST_F(HttpLayerTest, SessionsListPeers) {
  Start();
  Client a(port, false), b(port, false);
  test::WaitUntil([&] { return srv->ClientCount() >= 2; }, 5000);
  // Each peer is followed by the separator, including the last one.
  EXPECT_EQ(srv->GetSessionsStr(u","), u"127.0.0.1,127.0.0.1,");
}

// With shoSynchronizedEvent, the handler is expected to run on the thread marked as main.
TEST_F(HttpLayerTest, SynchronizedHandlerRunsOnMainThread) {
  MainThread::SetMainThread();
  srv->ServerHTTPOptions.Include(shoSynchronizedEvent);
  std::atomic<bool> onMain{false};
  handler = [&](TUriDataZTServer&) { onMain = MainThread::IsMainThread(); };
  Start();
  std::atomic<int> code{0};
  std::thread t([&] { code = Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n").status; });
  while (code.load() == 0) MainThread::CheckSynchronize(10);
  t.join();
  EXPECT_EQ(code.load(), 200);
  EXPECT_TRUE(onMain);
}

// A second server on a port already in use. Without raising, activation returns false and logs
// number 105 with a "SAV: " prefix; with raising, it throws.
TEST_F(HttpLayerTest, PortInUseFailsActivationWithLine) {
  Start();
  THTTPServerZTIndy other(nullptr);
  std::vector<std::pair<int32_t, String>> got;
  other.OnLogP = [&](TObject*, int32_t nr, const String& w) { got.emplace_back(nr, w); };
  other.SetPortInt(port);
  EXPECT_FALSE(other.SetActiveEx(true, false));
  EXPECT_FALSE(other.Active());
  bool found = false;
  for (auto& [nr, w] : got)
    if (nr == 105 && w.rfind(u"SAV: ", 0) == 0) found = true;
  EXPECT_TRUE(found);
  EXPECT_THROW(other.SetActiveEx(true, true), Exception);
}

// The port change is refused while active, and the server keeps its old port and keeps serving.
TEST_F(HttpLayerTest, PortChangeRefusedWhileActive) {
  Start();
  EXPECT_THROW(srv->SetPortInt(FreePort()), ENetCannotChangePortWhenActive);
  EXPECT_EQ(srv->PortInt(), port);
  EXPECT_EQ(Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

// Bindings are added inside the prepare callback, so they are in place before each activation try.
// The second port is added twice, and the test expects activation and serving to work anyway.
TEST_F(HttpLayerTest, ExtraBindingAnswersToo) {
  uint16_t second = 0;
  Start([&](uint16_t aport) {
    second = FreePort();
    srv->AddServerBinding(aport);
    srv->AddServerBinding(second);
    srv->AddServerBinding(second);
  });
  Client c(second, false);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.Exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
  EXPECT_EQ(Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

// The same server object can be stopped and then activated again.
TEST_F(HttpLayerTest, DeactivateAndActivateAgain) {
  Start();
  EXPECT_TRUE(srv->SetActiveEx(false, true));
  EXPECT_FALSE(srv->Active());
  EXPECT_TRUE(srv->SetActiveEx(true, true));
  EXPECT_EQ(Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

}  // namespace
}  // namespace zt
