/*
 * Restarts the timer's countdown by disabling it and zeroing its interval; a scope guard then
 * restores both.
 */
#include "ZTExtCtrls.h"

namespace zt {

void TTimerZT::ResetInterval() {
  const bool enabled = Enabled();
  const uint32_t interval = Interval();
  struct Restore {
    TTimerZT* t;
    bool e;
    uint32_t i;
    ~Restore() {
      t->SetInterval(i);
      t->SetEnabled(e);
    }
  } restore{this, enabled, interval};
  SetEnabled(false);
  SetInterval(0);
}

}  // namespace zt
