// The platform's TCP server: listening bindings (IPv4, and IPv6 with
// v6-only), one thread per connection, an optional OpenSSL server IO handler,
// a connection limit applied at accept, and a time-out for connections on
// which no complete request header arrives. Peers that the owner does not
// know (not on its allow-list) are kept apart: a short time-out and a limit
// of their own, so that they can never crowd out its clients. The framework's server link
// drives it; handlers see a connection as a TIdContext.
//
// There is no accepting thread: the connection threads that wait take the
// next connection themselves (the kernel wakes one of them) and serve it, so
// a connection is never handed from one thread to another. The thread that
// takes the last place of waiting starts another one first.
#pragma once
#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ZTException.h"
#include "ZTObject.h"
#include "ZTString.h"

namespace zt {

// Exceptions of the platform's connections. Silent ones are never logged.
ZT_DECLARE_EXCEPTION(EIdException, Exception);
ZT_DECLARE_EXCEPTION(EIdSilentException, EIdException);
ZT_DECLARE_EXCEPTION(EIdConnClosedGracefully, EIdException);
ZT_DECLARE_EXCEPTION(EIdSocketError, EIdException);
ZT_DECLARE_EXCEPTION(EIdOpenSSLError, EIdException);
ZT_DECLARE_EXCEPTION(EIdOSSLUnderlyingCryptoError, EIdOpenSSLError);
ZT_DECLARE_EXCEPTION(EIdOSSLAcceptError, EIdOpenSSLError);
// The IO handler could not build its context (certificate, key, store).
ZT_DECLARE_EXCEPTION(EIdOSSLContextError, EIdOpenSSLError);

// The OpenSSL server IO handler: options, and the one SSL_CTX of a server.
class TIdOpenSSLIOHandlerServer : public TObject {
 public:
  TIdOpenSSLIOHandlerServer() = default;
  ~TIdOpenSSLIOHandlerServer() override;
  TIdOpenSSLIOHandlerServer(const TIdOpenSSLIOHandlerServer&) = delete;
  TIdOpenSSLIOHandlerServer& operator=(const TIdOpenSSLIOHandlerServer&) = delete;
  String ClassName() const override { return u"TIdOpenSSLIOHandlerServer"; }

  // Called for each certificate of the peer's chain: certificate, OpenSSL's
  // verdict, depth, OpenSSL's error; returns the verdict.
  using TVerifyPeerEvent = std::function<bool(X509* aCert, bool aOk, int aDepth, int aError)>;

  struct TOptions {
    String CertFile;
    String KeyFile;
    String RootCertFile;
    int TLSVersionMin = TLS1_2_VERSION;
    int TLSVersionMax = TLS1_3_VERSION;
    std::string CipherList;  // empty: OpenSSL's default
    bool VerifyPeer = false;
    bool FailIfNoPeerCert = false;
    bool VerifyClientOnce = false;
    bool BidirectionalShutdown = false;
    TVerifyPeerEvent OnVerifyPeer;
  } Options;

  // Builds the context (raises EIdOSSLContextError with the reason); the
  // server calls it when it starts listening.
  void Init();
  void Done();
  SSL_CTX* Context() const { return fCtx; }

 protected:
  // The platform's own set-up from the options; descendants add to it.
  virtual void InitContext(SSL_CTX* aCtx);

 private:
  SSL_CTX* fCtx = nullptr;
};

// An accepted socket as a blocking synchronous stream (what the TLS stream
// and Boost.Beast read and write through). It is not registered with any
// reactor: nothing waits on it asynchronously, and registering and
// unregistering cost two system calls per connection. Owns the descriptor.
class TIdSocketStream {
 public:
  using executor_type = boost::asio::io_context::executor_type;
  using lowest_layer_type = TIdSocketStream;

  TIdSocketStream(int aFd, executor_type aExecutor) : fFd(aFd), fExecutor(std::move(aExecutor)) {}
  ~TIdSocketStream() { Close(); }
  TIdSocketStream(TIdSocketStream&& aOther) noexcept : fFd(aOther.fFd), fExecutor(aOther.fExecutor) {
    aOther.fFd = -1;
  }
  TIdSocketStream(const TIdSocketStream&) = delete;
  TIdSocketStream& operator=(const TIdSocketStream&) = delete;

  int NativeHandle() const { return fFd; }
  void Close();
  executor_type get_executor() { return fExecutor; }
  lowest_layer_type& lowest_layer() { return *this; }

