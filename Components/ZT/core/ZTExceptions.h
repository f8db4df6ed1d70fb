// The framework's exception classes that need no error registry.
#pragma once
#include <cstdint>

#include "ZTException.h"
#include "ZTObject.h"

namespace zt {

// An error with its code; the message is the given text as it is.
class ExceptionZTErrorRaw : public Exception {
 public:
  ExceptionZTErrorRaw(TObject* aSender, int32_t aECodI, const String& aEStr)
      : Exception(aEStr), ErrCode(aECodI), ExceptionSender(aSender) {}
  String ClassName() const override { return u"ExceptionZTErrorRaw"; }

  int32_t ErrCode;
  TObject* ExceptionSender;  // not owned, may be null
};

// An operation stopped on request (code 104 where a code is needed).
class ExceptionZTAborted : public Exception {
 public:
  ExceptionZTAborted(TObject* aSender, const String& aEStr) : Exception(aEStr), ExceptionSender(aSender) {}
  String ClassName() const override { return u"ExceptionZTAborted"; }

  TObject* ExceptionSender;  // not owned, may be null
};

// Raised by the error accumulator after reporting, when asked to.
ZT_DECLARE_EXCEPTION(ExceptionHandleErr, Exception);

}  // namespace zt
