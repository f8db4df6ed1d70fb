#include "Net.ZTSrvCli.ClientHTTP.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "ZTOpenSSL.h"
#include "ZTSysUtils.h"

namespace zt {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char16_t* STimedOut = u"The operation timed out";
constexpr const char16_t* SCertNotAccepted = u"Server certificate not accepted";
constexpr uint32_t SCClientMaxResponseHeader = 64 * 1024;

using TBody = http::vector_body<uint8_t>;

// Where and what to send, taken apart from the request URL.
struct TRequestTarget {
  bool Tls = false;
  std::string Host;  // without brackets
  std::string Port;
  std::string Authority;
  std::string Target;
};

bool HasControlChars(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

TRequestTarget SplitUrl(const String& aurl) {
  const std::string url = U8(aurl);
  TRequestTarget t;
  const size_t sep = url.find("://");
  if (sep == std::string::npos) throw ESCClientHTTPError(u"Invalid URL " + aurl);
  t.Tls = url.compare(0, sep, "https") == 0;
  const size_t pathStart = url.find('/', sep + 3);
  t.Authority = url.substr(sep + 3, pathStart == std::string::npos ? std::string::npos : pathStart - sep - 3);
  const std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
  if (!t.Authority.empty() && t.Authority.front() == '[') {
    const size_t close = t.Authority.find(']');
    if (close == std::string::npos) throw ESCClientHTTPError(u"Invalid URL " + aurl);
    t.Host = t.Authority.substr(1, close - 1);
    if (close + 1 < t.Authority.size() && t.Authority[close + 1] == ':') t.Port = t.Authority.substr(close + 2);
  } else {
    const size_t colon = t.Authority.rfind(':');
    t.Host = t.Authority.substr(0, colon);
    if (colon != std::string::npos) t.Port = t.Authority.substr(colon + 1);
  }
  if (t.Port.empty()) t.Port = t.Tls ? "443" : "80";
  if (t.Host.empty()) throw ESCClientHTTPError(u"Invalid URL " + aurl);
  // Bytes outside printable ASCII travel percent-encoded; controls and
  // blanks would end the request line.
  static const char* const hex = "0123456789ABCDEF";
  for (unsigned char c : path) {
    if (c <= 0x20 || c == 0x7F) throw ESCClientHTTPError(u"Invalid URL " + aurl);
    if (c >= 0x80) {
      t.Target += '%';
      t.Target += hex[c >> 4];
      t.Target += hex[c & 15];
    } else {
      t.Target += static_cast<char>(c);
    }
  }
  return t;
}

bool IsIpAddress(const std::string& ahost) {
  boost::system::error_code ec;
  asio::ip::make_address(ahost, ec);
  return !ec;
}

std::string LowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string TrimAscii(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The charset parameter of a Content-Type value, unquoted.
std::string CharsetOf(const std::string& acontenttype) {
  size_t pos = acontenttype.find(';');
  while (pos != std::string::npos) {
    size_t next = acontenttype.find(';', pos + 1);
    std::string param = TrimAscii(acontenttype.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1));
    size_t eq = param.find('=');
    if (eq != std::string::npos && LowerAscii(TrimAscii(param.substr(0, eq))) == "charset") {
      std::string v = TrimAscii(param.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
    pos = next;
  }
  return std::string();
}

}  // namespace

// One request's exchange: connection, TLS, the certificate decision (on the
// client's settings as they were when the request was prepared), the request
// and its answer. Run drives it on the calling thread; Cancel may be called
// from any thread.
class TNetExchange {
 public:
  enum TOutcome { eoPending, eoDone, eoFailed, eoTimedOut, eoCancelled };

  TNetExchange(TSCClientHTTPCommon& aclient, TSCClientRequestSnapshot asettings, TRequestTarget atarget,
               http::request<TBody> arequest, int32_t aconnectms, int32_t areadms)
      : fClient(aclient),
        fSettings(std::move(asettings)),
        fTarget(std::move(atarget)),
        fRequest(std::move(arequest)),
        fConnectMs(aconnectms),
        fReadMs(areadms) {}

  void Run() {
    if (fCancelled) {
      Outcome = eoCancelled;
      return;
    }
    // The connect time-out covers the name lookup, the connection and the
    // TLS handshake.
    fConnectDeadline = std::chrono::steady_clock::now() + Ms(fConnectMs);
    Resolve();
    try {
      fIoc.run();
    } catch (...) {
      // What a step raised ends the exchange; the caller reports it.
      Close();
      throw;
    }
    if (Outcome == eoPending) Outcome = eoCancelled;
    Close();
  }

  void Cancel() {
    fCancelled = true;
    fIoc.stop();
  }

  const TSCClientRequestSnapshot& Settings() const { return fSettings; }

  TOutcome Outcome = eoPending;
  String ErrorText;
  http::response<TBody> Response;

 private:
  static std::chrono::milliseconds Ms(int32_t ams) { return std::chrono::milliseconds(ams > 0 ? ams : 1); }

  beast::tcp_stream& Tcp() { return beast::get_lowest_layer(fStream); }

  void Close() {
    beast::error_code ignored;
    Tcp().socket().close(ignored);
  }

  // Plain and TLS exchanges differ only in the stream that is written and read.
  template <class F>
  void WithStream(F&& af) {
    if (fTarget.Tls)
      af(fStream);
    else
      af(fStream.next_layer());
  }

  void Fail(beast::error_code ec, const char* awhat) {
    if (Outcome != eoPending) return;
    if (fTimedOut || ec == beast::error::timeout) {
      Outcome = eoTimedOut;
      ErrorText = STimedOut;
    } else {
      Outcome = eoFailed;
      ErrorText = S(awhat) + u": " + S(ec.message());
    }
    Close();
  }

  void FailText(const String& atext) {
    Outcome = eoFailed;
    ErrorText = atext;
    Close();
  }

  // A name lookup runs before there is a stream to expire: it has a timer of
  // its own.
  void Resolve() {
    fResolveTimer.expires_at(fConnectDeadline);
    fResolveTimer.async_wait([this](beast::error_code ec) {
      if (ec) return;
      fTimedOut = true;
      fResolver.cancel();
    });
    fResolver.async_resolve(fTarget.Host, fTarget.Port,
                            [this](beast::error_code ec, const tcp::resolver::results_type& aresults) {
                              fResolveTimer.cancel();
                              OnResolve(ec, aresults);
                            });
  }

  void OnResolve(beast::error_code ec, const tcp::resolver::results_type& aresults) {
    if (ec) return Fail(ec, "resolve");
    Tcp().expires_at(fConnectDeadline);
    Tcp().async_connect(aresults, [this](beast::error_code ec2, const tcp::endpoint&) { OnConnect(ec2); });
  }

  void OnConnect(beast::error_code ec) {
    if (ec) return Fail(ec, "connect");
    if (!fTarget.Tls) return StartRequest();
    SSL* ssl = fStream.native_handle();
    if (IsIpAddress(fTarget.Host)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), fTarget.Host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl, fTarget.Host.c_str());
      SSL_set1_host(ssl, fTarget.Host.c_str());
    }
    fStream.async_handshake(asio::ssl::stream_base::client, [this](beast::error_code ec2) { OnHandshake(ec2); });
  }

  // The certificate is decided on before the first byte of the request.
  void OnHandshake(beast::error_code ec) {
    if (ec) return Fail(ec, "handshake");
    SSL* ssl = fStream.native_handle();
    const std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(ssl), X509_free);
    const bool verified = cert && SSL_get_verify_result(ssl) == X509_V_OK;
    bool accepted = false;
    try {
      accepted = fClient.ValidateServerCertificate(cert.get(), verified, fSettings);
    } catch (const Exception&) {
      accepted = false;
    }
    if (!accepted) return FailText(SCertNotAccepted);
    StartRequest();
  }

