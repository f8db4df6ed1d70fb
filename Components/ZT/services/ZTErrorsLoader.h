// The error tables: the embedded table, then the optional files beside the
// program, loaded into the error registry.
#pragma once
#include "ZTString.h"

namespace zt {

void LoadErrorTexts();

}  // namespace zt
