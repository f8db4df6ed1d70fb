// The encoded XML container: named data items scrambled inside an XML
// document, each with its own random salt from which its key is derived.
// Blanks and line breaks in the salt do not change the key, so a container
// may be re-indented or have its line ends changed.
//
//   <?xml version="1.0" encoding="utf-8"?><root type="base" description="..">
//     <data type="T"><part1>salt, Base64</part1><part2>scrambled data</part2></data>
//   </root>
#pragma once
#include <cstdint>

#include "ZTEncDec.h"
#include "ZTObject.h"
#include "ZTString.h"
#include "ZTTextEncoding.h"
#include "ZTXMLBase.h"

namespace zt {

class TEncodedXmlBase : public TObject {
 public:
  String ClassName() const override { return u"TEncodedXmlBase"; }

  // The element name of one item.
  String DataTagName = u"data";
  // Written as the root's "description" attribute when not empty.
  String XMLRootDescription;

  // Append one item to xmldata. Empty data is refused (an item without
  // data could never be read back): raises Exception.
  void AddEncodedTag(const String& datatype, const String& certdata, String& xmldata) const;
  void AddEncodedTagBytes(const String& datatype, const TBytes& abytes, String& xmldata) const;
  // Wraps the items into the root element; always true.
  bool GetXMLDocEncRaw(const String& aRootName, const String& xmldataenc, String& xmldoc, bool fIncludeHeader) const;
  void GetEncodedToXMLNew(const String& inputdata, const String& arootname, const String& aDataType,
                          String& aOutputData, bool fIncludeHeader) const;
  void GetEncodedToXMLNewBytes(const TBytes& inputdata, const String& arootname, const String& aDataType,
                               String& aOutputData, bool fIncludeHeader) const;

  // The first item of the type below docNode; type names compare ignoring
  // case, and an empty type finds an item whose type is missing or empty.
  bool GetEncDataBytes(IXMLNode docNode, const String& datatype, TBytes& dataenc, uint32_t& xc) const;
  bool GetDecDataBytes(IXMLNode docNode, const String& datatype, TBytes& datadec) const;
  bool GetDecDataString(IXMLNode docNode, const String& datatype, const TEncodingPtr& aEncoding,
                        String& datadec) const;
  // Parse failures raise the parse exceptions; a root of another name gives
  // false.
  bool GetDecodedFromXMLNew(const String& inputdata, const String& aCheckrootnameOrEmpty, const String& aDataType,
                            String& aOutputData) const;
  bool GetDecodedFromXMLNewBytes(const String& inputdata, const String& aCheckrootnameOrEmpty,
                                 const String& aDataType, TBytes& aOutputData) const;

 private:
  void AddItem(const String& datatype, const String& part1, const String& part2, String& xmldata) const;
  IXMLNode FindItem(IXMLNode docNode, const String& datatype) const;
};

// CRC-32 of the UTF-8 bytes of a text, TAB, LF, CR and blank skipped.
uint32_t Crc32OfTextSkipBlanks(const String& Text);
// The XML declaration with version 1.0 and encoding "utf-8".
String XmlPrologUtf8();
bool EncodeBytesToBase64TextKey(const TBytes& Bytes, String& Text, uint32_t Key);
bool DecodeBytesWithKey(TBytes& Bytes, uint32_t Key, TEncDecTxtFmt Format);

// Writes a container document as UTF-8 through a temporary file in the same
// folder that replaces the old one; the file gets mode 0600 (the content is
// only obfuscated). False with a reason on failure.
bool WriteEncodedXmlFile(const String& aFileName, const String& xmldoc, String& errText);

}  // namespace zt