  // The response time-out covers writing the request and reading the answer.
  void StartRequest() {
    Tcp().expires_after(Ms(fReadMs));
    WithStream([this](auto& astream) {
      http::async_write(astream, fRequest, [this](beast::error_code ec, std::size_t) { OnWrite(ec); });
    });
  }

  void OnWrite(beast::error_code ec) {
    if (ec) return Fail(ec, "write");
    ReadHeader();
  }

  void ReadHeader() {
    fParser.emplace();
    fParser->header_limit(fHeaderBudget);
    fParser->body_limit(SCClientMaxResponseBody);
    fParser->on_chunk_header(fOnChunkHeader);
    WithStream([this](auto& astream) {
      http::async_read_header(astream, fBuffer, *fParser,
                              [this](beast::error_code ec, std::size_t n) { OnHeader(ec, n); });
    });
  }

  // The announced length is checked before the body is read: the body
  // storage is reserved for it, so a huge length alone would exhaust memory.
  void OnHeader(beast::error_code ec, std::size_t asize) {
    if (ec) return Fail(ec, "read");
    Spend(asize);
    // Interim answers ("100 Continue" and the like) come before the real
    // one; only their size matters.
    if (fParser->get().result_int() / 100 == 1) return ReadHeader();
    fHeaderFieldBytes = FieldBytes();
    // The parser has checked the field's form already.
    const auto field = fParser->get()[http::field::content_length];
    uint64_t length = 0;
    if (!field.empty() && (std::from_chars(field.data(), field.data() + field.size(), length).ec != std::errc() ||
                           length > SCClientMaxResponseBody))
      return Fail(http::error::body_limit, "read");
    WithStream([this](auto& astream) {
      http::async_read(astream, fBuffer, *fParser, [this](beast::error_code ec2, std::size_t) { OnRead(ec2); });
    });
  }

