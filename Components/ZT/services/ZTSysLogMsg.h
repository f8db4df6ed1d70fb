// One syslog message of the framework: the RFC 3164 or RFC 5424 text and its
// bytes in the encoding the log set-up chose, optionally cut to a size.
#pragma once
#include <cstdint>

#include "ZTObject.h"
#include "ZTString.h"
#include "ZTTextEncoding.h"

namespace zt {

enum TZTSyslogProto { spRFC3164, spRFC5424 };

enum TSysLogEncoding { sleUnknown, sleOSDefault, sleUTF8, sleCP1250, sleUnicode, sle8bit };

// The names of the ini value "syslogencoding"; an unknown name gives aDefault.
TSysLogEncoding SysLogEncodingFromName(const String& aName, TSysLogEncoding aDefault);

class TSysLogMsgZT : public TObject {
 public:
  TSysLogMsgZT();
  String ClassName() const override { return u"TSysLogMsgZT"; }

  String BuildMessage() const;
  // The message up to and including the blank before the content.
  String BuildHeader() const;
  TBytes EncodeToBytes(const TEncodingPtr& aEncoding) const;
  TBytes EncodeToBytesTrunc(const TEncodingPtr& aEncoding) const;
  TBytes EncodeToBytesSysLogEnc(TSysLogEncoding aSysLogEncoding) const;

  TZTSyslogProto Protocol = spRFC3164;
  String HostName;
  String AppName;
  String ProcID;
  String MsgID;
  int32_t Facility = 0;
  int32_t Severity = 0;
  TDateTime TimeStamp = 0;
  bool TimeIsUTC = false;
  String Content;
  bool UseUTCFor5424 = true;
  int32_t MaxBytes = 0;
};

// The encodings of the syslog names that are not plain code pages.
TEncodingPtr SysLogEncodingObject(TSysLogEncoding aSysLogEncoding);

}  // namespace zt
