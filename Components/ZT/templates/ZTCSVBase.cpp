/*
 * Turns a raw value into one CSV field under a set of TCsvFieldStyle flags. DoPrepareValue
 * rewrites the text (trim, line-break forms), and DoGetWithTextQual decides whether to wrap it in
 * the qualifier. CsvField builds a fresh TToCSVField for each call, so no styles carry over
 * between calls.
 */
#include "ZTCSVBase.h"

#include "ZTFormatingBase.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

String ReplaceAll(StringView text, StringView aOld, StringView aNew) {
  return FastStringReplace(text, aOld, aNew, TReplaceFlags{rfReplaceAll});
}

bool Holds(StringView text, Char c) { return text.find(c) != StringView::npos; }

}  // namespace

TToCSVField::TToCSVField() {
  TextFieldSep = u';';
  TextFieldTextQual = u'"';
}

String TToCSVField::DoPrepareValue(StringView aWhat) {
  String v(aWhat);
  if (CsvToCsvFmt.Contains(cfsTrim)) v = Trim(v);
  if (CsvToCsvFmt.Contains(cfsCRLFtoCR)) v = ReplaceAll(v, u"\r\n", u"\r");
  // CR to CRLF also turns an existing CR LF into CR LF LF, which the second replace folds back to
  // CR LF. It runs after CRLFtoCR, so with both flags the text ends with CR LF breaks.
  if (CsvToCsvFmt.Contains(cfsCRtoCRLF)) {
    v = ReplaceAll(v, u"\r", u"\r\n");
    v = ReplaceAll(v, u"\r\n\n", u"\r\n");
  }
  if (CsvToCsvFmt.Contains(cfsCRLFtoBR)) v = ReplaceAll(v, u"\r\n", u"<BR/>");
  return v;
}

String TToCSVField::DoGetWithTextQual(StringView aValue, bool aOldHasTextQual) {
  const TCsvFieldStyles& s = CsvToCsvFmt;
  const Char q = TextFieldTextQual;
  // Never outranks every other flag, and AsOriginal ignores the rest. Otherwise a value holding
  // the separator is always quoted, and a number such as "12.5" escapes cfsTxtQualOnText.
  if (s.Contains(cfsTxtQualNever)) return String(aValue);
  bool quote;
  if (s.Contains(cfsTxtQualAsOriginal))
    quote = aOldHasTextQual;
  else
    quote = s.Contains(cfsTxtQualAlways) || (s.Contains(cfsTxtQualIfNotEmpty) && !aValue.empty()) ||
            (s.Contains(cfsTxtQualOnSpace) && Holds(aValue, u' ')) ||
            (s.Contains(cfsTxtQualOnText) && !aValue.empty() && !IsFloatTextInv(aValue)) ||
            (s.Contains(cfsTxtQualOnID) && SameText(aValue, u"ID")) ||
            (!s.Contains(cfsNoTxtQualOnTxtQual) && Holds(aValue, q)) || Holds(aValue, TextFieldSep) ||
            (!s.Contains(cfsNoTxtQualOnCROrLF) && (Holds(aValue, u'\r') || Holds(aValue, u'\n')));
  if (!quote) return String(aValue);
  String v(aValue);
  if (s.Contains(cfsTxtQualReplIfTxtQual) && q == u'"') v = ReplaceAll(v, u"\"", CsvReplaceTextQualSpec);
  return QuoteWithChar(v, q);
}

String CsvField(StringView aWhat, TCsvFieldStyles aStyles, bool aOldHasTextQual) {
  TToCSVField f;
  f.CsvToCsvFmt = aStyles;
  return f.ToTextFieldEx(aWhat, aOldHasTextQual);
}

String CsvFieldValue(StringView aWhat) { return CsvField(aWhat, TCsvFieldStyles{cfsTxtQualAlways}, false); }

}  // namespace zt
