// The framework's timer component.
#pragma once
#include "o_GTTimer.h"

namespace zt {

class TTimerZT : public TgtTimer {
 public:
  using TgtTimer::TgtTimer;
  String ClassName() const override { return u"TTimerZT"; }
  // The next tick comes a full interval from now.
  void ResetInterval();
};

}  // namespace zt
