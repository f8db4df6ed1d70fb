// Progress on the main window's taskbar button. The programs never create
// a taskbar object, so the calls are inert; their callers still make them.
#pragma once
#include <cstdint>

namespace zt {

bool TaskbarSetProgressValue(uint64_t aValue, uint64_t aMax);
bool TaskbarSetProgressState(int aState);
uint32_t TaskbarButtonCreatedMsg();
bool TaskbarProgressActive();

}  // namespace zt
