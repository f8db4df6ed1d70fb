/*
 * Builds and reads small XML texts without a parser. The element and attribute writers encode
 * values and choose between the long, self-closing, dropped or omitted forms. The tag readers find
 * a tag's content by case-insensitive text search, and the path helpers compose and split the
 * steps that the node finder resolves. TProcessSimpleTags rewrites each occurrence of one element
 * in a text through OnProcTags and the text between occurrences through OnProcRest. TGetXMLDataStr
 * picks writer flags from its data state and get mode, and the compat_ switches choose between
 * reader and sanitizing variants.
 */
#include "ZTXMLBase.Text.h"

#include <filesystem>
#include <system_error>

#include "ZTCompatibility.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

// Separators of the path language: steps, the parts of a step, and the attribute conditions inside
// the second part.
const String XmlNodePathDelim = u"\\";
const String XmlNodePathPartDelim = u"|";
const String XmlNodePathAttrDelim = u";";

namespace {

// Control characters that XML 1.0 does not allow, plus DEL; tab, LF and CR are kept.
bool IsBadXmlControl(Char c) { return c <= 8 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0x7F; }

uint8_t DropFlags() { return compat_3tg ? 3 : 1; }

// The tag readers differ only in how a start tag with attributes ends.
bool GetTagValueCore(const String& Text, const String& Tag, String& Value, const String& Default, bool DecodeXml,
                     bool DecodeAll, bool Trim, bool older) {
  // Matching is done on upper-cased copies while the content is cut from the original Text, using
  // the 1-based positions that Pos returns. The plain start tag is tried first, then a start tag
  // with attributes, then the empty <tag/> form, which returns true with Value still set to
  // Default. For example, Text "<a>x</a>" with Tag "a" gives p=1, contentStart=1+1+2=4, the end
  // tag at 5, and Value "x".
  Value = Default;
  if (Text.empty()) return false;
  const String upText = AnsiUpperCase(Text);
  const String upTag = AnsiUpperCase(Tag);
  int contentStart = 0;
  int p = Pos(u"<" + upTag + u">", upText);
  if (p > 0) {
    contentStart = p + static_cast<int>(Tag.size()) + 2;
  } else {
    p = Pos(u"<" + upTag + u" ", upText);
    if (p > 0) {
      int gt = Pos(u">", Text, p);
      if (gt == 0) return false;
      bool selfClosed;
      // The older form counts a start tag as self-closing when any "/" appears among its
      // attributes, including one inside an attribute value. The newer form looks only at the
      // character before ">".
      if (older) {
        int attrStart = p + static_cast<int>(Tag.size()) + 2;
        selfClosed = Copy(Text, attrStart, gt - attrStart).find(u'/') != String::npos;
      } else {
        selfClosed = Text[gt - 2] == u'/';
      }
      if (selfClosed) {
        Value.clear();
        return true;
      }
      contentStart = gt + 1;
    } else {
      return Pos(u"<" + upTag + u"/>", upText) > 0;
    }
  }
  // The end tag is searched from the content start, so the first end tag after it closes the
  // element.
  int endTag = Pos(u"</" + upTag + u">", upText, contentStart);
  if (endTag == 0) return false;
  Value = Copy(Text, contentStart, endTag - contentStart);
  // DecodeAll takes precedence over DecodeXml, and trimming happens after decoding.
  if (DecodeAll) XmlDecodeEntitiesInPlace(Value);
  else if (DecodeXml) XmlDecodeEntitiesXmlInPlace(Value);
  if (Trim) Value = zt::Trim(Value);
  return true;
}

// Returns part N of a step separated by "|", counting from 1, or an empty text when there are
// fewer parts; "a|b||d" gives b for 2 and an empty text for 3 and 5.
String SplitPart(const String& Step, int N) {
  int index = 1;
  size_t start = 0;
  for (;;) {
    size_t bar = Step.find(XmlNodePathPartDelim, start);
    if (index == N) return Step.substr(start, bar == String::npos ? String::npos : bar - start);
    if (bar == String::npos) return String();
    start = bar + 1;
    ++index;
  }
}

}  // namespace

// ---- elements and attributes ----

