#include "ZTTcpServer.h"

#include <openssl/err.h>
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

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
int64_t FreeDescriptors() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return errno == EMFILE || errno == ENFILE ? 0 : INT64_MAX;
  int64_t open = 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++open;
  ::closedir(d);
  // (The listing's own descriptor is closed again.)
  return static_cast<int64_t>(rl.rlim_cur) - (open - 1);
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

TIdContext::TIdContext(tcp::socket aSocket, SSL_CTX* aCtx) : fSocket(std::move(aSocket)) {
  fNative = fSocket.native_handle();
  boost::system::error_code ec;
  auto remote = fSocket.remote_endpoint(ec);
  if (!ec) {
    PeerIP = EndpointIP(remote);
    PeerPort = remote.port();
  }
  auto local = fSocket.local_endpoint(ec);
  if (!ec) {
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
  boost::system::error_code ec;
  fSocket.close(ec);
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
  boost::system::error_code ec;
  fSocket.shutdown(tcp::socket::shutdown_both, ec);
}

// ---- server

struct TIdTCPServer::TConn {
  std::shared_ptr<TIdContext> ctx;
  bool stranger = false;
  std::atomic<bool> done{false};
  std::list<std::shared_ptr<TConn>>::iterator self;  // its place in fConns
};

struct TIdTCPServer::TWorker {
  std::thread thread;
  std::condition_variable cv;
  std::shared_ptr<TConn> next;  // handed over by the accepting thread
  bool finished = false;        // the thread has left its loop
};

namespace {

// Bursts of short connections find a thread waiting; a quiet server lets its
// spare threads go.
constexpr auto kIdleWorkerTime = std::chrono::seconds(10);
constexpr size_t kMaxIdleWorkers = 64;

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

int TIdTCPServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(fLock);
  int n = 0;
  for (const auto& c : fConns)
    if (!c->done.load() && !c->stranger) ++n;
  return n;
}

int TIdTCPServer::StrangerCount() const {
  std::lock_guard<std::mutex> lock(fLock);
  int n = 0;
  for (const auto& c : fConns)
    if (!c->done.load() && c->stranger) ++n;
  return n;
}

std::vector<String> TIdTCPServer::ConnectionPeers() const {
  std::lock_guard<std::mutex> lock(fLock);
  std::vector<String> r;
  for (const auto& c : fConns)
    if (!c->done.load()) r.push_back(c->ctx->PeerIP + u":" + IntToStr(c->ctx->PeerPort));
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
  } catch (...) {
    fAcceptors.clear();
    for (auto& b : Bindings) b.Allocated = false;
    if (fWakeFd >= 0) ::close(fWakeFd);
    fWakeFd = -1;
    if (IOHandler) IOHandler->Done();
    throw;
  }
  fStopping.store(false);
  fActive.store(true);
  fWatchThread = std::thread([this] { WatchLoop(); });
  fAcceptThread = std::thread([this] { AcceptLoop(); });
  Status(u"Listening");
}

void TIdTCPServer::Stop() {
  if (!fActive.load()) return;
  fStopping.store(true);
  uint64_t one = 1;
  if (::write(fWakeFd, &one, sizeof one) < 0) {
    // the accept loop also wakes within its poll period
  }
  if (fAcceptThread.joinable()) fAcceptThread.join();
  fAcceptors.clear();
  {
    std::lock_guard<std::mutex> lock(fLock);
    for (auto& c : fConns) c->ctx->Disconnect();
  }
  fWatchCv.notify_all();
  if (fWatchThread.joinable()) fWatchThread.join();
  std::list<std::unique_ptr<TWorker>> workers;
  {
    std::lock_guard<std::mutex> lock(fLock);
    for (auto* w : fIdle) w->cv.notify_all();
    workers.swap(fWorkers);
  }
  for (auto& w : workers)
    if (w->thread.joinable()) w->thread.join();
  ::close(fWakeFd);
  fWakeFd = -1;
  for (auto& b : Bindings) b.Allocated = false;
  if (IOHandler) IOHandler->Done();
  fActive.store(false);
  Status(u"Stopped");
}

