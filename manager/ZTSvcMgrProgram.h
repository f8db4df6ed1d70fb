// The main block of the service manager program.
#pragma once
#include <QApplication>
#include <functional>
#include <string>

#include "Win.ZTMutex.h"
#include "ZTString.h"

class QTranslator;

namespace wurbrd {

// True when another instance runs. The application mutex is made once per
// process and held until the process ends. With aShowMessage and another
// instance running the process ends with "Aplikace už je spuštěna".
bool CheckSingleInstance(const zt::String& aID, zt::TZTAppMutexType aNamespace, bool aWantWho, bool aShowMessage);

// Service control and the system's folders need root: a program started by
// another user runs itself again through aPkexec when there is one, with
// the display and its X authority (the user's ~/.Xauthority when
// XAUTHORITY is not set) passed on; otherwise it goes on, and actions fail
// with access denied. aPkexec runs as a child, so this process keeps its
// single-instance lock while pkexec asks for the password and while the
// restarted program runs; true when it ran, with aExitCode its exit code
// (128 + the signal that ended it), which this process then ends with.
bool RestartAsRootWhenNeeded(int argc, char** argv, const std::string& aPkexec, int& aExitCode);

// True in the program restarted as root by RestartAsRootWhenNeeded: its
// parent holds the user's single-instance lock.
bool ParentHoldsTheInstanceLock();

// The application object of the manager: an exception that escapes an
// event handler shows the framework's error box and the program goes on,
// as the platform's default exception handler does.
class TSvcMgrApplication : public QApplication {
 public:
  TSvcMgrApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* aReceiver, QEvent* aEvent) override;
};

// The framework's main-thread queue runs in Qt's event loop: calls that
// other threads hand to the main thread run there.
void InstallMainThreadQueue();

// Qt's own dialogs and buttons (the colour dialog, standard buttons) in
// Czech: Qt's translation "qtbase_cs" installed through aTranslator, which
// must live as long as the application. False when it is not there.
bool InstallQtTranslation(QTranslator& aTranslator);

class TZTSvcManager;

struct TSvcMgrProgramOptions {
  // The program that runs the manager again as root.
  std::string Pkexec = "/usr/bin/pkexec";
  // Sees the window once it is set up (the end-to-end tests drive the
  // program through it).
  std::function<void(TZTSvcManager&)> OnWindow;
};

// The program: one instance per desktop user, restarted as root when
// needed, then the window until it closes.
int SvcMgrProgramMain(int argc, char** argv, const TSvcMgrProgramOptions& aOptions = {});

}  // namespace wurbrd
