/*
 * Every taskbar progress call does nothing and reports failure: false, or 0.
 */
#include "ZTWinTaskBar.h"

namespace zt {

bool TaskbarSetProgressValue(uint64_t, uint64_t) { return false; }
bool TaskbarSetProgressState(int) { return false; }
uint32_t TaskbarButtonCreatedMsg() { return 0; }
bool TaskbarProgressActive() { return false; }

}  // namespace zt
