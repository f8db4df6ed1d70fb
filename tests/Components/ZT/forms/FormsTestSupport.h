// The application object and small helpers shared by the desktop form tests.
#pragma once
#include <QApplication>
#include <QTimer>
#include <functional>
#include <vector>

#include "ZTLogBase.h"

namespace formstest {

// Calls fn with the modal dialog once one shows (polled every 20 ms, for at
// most 10 s).
void WhenModal(std::function<void(QWidget*)> fn);

struct Line {
  int32_t nr;
  zt::String text;
};

// Collects the log lines of the global hub while it lives.
class TLinesProvider : public zt::TLogProviderBase {
 public:
  TLinesProvider();
  ~TLinesProvider() override;
  std::vector<Line> lines;

 protected:
  void WriteLogLine(const zt::TLogData& R, zt::TLogDataRT&) override;
};

}  // namespace formstest
