// CSV field values: a value prepared (trim, line-break forms) and given the
// text qualifier by a set of styles, as the TOCSVFIELD value command and
// exports write their fields.
#pragma once
#include <cstdint>

#include "ZTSet.h"
#include "ZTString.h"
#include "ZTText.h"

namespace zt {

enum TCsvFieldStyle {
  cfsTrim,
  cfsTxtQualAlways,
  cfsTxtQualNever,
  cfsTxtQualOnSpace,
  cfsNoTxtQualOnCROrLF,
  cfsTxtQualIfNotEmpty,
  cfsTxtQualOnText,
  cfsTxtQualAsOriginal,
  cfsTxtQualOnID,
  cfsCRLFtoCR,
  cfsCRtoCRLF,
  cfsCRLFtoBR,
  cfsNoTxtQualOnTxtQual,
  cfsTxtQualReplIfTxtQual
};
using TCsvFieldStyles = TSet<TCsvFieldStyle>;

// Separator ";" and the double quote as qualifier.
class TToCSVField : public TToTextFieldBase {
 public:
  TToCSVField();
  String ClassName() const override { return u"TToCSVField"; }

  TCsvFieldStyles CsvToCsvFmt;
  // Stands for a double quote inside a value under cfsTxtQualReplIfTxtQual.
  String CsvReplaceTextQualSpec = u"'";

 protected:
  String DoPrepareValue(StringView aWhat) override;
  String DoGetWithTextQual(StringView aValue, bool aOldHasTextQual) override;
};

String CsvField(StringView aWhat, TCsvFieldStyles aStyles, bool aOldHasTextQual);
// Always quoted.
String CsvFieldValue(StringView aWhat);

}  // namespace zt
