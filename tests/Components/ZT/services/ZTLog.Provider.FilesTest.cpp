/*
 * Tests TLogProviderFile on its own, without a hub. Each test makes a provider that writes app.log
 * in a temp directory and feeds it records through Line. The tests cover the Windows-1250 line
 * format, the ring of last lines kept while the level is 0, and error lines that write the ring
 * and an .err.log file. They also cover the write cache and its flushes, backup into LogBak, and
 * the provider actions. PlainFormat clears the time columns so the file can be compared whole.
 */
#include "ZTLog.Provider.Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ZTTestSupport.h"
#include "ZTSysUtils.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;

// Every run of digits as one "N", so lines with times compare whole.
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

class FileLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = std::make_unique<TLogProviderFile>();
    log->SetLogFileNameAndPath(UTF8ToString(tmp.file("app.log")));
  }
  // No time columns: the lines can be compared whole.
  void PlainFormat() {
    // ChangeLogFmt hands the provider's format to the lambda to edit. Clearing both time formats
    // leaves only the text and CRLF.
    log->ChangeLogFmt([](TLogFmt& f) {
      f.DateTimeFormat.clear();
      f.DeltaTimeFormat.clear();
    });
  }
  // Sends one record with the given number and level straight to LogData, with a fresh run-time
  // record so no nesting or options carry over.
  void Line(const String& text, int32_t nr = 0, uint8_t level = LogLevelNormal) {
    TLogData R;
    R.SetErrorNr(nr);
    R.LD_LogFromLogLevel = level;
    R.LD_Text = text;
    TLogDataRTBase T0;
    log->LogData(R, T0);
  }
  std::string Main() { return ReadBytes(tmp.file("app.log")); }

  TempDir tmp;
  std::unique_ptr<TLogProviderFile> log;
};

TEST_F(FileLogTest, LineFormatInWindows1250WithCRLF) {
  log->LogSettingsProvider().SetLogLevelProvider(9);
  Line(u"Žluťoučký kůň");
  const std::string got = Main();
  // "YYYYMMDD HHNNSS ZZZ" + " " + delta "%.5d" + " " + text.
  ASSERT_EQ(got.size(), 8 + 1 + 6 + 1 + 3 + 1 + 5 + 1 + 13 + 2u) << got;
  // Each digit run becomes N, and the accented letters appear as single Windows-1250 bytes.
  EXPECT_EQ(DigitRuns(got), "N N N N \x8Elu\x9Dou\xE8k\xFD k\xF9\xF2\r\n") << got;
}

TEST_F(FileLogTest, LevelZeroKeepsLinesInTheRingUntilALineIsWritten) {
  PlainFormat();
  // At level 0 the line goes only to the in-memory ring.
  Line(u"kept");
  EXPECT_FALSE(fs::exists(tmp.file("app.log")));
  ASSERT_EQ(log->LastLogLines().size(), 1u);
  EXPECT_EQ(log->LastLogLines()[0], u"kept");
  log->LogSettingsProvider().SetLogLevelProvider(3);
  // Once a line is written the ring is emptied without being written, since no error line asked
  // for it.
  Line(u"written");
  EXPECT_EQ(Main(), "written\r\n");
  EXPECT_TRUE(log->LastLogLines().empty());
}

TEST_F(FileLogTest, RingKeepsTheLast51Lines) {
  PlainFormat();
  for (int i = 0; i < 60; ++i) Line(IntToStr(i));
  const auto lines = log->LastLogLines();
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines.front(), u"9");
  EXPECT_EQ(lines.back(), u"59");
}

TEST_F(FileLogTest, RingDeltaCountsFromThePreviousKeptLine) {
  log->ChangeLogFmt([](TLogFmt& f) { f.DateTimeFormat.clear(); });
  Line(u"a");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Line(u"b");
  const auto lines = log->LastLogLines();
  ASSERT_EQ(lines.size(), 2u);
  // The first kept line has delta 00000. The second, 30 ms later, holds the gap as five digits,
  // with a loose range for timer granularity.
  EXPECT_EQ(lines[0], u"00000 a");
  const int delta = StrToIntDef(lines[1].substr(0, 5), -1);
  EXPECT_GE(delta, 25);
  EXPECT_LT(delta, 5000);
}

TEST_F(FileLogTest, ErrorWritesTheRingWithHeadingAndTheErrorLog) {
  PlainFormat();
  // Error lines now write the ring and also a second file, app.err.log.
  log->SetLogProviderFileOpts({lpfoWriteErrLastLines, lpfoWriteErrFiles});
  log->LogSettingsProvider().SetLogLevelProvider(3);
  Line(u"before");
  Line(u"broken", 101);
  // A written error line writes no ring.
  EXPECT_EQ(Main(), "before\r\nbroken\r\n");
  log->LogSettingsProvider().SetLogLevelProvider(0);
  Line(u"one");
  // At level 0, 'one' only enters the ring. The error line then writes an empty line, the
  // ...LastLinesOnly: heading and the ring including itself, and empties the ring.
  Line(u"failed", 101);
  EXPECT_EQ(Main(), "before\r\nbroken\r\n\r\n...LastLinesOnly:\r\none\r\nfailed\r\n");
  EXPECT_TRUE(log->LastLogLines().empty());
  // Both error lines reach the error file, whatever the level.
  EXPECT_EQ(ReadBytes(tmp.file("app.err.log")), "broken\r\nfailed\r\n");
}

