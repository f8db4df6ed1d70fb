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

}  // namespace zt