void XmlElementText(const String& Tag, const String& Value, const String& Attrs, uint8_t Flags,
                    TEncodeEntType EncType, String& Result) {
  // xefNothing or an empty tag gives an empty Result. xefNoValue drops the value, and xefTrim
  // trims it before encoding. With xefDrop, an element with neither value nor attributes is left
  // out. Otherwise a non-empty value or xefLong gives a start and end tag pair, and anything else
  // gives the self-closing form, so Tag a with attributes k="1" and no value gives <a k="1"/>.
  Result.clear();
  if ((Flags & xefNothing) || Tag.empty()) return;
  const String attrPart = Attrs.empty() ? String() : u" " + Attrs;
  String v = (Flags & xefNoValue) ? String() : Value;
  if (Flags & xefTrim) v = Trim(v);
  if (EncType != eetNone) XmlEncodeEntitiesInPlace(v, EncType, {});
  if (v.empty() && attrPart.empty() && (Flags & xefDrop)) return;
  if ((Flags & xefLong) || !v.empty()) Result = u"<" + Tag + attrPart + u">" + v + u"</" + Tag + u">";
  else Result = u"<" + Tag + attrPart + u"/>";
}

void XmlElementTags(const String& Tag, const String& Value, const String& Attrs, String& Result) {
  XmlElementText(Tag, Value, Attrs, 0, eetXMLTags, Result);
}

void XmlElementAnsi(const String& Tag, const String& Value, const String& Attrs, String& Result) {
  XmlElementText(Tag, Value, Attrs, 0, eetXMLTagsAndTextAnsi, Result);
}

void XmlElementAnsiLong(const String& Tag, const String& Value, const String& Attrs, String& Result) {
  XmlElementText(Tag, Value, Attrs, xefLong, eetXMLTagsAndTextAnsi, Result);
}

void XmlElementRaw(const String& Tag, const String& Value, const String& Attrs, String& Result) {
  XmlElementText(Tag, Value, Attrs, 0, eetNone, Result);
}

void XmlElementRawDrop(const String& Tag, const String& Value, const String& Attrs, String& Result) {
  XmlElementText(Tag, Value, Attrs, xefDrop, eetNone, Result);
}

void XmlElementTagsDrop(const String& Tag, const String& Value, const String& Attrs, String& Result) {
  XmlElementText(Tag, Value, Attrs, DropFlags(), eetXMLTags, Result);
}

void XmlElementAnsiDrop(const String& Tag, const String& Value, const String& Attrs, String& Result) {
  XmlElementText(Tag, Value, Attrs, DropFlags(), eetXMLTagsAndTextAnsi, Result);
}

void XmlElementEmpty(const String& Tag, const String& Attrs, String& Result) {
  XmlElementText(Tag, String(), Attrs, 0, eetNone, Result);
}

// Leaves Result as it was when Value is empty and Force is false. Otherwise a type attribute is
// added only when TypeValue is non-empty, and the element is written with DropFlags.
void XmlElementWithTypeAttr(const String& Tag, const String& TypeValue, const String& Value, bool Force,
                            String& Result) {
  if (Value.empty() && !Force) return;
  String attrs;
  XmlAttributeTextAnsi(u"type", TypeValue, false, attrs);
  XmlElementAnsiDrop(Tag, Value, attrs, Result);
}

void XmlAttrValueQuoted(const String& Value, bool Chars, String& Result) {
  String enc;
  XmlEncodeEntitiesByFlags(Value, true, Chars, enc);
  Result = QuoteWithChar(enc, u'"', false);
}

void XmlAttrValueQuotedAnsi(const String& Value, String& Result) {
  String enc;
  XmlEncodeEntitiesAnsi(Value, enc);
  Result = QuoteWithChar(enc, u'"', false);
}

// Writes name="value" with an encoded and quoted value; an empty name, or an empty value without
// Force, yields an empty Result.
void XmlAttributeText(const String& Name, const String& Value, bool Chars, bool Force, String& Result) {
  Result.clear();
  if (Name.empty() || (!Force && Value.empty())) return;
  String q;
  XmlAttrValueQuoted(Value, Chars, q);
  Result = Name + u"=" + q;
}

