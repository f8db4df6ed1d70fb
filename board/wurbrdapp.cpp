#include "wurbrdapp.h"

#include "ZTLogBase.h"

namespace wurbrd {

using zt::String;

TWurBrdAppBase::TWurBrdAppBase() : fWurBrdAppData(std::make_unique<TWurBrdAppData>()) {}

TWurBrdAppBase::~TWurBrdAppBase() = default;

void TWurBrdAppBase::SetAppState(TWurBrdAppState astate, bool alog, const String& aheader, const String& apublictext,
                                 const String& aerrortext) {
  if (alog) {
    String line = aheader;
    if (!apublictext.empty()) line += u", " + apublictext;
    if (!aerrortext.empty()) line += u", " + aerrortext;
    zt::LogText(line, astate == wbasError ? 4 : 0);
  }
  {
    std::lock_guard lock(fStateLock);
    if (astate == fRT_WurBrdAppState && aheader == fRT_WurBrdAppStateHeader &&
        apublictext == fRT_WurBrdAppStateTextPublic && aerrortext == fRT_WurBrdAppStateTextError)
      return;
    fRT_WurBrdAppState = astate;
    fRT_WurBrdAppStateHeader = aheader;
    fRT_WurBrdAppStateTextPublic = apublictext;
    fRT_WurBrdAppStateTextError = aerrortext;
  }
  if (OnUpdateStatus) OnUpdateStatus(this);
}

TWurBrdAppState TWurBrdAppBase::RT_WurBrdAppState() const {
  std::lock_guard lock(fStateLock);
  return fRT_WurBrdAppState;
}

String TWurBrdAppBase::RT_WurBrdAppStateHeader() const {
  std::lock_guard lock(fStateLock);
  return fRT_WurBrdAppStateHeader;
}

String TWurBrdAppBase::RT_WurBrdAppStateTextPublic() const {
  std::lock_guard lock(fStateLock);
  return fRT_WurBrdAppStateTextPublic;
}

String TWurBrdAppBase::RT_WurBrdAppStateTextError() const {
  std::lock_guard lock(fStateLock);
  return fRT_WurBrdAppStateTextError;
}

void TWurBrdAppBase::ChangePickupState(zt::TObject* Sender, const String& aPickupID, TPickupState aPickupState) {
  DoChangePickupState(Sender, aPickupID, aPickupState);
}

void TWurBrdAppBase::SetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode amode) {
  DoSetPickupItems(aitems, amode);
}

void TWurBrdAppBase::ClearPickupItems(TWurBrdChangeMode amode) {
  auto empty = zt::MakeObj<TPickupItemSet>();
  SetPickupItems(*empty, amode);
}

}  // namespace wurbrd
