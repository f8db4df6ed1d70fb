/*
 * Tests the setup functions that build the global log hub and its file, syslog and debug providers
 * from flags and a settings file, name the log file, and tear everything down. Each test writes
 * its ini into a temporary directory and calls SetupLogProviders or SetupLogFileName. It then
 * checks the providers through the global accessors. TearDown frees the hub and resets the stored
 * path and cache size, so the next test starts with no providers.
 */
#include "ZTLog.Init.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "ZTCompatibility.h"
#include "ZTTestSupport.h"
#include "ZTIniFilesBase.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

class LogInitTest : public ::testing::Test {
 protected:
  // A second setup reuses existing providers (see SecondSetupCreatesNoSecondProvider), so without
  // this teardown a test would inherit the previous test's hub, path and cache size.
  void TearDown() override {
    DoneLog(false);
    SetLogFilePath(u"", false);
    SetLogCacheSize(0);
  }
  // Writes the text as app.ini in the temp dir and opens it as a UTF-8 in-memory ini. The caller
  // owns the result and passes it to SetupLogProviders.
  std::unique_ptr<TMemIniFileZT> Ini(const std::string& text) {
    WriteBytes(tmp.file("app.ini"), text);
    return std::make_unique<TMemIniFileZT>(UTF8ToString(tmp.file("app.ini")), TEncoding::UTF8());
  }
  // The log goes to a Log subfolder of the temp dir, which the tests read back after writing.
  String LogPath() { return UTF8ToString(tmp.file("Log/app.log")); }
  TempDir tmp;
};

// The board server's flags: file provider, no console, ini, syslog keys,
// initialised at the end.
constexpr uint16_t kServerFlags = 0x186;

TEST_F(LogInitTest, FileLevelFromTheSettingsFile) {
  auto ini = Ini("[General]\nLogToFileLevel=9\n");
  // No sysloghost key is given, so no syslog provider is made, and the file level 9 comes from
  // LogToFileLevel.
  SetupLogProviders(ini.get(), kServerFlags, cdpApp_Log, LogPath());
  ASSERT_NE(LogProviderFile(), nullptr);
  EXPECT_EQ(LogProviderFile()->LogSettingsProvider().LogLevelProvider(), 9);
  EXPECT_EQ(LogProviderFile()->LogFileNameAndPath(), LogPath());
  EXPECT_EQ(GetLogFilePath(), LogPath());
  EXPECT_EQ(LogProviderSysLog(), nullptr);
  EXPECT_TRUE(GlobalLogGet()->IsLoggingEnabled());
  LogText(u"from the program");
  // The flush makes cached lines reach the file before it is read. Each line ends in CRLF.
  LogFlushCache();
  EXPECT_NE(ReadBytes(tmp.file("Log/app.log")).find("from the program\r\n"), std::string::npos);
}

TEST_F(LogInitTest, MissingLevelLeavesTheFileSilent) {
  // A level of -1 is read as 0, so the line is kept out of the file and the file is never created.
  auto ini = Ini("[General]\nLogToFileLevel=-1\n");
  SetupLogProviders(ini.get(), kServerFlags, cdpApp_Log, LogPath());
  EXPECT_EQ(LogProviderFile()->LogSettingsProvider().LogLevelProvider(), 0);
  LogText(u"not written");
  LogFlushCache();
  EXPECT_FALSE(fs::exists(tmp.file("Log/app.log")));
}

TEST_F(LogInitTest, SyslogFromTheSettingsFileFollowsTheFileLevel) {
  auto ini = Ini(
      "[General]\nsysloghost=127.0.0.1:1514\nsysloglevel=2\nsyslogoptions=fulltext\nsyslogencoding=utf8\n"
      "LogToFileLevel=9\n");
  SetupLogProviders(ini.get(), kServerFlags, cdpApp_Log, LogPath());
  ASSERT_NE(LogProviderSysLog(), nullptr);
  // The host value is split at the colon into host and port. Encoding and options come from their
  // own keys.
  EXPECT_EQ(LogProviderSysLog()->RT_Host(), u"127.0.0.1");
  EXPECT_EQ(LogProviderSysLog()->RT_Port(), 1514);
  EXPECT_EQ(LogProviderSysLog()->SysLogEncoding.load(), sleUTF8);
  EXPECT_TRUE(LogProviderSysLog()->SysLogOptions.load().Contains(sloFullText));
  // The file level was read after the syslog keys and sets both.
  EXPECT_EQ(LogProviderSysLog()->LogSettingsProvider().LogLevelProvider(), 9);
  // SetFileLogLevel ignores -1. The value 0 then reaches the file and syslog providers alike.
  SetFileLogLevel(-1);
  EXPECT_EQ(LogProviderSysLog()->LogSettingsProvider().LogLevelProvider(), 9);
  SetFileLogLevel(0);
  EXPECT_EQ(LogProviderSysLog()->LogSettingsProvider().LogLevelProvider(), 0);
  EXPECT_EQ(LogProviderFile()->LogSettingsProvider().LogLevelProvider(), 0);
}

TEST_F(LogInitTest, SyslogLinesReachAReceiver) {
  // Binding to port 0 on loopback lets the system pick a free port, which getsockname reads back
  // into sysloghost.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  auto ini = Ini("[General]\nsysloghost=127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "\nsysloglevel=5\n");
  SetupLogProviders(ini.get(), kServerFlags, cdpApp_Log, LogPath());
  LogText(u"to syslog");
  pollfd p{fd, POLLIN, 0};
  // Waits at most 3 s, so a missing datagram fails the test instead of blocking in recv.
  ASSERT_EQ(::poll(&p, 1, 3000), 1);
  char buf[2000];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ::close(fd);
  ASSERT_GT(n, 0);
  const std::string d(buf, static_cast<size_t>(n));
  // <14> is facility 1 × 8 + severity 6, and '1' is the RFC 5424 version. The line ends with the
  // nil message id and structured data and then the text: ' - - to syslog' is 14 characters.
  EXPECT_EQ(d.rfind("<14>1 ", 0), 0u);
  EXPECT_EQ(d.substr(d.size() - 14), " - - to syslog");
}

