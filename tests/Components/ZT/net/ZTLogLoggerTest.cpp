/*
 * Tests for TLogger, which builds a header for each data entry, appends entries to a log file,
 * mirrors the last payloads into side files, moves a large log into a LogBak folder, and hands
 * entries to callbacks. Each test gets a fresh temporary folder and logger from the fixture.
 * LogFile points at data.log in that folder, and Files lists a folder's names in sorted order so
 * they can be compared as literals. Options are set on LoggerOptions before LogData runs, and the
 * tests then check only what the calls leave on disk or pass to callbacks.
 */
#include "ZTLogLogger.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ZTTestSupport.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

class LoggerTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  TLogger logger;
  String LogFile() { return S(dir.file("data.log")); }
  // Returns bare file names rather than paths, sorted so the result does not depend on directory
  // iteration order.
  std::vector<std::string> Files(const fs::path& p) {
    std::vector<std::string> r;
    for (auto& e : fs::directory_iterator(p)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
};

// ldoLogBytesSize adds the payload size after the type and connection text. A 1234-byte payload is
// preceded by two blanks and a 123456-byte one by none, which fits a right-aligned size column. An
// empty connection text drops the address, and dtConInfoOnly yields the connection text alone,
// with no size.
TEST_F(LoggerTest, HeaderWithSizeRightAligned) {
  logger.LoggerOptions.Include(ldoLogBytesSize);
  TBytes data(1234, 'a');
  EXPECT_EQ(logger.GetLogDataInfos(dtRequest, u"10.0.0.5", data), u"REQ 10.0.0.5  1234:");
  TBytes big(123456, 'a');
  EXPECT_EQ(logger.GetLogDataInfos(dtResponse, u"", big), u"RSP 123456:");
  EXPECT_EQ(logger.GetLogDataInfos(dtConInfoOnly, u"info", big), u"info");
}

TEST_F(LoggerTest, RequestAndResponseEntries) {
  logger.SetLogDataFileName(LogFile());
  logger.SetConInfo(u"127.0.0.1");
  logger.LogData(dtRequest, String(u"{\"a\":1}\r\n"));
  logger.LogData(dtResponse, String(u"ok"));
  std::string text = test::ReadBytes(dir.file("data.log"));
  // The request's own CR LF is written recoded, so the first raw CR LF in the file is the break
  // after the request entry, and l2 keeps the response's terminating CR LF.
  auto first = text.find("\r\n");
  ASSERT_NE(first, std::string::npos);
  std::string l1 = text.substr(0, first);
  std::string l2 = text.substr(first + 2);
  // "yyyymmdd hhnnss zzz ddddd " then the header, ":" and the recoded payload.
  EXPECT_EQ(l1.substr(26), "REQ 127.0.0.1:{\"a\":1}$0D$0A");
  // Offset 20 is the five-digit field of the stamp: 9 characters of date and blank, 7 of time and
  // blank, and 4 of milliseconds and blank give 20. It reads 00000 on this first entry.
  EXPECT_EQ(l1.substr(20, 6), "00000 ");
  EXPECT_EQ(l2.substr(26), "RSP 127.0.0.1:ok\r\n");
}

// ldoDisabled blocks writing on its own. Stop and Resume act as a counter, so two stops need two
// resumes before LogDataActive is true again.
TEST_F(LoggerTest, DisabledOrStoppedWritesNothing) {
  logger.SetLogDataFileName(LogFile());
  logger.LoggerOptions.Include(ldoDisabled);
  logger.LogData(dtRequest, String(u"x"));
  EXPECT_FALSE(fs::exists(dir.file("data.log")));
  logger.LoggerOptions.Exclude(ldoDisabled);
  logger.StopLogDataEvent();
  logger.StopLogDataEvent();
  logger.ResumeLogDataEvent();
  EXPECT_FALSE(logger.LogDataActive());
  logger.LogData(dtRequest, String(u"x"));
  EXPECT_FALSE(fs::exists(dir.file("data.log")));
  logger.ResumeLogDataEvent();
  logger.ResumeLogDataEvent();  // never below 0
  EXPECT_TRUE(logger.LogDataActive());
  // A single stop deactivates again, which shows the surplus resume was not kept as credit.
  logger.StopLogDataEvent();
  EXPECT_FALSE(logger.LogDataActive());
}

// The callback gets the sender from LogSenderLS, the connection text with ConInfoPrefix in front,
// and the payload as UTF-8, so ž arrives as the two bytes C5 BE.
TEST_F(LoggerTest, EventSeesPayload) {
  String seenCon;
  TBytes seen;
  TObject* seenSender = nullptr;
  logger.LL_OnLogData() = [&](TObject* s, const String& c, TDataEventLogType, const TBytes& b, TDataEventLogRTOpts&) {
    seenSender = s;
    seenCon = c;
    seen = b;
  };
  TObject sender;
  logger.LogSenderLS = &sender;
  logger.ConInfoPrefix = u"P:";
  logger.SetConInfo(u"c");
  logger.LogData(dtSend, String(u"ž"));
  EXPECT_EQ(seenSender, &sender);
  EXPECT_EQ(seenCon, u"P:c");
  EXPECT_EQ(seen, (TBytes{0xC5, 0xBE}));
}

// ldoLogLastDataNumbered gives each last-data file a time-stamp prefix, so one request and one
// response file sit next to data.log, three files in all. The test expects both prefixes to match.
TEST_F(LoggerTest, LastDataFilesNumbered) {
  logger.SetLogDataFileName(LogFile());
  logger.LoggerOptions = {ldoLogLastData, ldoLogLastDataNumbered};
  logger.LogData(dtRequest, String(u"req"));
  logger.LogData(dtResponse, String(u"rsp"));
  auto files = Files(dir.path());
  ASSERT_EQ(files.size(), 3u);
  std::string req, rsp;
  for (auto& f : files) {
    if (f.find(".data.Last.request.log") != std::string::npos) req = f;
    if (f.find(".data.Last.response.log") != std::string::npos) rsp = f;
  }
  ASSERT_FALSE(req.empty());
  ASSERT_FALSE(rsp.empty());
  EXPECT_EQ(req.substr(0, 10), rsp.substr(0, 10));  // hhnnsszzz and the dot
  EXPECT_EQ(req[9], '.');
  EXPECT_EQ(test::ReadBytes(dir.file(req)), "req");
  EXPECT_EQ(test::ReadBytes(dir.file(rsp)), "rsp");
}

// Without numbering, the last-data file is overwritten, so after two requests it holds only "two".
// ldoLogDaySubDir puts both data.log and the side file in a dated subfolder.
// LogDataFileNameLastSuffix goes between the base name and .Last.request.log.
TEST_F(LoggerTest, LastDataReplacedWithSuffixAndDaySubDir) {
  logger.SetLogDataFileName(LogFile());
  logger.LoggerOptions = {ldoLogLastData, ldoLogDaySubDir};
  logger.LogDataFileNameLastSuffix = u"_x";
  logger.LogData(dtRequest, String(u"one"));
  logger.LogData(dtRequest, String(u"two"));
  auto sub = Files(dir.path());
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub[0].size(), 10u);  // yyyy-mm-dd
  auto files = Files(dir.path() / sub[0]);
  EXPECT_EQ(files, (std::vector<std::string>{"data.log", "data_x.Last.request.log"}));
  EXPECT_EQ(test::ReadBytes((dir.path() / sub[0] / "data_x.Last.request.log").string()), "two");
}

