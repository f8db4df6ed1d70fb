// What the Qt test programs share: their one application object, a form's
// controls by name, a step run when a modal window shows, and waiting with
// the event loop running.
#pragma once
#include <errno.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

namespace zt::test::qt {

// The application object lives from before the first test to after the
// last, so the forms' post routines run while it still exists. Its name is
// the test program's.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    fApp = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { fApp.reset(); }

 private:
  std::unique_ptr<QApplication> fApp;
};

[[maybe_unused]] inline ::testing::Environment* const kQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

inline QApplication& App() { return *qApp; }

// The child of aParent with that object name (forms keep their controls
// private; tests find them by the names on the form). A missing one fails
// the test.
template <class T>
T* Child(const QObject& aParent, const char* aName) {
  T* o = aParent.findChild<T*>(QLatin1String(aName));
  EXPECT_NE(o, nullptr) << aName;
  return o;
}

// Runs aStep once a modal window of type T is the active modal window
// (looked for every 10 ms). When none shows within 10 s the test fails and
// every modal window is closed, so a lost dialog cannot hang the program.
// Deleting the returned waiter stops waiting.
template <class T = QWidget>
QPointer<QTimer> OnModal(std::type_identity_t<std::function<void(T*)>> aStep) {
  auto* timer = new QTimer;
  auto waited = std::make_shared<int>(0);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, aStep] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      aStep(w);
      return;
    }
    if (++*waited > 1000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " showed";
      while (QWidget* m = QApplication::activeModalWidget()) m->close();
    }
  });
  timer->start();
  return timer;
}

// Waits until aDone() holds, running the event loop meanwhile, for at most
// aMs; the answer is whether it holds in the end.
template <class F>
bool WaitUntil(F aDone, int aMs = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (aDone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return aDone();
}

}  // namespace zt::test::qt