  void OnRead(beast::error_code ec) {
    // A full buffer in the body holds one unfinished chunk line or trailer:
    // longer than any header may be.
    if (ec == http::error::buffer_overflow) ec = http::error::header_limit;
    // A server that ends the connection without a TLS close still gave a
    // whole answer when the parser is done.
    if (ec && !fParser->is_done()) return Fail(ec, "read");
    // Trailer fields join the header's.
    if (!Spend(FieldBytes() - fHeaderFieldBytes)) return Fail(http::error::header_limit, "read");
    Response = fParser->release();
    Outcome = eoDone;
    Close();
  }

  // Interim answers, the header, chunk extensions and trailers share the
  // header limit; false when asize is more than is left.
  bool Spend(uint64_t asize) {
    if (asize > fHeaderBudget) {
      fHeaderBudget = 0;
      return false;
    }
    fHeaderBudget -= static_cast<uint32_t>(asize);
    return true;
  }

  uint64_t FieldBytes() const {
    uint64_t n = 0;
    for (const auto& f : fParser->get()) n += f.name_string().size() + f.value().size() + 4;
    return n;
  }

  // The io_context goes last: the objects below are bound to it.
  asio::io_context fIoc;
  tcp::resolver fResolver{fIoc};
  asio::steady_timer fResolveTimer{fIoc};
  beast::ssl_stream<beast::tcp_stream> fStream{fIoc, SharedSslContext()};
  // Never more than a header: body bytes leave it as they are parsed.
  beast::flat_buffer fBuffer{SCClientMaxResponseHeader};
  std::optional<http::response_parser<TBody>> fParser;
  uint32_t fHeaderBudget = SCClientMaxResponseHeader;
  uint64_t fHeaderFieldBytes = 0;
  std::function<void(uint64_t, beast::string_view, beast::error_code&)> fOnChunkHeader =
      [this](uint64_t, beast::string_view aextensions, beast::error_code& ec) {
        if (!Spend(aextensions.size())) ec = http::error::header_limit;
      };

  TSCClientHTTPCommon& fClient;
  TSCClientRequestSnapshot fSettings;
  TRequestTarget fTarget;
  http::request<TBody> fRequest;
  int32_t fConnectMs;
  int32_t fReadMs;
  std::chrono::steady_clock::time_point fConnectDeadline;
  bool fTimedOut = false;
  std::atomic<bool> fCancelled{false};

