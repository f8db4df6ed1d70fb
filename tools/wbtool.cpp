// Developer tool for the board server: stores a security code in a settings
// file and prints it back, prints the Bearer token a point-of-sale server
// would send for it, and sends one board command over HTTPS as the
// point-of-sale server does. The code, the token and the envelope all come
// from the board's own units. It also tells whether a PEM file holds the
// certificate of the store (the one a client given the code is to check).
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Indy.ZTSrvCli.ServerHTTP.h"
#include "WurloSecurity.h"
#include "ZTCmdLine.h"
#include "ZTFileUtils.h"
#include "ZTSSLHelperCommon.h"
#include "ZTSrvCli.Common.h"
#include "ZTSysUtils.h"
#include "wurbrdappcfg.h"
#include "wurbrdappdata.h"
#include "wurbrdappsrv.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

const char* const kUsage =
    "usage: wbtool setcode --ini FILE (--code CODE | --new)\n"
    "         store the security code (scrambled, key \"SecuredHash\") in the settings file and\n"
    "         print the code; --new makes a fresh random code\n"
    "       wbtool code --ini FILE\n"
    "         print the security code stored in the settings file (exit 1 when there is none)\n"
    "       wbtool token (--ini FILE | --code CODE)\n"
    "         print the Bearer token for the code\n"
    "       wbtool send [--host H] [--port P] [--path /wurloboard/v1/]\n"
    "                   (--ini FILE | --code CODE --cert CERT.pem) COMMAND [ARGS]\n"
    "         commands: set-item ID STATE | get-items | get-info | get-config\n"
    "                   set-items JSONFILE | set-config JSONFILE\n"
    "                   check-for-update ITEMSHASH CONFIGHASH WAITMS\n"
    "         JSONFILE: a file or a pipe (such as /dev/stdin, but not with --code -), at most 32 MiB;\n"
    "         WAITMS: 0 to 4294967295\n"
    "         prints the status line and the answer; exit 0 for 2xx unless the answer's result is\n"
    "         \"error\" (the board refused the command: exit 1)\n"
    "       wbtool ports --ini FILE\n"
    "         print the endpoint port and the web port that the board server reads from the settings\n"
    "         file, on one line (\"22703 8080\")\n"
    "       wbtool checkcert --ini FILE --cert CERT.pem\n"
    "         exit 0 when the first certificate of CERT.pem is the one send --ini checks the server\n"
    "         against, the first certificate of the store beside FILE; otherwise exit 1 with why\n"
    "  CODE: NNN-NNN, which every local user sees in the process list while the tool runs, or - to\n"
    "  read the code from the first line of standard input (wbtool token --code - < code.txt)\n"
    "  --ini also takes \"ServerPort\" and the scrambler key from the settings file, and sends\n"
    "  only to the server that presents the first certificate of the store \"security_server.xml\"\n"
    "  beside it; --code sends only to the server that presents the first certificate of CERT.pem\n"
    "  (a file or a pipe); a server with another certificate gets nothing. Each step (connect,\n"
    "  handshake, the answer) gives up after 30 s, the answer to check-for-update WAITMS later\n";

// Each step of the exchange gives up after this long; the answer to a long
// poll may take the poll's wait longer.
constexpr std::chrono::milliseconds kStepTimeout{30000};

[[noreturn]] void Usage(const std::string& reason = {}) {
  if (!reason.empty()) std::cerr << "wbtool: " << reason << "\n";
  std::cerr << kUsage;
  std::exit(2);
}

[[noreturn]] void Fail(const std::string& text) {
  std::cerr << "wbtool: " << text << "\n";
  std::exit(1);
}

// The framework takes every argument as text, a file name too: bytes that
// are not UTF-8 (an id typed on a windows-1250 terminal) would be sent as
// U+FFFD, and a name would become another file's name.
void RefuseNotUTF8(int argc, char** argv) {
  std::string shown;
  if (const int at = zt::FirstArgumentNotUTF8(argc, argv, shown))
    Usage("argument " + std::to_string(at) + " is not UTF-8: \"" + shown + "\"");
}

