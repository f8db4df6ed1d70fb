/*
 * Sends log lines as RFC 5424 syslog datagrams. SetHostAddress stores the target under
 * fTargetLock. WriteLogLine builds a message from the record and sends it through
 * TSysLogUdpSender, which resolves the host on every send and reuses one socket per address
 * family. A send that throws starts a pause until the current tick plus PauseAfterFailureMs, and
 * lines in that time are dropped. Setting a new address ends the pause.
 */
#include "ZTLog.Provider.Syslog.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTUriBase.h"

namespace zt {

namespace {
ZT_DECLARE_EXCEPTION(ESysLogSendError, Exception);
}  // namespace

// Sends single datagrams; one unconnected socket per address family.
class TSysLogUdpSender {
 public:
  ~TSysLogUdpSender() {
    if (fFd4 >= 0) ::close(fFd4);
    if (fFd6 >= 0) ::close(fFd6);
  }
  void Send(const String& aHost, uint16_t aPort, const TBytes& aData) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo* res = nullptr;
    const std::string host = StringToUTF8(aHost);
    const std::string port = std::to_string(aPort);
    // The name is resolved on each send, and only the first result is used.
    if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0 || !res)
      throw ESysLogSendError(u"Cannot resolve " + aHost + u": " + UTF8ToString(::gai_strerror(rc)));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(res, &::freeaddrinfo);
    // The first result's family picks the socket. Any family other than AF_INET6 uses the IPv4
    // slot, and the socket is opened once and kept.
    int& fd = res->ai_family == AF_INET6 ? fFd6 : fFd4;
    if (fd < 0) fd = ::socket(res->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ESysLogSendError(u"Cannot open a UDP socket: " + UTF8ToString(std::strerror(errno)));
    const ssize_t n = ::sendto(fd, aData.data(), aData.size(), MSG_NOSIGNAL, res->ai_addr, res->ai_addrlen);
    // A short send counts as a failure, just like an error.
    if (n < 0 || static_cast<size_t>(n) != aData.size())
      throw ESysLogSendError(u"Cannot send to " + aHost + u": " + UTF8ToString(std::strerror(errno)));
  }

 private:
  int fFd4 = -1;
  int fFd6 = -1;
};

namespace {

String LocalHostName() {
  char buf[256] = {};
  // One byte is held back so the buffer always ends with its zero, even if the name is truncated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return u"";
  return UTF8ToString(buf);
}

// Splits on commas, trims each piece and compares without case: "FullText , deltaprefix" matches
// both items. The last piece is checked when no comma is left.
bool InCommaList(const String& aText, const String& aItem) {
  String rest = aText;
  for (;;) {
    const size_t p = rest.find(u',');
    if (SameText(Trim(rest.substr(0, p)), aItem)) return true;
    if (p == String::npos) return false;
    rest = rest.substr(p + 1);
  }
}

}  // namespace

TSysLogOptions SysLogOptionsFromText(const String& aText) {
  TSysLogOptions o;
  if (InCommaList(aText, u"fulltext")) o.Include(sloFullText);
  if (InCommaList(aText, u"deltaprefix")) o.Include(sloDeltaPrefix);
  return o;
}

TLogProviderSysLog::TLogProviderSysLog()
    : TLogProviderBase(lftFile),
      TickSource(&GetTickCount64Ex),
      fIdSysLog(std::make_unique<TSysLogUdpSender>()),
      fProcessName(GetExeFileName()),
      fProcessID(GetOwnProcessId()),
      fSysLogMsgHostName(LocalHostName()) {}

TLogProviderSysLog::~TLogProviderSysLog() = default;

void TLogProviderSysLog::SetHostAddress(const String& aValue) {
  std::lock_guard<std::mutex> g(fTargetLock);
  const int32_t port = HostAddressPortDef(aValue, 514);
  // The port defaults to 514, and a parsed port outside 1..65535 also falls back to 514. A missing
  // host becomes 127.0.0.1.
  fRT_Port = (port > 0 && port <= 65535) ? static_cast<uint16_t>(port) : 514;
  fRT_Host = HostAddressGetHost(aValue, u"127.0.0.1");
  // A new target ends any pause from an earlier failure.
  fRT_disableduntil.store(0);
}

String TLogProviderSysLog::RT_Host() const {
  std::lock_guard<std::mutex> g(fTargetLock);
  return fRT_Host;
}

uint16_t TLogProviderSysLog::RT_Port() const {
  std::lock_guard<std::mutex> g(fTargetLock);
  return fRT_Port;
}

void TLogProviderSysLog::WriteLogLine(const TLogData& R, TLogDataRT& T) {
  // An empty TickSource falls back to the system tick.
  const uint64_t now = TickSource ? TickSource() : GetTickCount64Ex();
  const uint64_t until = fRT_disableduntil.load();
  // Zero means no pause. Once the pause has passed, it is cleared and this line is sent.
  if (until != 0) {
    if (now < until) return;
    fRT_disableduntil.store(0);
  }
  String host;
  uint16_t port;
  {
    std::lock_guard<std::mutex> g(fTargetLock);
    host = fRT_Host;
    port = fRT_Port;
  }
  // The port stays 0 until SetHostAddress is called, so nothing is sent before then.
  if (host.empty() || port == 0) return;

  TSysLogMsgZT msg;
  msg.Protocol = spRFC5424;
  const TSysLogOptions opts = SysLogOptions.load();
  if (opts.Contains(sloFullText)) {
    msg.Content = T.LDRTO_FinalText;
  } else {
    msg.Content = R.LD_Text;
    // The delta prefix uses a copy of the format, taken under the provider's lock, and is added
    // only when a delta format is set.
    if (opts.Contains(sloDeltaPrefix)) {
      TLogFmt fmt;
      CopyLogFmt(fmt);
      if (!fmt.DeltaTimeFormat.empty())
        msg.Content = FormatSafe(fmt.DeltaTimeFormat, {TVarRec(static_cast<long long>(T.LDRTI_DeltaMs))}) +
                      fmt.DeltaSepar + msg.Content;
    }
  }
  msg.ProcID = IntToStr(static_cast<int64_t>(fProcessID));
  msg.AppName = fProcessName;
  msg.HostName = fSysLogMsgHostName;
  // These are the RFC 5424 codes: facility 1 is user-level, and severity 3 (error) or 6
  // (informational) follows the record.
  msg.Facility = 1;
  msg.Severity = R.IsErrorNotInfo() ? 3 : 6;
  msg.TimeStamp = Now();
  const TBytes bytes = msg.EncodeToBytesSysLogEnc(SysLogEncoding.load());
  try {
    // One lock covers the sender, so its two sockets are used by one thread at a time.
    std::lock_guard<std::mutex> g(fIdSysLogLock);
    fIdSysLog->Send(host, port, bytes);
  } catch (const Exception&) {
    // Only Exception and its descendants, such as ESysLogSendError, start the pause. The failed
    // line is dropped.
    fRT_disableduntil.store(now + PauseAfterFailureMs);
  }
}

}  // namespace zt