void TIdTCPServer::AcceptLoop() {
  std::vector<pollfd> fds;
  for (auto& a : fAcceptors) fds.push_back({a->native_handle(), POLLIN, 0});
  fds.push_back({fWakeFd, POLLIN, 0});
  while (!fStopping.load()) {
    for (auto& p : fds) p.revents = 0;
    if (::poll(fds.data(), fds.size(), 500) < 0) continue;
    if (fStopping.load()) break;
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      for (;;) {
        // Pending connections wait in the backlog until descriptors are free.
        if (DescriptorReserve > 0 && FreeDescriptors() < DescriptorReserve) {
          Status(u"Descriptor reserve reached");
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          break;
        }
        boost::system::error_code ec;
        tcp::socket sock = fAcceptors[i]->accept(ec);
        if (ec) {
          // Out of descriptors (or memory) the pending connection stays
          // readable: pause instead of spinning until one is free.
          if (ec != net::error::would_block && ec != net::error::try_again)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          break;
        }
        const bool stranger = IsStranger(sock);
        if (stranger) {
          if (StrangerCount() >= MaxStrangerConnections) {
            Status(u"Stranger limit reached");
            sock.shutdown(tcp::socket::shutdown_both, ec);
            sock.close(ec);
            continue;
          }
        } else if (MaxConnections > 0 && ConnectionCount() >= MaxConnections) {
          Status(u"Connection limit reached");
          DoMaxConnectionsReached();
          sock.shutdown(tcp::socket::shutdown_both, ec);
          sock.close(ec);
          continue;
        }
        // Answers are written whole; Nagle's wait for an ACK only delays them.
        sock.set_option(tcp::no_delay(true), ec);
        // Nothing that fails for one connection (a port query that raises,
        // no thread to spare) may end the accepting thread: that connection
        // is dropped (its socket closes with it) and the server goes on.
        try {
          auto c = std::make_shared<TConn>();
          bool tls = IOHandler && DoQuerySSLPort(Bindings[i].Port);
          c->ctx = std::make_shared<TIdContext>(std::move(sock), tls ? IOHandler->Context() : nullptr);
          c->stranger = stranger;
          c->ctx->fHeaderTimeoutMS = HeaderTimeoutMS;
          if (stranger) {
            c->ctx->fTimeoutCapMS = std::max<uint32_t>(1, std::min(HeaderTimeoutMS, StrangerTimeoutMS));
            c->ctx->fHeaderTimeoutMS = c->ctx->fTimeoutCapMS;
          }
          c->ctx->AwaitRequestHeader();
          StartConnection(std::move(c));
        } catch (...) {
          Status(u"Connection dropped");
        }
      }
    }
  }
}

bool TIdTCPServer::IsStranger(const tcp::socket& aSocket) const {
  if (!OnQueryClientKnown) return false;
  boost::system::error_code ec;
  const auto remote = aSocket.remote_endpoint(ec);
  if (ec) return true;
  try {
    return !OnQueryClientKnown(EndpointIP(remote));
  } catch (...) {
    return true;
  }
}

void TIdTCPServer::WatchLoop() {
  std::unique_lock<std::mutex> lock(fLock);
  while (!fStopping.load()) {
    fWatchCv.wait_for(lock, std::chrono::milliseconds(50));
    uint64_t now = GetTickCount64();
    for (auto& c : fConns) {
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

void TIdTCPServer::RunConnection(const std::shared_ptr<TConn>& c) {
  TIdContext& ctx = *c->ctx;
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
  c->done.store(true);
}

// Under fLock: a waiting thread takes the connection, else a new one starts.
void TIdTCPServer::StartConnection(std::shared_ptr<TConn> c) {
  std::lock_guard<std::mutex> lock(fLock);
  fConns.push_back(c);
  c->self = std::prev(fConns.end());
  if (!fIdle.empty()) {
    TWorker* w = fIdle.back();
    fIdle.pop_back();
    w->next = std::move(c);
    w->cv.notify_one();
    return;
  }
  try {
    fWorkers.push_back(std::make_unique<TWorker>());
    TWorker* w = fWorkers.back().get();
    try {
      w->thread = std::thread([this, w, c] { WorkerLoop(*w, c); });
    } catch (...) {
      fWorkers.pop_back();
      throw;
    }
  } catch (...) {
    fConns.erase(c->self);
    throw;
  }
}

void TIdTCPServer::WorkerLoop(TWorker& w, std::shared_ptr<TConn> c) {
  std::unique_lock<std::mutex> lock(fLock, std::defer_lock);
  for (;;) {
    RunConnection(c);
    lock.lock();
    fConns.erase(c->self);
    lock.unlock();
    // Once out of the list nothing else reaches the connection: its socket
    // closes here, outside the lock.
    c.reset();
    lock.lock();
    if (fStopping.load() || fIdle.size() >= kMaxIdleWorkers) break;
    fIdle.push_back(&w);
    w.cv.wait_for(lock, kIdleWorkerTime, [&] { return w.next || fStopping.load(); });
    if (!w.next) {
      fIdle.erase(std::find(fIdle.begin(), fIdle.end(), &w));
      break;
    }
    c = std::move(w.next);
    lock.unlock();
  }
  w.finished = true;
  lock.unlock();
  fWatchCv.notify_all();
}

}  // namespace zt