// Only a whole number from 1 to 65535: "22800x" or 70000 would reach
// another board.
int PortArg(const std::string& text) {
  int port = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, port);
  if (ec != std::errc() || stop != end || port < 1 || port > 65535)
    Usage("--port must be a number from 1 to 65535: \"" + text + "\"");
  return port;
}

// The board's wait is an unsigned 32-bit number of milliseconds: "-1" would
// wait 49.7 days, "5000x" is a typing error.
uint32_t WaitMsArg(const std::string& text) {
  uint32_t ms = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, ms);
  if (ec != std::errc() || stop != end) Usage("WAITMS must be a number from 0 to 4294967295: \"" + text + "\"");
  return ms;
}

// A code of the board's form: each group of three digits starts with 1 to 9.
zt::String NewSecurityCode() {
  unsigned char b[6];
  if (RAND_bytes(b, sizeof b) != 1) Fail("no random bytes");
  std::string code;
  for (int i = 0; i < 6; ++i) {
    if (i == 3) code += '-';
    // 256 is not a multiple of 9 or 10; the small bias does not matter for a demo code.
    code += static_cast<char>(i % 3 == 0 ? '1' + b[i] % 9 : '0' + b[i] % 10);
  }
  return zt::S(code);
}

// A file or a pipe; the board takes no larger request, so more is refused
// before anything is sent.
std::string ReadFileText(const std::string& name) {
  const zt::TBytes data = zt::ReadInputFileBytes(zt::S(name), zt::SCMaxRequestBodySize);
  return std::string(data.begin(), data.end());
}

zt::TJSONValuePtr ReadJsonFile(const std::string& name) {
  auto v = std::make_unique<zt::TJSONValue>(zt::TJSONValue::parse(ReadFileText(name), nullptr, false));
  if (v->is_discarded()) Fail(name + ": not JSON");
  return v;
}

struct Options {
  std::string ini, code, host = "127.0.0.1", path = "/wurloboard/v1/";
  std::optional<std::string> cert;
  int port = 0;
  bool newCode = false;
  std::vector<std::string> rest;
};

