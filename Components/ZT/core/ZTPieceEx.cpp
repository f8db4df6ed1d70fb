/*
 * Splits a text at a from separator and at a to separator searched inside the rest, filling the
 * before, between and after parts and keeping the positions found in the TPieceEx fields. FindSep
 * handles every kind of separator: a plain text, matched case-blind or not, searched from the left
 * or the right, or a regular expression. The free functions build the options from legacy bit
 * flags, run one split and return the parts they need.
 */
#include "ZTPieceEx.h"

#include "ZTCompatibility.h"
#include "ZTException.h"
#include "ZTRegEx.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

namespace {

// Copy counts from 1, so Mid(s, 1, n) gives the first n characters; 0x7FFFFFFF below means up to
// the end.
String Mid(StringView s, int from1, int count) { return Copy(s, from1, count); }

}  // namespace

int TPieceEx::FindSep(StringView aSep, StringView aText, bool aFromRight, int aOffset, int& aSize) const {
  const bool ic = PieceExOptions.Contains(peoIngoreCase);
  if (PieceExMode == pemPosRegex) {
    if (aFromRight) throw Exception(u"RegEx FromRight not supported");
    int len = 0;
    int p = RegExPosLen(aSep, aText, aOffset, roNotEmpty | (ic ? roIgnoreCase : 0), len);
    // aSize keeps the separator's length for plain searches and becomes the match length only on a
    // regex hit.
    if (p > 0) aSize = len;
    return p;
  }
  // A from-the-right plain search ignores aOffset and looks through the whole text.
  if (aFromRight) return ic ? LastPosTextEx(aSep, aText) : LastPosEx(aSep, aText);
  return ic ? PosTextEx(aSep, aText, aOffset) : Pos(aSep, aText, aOffset);
}

void TPieceEx::SeparateDataEx(StringView aData, String& adatabefore, String& adatabetween, String& adataafter,
                              StringView afrom, StringView ato) {
  if (aData.empty()) {
    adatabefore.clear();
    adatabetween.clear();
    adataafter.clear();
    return;
  }
  const bool allowEmpty = PieceExOptions.Contains(peoAllowEmptySep);
  const bool includeSepBetween = PieceExOptions.Contains(peoBetweenIncludeFromTotxt);
  const bool includeSepOutside = PieceExOptions.Contains(peoBeforeAfterIncludeFromTo);
  // Copy first: the caller may pass one of the outputs as the data.
  String data(aData);
  adatabefore = data;
  adatabetween.clear();
  adataafter.clear();
  fPosFrom = 0;
  fSizeFrom = static_cast<int>(afrom.size());
  fPosTo = 0;
  fSizeTo = static_cast<int>(ato.size());

  // With empty separators allowed, an empty from splits at position 1 with length 0, so all data
  // is between; otherwise it counts as not found and before keeps all data.
  if (afrom.empty())
    fPosFrom = allowEmpty ? 1 : 0;
  else
    fPosFrom = FindSep(afrom, data, PieceExOptions.Contains(peoFromFromRight), 1, fSizeFrom);
  if (fPosFrom <= 0) {
    fPosFrom = 0;
  } else {
    // Example: "a[b]c" with from "[" and to "]": fPosFrom 2 gives before "a" and between "b]c",
    // then fPosTo 2 in that gives after "c" and between "b". With the separators kept between,
    // between starts as "[b]c" and the to search starts at offset 2, past the from text.
    adatabefore = Mid(data, 1, fPosFrom - 1 + (includeSepOutside ? fSizeFrom : 0));
    adatabetween = Mid(data, includeSepBetween ? fPosFrom : fPosFrom + fSizeFrom, 0x7FFFFFFF);
    if (!adatabetween.empty()) {
      if (ato.empty()) {
        fPosTo = allowEmpty ? static_cast<int>(adatabetween.size()) + 1 : 0;
      } else {
        int offset = includeSepBetween ? fSizeFrom + 1 : 1;
        fPosTo = FindSep(ato, adatabetween, PieceExOptions.Contains(peoToFromRight), offset, fSizeTo);
      }
      if (fPosTo <= 0) {
        fPosTo = 0;
      } else {
        // Copied because the between-part is read and then reassigned from itself.
        String between = adatabetween;
        adataafter = Mid(between, includeSepOutside ? fPosTo : fPosTo + fSizeTo, 0x7FFFFFFF);
        adatabetween = Mid(between, 1, fPosTo - 1 + (includeSepBetween ? fSizeTo : 0));
      }
    }
  }
  if (PieceExOptions.Contains(peoTrimResults)) {
    adatabefore = Trim(adatabefore);
    adatabetween = Trim(adatabetween);
    adataafter = Trim(adataafter);
  }
}

void PieceSeparateDataEx(StringView aData, StringView afrom, StringView ato, TPieceExOptions aOptions,
                         String& adatabefore, String& adatabetween, String& adataafter) {
  TPieceEx piece(aOptions);
  piece.SeparateDataEx(aData, adatabefore, adatabetween, adataafter, afrom, ato);
}

void PieceSeparateData(StringView aData, StringView afrom, int aLegacyOptions, String& adatabefore,
                       String& adataafter) {
  TPieceExOptions opts;
  if (aLegacyOptions & 1) opts.Include(peoFromFromRight);
  if (aLegacyOptions & 2) opts.Include(peoIngoreCase);
  if (aLegacyOptions & 4) opts.Include(peoTrimResults);
  TPieceEx piece(opts);
  String between, after;
  // Without a "to" separator everything after "from" lands in the between-part.
  piece.SeparateDataEx(aData, adatabefore, between, after, afrom, u"");
  adataafter = std::move(between);
}

String PieceGetBetween(StringView aData, StringView afrom, StringView ato, int aFlags, TPieceExMode aMode) {
  TPieceExOptions opts{peoAllowEmptySep};
  if (aFlags & 1) opts.Include(peoFromFromRight);
  if (aFlags & 2) opts.Include(peoToFromRight);
  if (aFlags & 4) opts.Include(peoIngoreCase);
  if (aFlags & 8) opts.Include(peoTrimResults);
  if (aFlags & 16) opts.Include(peoBetweenIncludeFromTotxt);
  TPieceEx piece(opts);
  piece.PieceExMode = aMode;
  String before, between, after;
  piece.SeparateDataEx(aData, before, between, after, afrom, ato);
  if ((piece.fPosFrom == 0 || piece.fPosTo == 0) && !compat_zuj) return String();
  return between;
}

}  // namespace zt