void XmlAttributeTextAnsi(const String& Name, const String& Value, bool Force, String& Result) {
  Result.clear();
  if (Name.empty() || (!Force && Value.empty())) return;
  String q;
  XmlAttrValueQuotedAnsi(Value, q);
  Result = Name + u"=" + q;
}

void XmlAttributeTextPlain(const String& Name, const String& Value, String& Result) {
  XmlAttributeText(Name, Value, false, false, Result);
}

void XmlAttributeTextAnsiPlain(const String& Name, const String& Value, String& Result) {
  XmlAttributeTextAnsi(Name, Value, false, Result);
}

// An empty value is skipped unless Force is set, and a space is put only between attributes, so
// appending b=2 to a="1" gives a="1" b="2".
void XmlAppendAttribute(String& Attrs, const String& Name, const String& Value, bool Chars, bool Force) {
  if (Value.empty() && !Force) return;
  String a;
  XmlAttributeText(Name, Value, Chars, Force, a);
  if (!Attrs.empty()) Attrs += u" ";
  Attrs += a;
}

void XmlAppendAttributeAnsi(String& Attrs, const String& Name, const String& Value, bool Force) {
  if (Name.empty()) return;
  String a;
  XmlAttributeTextAnsi(Name, Value, Force, a);
  if (!Attrs.empty()) Attrs += u" ";
  Attrs += a;
}

void XmlAppendAttributeDef(String& Attrs, const String& Name, const String& Value) {
  XmlAppendAttribute(Attrs, Name, Value, true, false);
}

// ---- readers and texts ----

bool XmlGetTagValue(const String& Text, const String& Tag, String& Value, const String& Default, bool DecodeXml,
                    bool DecodeAll, bool Trim) {
  // With compat_zun every call uses the older self-closing test of XmlFindTagValue.
  if (compat_zun) return XmlFindTagValue(Text, Tag, Value, Default, DecodeXml, DecodeAll, Trim);
  return GetTagValueCore(Text, Tag, Value, Default, DecodeXml, DecodeAll, Trim, false);
}

void XmlGetTagValueDef(const String& Text, const String& Tag, const String& Default, bool Trim, String& Value) {
  XmlGetTagValue(Text, Tag, Value, Default, true, false, Trim);
}

bool XmlFindTagValue(const String& Text, const String& Tag, String& Value, const String& Default, bool DecodeXml,
                     bool DecodeAll, bool Trim) {
  return GetTagValueCore(Text, Tag, Value, Default, DecodeXml, DecodeAll, Trim, true);
}

void XmlPrologText(const String& Encoding, String& Result) {
  Result = Encoding.empty() ? String(u"<?xml version=\"1.0\"?>")
                            : u"<?xml version=\"1.0\" encoding=\"" + Encoding + u"\"?>";
}

// Pairs names with values up to the shorter list and writes each pair with DropFlags. The items
// are wrapped unencoded in a doc element, so an empty result gives <doc/>.
void XmlDocFromNameValues(const std::vector<Variant>& Names, const std::vector<Variant>& Values, String& Result) {
  String items, one;
  const size_t n = std::min(Names.size(), Values.size());
  for (size_t i = 0; i < n; ++i) {
    XmlElementTagsDrop(VarToStrXMLEasy(Names[i]), VarToStrXMLEasy(Values[i]), String(), one);
    items += one;
  }
  XmlElementRaw(u"doc", items, String(), Result);
}

// Treats blank text, a prolog alone, or a prolog followed by an empty doc element in either form
// as empty. The prolog is skipped only when the text starts with "<?xml " and contains "?>".
bool IsEmptyXmlDoc(const String& Text) {
  String t = Trim(Text);
  if (t.empty()) return true;
  if (StartsText(u"<?xml ", t)) {
    int end = Pos(u"?>", t);
    if (end > 0) t = Trim(Copy(t, end + 2));
  }
  return t.empty() || SameText(t, u"<doc></doc>") || SameText(t, u"<doc/>");
}

