// Developer tool for the board server: stores a security code in a settings
// file, prints the Bearer token a point-of-sale server would send for it, and
// sends one board command over HTTPS as the point-of-sale server does. The
// code, the token and the envelope all come from the board's own units.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/rand.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "WurloSecurity.h"
#include "ZTSysUtils.h"
#include "wurbrdappcfg.h"
#include "wurbrdappdata.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

const char* const kUsage =
    "usage: wbtool setcode --ini FILE (--code NNN-NNN | --new)\n"
    "         store the security code (scrambled, key \"SecuredHash\") in the settings file and\n"
    "         print the code; --new makes a fresh random code\n"
    "       wbtool token (--ini FILE | --code NNN-NNN)\n"
    "         print the Bearer token for the code\n"
    "       wbtool send [--host H] [--port P] [--path /wurloboard/v1/] (--ini FILE | --code NNN-NNN)\n"
    "                   COMMAND [ARGS]\n"
    "         commands: set-item ID STATE | get-items | get-info | get-config\n"
    "                   set-items JSONFILE | set-config JSONFILE\n"
    "                   check-for-update ITEMSHASH CONFIGHASH WAITMS\n"
    "         prints the status line and the answer; exit 0 for 2xx\n"
    "  --ini also takes \"ServerPort\" and the scrambler key from the settings file\n";

[[noreturn]] void Usage() {
  std::cerr << kUsage;
  std::exit(2);
}

[[noreturn]] void Fail(const std::string& text) {
  std::cerr << "wbtool: " << text << "\n";
  std::exit(1);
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

std::string ReadFileText(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  if (!f) Fail("cannot read " + name);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

zt::TJSONValuePtr ReadJsonFile(const std::string& name) {
  auto v = std::make_unique<zt::TJSONValue>(zt::TJSONValue::parse(ReadFileText(name), nullptr, false));
  if (v->is_discarded()) Fail(name + ": not JSON");
  return v;
}

struct Options {
  std::string ini, code, host = "127.0.0.1", path = "/wurloboard/v1/";
  int port = 0;
  bool newCode = false;
  std::vector<std::string> rest;
};

// The settings as the board server reads them; their scrambler key becomes
// the one the tokens are made with, as in the board server.
std::unique_ptr<wurbrd::TWurloBoardSrvCfg> LoadSettings(const std::string& ini) {
  auto cfg = std::make_unique<wurbrd::TWurloBoardSrvCfg>();
  cfg->LoadConfig(zt::S(ini));
  cfg->WBSettings_Server->ApplyScramblerKey();
  return cfg;
}

zt::String CodeOf(const Options& o, int* port) {
  if (!o.code.empty()) {
    if (!wurbrd::SecurityCodeFormatOK(zt::S(o.code))) Fail("security code must look like 123-456");
    return zt::S(o.code);
  }
  if (o.ini.empty()) Usage();
  if (!zt::FileExists(zt::S(o.ini))) Fail(o.ini + ": no such settings file");
  auto cfg = LoadSettings(o.ini);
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
  zt::String code = o.newCode ? NewSecurityCode() : zt::S(o.code);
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

std::string BuildEnvelope(const std::vector<std::string>& a) {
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
    env.SetCmd_Get_Items_CheckForUpdate(zt::S(a[1]), zt::S(a[2]),
                                        static_cast<uint32_t>(std::strtoul(a[3].c_str(), nullptr, 10)));
  } else {
    Usage();
  }
  return zt::U8(env.GetJSONData());
}

// One HTTPS POST; the board's certificate is usually self-signed, so it is
// not verified (this is a developer tool on a trusted network).
http::response<http::string_body> Post(const Options& o, int port, const std::string& token, const std::string& body) {
  asio::io_context ioc;
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_verify_mode(asio::ssl::verify_none);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  if (!SSL_set_tlsext_host_name(stream.native_handle(), o.host.c_str())) Fail("TLS set-up");
  tcp::resolver resolver(ioc);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(120));
  beast::get_lowest_layer(stream).connect(resolver.resolve(o.host, std::to_string(port)));
  stream.handshake(asio::ssl::stream_base::client);

  http::request<http::string_body> req{http::verb::post, o.path, 11};
  req.set(http::field::host, o.host + ":" + std::to_string(port));
  req.set(http::field::authorization, "Bearer " + token);
  req.set(http::field::content_type, "application/json; charset=utf-8");
  req.set(http::field::connection, "close");
  req.body() = body;
  req.prepare_payload();
  http::write(stream, req);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  http::read(stream, buffer, parser);
  beast::error_code ec;
  stream.shutdown(ec);  // the server closes after each answer; its close is not an error here
  return parser.release();
}

int CmdSend(const Options& o) {
  int port = 0;
  zt::String code = CodeOf(o, &port);
  if (o.port) port = o.port;
  if (port < 1 || port > 65535) port = 22703;
  std::string body = BuildEnvelope(o.rest);
  try {
    auto rsp = Post(o, port, BearerToken(code), body);
    std::cout << "HTTP " << rsp.result_int() << " " << rsp.reason() << "\n";
    if (!rsp.body().empty()) std::cout << rsp.body() << "\n";
    return rsp.result_int() >= 200 && rsp.result_int() < 300 ? 0 : 1;
  } catch (const std::exception& e) {
    Fail(o.host + ":" + std::to_string(port) + ": " + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage();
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
    else if (a == "--new") o.newCode = true;
    else if (a == "--host") o.host = next();
    else if (a == "--port") o.port = std::atoi(next().c_str());
    else if (a == "--path") o.path = next();
    else if (a.rfind("--", 0) == 0) Usage();
    else o.rest.push_back(a);
  }
  if (sub == "setcode") return CmdSetCode(o);
  if (sub == "token") {
    std::cout << BearerToken(CodeOf(o, nullptr)) << "\n";
    return 0;
  }
  if (sub == "send") return CmdSend(o);
  Usage();
}
