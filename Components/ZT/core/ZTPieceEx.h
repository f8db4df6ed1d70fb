// Cuts a text into the part before a "from" separator, the part between
// "from" and a "to" separator, and the part after "to". Separators are plain
// texts or regular expressions, searched from the left or the right.
#pragma once
#include <cstdint>

#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"

namespace zt {

enum TPieceExOption : uint8_t {
  peoIngoreCase,
  peoFromFromRight,
  peoToFromRight,
  peoAllowEmptySep,
  peoTrimResults,
  peoBetweenIncludeFromTotxt,
  peoBeforeAfterIncludeFromTo
};

using TPieceExOptions = TSet<TPieceExOption>;

enum TPieceExMode : uint8_t { pemPosEx, pemPosRegex };

class TPieceEx : public TObject {
 public:
  explicit TPieceEx(TPieceExOptions aOptions) : PieceExOptions(aOptions) {}
  String ClassName() const override { return u"TPieceEx"; }

  // Splits aData; the positions and lengths found stay in the fields. Raises
  // zt::Exception for a from-the-right search in regular-expression mode.
  void SeparateDataEx(StringView aData, String& adatabefore, String& adatabetween, String& adataafter,
                      StringView afrom, StringView ato);

  int fPosFrom = 0;   // 1-based in the text, 0 when not found
  int fSizeFrom = 0;
  int fPosTo = 0;     // 1-based in the between-part, 0 when not found
  int fSizeTo = 0;
  TPieceExOptions PieceExOptions;
  TPieceExMode PieceExMode = pemPosEx;

 private:
  int FindSep(StringView aSep, StringView aText, bool aFromRight, int aOffset, int& aSize) const;
};

void PieceSeparateDataEx(StringView aData, StringView afrom, StringView ato, TPieceExOptions aOptions,
                         String& adatabefore, String& adatabetween, String& adataafter);
// Before and after one separator; legacy bits: 1 from the right, 2 ignore
// case, 4 trim.
void PieceSeparateData(StringView aData, StringView afrom, int aLegacyOptions, String& adatabefore,
                       String& adataafter);
// The part between the two separators, empty when either is missing. Flags:
// 1 from from the right, 2 to from the right, 4 ignore case, 8 trim,
// 16 between includes the separators.
String PieceGetBetween(StringView aData, StringView afrom, StringView ato, int aFlags,
                       TPieceExMode aMode = pemPosEx);

}  // namespace zt
