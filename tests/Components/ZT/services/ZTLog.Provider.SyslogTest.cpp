/*
 * Tests TLogProviderSysLog, TSysLogMsgZT and the debug provider. Each syslog test gets a UDP
 * receiver on a system-chosen loopback port, points the provider at it and sends records through
 * Line. It then checks the received datagram: the RFC 5424 header, the severity by error number,
 * the content encoding and the format options. A tick source that the test controls drives the
 * one-minute pause after a failed send. The message tests build RFC 3164 and RFC 5424 text and
 * truncation directly, and the last test captures what the debug provider writes to standard
 * error.
 */
#include "ZTLog.Provider.Syslog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


#include "ZTLog.Provider.Debug.h"
#include "ZTSysLogMsg.h"
#include "ZTSysUtils.h"

namespace zt {
namespace {

// A UDP socket of the test on 127.0.0.1 that receives the datagrams.
class UdpReceiver {
 public:
  UdpReceiver() {
    // Port 0 lets the system pick a free port, which getsockname reads back into fPort.
    fFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fFd, reinterpret_cast<sockaddr*>(&a), &len);
    fPort = ntohs(a.sin_port);
  }
  ~UdpReceiver() { ::close(fFd); }
  uint16_t Port() const { return fPort; }
  // The next datagram, or nullopt when none comes within aWaitMs.
  std::optional<std::string> Receive(int aWaitMs = 3000) {
    pollfd p{fFd, POLLIN, 0};
    if (::poll(&p, 1, aWaitMs) != 1) return std::nullopt;
    // 70000 bytes hold any UDP datagram whole, so recv never cuts one short.
    char buf[70000];
    const ssize_t n = ::recv(fFd, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }

 private:
  int fFd = -1;
  uint16_t fPort = 0;
};

std::string HostName() {
  char b[256] = {};
  ::gethostname(b, sizeof b - 1);
  return b;
}

class SyslogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Level 9 lets every line through to the receiver.
    log.SetHostAddress(u"127.0.0.1:" + IntToStr(rx.Port()));
    log.LogSettingsProvider().SetLogLevelProvider(9);
  }
  void Line(const String& text, int32_t nr = 0) {
    TLogData R;
    R.SetErrorNr(nr);
    R.LD_LogFromLogLevel = LogLevelNormal;
    R.LD_Text = text;
    TLogDataRTBase T0;
    log.LogData(R, T0);
  }
  std::string Tail(const std::string& text) {
    // The expected end of an RFC 5424 line: host name, the executable path as app name, process
    // id, '-' for message id and structured data, then the text.
    return " " + HostName() + " " + StringToUTF8(GetExeFileName()) + " " + std::to_string(::getpid()) + " - - " + text;
  }
  UdpReceiver rx;
  TLogProviderSysLog log;
};

// Every run of digits as one "N" (the time, the process id), so datagrams
// with times compare whole.
std::string DigitRuns(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      if (r.empty() || r.back() != 'N') r += 'N';
    } else {
      r += s[i];
    }
  }
  return r;
}

TEST_F(SyslogTest, OrdinaryLineIsOneRfc5424Datagram) {
  Line(u"hello board");
  auto d = rx.Receive();
  ASSERT_TRUE(d);
  // DigitRuns on both sides makes time and pid digits compare equal whatever their values, so only
  // the layout and the text are checked.
  EXPECT_EQ(DigitRuns(*d), DigitRuns("<14>1 2026-01-02T03:04:05Z" + Tail("hello board"))) << *d;
}

TEST_F(SyslogTest, ErrorLineHasSeverityThree) {
  Line(u"failed", 101);
  auto d = rx.Receive();
  ASSERT_TRUE(d);
  // <11> is facility 1 × 8 + severity 3.
  EXPECT_EQ(d->substr(0, 6), "<11>1 ");
  EXPECT_EQ(DigitRuns(*d), DigitRuns("<11>1 2026-01-02T03:04:05Z" + Tail("failed"))) << *d;
}

struct EncCase {
  const char* name;
  TSysLogEncoding enc;
  std::string bytes;
};