void BuildNodePath(const String& Name1, const String& AttrName1, const String& AttrValue1, const String& Name2,
                   const String& AttrName2, const String& AttrValue2, const String& Name3, const String& AttrName3,
                   const String& AttrValue3, String& Path) {
  // Each step is the name, followed by "|" and a forced name="value" condition when an attribute
  // name is given. Name2 and Name3 add steps only when they are non-empty, so a, id, 7 and b give
  // a|id="7"\b.
  auto step = [](const String& name, const String& attrName, const String& attrValue) {
    String s = name;
    if (!attrName.empty()) {
      String a;
      XmlAttributeText(attrName, attrValue, false, true, a);
      s += XmlNodePathPartDelim + a;
    }
    return s;
  };
  Path = step(Name1, AttrName1, AttrValue1);
  if (!Name2.empty()) Path += XmlNodePathDelim + step(Name2, AttrName2, AttrValue2);
  if (!Name3.empty()) Path += XmlNodePathDelim + step(Name3, AttrName3, AttrValue3);
}

void BuildNodePath(const String& Name1, const String& AttrName1, const String& AttrValue1, String& Path) {
  BuildNodePath(Name1, AttrName1, AttrValue1, String(), String(), String(), String(), String(), String(), Path);
}

// Returns parts 1 to 4 only; NodePathStepCount reads the occurrence in part 5, which is 1 when it
// is missing or not an integer.
void NodePathStepPart(const String& Step, int N, String& Part) { Part = (N >= 1 && N <= 4) ? SplitPart(Step, N) : String(); }

int NodePathStepCount(const String& Step) { return StrToIntDef(SplitPart(Step, 5), 1); }

void XmlLoadFileChecks(TXmlLoadOptions Options, const String& FileName) {
  // Checks only with xloFileException set: a missing file or a zero-byte file throws, and a size
  // that cannot be read is not treated as empty.
  if (!Options.Contains(xloFileException)) return;
  if (!FileExists(FileName)) throw Exception(u"File Not Found " + FileName);
  std::error_code ec;
  auto size = std::filesystem::file_size(std::filesystem::path(U8(FileName)), ec);
  if (!ec && size == 0) throw Exception(u"Xml Doc Is Empty");
}

void XmlLoadTextCheck(TXmlLoadOptions Options, const String& Text) {
  if (Options.Contains(xloEmptyException) && Text.empty()) throw Exception(u"Xml Doc Is Empty");
}

void XmlSanitizeText(const String& Text, String& Result) {
  String t = Text;
  // compat_zt23k decodes bad entities first. Then compat_zt23ko blanks every disallowed control
  // character, or else compat_zt23kn replaces with "_" only a control character that directly
  // follows ">".
  if (compat_zt23k) XmlDecodeBadEntities(t);
  if (compat_zt23ko) {
    for (Char& c : t)
      if (IsBadXmlControl(c)) c = u' ';
  } else if (compat_zt23kn) {
    for (size_t i = 1; i < t.size(); ++i)
      if (t[i - 1] == u'>' && IsBadXmlControl(t[i])) t[i] = u'_';
  }
  Result = t;
}

// ---- TProcessSimpleTags ----

void TProcessSimpleTags::ProcRest(String& Text) {
  if (OnProcRest) OnProcRest(this, Text);
}

void TProcessSimpleTags::ProcTags(String& StartTag, String& Inner, String& EndTag) {
  if (OnProcTags) OnProcTags(this, StartTag, Inner, EndTag);
}

