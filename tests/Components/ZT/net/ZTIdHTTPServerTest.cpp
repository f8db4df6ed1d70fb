#include "ZTIdHTTPServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "NetTestCerts.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

// Listings of the process's open descriptors, counted while gCountListings
// is set.
namespace {
std::atomic<bool> gCountListings{false};
std::atomic<int> gListings{0};
}  // namespace

// Defining opendir here makes the process's calls land in this function; RTLD_NEXT finds the next
// definition once, every call is forwarded to it, and a call counts only while gCountListings is
// set and the path is exactly /proc/self/fd.
extern "C" DIR* opendir(const char* aName) {
  using TOpen = DIR* (*)(const char*);
  static const auto next = reinterpret_cast<TOpen>(::dlsym(RTLD_NEXT, "opendir"));
  if (gCountListings.load() && std::strcmp(aName, "/proc/self/fd") == 0) ++gListings;
  return next(aName);
}

namespace zt {
namespace {

using namespace std::chrono_literals;
using test::Exchange;
using test::HttpAnswer;
using test::HttpConn;

// What the handler saw of one request.
struct Seen {
  // Number of handler runs; it stays 0 when the server answered a request itself.
  int calls = 0;
  String Command, Document, URI, QueryParams, Params, Headers, Host, ContentType, CharSet, ContentEncoding, RemoteIP;
  THTTPCommandType CommandType = hcUnknown;
  int64_t ContentLength = 0, PostStreamSize = 0;
  std::string Body;
  bool HasBody = false, TooLarge = false, AuthExists = false, TLS = false;
  String User, Pass;
};

class HttpServerTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Members are destroyed in reverse order, so declaring this before srv keeps it alive while the
  // server shuts down.
  TIdOpenSSLIOHandlerServer tls;  // outlives the server
  TIdHTTPServer srv;
  std::mutex lock;
  Seen seen;
  std::function<void(TIdHTTPRequestInfo&, TIdHTTPResponseInfo&)> answer;
  // Counted by OnException; checked to show which failures reach it.
  std::atomic<int> exceptions{0};