class SyslogEncodingTest : public SyslogTest, public ::testing::WithParamInterface<EncCase> {};

TEST_P(SyslogEncodingTest, ContentBytes) {
  // Only the content bytes at the end of the datagram depend on the encoding.
  log.SysLogEncoding = GetParam().enc;
  Line(u"kůň");
  auto d = rx.Receive();
  ASSERT_TRUE(d);
  ASSERT_GE(d->size(), GetParam().bytes.size());
  EXPECT_EQ(d->substr(d->size() - GetParam().bytes.size()), GetParam().bytes);
}

// UTF-8 takes two bytes per accented letter and Windows-1250 one. OS-default and unknown give the
// same bytes here, unicode gives UTF-16LE pairs, and 8bit puts '?' for each non-ASCII letter.
INSTANTIATE_TEST_SUITE_P(Table, SyslogEncodingTest,
                         ::testing::Values(EncCase{"utf8", sleUTF8, "k\xC5\xAF\xC5\x88"},
                                           EncCase{"cp1250", sleCP1250, "k\xF9\xF2"},
                                           EncCase{"osdefault", sleOSDefault, "k\xF9\xF2"},
                                           EncCase{"unknown", sleUnknown, "k\xF9\xF2"},
                                           EncCase{"unicode", sleUnicode, std::string("k\0o\x01H\x01", 6)},
                                           EncCase{"eightbit", sle8bit, "k??"}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(SyslogTest, FullTextAndDeltaPrefix) {
  // The yyyy format gives the year column that FullText puts into the content.
  log.ChangeLogFmt([](TLogFmt& f) { f.DateTimeFormat = u"yyyy"; });
  // The unknown name 'x' is passed over. FullText adds the year and the delta before the text,
  // while deltaprefix adds only the delta.
  log.SysLogOptions = SysLogOptionsFromText(u"x, FullText");
  Line(u"abc");
  auto d = rx.Receive();
  ASSERT_TRUE(d);
  EXPECT_EQ(DigitRuns(d->substr(d->find(" - - "))), " - - N N abc") << *d;
  log.SysLogOptions = SysLogOptionsFromText(u"deltaprefix");
  Line(u"def");
  d = rx.Receive();
  ASSERT_TRUE(d);
  EXPECT_EQ(DigitRuns(d->substr(d->find(" - - "))), " - - N def") << *d;
}

TEST_F(SyslogTest, FailedSendPausesForAMinute) {
  uint64_t tick = 1000;
  // TickSource replaces the clock so the pause can be stepped exactly.
  log.TickSource = [&] { return tick; };
  // Too large for one UDP datagram: the send fails.
  Line(String(70000, u'x'));
  // The pause ends 60000 after the failing tick: 1000 + 60000 = 61000.
  EXPECT_EQ(log.RT_disableduntil(), 61000u);
  EXPECT_FALSE(rx.Receive(200));
  tick = 60999;
  // One tick before the end, the line is dropped without being sent.
  Line(u"dropped");
  EXPECT_FALSE(rx.Receive(200));
  tick = 61000;
  // At exactly 61000 the send is tried again, and its success clears the pause to 0.
  Line(u"sent again");
  auto d = rx.Receive();
  ASSERT_TRUE(d);
  EXPECT_NE(d->find("sent again"), std::string::npos);
  EXPECT_EQ(log.RT_disableduntil(), 0u);
}

TEST_F(SyslogTest, NewTargetEndsThePause) {
  uint64_t tick = 1000;
  log.TickSource = [&] { return tick; };
  Line(String(70000, u'x'));
  ASSERT_NE(log.RT_disableduntil(), 0u);
  // Setting the target again clears the pause even though the clock has not moved.
  log.SetHostAddress(u"127.0.0.1:" + IntToStr(rx.Port()));
  Line(u"after");
  EXPECT_TRUE(rx.Receive());
}

TEST(SyslogTargetTest, DefaultPort) {
  TLogProviderSysLog log;
  // Before any host is set the port is 0. A host without a port gets 514, and an empty host means
  // 127.0.0.1.
  EXPECT_EQ(log.RT_Port(), 0);
  log.SetHostAddress(u"10.1.2.3");
  EXPECT_EQ(log.RT_Host(), u"10.1.2.3");
  EXPECT_EQ(log.RT_Port(), 514);
  log.SetHostAddress(u"10.1.2.3:1514");
  EXPECT_EQ(log.RT_Port(), 1514);
  log.SetHostAddress(u"");
  EXPECT_EQ(log.RT_Host(), u"127.0.0.1");
}

TEST(SysLogMsgTest, Rfc3164Time) {
  TSysLogMsgZT m;
  m.TimeStamp = EncodeDateTime(2026, 3, 5, 9, 7, 3, 0);
  m.HostName = u"h";
  m.AppName = u"app";
  m.Content = u"c";
  // RFC 3164 form: <PRI> from facility 0 and severity 0, the month name, the day padded to two
  // characters with a space, the time, host, app and ': '.
  EXPECT_EQ(m.BuildMessage(), u"<0>Mar  5 09:07:03 h app: c");
  m.ProcID = u"12";
  m.Facility = 1;
  m.Severity = 6;
  m.TimeStamp = EncodeDateTime(2026, 12, 25, 23, 0, 0, 0);
  // Facility 1 and severity 6 give PRI 14, and the process id goes in brackets after the app name.
  EXPECT_EQ(m.BuildMessage(), u"<14>Dec 25 23:00:00 h app[12]: c");
}

TEST(SysLogMsgTest, Rfc5424DashesAndUtc) {
  TSysLogMsgZT m;
  m.Protocol = spRFC5424;
  m.TimeIsUTC = true;
  m.TimeStamp = EncodeDateTime(2026, 3, 5, 9, 7, 3, 0);
  m.Content = u"c";
  const String s = m.BuildMessage();
  // RFC 5424 writes '-' for each empty host, app, process id, message id and structured-data
  // field, and UTC time ends in Z.
  EXPECT_EQ(s, u"<0>1 2026-03-05T09:07:03Z - - - - - c");
}

TEST(SysLogMsgTest, TruncationEndsInDots) {
  TSysLogMsgZT m;
  m.Protocol = spRFC5424;
  m.MaxBytes = 60;
  m.Content = String(100, u'a');
  const TBytes b = m.EncodeToBytesSysLogEnc(sleUTF8);
  const std::string s(b.begin(), b.end());
  // 100 content bytes don't fit in 60, so the message is cut to exactly 60 bytes, the last three
  // being dots.
  EXPECT_EQ(s.size(), 60u);
  EXPECT_EQ(s.substr(s.size() - 3), "...");
  m.Content = u"short";
  const TBytes b2 = m.EncodeToBytesSysLogEnc(sleUTF8);
  EXPECT_EQ(std::string(b2.end() - 5, b2.end()), "short");
  m.MaxBytes = 5;  // not even the header fits: the header alone
  EXPECT_EQ(m.EncodeToBytesSysLogEnc(sleUTF8), TextToBytesEnc(m.BuildHeader(), TEncoding::UTF8(), false));
}

TEST(SysLogMsgTest, EncodingNames) {
  // An empty name yields sleUnknown, names match regardless of case, and an unknown name returns
  // the given default.
  EXPECT_EQ(SysLogEncodingFromName(u"", sleOSDefault), sleUnknown);
  EXPECT_EQ(SysLogEncodingFromName(u"UTF8", sleOSDefault), sleUTF8);
  EXPECT_EQ(SysLogEncodingFromName(u"8bit", sleOSDefault), sle8bit);
  EXPECT_EQ(SysLogEncodingFromName(u"latin2", sleOSDefault), sleOSDefault);
}

TEST(DebugProviderTest, LineGoesToStandardError) {
  TLogProviderDebug d;
  d.ChangeLogFmt([](TLogFmt& f) { f.DateTimeFormat.clear(); f.DeltaTimeFormat.clear(); });
  testing::internal::CaptureStderr();
  d.LogEasy(u"", u"to the debugger", 0);
  // The debug provider ends the line with LF, not CRLF.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to the debugger\n");
}

}  // namespace
}  // namespace zt
