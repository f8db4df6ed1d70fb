/*
 * Builds a provider's log line and decides where a record goes. TLogFmt holds the line format:
 * FillFinalTextWithLogPrefSuff joins the date, the delta in milliseconds, nesting dots, the thread
 * tag, the prefix, the recoded text and the suffix. The recoding step cuts the text to
 * LogDataMaxLen, then decodes, converts and trims it. The prefix length is cached in an atomic,
 * and Clear and Assign reset it because their changes alter it. TLogSettingsProvider turns a
 * record's force options and levels into write options for the file or display path, and
 * TLogSettingsBase fires OnSettingsChanged only when a stored option set really changes.
 */
#include "ZTLog.Classes.h"

#include <cmath>

#include "ZTBytes.h"
#include "ZTCompatibility.h"
#include "ZTFormatSettings.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

// ---- TLogFmt ----

void TLogFmt::Clear() {
  DateTimeFormat.clear();
  DeltaTimeFormat.clear();
  DateTimeSepar.clear();
  DeltaSepar.clear();
  TextSuffixLogFmt.clear();
  LogDataTextAndDataSepar.clear();
  LogTimeOffset = 0;
  // -1 means no length limit; the recoding cuts the text only when this value is zero or more.
  LogDataMaxLen = -1;
  LF_EncodeFormat = tctNone;
  LogFmtOpts = {};
  // Any format change can alter the length of an empty line, so the cached length is marked stale
  // (-1) and is rebuilt on the next GetLogPrefixLength.
  fLogPrefixLengthCache.store(-1);
}

void TLogFmt::LogFmtDefaults(TLogFmtDefType aLogFmtDefType) {
  Clear();
  switch (aLogFmtDefType) {
    case lfdtFile:
    case lfdtDisplay:
      // File lines carry the full date and display lines only the time; the text is cut to 1024
      // characters in files and to 250 on the display, both before and after recoding.
      DateTimeFormat = aLogFmtDefType == lfdtFile ? u"YYYYMMDD HHNNSS ZZZ" : u"HHNNSS ZZZ";
      DeltaTimeFormat = u"%.5d";
      DateTimeSepar = u" ";
      DeltaSepar = u" ";
      LogDataMaxLen = aLogFmtDefType == lfdtFile ? 1024 : 250;
      LF_EncodeFormat = tctHexAnsi_0_31_NoTabCRLF;
      if (compat_zt45b) LogFmtOpts.Include(lfoTrimResult);
      break;
    // Record-data format leaves LogDataMaxLen at -1, so the data is never cut, and uses ":"
    // between the text and the data.
    case lfdtLogData:
      DateTimeFormat = u"YYYYMMDD HHNNSS ZZZ";
      DeltaTimeFormat = u"%.5d";
      DateTimeSepar = u" ";
      DeltaSepar = u" ";
      LF_EncodeFormat = tctHexAnsi_0_31;
      LogDataTextAndDataSepar = u":";
      break;
    case lfdtLogDataLast:
      break;
  }
}

// Copies only the chosen groups; LogDataMaxLen and LogDataTextAndDataSepar belong to neither
// group, so they are never copied.
void TLogFmt::Assign(const TLogFmt& source, TLogFmtGrps groups) {
  if (groups.Contains(lfgDateDeltaFormats)) {
    DateTimeFormat = source.DateTimeFormat;
    DeltaTimeFormat = source.DeltaTimeFormat;
    DateTimeSepar = source.DateTimeSepar;
    DeltaSepar = source.DeltaSepar;
  }
  if (groups.Contains(lfgOther)) {
    LogTimeOffset = source.LogTimeOffset;
    TextSuffixLogFmt = source.TextSuffixLogFmt;
    LF_EncodeFormat = source.LF_EncodeFormat;
    LogFmtOpts = source.LogFmtOpts;
  }
  fLogPrefixLengthCache.store(-1);
}

void TLogFmt::FillFinalTextWithLogPrefSuff(const TLogData& R, TLogDataRT& T) const {
  String line;
  if (!DateTimeFormat.empty())
    line += FormatDateTime(DateTimeFormat, T.LDRTI_LogDateTime_Act - LogTimeOffset) + DateTimeSepar;
  T.LDRTI_DeltaMs = 0;
  if (T.LDRTI_LogDateTime_Last > 0 || T.LDRTI_LogDateTime_Last > T.LDRTI_LogDateTime_Act)
    T.LDRTI_DeltaMs = std::llround((T.LDRTI_LogDateTime_Act - T.LDRTI_LogDateTime_Last) * 86400000.0);
  if (!DeltaTimeFormat.empty()) line += FormatSafe(DeltaTimeFormat, {TVarRec(static_cast<long long>(T.LDRTI_DeltaMs))}) + DeltaSepar;
  if (T.LDRTS_LogPrefixLevelLDRT > 0)
    line.append(static_cast<size_t>(std::min(T.LDRTS_LogPrefixLevelLDRT, LogMaxNestingDots)), u'.');
  if (LogFmtOpts.Contains(lfoAddThreadPrefix) || R.LogDataOpts.Contains(ldoForceThreadPrefix))
    line += GetThreadIdTag();
  line += R.LD_TextPrefix;
  if (!R.LD_Text.empty()) {
    // The text is appended unchanged when compat_zt45a is on, or when no limit, no option and no
    // encoding is set, since recoding would then return the same text.
    bool asIs = compat_zt45a || (LogDataMaxLen < 0 && LogFmtOpts.Empty() && LF_EncodeFormat == tctNone);
    line += asIs ? R.LD_Text : GetLogDataRecodedStr(R.LD_Text);
  }
  line += TextSuffixLogFmt;
  T.LDRTO_FinalText = std::move(line);
}

