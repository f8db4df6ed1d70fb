// Texts to bytes and back under named encodings, code-page conversions of
// 8-bit texts, and the framework's escape forms (backslash, dollar, "#"
// codes, letter-hex, hex, "=" hex). Texts written by one program in these
// forms are read by the other, so every form is exact.
#pragma once
#include <cstdint>

#include "ZTString.h"
#include "ZTTextEncoding.h"

namespace zt {

enum TStringToBytesEncoding { stbeUnicode, stbeUTF8, stbeAnsi };
enum TConvertTextCPMode { ctcNone, ctcANSIToASCII, ctcANSIToASCIIOem, ctcAnsiToOEM, ctcAnsiToUTF8 };
enum TTextConvertType {
  tctNone,
  tctHexAnsi_0_31,
  tctHexAnsi_0_31_NoTabCRLF,
  tctHexAscii_0_31_128_X_NoTabCRLF,
  tctHexAll,
  tctBackSlashStd,
  tctBackSlashStd_128
};

// Character sets are given as the text of their members.
using TCharSetText = StringView;

// ---- Encodings by name ----

// The one shared windows-1250 instance.
TEncodingPtr GetWin1250Encoding();
// Names compare ASCII case-insensitively; see the table in the unit. An
// unknown name gives def (ANSI when def is empty).
TEncodingPtr EncodingFromName(StringView name, const TEncodingPtr& def = nullptr);
// Drops an encoding the caller made; standard and shared instances stay.
void FreeEncodingVar(TEncodingPtr& enc);

// ---- Bytes and texts ----

TBytes TextToBytesEnc(StringView text, const TEncodingPtr& enc, bool withBOM);
TBytes TextToBytesByName(StringView text, StringView encName, bool withBOM);
String BytesToTextEnc(const TBytes& bytes, const TEncodingPtr& enc, bool skipBOM);
// Flag 1: detect the encoding from a byte-order mark first (the name wins
// unless empty or "DEFAULT"); flag 2: skip the mark.
String BytesToTextByName(const TBytes& bytes, StringView encName, int flags);
// Flag 4: write the target's byte-order mark.
void RecodeBytesByNames(TBytes& bytes, StringView fromName, StringView toName, int flags);
void RecodeTextByNames(String& text, StringView fromName, StringView toName);
TBytes TextToBytesBySTBE(StringView text, TStringToBytesEncoding e);
String BytesToTextBySTBE(const TBytes& bytes, TStringToBytesEncoding e);
TBytes TextToUtf8Bytes(StringView text);
// 8-bit texts carry no code-page tag here: the source is taken as ANSI, and
// with convert set its characters are rewritten in the given code page.
RawByteString RawAnsiWithCodePage(const RawByteString& s, int codePage, bool convert);
TBytes RawAnsiToBytes(const RawByteString& s);

// ---- Code-page conversions of texts ----

String AnsiToAsciiText(StringView text);
String TextViaAscii(StringView text);
String TextToOemText(StringView text);
String AnsiToUtf8RawText(StringView text);
void ConvertTextByCPMode(TConvertTextCPMode mode, String& text);

// ---- Hex forms ----

String TextToLetterHex(StringView text);
String LetterHexToText(StringView text);
bool BytesToLetterHex(TBytes& bytes);
bool LetterHexToBytes(TBytes& bytes);
String TextToHexAnsi(StringView text);
String TextToHex4(StringView text);
String HexToTextAnsi(StringView text, Char replacement);
String Hex4ToText(StringView text, Char replacement);

// ---- Character codes and backslash escapes ----

String TextToCharCodes(StringView text);
String CharCodesToText(StringView text);
String DecodeCharCodesOrEscapes(StringView text);
String EscapeTextC(StringView text, bool escapeHigh);
TBytes EscapeBytesC(const TBytes& bytes, bool escapeHigh);
String UnescapeBackslash(StringView text);
String UnescapeText(StringView text);
// Raises EConvertError "Unexpected end of string" with raise set.
String DecodeBackslashEqHex(StringView text, bool raise);

// ---- Dollar escapes ----

String DollarEscapeCore(StringView text, TCharSetText charSet, bool keepMembers, int low, int high);
String DollarEscapeByKind(StringView text, int kind);
String DollarEscapeNonPrintable(StringView text);
String DollarEscapeNonPrintableKeepTabCrLf(StringView text);
String DollarEscapeCtl(StringView text);
String DollarEscapeXmlUnsafe(StringView text);
String DollarEscapeChar(StringView text, Char c);
String DollarEscapeHash(StringView text);
String DollarEscapeSetChoice(StringView text, bool allCtl);
String DecodeDollarEscapes(StringView text);
String DecodeDollarEscapesExcept(StringView text, TCharSetText charSet);
String DollarEscapesUnicodeToAnsi(StringView text, bool raw);
TBytes DollarEscapesToBytes(const RawByteString& s);
TBytes DollarEscapeBytesByKind(const TBytes& bytes, int kind);
String ConvertTextByTextConvertType(StringView text, TTextConvertType t);
TBytes ConvertBytesByTextConvertType(const TBytes& bytes, TTextConvertType t);
String GetPieceDecoded(StringView text, int index, int count = 1);
String GetPieceDecodedTrim(StringView text, int index, int count = 1);
String DecodeEscapedPieces(StringView text, int pieceFlags, bool raw, StringView separator);

// ---- URL forms ----

String UrlEncodeExtended(StringView text);
String UrlDecodeText(StringView text);

// ---- Byte stuffing (keeps the bytes 1, 2 and 3 out of framed data) ----

void StuffLowBytes(TBytes& bytes);
bool UnstuffLowBytes(TBytes& bytes);

}  // namespace zt