  // One context for every client of the process: reading the system's trust
  // store is slow, and a context is safe to share once set up.
  static asio::ssl::context& SharedSslContext() {
    static asio::ssl::context ctx = MakeSslContext();
    return ctx;
  }

  static asio::ssl::context MakeSslContext() {
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx.native_handle(), TLS1_3_VERSION);
    beast::error_code ec;
    ctx.set_default_verify_paths(ec);
    // The handshake always completes; the verdict is read afterwards and the
    // client decides (ValidateServerCertificate).
    ctx.set_verify_mode(asio::ssl::verify_peer);
    ctx.set_verify_callback([](bool, asio::ssl::verify_context&) { return true; });
    return ctx;
  }
};

// One request: its number, its URL, the exchange, and for asynchronous
// requests the thread that runs it.
class TNetAsyncCtx {
 public:
  TNetAsyncCtx(uint64_t arequestnr, String aurl, std::unique_ptr<TNetExchange> aexchange)
      : RequestNr(arequestnr), URL(std::move(aurl)), Exchange(std::move(aexchange)) {}
  uint64_t RequestNr;
  String URL;
  std::unique_ptr<TNetExchange> Exchange;
  std::thread Thread;
  std::atomic<bool> Running{true};
};

// ---- TSCClientHTTPNet

TSCClientHTTPNet::TSCClientHTTPNet() { LoadOpenSSL(false); }

TSCClientHTTPNet::~TSCClientHTTPNet() {
  StopMainThreadCarriers();
  CancelPendingRequests();
  ReapFinished(true);
}

int TSCClientHTTPNet::PendingRequests() const {
  std::lock_guard lock(fAsyncLock);
  int n = 0;
  for (const auto& c : FAsyncCtx)
    if (c->Running) ++n;
  return n;
}

std::shared_ptr<TNetAsyncCtx> TSCClientHTTPNet::NewContext(const TContentDataReq& arequest, int32_t acustomtimeout,
                                                           uint64_t arequestnr) {
  String url = GetRequestUrl(arequest.ReqEndPointSub);
  TRequestTarget target = SplitUrl(url);
  int32_t readms = 0;
  THttpHeaderList headers = PrepareRequestHeaders(arequest, acustomtimeout, readms);

  http::request<TBody> req{http::verb::post, target.Target, 11};
  req.set(http::field::host, target.Authority);
  for (const auto& [name, value] : headers) {
    const std::string n = U8(name);
    const std::string v = U8(value);
    // A line break in a header would start a header of the sender's choice.
    if (n.empty() || HasControlChars(n) || HasControlChars(v) || n.find(':') != std::string::npos)
      throw ESCClientHTTPError(u"Invalid header " + name);
    req.insert(n, v);
  }
  req.body() = arequest.DataBytes;
  req.prepare_payload();
  auto exchange = std::make_unique<TNetExchange>(*this, TakeRequestSnapshot(), std::move(target), std::move(req),
                                                 SCClientConnectTimeout, readms);
  return std::make_shared<TNetAsyncCtx>(arequestnr, std::move(url), std::move(exchange));
}

void TSCClientHTTPNet::DoSendRequestAsync(const TContentDataReq& arequest, int32_t acustomtimeout) {
  ReapFinished(false);
  const uint64_t nr = NewRequestNr();
  try {
    auto ctx = NewContext(arequest, acustomtimeout, nr);
    std::lock_guard lock(fAsyncLock);
    FAsyncCtx.push_back(ctx);
    try {
      ctx->Thread = std::thread([this, raw = ctx.get()]() {
        // Whatever the request meets is its error status; the program goes on.
        try {
          raw->Exchange->Run();
          AsyncRequestDone(*raw);
        } catch (...) {
          try {
            DoClientStatus(sccsError, CurrentExceptionMessage(), raw->RequestNr);
          } catch (...) {
            // nothing is left to tell it to
          }
        }
        raw->Running = false;
      });
    } catch (...) {
      FAsyncCtx.pop_back();
      throw;
    }
  } catch (...) {
    DoClientStatus(sccsError, u"BeginPost failed: " + CurrentExceptionMessage(), nr);
  }
}

