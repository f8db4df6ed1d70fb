// Comment removal for configuration-like texts: whole-line and end-of-line
// comments per line, block comments over a whole text, and XML comments that
// carry content for a range of versions. Also the dotted version number.
#pragma once
#include <cstdint>

#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"

namespace zt {

enum TCommentTypeLine {
  ctlDelphiDoubleDividePart,  // "//" anywhere: the rest of the line is cut
  ctlDelphiDoubleDivideFull,  // "//" with only blanks before it
  ctlHashCommentFull,         // "#" with only blanks before it
  ctlHashCommentPart,         // "#" anywhere
  ctlSemicolon,               // ";" with only blanks before it
  ctlEmpty,                   // an empty or blank line
  ctlSql                      // "--" anywhere
};
using TCommentTypeLineSet = TSet<TCommentTypeLine>;

enum TCommentTypeText {
  cttDelphiCommentBraces,  // "{" to "}"
  cttDelphiComment2,       // "/*" to "*/"
  cttXmlComment            // "<!--" to "-->"
};
using TCommentTypeTextSet = TSet<TCommentTypeText>;

class TCommentsProcessor : public TObject {
 public:
  // Comment markers between two of these do not count.
  Char TextQual = u'"';
  // A dotted version; when set, version-range XML comments keep their content.
  String VersionCheck;

  TCommentsProcessor() = default;
  String ClassName() const override { return u"TCommentsProcessor"; }

  bool LineCommented(const String& line, const TCommentTypeLineSet& aTypesLine) const;
  void RemoveCommentsLine(String& line, const TCommentTypeTextSet& aTypesText,
                          const TCommentTypeLineSet& aTypesLine) const;
  void RemoveComments(TStringList& data, const TCommentTypeTextSet& aTypesText,
                      const TCommentTypeLineSet& aTypesLine) const;
  String RemoveCommentsStr(const String& adata, const TCommentTypeTextSet& aTypesText,
                           const TCommentTypeLineSet& aTypesLine) const;
  void RemoveCommentsDelphi(TStringList& data) const;

 private:
  void ApplyLineRules(String& line, const TCommentTypeLineSet& aTypesLine) const;
  void ApplyBlockRules(String& text, const TCommentTypeTextSet& aTypesText) const;
  String RemoveXmlComments(const String& text) const;
};

// The rule of the error tables: "//" or ";" lines and blank lines.
bool IsCommentLineForTables(const String& line);

// a.b.c.d -> a<<48 | b<<32 | c<<16 | d, each part taken modulo 65536.
bool TryVersionTextToInt64(const String& text, uint64_t& value, uint16_t aFill);
uint64_t VersionTextToInt64Def(const String& text, uint64_t aDefault);

// The board server's comment styles 0 to 7 (line comments only).
String RemoveTextComments(const String& text, int aStyle, bool aWithEmpty);

}  // namespace zt
