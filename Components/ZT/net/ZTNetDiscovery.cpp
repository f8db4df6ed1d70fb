/*
 * Runs the UDP discovery listener on its own thread. Start binds an IPv4 socket on DiscoveryPort,
 * queues the first asynchronous read and runs an io_context on a new thread. Each datagram goes to
 * AnswerFor, which answers only a JSON request carrying the matching net_disc identifier and mode
 * "req"; the reply goes back to the sender. Stop closes the socket on the listener thread, stops
 * the context and joins the thread before freeing the Listener.
 */
#include "ZTNetDiscovery.h"

#include <unistd.h>

#include <array>
#include <utility>  // before asio: its coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <cstdlib>

#include "ZTException.h"
#include "ZTFormat.h"
#include "ZTJSON.Utils.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"

namespace zt {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {
// Larger datagrams are dropped unread.
constexpr size_t kMaxDatagram = 1024;

// Mode text for the answer; AnswerFor leaves the field out for slmUnknown.
const char16_t* ModeText(TServerListenMode m) {
  switch (m) {
    case slmTCP: return u"tcp";
    case slmUDP: return u"udp";
    case slmHTTP: return u"http";
    default: return u"";
  }
}

String ComputerName() {
  // The COMPUTERNAME variable is used when set, else the host name, with one byte kept free so the
  // copy stays zero-terminated; empty if both fail.
  const char* env = std::getenv("COMPUTERNAME");
  if (env && *env) return UTF8ToString(env);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) return UTF8ToString(host);
  return String();
}
}  // namespace

struct TDiscoveryServer::Listener {
  asio::io_context io;
  udp::socket socket{io};
  udp::endpoint sender;
  // One byte larger than kMaxDatagram: a datagram that fills it gives n = 1025 and is dropped
  // rather than answered truncated.
  std::array<char, kMaxDatagram + 1> buffer{};
  std::thread thread;

  // Each datagram is read, answered and the next read started; the answer
  // only reads what is set before Start.
  void Receive(const TDiscoveryServer* owner) {
    socket.async_receive_from(asio::buffer(buffer), sender, [this, owner](const boost::system::error_code& err, size_t n) {
      // An aborted read or a closed socket ends the chain; other errors skip the answer and read
      // again.
      if (err == asio::error::operation_aborted || !socket.is_open()) return;
      if (!err && n <= kMaxDatagram) Answer(owner, std::string_view(buffer.data(), n));
      Receive(owner);
    });
  }

  void Answer(const TDiscoveryServer* owner, std::string_view datagram) {
    std::string answer = owner->AnswerFor(datagram);
    if (answer.empty()) return;
    boost::system::error_code ec;
    if (owner->DiscoveryBaseOpts.Contains(dboLogPackets)) {
      udp::endpoint local = socket.local_endpoint(ec);
      LogText(Format(u"Sending From %s:%d To %s:%d %s",
                     {UTF8ToString(local.address().to_string()), static_cast<int>(local.port()),
                      UTF8ToString(sender.address().to_string()), static_cast<int>(sender.port()),
                      UTF8ToString(answer)}));
    }
    // Sent synchronously on the listener thread; a send error is ignored.
    socket.send_to(asio::buffer(answer), sender, 0, ec);
  }
};

TDiscoveryServer::TDiscoveryServer() = default;

TDiscoveryServer::~TDiscoveryServer() { Stop(); }

std::string TDiscoveryServer::AnswerFor(std::string_view datagram) const {
  const String text = Trim(UTF8ToString(datagram));
  // Cheap text checks run before JSON parsing. A request {"net_disc":id,"mode":"req"} yields
  // {"net_disc":id,"ver":1,"mode":"rsp","data":{"host":name,"mode":"tcp","port":p}}, with mode and
  // port omitted when unset.
  if (text.size() < 2 || text.front() != u'{' || text.back() != u'}' || text.find(u"net_disc") == String::npos)
    return std::string();
  TJSONValuePtr req = JSONParseBytes(StringToUTF8(text));
  if (!req) return std::string();
  String id, mode;
  if (!JSONGetStrByPath(req.get(), u"net_disc", id) || id != DiscoveryId) return std::string();
  if (!JSONGetStrByPath(req.get(), u"mode", mode) || mode != u"req") return std::string();
  TJSONValue answer = TJSONValue::object();
  JSONAddPairStr(answer, u"net_disc", DiscoveryId);
  JSONAddPairInt(answer, u"ver", 1);
  JSONAddPairStr(answer, u"mode", u"rsp");
  TJSONValue data = TJSONValue::object();
  JSONAddPairStr(data, u"host", ComputerName());
  if (ServerModeReturned != slmUnknown) JSONAddPairStr(data, u"mode", ModeText(ServerModeReturned));
  if (ServerPortReturned != 0) JSONAddPairInt(data, u"port", ServerPortReturned);
  JSONAddPairValue(answer, u"data", std::move(data));
  return StringToUTF8(JSONToText(answer));
}

void TDiscoveryServer::Start() {
  if (fActive) return;
  // Drops any earlier listener before a new one is built.
  FUDP.reset();
  if (DiscoveryPort < 1 || DiscoveryPort > 65535) throw Exception(u"Discovery port not defined");
  auto l = std::make_unique<Listener>();
  boost::system::error_code ec;
  l->socket.open(udp::v4(), ec);
  if (!ec) l->socket.bind(udp::endpoint(asio::ip::address_v4::any(), static_cast<uint16_t>(DiscoveryPort)), ec);
  if (ec) throw Exception(u"Could not bind socket. " + UTF8ToString(ec.message()));
  // Read back from the bound socket.
  fBoundPort = l->socket.local_endpoint().port();
  // The first read is queued before the thread starts, so run() has work and does not return at
  // once.
  l->Receive(this);
  // The raw pointer stays valid after the unique_ptr moves into FUDP, because the Listener object
  // itself does not move.
  Listener* raw = l.get();
  l->thread = std::thread([raw] { raw->io.run(); });
  FUDP = std::move(l);
  fActive = true;
}

void TDiscoveryServer::Stop() {
  if (!FUDP) return;
  Listener* raw = FUDP.get();
  // Closing is posted to the listener thread; then the context is stopped and the thread joined
  // before the Listener is freed.
  asio::post(raw->io, [raw] {
    boost::system::error_code ec;
    raw->socket.close(ec);
  });
  raw->io.stop();
  if (raw->thread.joinable()) raw->thread.join();
  FUDP.reset();
  fActive = false;
}

}  // namespace zt
