/*
 * Writes and reads encoded XML containers. Writing makes a random salt for each item, takes the
 * CRC-32 of the salt text without blanks as the XOR key, and scrambles the data into Base64 with
 * that key. AddItem stores salt and result as part1 and part2 of one data element, and
 * GetXMLDocEncRaw then wraps the items into the root. Reading parses the text, finds the first
 * item of the asked type among the root's children, recomputes the key from part1 and unscrambles
 * part2. The key lives only in the salt text, so any change to part1 other than blanks breaks
 * decoding of that item.
 */
#include "ZTXMLEx.h"

#include <zlib.h>

#include "ZTEncDecUtils.h"
#include "ZTFileUtils.h"
#include "ZTRandom.h"
#include "ZTSysUtils.h"
#include "ZTXML.NodeFinderEx.h"
#include "ZTXMLBase.Text.h"

namespace zt {

namespace {

// Parses a container text and gives its root, or nil when the root is not
// the one asked for (an empty name accepts any root).
IXMLNode LoadContainerRoot(const String& inputdata, const String& aCheckrootnameOrEmpty, IXMLDocument& doc) {
  // doc is the caller's, so the parsed document lives as long as the caller keeps it.
  CreateXmlDoc(doc);
  LoadXmlFromStringChecked(doc, inputdata, {});
  IXMLNode root = XmlDocumentElement(doc);
  if (!root || (!aCheckrootnameOrEmpty.empty() && !XmlNodeNameIs(root, aCheckrootnameOrEmpty))) return IXMLNode();
  return root;
}

constexpr int kSaltSize = 255;

// The salt: 255 pseudo-random bytes from 0 to 254, Base64 with line breaks.
String NewSaltText() {
  TBytes salt(kSaltSize);
  for (auto& b : salt) b = static_cast<uint8_t>(Random(255));
  // Line breaks in this Base64 text do not change the key, since Crc32OfTextSkipBlanks drops them.
  return Base64EncodeBytesToText(salt, true);
}

TBytes AnsiBytes(const String& s) {
  // part2 is Base64 text, so ANSI maps each of its characters to one byte.
  TBytes b = TEncoding::ANSI()->GetBytes(s);
  return b;
}

String AnsiText(const TBytes& b) { return TEncoding::ANSI()->GetString(b); }

bool TypeMatches(IXMLNode item, const String& datatype) {
  String t;
  const bool has = XmlTryGetAttribute(item, u"type", t);
  // An empty datatype matches only an item with no type or an empty one; otherwise the type must
  // be present and equal ignoring case, so "Cert" finds type="CERT".
  if (datatype.empty()) return !has || t.empty();
  return has && AnsiSameText(t, datatype);
}

}  // namespace

// ---- helpers ----

uint32_t Crc32OfTextSkipBlanks(const String& Text) {
  // Works on UTF-8 bytes, so a non-ASCII character, whose bytes are all 0x80 or above, is never
  // taken for a blank.
  const std::string bytes = StringToUTF8(Text);
  uLong crc = crc32(0L, Z_NULL, 0);
  size_t runStart = 0;
  // Feeds the bytes from runStart up to end. crc32 continues from its previous value, so feeding
  // the runs one after another equals one CRC over all non-blank bytes: "ab c\n" gives the CRC of
  // "abc".
  auto flush = [&](size_t end) {
    if (end > runStart)
      crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + runStart), static_cast<uInt>(end - runStart));
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
      flush(i);
      // The next run starts after the blank; two blanks in a row give an empty run, which flush
      // skips.
      runStart = i + 1;
    }
  }
  // The last run has no blank after it. An empty or all-blank text gives the start value 0.
  flush(bytes.size());
  return static_cast<uint32_t>(crc);
}

String XmlPrologUtf8() {
  String r;
  XmlPrologText(u"utf-8", r);
  return r;
}