// A 4,000,000-byte data.log that already exists is moved whole into LogBak by the next write.
TEST_F(LoggerTest, RotatesIntoLogBak) {
  test::WriteBytes(dir.file("data.log"), std::string(4000000, 'x'));
  logger.SetLogDataFileName(LogFile());
  logger.LogData(dtInfo, String(u"after"));
  ASSERT_TRUE(fs::exists(dir.path() / "LogBak"));
  auto bak = Files(dir.path() / "LogBak");
  ASSERT_EQ(bak.size(), 1u);
  EXPECT_GE(fs::file_size(dir.path() / "LogBak" / bak[0]), 4000000u);
  // Afterwards data.log is either absent or holds only the short new entry, under 100 bytes.
  EXPECT_TRUE(!fs::exists(dir.file("data.log")) || fs::file_size(dir.file("data.log")) < 100u);
}

// When LoggerLogDataExEvent is set, LogDataEx calls it once with the entry and writes no log file,
// even with a prepare hook installed.
TEST_F(LoggerTest, ReplacementEventTakesTheEntry) {
  logger.SetLogDataFileName(LogFile());
  int calls = 0;
  logger.LoggerLogDataExEvent = [&](const String&, TDataEventLogType, const TBytes&) { ++calls; };
  logger.OnPrepareDataForLog = [](TObject*, TDataEventLogType, TBytes& b) { b = TBytes{'z'}; };
  logger.LogDataEx(u"c", dtInfo, TBytes{'a'});
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fs::exists(dir.file("data.log")));
}

// UpdateLoggerEx copies only the parts named in the mask, so the file name and options come over
// while the connection text stays empty. With the argument 1, the options end up holding
// ldoLogBytesSize as well as the copied ldoLogLastData. Clear then empties the file name and the
// options but leaves dtRequest in DataEventLogTypesNewStamp.
TEST_F(LoggerTest, SettingsByParts) {
  TLogger other;
  other.SetLogDataFileName(u"x.log");
  other.SetConInfo(u"c");
  other.LoggerOptions = {ldoLogLastData};
  logger.UpdateLoggerEx(other, lspFileNames | lspOptions, 1);
  EXPECT_EQ(logger.LogDataFileName(), u"x.log");
  EXPECT_EQ(logger.ConInfo(), u"");
  EXPECT_TRUE(logger.LoggerOptions.Contains(ldoLogLastData));
  EXPECT_TRUE(logger.LoggerOptions.Contains(ldoLogBytesSize));
  logger.Clear();
  EXPECT_EQ(logger.LogDataFileName(), u"");
  EXPECT_TRUE(logger.LoggerOptions.Empty());
  EXPECT_TRUE(logger.DataEventLogTypesNewStamp.Contains(dtRequest));
}

}  // namespace
}  // namespace zt