// Takes Data, rebuilds it from left to right and leaves the result in Data. Text outside the
// matched elements goes through ProcRest, and each element whose start tag, inner text and end tag
// are found goes through ProcTags. fOridata, fintactlen, fTagName and fintactpos stay set for the
// handlers during the call.
void TProcessSimpleTags::ProcessTags(String& Data, const String& TagName) {
  fOridata = std::move(Data);
  fintactlen = static_cast<int>(fOridata.size());
  fTagName = TagName;
  Data.clear();
  if (fOridata.empty()) return;
  const String open1 = u"<" + TagName + u">";
  const String open2 = u"<" + TagName + u" ";
  const String close = u"</" + TagName + u">";
  const String& ori = fOridata;
  // The text is upper-cased once, and every search remembers where it
  // started and what it found: a later search from a position between the
  // two finds the same place without looking again. So a text of many
  // elements, or of many start tags before one end tag, is searched in one
  // sweep per tag form.
  const String up = AnsiUpperCase(ori);
  const String upOpen1 = AnsiUpperCase(open1), upOpen2 = AnsiUpperCase(open2), upClose = AnsiUpperCase(close);
  struct TFound {
    int from = 0;  // 0: not searched yet
    int at = 0;    // 0: not found from there on
  };
  // Reuses the last result when the new start lies between f.from and f.at, or anywhere after
  // f.from when nothing was found, since a search that found nothing from an earlier point cannot
  // find anything later.
  auto find = [&up](TFound& f, const String& sub, int from) {
    if (f.from == 0 || from < f.from || (f.at > 0 && from > f.at)) f = {from, Pos(sub, up, from)};
    return f.at;
  };
  TFound next1, next2, nextClose, nextGt;
  int a = 1;
  auto restFrom = [&](int from, int count) {
    String t = Copy(ori, from, count);
    ProcRest(t);
    Data += t;
  };
  for (;;) {
    fintactpos = a;
    const int p1 = find(next1, upOpen1, a);
    const int p2 = find(next2, upOpen2, a);
    int start = 0;
    String startTag;
    // The attribute form wins when it comes first, but only when its ">" exists; otherwise the
    // plain form is used if it was found.
    if (p2 > 0 && (p1 == 0 || p2 < p1)) {
      const int gt = find(nextGt, u">", p2);
      if (gt > 0) {
        start = p2;
        startTag = Copy(ori, p2, gt - p2 + 1);
      }
    }
    if (start == 0 && p1 > 0) {
      start = p1;
      startTag = Copy(ori, p1, static_cast<int>(open1.size()));
    }
    if (start == 0) {
      // A count of fintactlen reaches past the end, so Copy takes the whole remaining text as one
      // rest piece.
      restFrom(a, fintactlen);
      return;
    }
    const int innerStart = start + static_cast<int>(startTag.size());
    const int c = find(nextClose, upClose, innerStart);
    if (c == 0) {
      restFrom(a, fintactlen);
      return;
    }
    // If another plain start tag comes before the end tag, the text up to it becomes rest and the
    // search restarts there, so the nearest start tag pairs with the end tag. For example,
    // "<t>a<t>b</t>" gives the rest "<t>a" and the element "<t>b</t>".
    const int q = find(next1, upOpen1, a + static_cast<int>(startTag.size()));
    if (q > 0 && q < c) {
      restFrom(a, q - a);
      a = q;
      continue;
    }
    restFrom(a, start - a);
    String st = startTag;
    String inner = Copy(ori, innerStart, c - innerStart);
    String et = Copy(ori, c, static_cast<int>(close.size()));
    ProcTags(st, inner, et);
    Data += st + inner + et;
    a = c + static_cast<int>(close.size());
  }
}

// ---- TGetXMLDataStr ----

void TGetXMLDataStr::Clear() {
  GetXMLDataOpts = {};
  XMLGetMode = xgmIfSet;
  DataState = xdsNone;
}

String TGetXMLDataStr::GetXMLDataStrEx(const String& aname, const String& avalue, const String& aattrs) const {
  // Flags used for xdsOK, indexed by the numeric value of XMLGetMode.
  static constexpr uint8_t kModeFlags[3] = {xefDrop, xefLong, 0};
  TEncodeEntType enc = eetXMLTagsAndTextAnsi;
  uint8_t flags;
  // With xdsOK the value is written, unencoded only with gxdoDataAsRawXml. With null or non-text
  // data, the element is dropped under xgmIfSet and otherwise written without a value. In any
  // other state it is written without a value only under xgmAlways and left out otherwise.
  switch (DataState) {
    case xdsOK:
      if (GetXMLDataOpts.Contains(gxdoDataAsRawXml)) enc = eetNone;
      flags = kModeFlags[XMLGetMode];
      break;
    case xdsNullOrNonText:
      flags = XMLGetMode == xgmIfSet ? xefDrop : xefNoValue;
      break;
    default:
      flags = XMLGetMode == xgmAlways ? xefNoValue : xefNothing;
      break;
  }
  String r;
  XmlElementText(aname, avalue, aattrs, flags, enc, r);
  return r;
}

}  // namespace zt
