// Receipt texts for ESC/POS printers: a plain text with a few tags becomes
// what the printer receives. Line-separator and section tags become text,
// "ean", "qr" and "barcode" elements become barcode commands, "raw"
// elements become raw bytes, the text outside raw elements is mapped to
// the printer's code page, and the tags named in an "escseq" description
// become the printer's escape sequences. Texts are UTF-16 strings whose
// characters carry the bytes (one character per byte after a code-page
// conversion; mode "1" converts nothing).
#pragma once
#include <cstdint>
#include <functional>

#include "ZTEncoding.h"
#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTXMLBase.Text.h"
#include "ZTXMLBase.h"

namespace zt {

enum TProcessESCOpt { peoNoEANAndQRCodes, peoReplaceStandardTexts };
using TProcessESCOpts = TSet<TProcessESCOpt>;

enum TBarCodeMode { bcmReplace, bcmRemove };
enum TProcessBarcodeType { petEAN, petQR, petBarcode, petRAW };

using TConvertTextEvent = std::function<void(String& Text)>;

// Walks one element name: barcodes become raw elements, raw elements become
// their bytes; the text between elements gets the rest conversion.
class TProcessBarCode : public TProcessSimpleTags {
 public:
  String ClassName() const override { return u"TProcessBarCode"; }

  TConvertTextCPMode BarCodeRestConvert = ctcNone;
  TConvertTextEvent OnConvertText;
  TBarCodeMode BarcodeMode = bcmReplace;
  TProcessBarcodeType ProcessEANQRtype = petEAN;

  void ProcRest(String& Text) override;
  void ProcTags(String& StartTag, String& Inner, String& EndTag) override;
  void ProcessBarCodeTag(String& StartTag, String& Content, String& EndTag);
};

// Runs the "ean", "qr" and "barcode" passes and then the "raw" pass.
class TBarCodeProcessor : public TObject {
 public:
  String ClassName() const override { return u"TBarCodeProcessor"; }

  TBarCodeMode BarcodeMode = bcmReplace;
  TConvertTextCPMode BarCodeRestConvert = ctcNone;
  TConvertTextEvent OnConvertText;

  void ProcessBarCodes(String& Data);
};

class TProcessESC : public TObject {
 public:
  String ClassName() const override { return u"TProcessESC"; }

  String PELineBreak = u"\r\n";
  String PESpace = u" ";
  String PEnbsp = u"\u00A0";
  TConvertTextCPMode ConvertTextCPMode = ctcNone;
  TProcessESCOpts ProcessESCOpts;

  // Errors (bad escseq XML among them) are swallowed: the data keeps the
  // steps done before them.
  void TextCharSetAndESCProcess(String& Data, const String& EscSeqXml, int aLineLen);
  void TextCharSetAndESCProcessNode(String& Data, IXMLNode EscSeqNode, int aLineLen);
  void ReadSpecialChars(IXMLNode EscSeqNode);
  // The text outside raw elements: special characters, then the code page.
  void ConvertRestText(String& Text) const;
  void MapSpecialChars(String& Text) const;
  String ReplaceEscSeqTags(const String& Text, IXMLNode EscSeqNode) const;
};

// The child's text with "$" escapes decoded and its first part (before the
// character 30) decoded from character codes; aDefault when empty, empty
// for "$00".
String EscSeqChildValue(IXMLNode Node, const String& Name, const String& Default);
// " />" becomes "/>", then <tag> and <tag/> become aStart, </tag> and
// <tag.end/> aEnd, ignoring case.
void ReplaceTagPair(String& Text, StringView aTag, StringView aStart, StringView aEnd);
void RemoveSectionTags(String& Text);

// "0" and "1" ANSI to ASCII, "0" OEM via ASCII, "1" none, "1u" UTF-8, else OEM.
TConvertTextCPMode CPModeFromModeList(StringView aModeList);
void ProcessESCText(String& Text, StringView aModeList, bool aReplaceStandardTexts, bool aNoBarcodes, int aLineLen,
                    const String& aEscSeqXml);
void BuildEscSeqXml(const String& aInit, const String& aClose, const String& aOptions, String& Result);

// Command bytes, one character per byte. Data that a command cannot carry
// comes back unchanged: QR data over 65532 characters, an EAN of another
// length than 7, 8, 12 or 13, barcode data over 255 characters.
void BuildEscPosQr(const String& aData, int aSize, String& Result);
void BuildEscPosEan(const String& aData, String& Result);
void BuildEscPosBarcode(const String& aData, int aType, String& Result);

}  // namespace zt