TEST_F(FileLogTest, NumberedLineForcesTheCacheOut) {
  PlainFormat();
  log->LogSettingsProvider().SetLogLevelProvider(9);
  // A 100000-byte cache holds plain lines until the numbered line below forces them out along with
  // it.
  log->SetLogCacheSize(100000);
  Line(u"cached");
  EXPECT_FALSE(fs::exists(tmp.file("app.log")));
  Line(u"now", 101);
  EXPECT_EQ(Main(), "cached\r\nnow\r\n");
}

TEST_F(FileLogTest, CacheReachesTheFileAfterTheFlushInterval) {
  PlainFormat();
  log->LogSettingsProvider().SetLogLevelProvider(9);
  log->SetLogCacheSize(100000);
  Line(u"later");
  EXPECT_FALSE(fs::exists(tmp.file("app.log")));
  // Waits up to 30 s for the provider's timed flush to write the cached line.
  test::WaitUntil([&] { return fs::exists(tmp.file("app.log")); }, 30000);
  EXPECT_EQ(Main(), "later\r\n");
}

TEST_F(FileLogTest, FlushActionAndDestructionWriteTheCache) {
  PlainFormat();
  log->LogSettingsProvider().SetLogLevelProvider(9);
  log->SetLogCacheSize(100000);
  Line(u"a");
  log->ProviderAction(lpaFlushCache);
  EXPECT_EQ(Main(), "a\r\n");
  Line(u"b");
  // Destroying the provider writes whatever is still cached.
  log.reset();
  EXPECT_EQ(Main(), "a\r\nb\r\n");
}

TEST_F(FileLogTest, FilesBackUpIntoLogBak) {
  PlainFormat();
  log->LogSettingsProvider().SetLogLevelProvider(9);
  const String big(1000, u'x');
  // 4001 lines of 1000 characters plus CRLF make 4,009,002 bytes, checked to be over LogBakSize.
  for (int i = 0; i < 4001; ++i) Line(big);
  EXPECT_GT(fs::file_size(tmp.file("app.log")), TLogProviderFile::LogBakSize);
  // Called directly, the size check moves the file into a LogBak folder beside it as one .log
  // file. The next line then starts a new app.log.
  EXPECT_TRUE(log->CFLogFile().BakNowIfSizeGot_CFWB());
  EXPECT_FALSE(fs::exists(tmp.file("app.log")));
  ASSERT_TRUE(fs::is_directory(tmp.file("LogBak")));
  int n = 0;
  for (auto& e : fs::directory_iterator(tmp.file("LogBak"))) {
    ++n;
    EXPECT_EQ(e.path().extension(), ".log");
  }
  EXPECT_EQ(n, 1);
  Line(u"fresh");
  EXPECT_EQ(Main(), "fresh\r\n");
}

TEST_F(FileLogTest, MoveToBackupAction) {
  PlainFormat();
  log->LogSettingsProvider().SetLogLevelProvider(9);
  Line(u"x");
  // The action moves even this one-line file into LogBak.
  log->ProviderAction(lpaMoveToBackup);
  EXPECT_FALSE(fs::exists(tmp.file("app.log")));
  EXPECT_FALSE(fs::is_empty(tmp.file("LogBak")));
}

TEST_F(FileLogTest, ClearLogDataDeletesTheFiles) {
  PlainFormat();
  log->LogSettingsProvider().SetLogLevelProvider(9);
  Line(u"x");
  log->ProviderAction(lpaClearLogData);
  EXPECT_FALSE(fs::exists(tmp.file("app.log")));
}

TEST_F(FileLogTest, RemovingWriteDisabledWritesTheRingWithoutHeading) {
  PlainFormat();
  log->LogSettingsProvider().SetLogLevelProvider(9);
  // With writing disabled, lines go only to the ring. Removing the option writes the ring without
  // the heading used for errors.
  log->SetLogProviderFileOpts({lpfoWriteToFileDisabled});
  Line(u"k1");
  Line(u"k2");
  EXPECT_FALSE(fs::exists(tmp.file("app.log")));
  log->SetLogProviderFileOpts({});
  EXPECT_EQ(Main(), "k1\r\nk2\r\n");
}

TEST_F(FileLogTest, PathWithoutFileNameIgnoresEveryLine) {
  PlainFormat();
  log->LogSettingsProvider().SetLogLevelProvider(9);
  // A directory path has no file name, so lines are dropped entirely, not even kept in the ring,
  // and nothing is created.
  log->SetLogFileNameAndPath(UTF8ToString(tmp.dir()));
  Line(u"x");
  EXPECT_TRUE(log->LastLogLines().empty());
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace zt