  void SetUp() override {
    // Port 0 lets the system choose a free port, which Port() reads from the binding after
    // activation.
    srv.AddBinding(u"127.0.0.1", 0, 4);
    srv.OnCommandGet = [this](TIdContext& c, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) { Handle(c, rq, rs); };
    srv.OnException = [this](TIdContext*, const Exception&) { ++exceptions; };
  }
  // The connection threads write into the fixture's members, some of which
  // are destroyed before the server: end them first.
  void TearDown() override { srv.SetActive(false); }
  void Handle(TIdContext& c, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) {
    {
      // The lock covers only the copy, so the answer hook runs unlocked and may block.
      std::lock_guard<std::mutex> l(lock);
      ++seen.calls;
      seen.Command = rq.Command;
      seen.CommandType = rq.CommandType;
      seen.Document = rq.Document;
      seen.URI = rq.URI;
      seen.QueryParams = rq.QueryParams;
      seen.Params = rq.Params.Text();
      seen.Headers = rq.RawHeaders.Text();
      seen.Host = rq.Host;
      seen.ContentType = rq.ContentType;
      seen.CharSet = rq.CharSet;
      seen.ContentEncoding = rq.ContentEncoding;
      seen.RemoteIP = rq.RemoteIP;
      seen.ContentLength = rq.ContentLength;
      seen.PostStreamSize = rq.PostStreamSize;
      seen.Body = rq.PostStream;
      seen.HasBody = rq.HasPostStream;
      seen.TooLarge = rq.PostStreamTooLarge;
      seen.AuthExists = rq.AuthExists;
      seen.User = rq.AuthUsername;
      seen.Pass = rq.AuthPassword;
      // True only when the context is TLS and the request refers back to that same context.
      seen.TLS = c.IsTLS() && rq.Context == &c;
    }
    // Without a hook, every request is answered "ok" with the default status.
    if (answer)
      answer(rq, rs);
    else
      rs.ContentText = u"ok";
  }
  // The certificate and key are written as PEM files, and the handler is attached before SetActive
  // so the listener starts with TLS.
  void StartTls() {
    auto leaf = test::MakeCert(test::CertSpec{});
    test::WriteBytes(dir.file("c.pem"), leaf.pem);
    test::WriteBytes(dir.file("k.pem"), leaf.key.pem);
    tls.Options.CertFile = S(dir.file("c.pem"));
    tls.Options.KeyFile = S(dir.file("k.pem"));
    srv.IOHandler = &tls;
    srv.SetActive(true);
  }
  // Valid only after SetActive; at() throws if there is no binding.
  uint16_t Port() { return srv.Bindings.at(0).Port; }
  // Returns a copy taken under the lock, so a test reads one consistent snapshot while connection
  // threads may still write.
  Seen Got() {
    std::lock_guard<std::mutex> l(lock);
    return seen;
  }
};

TEST_F(HttpServerTest, RequestFieldsOverTls) {
  StartTls();
  std::string body = "{\"a\":1}";
  // The path has %20; the query has UTF-8 escapes, + and %26 and a valueless name; Content-Type is
  // mixed case with spaces and a quoted charset; the Basic credentials carry a colon in the
  // password.
  HttpAnswer a = Exchange(Port(), true,
                          "POST /wurlo%20board/v1/?x=1&name=h%C3%A9llo+w%26rld&empty HTTP/1.1\r\n"
                          "Host: board.local:22703\r\n"
                          "Content-Type: Application/JSON ; Charset=\"UTF-8\"\r\n"
                          "Content-Encoding: identity\r\n"
                          "Authorization: Basic dXNlcjpwYTpzcw==\r\n"
                          "X-Two: a=b\r\n"
                          "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "ok");
  Seen s = Got();
  EXPECT_EQ(s.calls, 1);
  EXPECT_TRUE(s.TLS);
  EXPECT_EQ(s.Command, u"POST");
  EXPECT_EQ(s.CommandType, hcPOST);
  EXPECT_EQ(s.URI, u"/wurlo%20board/v1/?x=1&name=h%C3%A9llo+w%26rld&empty");
  // Only Document is percent-decoded; URI and QueryParams keep the raw text.
  EXPECT_EQ(s.Document, u"/wurlo board/v1/");
  EXPECT_EQ(s.QueryParams, u"x=1&name=h%C3%A9llo+w%26rld&empty");
  // Params holds one name=value per line, with + read as a space, %26 as & and "=" added to a
  // valueless name.
  EXPECT_EQ(s.Params, u"x=1\r\nname=h\u00e9llo w&rld\r\nempty=\r\n");
  EXPECT_EQ(s.Host, u"board.local:22703");
  // The type is cut at ';' and trimmed with its case kept, and the charset loses its quotes.
  EXPECT_EQ(s.ContentType, u"Application/JSON");
  EXPECT_EQ(s.CharSet, u"UTF-8");
  EXPECT_EQ(s.ContentEncoding, u"identity");
  EXPECT_EQ(s.RemoteIP, u"127.0.0.1");
  EXPECT_EQ(s.ContentLength, 7);
  EXPECT_TRUE(s.HasBody);
  EXPECT_EQ(s.Body, body);
  EXPECT_EQ(s.PostStreamSize, 7);
  EXPECT_FALSE(s.TooLarge);
  EXPECT_TRUE(s.AuthExists);
  EXPECT_EQ(s.User, u"user");
  // The credentials are split at the first colon, so the password keeps the second one.
  EXPECT_EQ(s.Pass, u"pa:ss");
  // RawHeaders lists Name=Value lines, and a value that itself contains '=' is kept whole.
  EXPECT_NE(s.Headers.find(u"X-Two=a=b\r\n"), String::npos);
  EXPECT_NE(s.Headers.find(u"Host=board.local:22703\r\n"), String::npos);
}

struct TargetCase {
  const char* target;
  const char16_t* document;
  const char16_t* query;
  const char16_t* params;
};

class HttpTargetTest : public HttpServerTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(HttpTargetTest, DocumentAndQuery) {
  srv.SetActive(true);
  const auto& c = GetParam();
  HttpAnswer a = Exchange(Port(), false, std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(a.status, 200);
  Seen s = Got();
  EXPECT_EQ(s.Document, c.document);
  EXPECT_EQ(s.QueryParams, c.query);
  EXPECT_EQ(s.Params, c.params);
  // -1 stands for a request with no Content-Length.
  EXPECT_EQ(s.ContentLength, -1);
  EXPECT_FALSE(s.HasBody);
  EXPECT_FALSE(s.AuthExists);
}

// Malformed escapes stay verbatim and + is not a space in the path. A bare "?" gives an empty
// query and %C4%8D decodes to č. In the last target %2B gives +, while + and %20 give spaces ("a=+
// "); the empty pair between && is dropped and "=v" keeps an empty name.
INSTANTIATE_TEST_SUITE_P(
    Targets, HttpTargetTest,
    ::testing::Values(TargetCase{"/", u"/", u"", u""}, TargetCase{"/a+b/%zz%4", u"/a+b/%zz%4", u"", u""},
                      TargetCase{"/%C4%8Dau?", u"/\u010dau", u"", u""},
                      TargetCase{"/p?a=%2B+%20&&b=&=v", u"/p", u"a=%2B+%20&&b=&=v", u"a=+  \r\nb=\r\n=v\r\n"}));

TEST_F(HttpServerTest, HeaderOverLimitIs431AndCloses) {
  srv.SetActive(true);
  HttpConn c(Port(), false);
  // The 9000-byte header goes over the server's header limit: it answers 431, closes, and never
  // calls the handler.
  ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n"));
  HttpAnswer a = test::ParseAnswer(c.ReadAll());
  EXPECT_EQ(a.status, 431);
  EXPECT_EQ(a.Header("Connection"), "close");
  EXPECT_EQ(Got().calls, 0);
}

TEST_F(HttpServerTest, GarbageIs400) {
  srv.SetActive(true);
  // A line that is not a request line gets 400 without the handler.
  HttpAnswer a = Exchange(Port(), false, "NOT A REQUEST\r\n\r\n");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Got().calls, 0);
}

TEST_F(HttpServerTest, DeclaredBodyOverLimitAnsweredBeforeReading) {
  // The limit is 32 MiB, and the request below declares 40 MiB (41943040 = 40 × 1048576) but sends
  // no body. The answer within 5 s shows the handler ran with PostStreamTooLarge before any body
  // was read; the server then closes, because the body is still unread.
  srv.MaxBodySize = 33554432;
  answer = [](TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) {
    if (rq.PostStreamTooLarge) rs.SetResponseNo(413);
  };
  srv.SetActive(true);
  HttpConn c(Port(), false);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.Send("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 41943040\r\n\r\n"));
  HttpAnswer a = c.ReadAnswer();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(a.status, 413);
  // The handler only set the code, so the server supplies the default page text.
  EXPECT_NE(a.body.find("413 Payload Too Large"), std::string::npos);
  EXPECT_TRUE(c.ClosedWithin(5000));
  Seen s = Got();
  EXPECT_TRUE(s.TooLarge);
  EXPECT_TRUE(s.HasBody);
  EXPECT_TRUE(s.Body.empty());
  // PostStreamSize reports the declared size even though nothing was read.
  EXPECT_EQ(s.PostStreamSize, 41943040);
}

struct LimitCase {
  const char* name;
  int64_t size;
  bool chunked;
  bool tooLarge;
};

class HttpBodyLimitTest : public HttpServerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(HttpBodyLimitTest, LimitDecidesBeforeReading) {
  srv.MaxBodySize = 1000;
  srv.SetActive(true);
  const auto& c = GetParam();
  std::string req = "POST /x HTTP/1.1\r\nHost: x\r\n";
  if (c.chunked) {
    // Two chunks: the limit is checked against their running total.
    int64_t first = c.size / 2;
    req += "Transfer-Encoding: chunked\r\n\r\n";
    for (int64_t n : {first, c.size - first}) {
      char hex[32];
      // Chunk sizes are written in hex: 600 becomes "258".
      snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(n));
      req += std::string(hex) + "\r\n" + std::string(static_cast<size_t>(n), 'b') + "\r\n";
    }
    req += "0\r\n\r\n";
  } else {
    req += "Content-Length: " + std::to_string(c.size) + "\r\n\r\n" + std::string(static_cast<size_t>(c.size), 'b');
  }
  HttpConn conn(Port(), false);
  ASSERT_TRUE(conn.Send(req));
  HttpAnswer a = test::ParseAnswer(conn.ReadAll());
  EXPECT_EQ(a.status, 200);
  Seen s = Got();
  EXPECT_EQ(s.TooLarge, c.tooLarge);
  EXPECT_EQ(s.PostStreamSize, c.size);
  // A body over the limit is dropped, while PostStreamSize still reports its full size.
  EXPECT_EQ(s.Body.size(), c.tooLarge ? 0u : static_cast<size_t>(c.size));
}

