#include "ZTTcpServer.h"

#include <openssl/err.h>
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include <boost/asio/ip/v6_only.hpp>

#include "ZTOpenSSL.h"
#include "ZTSysUtils.h"

namespace zt {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Where a context keeps its IO handler for the verification callback.
int HandlerIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int VerifyCallback(int ok, X509_STORE_CTX* store) {
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (!ssl) return ok;
  auto* handler = static_cast<TIdOpenSSLIOHandlerServer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), HandlerIndex()));
  if (!handler || !handler->Options.OnVerifyPeer) return ok;
  try {
    return handler->Options.OnVerifyPeer(X509_STORE_CTX_get_current_cert(store), ok != 0,
                                         X509_STORE_CTX_get_error_depth(store), X509_STORE_CTX_get_error(store))
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

String ContextError(const String& aWhat) {
  String t = aWhat + u": " + OpenSSLFirstErrorText();
  ERR_clear_error();
  return t;
}

// Descriptors the process may still open: its soft limit less the open ones.
// Lists every open descriptor: the fallback of DescriptorsLeft.
int64_t FreeDescriptors(const rlimit& aLimit) {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return errno == EMFILE || errno == ENFILE ? 0 : INT64_MAX;
  int64_t open = 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++open;
  ::closedir(d);
  // (The listing's own descriptor is closed again.)
  return static_cast<int64_t>(aLimit.rlim_cur) - (open - 1);
}

enum class TDescriptors { Plenty, Near, Short };

// The reserve kept below a limit: never more than a quarter of it. A process
// started with a low limit (64, say) holds some 20 descriptors when idle; a
// full reserve on top would leave no descriptor for any connection.
int ReserveInEffect(int aReserve, rlim_t aLimit) {
  return static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(std::max(aReserve, 0)), aLimit / 4));
}

// How the descriptors left below the process's limit stand against
// aReserve, at a cost that does not grow with the open ones. The kernel
// hands out the lowest free number, so when none of the top aReserve +
// aMargin numbers below the limit is open, more than that many are free
// (Plenty). That window fills only near the limit (or holds a descriptor
// placed there on purpose), and only then are the open descriptors counted.
TDescriptors DescriptorsLeft(int aReserve, int aMargin) {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return TDescriptors::Plenty;
  aReserve = ReserveInEffect(aReserve, rl.rlim_cur);
  constexpr int kMaxWindow = 256;
  const int window = aReserve + aMargin;
  if (window <= kMaxWindow && rl.rlim_cur > static_cast<rlim_t>(window) && rl.rlim_cur <= INT_MAX) {
    const int first = static_cast<int>(rl.rlim_cur) - window;
    pollfd numbers[kMaxWindow];
    for (int k = 0; k < window; ++k) numbers[k] = {first + k, 0, 0};
    // A number that is not open answers POLLNVAL.
    if (::poll(numbers, static_cast<nfds_t>(window), 0) == window &&
        std::all_of(numbers, numbers + window, [](const pollfd& p) { return p.revents == POLLNVAL; }))
      return TDescriptors::Plenty;
  }
  return FreeDescriptors(rl) < aReserve ? TDescriptors::Short : TDescriptors::Near;
}

String EndpointIP(const tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return S(net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string());
  return S(a.to_string());
}

}  // namespace

// ---- IO handler

TIdOpenSSLIOHandlerServer::~TIdOpenSSLIOHandlerServer() { Done(); }

