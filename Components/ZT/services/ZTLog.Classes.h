// The line format of a log provider (date, delta, nesting dots, thread tag,
// prefix, recoded text, suffix), the provider's level settings with the
// write decision, and the hub's settings.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "ZTClassesBase.h"
#include "ZTEncoding.h"
#include "ZTLog.Data.h"
#include "ZTSet.h"
#include "ZTTypes.h"

namespace zt {

enum TLogFmtOpt { lfoLogDecodeHexTxt, lfoTrimResult, lfoAddThreadPrefix };
using TLogFmtOpts = TSet<TLogFmtOpt>;
enum TLogFmtGrp { lfgDateDeltaFormats, lfgOther };
using TLogFmtGrps = TSet<TLogFmtGrp>;
enum TLogFmtDefType { lfdtFile, lfdtDisplay, lfdtLogData, lfdtLogDataLast };
enum TLogFmtType { lftFile, lftDisplay };
enum TLogProviderAction { lpaNone, lpaFlushCache, lpaCopyToBackup, lpaMoveToBackup, lpaClearLogData };

// Most nesting dots a line shows.
constexpr int LogMaxNestingDots = 8;

class TLogFmt : public TObject {
 public:
  TLogFmt() { Clear(); }
  String ClassName() const override { return u"TLogFmt"; }

  void Clear();
  void LogFmtDefaults(TLogFmtDefType aLogFmtDefType);
  void Assign(const TLogFmt& source, TLogFmtGrps groups);

  // Builds the finished line into aLogDataRT.LDRTO_FinalText.
  void FillFinalTextWithLogPrefSuff(const TLogData& aLogData, TLogDataRT& aLogDataRT) const;
  // The line of a record that holds only `text`, time now, nesting 0.
  String GetFinalDataWithLogPrefixStr(const String& text) const;
  // Length of an empty line (cached).
  int GetLogPrefixLength(bool aForceRecalc) const;
  String GetLogDataRecodedStr(const String& text) const;
  TBytes GetLogDataRecodedBts(const TBytes& bytes) const;

  String DateTimeFormat;
  String DeltaTimeFormat;
  String DateTimeSepar;
  String DeltaSepar;
  TDateTime LogTimeOffset = 0;
  String TextSuffixLogFmt;
  String LogDataTextAndDataSepar;
  int32_t LogDataMaxLen = -1;
  TTextConvertType LF_EncodeFormat = tctNone;
  TLogFmtOpts LogFmtOpts;

 private:
  mutable std::atomic<int32_t> fLogPrefixLengthCache{-1};
};

using TNotifyEventLS = std::function<void(TObject* Sender)>;

class TLogSettingsCustom : public TClassClrAfter {
 public:
  String ClassName() const override { return u"TLogSettingsCustom"; }
  TNotifyEventLS OnSettingsChanged;
};

// A provider's level and display choice; read by logging threads while the
// hub may change them, so both are atomic.
class TLogSettingsProvider : public TClassClrAfter {
 public:
  String ClassName() const override { return u"TLogSettingsProvider"; }
  void Clear() override;

  uint8_t LogLevelProvider() const { return fLogLevelProvider.load(); }
  void SetLogLevelProvider(uint8_t value) { fLogLevelProvider.store(value); }
  TDisplayLogLines DisplayLogLines() const { return fDisplayLogLines.load(); }
  void SetDisplayLogLines(TDisplayLogLines value) { fDisplayLogLines.store(value); }

  TLogWriteOptions GetLogWriteTypes(TLogFmtType aForType, const TLogData& aLogData,
                                    const TLogDataRTBase& aLogDataRTBase) const;

 private:
  std::atomic<uint8_t> fLogLevelProvider{0};
  std::atomic<TDisplayLogLines> fDisplayLogLines{dllNever};
};

using TLogOptions = TSet<TLogOption>;

class TLogSettingsBase : public TLogSettingsCustom {
 public:
  String ClassName() const override { return u"TLogSettingsBase"; }
  void Clear() override;

  TGetObjectNameOpts LogPrefixNameOptions() const {
    return TGetObjectNameOpts::FromBits(fLogPrefixNameOptions.load());
  }
  void SetLogPrefixNameOptions(TGetObjectNameOpts value);
  TLogOptions LogOptions() const { return TLogOptions::FromBits(fLogOptions.load()); }
  void SetLogOptions(TLogOptions value);

 private:
  std::atomic<uint64_t> fLogPrefixNameOptions{0};
  std::atomic<uint64_t> fLogOptions{0};
};

}  // namespace zt