// A size equal to the limit is accepted; one byte or one chunk total more is too large.
INSTANTIATE_TEST_SUITE_P(Sizes, HttpBodyLimitTest,
                         ::testing::Values(LimitCase{"AtLimit", 1000, false, false},
                                           LimitCase{"OverLimit", 1001, false, true},
                                           LimitCase{"ChunkedAtLimit", 1000, true, false},
                                           LimitCase{"ChunkedOverLimit", 1200, true, true}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(HttpServerTest, HeadHasLengthButNoBody) {
  answer = [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs) { rs.ContentText = u"hello"; };
  srv.SetActive(true);
  HttpConn c(Port(), false);
  ASSERT_TRUE(c.Send("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string raw = c.ReadAll();
  // The true flag tells ParseAnswer not to expect a body after the header.
  HttpAnswer a = test::ParseAnswer(raw, true);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("Content-Length"), "5");
  // The raw answer ends at the header terminator, although Content-Length says 5.
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
  EXPECT_EQ(Got().CommandType, hcHEAD);
}

TEST_F(HttpServerTest, WithoutKeepAliveOneAnswerPerConnection) {
  srv.SetActive(true);
  HttpConn c(Port(), false);
  // Two requests sent together; without keep-alive only the first is answered.
  ASSERT_TRUE(c.Send("GET /1 HTTP/1.1\r\nHost: x\r\n\r\nGET /2 HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string raw = c.ReadAll();
  HttpAnswer a = test::ParseAnswer(raw);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("Connection"), "close");
  // The search starts at 5 to skip the first answer's own status line.
  EXPECT_EQ(raw.find("HTTP/1.1", 5), std::string::npos);
  EXPECT_EQ(Got().calls, 1);
}

TEST_F(HttpServerTest, KeepAliveServesSeveralRequests) {
  srv.KeepAlive = true;
  srv.SetActive(true);
  HttpConn c(Port(), false);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.Send("GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    HttpAnswer a = c.ReadAnswer();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.Header("Connection"), "keep-alive");
  }
  // A client's Connection: close ends a keep-alive connection after that answer.
  ASSERT_TRUE(c.Send("GET /last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(c.ReadAnswer().Header("Connection"), "close");
  EXPECT_TRUE(c.ClosedWithin(5000));
  EXPECT_EQ(Got().calls, 4);
}

TEST_F(HttpServerTest, ExpectContinueGetsInterimAnswer) {
  srv.SetActive(true);
  HttpConn c(Port(), false);
  // The body is held back until the interim answer has been read.
  ASSERT_TRUE(c.Send("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
  std::string interim = c.ReadSome();
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(c.Send("abc"));
  EXPECT_EQ(test::ParseAnswer(c.ReadAll()).status, 200);
  EXPECT_EQ(Got().Body, "abc");
}

TEST_F(HttpServerTest, KeepAliveEndsAfterUnreadBody) {
  srv.KeepAlive = true;
  srv.MaxBodySize = 10;
  srv.SetActive(true);
  HttpConn c(Port(), false);
  // 11 is over the limit of 10, and the body is never sent; the server closes even with KeepAlive,
  // because the next request's start cannot be found.
  ASSERT_TRUE(c.Send("POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n"));
  HttpAnswer a = c.ReadAnswer();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("Connection"), "close");
  EXPECT_TRUE(c.ClosedWithin(5000));
  EXPECT_TRUE(Got().TooLarge);
}

struct PageCase {
  int code;
  bool page;
  const char* text;
};

class HttpDefaultPageTest : public HttpServerTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(HttpDefaultPageTest, StatusWithoutContent) {
  const auto& c = GetParam();
  // Only the status code is set, leaving the content to the server.
  answer = [&c](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs) { rs.ResponseNo = c.code; };
  srv.SetActive(true);
  HttpAnswer a = Exchange(Port(), false, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(a.status, c.code);
  EXPECT_EQ(a.reason, c.text);
  if (c.page) {
    EXPECT_EQ(a.body, std::string("<HTML><BODY><B>") + std::to_string(c.code) + " " + c.text + "</B></BODY></HTML>");
    EXPECT_EQ(a.Header("Content-Type"), "text/html; charset=utf-8");
  } else {
    EXPECT_EQ(a.raw.substr(a.raw.size() - 4), "\r\n\r\n");
    EXPECT_FALSE(a.Has("Content-Length"));
  }
}

// 200, 404 and 405 get an HTML page with charset utf-8; 204 gets none and no Content-Length.
INSTANTIATE_TEST_SUITE_P(Codes, HttpDefaultPageTest,
                         ::testing::Values(PageCase{200, true, "OK"}, PageCase{404, true, "Not Found"},
                                           PageCase{405, true, "Method Not Allowed"}, PageCase{204, false, "No Content"}));

TEST_F(HttpServerTest, ReasonAndHeadersCannotBreakTheHeader) {
  answer = [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs) {
    rs.ResponseNo = 400;
    rs.ResponseText = u"Bad\r\nX-Evil: 1";
    rs.CustomHeaders.Add(u"Allow=GET, POST");
    rs.CustomHeaders.Add(u"X-Inj=a\r\nX-Evil: 2");
    rs.ContentText = u"<x>";
  };
  srv.SetActive(true);
  HttpAnswer a = Exchange(Port(), false, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(a.status, 400);
  // CR and LF are removed from the reason, so "X-Evil: 1" stays inside the status line; the header
  // whose value holds CRLF adds no X-Evil line.
  EXPECT_EQ(a.reason, "BadX-Evil: 1");
  EXPECT_EQ(a.Header("Allow"), "GET, POST");
  EXPECT_FALSE(a.Has("X-Evil"));
  EXPECT_EQ(a.body, "<x>");
}

TEST_F(HttpServerTest, ContentCharsetAndStreamPrecedence) {
  // Atomic because the hook reads it on a connection thread.
  std::atomic<int> mode{0};
  answer = [&mode](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs) {
    rs.ContentText = u"\u010dau";
    rs.ContentType = u"text/plain";
    if (mode == 1) rs.CharSet = u"windows-1250";
    if (mode == 2) rs.SetContentBytes(std::string("\x00\x01raw", 5));
  };
  srv.SetActive(true);
  HttpAnswer a = Exchange(Port(), false, "GET / HTTP/1.1\r\n\r\n");
  // With no charset set, č is sent as UTF-8 C4 8D; with windows-1250 it becomes E8.
  EXPECT_EQ(a.body, "\xc4\x8d" "au");
  EXPECT_EQ(a.Header("Content-Type"), "text/plain; charset=utf-8");
  mode = 1;
  a = Exchange(Port(), false, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(a.body, "\xe8" "au");
  EXPECT_EQ(a.Header("Content-Type"), "text/plain; charset=windows-1250");
  mode = 2;
  a = Exchange(Port(), false, "GET / HTTP/1.1\r\n\r\n");
  // Raw bytes take precedence over ContentText, and the length of 5 counts both leading bytes.
  EXPECT_EQ(a.body, std::string("\x00\x01raw", 5));
  EXPECT_EQ(a.Header("Content-Length"), "5");
}

TEST_F(HttpServerTest, HandlerExceptionGives500WithoutItsText) {
  answer = [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs) {
    rs.ContentText = u"half done";
    throw Exception(u"secret detail");
  };
  srv.SetActive(true);
  HttpAnswer a = Exchange(Port(), false, "GET / HTTP/1.1\r\n\r\n");
  // The half-built content is discarded, and the exception text is not sent; OnException sees it
  // once.
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.raw.find("secret"), std::string::npos);
  EXPECT_EQ(a.raw.find("half done"), std::string::npos);
  EXPECT_EQ(exceptions.load(), 1);
}

TEST_F(HttpServerTest, GracefulCloseEndsQuietly) {
  answer = [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo&) { throw EIdConnClosedGracefully(u"gone"); };
  srv.SetActive(true);
  HttpConn c(Port(), false);
  ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\n\r\n"));
  // EIdConnClosedGracefully ends the connection with no answer and does not reach OnException.
  EXPECT_EQ(c.ReadAll(), "");
  EXPECT_EQ(exceptions.load(), 0);
}

TEST_F(HttpServerTest, AuthenticationEventDecides) {
  // The event gets the scheme and data as written; leaving handled false answers 401 before
  // OnCommandGet runs.
  srv.OnParseAuthentication = [](TIdContext&, const String& type, const String& data, String& user, String&,
                                 bool& handled) {
    handled = type == u"Bearer" && data == u"good";
    if (handled) user = u"u";
  };
  srv.SetActive(true);
  HttpAnswer a = Exchange(Port(), false, "GET / HTTP/1.1\r\nAuthorization: Bearer bad\r\n\r\n");
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(Got().calls, 0);
  // The scheme reaches the event as written, so this event refuses the lower-case form.
  a = Exchange(Port(), false, "GET / HTTP/1.1\r\nAuthorization: bearer good\r\n\r\n");
  EXPECT_EQ(a.status, 401);
  a = Exchange(Port(), false, "GET / HTTP/1.1\r\nAuthorization: Bearer good\r\n\r\n");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(Got().AuthExists);
  EXPECT_EQ(Got().User, u"u");
  // Without the header the event is not asked and the command decides.
  a = Exchange(Port(), false, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(a.status, 200);
  EXPECT_FALSE(Got().AuthExists);
}

TEST_F(HttpServerTest, OtherMethods) {
  srv.SetActive(true);
  // Without OnCommandOther, a method other than GET, HEAD and POST gets 501.
  EXPECT_EQ(Exchange(Port(), false, "PUT / HTTP/1.1\r\nContent-Length: 0\r\n\r\n").status, 501);
  std::atomic<int> other{0};
  // The event is set while the server is stopped; after the restart, Port() reads the new
  // binding's port.
  srv.SetActive(false);
  srv.OnCommandOther = [&other](TIdContext&, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) {
    ++other;
    rs.ContentText = HTTPCommandName(rq.CommandType) + u"|" + rq.Command;
  };
  srv.SetActive(true);
  EXPECT_EQ(Exchange(Port(), false, "DELETE / HTTP/1.1\r\n\r\n").body, "DELETE|DELETE");
  EXPECT_EQ(Exchange(Port(), false, "OPTIONS / HTTP/1.1\r\n\r\n").body, "OPTIONS|OPTIONS");
  EXPECT_EQ(Exchange(Port(), false, "PATCH / HTTP/1.1\r\n\r\n").body, "PATCH|PATCH");
  // An unknown method keeps its raw name in Command, while CommandType says UNKNOWN.
  EXPECT_EQ(Exchange(Port(), false, "PROPFIND / HTTP/1.1\r\n\r\n").body, "UNKNOWN|PROPFIND");
  EXPECT_EQ(other.load(), 4);
  // OnCommandGet is not used for these methods.
  EXPECT_EQ(Got().calls, 0);
}

TEST_F(HttpServerTest, QuerySSLPortCanKeepAPortPlain) {
  // Answering false keeps this port plain even though a TLS handler is attached.
  srv.OnQuerySSLPort = [](uint16_t, bool& useSSL) { useSSL = false; };
  StartTls();
  HttpAnswer a = Exchange(Port(), false, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(a.status, 200);
  EXPECT_FALSE(Got().TLS);
}

TEST_F(HttpServerTest, PeerClosedSeenDuringHandler) {
  std::atomic<bool> gone{false};
  std::atomic<bool> started{false};
  // The handler polls PeerClosed every 10 ms for up to 20 s and returns as soon as the peer has
  // gone.
  answer = [&](TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo&) {
    started = true;
    auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      if (rq.Context->PeerClosed()) {
        gone = true;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  };
  StartTls();
  auto c = std::make_unique<HttpConn>(Port(), true);
  ASSERT_TRUE(c->Send("GET / HTTP/1.1\r\n\r\n"));
  test::WaitUntil([&] { return started.load(); }, 5000);
  ASSERT_TRUE(started);
  auto t = std::chrono::steady_clock::now();
  // Destroying the client closes its connection; the handler must notice within 2 s.
  c.reset();
  test::WaitUntil([&] { return gone.load(); }, 5000);
  EXPECT_TRUE(gone);
  EXPECT_LT(std::chrono::steady_clock::now() - t, 2s);
}

// ---- peers off the allow-list, descriptors ----

// A plain connection from another loopback address (Linux answers for all
// of 127/8), as a host off the allow-list makes it; -1 when it cannot.
int ConnectFrom(const char* aFrom, uint16_t aPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, aFrom, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(aPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to the chosen source address before connect makes the server see that address; on
  // failure the socket is closed.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The server has closed the connection (end of stream or reset) within aMS.
bool ServerClosedWithin(int aFd, int aMS) {
  pollfd p{aFd, POLLIN, 0};
  // A timeout or poll error gives false; a readable socket that still delivers data also gives
  // false.
  if (::poll(&p, 1, aMS) <= 0) return false;
  char c;
  return ::recv(aFd, &c, 1, MSG_DONTWAIT) <= 0;
}

// Polls every 5 ms and returns false once the deadline has passed without the predicate holding.
template <class P>
bool WaitFor(P apred, int aMS = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMS);
  while (!apred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(HttpServerTest, StrangersNeverTakeTheClientsPlaces) {
  // Two places for known clients and three for strangers, and strangers are dropped after 400 ms
  // idle.
  srv.MaxConnections = 2;
  srv.MaxStrangerConnections = 3;
  srv.StrangerTimeoutMS = 400;
  srv.OnQueryClientKnown = [](const String& aip) { return aip == u"127.0.0.1"; };
  // A handler that asks for a long time-out does not give one to a stranger.
  srv.OnConnect = [](TIdContext& c) { c.SetReadTimeout(30000); };
  srv.SetActive(true);
  const uint16_t port = srv.Bindings[0].Port;

  std::vector<int> strangers;
  // Six strangers against three stranger places.
  for (int i = 0; i < 6; ++i) strangers.push_back(ConnectFrom("127.0.0.2", port));
  for (int fd : strangers) ASSERT_GE(fd, 0);
  ASSERT_TRUE(WaitFor([&] { return srv.StrangerCount() == 3; }));
  // Strangers are not counted in ConnectionCount, so they cannot use up the client places.
  EXPECT_EQ(srv.ConnectionCount(), 0);
  // Over their own cap they are closed at accept, long before the time-out.
  int refused = 0;
  for (int fd : strangers) refused += ServerClosedWithin(fd, 100) ? 1 : 0;
  EXPECT_EQ(refused, 3);

  // Both places of the limit are still there for clients.
  HttpConn first(port, false), second(port, false);
  ASSERT_TRUE(first.ok && second.ok);
  ASSERT_TRUE(WaitFor([&] { return srv.ConnectionCount() == 2; }));
  HttpConn third(port, false);
  // The third known client is over MaxConnections and is closed.
  EXPECT_TRUE(third.ClosedWithin(2000));
  ASSERT_TRUE(first.Send("GET /a HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(first.ReadAnswer().status, 200);

  // Idle strangers end after their short time-out.
  const auto t0 = std::chrono::steady_clock::now();
  // The held strangers end after 400 ms idle, and the three refused ones report at once, so all
  // six finish within 3 s.
  for (int fd : strangers) EXPECT_TRUE(ServerClosedWithin(fd, 3000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  for (int fd : strangers) ::close(fd);
  EXPECT_TRUE(WaitFor([&] { return srv.StrangerCount() == 0; }));
}

TEST_F(HttpServerTest, AStrangersRequestIsStillAnswered) {
  // Every peer is a stranger here.
  srv.OnQueryClientKnown = [](const String&) { return false; };
  answer = [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs) { rs.SetResponseNo(403); };
  srv.SetActive(true);
  const int fd = ConnectFrom("127.0.0.2", srv.Bindings[0].Port);
  ASSERT_GE(fd, 0);
  const std::string req = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  std::string got;
  char buf[4096];
  // Reads until the server closes the connection.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fd);
  EXPECT_EQ(test::ParseAnswer(got).status, 403);
  EXPECT_EQ(seen.RemoteIP, u"127.0.0.2");
}

using test::OpenDescriptors;

// Accepting waits while the process is short of descriptors; the waiting
// connection is served once some are free again. The descriptors counted are
// those really open, wherever they were opened and whatever their numbers:
// one with a number close to the limit, among few open ones, does not make
// the server wait; those the rest of the process opens after it has served do.
// For a moment after a look that found plenty left, the server accepts on it;
// it looks again at the latest after 16 connections. So connections are made
// until the server has looked: with the near one, until 17 were served; with
// too few left, until one waits, which the server's status says.
TEST_F(HttpServerTest, AcceptingWaitsWhileTheDescriptorReserveIsShort) {
  // The interval at which the server looks at the descriptor count again, as described above.
  constexpr int kConnectionsBetweenLooks = 16;
  // Shared with the server's threads, which end only after the test.
  const auto waits = std::make_shared<std::atomic<bool>>(false);
  srv.OnStatus = [waits](const String& aText) {
    if (aText == u"Descriptor reserve reached") waits->store(true);
  };
  srv.DescriptorReserve = 64;
  srv.SetActive(true);
  const uint16_t port = srv.Bindings[0].Port;
  // 1000 above the current count, far more than the reserve of 64.
  const rlim_t limit = static_cast<rlim_t>(OpenDescriptors() + 1000);
  test::SoftDescriptorLimit low(limit);
  ASSERT_TRUE(low.ok);
  auto served = [&] {
    HttpConn conn(port, false);
    return conn.Send("GET /r HTTP/1.1\r\n\r\n") && conn.ReadAnswer().status == 200;
  };
  EXPECT_TRUE(served());
  const int high = static_cast<int>(limit) - 3;
  // Duplicates stdin onto a number three below the limit; it adds only one open descriptor, so the
  // free count barely changes despite the high number.
  ASSERT_EQ(::dup2(0, high), high);
  // 17 connections ensure that at least one look happened with it open, and none of them may wait.
  for (int i = 0; i <= kConnectionsBetweenLooks; ++i) EXPECT_TRUE(served()) << i;
  ::close(high);
  EXPECT_FALSE(waits->load());

  // Holds descriptors so that, as the test expects, fewer than the reserve remain free.
  test::DescriptorsTaken taken(40);
  auto calls = [&] {
    std::lock_guard<std::mutex> l(lock);
    return seen.calls;
  };
  std::unique_ptr<HttpConn> conn;
  int before = 0;
  // Stops as soon as the wait is reported; up to 17 connections give the server time to look.
  for (int i = 0; i <= kConnectionsBetweenLooks && !waits->load(); ++i) {
    before = calls();
    conn = std::make_unique<HttpConn>(port, false);
    ASSERT_GE(conn->fd, 0);
    ASSERT_TRUE(conn->Send("GET /r HTTP/1.1\r\n\r\n"));
    // Served on the last look, or waiting.
    ASSERT_TRUE(WaitFor([&] { return waits->load() || calls() > before; }));
  }
  ASSERT_TRUE(waits->load());
  // The waiting connection gets nothing for 300 ms, and its handler has not run.
  EXPECT_EQ(conn->ReadSome(300), "");
  EXPECT_EQ(calls(), before);
  taken.Release();
  low.Restore();
  // Once descriptors are released and the limit restored, the waiting connection is served.
  EXPECT_EQ(conn->ReadAnswer().status, 200);
}

// Under a low limit the reserve holds back at most a quarter of it: with 48
// descriptors free, fewer than a reserve of 64, connections are still
// served; with fewer than a quarter free, accepting waits again.
TEST_F(HttpServerTest, DescriptorReserveHoldsBackAtMostAQuarterOfTheLimit) {
  srv.DescriptorReserve = 64;
  srv.SetActive(true);
  const uint16_t port = srv.Bindings[0].Port;
  // With 100 open, for example, the limit is 148 and a quarter is 37; 48 free is more than 37, so
  // connections are served despite the reserve of 64.
  const rlim_t limit = static_cast<rlim_t>(OpenDescriptors() + 48);
  const int quarter = static_cast<int>(limit / 4);
  // A quarter under 40 means a limit under 160, so 48 free stays above a quarter.
  ASSERT_LT(quarter, 40) << "too many descriptors open for this test";
  test::SoftDescriptorLimit low(limit);
  ASSERT_TRUE(low.ok);
  for (int i = 0; i < 3; ++i) {
    HttpConn conn(port, false);
    EXPECT_TRUE(conn.Send("GET /r HTTP/1.1\r\n\r\n") && conn.ReadAnswer().status == 200) << i;
  }

  // Leaves fewer than a quarter of the limit free, so accepting should wait.
  test::DescriptorsTaken taken(quarter / 2);
  // Within a millisecond of its last look the server accepts without
  // looking again (its margin covers that).
  std::this_thread::sleep_for(5ms);
  HttpConn conn(port, false);
  ASSERT_GE(conn.fd, 0);
  ASSERT_TRUE(conn.Send("GET /r HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(conn.ReadSome(600), "");
  taken.Release();
  low.Restore();
  EXPECT_EQ(conn.ReadAnswer().status, 200);
}

// While plenty of descriptors are free, keeping the reserve costs no listing
// of the open ones, however many there are.
TEST_F(HttpServerTest, DescriptorReserveListsNothingWhilePlentyAreFree) {
  srv.DescriptorReserve = 64;
  srv.SetActive(true);
  std::vector<int> open;
  // 500 extra open descriptors, which a listing would have to walk.
  for (int i = 0; i < 500; ++i) open.push_back(::dup(0));
  // The count is cleared before the flag is set, so only listings made during the 50 requests are
  // counted.
  gListings.store(0);
  gCountListings.store(true);
  int answered = 0;
  for (int i = 0; i < 50; ++i) {
    HttpConn conn(srv.Bindings[0].Port, false);
    answered += conn.Send("GET /r HTTP/1.1\r\n\r\n") && conn.ReadAnswer().status == 200 ? 1 : 0;
  }
  gCountListings.store(false);
  for (int fd : open) ::close(fd);
  EXPECT_EQ(answered, 50);
  EXPECT_EQ(gListings.load(), 0);
}

TEST(HttpNamesTest, CommandNamesAndStatusTexts) {
  EXPECT_EQ(HTTPCommandName(hcOPTION), u"OPTIONS");
  // hcOPTION is named "OPTIONS"; names map back to commands with case sensitivity, so "get" is
  // unknown.
  EXPECT_EQ(HTTPCommandName(hcUnknown), u"UNKNOWN");
  EXPECT_EQ(HTTPCommandFromName(u"GET"), hcGET);
  EXPECT_EQ(HTTPCommandFromName(u"get"), hcUnknown);
  EXPECT_EQ(HTTPStatusText(413), u"Payload Too Large");
  TIdHTTPRequestInfo r;
  r.PostStream = "\xe8" "au";
  r.CharSet = u"windows-1250";
  // PostStreamAsText decodes by CharSet; with an empty CharSet the bytes are read as UTF-8.
  EXPECT_EQ(r.PostStreamAsText(), u"\u010dau");
  r.CharSet = u"";
  r.PostStream = "\xc4\x8d";
  EXPECT_EQ(r.PostStreamAsText(), u"\u010d");
}

}  // namespace
}  // namespace zt