bool EncodeBytesToBase64TextKey(const TBytes& Bytes, String& Text, uint32_t Key) {
  TEncoder e;
  e.XorCard = Key;
  e.EncodeMode = emNone;
  e.EncDecTxtFmt = edtfBase64;
  e.StringEncoding = stbeAnsi;
  // The encoder's result is read back from copy, so the caller's Bytes stay as they were; on
  // failure Text is empty.
  TBytes copy = Bytes;
  const bool ok = e.EncodeBytes(copy);
  Text = ok ? AnsiText(copy) : String();
  return ok;
}

bool DecodeBytesWithKey(TBytes& Bytes, uint32_t Key, TEncDecTxtFmt Format) {
  TEncoder e;
  e.XorCard = Key;
  e.EncodeMode = emNone;
  e.EncDecTxtFmt = Format;
  e.StringEncoding = stbeAnsi;
  return e.DecodeBytes(Bytes);
}

bool WriteEncodedXmlFile(const String& aFileName, const String& xmldoc, String& errText) {
  const std::string utf8 = StringToUTF8(xmldoc);
  // UTF-8 bytes, matching the encoding that the XmlPrologUtf8 prolog declares.
  return WriteBytesToFile(TBytes(utf8.begin(), utf8.end()), aFileName, errText, {}, {}, 0600);
}

// ---- TEncodedXmlBase: writing ----

void TEncodedXmlBase::AddItem(const String& datatype, const String& part1, const String& part2,
                              String& xmldata) const {
  String attrs, e1, e2, item;
  XmlAttributeTextAnsi(u"type", datatype, false, attrs);
  XmlElementAnsi(u"part1", part1, String(), e1);
  XmlElementAnsi(u"part2", part2, String(), e2);
  // eetNone because e1 + e2 is already markup from XmlElementAnsi and must not be escaped a second
  // time.
  XmlElementText(DataTagName, e1 + e2, attrs, 0, eetNone, item);
  xmldata += item;
}

void TEncodedXmlBase::AddEncodedTag(const String& datatype, const String& certdata, String& xmldata) const {
  if (certdata.empty()) throw Exception(u"Encoded XML item \"" + datatype + u"\" has no data");
  const String part1 = NewSaltText();
  // The key is the CRC of the salt's own text, so a reader recomputes it from part1 and no key is
  // stored; an empty part2 is treated as failure below.
  const String part2 = EncodeTextBase64Key(certdata, Crc32OfTextSkipBlanks(part1));
  if (part2.empty()) throw Exception(u"Encoded XML item \"" + datatype + u"\" cannot be encoded");
  AddItem(datatype, part1, part2, xmldata);
}

void TEncodedXmlBase::AddEncodedTagBytes(const String& datatype, const TBytes& abytes, String& xmldata) const {
  if (abytes.empty()) throw Exception(u"Encoded XML item \"" + datatype + u"\" has no data");
  const String part1 = NewSaltText();
  String part2;
  if (!EncodeBytesToBase64TextKey(abytes, part2, Crc32OfTextSkipBlanks(part1)) || part2.empty())
    throw Exception(u"Encoded XML item \"" + datatype + u"\" cannot be encoded");
  AddItem(datatype, part1, part2, xmldata);
}

bool TEncodedXmlBase::GetXMLDocEncRaw(const String& aRootName, const String& xmldataenc, String& xmldoc,
                                      bool fIncludeHeader) const {
  String attrs;
  XmlAppendAttributeAnsi(attrs, u"type", u"base", false);
  XmlAppendAttributeAnsi(attrs, u"description", XMLRootDescription, false);
  // With no description, a trailing blank left in attrs is dropped.
  if (XMLRootDescription.empty() && !attrs.empty() && attrs.back() == u' ') attrs.pop_back();
  String root;
  XmlElementRaw(aRootName, xmldataenc, attrs, root);
  xmldoc = fIncludeHeader ? XmlPrologUtf8() + root : root;
  return true;
}

void TEncodedXmlBase::GetEncodedToXMLNew(const String& inputdata, const String& arootname, const String& aDataType,
                                         String& aOutputData, bool fIncludeHeader) const {
  String items;
  AddEncodedTag(aDataType, inputdata, items);
  GetXMLDocEncRaw(arootname, items, aOutputData, fIncludeHeader);
}

