// Raw HTTP clients for the server suites: plain sockets and OpenSSL, so that
// every byte sent and received is the test's own.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <random>
#include <string>

namespace zt::test {

inline std::string LowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// One answer taken apart.
struct HttpAnswer {
  int status = 0;  // 0: no complete answer
  std::string reason;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string raw;   // every byte read
  std::string rest;  // bytes after the answer
  bool complete = false;
  bool Has(const std::string& name) const { return headers.count(LowerAscii(name)) > 0; }
  std::string Header(const std::string& name) const {
    auto it = headers.find(LowerAscii(name));
    return it == headers.end() ? std::string() : it->second;
  }
};

// The code of the status line at the start of raw; -2 when raw does not
// start with an HTTP/1.1 status line (the servers answer nothing else).
inline int StatusLineCode(const std::string& raw) {
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || raw.size() < 12) return -2;
  int code = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (raw[i] < '0' || raw[i] > '9') return -2;
    code = code * 10 + (raw[i] - '0');
  }
  return code;
}

// Takes apart the first answer in raw. Its body runs to Content-Length, or
// to the end without one (an answer to HEAD has none). An answer that is not
// HTTP, or whose body falls short of its Content-Length, is not complete and
// has status 0.
inline HttpAnswer ParseAnswer(const std::string& raw, bool aHead = false) {
  HttpAnswer a;
  a.raw = raw;
  const size_t end = raw.find("\r\n\r\n");
  const int code = StatusLineCode(raw);
  if (code < 0 || end == std::string::npos) return a;
  const size_t lineEnd = raw.find("\r\n");
  const std::string line = raw.substr(0, lineEnd);
  a.reason = line.size() > 13 ? line.substr(13) : "";
  size_t pos = lineEnd + 2;
  while (pos < end) {
    const size_t e = raw.find("\r\n", pos);
    const std::string h = raw.substr(pos, e - pos);
    const size_t colon = h.find(':');
    std::string v = colon == std::string::npos ? std::string() : h.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    a.headers.emplace(LowerAscii(h.substr(0, colon)), v);
    pos = e + 2;
  }
  const size_t bodyStart = end + 4;
  size_t bodyEnd = raw.size();
  if (aHead) {
    bodyEnd = bodyStart;
  } else if (a.Has("content-length")) {
    const size_t n = std::stoul(a.Header("content-length"));
    if (raw.size() - bodyStart < n) return a;
    bodyEnd = bodyStart + n;
  }
  a.body = raw.substr(bodyStart, bodyEnd - bodyStart);
  a.rest = raw.substr(bodyEnd);
  a.status = code;
  a.complete = true;
  return a;
}

// A port that no socket uses now, for a server the test starts next. It lies
// below the kernel's range for outgoing connections: a port from that range
// can be taken by any client's connection before the server binds it, which
// made busy test runs fail with "address already in use". Another test can
// still bind it first: start servers through StartOnFreePort. (31000 to
// 31999 are left to the board servers that the end-to-end tests run under
// systemd, one test at a time.)
inline uint16_t FreePort(int type = SOCK_STREAM) {
  static std::mt19937 pick(static_cast<uint32_t>(::getpid()) ^
                           static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> range(20000, 30999);
  for (;;) {
    const uint16_t port = static_cast<uint16_t>(range(pick));
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
}

// Whether a failure's text says that the port was taken.
inline bool PortTakenText(const std::string& atext) {
  return atext.find("Address already in use") != std::string::npos;
}

// Starts a server on a port found free: astart(port) answers false when the
// server could not bind it because another program took it since it was
// found free (PortTakenText of its failure), and another port is tried; any
// other outcome is the caller's to check. The port the server runs on; 0
// when every try found its port taken.
template <class F>
uint16_t StartOnFreePort(F&& astart, int atype = SOCK_STREAM) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const uint16_t port = FreePort(atype);
    if (astart(port)) return port;
  }
  return 0;
}

