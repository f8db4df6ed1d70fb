/*
 * Holds a log record's error number and the flags derived from it, and moves records to and from
 * packet bytes. The number setters derive the info, error and error-file flags once, so readers
 * get them without recomputing. GetAsPacketBytes writes a JSON object that holds only non-default
 * fields. SetFromPacketBytes clears the record and then reads either that JSON or a '#'-separated
 * piece form. TLogDataRTBase copies the run-time fields that a provider passes on.
 */
#include "ZTLog.Data.h"

#include "ZTEncDecUtils.h"
#include "ZTEncoding.h"
#include "ZTErrorsData.h"
#include "ZTJSON.Utils.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

namespace {

// Words of the packet's "options" list, one per flag, joined by commas.
constexpr const char16_t* kOptGle = u"gle";
constexpr const char16_t* kOptInf = u"inf";
constexpr const char16_t* kOptEni = u"eni";
constexpr const char16_t* kOptEff = u"eff";

// An attribute outside the names table gives an empty name.
String ConsoleTextAttribName(TConsoleTextAttrib a) {
  int i = static_cast<int>(a);
  return i >= 0 && i < ConsoleTextAttribCount ? String(ConsoleTextAttribNames[i]) : String();
}

}  // namespace

void TLogData::SetErrorNr(int32_t code) {
  fLD_ErrNr = code;
  fIsInfo = IsInfoErrorCodeNonZero(code);
  fIsErrorNotInfo = !IsInfoErrorCode(code);
  fIsGetLastError = false;
  fIsForErrFile = IsErrorCodeForErrorFile(code);
}

// Code 0 is never an error, whatever the info flag says; here the error-file flag follows the
// error flag rather than the code tables.
void TLogData::SetGetLastError(int32_t code, bool aIsGetLastErrorInfo) {
  fLD_ErrNr = code;
  fIsInfo = aIsGetLastErrorInfo;
  fIsErrorNotInfo = code != 0 && !aIsGetLastErrorInfo;
  fIsForErrFile = fIsErrorNotInfo;
  fIsGetLastError = true;
}

void TLogData::ClearData() {
  SetErrorNr(0);
  LD_Bytes.clear();
  Sender = nullptr;
  LD_LogFromLogLevel = 0;
  LD_TextPrefix.clear();
  LD_Text.clear();
  LogDataOpts = {};
  LD_TextAttribs = ctxaNotSet;
}

// Fields at their cleared value are left out, so a record that holds only the text "x" becomes
// {"text":"x"}.
TBytes TLogData::GetAsPacketBytes() const {
  String options;
  auto addOpt = [&](bool on, const char16_t* word) {
    if (!on) return;
    if (!options.empty()) options += u",";
    options += word;
  };
  addOpt(fIsGetLastError, kOptGle);
  addOpt(fIsInfo, kOptInf);
  addOpt(fIsErrorNotInfo, kOptEni);
  addOpt(fIsForErrFile, kOptEff);

  TJSONValue json = TJSONValue::object();
  if (fLD_ErrNr != 0) JSONAddPairInt(json, u"errcode", fLD_ErrNr);
  if (!options.empty()) JSONAddPairStr(json, u"options", options);
  if (LD_LogFromLogLevel != 0) JSONAddPairCardinal(json, u"logfromlevel", LD_LogFromLogLevel);
  if (!LD_TextPrefix.empty()) JSONAddPairStr(json, u"prefix", LD_TextPrefix);
  if (!LD_Text.empty()) JSONAddPairStr(json, u"text", LD_Text);
  if (!LD_Bytes.empty()) JSONAddPairStr(json, u"bytes", Base64EncodeBytesToText(LD_Bytes, true));
  if (LD_TextAttribs != ctxaNotSet) JSONAddPairStr(json, u"textattribs", ConsoleTextAttribName(LD_TextAttribs));
  return JSONToUtf8Bytes(json);
}

void TLogData::SetFromPacketBytes(const TBytes& bytes) {
  ClearData();
  // Fewer than two bytes can hold neither form, so the record stays cleared.
  if (bytes.size() < 2) return;
  std::string raw(bytes.begin(), bytes.end());
  auto setOptions = [&](const String& list) {
    fIsGetLastError = IsInDelimitedList(kOptGle, list, u",");
    fIsInfo = IsInDelimitedList(kOptInf, list, u",");
    fIsErrorNotInfo = IsInDelimitedList(kOptEni, list, u",");
    fIsForErrFile = IsInDelimitedList(kOptEff, list, u",");
  };
  // A leading '{' selects JSON; anything else is read as '#' pieces.
  if (raw[0] == '{') {
    TJSONValuePtr parsed = JSONParseBytes(std::string_view(raw));
    // JSON that cannot be parsed, or that is not an object, leaves the record cleared.
    if (!parsed || !parsed->is_object()) return;
    const TJSONValue& j = *parsed;
    auto text = [&](const char* key) {
      auto it = j.find(key);
      return it != j.end() && it->is_string() ? UTF8ToString(it->get<std::string>()) : String();
    };
    auto number = [&](const char* key) -> int64_t {
      auto it = j.find(key);
      return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
    };
    // Going through uint32_t turns a code written as an unsigned number, such as 4294967295, back
    // into -1. The flags are not derived from this number.
    fLD_ErrNr = static_cast<int32_t>(static_cast<uint32_t>(number("errcode")));
    // Without an options key, the flags keep the values that ClearData set for code 0.
    if (j.contains("options")) setOptions(text("options"));
    LD_LogFromLogLevel = static_cast<uint8_t>(number("logfromlevel"));
    LD_TextPrefix = text("prefix");
    LD_Text = text("text");
    LD_Bytes = Base64DecodeTextToBytes(text("bytes"));
    LD_TextAttribs = ConsoleTextAttribFromName(text("textattribs"), ctxaNotSet);
    return;
  }
  // Piece form: 1 is the number, 2 the options, 3 the level, 4 the prefix, 5 the text and 6 the
  // attributes. It carries no bytes, so LD_Bytes stays empty.
  String s = UTF8ToString(raw);
  fLD_ErrNr = GetPieceIntDef(s, u"#", 1, 0);
  setOptions(GetPieceDecoded(s, 2));
  LD_LogFromLogLevel = static_cast<uint8_t>(GetPieceIntDef(s, u"#", 3, 0));
  LD_TextPrefix = GetPieceDecoded(s, 4);
  LD_Text = GetPieceDecoded(s, 5);
  LD_TextAttribs = ConsoleTextAttribFromName(GetPieceDecodedTrim(s, 6), ctxaNotSet);
}

// Only the shared write options and the nesting level are passed on; the times and the delta stay
// those of the target.
void TLogDataRTBase::UpdateFromBase(const TLogDataRTBase& source) {
  LDRTS_LogWriteOptions = source.LDRTS_LogWriteOptions;
  LDRTS_LogPrefixLevelLDRT = source.LDRTS_LogPrefixLevelLDRT;
}

}  // namespace zt
