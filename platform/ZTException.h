// The common base of every exception the programs raise: it carries a
// message text and names its class, as log lines and handlers need.
#pragma once
#include <exception>
#include <string>

#include "ZTString.h"

namespace zt {

class Exception : public std::exception {
 public:
  explicit Exception(String msg) : fMessage(std::move(msg)), fUtf8(StringToUTF8(fMessage)) {}
  ~Exception() override = default;

  const String& Message() const { return fMessage; }
  void SetMessage(String msg) {
    fMessage = std::move(msg);
    fUtf8 = StringToUTF8(fMessage);
  }
  virtual String ClassName() const { return u"Exception"; }
  const char* what() const noexcept override { return fUtf8.c_str(); }

 private:
  String fMessage;
  std::string fUtf8;
};

// The text of an exception: a framework exception's message or a standard
// one's what(); false, and no text, for any other kind.
inline bool ExceptionText(const std::exception_ptr& aError, String& aText) {
  aText.clear();
  try {
    if (aError) std::rethrow_exception(aError);
  } catch (const Exception& e) {
    aText = e.Message();
    return true;
  } catch (const std::exception& e) {
    aText = UTF8ToString(e.what());
    return true;
  } catch (...) {
  }
  return false;
}

// Declares a descendant that only differs by its class name.
#define ZT_DECLARE_EXCEPTION(Name, Parent)                       \
  class Name : public Parent {                                   \
   public:                                                       \
    using Parent::Parent;                                        \
    ::zt::String ClassName() const override { return u"" #Name; } \
  }

// The platform's own exception kinds that the system's routines raise.
ZT_DECLARE_EXCEPTION(EConvertError, Exception);
ZT_DECLARE_EXCEPTION(EArgumentException, Exception);
ZT_DECLARE_EXCEPTION(EAbstractError, Exception);
ZT_DECLARE_EXCEPTION(EInOutError, Exception);
ZT_DECLARE_EXCEPTION(EStreamError, Exception);
ZT_DECLARE_EXCEPTION(EFOpenError, EStreamError);
ZT_DECLARE_EXCEPTION(EFCreateError, EStreamError);
ZT_DECLARE_EXCEPTION(EReadError, EStreamError);
ZT_DECLARE_EXCEPTION(EWriteError, EStreamError);
ZT_DECLARE_EXCEPTION(EStringListError, Exception);
ZT_DECLARE_EXCEPTION(EListError, Exception);
ZT_DECLARE_EXCEPTION(EOSError, Exception);
ZT_DECLARE_EXCEPTION(ERangeError, Exception);
ZT_DECLARE_EXCEPTION(EEncodingError, Exception);
ZT_DECLARE_EXCEPTION(EAbort, Exception);
// Floating-point faults: the arithmetic gives INF or NaN silently, so the
// routines that must fail on them check their results and raise these.
ZT_DECLARE_EXCEPTION(EInvalidOp, Exception);
ZT_DECLARE_EXCEPTION(EZeroDivide, Exception);
ZT_DECLARE_EXCEPTION(EOverflow, Exception);

}  // namespace zt
