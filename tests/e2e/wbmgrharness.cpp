// The service manager program with a line protocol on stdin/stdout, so the
// end-to-end tests can drive its real window and read what it shows:
//   state                -> one JSON line: status line, panel colour, tray
//                           picture and hint, enabled actions, open boxes
//   do <action name>     -> "ok", then runs the action as a click would
//   closeboxes           -> "ok" after closing every open box
//   grab <file.png>      -> "ok" after saving the window's picture
//   throw                -> "ok", then an event handler fails with an exception
//   quit                 -> ends the program through "Ukončit správce"
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "ZTSvcManagerFrmUni.h"
#include "ZTSvcMgrProgram.h"

namespace {

using wurbrd::TZTSvcManager;

void Reply(const QByteArray& line) {
  std::fwrite(line.constData(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QList<QWidget*> OpenBoxes(TZTSvcManager& w) {
  QList<QWidget*> boxes;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != &w && top->isVisible() && qobject_cast<QDialog*>(top)) boxes << top;
  return boxes;
}

QByteArray State(TZTSvcManager& w) {
  QJsonObject o;
  o["line"] = QString::fromStdU16String(w.StatusLine());
  o["caption"] = QString::fromStdU16String(w.StatusPanelCaption());
  o["panel"] = QString::fromStdU16String(wurbrd::StatusColorName(
      w.StatusPanelColor() == wurbrd::StatusColor(1)   ? 1
      : w.StatusPanelColor() == wurbrd::StatusColor(2) ? 2
      : w.StatusPanelColor() == wurbrd::StatusColor(3) ? 3
                                                       : 0));
  o["tray"] = w.TrayImageIndex();
  o["hint"] = QString::fromStdU16String(w.TrayHint());
  o["visible"] = w.isVisible();
  QJsonArray enabled;
  for (QAction* a : w.findChildren<QAction*>())
    if (a->objectName().startsWith(QLatin1String("act")) && a->isEnabled() && a->isVisible())
      enabled.append(a->objectName());
  o["enabled"] = enabled;
  QJsonArray boxes;
  for (QWidget* box : OpenBoxes(w)) {
    QStringList texts;
    for (QLabel* l : box->findChildren<QLabel*>())
      if (!l->text().isEmpty()) texts << l->text();
    boxes.append(box->windowTitle() + "\n" + texts.join("\n"));
  }
  o["boxes"] = boxes;
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void Command(TZTSvcManager& w, const QByteArray& line) {
  const QByteArray cmd = line.trimmed();
  if (cmd == "state") {
    Reply(State(w));
  } else if (cmd.startsWith("do ")) {
    QAction* a = w.findChild<QAction*>(QString::fromUtf8(cmd.mid(3)));
    Reply(a ? "ok" : "no such action");
    if (a) QTimer::singleShot(0, &w, [a] { TZTSvcManager::ExecuteAction(a); });
  } else if (cmd == "closeboxes") {
    for (QWidget* box : OpenBoxes(w)) static_cast<QDialog*>(box)->reject();
    Reply("ok");
  } else if (cmd.startsWith("grab ")) {
    Reply(w.grab().save(QString::fromUtf8(cmd.mid(5))) ? "ok" : "failed");
  } else if (cmd == "throw") {
    Reply("ok");
    QTimer::singleShot(0, &w, [] { throw std::runtime_error("harness: a handler failed"); });
  } else if (cmd == "quit") {
    Reply("ok");
    QTimer::singleShot(0, &w, [&w] { w.findChild<QAction*>(QStringLiteral("actClose"))->trigger(); });
  } else {
    Reply("unknown command");
  }
}

}  // namespace

int main(int argc, char** argv) {
  wurbrd::TSvcMgrProgramOptions options;
  options.OnWindow = [](TZTSvcManager& w) {
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &w);
    QObject::connect(notifier, &QSocketNotifier::activated, &w, [&w, notifier] {
      static QByteArray pending;
      char buf[4096];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
      if (n <= 0) {
        notifier->setEnabled(false);
        return;
      }
      pending.append(buf, static_cast<int>(n));
      int nl;
      while ((nl = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(nl);
        pending.remove(0, nl + 1);
        Command(w, line);
      }
    });
    Reply("ready");
  };
  return wurbrd::SvcMgrProgramMain(argc, argv, options);
}