// A port on which connections are refused for as long as this is held: a
// socket bound to it, of every address, that does not listen. Without
// SO_REUSEADDR on it no other socket can bind the port meanwhile.
class RefusingPort {
 public:
  RefusingPort() {
    fFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    if (::bind(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fFd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~RefusingPort() { ::close(fFd); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  uint16_t port = 0;

 private:
  int fFd = -1;
};

// A plain TCP connection to 127.0.0.1 (::1 with aIPv6) whose reads give up
// after 10 s; -1 when nothing answers.
inline int ConnectTcp(uint16_t port, bool aIPv6 = false) {
  int fd = ::socket(aIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in6 a6{};
  a6.sin6_family = AF_INET6;
  a6.sin6_port = htons(port);
  a6.sin6_addr = in6addr_loopback;
  const int r = aIPv6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&a6), sizeof a6)
                      : ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (r != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

class HttpConn {
 public:
  HttpConn(uint16_t port, bool tls) {
    fd = ConnectTcp(port);
    if (fd < 0) return;
    if (!tls) {
      ok = true;
      return;
    }
    ctx = SSL_CTX_new(TLS_client_method());
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    ok = SSL_connect(ssl) == 1;
    ERR_clear_error();
  }
  ~HttpConn() { Close(); }
  HttpConn(const HttpConn&) = delete;
  HttpConn& operator=(const HttpConn&) = delete;

  void Close() {
    if (ssl) SSL_free(ssl);
    ssl = nullptr;
    if (ctx) SSL_CTX_free(ctx);
    ctx = nullptr;
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool Send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      int n = ssl ? SSL_write(ssl, data.data() + done, static_cast<int>(std::min<size_t>(data.size() - done, 1 << 20)))
                  : static_cast<int>(::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Some bytes, or "" at the end of the connection (or after aWaitMs).
  std::string ReadSome(int aWaitMs = 10000) {
    if (!ssl || SSL_pending(ssl) == 0) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, aWaitMs) <= 0) return {};
    }
    char buf[16384];
    int n = ssl ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(::recv(fd, buf, sizeof buf, 0));
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
  }
  // Everything until the server closes.
  std::string ReadAll() {
    std::string out;
    for (;;) {
      std::string s = ReadSome();
      if (s.empty()) return out;
      out += s;
    }
  }
  // One complete answer, without waiting for the close; bytes after it are
  // kept for the next call (pipelined answers).
  HttpAnswer ReadAnswer(bool aHead = false) {
    std::string raw = std::move(pending);
    pending.clear();
    for (;;) {
      if (raw.find("\r\n\r\n") != std::string::npos) {
        HttpAnswer a = ParseAnswer(raw, aHead);
        if (a.complete) {
          pending = a.rest;
          return a;
        }
      }
      std::string s = ReadSome();
      if (s.empty()) return ParseAnswer(raw, aHead);
      raw += s;
    }
  }
  // One request, and its answer read until the server closes.
  HttpAnswer Exchange(const std::string& request) {
    if (!ok || !Send(request)) return {};
    return ParseAnswer(ReadAll(), request.rfind("HEAD ", 0) == 0);
  }
  // The server closes the connection within aWaitMs without sending a byte.
  bool ClosedSilently(int aWaitMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, aWaitMs) <= 0) return false;
    char b[16];
    return ::recv(fd, b, sizeof b, 0) <= 0;
  }
  // The server ends the connection within aWaitMs.
  bool ClosedWithin(int aWaitMs) {
    // Non-blocking, so that TLS records without data (tickets) do not block.
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool closed = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aWaitMs);
    while (!closed && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      if (ssl) {
        int n = SSL_read(ssl, buf, sizeof buf);
        closed = n <= 0 && SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ;
        ERR_clear_error();
      } else {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        closed = n == 0 || (n < 0 && errno != EAGAIN);
      }
    }
    fcntl(fd, F_SETFL, flags);
    return closed;
  }

  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  bool ok = false;
  std::string pending;  // read beyond the last answer
};

// One request on a new connection; the answer read until the server closes.
inline HttpAnswer Exchange(uint16_t port, bool tls, const std::string& request) {
  HttpConn c(port, tls);
  return c.Exchange(request);
}

}  // namespace zt::test
