/*
 * Keeps two 64-bit counter objects for a processing job, indexed by TProcessBaseValueType; both
 * are created in the constructor, so Clear, reads and actions reach them by index.
 */
#include "ZTDataCounters.h"

namespace zt {

TProcessBaseCounters::TProcessBaseCounters() {
  for (auto& c : fDataCounters) c = MakeObj<TObjUInt64>();
}

void TProcessBaseCounters::Clear() {
  for (auto& c : fDataCounters)
    if (c) c->Clear();
}

uint64_t TProcessBaseCounters::GetCounterValue(TProcessBaseValueType aValueType) const {
  return fDataCounters[aValueType]->Data();
}

void TProcessBaseCounters::ProcessBaseAction(TProcessBaseValueType aValueType, TDataCounterValueAction aValueAction) {
  fDataCounters[aValueType]->CounterValueAction(aValueAction);
}

}  // namespace zt
