/*
 * SetText runs the subclass's SetTextValue and, when the option asks for it, raises on a value
 * that did not take. TObjUInt64 parses and prints its counter and steps it through SetData, so the
 * listener hears each change.
 */
#include "ZTClasses.DataTypes.h"

#include "ZTSysUtils.h"

namespace zt {

void TObjDataCustom::SetText(const String& value) {
  SetTextValue(value);
  if (DataObjOpts.Contains(odoSetTextBadValException) && datastate != xdsOK && datastate != xdsNullOrNonText)
    throw Exception(u"Error Bad Value " + value);
}

bool TObjDataCustom::IsTextTrimEmpty() const { return Trim(GetText()).empty(); }

bool TObjDataCustom::MatchSource(const TObjDataCustom& asource) const {
  return datastate == asource.datastate && GetText() == asource.GetText();
}

bool TObjDataCustom::MatchSourceText(const TObjDataCustom& asource, bool aignorecase) const {
  return aignorecase ? AnsiSameText(GetText(), asource.GetText()) : GetText() == asource.GetText();
}

void TObjUInt64::SetTextValue(const String& value) {
  uint64_t v = 0;
  // Only 1 to 20 decimal digits are accepted; a sign, a blank or an empty text fails.
  bool ok = !value.empty() && value.size() <= 20;
  for (char16_t c : value) {
    if (!ok) break;
    if (c < u'0' || c > u'9') {
      ok = false;
      break;
    }
    const uint64_t digit = static_cast<uint64_t>(c - u'0');
    // Checked before multiplying: "18446744073709551616" fails at its last digit, one past the
    // 64-bit maximum.
    if (v > (UINT64_MAX - digit) / 10) ok = false;
    else v = v * 10 + digit;
  }
  if (ok) SetData(v);
  else datastate = xdsBadValue;
}

String TObjUInt64::GetText() const { return IntToStr(static_cast<int64_t>(fData)); }

uint64_t TObjUInt64::Inc() {
  SetData(fData + 1);
  return fData;
}

uint64_t TObjUInt64::Dec() {
  SetData(fData - 1);
  return fData;
}

void TObjUInt64::CounterValueAction(TDataCounterValueAction aValueAction) {
  switch (aValueAction) {
    case dcvaInc: Inc(); break;
    case dcvaDec: Dec(); break;
    case dcvaSetZero: fData = 0; break;
  }
}

}  // namespace zt
