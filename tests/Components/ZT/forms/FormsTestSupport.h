// The application object and small helpers shared by the desktop form tests.
#pragma once
#include <QApplication>
#include <QTimer>
#include <functional>
#include <vector>

#include "ZTLogBase.h"
#include "ZTLogCapture.h"

namespace formstest {

// Calls fn with the modal dialog once one shows (polled every 20 ms, for at
// most 10 s).
void WhenModal(std::function<void(QWidget*)> fn);

// Collects the log lines of the global hub, verbose ones too, while it lives.
class TLinesProvider : public zt::test::LogCapture {
 public:
  TLinesProvider();
  ~TLinesProvider() override;
};

}  // namespace formstest