TEST_F(LogInitTest, SecondSetupCreatesNoSecondProvider) {
  auto ini = Ini("[General]\nsysloghost=127.0.0.1\n");
  // lsfDebugger adds a debug provider as well.
  SetupLogProviders(ini.get(), kServerFlags | lsfDebugger, cdpApp_Log, LogPath());
  TLogProviderFile* f = LogProviderFile();
  TLogProviderSysLog* s = LogProviderSysLog();
  TLogProviderDebug* d = LogProviderDebug();
  SetupLogProviders(ini.get(), kServerFlags | lsfDebugger, cdpApp_Log, LogPath());
  EXPECT_EQ(LogProviderFile(), f);
  EXPECT_EQ(LogProviderSysLog(), s);
  EXPECT_EQ(LogProviderDebug(), d);
  // The hub keeps the order file, debug, syslog, and the second call leaves it as it was.
  EXPECT_EQ(GlobalLogGet()->LogProviderIndex(f), 0);
  EXPECT_EQ(GlobalLogGet()->LogProviderIndex(d), 1);
  EXPECT_EQ(GlobalLogGet()->LogProviderIndex(s), 2);
}

TEST_F(LogInitTest, NoFileProviderThenAPathIsOnlyStored) {
  // With lsfNoFile and no ini, no file provider is made, so SetLogFilePath can only remember the
  // path.
  SetupLogProviders(nullptr, lsfNoFile | lsfMarkInitialized, cdpApp_Log, LogPath());
  EXPECT_EQ(LogProviderFile(), nullptr);
  SetLogFilePath(u"/nowhere/x.log", true);
  EXPECT_EQ(GetLogFilePath(), u"/nowhere/x.log");
}

TEST_F(LogInitTest, ForcedDebugAndCacheSize) {
  SetupLogProviders(nullptr, lsfForceDebug | lsfMarkInitialized, cdpApp_Log, LogPath());
  // lsfForceDebug sets the file level to 9 and leaves the cache at 0.
  EXPECT_EQ(LogProviderFile()->LogSettingsProvider().LogLevelProvider(), 9);
  EXPECT_EQ(LogProviderFile()->LogCacheSize(), 0);
  SetLogCacheSize(4096);
  EXPECT_EQ(LogProviderFile()->LogCacheSize(), 4096);
  // ForceDebugLog drops the cache back to 0 and turns on the error files.
  ForceDebugLog();
  EXPECT_EQ(LogProviderFile()->LogCacheSize(), 0);
  EXPECT_TRUE(LogProviderFile()->LogProviderFileOpts().Contains(lpfoWriteErrFiles));
}

TEST_F(LogInitTest, SuffixGoesBeforeTheExtension) {
  SetupLogProviders(nullptr, lsfMarkInitialized, cdpApp_Log, LogPath());
  // The suffix _b goes between the name and .log: app.log becomes app_b.log, both in the stored
  // path and in the provider.
  SetupLogFileName(cdpApp_Log, LogPath(), u"_b", false);
  EXPECT_EQ(GetLogFilePath(), UTF8ToString(tmp.file("Log/app_b.log")));
  EXPECT_EQ(LogProviderFile()->LogFileNameAndPath(), UTF8ToString(tmp.file("Log/app_b.log")));
}

TEST_F(LogInitTest, DefaultNameIsTheProgramsInTheLogFolder) {
  // An empty path falls back to the program's folder plus Log/, the program name without its
  // extension, and .log.
  SetupLogFileName(cdpApp_Log, u"", u"", false);
  EXPECT_EQ(GetLogFilePath(), GetExeDir() + u"Log/" + GetExeNameNoExt() + u".log");
}

// The unit's finalization forgets the stored path; only with "zt67" does it
// end the log as well.
TEST_F(LogInitTest, FinalizationEndsTheLogOnlyWithZt67) {
  SetupLogProviders(nullptr, lsfMarkInitialized, cdpApp_Log, LogPath());
  LogInitUnitFinalization();
  EXPECT_EQ(GetLogFilePath(), u"");
  EXPECT_NE(LogProviderFile(), nullptr);
  EXPECT_TRUE(GlobalLogExists());

  // The path is stored again so that the second finalization has something to forget.
  SetLogFilePath(LogPath(), true);
  test::SwitchOn on(compat_zt67);
  LogInitUnitFinalization();
  EXPECT_EQ(GetLogFilePath(), u"");
  EXPECT_EQ(LogProviderFile(), nullptr);
  EXPECT_FALSE(GlobalLogExists());
}

TEST_F(LogInitTest, FreeRemovesEverything) {
  SetupLogProviders(nullptr, lsfDebugger | lsfMarkInitialized, cdpApp_Log, LogPath());
  // DoneLog removes the providers and the hub itself.
  DoneLog(false);
  EXPECT_EQ(LogProviderFile(), nullptr);
  EXPECT_EQ(LogProviderDebug(), nullptr);
  EXPECT_FALSE(GlobalLogExists());
  SetFileLogLevel(9);  // without a hub nothing happens
}

}  // namespace
}  // namespace zt