void TSCClientHTTPNet::AsyncRequestDone(TNetAsyncCtx& actx) {
  switch (actx.Exchange->Outcome) {
    case TNetExchange::eoDone: {
      TContentDataRsp rsp;
      CopyResponse(actx, rsp);
      DoReceivedData(rsp, actx.Exchange->Settings().Opts, actx.RequestNr);
      break;
    }
    case TNetExchange::eoCancelled:
    case TNetExchange::eoPending:
      DoClientStatus(sccsError, SCClientConnectionAborted, actx.RequestNr);
      break;
    default:
      DoClientStatus(sccsError, actx.Exchange->ErrorText, actx.RequestNr);
      break;
  }
}

void TSCClientHTTPNet::CopyResponse(TNetAsyncCtx& actx, TContentDataRsp& aresponse) {
  auto& res = actx.Exchange->Response;
  aresponse.ResponseCode = static_cast<int32_t>(res.result_int());
  aresponse.ResponseText = S(std::string(res.reason()));
  const std::string ct(res[http::field::content_type]);
  aresponse.DataContentType = S(TrimAscii(ct.substr(0, ct.find(';'))));
  aresponse.DataCharset = S(CharsetOf(ct));
  aresponse.DataBytes.clear();
  if (!res.body().empty()) aresponse.DataBytes = res.body();
  DoClientStatus(sccsReceived, String(), actx.RequestNr);
}

void TSCClientHTTPNet::DoSendRequestSync(const TContentDataReq& arequest, TContentDataRsp& aresponse,
                                         int32_t acustomtimeout) {
  std::shared_ptr<TNetAsyncCtx> ctx;
  const uint64_t nr = NewRequestNr();
  try {
    ctx = NewContext(arequest, acustomtimeout, nr);
    {
      // Listed so that a disconnect from another thread can cancel it.
      std::lock_guard lock(fAsyncLock);
      FAsyncCtx.push_back(ctx);
    }
    ctx->Exchange->Run();
    ctx->Running = false;
    Forget(ctx.get());
    switch (ctx->Exchange->Outcome) {
      case TNetExchange::eoDone:
        break;
      case TNetExchange::eoFailed:
      case TNetExchange::eoTimedOut:
        throw ESCClientHTTPError(ctx->Exchange->ErrorText);
      default:
        throw ESCClientHTTPError(SCClientConnectionAborted);
    }
    CopyResponse(*ctx, aresponse);
    // Deliberately a second receipt after the copy's own: a synchronous
    // send reports it once more, and status handlers see both.
    DoClientStatus(sccsReceived, String(), nr);
  } catch (...) {
    if (ctx) {
      ctx->Running = false;
      Forget(ctx.get());
    }
    DoClientStatus(sccsError, u"Post failed: " + CurrentExceptionMessage(), nr);
    throw;
  }
}

void TSCClientHTTPNet::DoDisconnect() {
  CancelPendingRequests();
  ReapFinished(false);
}

void TSCClientHTTPNet::CancelPendingRequests() {
  try {
    int pending = 0;
    {
      std::lock_guard lock(fAsyncLock);
      for (auto& c : FAsyncCtx) c->Exchange->Cancel();
    }
    const auto start = std::chrono::steady_clock::now();
    while ((pending = PendingRequests()) > 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } catch (...) {
    // Cancelling is best effort; what still runs is joined later.
  }
}

void TSCClientHTTPNet::ReapFinished(bool await) {
  std::list<std::shared_ptr<TNetAsyncCtx>> done;
  {
    std::lock_guard lock(fAsyncLock);
    for (auto it = FAsyncCtx.begin(); it != FAsyncCtx.end();) {
      if ((await || !(*it)->Running) && (*it)->Thread.joinable()) {
        done.push_back(*it);
        it = FAsyncCtx.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) c->Thread.join();
}

void TSCClientHTTPNet::Forget(const TNetAsyncCtx* actx) {
  std::lock_guard lock(fAsyncLock);
  FAsyncCtx.remove_if([actx](const std::shared_ptr<TNetAsyncCtx>& c) { return c.get() == actx; });
}

}  // namespace zt
