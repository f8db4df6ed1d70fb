// A log provider that keeps every line the log hub hands it, for the suites
// that check what was logged.
#pragma once
#include <algorithm>
#include <mutex>
#include <vector>

#include "ZTLog.Provider.Base.h"
#include "ZTLogBase.h"

namespace zt::test {

class LogCapture : public TLogProviderBase {
 public:
  struct Line {
    int32_t nr = 0;
    String prefix;
    String text;
  };
  // aLevel, when 0 or more, is the provider's own log level.
  explicit LogCapture(TLogFmtType aType = lftDisplay, int aLevel = -1) : TLogProviderBase(aType) {
    if (aLevel >= 0) LogSettingsProvider().SetLogLevelProvider(static_cast<uint8_t>(aLevel));
  }

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> g(fCaptureLock);
    return fLines;
  }
  std::vector<String> Texts() const {
    std::vector<String> r;
    for (const Line& l : Lines()) r.push_back(l.text);
    return r;
  }
  bool Has(const String& aText) const {
    const auto t = Texts();
    return std::find(t.begin(), t.end(), aText) != t.end();
  }
  // Lines with this number whose text starts with aPrefix.
  int CountOf(int32_t aNr, const String& aPrefix) const {
    int n = 0;
    for (const Line& l : Lines())
      if (l.nr == aNr && l.text.rfind(aPrefix, 0) == 0) ++n;
    return n;
  }
  void Reset() {
    std::lock_guard<std::mutex> g(fCaptureLock);
    fLines.clear();
  }
  int Level() { return LogSettingsProvider().LogLevelProvider(); }

 protected:
  void WriteLogLine(const TLogData& R, TLogDataRT&) override {
    std::lock_guard<std::mutex> g(fCaptureLock);
    fLines.push_back({R.LD_ErrNr(), R.LD_TextPrefix, R.LD_Text});
  }

 private:
  mutable std::mutex fCaptureLock;
  std::vector<Line> fLines;
};

// A capture attached to the global log hub while it lives, verbose lines
// included.
class HubLogCapture : public LogCapture {
 public:
  HubLogCapture() : LogCapture(lftDisplay, 9) {
    TLogZTBase* hub = GlobalLogGetOrCreate();
    hub->LogProviderAdd(this, false);
    hub->SetLogInitInitialized(true);
  }
  ~HubLogCapture() override {
    if (TLogZTBase* hub = GlobalLogGet()) hub->LogProviderRemove(this);
  }
  HubLogCapture(const HubLogCapture&) = delete;
  HubLogCapture& operator=(const HubLogCapture&) = delete;
};

}  // namespace zt::test
