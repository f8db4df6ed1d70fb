#include "ZTIdHTTPServer.h"

#include <utility>
// (utility before asio: g++ 12 with Boost 1.74.) The parser's optional
// content length trips a false -Wmaybe-uninitialized of g++ 12 once inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <limits>
#include <sstream>

#include "ZTEncDecUtils.h"
#include "ZTSysUtils.h"
#include "ZTTextEncoding.h"

namespace zt {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Time the peer gets to stop sending a body that was not read.
constexpr uint32_t LingerMS = 1000;

struct TStatus {
  int code;
  const char16_t* text;
};

constexpr TStatus StatusTexts[] = {
    {100, u"Continue"},
    {101, u"Switching Protocols"},
    {200, u"OK"},
    {201, u"Created"},
    {202, u"Accepted"},
    {203, u"Non-Authoritative Information"},
    {204, u"No Content"},
    {205, u"Reset Content"},
    {206, u"Partial Content"},
    {301, u"Moved Permanently"},
    {302, u"Found"},
    {303, u"See Other"},
    {304, u"Not Modified"},
    {307, u"Temporary Redirect"},
    {308, u"Permanent Redirect"},
    {400, u"Bad Request"},
    {401, u"Unauthorized"},
    {402, u"Payment Required"},
    {403, u"Forbidden"},
    {404, u"Not Found"},
    {405, u"Method Not Allowed"},
    {406, u"Not Acceptable"},
    {408, u"Request Timeout"},
    {409, u"Conflict"},
    {410, u"Gone"},
    {411, u"Length Required"},
    {412, u"Precondition Failed"},
    {413, u"Payload Too Large"},
    {414, u"URI Too Long"},
    {415, u"Unsupported Media Type"},
    {416, u"Range Not Satisfiable"},
    {417, u"Expectation Failed"},
    {422, u"Unprocessable Entity"},
    {429, u"Too Many Requests"},
    {431, u"Request Header Fields Too Large"},
    {500, u"Internal Server Error"},
    {501, u"Not Implemented"},
    {502, u"Bad Gateway"},
    {503, u"Service Unavailable"},
    {504, u"Gateway Timeout"},
    {505, u"HTTP Version Not Supported"},
};

constexpr const char16_t* CommandNames[] = {u"UNKNOWN", u"HEAD",  u"GET",     u"POST", u"DELETE",
                                            u"PUT",     u"TRACE", u"OPTIONS", u"PATCH"};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Path decoding: "%XX" only ("+" stays), the bytes read as UTF-8; a "%"
// without two hexadecimal digits stays as it is.
String PercentDecodePath(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = HexDigit(s[i + 1]), l = HexDigit(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return S(out);
}

void ParseQuery(const String& aQuery, TStringList& aParams) {
  size_t start = 0;
  while (start <= aQuery.size()) {
    size_t amp = aQuery.find(u'&', start);
    if (amp == String::npos) amp = aQuery.size();
    String piece = aQuery.substr(start, amp - start);
    if (!piece.empty()) {
      size_t eq = piece.find(u'=');
      if (eq == String::npos)
        aParams.Add(URLDecode(piece) + u"=");
      else
        aParams.Add(URLDecode(piece.substr(0, eq)) + u"=" + URLDecode(piece.substr(eq + 1)));
    }
    start = amp + 1;
  }
}

// "type/sub; charset=x; ..." into the bare type and the charset.
void SplitContentType(const String& aValue, String& aType, String& aCharSet) {
  size_t semi = aValue.find(u';');
  aType = Trim(aValue.substr(0, semi));
  aCharSet.clear();
  while (semi != String::npos) {
    size_t next = aValue.find(u';', semi + 1);
    String param = Trim(aValue.substr(semi + 1, next == String::npos ? String::npos : next - semi - 1));
    size_t eq = param.find(u'=');
    if (eq != String::npos && SameText(Trim(param.substr(0, eq)), u"charset")) {
      String v = Trim(param.substr(eq + 1));
      if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') v = v.substr(1, v.size() - 2);
      aCharSet = v;
    }
    semi = next;
  }
}

// Header texts must not break the header block.
std::string HeaderText(const String& aText) {
  std::string s = StringToUTF8(aText);
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  return out;
}

String HtmlEscape(const String& aText) {
  String out;
  for (Char c : aText) {
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'&': out += u"&amp;"; break;
      case u'"': out += u"&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

bool BodyForbidden(int aCode) { return (aCode >= 100 && aCode < 200) || aCode == 204 || aCode == 304; }

bool IsTextCharsetUTF8(const String& aCharSet) {
  return aCharSet.empty() || SameText(aCharSet, u"utf-8") || SameText(aCharSet, u"utf8");
}

// The body to send and the charset to name in the header.
std::string EncodeText(const String& aText, const String& aCharSet, String& aSentCharSet) {
  if (!IsTextCharsetUTF8(aCharSet)) {
    if (TEncodingPtr enc = TEncoding::GetEncoding(StringView(aCharSet))) {
      aSentCharSet = aCharSet;
      TBytes b = enc->GetBytes(aText);
      return std::string(b.begin(), b.end());
    }
  }
  aSentCharSet = aCharSet.empty() ? String(u"utf-8") : aCharSet;
  return StringToUTF8(aText);
}

bool WriteStream(TIdContext& aContext, std::istream& aStream, int64_t aLength) {
  std::string chunk(65536, '\0');
  while (aLength > 0) {
    auto want = static_cast<std::streamsize>(std::min<int64_t>(aLength, static_cast<int64_t>(chunk.size())));
    aStream.read(chunk.data(), want);
    std::streamsize got = aStream.gcount();
    if (got <= 0) return false;
    if (!aContext.WriteAll(chunk.substr(0, static_cast<size_t>(got)))) return false;
    aLength -= got;
  }
  return true;
}

// The size of what remains in the stream; -1 when it cannot be told.
int64_t RemainingSize(std::istream& aStream) {
  auto here = aStream.tellg();
  if (here < 0) return -1;
  aStream.seekg(0, std::ios::end);
  auto end = aStream.tellg();
  aStream.seekg(here);
  if (end < 0 || !aStream) {
    aStream.clear();
    return -1;
  }
  return static_cast<int64_t>(end - here);
}

// Writes the response; false when the connection failed.
bool WriteResponse(TIdContext& aContext, bool aHead, bool aKeepAlive, TIdHTTPResponseInfo& aResponse) {
  int code = aResponse.ResponseNo;
  String type = aResponse.ContentType;
  String charSet;
  std::string body;
  std::shared_ptr<std::istream> stream = aResponse.ContentStream;
  int64_t length = 0;
  bool hasContent = true;
  if (BodyForbidden(code)) {
    stream.reset();
    hasContent = false;
  } else if (stream) {
    int64_t remaining = RemainingSize(*stream);
    if (remaining < 0) {
      std::ostringstream all;
      all << stream->rdbuf();
      body = all.str();
      stream.reset();
      length = static_cast<int64_t>(body.size());
    } else {
      length = aResponse.ContentLength >= 0 ? std::min(aResponse.ContentLength, remaining) : remaining;
    }
    charSet = aResponse.CharSet;
  } else if (!aResponse.ContentText.empty()) {
    body = EncodeText(aResponse.ContentText, aResponse.CharSet, charSet);
    length = static_cast<int64_t>(body.size());
  } else {
    // A status without content gets a short page naming it.
    String page = u"<HTML><BODY><B>" + IntToStr(code) + u" " + HtmlEscape(aResponse.ResponseTextOrDefault()) +
                  u"</B></BODY></HTML>";
    body = StringToUTF8(page);
    length = static_cast<int64_t>(body.size());
    type = u"text/html";
    charSet = u"utf-8";
  }
  if (hasContent && type.empty()) type = u"text/html";

  std::string head = "HTTP/1.1 " + std::to_string(code) + " " + HeaderText(aResponse.ResponseTextOrDefault()) + "\r\n";
  head += aKeepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  if (hasContent) {
    std::string ct = HeaderText(type);
    if (!charSet.empty() && LowCaseAscii(type).find(u"charset=") == String::npos)
      ct += "; charset=" + HeaderText(charSet);
    head += "Content-Type: " + ct + "\r\n";
    if (!aResponse.ContentEncoding.empty()) head += "Content-Encoding: " + HeaderText(aResponse.ContentEncoding) + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  for (int i = 0; i < aResponse.CustomHeaders.Count(); ++i) {
    String name = Trim(aResponse.CustomHeaders.Names(i));
    if (name.empty()) continue;
    head += HeaderText(name) + ": " + HeaderText(aResponse.CustomHeaders.ValueFromIndex(i)) + "\r\n";
  }
  head += "\r\n";
  bool sendBody = hasContent && !aHead;
  if (sendBody && !stream) {
    head += body;
    body.clear();
  }
  if (!aContext.WriteAll(head)) return false;
  if (sendBody && stream && !WriteStream(aContext, *stream, length)) return false;
  if (aResponse.FreeContentStream) aResponse.ContentStream.reset();
  return true;
}

// Origin form ("/path"), absolute form ("scheme://authority/path"), "*" for
// OPTIONS and an authority for CONNECT; anything else cannot be routed.
bool TargetFormAccepted(std::string_view aMethod, std::string_view aTarget) {
  if (aTarget.empty()) return false;
  if (aTarget.front() == '/') return true;
  if (aTarget == "*") return aMethod == "OPTIONS";
  if (aMethod == "CONNECT") return true;
  size_t sep = aTarget.find("://");
  if (sep == 0 || sep == std::string_view::npos) return false;
  auto schemeChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  for (size_t i = 0; i < sep; ++i)
    if (!schemeChar(aTarget[i])) return false;
  return true;
}

// The path and query of a target: the absolute form loses its scheme and
// authority (which never route a request).
std::string_view TargetPathAndQuery(std::string_view aTarget) {
  if (aTarget.empty() || aTarget.front() == '/') return aTarget;
  size_t sep = aTarget.find("://");
  if (sep == std::string_view::npos) return aTarget;
  size_t rest = aTarget.find_first_of("/?", sep + 3);
  return rest == std::string_view::npos ? std::string_view() : aTarget.substr(rest);
}

bool IsParseError(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

// ---- names

String HTTPCommandName(THTTPCommandType aType) {
  auto i = static_cast<size_t>(aType);
  return i < std::size(CommandNames) ? String(CommandNames[i]) : String(CommandNames[0]);
}

THTTPCommandType HTTPCommandFromName(const String& aCommand) {
  for (size_t i = 1; i < std::size(CommandNames); ++i)
    if (aCommand == CommandNames[i]) return static_cast<THTTPCommandType>(i);
  return hcUnknown;
}

String HTTPStatusText(int aCode) {
  for (const auto& s : StatusTexts)
    if (s.code == aCode) return s.text;
  return u"Unknown";
}

// ---- records

String TIdHTTPRequestInfo::PostStreamAsText() const {
  if (!IsTextCharsetUTF8(CharSet))
    if (TEncodingPtr enc = TEncoding::GetEncoding(StringView(CharSet)))
      return enc->GetString(reinterpret_cast<const uint8_t*>(PostStream.data()), PostStream.size());
  return UTF8ToString(PostStream);
}

void TIdHTTPResponseInfo::SetResponseNo(int aCode) {
  ResponseNo = aCode;
  ResponseText.clear();
}

String TIdHTTPResponseInfo::ResponseTextOrDefault() const {
  return ResponseText.empty() ? HTTPStatusText(ResponseNo) : ResponseText;
}

void TIdHTTPResponseInfo::SetContentBytes(std::string aBytes) {
  ContentStream = std::make_shared<std::istringstream>(std::move(aBytes));
}

// ---- server

TIdHTTPServer::TIdHTTPServer() {
  OnExecute = [this](TIdContext& c) { Execute(c); };
}

TIdHTTPServer::~TIdHTTPServer() {
  // The connection threads call into this object: end them while it exists.
  SetActive(false);
}

bool TIdHTTPServer::DoQuerySSLPort(uint16_t aPort) {
  bool useSSL = true;
  if (OnQuerySSLPort) OnQuerySSLPort(aPort, useSSL);
  return useSSL;
}

// What a connection keeps between its requests.
struct TIdHTTPServer::TConnState {
  explicit TConnState(size_t aLimit) : buffer(aLimit) {}
  // Bounded: the header is bounded by its own limit, but chunk-size lines
  // and trailers are not, and would otherwise grow it without end.
  beast::flat_buffer buffer;
};

void TIdHTTPServer::Execute(TIdContext& aContext) {
  // Room for a whole header and one read beyond it.
  TConnState state(static_cast<size_t>(MaxHeaderSize) + 65536);
  // The connect event may have changed the time-out.
  aContext.AwaitRequestHeader();
  while (ServeRequest(aContext, state)) aContext.AwaitRequestHeader();
}

namespace {

// The parts of the header that the server itself acts on.
struct THeaderFacts {
  bool hasAuthorization = false;
  String authorization;
  bool expectContinue = false;
};

void FillRequest(const http::request<http::string_body>& aMsg, TIdContext& aContext, TIdHTTPRequestInfo& aReq,
                 THeaderFacts& aFacts) {
  aReq.Context = &aContext;
  aReq.RemoteIP = aContext.PeerIP;
  aReq.Command = S(std::string_view(aMsg.method_string().data(), aMsg.method_string().size()));
  aReq.CommandType = HTTPCommandFromName(aReq.Command);
  aReq.Version = aMsg.version() == 10 ? u"HTTP/1.0" : u"HTTP/1.1";
  std::string_view raw(aMsg.target().data(), aMsg.target().size());
  aReq.URI = S(raw);
  std::string_view target = TargetPathAndQuery(raw);
  // (The parser admits no fragment in a request target.)
  size_t q = target.find('?');
  aReq.Document = PercentDecodePath(target.substr(0, q));
  if (aReq.Document.empty()) aReq.Document = u"/";
  if (q != std::string_view::npos) {
    aReq.QueryParams = S(target.substr(q + 1));
    ParseQuery(aReq.QueryParams, aReq.Params);
  }
  for (const auto& f : aMsg) {
    String name = S(std::string_view(f.name_string().data(), f.name_string().size()));
    String value = S(std::string_view(f.value().data(), f.value().size()));
    aReq.RawHeaders.Add(name + u"=" + value);
    if (SameText(name, u"Host")) {
      aReq.Host = value;
    } else if (SameText(name, u"Content-Type")) {
      SplitContentType(value, aReq.ContentType, aReq.CharSet);
    } else if (SameText(name, u"Content-Encoding")) {
      aReq.ContentEncoding = value;
    } else if (SameText(name, u"Expect")) {
      aFacts.expectContinue = SameText(Trim(value), u"100-continue");
    } else if (SameText(name, u"Authorization") && !aFacts.hasAuthorization) {
      aFacts.authorization = value;
      aFacts.hasAuthorization = true;
    }
  }
}

}  // namespace

namespace {

// Answers with an error code and ends the connection; false for the caller
// to pass on.
bool AnswerError(TIdContext& aContext, int aCode) {
  TIdHTTPResponseInfo r;
  r.SetResponseNo(aCode);
  aContext.AwaitRequestHeader();  // a peer that does not read cannot hold the thread
  if (WriteResponse(aContext, false, false, r)) aContext.LingeringClose(LingerMS);
  return false;
}

// A failed read: a malformed request gets 400, a time-out or a closed
// connection nothing.
bool ReadFailed(TIdContext& aContext, const boost::system::error_code& ec) {
  return IsParseError(ec) && !aContext.TimedOut() ? AnswerError(aContext, 400) : false;
}

}  // namespace

// One request on its way through the steps of ServeRequest.
struct TIdHTTPServer::TExchange {
  TExchange(uint32_t aMaxHeaderSize, int64_t aMaxBodySize) {
    parser.header_limit(aMaxHeaderSize);
    // The declared size is judged before any of the body is read. (An empty
    // limit compares as exceeded in this Beast, so: the largest.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // Chunks are judged by their running total as each chunk header arrives.
    onChunk = [this, aMaxBodySize](std::uint64_t size, beast::string_view, boost::system::error_code& ec) {
      constexpr auto cap = static_cast<std::uint64_t>(INT64_MAX);
      chunkTotal = static_cast<int64_t>(std::min(cap, static_cast<std::uint64_t>(chunkTotal) + std::min(size, cap)));
      if (aMaxBodySize >= 0 && chunkTotal > aMaxBodySize) ec = http::error::body_limit;
    };
    parser.on_chunk_header(onChunk);  // the parser keeps a reference
  }
  TExchange(const TExchange&) = delete;
  TExchange& operator=(const TExchange&) = delete;

  int64_t chunkTotal = 0;
  // Declared before the parser, which refers to it, so it outlives it.
  std::function<void(std::uint64_t, beast::string_view, boost::system::error_code&)> onChunk;
  http::request_parser<http::string_body> parser;
  TIdHTTPRequestInfo req;
  THeaderFacts facts;
  bool keepAlive = false;
  TIdHTTPResponseInfo resp;
};

bool TIdHTTPServer::ServeRequest(TIdContext& aContext, TConnState& aState) {
  TExchange x(MaxHeaderSize, MaxBodySize);
  if (!ReadHead(aContext, aState, x)) return false;
  if (!ReadBody(aContext, aState, x)) return false;
  if (!AdmitAndRun(aContext, x)) return false;
  return Answer(aContext, x);
}

bool TIdHTTPServer::ReadHead(TIdContext& aContext, TConnState& aState, TExchange& x) {
  boost::system::error_code ec;
  http::read_header(aContext, aState.buffer, x.parser, ec);
  if (ec == http::error::header_limit) return AnswerError(aContext, 431);
  if (ec) return ReadFailed(aContext, ec);
  aContext.AwaitRequestHeader();  // the body gets a time-out of its own
  const auto& head = x.parser.get();
  // A transfer coding other than a final "chunked" leaves the body's length
  // unknown; read as no body, its bytes would pass for the next request.
  if (head.count(http::field::transfer_encoding) != 0 && !x.parser.chunked()) return AnswerError(aContext, 400);
  if (!TargetFormAccepted(std::string_view(head.method_string().data(), head.method_string().size()),
                          std::string_view(head.target().data(), head.target().size())))
    return AnswerError(aContext, 400);

  FillRequest(head, aContext, x.req, x.facts);
  // A NUL in the decoded path has no use, and would cut the path short
  // wherever it reaches a file name.
  if (x.req.Document.find(u'\0') != String::npos) return AnswerError(aContext, 400);
  if (auto len = x.parser.content_length())
    x.req.ContentLength = static_cast<int64_t>(std::min<std::uint64_t>(*len, INT64_MAX));
  x.keepAlive = KeepAlive && x.parser.keep_alive();
  return true;
}

// The body is read only when it is within the limit.
bool TIdHTTPServer::ReadBody(TIdContext& aContext, TConnState& aState, TExchange& x) {
  TIdHTTPRequestInfo& req = x.req;
  req.HasPostStream = x.parser.chunked() || req.ContentLength > 0;
  if (req.ContentLength > 0 && MaxBodySize >= 0 && req.ContentLength > MaxBodySize) {
    req.PostStreamTooLarge = true;
    req.PostStreamSize = req.ContentLength;
  } else if (!x.parser.is_done()) {
    if (x.facts.expectContinue && !aContext.WriteAll("HTTP/1.1 100 Continue\r\n\r\n")) return false;
    boost::system::error_code ec;
    http::read(aContext, aState.buffer, x.parser, ec);
    if (ec == http::error::body_limit) {
      req.PostStreamTooLarge = true;
      req.PostStreamSize = x.chunkTotal;
    } else if (ec) {
      return ReadFailed(aContext, ec);
    } else {
      req.PostStream = std::move(x.parser.get().body());
      req.PostStreamSize = static_cast<int64_t>(req.PostStream.size());
    }
  }
  aContext.RequestHeaderReceived();
  return true;
}

// Authentication, then the command.
bool TIdHTTPServer::AdmitAndRun(TIdContext& aContext, TExchange& x) {
  if (x.facts.hasAuthorization && !Authenticate(aContext, x.facts.authorization, x.req)) {
    x.resp.SetResponseNo(401);
    return true;
  }
  return RunCommand(aContext, x.req, x.resp);
}

bool TIdHTTPServer::Answer(TIdContext& aContext, TExchange& x) {
  const bool keepAlive = x.keepAlive && !x.req.PostStreamTooLarge && !x.resp.CloseConnection;
  // The answer gets the time-out too: a peer that does not read it must not
  // hold the connection's thread.
  aContext.AwaitRequestHeader();
  if (!WriteResponse(aContext, x.req.CommandType == hcHEAD, keepAlive, x.resp)) return false;
  // An unread body is still on its way: let it arrive before closing.
  if (x.req.PostStreamTooLarge) aContext.LingeringClose(LingerMS);
  return keepAlive;
}

bool TIdHTTPServer::Authenticate(TIdContext& aContext, const String& aAuthorization, TIdHTTPRequestInfo& aReq) {
  size_t blank = aAuthorization.find(u' ');
  String scheme = aAuthorization.substr(0, blank);
  String data = blank == String::npos ? String() : aAuthorization.substr(blank + 1);
  if (OnParseAuthentication) {
    bool handled = false;
    OnParseAuthentication(aContext, scheme, data, aReq.AuthUsername, aReq.AuthPassword, handled);
    aReq.AuthExists = handled;
    return handled;
  }
  if (SameText(scheme, u"Basic")) {
    TBytes raw = Base64DecodeTextToBytes(Trim(data));
    String pair = UTF8ToString(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    size_t colon = pair.find(u':');
    aReq.AuthUsername = pair.substr(0, colon);
    if (colon != String::npos) aReq.AuthPassword = pair.substr(colon + 1);
    aReq.AuthExists = true;
  }
  // Other schemes are left to the command event.
  return true;
}

bool TIdHTTPServer::RunCommand(TIdContext& aContext, TIdHTTPRequestInfo& aReq, TIdHTTPResponseInfo& aResp) {
  auto fail = [&](const Exception& e) {
    if (OnException) OnException(&aContext, e);
    // Nothing of the failed answer, and nothing of the exception, reaches the client.
    aResp = TIdHTTPResponseInfo();
    aResp.SetResponseNo(500);
  };
  try {
    bool getLike = aReq.CommandType == hcHEAD || aReq.CommandType == hcGET || aReq.CommandType == hcPOST;
    const TCommandEvent& event = getLike ? OnCommandGet : OnCommandOther;
    if (event)
      event(aContext, aReq, aResp);
    else
      aResp.SetResponseNo(501);
  } catch (const EIdConnClosedGracefully&) {
    return false;
  } catch (const EIdSilentException&) {
    return false;
  } catch (const Exception& e) {
    fail(e);
  } catch (const std::exception& e) {
    fail(EIdException(S(e.what())));
  }
  return true;
}

}  // namespace zt
