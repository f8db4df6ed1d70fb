/*
 * Tests TLogZTBase, the log hub that passes each record to its providers, with TMemoryProvider
 * capturing what each provider would write. The fixture registers a file-kind provider at level 3
 * and a display-kind one, marks the hub initialised and installs a small error-text table. Tests
 * then log through the hub and compare the captured numbers, prefixes and final texts. They cover
 * initialisation and temporary disabling, prefixes by number and sender, reporting of a pending OS
 * error, recursion, levels, modes, and provider settings by kind. They also cover concurrent
 * logging and the global shortcuts.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "ZTClassesBase.h"
#include "ZTErrorsData.h"
#include "ZTLastError.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "ZTTypes.h"

using namespace zt;

namespace {

// One captured line: the record's number, level, prefix, text and pending-OS-error flag, plus the
// provider's final formatted text.
struct Line {
  int32_t nr;
  uint8_t level;
  String prefix;
  String text;
  String finalText;
  bool gle;
};

// A provider that keeps its lines in memory.
class TMemoryProvider : public TLogProviderBase {
 public:
  explicit TMemoryProvider(TLogFmtType t) : TLogProviderBase(t) {}
  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> g(fLinesLock);
    return fLines;
  }
  size_t Count() const { return Lines().size(); }
  std::vector<TLogProviderAction> actions;
  std::function<void()> onWrite;

 protected:
  // The lock is needed because eight threads write at once in one test. onWrite runs after the
  // lock is released.
  void WriteLogLine(const TLogData& R, TLogDataRT& T) override {
    {
      std::lock_guard<std::mutex> g(fLinesLock);
      fLines.push_back({R.LD_ErrNr(), R.LD_LogFromLogLevel, R.LD_TextPrefix, R.LD_Text, T.LDRTO_FinalText,
                        R.IsGetLastError()});
    }
    if (onWrite) onWrite();
  }
  // Records each action instead of carrying it out, so tests can check which actions reached which
  // provider.
  void DoProviderAction(TLogProviderAction a) override { actions.push_back(a); }

 private:
  mutable std::mutex fLinesLock;
  std::vector<Line> fLines;
};

class Named : public TLogSenderDescr {
 public:
  // Sets only the description, which the fixture's gonLogDescr option puts into the prefix.
  explicit Named(const String& n) { LogDescriptionLSD = n; }
};

class LogHub : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLastError(0);
    hub = MakeObj<TLogZTBase>();
    hub->LogSettingsBase().SetLogPrefixNameOptions({gonLogDescr});
    file = std::make_unique<TMemoryProvider>(lftFile);
    // The display provider keeps its default level, which a later test reads as 5.
    file->LogSettingsProvider().SetLogLevelProvider(3);
    display = std::make_unique<TMemoryProvider>(lftDisplay);
    hub->LogProviderAdd(file.get(), false);
    hub->LogProviderAdd(display.get(), false);
    // Without this flag the hub drops every line, as the first test shows.
    hub->SetLogInitInitialized(true);
    TStringList table;
    // The %s in 103's message is filled from the logged text.
    LoadErrorStrings(table, u"101=Chyba aplikace\r\n103=Soubor %s nebyl nalezen\r\n", true);
    InstallErrorStrings(table);
  }
  void TearDown() override {
    // The providers were added with false and belong to the fixture, so they are only removed from
    // the hub here.
    hub->LogProviderRemove(file.get());
    hub->LogProviderRemove(display.get());
    InstallErrorStrings(TStringList());
    SetLastError(0);
  }
  std::unique_ptr<TLogZTBase> hub;
  std::unique_ptr<TMemoryProvider> file, display;
};

TEST_F(LogHub, NothingBeforeInitialisationOrWhileDisabled) {
  hub->SetLogInitInitialized(false);
  hub->LogEasy(u"lost");
  hub->SetLogInitInitialized(true);
  // Disabling counts up: two disables and one enable still leave the hub disabled.
  hub->DisableLogTemporary();
  hub->DisableLogTemporary();
  hub->EnableTemporaryDisabledLog();
  hub->LogEasy(u"lost too");
  EXPECT_EQ(file->Count(), 0u);
  hub->EnableTemporaryDisabledLog();
  hub->EnableTemporaryDisabledLog();  // never below 0
  hub->LogEasy(u"kept");
  ASSERT_EQ(file->Count(), 1u);
  EXPECT_EQ(file->Lines()[0].text, u"kept");
}

TEST_F(LogHub, PrefixesByNumberAndSender) {
  Named reader(u"Reader");
  // Errors get an Error:[n]: prefix, info numbers an EInfo:[n]: prefix, and 0 or -1 only the
  // sender; 10000102 appears as E001.02. An empty text takes the table's message. In these cases,
  // error lines with their own text end in two spaces.
  struct Case { TObject* sender; int32_t nr; String text; String prefix; String finalText; } cases[] = {
      {nullptr, 0, u"a", u"", u"a"},
      {&reader, 101, u"", u"Error:[101]:Reader:", u"Error:[101]:Reader:Chyba aplikace"},
      {&reader, 103, u"x.txt", u"Error:[103]:Reader:", u"Error:[103]:Reader:Soubor x.txt nebyl nalezen  "},
      {nullptr, 10000102, u"e", u"Error:[E001.02]:", u"Error:[E001.02]:e  "},
      {nullptr, 1, u"i", u"EInfo:[1]:", u"EInfo:[1]:i"},
      {&reader, -1, u"služba", u"Reader:", u"Reader:služba"},
      {&reader, 0, u"t", u"Reader:", u"Reader:t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    size_t before = display->Count();
    hub->Log(c.sender, c.nr, c.text);
    auto lines = display->Lines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back().prefix, c.prefix);
    // substr(17) drops the display format's leading columns, leaving the prefix and the text.
    EXPECT_EQ(lines.back().finalText.substr(17), c.finalText);
  }
  // ldoNoPrepareErr keeps the raw text instead of 103's message.
  hub->LogProcBaseVars(3, nullptr, 103, u"raw", {ldoNoPrepareErr});
  EXPECT_EQ(display->Lines().back().text, u"raw");
}

TEST_F(LogHub, HandlerMaySuppressTheName) {
  Named reader(u"Reader");
  // A prefix of one NUL character removes the sender name, any other value replaces it, and a
  // throwing handler leaves no prefix at all.
  hub->OnGetLogPrefix = [](TObject*, String& p) { p = String(1, Char(0)); };
  hub->Log(&reader, 101, u"");
  EXPECT_EQ(display->Lines().back().prefix, u"Error:[101]:");
  hub->OnGetLogPrefix = [](TObject*, String& p) { p = u"Jiný"; };
  hub->Log(&reader, 0, u"x");
  EXPECT_EQ(display->Lines().back().prefix, u"Jiný:");
  hub->OnGetLogPrefix = [](TObject*, String&) { throw EConvertError(u"x"); };
  hub->Log(&reader, 0, u"x");
  EXPECT_EQ(display->Lines().back().prefix, u"");
}

TEST_F(LogHub, PendingOsErrorIsReportedOnceBeforeTheLine) {
  display->LogSettingsProvider().SetLogLevelProvider(9);
  SetLastError(1326);
  hub->Log(nullptr, 0, u"a");
  auto lines = display->Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The pending error becomes its own verbose line with the GetLastError prefix, written before
  // the line that found it.
  EXPECT_EQ(lines[0].level, LogLevelVerbose);
  EXPECT_EQ(lines[0].prefix, u"GetLastError:[1326]:");
  EXPECT_TRUE(lines[0].gle);
  EXPECT_EQ(lines[0].nr, 1326);
  EXPECT_EQ(lines[1].text, u"a");
  // The file provider at level 3 skips the verbose error line.
  ASSERT_EQ(file->Count(), 1u);
  EXPECT_EQ(file->Lines()[0].text, u"a");
  // Reporting clears the OS error, so the next line is logged alone.
  EXPECT_EQ(GetLastError(), 0u);
  hub->Log(nullptr, 0, u"b");
  EXPECT_EQ(display->Count(), 3u);
}

TEST_F(LogHub, OsErrorClasses) {
  // In these cases code 5 yields no extra line, 10054 a GetLastInfo line and 1326 an error line.
  // PrepareGetLastErrorData rejects 0 and 183 and puts its prefix argument after the code.
  display->LogSettingsProvider().SetLogLevelProvider(9);
  SetLastError(5);
  hub->Log(nullptr, 0, u"a");
  EXPECT_EQ(display->Count(), 1u);
  SetLastError(10054);
  hub->Log(nullptr, 0, u"b");
  auto lines = display->Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].prefix, u"GetLastInfo:[10054]:");
  TLogData R;
  EXPECT_FALSE(PrepareGetLastErrorData(0, R, u""));
  EXPECT_FALSE(PrepareGetLastErrorData(183, R, u""));
  EXPECT_TRUE(PrepareGetLastErrorData(1326, R, u"X:"));
  EXPECT_EQ(R.LD_TextPrefix, u"GetLastError:[1326]:X:");
  EXPECT_TRUE(R.IsErrorNotInfo());
}

TEST_F(LogHub, DisabledOsErrorLinesStayPendingForTheExplicitCall) {
  display->LogSettingsProvider().SetLogLevelProvider(9);
  // With loLogGetLastErrorDisabled the hub neither reports nor clears the error. LogGetLastError
  // does both explicitly, adding its own prefix after the code.
  hub->LogSettingsBase().SetLogOptions({loLogGetLastErrorDisabled});
  SetLastError(1326);
  hub->Log(nullptr, 0, u"a");
  EXPECT_EQ(display->Count(), 1u);
  EXPECT_EQ(GetLastError(), 1326u);
  hub->LogGetLastError(u"Čtení:");
  ASSERT_EQ(display->Count(), 2u);
  EXPECT_EQ(display->Lines()[1].prefix, u"GetLastError:[1326]:Čtení:");
  EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(LogHub, ProviderThatLogsWhileWritingDoesNotRecurse) {
  int writes = 0;
  // The inner LogEasy runs while the hub is writing and is dropped, so there is one write and the
  // file sees only the outer line.
  display->onWrite = [&] {
    ++writes;
    hub->LogEasy(u"inner");
  };
  hub->LogEasy(u"outer");
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(file->Count(), 1u);
  display->onWrite = nullptr;
}

TEST_F(LogHub, VerboseLinesNeedLevelNine) {
  // LogP lines are filtered out by the display's default level until it is raised to 9.
  hub->LogP(nullptr, 0, u"v");
  EXPECT_EQ(display->Count(), 0u);
  display->LogSettingsProvider().SetLogLevelProvider(9);
  hub->LogP(nullptr, 0, u"v");
  EXPECT_EQ(display->Count(), 1u);
}

TEST_F(LogHub, ErrorsOnlyProvider) {
  // lpoErrorsOnly drops LogAlways lines and info numbers such as 800; only the error 101 is
  // written.
  file->LogProviderOpts.store({lpoErrorsOnly});
  hub->LogAlways(nullptr, 0, u"forced");
  hub->Log(nullptr, 800, u"info");
  EXPECT_EQ(file->Count(), 0u);
  hub->Log(nullptr, 101, u"");
  EXPECT_EQ(file->Count(), 1u);
}

TEST_F(LogHub, ModesAndProviderDisable) {
  // lemWriteDisabled drops the line; the date check only ensures LastLogDate did not go backwards.
  display->SetLogEnabledMode(lemWriteDisabled);
  TDateTime before = display->LastLogDate();
  hub->LogEasy(u"a");
  EXPECT_EQ(display->Count(), 0u);
  EXPECT_GE(display->LastLogDate(), before);
  display->SetLogEnabledMode(lemDisabled);
  display->SetLogEnabledMode(lemEnabled);
  // After one disable, logging resumes once enabled, and the extra enable does no harm.
  display->RT_Log_Disable();
  hub->LogEasy(u"b");
  EXPECT_EQ(display->Count(), 0u);
  display->RT_Log_Enable();
  display->RT_Log_Enable();
  hub->LogEasy(u"c");
  EXPECT_EQ(display->Count(), 1u);
  // LogEasy on a provider writes to that provider alone, not through the hub. substr(26) skips the
  // file format's date, time and delta columns.
  file->LogEasy(u"P:", u"alone", 0);
  EXPECT_EQ(file->Lines().back().finalText.substr(26), u"P:alone");
  EXPECT_EQ(display->Count(), 1u);
}

TEST_F(LogHub, NestingDotsAreHubWide) {
  // The nesting level belongs to the hub and gives one dot per level. Decrementing stops at 0.
  hub->RT_LogPrefixLevel_Inc();
  hub->RT_LogPrefixLevel_Inc();
  hub->LogEasy(u"x");
  EXPECT_EQ(display->Lines().back().finalText.substr(17), u"..x");
  hub->RT_LogPrefixLevel_Dec();
  hub->RT_LogPrefixLevel_Dec();
  hub->RT_LogPrefixLevel_Dec();
  EXPECT_EQ(hub->RT_LogPrefixLevel.load(), 0);
}

TEST_F(LogHub, ProviderListAndSettingsByKind) {
  // A null provider is ignored, so the fixture's providers keep indexes 0 and 1.
  hub->LogProviderAdd(nullptr, true);
  EXPECT_EQ(hub->LogProviderIndex(file.get()), 0);
  EXPECT_EQ(hub->LogProviderIndex(display.get()), 1);
  auto owned = std::make_unique<TMemoryProvider>(lftFile);
  // true hands ownership to the hub, so release() gives up the unique_ptr.
  hub->LogProviderAdd(owned.release(), true);
  // Returns 5, the display provider's default level.
  EXPECT_EQ(hub->LogProviders_GetLogLevel_First(lftDisplay, 1), 5);
  // Setting by kind reaches both file-kind providers and leaves the display provider alone.
  hub->LogProviders_SetLogLevel(lftFile, 9);
  EXPECT_EQ(file->LogSettingsProvider().LogLevelProvider(), 9);
  EXPECT_EQ(display->LogSettingsProvider().LogLevelProvider(), 5);
  // For the display kind only: empty formats drop the time columns, length 3 cuts ' abcdef' to '
  // ab', and trimming leaves 'ab'.
  hub->UpdateLogMaxLength(lftDisplay, 3);
  hub->UpdateLogFormats(lftDisplay, false, u"", u"");
  hub->UpdateLogFormatOpts(lftDisplay, {lfoTrimResult}, {});
  hub->LogEasy(u" abcdef");
  EXPECT_EQ(display->Lines().back().finalText, u"ab");
  EXPECT_EQ(file->Lines().back().finalText.substr(26), u" abcdef");
  // With tctNone, and with trimming and the length limit removed, the control character \x01 stays
  // as it is.
  hub->UpdateLogFormatConvertType(lftDisplay, tctNone);
  hub->UpdateLogFormatOpts(lftDisplay, {}, {lfoTrimResult});
  hub->UpdateLogMaxLength(lftDisplay, -1);
  hub->LogEasy(u"a\x01");
  EXPECT_EQ(display->Lines().back().finalText, u"a\x01");
  // MoveToBackup(true) logs 'Log CopyToBackup' and sends lpaCopyToBackup to each provider.
  // FlushCache then sends lpaFlushCache.
  hub->MoveToBackup(true);
  EXPECT_EQ(file->Lines().back().text, u"Log CopyToBackup");
  EXPECT_EQ(file->actions, std::vector<TLogProviderAction>{lpaCopyToBackup});
  hub->FlushCache();
  EXPECT_EQ(display->actions, (std::vector<TLogProviderAction>{lpaCopyToBackup, lpaFlushCache}));
  // The third provider was added to be freed by its entry.
  TLogProviderBase* third = nullptr;
  EXPECT_EQ(hub->LogProviderIndex(third), -1);
}

TEST_F(LogHub, ExceptionAndAttributeCalls) {
  hub->LogException(nullptr, EConvertError(u"bad"), 0, u"Načtení");
  // The text is the given text, the exception class and its message, joined by spaces.
  EXPECT_EQ(display->Lines().back().text, u"Načtení EConvertError bad");
  hub->LogEasyAttr(ctxaTXA_RED, u"red");
  EXPECT_EQ(display->Lines().back().text, u"red");
  // gonClassName puts the sender's class name into the prefix instead of a description.
  hub->LogSettingsBase().SetLogPrefixNameOptions({gonClassName});
  TObject o;
  hub->LogEasySender(&o, u"x");
  EXPECT_EQ(display->Lines().back().prefix, u"TObject:");
}

TEST_F(LogHub, LineLengthOfConsole) {
  int len = 0;
  // A memory provider has no console, so the call returns false and sets -1.
  EXPECT_FALSE(display->LPB_GetTextLineLen_Log(len, false));
  EXPECT_EQ(len, -1);
}

TEST_F(LogHub, EightThreadsAtOnce) {
  file->LogSettingsProvider().SetLogLevelProvider(9);
  display->LogSettingsProvider().SetLogLevelProvider(9);
  hub->UpdateLogFormatOpts(lftFile, {lfoAddThreadPrefix}, {});
  constexpr int kThreads = 8, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Named sender(u"T" + IntToStr(t));
      for (int i = 0; i < kLines; ++i) {
        // Every 50 steps a pending OS error adds one line before the logged one.
        if (i % 50 == 0) SetLastError(1326);
        hub->Log(&sender, i % 3 == 0 ? 101 : 0, u"line " + IntToStr(i));
        hub->LogP(nullptr, 0, u"verbose");
        if (i % 100 == 0) hub->RT_LogPrefixLevel_Inc();
        if (i % 100 == 1) hub->RT_LogPrefixLevel_Dec();
        if (i % 100 == 2) hub->LogProviders_SetLogLevel(lftDisplay, 9);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Per thread: 2 lines per step and one pending error line every 50 steps.
  const size_t expected = kThreads * (2 * kLines + kLines / 50);
  EXPECT_EQ(file->Count(), expected);
  EXPECT_EQ(display->Count(), expected);
  // Each file line keeps its 26 time columns and a '{' from the thread prefix option.
  for (const auto& l : file->Lines()) {
    ASSERT_GE(l.finalText.size(), 26u);
    EXPECT_NE(l.finalText.find(u'{'), String::npos);
  }
}

TEST(GlobalLog, ShortcutsNeedAHub) {
  // Without a hub the shortcuts do nothing and create none. GlobalLogGetOrCreate makes the hub
  // once and then returns the same pointer.
  GlobalLogFree();
  EXPECT_EQ(GlobalLogGet(), nullptr);
  EXPECT_FALSE(GlobalLogExists());
  LogText(u"nowhere");
  LogFlushCache();
  TLogZTBase* hub = GlobalLogGetOrCreate();
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(GlobalLogGetOrCreate(), hub);
  TMemoryProvider p(lftDisplay);
  p.LogSettingsProvider().SetLogLevelProvider(9);
  hub->LogProviderAdd(&p, false);
  hub->SetLogInitInitialized(true);
  LogText(u"a", 0);
  LogSender(nullptr, 0, u"b");
  LogSenderP(nullptr, 0, u"c");
  LogSenderNoDisplay(nullptr, 0, u"hidden");
  LogSenderNoFile(nullptr, 0, u"d");
  LogExceptionText(EConvertError(u"e"), u"", 0);
  logFormatLevel(u"n=%d", {7}, 0);
  logFormatSender(nullptr, 0, u"%s!", {u"v"});
  logEasyAttrF(ctxaTXA_RED, u"%.3d", {5});
  LogCertificateValidity(nullptr, u"srv", Now() + 1, Now() + 2);
  LogCertificateValidity(nullptr, u"ok", Now() - 1, Now() + 1);
  auto lines = p.Lines();
  // Two of the eleven calls leave no line: the display provider skips LogSenderNoDisplay, and the
  // certificate valid now logs nothing. The rest keep their order.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3].text, u"d");
  EXPECT_EQ(lines[4].text, u"EConvertError e");
  EXPECT_EQ(lines[5].text, u"n=7");
  EXPECT_EQ(lines[6].text, u"v!");
  EXPECT_EQ(lines[6].level, LogLevelVerbose);
  EXPECT_EQ(lines[7].text, u"005");
  // The certificate that is not yet valid logs number 4, with the current time and its validity
  // range.
  EXPECT_EQ(lines[8].nr, 4);
  EXPECT_EQ(lines[8].text.find(u"Certificate srv is not valid. Current time: "), 0u);
  EXPECT_NE(lines[8].text.find(u", valid from "), String::npos);
  hub->LogProviderRemove(&p);
  GlobalLogFree();
  EXPECT_FALSE(GlobalLogExists());
}

}  // namespace
