// Error codes: what a code means, how it is written and read back, the
// process-wide registry of message templates, and the message and display
// forms built from a code and the caller's text.
#pragma once
#include <cstdint>

#include "ZTExceptions.h"
#include "ZTString.h"
#include "ZTStringList.h"

namespace zt {

// Codes from here up are E-codes: "E" major "." minor.
constexpr int32_t ErrorCodeEBase = 10000000;

// Code rules.
bool IsInfoErrorCode(int32_t code);
bool IsInfoErrorCodeNonZero(int32_t code);
bool IsErrorCode(int32_t code);
bool IsErrorCodeNotExcluded(int32_t code);
bool IsErrorCodeForErrorFile(int32_t code);
String ErrorCodeToText(int32_t code, bool aBrackets, bool aEmptyForInfoLow);
String ErrorCodePrefixText(int32_t code);
int32_t ErrorCodeFromText(const String& text, int32_t aDefault);

// Registry.
// Parses an error table into `list` (lines "code=text"); true when the text is not blank.
bool LoadErrorStrings(TStringList& list, const String& text, bool aClearFirst);
// Replaces the registry's whole content by `list`.
void InstallErrorStrings(const TStringList& list);
String ErrorTextForCode(int32_t code, const String& aEStr);
String FillErrorTemplate(int32_t code, const String& aTemplate, const String& aEStr);
String FormatErrorMessage(int32_t code, const String& aEStr);

// Display forms: "[code]:text" for errors, dollar-escaped for result strings.
String ErrorDisplayText(int32_t code, const String& aEStr, bool aFill);
String ErrorResultText(int32_t code, const String& aEStr, bool aFill, bool aWithPrefix);

// An error whose message is the code's template filled with the caller's text.
class ExceptionZTError : public ExceptionZTErrorRaw {
 public:
  ExceptionZTError(TObject* aSender, int32_t aECodI, const String& aEStr)
      : ExceptionZTErrorRaw(aSender, aECodI, FormatErrorMessage(aECodI, aEStr)) {}
  String ClassName() const override { return u"ExceptionZTError"; }
};

// A signed decimal number of 32 bits, nothing else (blanks around allowed).
bool ReadDecimal(const String& text, int64_t& v);

}  // namespace zt