String TLogFmt::GetFinalDataWithLogPrefixStr(const String& text) const {
  TLogData R;
  R.LD_Text = text;
  TLogDataRT T;
  T.LDRTI_LogDateTime_Act = Now();
  FillFinalTextWithLogPrefSuff(R, T);
  return T.LDRTO_FinalText;
}

int TLogFmt::GetLogPrefixLength(bool aForceRecalc) const {
  int cached = fLogPrefixLengthCache.load();
  if (aForceRecalc || cached < 0) {
    TLogData R;
    TLogDataRT T;
    // Setting Last equal to Act gives a zero delta, so the measured length is that of a line with
    // no prefix and no text.
    T.LDRTI_LogDateTime_Act = T.LDRTI_LogDateTime_Last = Now();
    FillFinalTextWithLogPrefSuff(R, T);
    cached = static_cast<int>(T.LDRTO_FinalText.size());
    fLogPrefixLengthCache.store(cached);
  }
  return cached;
}

String TLogFmt::GetLogDataRecodedStr(const String& text) const {
  auto cut = [this](String& s) {
    // Cuts only when a limit is set; for example, a 300-character text with a limit of 250 keeps
    // its first 250 characters.
    if (LogDataMaxLen >= 0 && s.size() > static_cast<size_t>(LogDataMaxLen)) s.resize(static_cast<size_t>(LogDataMaxLen));
  };
  String s = text;
  cut(s);
  // The steps run in a fixed order: the dollar escapes are decoded before the conversion, so the
  // conversion works on the decoded characters, and trimming comes last.
  if (LogFmtOpts.Contains(lfoLogDecodeHexTxt)) s = DecodeDollarEscapes(s);
  if (LF_EncodeFormat != tctNone) s = ConvertTextByTextConvertType(s, LF_EncodeFormat);
  if (LogFmtOpts.Contains(lfoTrimResult)) s = Trim(s);
  cut(s);  // escapes never make the text longer than the limit
  return s;
}

TBytes TLogFmt::GetLogDataRecodedBts(const TBytes& bytes) const {
  auto cut = [this](TBytes& b) {
    if (LogDataMaxLen >= 0 && b.size() > static_cast<size_t>(LogDataMaxLen)) b.resize(static_cast<size_t>(LogDataMaxLen));
  };
  TBytes b = bytes;
  cut(b);
  // The bytes are passed to the escape decoder as a raw byte string; the rest follows the same
  // order of steps as the text form.
  if (LogFmtOpts.Contains(lfoLogDecodeHexTxt)) b = DollarEscapesToBytes(RawByteString(b.begin(), b.end()));
  if (LF_EncodeFormat != tctNone) b = ConvertBytesByTextConvertType(b, LF_EncodeFormat);
  if (LogFmtOpts.Contains(lfoTrimResult)) BytesTrimCtl(b);
  cut(b);
  return b;
}

// ---- settings ----

void TLogSettingsProvider::Clear() {
  fLogLevelProvider.store(0);
  fDisplayLogLines.store(dllNever);
}

// On the file path, a forced on or off option wins over the level. Otherwise the record is skipped
// when its LD_LogFromLogLevel is above the provider level, for example provider 3 and record 9.
// The display side is always disabled in file answers.
TLogWriteOptions TLogSettingsProvider::GetLogWriteTypes(TLogFmtType aForType, const TLogData& aLogData,
                                                        const TLogDataRTBase&) const {
  const TLogDataOpts opts = aLogData.LogDataOpts;
  const uint8_t level = LogLevelProvider();
  if (aForType == lftFile) {
    if (opts.Contains(ldoForceFileOn)) return {lwoDisplayDisabled, lwoDisplaySkipThis};
    if (opts.Contains(ldoForceFileOff))
      return {lwoFileDisabled, lwoFileSkipThis, lwoDisplayDisabled, lwoDisplaySkipThis};
    if (level < aLogData.LD_LogFromLogLevel) return {lwoFileSkipThis, lwoDisplayDisabled, lwoDisplaySkipThis};
    return {lwoDisplayDisabled, lwoDisplaySkipThis};
  }
  // On the display path, the force options come first. Then dllAlways shows lines up to the
  // provider level, and dllErrorsOnly shows only error records; any other record is skipped but
  // not disabled.
  if (opts.Contains(ldoForceDisplayOn)) return {lwoFileDisabled, lwoFileSkipThis};
  if (opts.Contains(ldoForceDisplayOff))
    return {lwoFileDisabled, lwoFileSkipThis, lwoDisplayDisabled, lwoDisplaySkipThis};
  const TDisplayLogLines dll = DisplayLogLines();
  if ((dll == dllAlways && level >= aLogData.LD_LogFromLogLevel) ||
      (dll == dllErrorsOnly && aLogData.IsErrorNotInfo()))
    return {lwoFileDisabled, lwoFileSkipThis};
  return {lwoFileDisabled, lwoFileSkipThis, lwoDisplaySkipThis};
}

void TLogSettingsBase::Clear() {
  fLogPrefixNameOptions.store(0);
  fLogOptions.store(0);
}

void TLogSettingsBase::SetLogPrefixNameOptions(TGetObjectNameOpts value) {
  // exchange returns the old bits, so setting the same set again fires no OnSettingsChanged.
  if (fLogPrefixNameOptions.exchange(value.Bits()) == value.Bits()) return;
  if (OnSettingsChanged) OnSettingsChanged(this);
}

void TLogSettingsBase::SetLogOptions(TLogOptions value) {
  if (fLogOptions.exchange(value.Bits()) == value.Bits()) return;
  if (OnSettingsChanged) OnSettingsChanged(this);
}

}  // namespace zt