void TEncodedXmlBase::GetEncodedToXMLNewBytes(const TBytes& inputdata, const String& arootname,
                                              const String& aDataType, String& aOutputData,
                                              bool fIncludeHeader) const {
  String items;
  AddEncodedTagBytes(aDataType, inputdata, items);
  GetXMLDocEncRaw(arootname, items, aOutputData, fIncludeHeader);
}

// ---- TEncodedXmlBase: reading ----

IXMLNode TEncodedXmlBase::FindItem(IXMLNode docNode, const String& datatype) const {
  for (IXMLNode c : XmlChildNodes(docNode))
    if (XmlNodeType(c) == ELEMENT_NODE && XmlNodeNameIs(c, DataTagName) && TypeMatches(c, datatype)) return c;
  return nullptr;
}

bool TEncodedXmlBase::GetEncDataBytes(IXMLNode docNode, const String& datatype, TBytes& dataenc, uint32_t& xc) const {
  xc = 0;
  // The outputs are reset first, so on false they hold 0 and empty.
  dataenc.clear();
  IXMLNode item = FindItem(docNode, datatype);
  if (!item) return false;
  String part1, part2;
  XmlGetChildTextDef(item, u"part1", String(), part1);
  XmlGetChildTextDef(item, u"part2", String(), part2);
  // An item without part2 counts as not found; a missing part1 leaves an empty salt and therefore
  // key 0.
  if (part2.empty()) return false;
  xc = Crc32OfTextSkipBlanks(part1);
  dataenc = AnsiBytes(part2);
  return true;
}

bool TEncodedXmlBase::GetDecDataBytes(IXMLNode docNode, const String& datatype, TBytes& datadec) const {
  uint32_t key = 0;
  if (!GetEncDataBytes(docNode, datatype, datadec, key)) return false;
  // datadec first holds part2's bytes and is then unscrambled in place.
  return DecodeBytesWithKey(datadec, key, edtfBase64);
}

bool TEncodedXmlBase::GetDecDataString(IXMLNode docNode, const String& datatype, const TEncodingPtr& aEncoding,
                                       String& datadec) const {
  datadec.clear();
  TBytes b;
  if (!GetDecDataBytes(docNode, datatype, b)) return false;
  // A null encoding means ANSI.
  datadec = (aEncoding ? aEncoding : TEncoding::ANSI())->GetString(b);
  return true;
}

bool TEncodedXmlBase::GetDecodedFromXMLNew(const String& inputdata, const String& aCheckrootnameOrEmpty,
                                           const String& aDataType, String& aOutputData) const {
  aOutputData.clear();
  IXMLDocument doc;
  IXMLNode root = LoadContainerRoot(inputdata, aCheckrootnameOrEmpty, doc);
  if (!root) return false;
  TBytes enc;
  uint32_t key = 0;
  if (!GetEncDataBytes(root, aDataType, enc, key)) return false;
  String text = AnsiText(enc);
  // Decoded as text rather than bytes, working on part2's ANSI text.
  if (!DecodeStringWithKey(text, key, edtfBase64)) return false;
  aOutputData = text;
  return true;
}

bool TEncodedXmlBase::GetDecodedFromXMLNewBytes(const String& inputdata, const String& aCheckrootnameOrEmpty,
                                                const String& aDataType, TBytes& aOutputData) const {
  aOutputData.clear();
  IXMLDocument doc;
  IXMLNode root = LoadContainerRoot(inputdata, aCheckrootnameOrEmpty, doc);
  if (!root) return false;
  uint32_t key = 0;
  if (!GetEncDataBytes(root, aDataType, aOutputData, key)) return false;
  // aOutputData serves as the buffer: it holds part2's bytes, which are then decoded in place.
  return DecodeBytesWithKey(aOutputData, key, edtfBase64);
}

}  // namespace zt
