// Enumerations that the framework's units share in their interfaces, and the
// log-name carrier. Ordinals are the positions; several are stored in files
// by ordinal, so the order must not change.
#pragma once
#include <cstdint>
#include <vector>

#include "Sys.ZTTypes.h"
#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"

namespace zt {

// TArrayOfInt and TArrayOfStr come with ZTString.h.

enum TResultEx { resUndefined, resError, resSuccess, resAborted };

enum TExceptionMode { emRaise, emIgnore };

enum TGetStrFromErrType { gsfeGetTextAsIs, gsfePrepareErrStr };

enum TProgressAbort { paNoChange, paEnabled, paDisabled };

enum TLoopAction { laNone, laContinue, laBreak, laExit };

enum TCommonFileOpt { cfException, cfCreateDirIfNotExistsOnWrite, cfShareDenyNoneOnRead };

enum TWriteFileOpt { wfAppend, wfCreateDirIfNotExists };

enum TReadFileOpt { rfAppendBytes, rfShareDenyNone };

enum TSetErrorStyle {
  sesAddError,
  sesAddErrorAndHandle,
  sesMsgError,
  sesMsgErrorInfo,
  sesMsgInfo,
  sesLogOnly,
  sesNone
};

enum TDataEventLogType { dtNone, dtInfo, dtSend, dtReceive, dtRequest, dtResponse, dtError, dtConInfoOnly };

// Each option is a position in TGetObjectNameOpts, so a combination of options travels as one set
// value.
enum TGetObjectNameOpt { gonLogDescr, gonAction, gonComponent, gonPropName, gonClassName };
using TGetObjectNameOpts = TSet<TGetObjectNameOpt>;

// StrToIntDataState in ZTText.h reports its parse result with these values, next to the integer it
// fills.
enum TZTDataState { xdsNone, xdsOK, xdsNullOrNonText, xdsBadValue };

enum TProcessProcessType { pptNone, pptProcessMessagesMainThread, pptCheckSynchronizeMainThread };

enum TIPVersion { ipvNone, ipvV4, ipvV6 };

enum TLogOption { loLogGetLastErrorDisabled };

// TextMatchBySearchType hands a value of this enum to TextSearchSimpleToTypeFlags, which turns it
// into the type and flag bytes that TextMatchByMode switches on; tssNone has ordinal 0.
enum TTextSearchSimple {
  tssNone,
  tssSameStr_CS,
  tssSameTextAnsi_IC,
  tssMaskPos_CS,
  tssMaskPos_IC,
  tssMaskMatch_CS,
  tssMaskMatch_IC,
  tssPos_CS,
  tssPos_IC,
  tssStartingWith_CS,
  tssStartingWith_IC,
  tssRegExPos_CS,
  tssRegExPos_IC,
  tssRegExMatch_CS,
  tssRegExMatch_IC,
  tssCheckOption_CS,
  tssCheckOption_IC
};

enum TContainFromListMode { cflOneOf, cflAll };

enum TDateTimeDateType { dtdtLocal, dtdtUtc };

enum TDateTimeFmt {
  dtfXmlLocDelta,
  dtfXmlUtc,
  dtfXmlRaw,
  dtfXmlDateLocDelta,
  dtfXmlDateUtc,
  dtfXmlDateRaw,
  dtfXmlTimeLocDelta,
  dtfXmlTimeUtc,
  dtfXmlTimeRaw,
  dtfDT2DBEx,
  dtfFirebird,
  dtfSystemLong,
  dtfSystemShort
};

enum TDateTimeSetMode {
  dtsmSystem,
  dtsmXml,
  dtsmXmlDate,
  dtsmXmlTime,
  dtsmDBDT,
  dtsmFBTimeStamp,
  dtsmDMY_Dot,
  dtsmDMYHMS_Dot,
  dtsmJsonUni
};

enum TDateTimeMode { dtmDateTime, dtmTime, dtmDate };

enum TAddFieldMode {
  afmValueInQ,
  afmValueNoQ,
  // The member holds its position so that afmSQLCommand and the members after it keep their
  // ordinals 3 to 5.
  _deprecated_afmValueAsBytesAnsi,
  afmSQLCommand,
  afmValueAsBytesUtf8,
  afmValueAsBytesSystem
};

enum TDisplayLogLines { dllNever, dllAlways, dllErrorsOnly };

enum TLoadFormOption { lfoNoPosition, lfoNoSize, lfoNoState, lfCenterFormFirstTime, lfAllowCommandLinePos };

enum TSaveFormOption { sfoNoPosition, sfoNoSize, sfoNoState };

enum TFormDeviceShowOpt { fdsoAddAsLines };

enum TProgressCmd {
  prcmdUnknown,
  prcmdCLEARSTOPPED,
  prcmdDISABLEABORT,
  prcmdENABLEABORT,
  prcmdSTOPANDHIDE,
  prcmdENABLEWINDOW,
  prcmdCLEARSTOPPEDANDSHOW,
  prcmdGETVISIBLE,
  prcmdGETSTOPPED,
  prcmdSETSTOPPED,
  prcmdSETGENPREFIX,
  prcmdSETGENSUFFIX,
  prcmdHIDEANDRESETPOS,
  prcmdHIDEANDLEAVEPOS,
  prcmdGETDOHIDETASKWIN,
  prcmdSETDOHIDETASKWIN,
  prcmdFORCEREPAINT,
  prcmdOverTimerDelay,
  prcmdGETSTOPPEDAndClear
};

// true gives gsfePrepareErrStr and false gives gsfeGetTextAsIs; being constexpr, it can also be
// used in constant expressions.
constexpr TGetStrFromErrType BoolToGetStrFromErrType(bool b) { return b ? gsfePrepareErrStr : gsfeGetTextAsIs; }

// An object of a class derived from this names itself in log lines by
// LogDescriptionLSD.
class TLogSenderDescr : public TObject {
 public:
  TLogSenderDescr() = default;
  String ClassName() const override { return u"TLogSenderDescr"; }
  // Starts empty, because the defaulted constructor leaves it so, until a derived object sets its
  // own description.
  String LogDescriptionLSD;
};

}  // namespace zt
