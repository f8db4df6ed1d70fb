#include "wurbrdpickuplist.h"

#include <filesystem>

#include "ZTDateTimeUtils.h"
#include "ZTEncDecUtils.h"
#include "ZTException.h"
#include "ZTFileUtils.h"
#include "ZTFileBytes.h"
#include "ZTFormat.h"
#include "ZTJSON.Utils.h"
#include "ZTLogBase.h"
#include "ZTSrvCli.Common.h"
#include "ZTSysUtils.h"

namespace wurbrd {

using zt::String;
using zt::StringView;

namespace {

// A pickup data file is a few kilobytes; anything this large is not one.
// Saving keeps to the same limit, so whatever the board wrote it reads again.
constexpr int64_t kMaxDataFileSize = 256 * 1024 * 1024;
const String kFileTooLarge = u"Soubor je příliš velký: ";
// Logged under the error "Neplatný formát dat %s", which it completes.
const String kDataFileKept = u"souboru pickupů %s, soubor uschován jako %s";
constexpr int32_t kDataFileKeptErrNr = 120;
// A pipe, a device or a link to one in the file's place is no damaged data
// file: logged under "Chyba čtení dat %s" with the reason.
const String kNoDataFileKept = u"souboru pickupů %s: %s, soubor uschován jako %s";
constexpr int32_t kNoDataFileKeptErrNr = 118;
// Logged under the error "Chyba zápisu dat %s", which it completes.
const String kDataFileNotSaved = u"souboru pickupů %s: %s";
constexpr int32_t kDataFileNotSavedErrNr = 119;

// "created" as written by the board and the point-of-sale: a date alone is
// local midnight; otherwise "Z" and numeric offsets are applied and the
// result converted to local time.
bool TryCreatedTextToLocal(StringView aText, zt::TDateTime& x) {
  x = 0;
  if (aText.size() == 10) return zt::TryXmlDateToDateTime(aText, x, false);
  zt::TDateTime utc = 0;
  if (!zt::TryXmlDateTimeToDateTime(aText, utc, true)) return false;
  x = zt::UtcToLocalTime(utc);
  return true;
}

// Reads the data file as text (byte-order mark detected, else ANSI) and
// returns its UTF-8 bytes for the JSON parser; failures raise.
std::string ReadDataFileBytes(const String& afilename) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(zt::U8(afilename), ec);
  if (!ec && size > static_cast<uintmax_t>(kMaxDataFileSize))
    throw zt::EReadError(kFileTooLarge + afilename);
  String text, errText;
  if (!zt::FileToStringUniEx(afilename, text, errText, {}, {zt::cfException})) throw zt::EReadError(errText);
  return zt::U8(text);
}

// Moves a data file that holds no pickup set aside, beside it, under a name
// no file has ("wurloboarddata_<time>.bad"); the move never replaces a file.
String KeepUnreadableDataFile(const String& afilename) {
  String errText;
  for (int attempt = 1;; ++attempt) {
    const String kept = zt::GetBackupFileName(afilename, u"bad", String(), 0);
    if (zt::RenameFileWithMsg(afilename, kept, false, true, false, errText)) return kept;
    // A file that took the name after it was chosen: choose again.
    if (attempt == 3 || !zt::FileExists(kept)) throw zt::EFileOperationError(errText);
  }
}

void AddLE32(zt::TBytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AddHashText(zt::TBytes& b, StringView text) {
  const std::string u = zt::U8(text);
  AddLE32(b, static_cast<uint32_t>(u.size()));
  b.insert(b.end(), u.begin(), u.end());
}

}  // namespace

// ---- TPickupItem ----

void TPickupItem::Clear() {
  PickupID.clear();
  PickupState = psUnknown;
  PickupCreated = 0;
}

void TPickupItem::Assign(const TPickupItem& asource) {
  PickupID = asource.PickupID;
  PickupState = asource.PickupState;
  PickupCreated = asource.PickupCreated;
}

void TPickupItem::AddItemToJSONArray(TJSONValue& ajsonarr) const {
  TJSONValue o = TJSONValue::object();
  zt::JSONAddPairStr(o, u"id_pickup", PickupID);
  zt::JSONAddPairStr(o, u"state", PickupStateToName(PickupState));
  zt::JSONAddPairDateTime(o, u"created", zt::dtdtLocal, PickupCreated, zt::xzUtc);
  ajsonarr.push_back(std::move(o));
}

void TPickupItem::SetItemFromJSON(const TJSONValue& ajson) {
  Clear();
  if (!ajson.is_object()) {
    PickupCreated = zt::Now();
    return;
  }
  String text;
  if (auto it = ajson.find("id_pickup"); it != ajson.end() && zt::JSONScalarToText(*it, text)) PickupID = text;
  if (auto it = ajson.find("state"); it != ajson.end() && zt::JSONScalarToText(*it, text))
    PickupState = PickupStateFromName(text, psUnknown);
  zt::TDateTime created = 0;
  auto it = ajson.find("created");
  if (it != ajson.end() && it->is_string() && TryCreatedTextToLocal(zt::S(it->get_ref<const std::string&>()), created))
    PickupCreated = created;
  else
    PickupCreated = zt::Now();
}

void TPickupItem::AddHashBytes(zt::TBytes& abytes) const {
  AddHashText(abytes, PickupID);
  AddHashText(abytes, PickupStateToName(PickupState));
  AddHashText(abytes, zt::DateTimeToXmlUtc(true, PickupCreated));
}

// ---- TPickupItemSet ----

void TPickupItemSet::Clear() { fPickupList.clear(); }

TPickupItem* TPickupItemSet::AddItemSimple(const String& aPickupId, TPickupState aState) {
  auto item = zt::MakeObj<TPickupItem>();
  item->PickupID = aPickupId;
  item->PickupState = aState;
  item->PickupCreated = zt::Now();
  fPickupList.push_back(std::move(item));
  return fPickupList.back().get();
}

void TPickupItemSet::AddItemsFromList(const TPickupItemSet& alist) {
  if (&alist == this) {
    const size_t n = fPickupList.size();
    for (size_t i = 0; i < n; ++i) {
      auto copy = zt::MakeObj<TPickupItem>();
      copy->Assign(*fPickupList[i]);
      fPickupList.push_back(std::move(copy));
    }
    return;
  }
  for (const auto& item : alist.fPickupList) {
    auto copy = zt::MakeObj<TPickupItem>();
    copy->Assign(*item);
    fPickupList.push_back(std::move(copy));
  }
}

void TPickupItemSet::SetItemsFromList(const TPickupItemSet& alist) {
  if (&alist == this) return;
  Clear();
  AddItemsFromList(alist);
}

int TPickupItemSet::GetItemsCountOfState(TPickupState aState) const {
  int n = 0;
  for (const auto& item : fPickupList)
    if (item->PickupState == aState) ++n;
  return n;
}

TChangePickupIdStateRes TPickupItemSet::ChangePickupIdState(const String& aPickupId, TPickupState aState,
                                                            bool aallowCreate, bool aremovefinishedandunknown) {
  for (auto it = fPickupList.begin(); it != fPickupList.end(); ++it) {
    TPickupItem& item = **it;
    if (item.PickupID != aPickupId) continue;
    if (aremovefinishedandunknown && (aState == psUnknown || aState == psFinished)) {
      fPickupList.erase(it);
      return chpisrRemoved;
    }
    if (item.PickupState == aState) return chpisrNoChange;
    item.PickupState = aState;
    return chpisrChanged;
  }
  if (!aallowCreate) return chpisrNotFound;
  AddItemSimple(aPickupId, aState);
  return chpisrAdded;
}

String TPickupItemSet::GetPickupsHash() const {
  zt::TBytes bytes;
  AddLE32(bytes, 1);
  for (const auto& item : fPickupList) item->AddHashBytes(bytes);
  return zt::HashBytesToHexLower(bytes, zt::htSHA256);
}

void TPickupItemSet::AddItemsToJSON(TJSONValue& ajson) const {
  TJSONValue header = TJSONValue::object();
  header["version"] = 1;
  TJSONValue items = TJSONValue::array();
  for (const auto& item : fPickupList) item->AddItemToJSONArray(items);
  ajson["header"] = std::move(header);
  ajson["items"] = std::move(items);
}

bool TPickupItemSet::SetItemsFromJSON(const TJSONValue& ajson) {
  Clear();
  if (!ajson.is_object()) return false;
  auto header = ajson.find("header");
  auto items = ajson.find("items");
  if (header == ajson.end() || !header->is_object() || items == ajson.end() || !items->is_array()) return false;
  for (const auto& element : *items) {
    auto item = zt::MakeObj<TPickupItem>();
    item->SetItemFromJSON(element);
    fPickupList.push_back(std::move(item));
  }
  return true;
}

bool TPickupItemSet::LoadPickLstFromFile(const String& afilename) {
  Clear();
  if (!zt::FileExists(afilename)) return true;
  // A pipe or a device in the data file's place holds no pickup set; it is
  // never opened (a pipe's open would wait for a writer).
  if (zt::IsNoRegularFile(afilename)) return false;
  const zt::TJSONValuePtr json = zt::JSONParseBytes(ReadDataFileBytes(afilename));
  return json && SetItemsFromJSON(*json);
}

void TPickupItemSet::SavePickLstToFile(const String& afilename) const {
  TJSONValue json = TJSONValue::object();
  AddItemsToJSON(json);
  // The file layer writes a temporary file and renames it over the old one,
  // so a crash never leaves a cut data file.
  const String text = zt::JSONToText(json);
  // The text is ASCII: one byte per character (and a mark of three at most).
  if (static_cast<int64_t>(text.size()) + 3 > kMaxDataFileSize) throw zt::EWriteError(kFileTooLarge + afilename);
  String errText;
  if (!zt::StringToFileUniEx(text, afilename, errText, {}, {zt::cfException}))
    throw zt::EWriteError(errText);
}

void TPickupItemSet::RemoveOldPickups(int aHoldMaxHoursBack) {
  if (aHoldMaxHoursBack < 0) return;
  const zt::TDateTime cutoff = zt::Now() - aHoldMaxHoursBack / 24.0;
  for (size_t i = fPickupList.size(); i-- > 0;)
    if (fPickupList[i]->PickupCreated <= cutoff) fPickupList.erase(fPickupList.begin() + static_cast<ptrdiff_t>(i));
}

// ---- TPickupListThrSafe ----

TPickupListThrSafe::TPickupListThrSafe() : intWBSPickupList(zt::MakeObj<TPickupItemSet>()) {}

TPickupListThrSafe::~TPickupListThrSafe() = default;

template <class F>
void TPickupListThrSafe::ChangeAndAnnounce(F aChange) {
  std::lock_guard<std::recursive_mutex> lock(csPickupList);
  TPickupItemSet::TItems before;
  before.reserve(intWBSPickupList->fPickupList.size());
  for (const auto& item : intWBSPickupList->fPickupList) {
    auto copy = zt::MakeObj<TPickupItem>();
    copy->Assign(*item);
    before.push_back(std::move(copy));
  }
  if (!aChange()) return;
  try {
    if (!fLocalDataPickupFileName.empty()) {
      intWBSPickupList->SavePickLstToFile(fLocalDataPickupFileName);
      fSaveFailing = false;
    }
  } catch (...) {
    // The point-of-sale answer, the item list and the board feed must agree
    // with the file: a change that was not saved did not happen.
    intWBSPickupList->fPickupList.swap(before);
    LogSaveFailure(zt::CurrentExceptionMessage());
    throw;
  }
  // Saved, the change stands: a listener that fails afterwards must not
  // make the point-of-sale believe it did not happen.
  try {
    DoListChanged();
  } catch (const zt::Exception& E) {
    zt::logExceptionTagged(nullptr, E, u"PickupListChanged", 101);
  } catch (const std::exception& E) {
    zt::LogText(u"PickupListChanged " + zt::S(E.what()), 101);
  }
}

// The point-of-sale only sees a failed request; the administrator needs the
// file and the reason, once for as long as the saves keep failing.
void TPickupListThrSafe::LogSaveFailure(const String& areason) {
  if (fSaveFailing) return;
  fSaveFailing = true;
  // Into the log file too, whatever its level: the list is no longer kept.
  if (auto hub = zt::GlobalLogRef())
    hub->LogAlways(nullptr, kDataFileNotSavedErrNr, zt::Format(kDataFileNotSaved, {fLocalDataPickupFileName, areason}));
}

void TPickupListThrSafe::DoListChanged() {
  if (OnListChanged) OnListChanged(this, *intWBSPickupList);
}

TChangePickupIdStateRes TPickupListThrSafe::ChangePickupState(zt::TObject* /*Sender*/, const String& aPickupID,
                                                              TPickupState aPickupState) {
  TChangePickupIdStateRes res = chpisrNotFound;
  ChangeAndAnnounce([&] {
    res = intWBSPickupList->ChangePickupIdState(aPickupID, aPickupState, true, true);
    return res == chpisrChanged || res == chpisrAdded || res == chpisrRemoved;
  });
  return res;
}

void TPickupListThrSafe::SetFromPickupList(zt::TObject* /*Sender*/, const TPickupItemSet& alist) {
  ChangeAndAnnounce([&] {
    if (&alist != intWBSPickupList.get()) intWBSPickupList->SetItemsFromList(alist);
    return true;
  });
}

void TPickupListThrSafe::ClearPickups() {
  ChangeAndAnnounce([&] {
    intWBSPickupList->Clear();
    return true;
  });
}

void TPickupListThrSafe::LoadPickLstFromFile(const String& afilename, bool aCallListChanged, int aMaxHoursBack) {
  ChangeAndAnnounce([&] {
    auto loaded = zt::MakeObj<TPickupItemSet>();
    // The orders in a cut or damaged auto-save file could still be read by
    // hand, and the next change would write over it.
    if (!loaded->LoadPickLstFromFile(afilename) && afilename == fLocalDataPickupFileName) {
      const bool noFile = zt::IsNoRegularFile(afilename);
      const String kept = KeepUnreadableDataFile(afilename);
      if (noFile)
        zt::LogText(zt::Format(kNoDataFileKept, {afilename, zt::kNoRegularFileReason, kept}), kNoDataFileKeptErrNr);
      else
        zt::LogText(zt::Format(kDataFileKept, {afilename, kept}), kDataFileKeptErrNr);
    }
    if (aMaxHoursBack >= 0) loaded->RemoveOldPickups(aMaxHoursBack);
    intWBSPickupList->fPickupList.swap(loaded->fPickupList);
    return aCallListChanged;
  });
}

void TPickupListThrSafe::SavePickLstToFile(const String& afilename) {
  std::lock_guard<std::recursive_mutex> lock(csPickupList);
  intWBSPickupList->SavePickLstToFile(afilename);
}

void TPickupListThrSafe::AddPickupItemsToJSON(TJSONValue& ajson) {
  std::lock_guard<std::recursive_mutex> lock(csPickupList);
  intWBSPickupList->AddItemsToJSON(ajson);
}

String TPickupListThrSafe::GetPickupsHash() {
  std::lock_guard<std::recursive_mutex> lock(csPickupList);
  return intWBSPickupList->GetPickupsHash();
}

void TPickupListThrSafe::GetPickItemListCopy(TPickupItemSet& apcklist) {
  std::lock_guard<std::recursive_mutex> lock(csPickupList);
  apcklist.SetItemsFromList(*intWBSPickupList);
}

void TPickupListThrSafe::InvokePickItemListChanged() {
  std::lock_guard<std::recursive_mutex> lock(csPickupList);
  DoListChanged();
}

String TPickupListThrSafe::LocalDataPickupFileName() {
  std::lock_guard<std::recursive_mutex> lock(csPickupList);
  return fLocalDataPickupFileName;
}

void TPickupListThrSafe::SetLocalDataPickupFileName(const String& aFileName) {
  std::lock_guard<std::recursive_mutex> lock(csPickupList);
  fLocalDataPickupFileName = aFileName;
}

int TPickupListThrSafe::RemoveLeftoverTempFiles() {
  std::lock_guard<std::recursive_mutex> lock(csPickupList);
  return fLocalDataPickupFileName.empty() ? 0 : zt::RemoveReplaceLeftovers(fLocalDataPickupFileName);
}

}  // namespace wurbrd