  // As a socket's: at least one byte, or end of stream (eof) or an error.
  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& b, boost::system::error_code& ec) {
    return Receive(FirstBuffer<boost::asio::mutable_buffer>(b), ec);
  }
  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& b, boost::system::error_code& ec) {
    return Send(FirstBuffer<boost::asio::const_buffer>(b), ec);
  }

 private:
  // One buffer per call is what the TLS stream and the HTTP reader pass.
  template <class Buffer, class Sequence>
  static Buffer FirstBuffer(const Sequence& aBuffers) {
    for (auto i = boost::asio::buffer_sequence_begin(aBuffers); i != boost::asio::buffer_sequence_end(aBuffers); ++i)
      if (Buffer b(*i); b.size() != 0) return b;
    return Buffer();
  }
  size_t Receive(boost::asio::mutable_buffer aBuffer, boost::system::error_code& ec);
  size_t Send(boost::asio::const_buffer aBuffer, boost::system::error_code& ec);

  int fFd;
  executor_type fExecutor;
};

// One accepted connection, as its handler sees it. Its read and write
// operations make it a synchronous stream for Boost.Beast.
class TIdContext {
 public:
  // The peer as accepting the socket gave it.
  TIdContext(TIdSocketStream&& aSocket, String aPeerIP, uint16_t aPeerPort, SSL_CTX* aCtx);
  ~TIdContext();
  TIdContext(const TIdContext&) = delete;
  TIdContext& operator=(const TIdContext&) = delete;

  String PeerIP;
  uint16_t PeerPort = 0;
  String BoundIP;
  uint16_t BoundPort = 0;
  bool IsTLS() const { return fSSL.has_value(); }

  // The request header is complete: its time-out stops while the request is
  // handled. AwaitRequestHeader starts it again for the next request.
  void RequestHeaderReceived() { fDeadlineTick.store(0); }
  void AwaitRequestHeader();
  bool TimedOut() const { return fTimedOut.load(); }
  // Ends the connection from any thread; blocked reads and writes return.
  void Disconnect();
  // Not ended by this side.
  bool Connected() const { return fNative >= 0 && !fDisconnected.load(); }
  // The peer has closed or reset the connection (asked of the socket, no
  // waiting; data not yet read does not count).
  bool PeerClosed() const;
  int NativeHandle() const { return fNative; }
  // Replaces the time-out for a complete request header (read time-out); a
  // stranger's never grows beyond the server's stranger time-out.
  void SetReadTimeout(uint32_t aMS) { fHeaderTimeoutMS = fTimeoutCapMS != 0 ? std::min(aMS, fTimeoutCapMS) : aMS; }
  // The peer is not one of the server's known clients.
  bool Stranger() const { return fTimeoutCapMS != 0; }
  // Ends this side's sending (with a TLS closing notice) and reads and drops
  // what the peer still sends, until it closes or aMaxMS pass, so that an
  // answer given before the request was read is not lost to a reset.
  void LingeringClose(uint32_t aMaxMS);

