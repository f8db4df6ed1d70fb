/*
 * Keeps one device viewer per device id and feeds it text, either as "<close/>"-ended entries or
 * as plain lines. Each viewer is created on first use and owned by the module's map.
 * TFormMessageHelper is the entry point. On the GUI thread it creates the module when it is first
 * needed, gives any new id default print options and ESC data through SetParsZT, then hands the
 * data to ShowDataZT.
 */
#include "VCL.ZTDevFormModule.h"

#include "VCL.ZTFormsCommon.h"
#include "ZTLineFormating.h"
#include "ZTRunTime.h"
#include "ZTText.h"

namespace zt {

namespace {

const String kCloseMarker = u"<close/>";

// Occurrences of aWhat in aText, not overlapping.
size_t CountOccurrences(const String& aText, const String& aWhat) {
  size_t count = 0;
  // Searching resumes after the whole match, so "<close/><close/>" counts 2 and no character is
  // counted in two matches.
  for (size_t pos = aText.find(aWhat); pos != String::npos; pos = aText.find(aWhat, pos + aWhat.size())) ++count;
  return count;
}

// Only the lowest bit of the trimmed number counts: "3" selects lines, while "2" or text that is
// not a number selects the marker mode.
bool AddAsLines(const String& aOptions) { return (StrToIntDef(Trim(aOptions), 0) & 1) != 0; }

}  // namespace

// ---- TFormModule -----------------------------------------------------------

TFormModule::TFormModule(QWidget* aOwner) : fOwner(aOwner) {}

TFormModule::~TFormModule() = default;

TDevForm* TFormModule::FindForm(const String& aDevFormID, bool aCreate) {
  auto it = fFormList.find(aDevFormID);
  if (it != fFormList.end()) return it->second.get();
  if (!aCreate) return nullptr;
  auto form = std::make_unique<TDevForm>(fOwner, u"T", aDevFormID);
  // The handler is copied only at creation, so forms already made keep the handler the module had
  // then.
  form->fOnReprint = fOnReprint;
  form->RunForm();
  TDevForm* result = form.get();
  fFormList.emplace(aDevFormID, std::move(form));
  return result;
}

bool TFormModule::SetParsZT(const String& aDevFormID, const String& aReprintDeviceID, const String& aDevFormParams,
                            const String& aDevPrintOptions, const String& aESCData) {
  TDevForm* form = FindForm(aDevFormID, true);
  form->SetDevFormParams(aDevFormParams);
  form->DevPrintOptions = aDevPrintOptions;
  form->SetReprintDeviceID(aReprintDeviceID);
  form->ESCData = aESCData;
  form->RunForm();
  return true;
}

int32_t TFormModule::ShowDataZT(const String& aDevFormID, const String& data, const String& aOptions) {
  TDevForm* form = FindForm(aDevFormID, true);
  if (!form) return 0;
  // Worked case: data "a<close/><close/>b" has 2 markers. "a<close/>" is added, the empty piece
  // between the markers is skipped, and "b", with no marker after it, is dropped.
  if (!AddAsLines(aOptions)) {
    const size_t markers = CountOccurrences(data, kCloseMarker);
    size_t start = 0;
    for (size_t i = 0; i < markers; ++i) {
      const size_t end = data.find(kCloseMarker, start);
      const String piece = data.substr(start, end - start);
      if (!piece.empty()) form->AddData(piece + kCloseMarker);
      start = end + kCloseMarker.size();
    }
  } else if (!data.empty()) {
    form->AddLines(data);
  }
  // A form the user has hidden is shown again when new data arrives.
  if (!form->isVisible()) form->RunForm();
  return 1;
}

int32_t TFormModule::GetDevStatusZT(const String&) { return 1; }

void TFormModule::ClearHistory(const String& aDevFormID) {
  // An unknown id is ignored rather than creating a form.
  if (TDevForm* form = FindForm(aDevFormID, false)) form->ClearHistory();
}

// ---- TFormMessageHelper ----------------------------------------------------

TFormMessageHelper::TFormMessageHelper() = default;
TFormMessageHelper::~TFormMessageHelper() = default;

int32_t TFormMessageHelper::MsgFormDeviceObj(TObject*, const String& aDevFormID, const String& data,
                                             const String& aOptions) {
  int32_t result = 0;
  RunOnGuiThread([&] {
    if (!fFormModule) fFormModule = std::make_unique<TFormModule>();
    // Every id's form is configured when it is first asked for: a form left
    // without print options would show the text in the printer's code page
    // and the "<close/>" markers as text.
    if (!fFormModule->FindForm(aDevFormID, false)) {
      String escData;
      BuildEscSeqXml(String(), u"\r\n", String(), escData);
      // Print options "1" with ESC data built for CRLF line ends; the reprint device and form
      // params stay empty.
      fFormModule->SetParsZT(aDevFormID, String(), String(), u"1", escData);
    }
    result = fFormModule->ShowDataZT(aDevFormID, data, aOptions);
  });
  return result;
}

}  // namespace zt
