// The root of a board application, shared by the board server and a board
// client: it owns the board's live data and keeps the application's state
// with its status texts, which it logs and announces when they change.
#pragma once
#include <functional>
#include <memory>
#include <mutex>

#include "ZTObject.h"
#include "ZTString.h"
#include "wurbrdappdata.h"
#include "wurbrdpickuplist.h"
#include "wurbrdtypes.h"

namespace wurbrd {

enum TWurBrdAppState { wbasNotSet, wbasOK, wbasInitializing, wbasError };

// wbchmStdMode changes the list and tells the server; wbchmLocalDataOnly
// changes only the local list (a client's view).
enum TWurBrdChangeMode { wbchmStdMode, wbchmLocalDataOnly };

class TWurBrdAppBase : public zt::TObject {
 public:
  TWurBrdAppBase();
  ~TWurBrdAppBase() override;
  zt::String ClassName() const override { return u"TWurBrdAppBase"; }

  TWurBrdAppData& WurBrdAppData() { return *fWurBrdAppData; }

  // When alog: one log line (error number 4 for wbasError, so error states
  // reach the service manager). Stores the four values and fires
  // OnUpdateStatus only when one of them differs.
  void SetAppState(TWurBrdAppState astate, bool alog, const zt::String& aheader, const zt::String& apublictext,
                   const zt::String& aerrortext);

  TWurBrdAppState RT_WurBrdAppState() const;
  zt::String RT_WurBrdAppStateHeader() const;
  zt::String RT_WurBrdAppStateTextPublic() const;
  zt::String RT_WurBrdAppStateTextError() const;

  void ChangePickupState(zt::TObject* Sender, const zt::String& aPickupID, TPickupState aPickupState);
  void SetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode amode);
  void ClearPickupItems(TWurBrdChangeMode amode);

  TNotifyEvent OnUpdateStatus;

 protected:
  virtual void DoChangePickupState(zt::TObject* Sender, const zt::String& aPickupID, TPickupState aPickupState) = 0;
  virtual void DoSetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode amode) = 0;

  std::unique_ptr<TWurBrdAppData> fWurBrdAppData;

 private:
  // The state is set from the service thread and read by status readers.
  mutable std::mutex fStateLock;
  TWurBrdAppState fRT_WurBrdAppState = wbasNotSet;
  zt::String fRT_WurBrdAppStateHeader;
  zt::String fRT_WurBrdAppStateTextPublic;
  zt::String fRT_WurBrdAppStateTextError;
};

}  // namespace wurbrd