void TIdOpenSSLIOHandlerServer::Init() {
  Done();
  LoadOpenSSL(true);
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw EIdOSSLContextError(ContextError(u"SSL_CTX_new"));
  try {
    SSL_CTX_set_ex_data(ctx, HandlerIndex(), this);
    // Key and certificate files are read without a prompt.
    SSL_CTX_set_default_passwd_cb(ctx, NoPassPhrase);
    if (SSL_CTX_set_min_proto_version(ctx, Options.TLSVersionMin) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, Options.TLSVersionMax) != 1)
      throw EIdOSSLContextError(ContextError(u"TLS versions"));
    if (!Options.CipherList.empty() && SSL_CTX_set_cipher_list(ctx, Options.CipherList.c_str()) != 1)
      throw EIdOSSLContextError(ContextError(u"Cipher list"));
    int mode = SSL_VERIFY_NONE;
    if (Options.VerifyPeer) {
      mode = SSL_VERIFY_PEER;
      if (Options.FailIfNoPeerCert) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
      if (Options.VerifyClientOnce) mode |= SSL_VERIFY_CLIENT_ONCE;
    }
    SSL_CTX_set_verify(ctx, mode, VerifyCallback);
    InitContext(ctx);
  } catch (...) {
    SSL_CTX_free(ctx);
    throw;
  }
  fCtx = ctx;
}

void TIdOpenSSLIOHandlerServer::Done() {
  if (fCtx) SSL_CTX_free(fCtx);
  fCtx = nullptr;
}

