// The log record: one per log call, filled by the log hub and handed to each
// provider, and the per-provider run-time record that carries the line on
// its way through one provider.
#pragma once
#include <cstdint>

#include "ZTConsts.h"
#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"

namespace zt {

// Level of ordinary and verbose lines.
constexpr uint8_t LogLevelNormal = 3;
constexpr uint8_t LogLevelVerbose = 9;

enum TLogDataOpt {
  ldoNoPrepareErr,  // do not fill the error template
  ldoForceFileOn,
  ldoForceFileOff,
  ldoForceDisplayOn,
  ldoForceDisplayOff,
  ldoForceThreadPrefix
};
using TLogDataOpts = TSet<TLogDataOpt>;

class TLogData : public TObject {
 public:
  TLogData() { ClearData(); }
  String ClassName() const override { return u"TLogData"; }

  // Sets the number and derives the four flags from it.
  void SetErrorNr(int32_t code);
  // A pending OS error line: the OS code as the number.
  void SetGetLastError(int32_t code, bool aIsGetLastErrorInfo);
  void ClearData();

  int32_t LD_ErrNr() const { return fLD_ErrNr; }
  bool IsGetLastError() const { return fIsGetLastError; }
  bool IsInfo() const { return fIsInfo; }
  bool IsErrorNotInfo() const { return fIsErrorNotInfo; }
  bool IsForErrFile() const { return fIsForErrFile; }
  bool IsInfoOrNotError() const { return !fIsErrorNotInfo; }

  // Packet forms: a JSON object (written), or JSON or "#" pieces (read).
  TBytes GetAsPacketBytes() const;
  void SetFromPacketBytes(const TBytes& bytes);

 private:
  int32_t fLD_ErrNr = 0;
  bool fIsGetLastError = false;
  bool fIsInfo = false;
  bool fIsErrorNotInfo = false;
  bool fIsForErrFile = false;

 public:
  TBytes LD_Bytes;
  TObject* Sender = nullptr;  // not owned
  uint8_t LD_LogFromLogLevel = 0;
  String LD_TextPrefix;
  String LD_Text;
  TLogDataOpts LogDataOpts;
  TConsoleTextAttrib LD_TextAttribs = ctxaNotSet;
};

enum TLogWriteOption { lwoFileDisabled, lwoFileSkipThis, lwoDisplayDisabled, lwoDisplaySkipThis };
using TLogWriteOptions = TSet<TLogWriteOption>;

class TLogDataRTBase : public TObject {
 public:
  String ClassName() const override { return u"TLogDataRTBase"; }
  // Copies the write options and the nesting level only.
  void UpdateFromBase(const TLogDataRTBase& source);

  TLogWriteOptions LDRTS_LogWriteOptions;
  int32_t LDRTS_LogPrefixLevelLDRT = 0;
  bool LDRTI_DontChangeLastLogDate = false;
  TDateTime LDRTI_LogDateTime_Act = 0;
  TDateTime LDRTI_LogDateTime_Last = 0;
  // Milliseconds since the provider's previous line; 64 bits, so long gaps
  // never wrap into negative numbers.
  int64_t LDRTI_DeltaMs = 0;
};

class TLogDataRT : public TLogDataRTBase {
 public:
  String ClassName() const override { return u"TLogDataRT"; }
  String LDRTO_FinalText;
};

}  // namespace zt
