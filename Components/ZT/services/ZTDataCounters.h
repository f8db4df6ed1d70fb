// Counters that a processing job keeps: how many entries it met and how many
// it processed, each a 64-bit value object.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "ZTClasses.DataTypes.h"
#include "ZTClassesBase.h"

namespace zt {

enum TProcessBaseValueType { pbvtGlobalCnt, pbvtProcessedCnt };

class TDataCountersBase : public TInterfacedClassClrAfter {
 public:
  String ClassName() const override { return u"TDataCountersBase"; }
};

// Made with MakeSharedObj, which clears both counters after construction.
class TProcessBaseCounters : public TDataCountersBase {
 public:
  TProcessBaseCounters();
  String ClassName() const override { return u"TProcessBaseCounters"; }

  void Clear() override;
  uint64_t GetCounterValue(TProcessBaseValueType aValueType) const;
  void ProcessBaseAction(TProcessBaseValueType aValueType, TDataCounterValueAction aValueAction);
  void IncGlobalCounter() { ProcessBaseAction(pbvtGlobalCnt, dcvaInc); }
  void IncProcessCallCounter() { ProcessBaseAction(pbvtProcessedCnt, dcvaInc); }

  TObjUInt64& DataCounters(TProcessBaseValueType aValueType) { return *fDataCounters[aValueType]; }

 private:
  std::array<std::unique_ptr<TObjUInt64>, 2> fDataCounters;
};

}  // namespace zt