  // The user-data slot; not owned.
  TObject* Data = nullptr;

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& b, boost::system::error_code& ec) {
    return fSSL ? fSSL->read_some(b, ec) : fSocket.read_some(b, ec);
  }
  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& b) {
    boost::system::error_code ec;
    size_t n = read_some(b, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& b, boost::system::error_code& ec) {
    return fSSL ? fSSL->write_some(b, ec) : fSocket.write_some(b, ec);
  }
  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& b) {
    boost::system::error_code ec;
    size_t n = write_some(b, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  using executor_type = TIdSocketStream::executor_type;
  executor_type get_executor() { return fSocket.get_executor(); }

  // Plain helpers: bytes read (0 when the connection ended); all written.
  size_t Read(void* aBuffer, size_t aSize);
  bool WriteAll(const std::string& aData);

 private:
  friend class TIdTCPServer;
  void Handshake();  // raises EIdOSSLAcceptError
  void Shutdown(bool aBidirectional);

  TIdSocketStream fSocket;
  std::unique_ptr<boost::asio::ssl::context> fSslContext;
  std::optional<boost::asio::ssl::stream<TIdSocketStream&>> fSSL;
  std::atomic<uint64_t> fDeadlineTick{0};
  std::atomic<bool> fTimedOut{false};
  std::atomic<bool> fDisconnected{false};
  int fNative = -1;
  uint32_t fHeaderTimeoutMS = 30000;
  uint32_t fTimeoutCapMS = 0;  // a stranger's; 0: none
};

struct TIdSocketHandle {
  String IP;           // empty: any address of the family
  uint16_t Port = 0;   // after listening: the port actually bound
  int IPVersion = 4;   // 4 or 6
  bool Allocated = false;
};

class TIdTCPServer : public TObject {
 public:
  TIdTCPServer();
  ~TIdTCPServer() override;
  TIdTCPServer(const TIdTCPServer&) = delete;
  TIdTCPServer& operator=(const TIdTCPServer&) = delete;
  String ClassName() const override { return u"TIdTCPServer"; }

  using TContextEvent = std::function<void(TIdContext& aContext)>;
  using TExceptionEvent = std::function<void(TIdContext* aContext, const Exception& E)>;
  using TStatusEvent = std::function<void(const String& aText)>;

  uint16_t DefaultPort = 0;
  // Changed only while the server is inactive.
  std::vector<TIdSocketHandle> Bindings;
  TIdSocketHandle& AddBinding(const String& aIP, uint16_t aPort, int aIPVersion);
  // 0 or less: no limit; further connections are closed at accept. Counts
  // known clients only. May be changed while listening (the accepting
  // threads read it).
  std::atomic<int> MaxConnections{0};
  // Tells whether a peer address is one of the owner's clients; unset: every
  // peer is. Any other peer is a stranger: it never takes a place of
  // MaxConnections, has StrangerTimeoutMS for its request and its answer,
  // and beyond MaxStrangerConnections open at once it is closed at accept.
  // Set while inactive; called on the accepting threads, several at once.
  std::function<bool(const String& aPeerIP)> OnQueryClientKnown;
  int MaxStrangerConnections = 16;
  uint32_t StrangerTimeoutMS = 2000;
  // Accepting waits while fewer descriptors than this remain below the
  // process's limit, so that the rest of the process (other servers, logs,
  // data files) keeps some; 0: no reserve. It never holds back more than a
  // quarter of the limit. Set while inactive. Every descriptor of the
  // process counts, wherever it was opened.
  int DescriptorReserve = 0;
  // A connection is handed to a thread once its first bytes arrive, or, when
  // none do, about a second after it opened: a short request then wakes a
  // thread once instead of twice (for the connection, then for its bytes).
  // Set while inactive.
  bool DeferAccept = false;
  // Time for a connection to deliver a complete request header.
  uint32_t HeaderTimeoutMS = 30000;
  // Not owned; none: plain TCP.
  TIdOpenSSLIOHandlerServer* IOHandler = nullptr;

  // Raises on a binding that cannot listen (nothing then listens).
  void SetActive(bool aValue);
  bool Active() const { return fActive.load(); }
  // Open connections of known clients; StrangerCount: of strangers.
  int ConnectionCount() const;
  int StrangerCount() const;
  std::vector<String> ConnectionPeers() const;

  // Events run on the connection's thread; set them while inactive.
  TContextEvent OnConnect;
  TContextEvent OnExecute;  // called once; the connection ends when it returns
  TContextEvent OnDisconnect;
  TExceptionEvent OnException;
  TStatusEvent OnStatus;

  static bool IPv6Supported();

 protected:
  // With an IO handler: whether a connection accepted on the port uses TLS.
  virtual bool DoQuerySSLPort(uint16_t) { return true; }
  // A connection was closed at accept because of MaxConnections.
  virtual void DoMaxConnectionsReached() {}
  // Accepting has begun to wait for the descriptor reserve (aReserve
  // descriptors, as it stands under the limit); called once until accepting
  // goes on again, on an accepting thread.
  virtual void DoDescriptorReserveReached(int /*aReserve*/) {}

 private:
  struct TConn;
  struct TWorker;
  void Start();
  void Stop();
  void StartWorker(bool aRaise);
  void WorkerLoop(TWorker& w);
  // Waits for a connection and accepts it; none: this thread is to end.
  std::unique_ptr<TConn> AwaitConnection();
  std::unique_ptr<TConn> AcceptOn(uint32_t aListener);
  std::unique_ptr<TConn> NewConnection(int aFd, String aPeerIP, uint16_t aPeerPort, bool aStranger,
                                       uint32_t aListener);
  bool IsStranger(const String& aPeerIP) const;
  bool ReserveShort();
  // Takes a place of the connection's kind; false: over the limit.
  bool Admit(bool aStranger);
  void Rearm(uint32_t aListener);
  void Pause(int aMS);
  void WatchLoop();
  void RunConnection(TConn& c);
  void Status(const String& aText);

  std::atomic<bool> fActive{false};
  std::atomic<bool> fStopping{false};
  boost::asio::io_context fIo;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> fAcceptors;
  // The listening sockets (one-shot: a thread that is woken for one has it
  // to itself until it re-arms it) and the wake descriptor, which Stop makes
  // readable for every waiting thread.
  int fEpoll = -1;
  int fWakeFd = -1;
  std::thread fWatchThread;
  std::atomic<int> fKnownOpen{0};
  std::atomic<int> fStrangersOpen{0};
  // Threads waiting for a connection.
  std::atomic<int> fIdleWorkers{0};
  // The last look at the descriptor reserve: its tick, whether plenty were
  // left, and the connections accepted since.
  std::atomic<uint64_t> fReserveTick{0};
  std::atomic<bool> fReservePlenty{false};
  std::atomic<int> fAcceptedSinceReserve{0};
  // Accepting waits for the reserve; set by the thread that reports it.
  std::atomic<bool> fReserveHolding{false};
  mutable std::mutex fLock;
  std::condition_variable fWatchCv;
  // One thread per live connection; a thread whose connection ended waits a
  // while for the next one instead of ending (starting a thread costs more
  // than answering a small request). Guarded by fLock.
  std::list<std::unique_ptr<TWorker>> fWorkers;
};

}  // namespace zt