void TIdOpenSSLIOHandlerServer::InitContext(SSL_CTX* aCtx) {
  if (!Options.CertFile.empty() &&
      SSL_CTX_use_certificate_chain_file(aCtx, StringToUTF8(Options.CertFile).c_str()) != 1)
    throw EIdOSSLContextError(ContextError(u"Certificate " + Options.CertFile));
  if (!Options.KeyFile.empty()) {
    if (SSL_CTX_use_PrivateKey_file(aCtx, StringToUTF8(Options.KeyFile).c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(aCtx) != 1)
      throw EIdOSSLContextError(ContextError(u"Key " + Options.KeyFile));
  }
  if (!Options.RootCertFile.empty() &&
      SSL_CTX_load_verify_locations(aCtx, StringToUTF8(Options.RootCertFile).c_str(), nullptr) != 1)
    throw EIdOSSLContextError(ContextError(u"CA certificate " + Options.RootCertFile));
}

// ---- connection

// ---- socket stream

void TIdSocketStream::Close() {
  if (fFd >= 0) ::close(fFd);
  fFd = -1;
}

size_t TIdSocketStream::Receive(net::mutable_buffer aBuffer, boost::system::error_code& ec) {
  ec = {};
  if (aBuffer.size() == 0) return 0;
  for (;;) {
    const ssize_t n = ::recv(fFd, aBuffer.data(), aBuffer.size(), 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) {
      ec = net::error::eof;
      return 0;
    }
    if (errno != EINTR) {
      ec = boost::system::error_code(errno, boost::system::system_category());
      return 0;
    }
  }
}

size_t TIdSocketStream::Send(net::const_buffer aBuffer, boost::system::error_code& ec) {
  ec = {};
  if (aBuffer.size() == 0) return 0;
  for (;;) {
    const ssize_t n = ::send(fFd, aBuffer.data(), aBuffer.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) {
      ec = boost::system::error_code(errno, boost::system::system_category());
      return 0;
    }
  }
}

// ---- connection

TIdContext::TIdContext(TIdSocketStream&& aSocket, String aPeerIP, uint16_t aPeerPort, SSL_CTX* aCtx)
    : PeerIP(std::move(aPeerIP)), PeerPort(aPeerPort), fSocket(std::move(aSocket)), fNative(fSocket.NativeHandle()) {
  tcp::endpoint local;
  socklen_t len = static_cast<socklen_t>(local.capacity());
  if (::getsockname(fNative, local.data(), &len) == 0) {
    local.resize(len);
    BoundIP = EndpointIP(local);
    BoundPort = local.port();
  }
  if (aCtx) {
    // The wrapper frees the context it holds, so it gets a reference of its own.
    SSL_CTX_up_ref(aCtx);
    fSslContext = std::make_unique<net::ssl::context>(aCtx);
    fSSL.emplace(fSocket, *fSslContext);
  }
}

TIdContext::~TIdContext() {
  fSSL.reset();
  fSocket.Close();
}

void TIdContext::AwaitRequestHeader() { fDeadlineTick.store(GetTickCount64() + fHeaderTimeoutMS); }

void TIdContext::Disconnect() {
  fDisconnected.store(true);
  if (fNative >= 0) ::shutdown(fNative, SHUT_RDWR);
}

bool TIdContext::PeerClosed() const {
  if (fNative < 0 || fDisconnected.load()) return true;
  pollfd p{fNative, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TIdContext::LingeringClose(uint32_t aMaxMS) {
  if (fNative < 0 || fDisconnected.load()) return;
  if (fSSL) {
    SSL_shutdown(fSSL->native_handle());
    ERR_clear_error();
  }
  ::shutdown(fNative, SHUT_WR);
  // The rest arrives as raw bytes; nothing of it is decoded any more.
  uint64_t end = GetTickCount64() + aMaxMS;
  char buf[16384];
  for (;;) {
    uint64_t now = GetTickCount64();
    if (now >= end || fDisconnected.load()) break;
    pollfd p{fNative, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<uint64_t>(end - now, 100)));
    if (r < 0) break;
    if (r == 0) continue;
    ssize_t n = ::recv(fNative, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
}

size_t TIdContext::Read(void* aBuffer, size_t aSize) {
  boost::system::error_code ec;
  size_t n = read_some(net::buffer(aBuffer, aSize), ec);
  return ec ? 0 : n;
}

bool TIdContext::WriteAll(const std::string& aData) {
  boost::system::error_code ec;
  if (fSSL)
    net::write(*fSSL, net::buffer(aData), ec);
  else
    net::write(fSocket, net::buffer(aData), ec);
  return !ec;
}

void TIdContext::Handshake() {
  if (!fSSL) return;
  boost::system::error_code ec;
  fSSL->handshake(net::ssl::stream_base::server, ec);
  if (ec) {
    ERR_clear_error();
    throw EIdOSSLAcceptError(u"Error accepting connection with SSL. " + S(ec.message()));
  }
}

void TIdContext::Shutdown(bool aBidirectional) {
  if (fSSL && !fDisconnected.load()) {
    SSL* ssl = fSSL->native_handle();
    // A closing notice only; waiting for the peer's one would hold the thread.
    if (SSL_shutdown(ssl) == 0 && aBidirectional) SSL_shutdown(ssl);
    ERR_clear_error();
  }
  ::shutdown(fNative, SHUT_RDWR);
}

// ---- server

struct TIdTCPServer::TConn {
  std::unique_ptr<TIdContext> ctx;
  bool stranger = false;
  std::atomic<bool> done{false};
};

struct TIdTCPServer::TWorker {
  std::thread thread;
  // Guards conn against the watching and the stopping thread.
  std::mutex lock;
  TConn* conn = nullptr;  // the connection it serves; none while it waits
  bool finished = false;  // the thread has left its loop; guarded by fLock
};

namespace {

// Bursts of short connections find a thread waiting; a quiet server lets its
// spare threads go.
constexpr int kIdleWorkerMS = 10000;
constexpr int kMaxIdleWorkers = 64;
// The epoll tag of the wake descriptor; listeners are tagged by their index.
constexpr uint32_t kWakeTag = UINT32_MAX;
// While plenty of descriptors are left (the reserve and this many more), the
// reserve is looked at again once this many connections were accepted or a
// millisecond has passed; near it, before every accept.
constexpr int kReserveLookEvery = 16;
constexpr uint64_t kReserveLookMS = 1;

bool AddToEpoll(int aEpoll, int aFd, uint32_t aEvents, uint32_t aTag) {
  epoll_event ev{};
  ev.events = aEvents;
  ev.data.u32 = aTag;
  return ::epoll_ctl(aEpoll, EPOLL_CTL_ADD, aFd, &ev) == 0;
}

}  // namespace

TIdTCPServer::TIdTCPServer() = default;

TIdTCPServer::~TIdTCPServer() { Stop(); }

TIdSocketHandle& TIdTCPServer::AddBinding(const String& aIP, uint16_t aPort, int aIPVersion) {
  TIdSocketHandle h;
  h.IP = aIP;
  h.Port = aPort;
  h.IPVersion = aIPVersion;
  Bindings.push_back(h);
  return Bindings.back();
}

bool TIdTCPServer::IPv6Supported() {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void TIdTCPServer::SetActive(bool aValue) {
  if (aValue == fActive.load()) return;
  if (aValue)
    Start();
  else
    Stop();
}

int TIdTCPServer::ConnectionCount() const { return fKnownOpen.load(); }

int TIdTCPServer::StrangerCount() const { return fStrangersOpen.load(); }

std::vector<String> TIdTCPServer::ConnectionPeers() const {
  std::lock_guard<std::mutex> lock(fLock);
  std::vector<String> r;
  for (const auto& w : fWorkers) {
    std::lock_guard<std::mutex> g(w->lock);
    if (w->conn && !w->conn->done.load()) r.push_back(w->conn->ctx->PeerIP + u":" + IntToStr(w->conn->ctx->PeerPort));
  }
  return r;
}

void TIdTCPServer::Status(const String& aText) {
  if (OnStatus) OnStatus(aText);
}

void TIdTCPServer::Start() {
  if (IOHandler) IOHandler->Init();
  if (Bindings.empty()) AddBinding(u"", DefaultPort, 4);
  try {
    for (auto& b : Bindings) {
      auto acc = std::make_unique<tcp::acceptor>(fIo);
      boost::system::error_code ec;
      net::ip::address addr;
      if (!b.IP.empty()) {
        addr = net::ip::make_address(StringToUTF8(b.IP), ec);
        if (ec) throw EIdSocketError(u"Invalid binding address " + b.IP);
      } else if (b.IPVersion == 6) {
        addr = net::ip::address_v6::any();
      } else {
        addr = net::ip::address_v4::any();
      }
      tcp::endpoint ep(addr, b.Port);
      acc->open(ep.protocol(), ec);
      if (!ec && ep.address().is_v6()) acc->set_option(net::ip::v6_only(true), ec);
      if (!ec) acc->set_option(tcp::acceptor::reuse_address(true), ec);
      // Answers are written whole; Nagle's wait for an ACK only delays them.
      // Accepted sockets inherit the option from the listening one.
      if (!ec) acc->set_option(tcp::no_delay(true), ec);
      if (!ec && DeferAccept) {
        int seconds = 1;
        if (::setsockopt(acc->native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) != 0)
          ec = boost::system::error_code(errno, boost::system::system_category());
      }
      if (!ec) acc->bind(ep, ec);
      if (!ec) acc->listen(net::socket_base::max_listen_connections, ec);
      if (!ec) acc->non_blocking(true, ec);
      if (ec)
        throw EIdSocketError(u"Could not bind socket " + (b.IP.empty() ? String(u"*") : b.IP) + u":" +
                             IntToStr(b.Port) + u". " + S(ec.message()));
      b.Port = acc->local_endpoint().port();
      b.Allocated = true;
      fAcceptors.push_back(std::move(acc));
    }
    fWakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (fWakeFd < 0) throw EIdSocketError(u"eventfd failed");
    fEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (fEpoll < 0) throw EIdSocketError(u"epoll_create1 failed");
    // Each arriving connection wakes one waiting thread; the wake
    // descriptor, once readable, wakes them all.
    for (uint32_t i = 0; i < fAcceptors.size(); ++i)
      if (!AddToEpoll(fEpoll, fAcceptors[i]->native_handle(), EPOLLIN | EPOLLONESHOT, i))
        throw EIdSocketError(u"epoll_ctl failed");
    if (!AddToEpoll(fEpoll, fWakeFd, EPOLLIN, kWakeTag)) throw EIdSocketError(u"epoll_ctl failed");
  } catch (...) {
    fAcceptors.clear();
    for (auto& b : Bindings) b.Allocated = false;
    if (fWakeFd >= 0) ::close(fWakeFd);
    if (fEpoll >= 0) ::close(fEpoll);
    fWakeFd = fEpoll = -1;
    if (IOHandler) IOHandler->Done();
    throw;
  }
  fStopping.store(false);
  fKnownOpen.store(0);
  fStrangersOpen.store(0);
  fIdleWorkers.store(0);
  fReserveTick.store(0);
  fReservePlenty.store(false);
  fAcceptedSinceReserve.store(0);
  fActive.store(true);
  fWatchThread = std::thread([this] { WatchLoop(); });
  StartWorker(true);
  Status(u"Listening");
}

void TIdTCPServer::Stop() {
  if (!fActive.load()) return;
  fStopping.store(true);
  uint64_t one = 1;
  if (::write(fWakeFd, &one, sizeof one) < 0) {
    // the waiting threads also wake within their idle period
  }
  // The ports refuse new connections at once (the descriptors stay open
  // while threads may still use them).
  for (auto& a : fAcceptors) ::shutdown(a->native_handle(), SHUT_RDWR);
  {
    std::lock_guard<std::mutex> lock(fLock);
    for (auto& w : fWorkers) {
      std::lock_guard<std::mutex> g(w->lock);
      if (w->conn) w->conn->ctx->Disconnect();
    }
  }
  fWatchCv.notify_all();
  if (fWatchThread.joinable()) fWatchThread.join();
  std::list<std::unique_ptr<TWorker>> workers;
  {
    std::lock_guard<std::mutex> lock(fLock);
    workers.swap(fWorkers);
  }
  for (auto& w : workers)
    if (w->thread.joinable()) w->thread.join();
  fAcceptors.clear();
  ::close(fEpoll);
  ::close(fWakeFd);
  fEpoll = fWakeFd = -1;
  for (auto& b : Bindings) b.Allocated = false;
  if (IOHandler) IOHandler->Done();
  fActive.store(false);
  Status(u"Stopped");
}

void TIdTCPServer::StartWorker(bool aRaise) {
  std::lock_guard<std::mutex> lock(fLock);
  if (fStopping.load()) return;
  auto w = std::make_unique<TWorker>();
  TWorker* p = w.get();
  try {
    w->thread = std::thread([this, p] { WorkerLoop(*p); });
  } catch (...) {
    // Without a new thread the next connection waits until a busy one is free.
    if (aRaise) throw;
    Status(u"No thread to spare");
    return;
  }
  fWorkers.push_back(std::move(w));
}

void TIdTCPServer::WorkerLoop(TWorker& w) {
  while (std::unique_ptr<TConn> c = AwaitConnection()) {
    {
      std::lock_guard<std::mutex> g(w.lock);
      w.conn = c.get();
    }
    // Stop may have passed this thread before it had the connection.
    if (fStopping.load()) c->ctx->Disconnect();
    RunConnection(*c);
    c->done.store(true);
    (c->stranger ? fStrangersOpen : fKnownOpen).fetch_sub(1);
    {
      std::lock_guard<std::mutex> g(w.lock);
      w.conn = nullptr;
    }
    // Out of reach of every other thread: its socket closes here.
    c.reset();
    if (fStopping.load()) break;
  }
  std::lock_guard<std::mutex> lock(fLock);
  w.finished = true;
  fWatchCv.notify_all();
}

std::unique_ptr<TIdTCPServer::TConn> TIdTCPServer::AwaitConnection() {
  if (fIdleWorkers.fetch_add(1) >= kMaxIdleWorkers) {
    fIdleWorkers.fetch_sub(1);
    return nullptr;
  }
  while (!fStopping.load()) {
    epoll_event ev{};
    const int n = ::epoll_wait(fEpoll, &ev, 1, kIdleWorkerMS);
    if (n == 0) {
      // Idle for a while: this thread ends unless it is the last one waiting.
      int idle = fIdleWorkers.load();
      while (idle > 1)
        if (fIdleWorkers.compare_exchange_weak(idle, idle - 1)) return nullptr;
      continue;
    }
    if (n < 0 || ev.data.u32 == kWakeTag) continue;
    std::unique_ptr<TConn> c = AcceptOn(ev.data.u32);
    if (!c) continue;
    // This thread was the last one waiting: another waits for the next connection.
    if (fIdleWorkers.fetch_sub(1) == 1) StartWorker(false);
    return c;
  }
  fIdleWorkers.fetch_sub(1);
  return nullptr;
}

// The listener is this thread's until it is re-armed: it accepts until it
// has a connection to serve or none is pending.
std::unique_ptr<TIdTCPServer::TConn> TIdTCPServer::AcceptOn(uint32_t aListener) {
  const int listener = fAcceptors[aListener]->native_handle();
  while (!fStopping.load()) {
    // Pending connections wait in the backlog until descriptors are free.
    if (DescriptorReserve > 0 && ReserveShort()) {
      // Said once while accepting waits, not at every look.
      if (!fReserveHolding.exchange(true)) {
        rlimit rl{};
        if (::getrlimit(RLIMIT_NOFILE, &rl) == 0)
          DoDescriptorReserveReached(ReserveInEffect(DescriptorReserve, rl.rlim_cur));
      }
      Status(u"Descriptor reserve reached");
      Pause(100);
      continue;
    }
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      // Out of descriptors (or memory) the pending connection stays
      // readable: pause instead of spinning until one is free.
      if (errno != EINTR && errno != ECONNABORTED) Pause(50);
      continue;
    }
    tcp::endpoint remote;
    std::memcpy(remote.data(), &peer, std::min<size_t>(len, remote.capacity()));
    remote.resize(std::min<size_t>(len, remote.capacity()));
    String peerIP = EndpointIP(remote);
    const bool stranger = IsStranger(peerIP);
    if (!Admit(stranger)) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      continue;
    }
    Rearm(aListener);
    return NewConnection(fd, std::move(peerIP), remote.port(), stranger, aListener);
  }
  Rearm(aListener);
  return nullptr;
}

// Nothing that fails for one connection (a port query that raises, no
// memory) may end the thread: that connection is dropped (its socket closes
// with it) and the server goes on.
std::unique_ptr<TIdTCPServer::TConn> TIdTCPServer::NewConnection(int aFd, String aPeerIP, uint16_t aPeerPort,
                                                                 bool aStranger, uint32_t aListener) {
  TIdSocketStream sock(aFd, fIo.get_executor());
  try {
    auto c = std::make_unique<TConn>();
    const bool tls = IOHandler && DoQuerySSLPort(Bindings[aListener].Port);
    c->ctx = std::make_unique<TIdContext>(std::move(sock), std::move(aPeerIP), aPeerPort,
                                          tls ? IOHandler->Context() : nullptr);
    c->stranger = aStranger;
    c->ctx->fHeaderTimeoutMS = HeaderTimeoutMS;
    if (aStranger) {
      c->ctx->fTimeoutCapMS = std::max<uint32_t>(1, std::min(HeaderTimeoutMS, StrangerTimeoutMS));
      c->ctx->fHeaderTimeoutMS = c->ctx->fTimeoutCapMS;
    }
    c->ctx->AwaitRequestHeader();
    return c;
  } catch (...) {
    (aStranger ? fStrangersOpen : fKnownOpen).fetch_sub(1);
    Status(u"Connection dropped");
    return nullptr;
  }
}

bool TIdTCPServer::IsStranger(const String& aPeerIP) const {
  if (!OnQueryClientKnown) return false;
  try {
    return !OnQueryClientKnown(aPeerIP);
  } catch (...) {
    return true;
  }
}

bool TIdTCPServer::ReserveShort() {
  const uint64_t now = GetTickCount64();
  if (fReservePlenty.load() && fAcceptedSinceReserve.fetch_add(1) < kReserveLookEvery &&
      now - fReserveTick.load() < kReserveLookMS)
    return false;
  const TDescriptors left = DescriptorsLeft(DescriptorReserve, kReserveLookEvery);
  fReservePlenty.store(left == TDescriptors::Plenty);
  fAcceptedSinceReserve.store(0);
  fReserveTick.store(now);
  // Accepting goes on: the next shortage is a new one.
  if (left != TDescriptors::Short && fReserveHolding.load()) fReserveHolding.store(false);
  return left == TDescriptors::Short;
}

bool TIdTCPServer::Admit(bool aStranger) {
  if (aStranger) {
    if (fStrangersOpen.fetch_add(1) < MaxStrangerConnections) return true;
    fStrangersOpen.fetch_sub(1);
    Status(u"Stranger limit reached");
    return false;
  }
  const int before = fKnownOpen.fetch_add(1);
  const int max = MaxConnections.load();
  if (max <= 0 || before < max) return true;
  fKnownOpen.fetch_sub(1);
  Status(u"Connection limit reached");
  DoMaxConnectionsReached();
  return false;
}

void TIdTCPServer::Rearm(uint32_t aListener) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.u32 = aListener;
  ::epoll_ctl(fEpoll, EPOLL_CTL_MOD, fAcceptors[aListener]->native_handle(), &ev);
}

// A pause that Stop ends at once.
void TIdTCPServer::Pause(int aMS) {
  pollfd p{fWakeFd, POLLIN, 0};
  ::poll(&p, 1, aMS);
}

void TIdTCPServer::WatchLoop() {
  std::unique_lock<std::mutex> lock(fLock);
  while (!fStopping.load()) {
    fWatchCv.wait_for(lock, std::chrono::milliseconds(50));
    uint64_t now = GetTickCount64();
    for (auto& w : fWorkers) {
      std::lock_guard<std::mutex> g(w->lock);
      TConn* c = w->conn;
      if (!c) continue;
      uint64_t deadline = c->ctx->fDeadlineTick.load();
      if (!c->done.load() && deadline != 0 && now >= deadline && !c->ctx->fTimedOut.load()) {
        c->ctx->fTimedOut.store(true);
        c->ctx->Disconnect();
      }
    }
    std::vector<std::unique_ptr<TWorker>> finished;
    for (auto it = fWorkers.begin(); it != fWorkers.end();) {
      if ((*it)->finished) {
        finished.push_back(std::move(*it));
        it = fWorkers.erase(it);
      } else {
        ++it;
      }
    }
    if (finished.empty()) continue;
    lock.unlock();
    for (auto& w : finished)
      if (w->thread.joinable()) w->thread.join();
    finished.clear();
    lock.lock();
  }
}

void TIdTCPServer::RunConnection(TConn& c) {
  TIdContext& ctx = *c.ctx;
  bool connected = false;
  auto report = [&](const Exception& e) {
    if (OnException && !ctx.fDisconnected.load()) OnException(&ctx, e);
  };
  try {
    ctx.Handshake();
    connected = true;
    if (OnConnect) OnConnect(ctx);
    if (OnExecute) OnExecute(ctx);
  } catch (const Exception& e) {
    report(e);
  } catch (const std::exception& e) {
    report(EIdSocketError(S(e.what())));
  }
  if (ctx.TimedOut()) Status(u"Connection timed out " + ctx.PeerIP);
  ctx.Shutdown(IOHandler && IOHandler->Options.BidirectionalShutdown);
  if (connected && OnDisconnect) {
    try {
      OnDisconnect(ctx);
    } catch (...) {
      // a failing event must not take the connection thread down
    }
  }
}

}  // namespace zt
