// A scripted HTTP peer for client suites, plain or TLS, on 127.0.0.1.
#pragma once
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "HttpTestClient.h"
#include "NetTestCerts.h"

namespace zt::test {

// A scripted peer on 127.0.0.1: it accepts connections one after another
// and, per mode, says nothing, completes TLS and says nothing, or reads one
// request and sends the given answer. An answer may go on without end:
// arepeat is then sent again and again (after apausems each time) until the
// client goes. Everything it receives after the handshake is kept.
class StubServer {
 public:
  enum Mode { SilentTcp, Silent, Answer };

  StubServer(Mode amode, bool atls, const TestCert* acert, std::string aanswer = std::string(),
             std::string arepeat = std::string(), int apausems = 0)
      : fMode(amode), fTls(atls), fAnswer(std::move(aanswer)), fRepeat(std::move(arepeat)), fPauseMs(apausems) {
    // OpenSSL writes to the socket without MSG_NOSIGNAL; a client that has
    // gone must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    fListen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fListen, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    ::listen(fListen, 8);
    if (fTls) {
      fCtx = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(fCtx, acert->cert.get());
      SSL_CTX_use_PrivateKey(fCtx, acert->key.key.get());
    }
    fThread = std::thread([this] { Loop(); });
  }
  ~StubServer() {
    fStop = true;
    ::shutdown(fListen, SHUT_RDWR);
    fThread.join();
    ::close(fListen);
    if (fCtx) SSL_CTX_free(fCtx);
  }

  std::string Received() {
    std::lock_guard l(fLock);
    return fReceived;
  }
  int Handshakes() const { return fHandshakes; }
  // While held, an accepted connection waits before its handshake.
  void Hold() { fHold = true; }
  void Release() { fHold = false; }
  // Bytes sent after the answer's first part.
  uint64_t Repeated() const { return fRepeated; }
  int Connections() const { return fConnections; }
  // Connections whose serving has ended.
  int Served() const { return fServed; }
  // Waits up to 10 s for n connections to have ended.
  bool WaitServed(int n) {
    for (int i = 0; i < 1000 && fServed < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fServed >= n;
  }

  uint16_t port = 0;

 private:
  void Loop() {
    while (!fStop) {
      int fd = ::accept(fListen, nullptr, nullptr);
      if (fd < 0) return;
      ++fConnections;
      timeval tv{0, 50000};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      Serve(fd);
      ::close(fd);
      ++fServed;
    }
  }

  // -1: the peer is gone; 0: nothing yet.
  int ReadSome(SSL* ssl, int fd, char* buf, int size) {
    errno = 0;
    int n = ssl ? SSL_read(ssl, buf, size) : static_cast<int>(::recv(fd, buf, static_cast<size_t>(size), 0));
    if (n > 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (ssl) ERR_clear_error();
      return 0;
    }
    return -1;
  }

  void Serve(int fd) {
    SSL* ssl = nullptr;
    if (fMode == SilentTcp) {
      char buf[4096];
      while (!fStop && ReadSome(nullptr, fd, buf, sizeof buf) >= 0) {
      }
      return;
    }
    while (fHold && !fStop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (fTls) {
      timeval tv{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ssl = SSL_new(fCtx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        ERR_clear_error();
        SSL_free(ssl);
        return;
      }
      ++fHandshakes;
      timeval shortTv{0, 50000};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &shortTv, sizeof shortTv);
    }
    std::string got;
    char buf[4096];
    while (!fStop) {
      int n = ReadSome(ssl, fd, buf, sizeof buf);
      if (n < 0) break;
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
        std::lock_guard l(fLock);
        fReceived.append(buf, static_cast<size_t>(n));
      }
      if (fMode == Answer && Complete(got)) {
        SendAll(ssl, fd, fAnswer);
        if (!fRepeat.empty()) Repeat(ssl, fd);
        break;
      }
    }
    if (ssl) {
      SSL_shutdown(ssl);
      ERR_clear_error();
      SSL_free(ssl);
    }
  }

  // False when the client is gone.
  bool SendAll(SSL* ssl, int fd, const std::string& abytes) {
    size_t done = 0;
    while (done < abytes.size() && !fStop) {
      errno = 0;
      const int left = static_cast<int>(abytes.size() - done);
      const int n = ssl ? SSL_write(ssl, abytes.data() + done, left)
                        : static_cast<int>(::send(fd, abytes.data() + done, static_cast<size_t>(left), MSG_NOSIGNAL));
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      // A full send buffer: the same bytes again (OpenSSL wants that).
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (ssl) ERR_clear_error();
        continue;
      }
      return false;
    }
    return done == abytes.size();
  }

  void Repeat(SSL* ssl, int fd) {
    timeval tv{0, 50000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Without a pause the bytes go in large blocks, as fast as the client takes them.
    std::string block = fRepeat;
    while (fPauseMs == 0 && block.size() < 16384) block += fRepeat;
    while (!fStop && SendAll(ssl, fd, block)) {
      fRepeated += block.size();
      if (fPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fPauseMs));
    }
  }

  static bool Complete(const std::string& got) {
    size_t end = got.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    auto a = test::ParseAnswer("HTTP/1.1 200 X\r\n" + got.substr(got.find("\r\n") + 2));
    size_t need = a.Has("content-length") ? std::stoul(a.Header("content-length")) : 0;
    return got.size() - end - 4 >= need;
  }

  Mode fMode;
  bool fTls;
  std::string fAnswer;
  std::string fRepeat;
  int fPauseMs = 0;
  int fListen = -1;
  SSL_CTX* fCtx = nullptr;
  std::thread fThread;
  std::atomic<bool> fStop{false};
  std::atomic<bool> fHold{false};
  std::atomic<uint64_t> fRepeated{0};
  std::atomic<int> fHandshakes{0};
  std::atomic<int> fConnections{0};
  std::atomic<int> fServed{0};
  std::mutex fLock;
  std::string fReceived;
};

}  // namespace zt::test
