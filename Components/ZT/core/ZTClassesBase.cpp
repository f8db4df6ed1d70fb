#include "ZTClassesBase.h"

namespace zt {

void AbstractCall(const char* what) {
  throw EAbstractError(u"Abstract Error: " + UTF8ToString(what));
}

// The base Clear has nothing to set; a descendant that reaches it has no
// Clear of its own, which is a programming error.
void TClassClr::Clear() { AbstractCall("TClassClr.Clear"); }
void TClassClrAfter::Clear() { AbstractCall("TClassClrAfter.Clear"); }

bool TClassExcept::ProcessException(const Exception& E, const String& aDescription) {
  bool handled = true;
  DoProcessException(E, aDescription, handled);
  return handled;
}

}  // namespace zt
