// The debugger log provider: every line goes to the process's debug output,
// which is standard error here.
#pragma once
#include "ZTLog.Provider.Base.h"

namespace zt {

class TLogProviderDebug : public TLogProviderBase {
 public:
  TLogProviderDebug() : TLogProviderBase(lftDisplay) {}
  String ClassName() const override { return u"TLogProviderDebug"; }

 protected:
  void WriteLogLine(const TLogData& R, TLogDataRT& T) override;
};

// One text to the debug output, with a line break.
void OutputDebugStringZT(const String& aText);

}  // namespace zt
