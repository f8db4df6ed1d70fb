// The platform's HTTP/1.1 server on top of its TCP server: each connection's
// thread reads a request (with limits on the header and on the body, the
// latter decided before the body is read), fills a request record, calls the
// command event and writes the response record back. Without keep-alive
// every answer closes its connection. The server's HeaderTimeoutMS bounds the
// arrival of the header and, counted afresh each time, of the body and the
// sending of the answer.
#pragma once
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "ZTObject.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "ZTTcpServer.h"

namespace zt {

enum THTTPCommandType { hcUnknown, hcHEAD, hcGET, hcPOST, hcDELETE, hcPUT, hcTRACE, hcOPTION, hcPATCH };

// "UNKNOWN", "HEAD", "GET", "POST", "DELETE", "PUT", "TRACE", "OPTIONS", "PATCH".
String HTTPCommandName(THTTPCommandType aType);
// Exact (case-sensitive) method text; hcUnknown for anything else.
THTTPCommandType HTTPCommandFromName(const String& aCommand);
// The standard reason phrase of a status code ("Unknown" when none).
String HTTPStatusText(int aCode);

class TIdHTTPRequestInfo : public TObject {
 public:
  String ClassName() const override { return u"TIdHTTPRequestInfo"; }

  TIdContext* Context = nullptr;
  String Command;  // the method text as sent
  THTTPCommandType CommandType = hcUnknown;
  String Version;  // "HTTP/1.1" or "HTTP/1.0"
  String URI;          // the raw request target
  String Document;     // percent-decoded path, without the query
  String QueryParams;  // raw text after "?"
  // Decoded query parameters as name=value lines ("+" is a blank).
  TStringList Params;
  // Request headers as name=value lines, in arrival order.
  TStringList RawHeaders;
  String Host;
  String ContentType;  // without parameters
  String CharSet;      // the content type's charset parameter
  String ContentEncoding;
  int64_t ContentLength = -1;  // -1: no Content-Length header

  // The body as received.
  std::string PostStream;
  bool HasPostStream = false;
  // The body was over the server's limit and was not read: PostStream is
  // empty and PostStreamSize holds the declared size (or, when chunked, the
  // running total at the point the limit was passed).
  bool PostStreamTooLarge = false;
  int64_t PostStreamSize = 0;
  // The body as text in CharSet (UTF-8 when none is given).
  String PostStreamAsText() const;

  String RemoteIP;
  // An Authorization header was accepted by the server's authentication
  // event (or, without one, a Basic header was decoded).
  bool AuthExists = false;
  String AuthUsername;
  String AuthPassword;
};

class TIdHTTPResponseInfo : public TObject {
 public:
  String ClassName() const override { return u"TIdHTTPResponseInfo"; }

  int ResponseNo = 200;
  // Empty: the standard reason of ResponseNo.
  String ResponseText;
  // Sets the code; the reason becomes the code's standard one.
  void SetResponseNo(int aCode);
  String ResponseTextOrDefault() const;

  String ContentType;  // empty with content: "text/html"
  String CharSet;      // for ContentText; empty: "utf-8"
  String ContentEncoding;
  // The body as text, sent in CharSet.
  String ContentText;
  // The body as bytes; takes precedence over ContentText. With
  // FreeContentStream the server drops its reference once sent.
  std::shared_ptr<std::istream> ContentStream;
  bool FreeContentStream = true;
  void SetContentBytes(std::string aBytes);
  // -1: the length of the content.
  int64_t ContentLength = -1;
  // Extra headers as name=value lines.
  TStringList CustomHeaders;
  // Ends the connection after this answer even with keep-alive.
  bool CloseConnection = false;
};

class TIdHTTPServer : public TIdTCPServer {
 public:
  TIdHTTPServer();
  ~TIdHTTPServer() override;
  String ClassName() const override { return u"TIdHTTPServer"; }

  using TCommandEvent =
      std::function<void(TIdContext& AContext, TIdHTTPRequestInfo& ARequestInfo, TIdHTTPResponseInfo& AResponseInfo)>;
  // Called only when an Authorization header exists, with the text before
  // its first blank and the text after it. Not handled: the server answers
  // 401 itself and no command event is called.
  using TParseAuthenticationEvent =
      std::function<void(TIdContext& AContext, const String& AAuthType, const String& AAuthData, String& VUsername,
                         String& VPassword, bool& VHandled)>;
  using TQuerySSLPortEvent = std::function<void(uint16_t APort, bool& VUseSSL)>;

  // HEAD, GET and POST.
  TCommandEvent OnCommandGet;
  // Every other method; unassigned: 501.
  TCommandEvent OnCommandOther;
  TParseAuthenticationEvent OnParseAuthentication;
  // With an IO handler: whether connections on the port use TLS (default yes).
  TQuerySSLPortEvent OnQuerySSLPort;

  // Off: every answer carries "Connection: close" and ends the connection.
  bool KeepAlive = false;
  // Request line and headers; over it: 431 and the connection ends.
  uint32_t MaxHeaderSize = 8192;
  // Bodies above it are not read (decided from Content-Length, or the
  // running chunk total): the request is dispatched with PostStreamTooLarge
  // and the connection ends after the answer. Negative: no limit.
  int64_t MaxBodySize = 33554432;

 protected:
  bool DoQuerySSLPort(uint16_t aPort) override;

 private:
  struct TConnState;
  struct TExchange;
  void Execute(TIdContext& aContext);
  // One request and its answer; false when the connection is to end. Its
  // steps below return false when the connection is to end after them.
  bool ServeRequest(TIdContext& aContext, TConnState& aState);
  bool ReadHead(TIdContext& aContext, TConnState& aState, TExchange& x);
  bool ReadBody(TIdContext& aContext, TConnState& aState, TExchange& x);
  bool AdmitAndRun(TIdContext& aContext, TExchange& x);
  bool Answer(TIdContext& aContext, TExchange& x);
  // False: not accepted, the answer is 401.
  bool Authenticate(TIdContext& aContext, const String& aAuthorization, TIdHTTPRequestInfo& aReq);
  // False: the connection ends without an answer.
  bool RunCommand(TIdContext& aContext, TIdHTTPRequestInfo& aReq, TIdHTTPResponseInfo& aResp);
};

}  // namespace zt
