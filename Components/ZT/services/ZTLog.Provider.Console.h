// The console log provider: lines in colour on the program's console.
#pragma once
#include "ZTLog.Provider.Base.h"

namespace zt {

enum TLogProviderConsoleOpt { lpcoWriteConEx };  // interpret inline colour codes
using TLogProviderConsoleOpts = TSet<TLogProviderConsoleOpt>;

class TLogProviderConsole : public TLogProviderBase {
 public:
  TLogProviderConsole() : TLogProviderBase(lftDisplay) {}
  String ClassName() const override { return u"TLogProviderConsole"; }
  std::atomic<TLogProviderConsoleOpts> LogProviderConsoleOpts{TLogProviderConsoleOpts{}};

 protected:
  void ResetTextLineLen() override;
  void WriteLogLine(const TLogData& R, TLogDataRT& T) override;
};

}  // namespace zt
