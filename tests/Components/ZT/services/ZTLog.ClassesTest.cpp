/*
 * Exercises the log formatter, its setting objects and the write decision of the settings
 * provider. Each test sets a format with LogFmtDefaults and then adjusts fields.
 * FillFinalTextWithLogPrefSuff reads the record's prefix and text, plus the runtime's nesting,
 * current time and previous time, and writes the finished line into LDRTO_FinalText.
 * GetLogDataRecodedStr and GetLogDataRecodedBts handle cutting, escaping, decoding and trimming on
 * their own.
 */
#include <gtest/gtest.h>

#include "ZTClassesBase.h"
#include "ZTLog.Classes.h"
#include "ZTSysUtils.h"

using namespace zt;

namespace {

const TDateTime kLineTime = EncodeDateTime(2026, 1, 15, 13, 45, 1, 7);
// TDateTime counts days, so one millisecond is one 86400000th of a day.
const TDateTime kOneMs = 1.0 / 86400000.0;

struct LineCase {
  const char* name;
  TLogFmtDefType defaults;
  int32_t nesting;
  TDateTime previous;  // 0: none
  String prefix;
  String text;
  String line;
};

TEST(LogLineLayout, DateDeltaDotsPrefixText) {
  // The delta is the milliseconds from the previous time to this one, padded to five digits. A
  // later previous time gives a negative delta. Thirty days gives 30 × 86400000 = 2592000000.
  // Nesting 12 yields only eight dots. The display layout drops the date, and the data-last layout
  // writes no time and leaves control characters raw.
  const LineCase cases[] = {
      {"file", lfdtFile, 2, kLineTime - 12 * kOneMs, u"Error:[101]:Sender:", u"x",
       u"20260115 134501 007 00012 ..Error:[101]:Sender:x"},
      {"display", lfdtDisplay, 0, kLineTime - 12 * kOneMs, u"", u"x", u"134501 007 00012 x"},
      {"first line", lfdtFile, 0, 0, u"", u"x", u"20260115 134501 007 00000 x"},
      {"clock set back", lfdtFile, 0, kLineTime + 5 * kOneMs, u"", u"x", u"20260115 134501 007 -00005 x"},
      {"thirty days", lfdtFile, 0, kLineTime - 30.0, u"", u"x", u"20260115 134501 007 2592000000 x"},
      {"nesting 12", lfdtFile, 12, 0, u"", u"x", u"20260115 134501 007 00000 ........x"},
      {"empty text", lfdtFile, 0, 0, u"P:", u"", u"20260115 134501 007 00000 P:"},
      {"data last", lfdtLogDataLast, 1, 0, u"P:", u"a\x01", u".P:a\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLogFmt fmt;
    fmt.LogFmtDefaults(c.defaults);
    TLogData R;
    R.LD_TextPrefix = c.prefix;
    R.LD_Text = c.text;
    TLogDataRT T;
    T.LDRTS_LogPrefixLevelLDRT = c.nesting;
    T.LDRTI_LogDateTime_Act = kLineTime;
    T.LDRTI_LogDateTime_Last = c.previous;
    fmt.FillFinalTextWithLogPrefSuff(R, T);
    EXPECT_EQ(T.LDRTO_FinalText, c.line);
  }
}

// The display time 134501 becomes 124501, so the one-hour offset is subtracted. The forced thread
// tag goes right before the text, and the suffix goes after it.
TEST(LogLineLayout, ThreadTagSuffixAndOffset) {
  TLogFmt fmt;
  fmt.LogFmtDefaults(lfdtDisplay);
  fmt.TextSuffixLogFmt = u"<";
  fmt.LogTimeOffset = 1.0 / 24;  // one hour
  TLogData R;
  R.LD_Text = u"x";
  R.LogDataOpts = {ldoForceThreadPrefix};
  TLogDataRT T;
  T.LDRTI_LogDateTime_Act = kLineTime;
  fmt.FillFinalTextWithLogPrefSuff(R, T);
  EXPECT_EQ(T.LDRTO_FinalText, u"124501 007 00000 " + GetThreadIdTag() + u"x<");
  EXPECT_EQ(GetThreadIdTag().size(), 10u);
}

TEST(LogLineLayout, PrefixLength) {
  TLogFmt fmt;
  fmt.LogFmtDefaults(lfdtFile);
  // File prefix: 8 + 1 + 6 + 1 + 3 + 1 + 5 + 1 = 26 characters. Display prefix without the date:
  // 17 characters.
  EXPECT_EQ(fmt.GetLogPrefixLength(false), 26);
  fmt.LogFmtDefaults(lfdtDisplay);
  EXPECT_EQ(fmt.GetLogPrefixLength(false), 17);
  fmt.LogFmtOpts.Include(lfoAddThreadPrefix);
  EXPECT_EQ(fmt.GetLogPrefixLength(false), 17);  // cached
  // Passing true recomputes the length and now counts the 10-character thread tag: 17 + 10 = 27.
  EXPECT_EQ(fmt.GetLogPrefixLength(true), 27);
}

// The file layout cuts at 1024 characters and the display layout at 250. Characters 0–31 other
// than tab, CR and LF become $ and two hex digits. An escape at the limit is cut to its "$" so the
// length stays at 250. The log-data layout escapes tabs too, and non-ASCII letters pass unchanged.
TEST(LogRecoding, CutEscapeTrim) {
  struct Case {
    const char* name;
    TLogFmtDefType defaults;
    TLogFmtOpts opts;
    String text;
    String out;
  } cases[] = {
      {"file cut", lfdtFile, {}, String(2000, u'a'), String(1024, u'a')},
      {"display cut", lfdtDisplay, {}, String(2000, u'a'), String(250, u'a')},
      {"controls", lfdtFile, {}, u"a\x01\tb\r\n\x1F", u"a$01\tb\r\n$1F"},
      {"escapes stay within the limit", lfdtDisplay, {}, String(249, u'a') + u"\x01", String(249, u'a') + u"$"},
      {"decode", lfdtFile, {lfoLogDecodeHexTxt}, u"$41$$0042", u"AB"},
      {"trim", lfdtFile, {lfoTrimResult}, u"  a\x01 ", u"a$01"},
      {"log data keeps tabs escaped", lfdtLogData, {}, u"a\tb", u"a$09b"},
      {"czech passes", lfdtFile, {}, u"Příliš", u"Příliš"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLogFmt fmt;
    fmt.LogFmtDefaults(c.defaults);
    fmt.LogFmtOpts = fmt.LogFmtOpts + c.opts;
    EXPECT_EQ(fmt.GetLogDataRecodedStr(c.text), c.out);
  }
}

// Each \x02 escapes to three characters, yet the line is the 26-character prefix plus exactly 1024
// characters. The text is held to the limit both before and after escaping.
TEST(LogRecoding, FileLineCutBeforeAndAfterEscaping) {
  TLogFmt fmt;
  fmt.LogFmtDefaults(lfdtFile);
  TLogData R;
  R.LD_Text = String(2000, u'\x02');
  TLogDataRT T;
  T.LDRTI_LogDateTime_Act = kLineTime;
  fmt.FillFinalTextWithLogPrefSuff(R, T);
  EXPECT_EQ(T.LDRTO_FinalText.size(), 26u + 1024u);
}

// The leading and trailing spaces are trimmed, $41 decodes to A, and 0x01 is escaped.
TEST(LogRecoding, Bytes) {
  TLogFmt fmt;
  fmt.LogFmtDefaults(lfdtFile);
  fmt.LogFmtOpts = {lfoTrimResult, lfoLogDecodeHexTxt};
  TBytes in = {' ', '$', '4', '1', 0x01, ' '};
  TBytes out = fmt.GetLogDataRecodedBts(in);
  EXPECT_EQ(std::string(out.begin(), out.end()), "A$01");
}

TEST(LogFormat, AssignByGroups) {
  TLogFmt src;
  src.LogFmtDefaults(lfdtFile);
  src.TextSuffixLogFmt = u"!";
  src.LogFmtOpts = {lfoTrimResult};
  TLogFmt dst;
  // Only the named groups are copied: here the date and delta formats, while the suffix keeps its
  // empty default.
  dst.Assign(src, {lfgDateDeltaFormats});
  EXPECT_EQ(dst.DateTimeFormat, src.DateTimeFormat);
  EXPECT_EQ(dst.DeltaTimeFormat, u"%.5d");
  EXPECT_EQ(dst.TextSuffixLogFmt, u"");
  dst.Assign(src, {lfgOther});
  EXPECT_EQ(dst.TextSuffixLogFmt, u"!");
  EXPECT_EQ(dst.LF_EncodeFormat, tctHexAnsi_0_31_NoTabCRLF);
  EXPECT_EQ(dst.LogFmtOpts, TLogFmtOpts{lfoTrimResult});
  EXPECT_EQ(dst.LogDataMaxLen, -1);  // never copied
}

// The result lists what to skip or disable. A file line is written when the provider level is at
// least the record level, and level 0 writes none. ldoForceFileOn wins even over ldoForceFileOff.
// Under dllErrorsOnly, error 101 is shown at level 0, while 800 is skipped at level 9.
TEST(LogWriteDecision, ByKindLevelAndOptions) {
  const TLogWriteOptions fileWritten{lwoDisplayDisabled, lwoDisplaySkipThis};
  const TLogWriteOptions fileSkipped{lwoFileSkipThis, lwoDisplayDisabled, lwoDisplaySkipThis};
  const TLogWriteOptions all{lwoFileDisabled, lwoFileSkipThis, lwoDisplayDisabled, lwoDisplaySkipThis};
  const TLogWriteOptions displayWritten{lwoFileDisabled, lwoFileSkipThis};
  const TLogWriteOptions displaySkipped{lwoFileDisabled, lwoFileSkipThis, lwoDisplaySkipThis};
  struct Case {
    TLogFmtType type;
    uint8_t level;
    TDisplayLogLines dll;
    uint8_t recordLevel;
    int32_t nr;
    TLogDataOpts opts;
    TLogWriteOptions out;
  } cases[] = {
      {lftFile, 0, dllNever, 3, 0, {}, fileSkipped},
      {lftFile, 0, dllNever, 9, 0, {}, fileSkipped},
      {lftFile, 9, dllNever, 9, 0, {}, fileWritten},
      {lftFile, 3, dllNever, 3, 0, {}, fileWritten},
      {lftFile, 0, dllNever, 3, 0, {ldoForceFileOn}, fileWritten},
      {lftFile, 9, dllNever, 3, 0, {ldoForceFileOff}, all},
      {lftFile, 9, dllNever, 3, 0, {ldoForceFileOn, ldoForceFileOff}, fileWritten},
      {lftDisplay, 5, dllAlways, 3, 0, {}, displayWritten},
      {lftDisplay, 5, dllAlways, 9, 0, {}, displaySkipped},
      {lftDisplay, 9, dllAlways, 9, 0, {}, displayWritten},
      {lftDisplay, 9, dllNever, 3, 0, {}, displaySkipped},
      {lftDisplay, 0, dllErrorsOnly, 9, 101, {}, displayWritten},
      {lftDisplay, 9, dllErrorsOnly, 3, 800, {}, displaySkipped},
      {lftDisplay, 0, dllNever, 3, 0, {ldoForceDisplayOn}, displayWritten},
      {lftDisplay, 9, dllAlways, 3, 0, {ldoForceDisplayOff}, all},
  };
  auto settings = MakeObj<TLogSettingsProvider>();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    settings->SetLogLevelProvider(c.level);
    settings->SetDisplayLogLines(c.dll);
    TLogData R;
    R.SetErrorNr(c.nr);
    R.LD_LogFromLogLevel = c.recordLevel;
    R.LogDataOpts = c.opts;
    EXPECT_EQ(settings->GetLogWriteTypes(c.type, R, TLogDataRTBase()), c.out);
  }
}

TEST(LogSettings, ChangesAreAnnounced) {
  auto s = MakeObj<TLogSettingsBase>();
  int changes = 0;
  s->OnSettingsChanged = [&](TObject*) { ++changes; };
  // Setting the same options a second time is not announced, so the three calls count two changes.
  s->SetLogOptions({loLogGetLastErrorDisabled});
  s->SetLogOptions({loLogGetLastErrorDisabled});
  s->SetLogPrefixNameOptions({gonClassName});
  EXPECT_EQ(changes, 2);
  s->Clear();
  EXPECT_TRUE(s->LogOptions().Empty());
  // A fresh provider starts at level 0 with dllNever.
  auto p = MakeObj<TLogSettingsProvider>();
  EXPECT_EQ(p->LogLevelProvider(), 0);
  EXPECT_EQ(p->DisplayLogLines(), dllNever);
}

}  // namespace