// "--code -": the code is the first line of standard input, where the
// process list does not show it. Byte by byte, so that nothing after that
// line is taken; a line longer than any code is no code.
std::string CodeLineOfStandardInput() {
  constexpr size_t kMaxCodeLine = 64;
  std::string line;
  while (line.size() <= kMaxCodeLine) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(std::string("standard input: ") + std::strerror(errno));
    if (n == 0 || c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The code of --code; "-" takes it from standard input.
zt::String GivenCode(const Options& o) {
  const zt::String code = zt::S(o.code == "-" ? CodeLineOfStandardInput() : o.code);
  if (!wurbrd::SecurityCodeFormatOK(code)) Fail("security code must look like 123-456");
  return code;
}

// Any name of standard input: reopened, a file redirected there would start
// again with the code's line, a pipe would give only what follows it.
bool IsStandardInput(const std::string& name) {
  if (name == "/dev/stdin" || name == "/dev/fd/0" || name == "/proc/self/fd/0") return true;
  struct stat file {}, in {};
  return ::stat(name.c_str(), &file) == 0 && ::fstat(STDIN_FILENO, &in) == 0 && file.st_dev == in.st_dev &&
         file.st_ino == in.st_ino;
}

// The settings as the board server reads them; their scrambler key becomes
// the one the tokens are made with, as in the board server. A mistyped key
// is refused as the board server refuses it: the default key would make
// tokens the board does not take, or store a code it cannot read.
std::unique_ptr<wurbrd::TWurloBoardSrvCfg> LoadSettings(const std::string& ini) {
  auto cfg = std::make_unique<wurbrd::TWurloBoardSrvCfg>();
  cfg->LoadConfig(zt::S(ini));
  if (zt::String err; !cfg->WBSettings_Server->WBScramblerKeyOK(err)) Fail(ini + ": " + zt::U8(err));
  cfg->WBSettings_Server->ApplyScramblerKey();
  return cfg;
}

// The settings of a file that must be there already (a missing one would
// read as defaults).
std::unique_ptr<wurbrd::TWurloBoardSrvCfg> LoadExistingSettings(const std::string& ini) {
  if (!zt::FileExists(zt::S(ini))) Fail(ini + ": no such settings file");
  return LoadSettings(ini);
}

// What send says after the reason when the pin cannot be had.
const char* const kNothingSent = ": the server's certificate cannot be checked; nothing sent";

// The pin of the certificate that the board server reading these settings
// presents: the first one of the store beside them, as the board client
// checks it. Without it the tool ends with the reason and aafter.
std::string StorePinBeside(const std::string& ini, std::string& store, const char* aafter) {
  const zt::String name = zt::ExtractFilePath(zt::S(ini)) + wurbrd::WBSecurityXmlFileName;
  store = zt::U8(name);
  zt::String pin, reason;
  if (!zt::GetSecurityXmlCertPin(name, pin, reason)) Fail(zt::U8(reason) + aafter);
  return zt::U8(pin);
}

// The pin of the first certificate of the PEM file given with --cert (a
// file or a pipe): the certificate the server must present, checked as the
// store's is with --ini. Without it the tool ends with the reason and aafter.
std::string CertFilePin(const std::string& name, const char* aafter) {
  zt::String pin, reason;
  if (!zt::GetPemFileCertPin(zt::S(name), pin, reason)) Fail(zt::U8(reason) + aafter);
  return zt::U8(pin);
}

// Whether the PEM file holds the certificate that send --ini expects of the
// server: a file kept beside the store goes stale when the store is made
// again from another certificate, and a client checking the server with it
// would refuse the store's server.
int CmdCheckCert(const Options& o) {
  if (o.ini.empty() || !o.cert || !o.code.empty() || o.newCode || !o.rest.empty()) Usage();
  std::string store;
  const std::string pin = StorePinBeside(o.ini, store, "");
  if (CertFilePin(*o.cert, "") != pin) Fail(*o.cert + " is not the certificate of " + store);
  std::cout << *o.cert << " is the certificate of " << store << "\n";
  return 0;
}

zt::String CodeOf(const Options& o, int* port) {
  if (!o.code.empty()) return GivenCode(o);
  if (o.ini.empty()) Usage();
  auto cfg = LoadExistingSettings(o.ini);
  if (port) *port = cfg->WBSettings_Server->WBServerPort;
  if (cfg->WBSettings_Server->WBServerClientSecurityCode.empty()) Fail(o.ini + ": no security code stored");
  return cfg->WBSettings_Server->WBServerClientSecurityCode;
}

std::string BearerToken(const zt::String& code) {
  wurbrd::TWurBrdSettings_Common common;
  common.WBServerClientSecurityCode = code;
  zt::String token;
  if (!common.WBAGetAuthSecuredData(true, token)) Fail("no token for an empty code");
  return zt::U8(token);
}

int CmdSetCode(const Options& o) {
  if (o.ini.empty() || o.newCode == !o.code.empty()) Usage();
  zt::String code = o.newCode ? NewSecurityCode() : GivenCode(o);
  if (!wurbrd::SecurityCodeFormatOK(code)) Fail("security code must look like 123-456");
  try {
    auto cfg = LoadSettings(o.ini);
    cfg->WBSettings_Server->WBServerClientSecurityCode = code;
    cfg->SaveConfig(zt::S(o.ini));
  } catch (const zt::Exception& e) {
    Fail(o.ini + ": " + zt::U8(e.Message()));
  }
  std::cout << zt::U8(code) << "\n";
  return 0;
}

// awaitms: how long the board may hold the answer (check-for-update).
std::string BuildEnvelope(const std::vector<std::string>& a, uint32_t& awaitms) {
  awaitms = 0;
  if (a.empty()) Usage();
  auto argc = [&](size_t n) {
    if (a.size() != n + 1) Usage();
  };
  wurbrd::TWurBrdAppJsonCmd env;
  const std::string& cmd = a[0];
  if (cmd == "set-item") {
    argc(2);
    auto state = wurbrd::PickupStateFromName(zt::S(a[2]), wurbrd::psUnknown);
    if (state == wurbrd::psUnknown) Fail("state must be preparing, readyforpickup or finished");
    env.SetCmd_Set_Item(zt::S(a[1]), state);
  } else if (cmd == "get-items") {
    argc(0);
    env.SetCmd_Get_Items();
  } else if (cmd == "get-info") {
    argc(0);
    env.SetCmd_Get_Info();
  } else if (cmd == "get-config") {
    argc(0);
    env.SetCmd_Get_Config();
  } else if (cmd == "set-items") {
    argc(1);
    env.SetCmd_Set_Items_JSONData(ReadJsonFile(a[1]));
  } else if (cmd == "set-config") {
    argc(1);
    env.SetCmd_Set_Config_JSONData(ReadJsonFile(a[1]));
  } else if (cmd == "check-for-update") {
    argc(3);
    awaitms = WaitMsArg(a[3]);
    env.SetCmd_Get_Items_CheckForUpdate(zt::S(a[1]), zt::S(a[2]), awaitms);
  } else {
    Usage();
  }
  return zt::U8(env.GetJSONData());
}

std::string Duration(std::chrono::milliseconds ams) {
  return ams.count() % 1000 == 0 ? std::to_string(ams.count() / 1000) + " s" : std::to_string(ams.count()) + " ms";
}

// Runs one asynchronous step of the exchange until it ends or its time-out
// closes the connection.
template <class Start>
beast::error_code Step(asio::io_context& ioc, beast::tcp_stream& tcp, std::chrono::milliseconds alimit, Start astart) {
  beast::error_code result;
  tcp.expires_after(alimit);
  astart([&result](beast::error_code ec, auto&&...) { result = ec; });
  ioc.restart();
  ioc.run();
  return result;
}

// Where the command goes; the pin names the only certificate the server may
// present, taken from certFile (the store with --ini, CERT.pem with --code).
struct Target {
  std::string host, path, pin, certFile;
  int port = 0;
  std::string Where() const { return host + ":" + std::to_string(port); }
};

// One HTTPS POST. The board's certificate is usually self-signed: it is not
// verified, but it must be the pinned one before the token is sent.
http::response<http::string_body> Post(const Target& t, const std::string& token, const std::string& body,
                                       uint32_t awaitms) {
  asio::io_context ioc;
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_verify_mode(asio::ssl::verify_none);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  beast::tcp_stream& tcp = beast::get_lowest_layer(stream);
  if (!SSL_set_tlsext_host_name(stream.native_handle(), t.host.c_str())) Fail("TLS set-up");
  auto check = [&t](beast::error_code ec, const char* astep, std::chrono::milliseconds alimit) {
    if (ec == beast::error::timeout) Fail(t.Where() + ": " + astep + " timed out after " + Duration(alimit));
    if (ec) Fail(t.Where() + ": " + astep + ": " + ec.message());
  };

  tcp::resolver resolver(ioc);
  const auto endpoints = resolver.resolve(t.host, std::to_string(t.port));
  check(Step(ioc, tcp, kStepTimeout, [&](auto h) { tcp.async_connect(endpoints, h); }), "connect", kStepTimeout);
  check(Step(ioc, tcp, kStepTimeout, [&](auto h) { stream.async_handshake(asio::ssl::stream_base::client, h); }),
        "handshake", kStepTimeout);
  const std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(stream.native_handle()), X509_free);
  if (t.pin.empty() || zt::U8(zt::CertPinSHA256(cert.get())) != t.pin)
    Fail(t.Where() + ": the server's certificate is not the one in " + t.certFile + "; nothing sent");

  http::request<http::string_body> req{http::verb::post, t.path, 11};
  req.set(http::field::host, t.Where());
  req.set(http::field::authorization, "Bearer " + token);
  req.set(http::field::content_type, "application/json; charset=utf-8");
  req.set(http::field::connection, "close");
  req.body() = body;
  req.prepare_payload();
  check(Step(ioc, tcp, kStepTimeout, [&](auto h) { http::async_write(stream, req, h); }), "write", kStepTimeout);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  const auto answerLimit = kStepTimeout + std::chrono::milliseconds(awaitms);
  check(Step(ioc, tcp, answerLimit, [&](auto h) { http::async_read(stream, buffer, parser, h); }), "read",
        answerLimit);
  // The server closes after each answer; its close is not an error here.
  Step(ioc, tcp, kStepTimeout, [&](auto h) { stream.async_shutdown(h); });
  return parser.release();
}

// A refused command (an unknown state, a body that is no pickup set) is
// answered with 200 and the result "error".
bool RefusedByTheBoard(const std::string& abody) {
  const zt::TJSONValuePtr answer = zt::JSONParseBytes(abody);
  if (!answer || !answer->is_object()) return false;
  const auto result = answer->find("result");
  if (result == answer->end() || !result->is_object()) return false;
  const auto res = result->find("res");
  return res != result->end() && res->is_string() &&
         wurbrd::SrvCmdResultFromName(zt::S(res->get<std::string>()), wurbrd::scrUnknown) == wurbrd::scrError;
}

int CmdSend(const Options& o) {
  Target t;
  t.host = o.host;
  t.path = o.path;
  zt::String code = CodeOf(o, &t.port);
  if (o.port) t.port = o.port;
  if (t.port < 1 || t.port > 65535) t.port = 22703;
  uint32_t waitms = 0;
  std::string body = BuildEnvelope(o.rest, waitms);
  if (o.ini.empty()) {
    t.certFile = *o.cert;
    t.pin = CertFilePin(t.certFile, kNothingSent);
  } else {
    t.pin = StorePinBeside(o.ini, t.certFile, kNothingSent);
  }
  try {
    auto rsp = Post(t, BearerToken(code), body, waitms);
    std::cout << "HTTP " << rsp.result_int() << " " << rsp.reason() << "\n";
    if (!rsp.body().empty()) std::cout << rsp.body() << "\n";
    return rsp.result_int() >= 200 && rsp.result_int() < 300 && !RefusedByTheBoard(rsp.body()) ? 0 : 1;
  } catch (const std::exception& e) {
    Fail(t.Where() + ": " + e.what());
  }
}

int Main(int argc, char** argv) {
  if (argc < 2) Usage();
  RefuseNotUTF8(argc, argv);
  std::string sub = argv[1];
  Options o;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (!o.rest.empty()) o.rest.push_back(a);
    else if (a == "--ini") o.ini = next();
    else if (a == "--code") o.code = next();
    else if (a == "--cert") o.cert = next();
    else if (a == "--new") o.newCode = true;
    else if (a == "--host") o.host = next();
    else if (a == "--port") o.port = PortArg(next());
    else if (a == "--path") o.path = next();
    else if (a.rfind("--", 0) == 0) Usage();
    else o.rest.push_back(a);
  }
  // The code would silently replace the file's code, port and key.
  if ((sub == "token" || sub == "send") && !o.ini.empty() && !o.code.empty())
    Usage("--ini and --code exclude each other");
  if (o.cert && sub != "send" && sub != "checkcert") Usage("--cert is only for send --code and checkcert");
  if (sub == "send" && o.cert && !o.ini.empty())
    Usage("--ini and --cert exclude each other: with --ini the server must present the store's certificate");
  // The token never expires: it goes only to a server whose certificate is known.
  if (sub == "send" && !o.code.empty() && !o.cert)
    Usage("send --code needs --cert CERT.pem: the token goes only to a server that presents that certificate");
  if (sub == "send" && o.code == "-" && o.rest.size() == 2 && (o.rest[0] == "set-items" || o.rest[0] == "set-config") &&
      IsStandardInput(o.rest[1]))
    Usage("with --code - standard input holds the code: the JSON file cannot be standard input too");
  if (sub == "setcode") return CmdSetCode(o);
  if (sub == "code") {
    if (o.ini.empty() || !o.code.empty() || o.newCode || !o.rest.empty()) Usage();
    std::cout << zt::U8(CodeOf(o, nullptr)) << "\n";
    return 0;
  }
  if (sub == "ports") {
    if (o.ini.empty() || !o.code.empty() || o.newCode || !o.rest.empty()) Usage();
    const auto cfg = LoadExistingSettings(o.ini);
    std::cout << cfg->WBSettings_Server->WBServerPort << " " << cfg->WBSettings_Server->WBWebServerPort << "\n";
    return 0;
  }
  if (sub == "token") {
    std::cout << BearerToken(CodeOf(o, nullptr)) << "\n";
    return 0;
  }
  if (sub == "send") return CmdSend(o);
  if (sub == "checkcert") return CmdCheckCert(o);
  Usage();
}

}  // namespace

// Whatever a step raises (an unreadable or oversized settings file, for
// example) ends the tool with its reason, not with an abort.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
