// The board's core data: the orders waiting at the counter. TPickupItem is
// one order, TPickupItemSet an ordered list of them with its JSON form,
// change hash and data file, and TPickupListThrSafe the live list of the
// board server, which saves itself after every change and then announces it.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ZTClassesBase.h"
#include "ZTJSON.Utils.h"
#include "ZTString.h"
#include "wurbrdtypes.h"

namespace wurbrd {

using zt::TJSONValue;

enum TChangePickupIdStateRes { chpisrChanged, chpisrNoChange, chpisrNotFound, chpisrAdded, chpisrRemoved };

// Created through zt::MakeObj, which runs Clear once construction is done.
class TPickupItem : public zt::TClassClrAfter {
 public:
  zt::String ClassName() const override { return u"TPickupItem"; }
  void Clear() override;

  void Assign(const TPickupItem& asource);
  // Appends {"id_pickup", "state", "created"} to a JSON array.
  void AddItemToJSONArray(TJSONValue& ajsonarr) const;
  // Clear, then the members that are present; a "created" that is missing
  // or does not read is taken as now, so the order survives the next purge.
  void SetItemFromJSON(const TJSONValue& ajson);
  // The three texts, each as a 32-bit little-endian UTF-8 byte count and the
  // bytes: identifier, state name, creation time text.
  void AddHashBytes(zt::TBytes& abytes) const;

  zt::String PickupID;          // compared exactly
  TPickupState PickupState = psUnknown;
  zt::TDateTime PickupCreated = 0;  // local time; 0 is no time
};

class TPickupListThrSafe;

class TPickupItemSet : public zt::TClassClrAfter {
 public:
  using TItems = std::vector<std::unique_ptr<TPickupItem>>;

  zt::String ClassName() const override { return u"TPickupItemSet"; }
  void Clear() override;

  const TItems& PickupList() const { return fPickupList; }
  int Count() const { return static_cast<int>(fPickupList.size()); }

  TPickupItem* AddItemSimple(const zt::String& aPickupId, TPickupState aState);
  void AddItemsFromList(const TPickupItemSet& alist);
  void SetItemsFromList(const TPickupItemSet& alist);
  int GetItemsCountOfState(TPickupState aState) const;
  TChangePickupIdStateRes ChangePickupIdState(const zt::String& aPickupId, TPickupState aState, bool aallowCreate,
                                              bool aremovefinishedandunknown);
  // Lower-case hexadecimal SHA-256 of the list; display clients compare it.
  zt::String GetPickupsHash() const;
  void AddItemsToJSON(TJSONValue& ajson) const;
  // False, with the set left empty, when the value is not a pickup set: an
  // object with "header" an object and "items" an array.
  bool SetItemsFromJSON(const TJSONValue& ajson);
  // A missing file gives an empty list; a file that cannot be read raises.
  // False when the file is there but holds no pickup set (the list is then
  // empty).
  bool LoadPickLstFromFile(const zt::String& afilename);
  // Replaces the file atomically; raises when it cannot be written.
  void SavePickLstToFile(const zt::String& afilename) const;
  // Drops every pickup created at or before now minus the hours; a negative
  // value keeps all.
  void RemoveOldPickups(int aHoldMaxHoursBack);

 private:
  friend class TPickupListThrSafe;  // swaps item lists to load and to undo
  TItems fPickupList;
};

// Runs under the list's lock with the live list; the handler may read it
// but must not keep it.
using TPickupListEvent = std::function<void(zt::TObject* Sender, TPickupItemSet& alist)>;

class TPickupListThrSafe : public zt::TObject {
 public:
  TPickupListThrSafe();
  ~TPickupListThrSafe() override;
  zt::String ClassName() const override { return u"TPickupListThrSafe"; }

  // A change that cannot be saved to the auto-save file is undone and the
  // file layer's exception passes to the caller; nothing is announced.
  TChangePickupIdStateRes ChangePickupState(zt::TObject* Sender, const zt::String& aPickupID,
                                            TPickupState aPickupState);
  void SetFromPickupList(zt::TObject* Sender, const TPickupItemSet& alist);
  void ClearPickups();
  // aMaxHoursBack below 0 keeps old pickups. A file that cannot be read
  // raises and leaves the list as it was. When the auto-save file holds no
  // pickup set, it is first moved aside under a new name beside it (and
  // logged), so the next change does not write over it; when it cannot be
  // moved, that raises.
  void LoadPickLstFromFile(const zt::String& afilename, bool aCallListChanged, int aMaxHoursBack);
  void SavePickLstToFile(const zt::String& afilename);
  void AddPickupItemsToJSON(TJSONValue& ajson);
  zt::String GetPickupsHash();
  void GetPickItemListCopy(TPickupItemSet& apcklist);
  // Fires OnListChanged without saving.
  void InvokePickItemListChanged();

  // When not empty, the list saves itself to this file after every change.
  zt::String LocalDataPickupFileName();
  void SetLocalDataPickupFileName(const zt::String& aFileName);
  // Removes what saves of the data file that were cut short by a kill left
  // in its folder; the number removed.
  int RemoveLeftoverTempFiles();

  // Set by the owner before other threads use the list.
  TPickupListEvent OnListChanged;

 private:
  // Runs aChange under the lock; when it reports a change, saves and
  // announces it, undoing it when the save fails.
  template <class F>
  void ChangeAndAnnounce(F aChange);
  void DoListChanged();
  void LogSaveFailure(const zt::String& areason);

  std::recursive_mutex csPickupList;
  std::unique_ptr<TPickupItemSet> intWBSPickupList;
  zt::String fLocalDataPickupFileName;
  // The last auto-save failed (its failure is logged once until a save
  // succeeds again).
  bool fSaveFailing = false;
};

}  // namespace wurbrd
