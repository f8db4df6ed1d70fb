/*
 * Turns a marked-up receipt text into printer text. TProcessESC first replaces standard tags such
 * as line separators and reads special characters from an escape-sequence XML, then hands the text
 * to TBarCodeProcessor. That processor runs a TProcessBarCode pass for each of ean, qr and barcode
 * elements present, turning them into raw elements that hold the built command bytes as character
 * codes. A last pass over raw elements decodes them into their characters. Text outside raw
 * elements goes once through OnConvertText: special characters, code-page conversion,
 * escape-sequence tags and <br/>.
 */
#include "ZTLineFormating.h"

#include "ZTCompatibility.h"
#include "ZTConvert.h"
#include "ZTFormating.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTUtils.h"
#include "ZTXML.NodeFinderEx.h"

namespace zt {

namespace {

const String kCrLf = u"\r\n";
// The separator that DecodeEscapedPieces splits on: piece 1 is a start sequence, piece 2 an end
// sequence.
const String kRecordSep(1, u'\x1E');

// GS f 0 (HRI font A), GS w 3 (module width), GS h 80 (height), GS H 2
// (HRI below): the set-up before every EAN and barcode.
const char16_t kBarcodeSetup[] = {29, 102, 0, 29, 119, 3, 29, 104, 80, 29, 72, 2};

// Each value keeps only its low 8 bits as one character, e.g. 300 becomes 44.
String Bytes(std::initializer_list<int> bytes) {
  String r;
  r.reserve(bytes.size());
  for (int b : bytes) r += static_cast<Char>(b & 0xFF);
  return r;
}

// The setup, then 29 and 107, the type, one length character and the data; callers keep the data
// at most 255 long.
String BarcodeCommand(Char aType, const String& aData) {
  String r(kBarcodeSetup, std::size(kBarcodeSetup));
  r += Bytes({29, 107});
  r += aType;
  r += static_cast<Char>(aData.size());
  r += aData;
  return r;
}

String ReplaceAllIC(StringView aText, StringView aOld, StringView aNew) {
  return StringReplaceFlags(aText, aOld, aNew, srfReplaceAll | srfIgnoreCase);
}

// The same in place; a text without the tag is not copied.
void ReplaceTagIC(String& Text, StringView aOld, StringView aNew) {
  // PosTextEx gives 0 when the tag is absent.
  if (PosTextEx(aOld, Text) > 0) Text = ReplaceAllIC(Text, aOld, aNew);
}

// The byte-order mark and the UTF-8 bytes of the text, one character per
// byte as the command bytes around them are: the raw element that carries
// them writes character codes.
String Utf8BytesAsChars(StringView aText) {
  const TBytes bytes = TextToUtf8Bytes(aText);
  String r = Bytes({0xEF, 0xBB, 0xBF});
  r.reserve(r.size() + bytes.size());
  for (const uint8_t b : bytes) r += static_cast<Char>(b);
  return r;
}

// Every aTag (ignoring case) becomes aLen characters aFill, with CR LF when
// aBreak; the line is made, and its length checked, only when the tag is
// there. The text may not grow past aLimit.
void ReplaceLineTag(String& Data, StringView aTag, Char aFill, int aLen, bool aBreak, int64_t aLimit) {
  // The line length itself is capped by TemplateSizeLimit, and ReplaceAllLimited stops the whole
  // text at aLimit.
  if (PosTextEx(aTag, Data) == 0) return;
  CheckTemplateSize(aLen, TemplateSizeLimit, u"Line length");
  String line = ReplicateChar(aFill, aLen);
  if (aBreak) line += kCrLf;
  Data = ReplaceAllLimited(Data, aTag, line, true, aLimit, u"Text with lines");
}

String AttrOf(const String& aStartTag, StringView aName) {
  String v;
  TagAttrValueDef(aStartTag, aName, u"", v);
  return v;
}

}  // namespace

// ---- Barcodes and raw elements ------------------------------------------------

void BuildEscPosQr(const String& aData, int aSize, String& Result) {
  // Empty data gives an empty result, so the element is dropped.
  if (aData.empty()) {
    Result.clear();
    return;
  }
  // The length counts the 3 bytes after it and is written low byte first, e.g. 300 characters give
  // n = 303, written as 47, 1; more than 65535 cannot be written, so plain data is returned.
  const size_t n = aData.size() + 3;
  if (n > 65535) {
    Result = aData;
    return;
  }
  String r = Bytes({29, 40, 107, 4, 0, 49, 65, 50, 0});  // QR model 2
  r += Bytes({29, 40, 107, 3, 0, 49, 67, aSize});       // module size
  r += Bytes({29, 40, 107, 3, 0, 49, 69, 51});          // error correction
  r += Bytes({29, 40, 107, static_cast<int>(n % 256), static_cast<int>(n / 256), 49, 80, 48});
  r += aData;
  r += Bytes({29, 40, 107, 3, 0, 49, 81, 48});  // print
  Result = std::move(r);
}

// Lengths 7 or 8 use type 'D' and 12 or 13 use type 'C'; any other length is passed through as
// plain data.
void BuildEscPosEan(const String& aData, String& Result) {
  const size_t n = aData.size();
  if (n == 7 || n == 8)
    Result = BarcodeCommand(u'D', aData);
  else if (n == 12 || n == 13)
    Result = BarcodeCommand(u'C', aData);
  else
    Result = aData;
}

// Only the low byte of aType is written.
void BuildEscPosBarcode(const String& aData, int aType, String& Result) {
  // The length is one byte: longer data would spill into the command stream.
  if (aData.empty() || aData.size() > 255) {
    Result = aData;
    return;
  }
  Result = BarcodeCommand(static_cast<Char>(aType & 0xFF), aData);
}

// Text outside the tags is converted by code-page mode first, then passed to the callback.
void TProcessBarCode::ProcRest(String& Text) {
  ConvertTextByCPMode(BarCodeRestConvert, Text);
  if (OnConvertText) OnConvertText(Text);
}

void TProcessBarCode::ProcTags(String& StartTag, String& Inner, String& EndTag) {
  // In remove mode the whole element, tags and content, disappears.
  if (BarcodeMode == bcmRemove) {
    StartTag.clear();
    Inner.clear();
    EndTag.clear();
    return;
  }
  ProcessBarCodeTag(StartTag, Inner, EndTag);
}

void TProcessBarCode::ProcessBarCodeTag(String& StartTag, String& Content, String& EndTag) {
  String built;
  switch (ProcessEANQRtype) {
    // Raw content is decoded from character codes or escapes into literal characters, and its tags
    // are dropped.
    case petRAW:
      Content = DecodeCharCodesOrEscapes(Content);
      StartTag.clear();
      EndTag.clear();
      return;
    case petEAN:
      if (compat_zt22f) {
        BuildEscPosEan(Trim(Content), built);
      } else {
        // Without the compatibility flag, the kind comes from the type attribute, defaulting to
        // ean13; eanAny also falls back to ean13.
        int kind = EanKindFromText(AttrOf(StartTag, u"type"), ean13);
        if (kind == eanAny) kind = ean13;
        EanPrepareCode(Content, kind);
        BuildEscPosEan(Content, built);
      }
      break;
    case petQR: {
      const String encoding = AttrOf(StartTag, u"encoding");
      // Other encodings leave the content unchanged, and the module size defaults to 4.
      if (SameText(encoding, u"ASCII"))
        Content = TextViaAscii(Content);
      else if (SameText(encoding, u"UTF-8"))
        Content = Utf8BytesAsChars(Content);
      BuildEscPosQr(Content, StrToIntDef(AttrOf(StartTag, u"size"), 4), built);
      break;
    }
    case petBarcode:
      BuildEscPosBarcode(Trim(Content), StrToIntDef(AttrOf(StartTag, u"type"), 74), built);
      break;
  }
  Content.clear();
  // Built bytes go into a new raw element as character codes, so the final raw pass decodes them
  // and the rest-text conversion never touches them; an empty build leaves nothing.
  if (!built.empty()) XmlElementTags(u"raw", TextToCharCodes(built), u"", Content);
  StartTag.clear();
  EndTag.clear();
}

// Barcode passes only make raw elements, so the raw pass has to come last to decode them.
void TBarCodeProcessor::ProcessBarCodes(String& Data) {
  TProcessBarCode codes;
  codes.BarcodeMode = BarcodeMode;
  const std::pair<const char16_t*, TProcessBarcodeType> passes[] = {
      {u"ean", petEAN}, {u"qr", petQR}, {u"barcode", petBarcode}};
  for (const auto& [tag, type] : passes) {
    // Without the tag the pass changes nothing (its rest has no conversion).
    if (PosTextEx(u"<" + String(tag), Data) == 0) continue;
    codes.ProcessEANQRtype = type;
    codes.ProcessTags(Data, tag);
  }
  // The last pass converts every text outside the raw elements once.
  TProcessBarCode raw;
  // Only this pass gets the code-page mode and callback, so rest text is converted once.
  raw.BarcodeMode = BarcodeMode;
  raw.BarCodeRestConvert = BarCodeRestConvert;
  raw.OnConvertText = OnConvertText;
  raw.ProcessEANQRtype = petRAW;
  raw.ProcessTags(Data, u"raw");
}

// ---- Tags and special characters ----------------------------------------------

void ReplaceTagPair(String& Text, StringView aTag, StringView aStart, StringView aEnd) {
  // " />" is normalized to "/>" in the whole text first, so "<sp />" matches the "<sp/>" form; all
  // four tag forms are replaced ignoring case.
  Text = StringReplaceAll(Text, u" />", u"/>");
  const String tag(aTag);
  Text = ReplaceAllIC(Text, u"<" + tag + u">", aStart);
  Text = ReplaceAllIC(Text, u"<" + tag + u"/>", aStart);
  Text = ReplaceAllIC(Text, u"</" + tag + u">", aEnd);
  Text = ReplaceAllIC(Text, u"<" + tag + u".end/>", aEnd);
}

void RemoveSectionTags(String& Text) {
  for (const char16_t* t : {u"<sect_header/>", u"<sect_data/>", u"<sect_footer/>"}) ReplaceTagIC(Text, t, u"");
}

// The child's piece 1 is used; empty gives Default, and a single NUL character stands for an empty
// sequence.
String EscSeqChildValue(IXMLNode Node, const String& Name, const String& Default) {
  String v;
  XmlGetChildTextDef(Node, Name, u"", v);
  v = DecodeEscapedPieces(v, 1, false, kRecordSep);
  if (v.empty()) return Default;
  if (v == String(1, u'\0')) return String();
  return v;
}

void TProcessESC::ReadSpecialChars(IXMLNode EscSeqNode) {
  PELineBreak = EscSeqChildValue(EscSeqNode, u"CRLF", kCrLf);
  PESpace = EscSeqChildValue(EscSeqNode, u"SPACE", u" ");
  PEnbsp = EscSeqChildValue(EscSeqNode, u"NBSP", u"\u00A0");
}

void TProcessESC::MapSpecialChars(String& Text) const {
  // Plain characters are mapped before the tags, so a PESpace or PEnbsp that a tag inserts is not
  // mapped again.
  if (PELineBreak != kCrLf) Text = StringReplaceAll(Text, kCrLf, PELineBreak);
  if (PESpace != u" ") Text = StringReplaceAll(Text, u" ", PESpace);
  if (PEnbsp != u"\u00A0") Text = StringReplaceAll(Text, u"\u00A0", PEnbsp);
  ReplaceTagPair(Text, u"sp", PESpace, u"");
  ReplaceTagPair(Text, u"nbsp", PEnbsp, u"");
  Text = ReplaceAllIC(Text, u"&nbsp;", PEnbsp);
}

void TProcessESC::ConvertRestText(String& Text) const {
  MapSpecialChars(Text);
  ConvertTextByCPMode(ConvertTextCPMode, Text);
}

String TProcessESC::ReplaceEscSeqTags(const String& Text, IXMLNode EscSeqNode) const {
  String r = Text;
  for (IXMLNode child : XmlChildNodes(EscSeqNode)) {
    // Each element child names a tag, and its text's pieces 1 and 2 are the start and end
    // sequences; other node types are skipped.
    if (XmlNodeType(child) != ELEMENT_NODE) continue;
    const String name = XmlNodeName(child);
    const String t = XmlNodeTextDef(child, u"");
    const String start = DecodeEscapedPieces(t, 1, false, kRecordSep);
    const String end = DecodeEscapedPieces(t, 2, false, kRecordSep);
    ReplaceTagPair(r, name, start, end);
    // A "cut" sequence also defines "cutraw" with its CR and LF characters removed.
    if (SameText(name, u"cut")) ReplaceTagPair(r, u"cutraw", ReplaceCrLfChars(start, u""), ReplaceCrLfChars(end, u""));
  }
  return r;
}

void TProcessESC::TextCharSetAndESCProcessNode(String& Data, IXMLNode EscSeqNode, int aLineLen) {
  // -1 stands for the default line length of 42.
  if (aLineLen == -1) aLineLen = 42;
  ReadSpecialChars(EscSeqNode);
  if (ProcessESCOpts.Contains(peoReplaceStandardTexts)) {
    RemoveSectionTags(Data);
    ReplaceTagIC(Data, u"<copy/>", u"");
    ReplaceTagIC(Data, u"<cleared/>", u"");
    // The limit is computed once before the five line tags, so together they may grow the text by
    // at most TemplateSizeLimit.
    const int64_t limit = static_cast<int64_t>(Data.size()) + TemplateSizeLimit;
    ReplaceLineTag(Data, u"<linesep/>", u'_', aLineLen, true, limit);
    ReplaceLineTag(Data, u"<linesepnobr/>", u'_', aLineLen, false, limit);
    ReplaceLineTag(Data, u"<hr/>", u'_', aLineLen, true, limit);
    ReplaceLineTag(Data, u"<linesepsect/>", u'=', aLineLen, true, limit);
    ReplaceLineTag(Data, u"<linesepsectnobr/>", u'=', aLineLen, false, limit);
  }
  // Escape-sequence tags and <br/> are replaced in the text outside raw
  // elements only, in the same order as after the conversion, so that
  // they never change barcode bytes whose length is already written.
  TBarCodeProcessor codes;
  codes.BarcodeMode = ProcessESCOpts.Contains(peoNoEANAndQRCodes) ? bcmRemove : bcmReplace;
  // The callback captures this object and the node and is only called inside ProcessBarCodes
  // below.
  codes.OnConvertText = [this, EscSeqNode](String& text) {
    ConvertRestText(text);
    text = ReplaceEscSeqTags(text, EscSeqNode);
    ReplaceBrTags(text, kCrLf);
  };
  codes.ProcessBarCodes(Data);
}

void TProcessESC::TextCharSetAndESCProcess(String& Data, const String& EscSeqXml, int aLineLen) {
  try {
    IXMLDocument doc;
    CreateXmlDoc(doc);
    // An empty XML becomes an empty document, so every special character takes its default and no
    // sequence tags exist. Any Exception is swallowed, leaving Data as far as processing got.
    LoadXmlFromStringChecked(doc, EscSeqXml.empty() ? String(u"<doc></doc>") : EscSeqXml, {});
    TextCharSetAndESCProcessNode(Data, XmlDocumentElement(doc), aLineLen);
  } catch (const Exception&) {
  }
}

// ---- Entry points ---------------------------------------------------------------

TConvertTextCPMode CPModeFromModeList(StringView aModeList) {
  // "0" and "1" together give ctcANSIToASCII, "0" alone ctcANSIToASCIIOem, "1" alone ctcNone; "1u"
  // counts only without them, and a list with none of these gives ctcAnsiToOEM.
  const bool has0 = IsInDelimitedList(u"0", aModeList, u",");
  const bool has1 = IsInDelimitedList(u"1", aModeList, u",");
  if (has0 && has1) return ctcANSIToASCII;
  if (has0) return ctcANSIToASCIIOem;
  if (has1) return ctcNone;
  if (IsInDelimitedList(u"1u", aModeList, u",")) return ctcAnsiToUTF8;
  return ctcAnsiToOEM;
}

void ProcessESCText(String& Text, StringView aModeList, bool aReplaceStandardTexts, bool aNoBarcodes, int aLineLen,
                    const String& aEscSeqXml) {
  TProcessESC esc;
  esc.ConvertTextCPMode = CPModeFromModeList(aModeList);
  // "a2" in the mode list removes barcodes just as aNoBarcodes does.
  if (IsInDelimitedList(u"a2", aModeList, u",") || aNoBarcodes) esc.ProcessESCOpts.Include(peoNoEANAndQRCodes);
  if (aReplaceStandardTexts) esc.ProcessESCOpts.Include(peoReplaceStandardTexts);
  esc.TextCharSetAndESCProcess(Text, aEscSeqXml, aLineLen);
}

void BuildEscSeqXml(const String& aInit, const String& aClose, const String& aOptions, String& Result) {
  String inner, part;
  XmlElementAnsi(u"init", aInit, u"", part);
  inner += part;
  XmlElementAnsi(u"close", aClose, u"", part);
  inner += part;
  XmlElementAnsi(u"options", aOptions, u"", part);
  inner += part;
  // The four children are always written, with empty content.
  for (const char16_t* empty : {u"type", u"found", u"notfound", u"logout"}) {
    XmlElementAnsi(empty, u"", u"", part);
    inner += part;
  }
  XmlElementRaw(u"escseq", inner, u"", Result);
}

}  // namespace zt
