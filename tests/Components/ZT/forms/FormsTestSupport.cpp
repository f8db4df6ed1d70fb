/*
 * Shared setup for the Qt form tests. A gtest global environment, registered during static
 * initialisation, creates one QApplication before the tests and destroys it after them. WhenModal
 * waits for a modal dialog through a polling timer. TLinesProvider joins the global log hub while
 * it lives.
 */
#include "FormsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace formstest {

namespace {

// One application object for the whole program; the tests run offscreen.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because QApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "test_forms";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app.reset(); }
  std::unique_ptr<QApplication> app;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void WhenModal(std::function<void(QWidget*)> fn) {
  // Parented to qApp and freed with deleteLater after it stops, since it cannot be deleted inside
  // its own timeout. The shared counter gives up after 500 ticks of 20 ms, and fn runs at most
  // once, only if a modal widget appeared.
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, fn = std::move(fn)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && ++*tries < 500) return;
    timer->stop();
    timer->deleteLater();
    if (modal) fn(modal);
  });
  timer->start(20);
}

TLinesProvider::TLinesProvider() : zt::test::LogCapture(zt::lftDisplay, 9) {
  zt::TLogZTBase* hub = zt::GlobalLogGetOrCreate();
  // The hub is created if needed and marked initialised so captured lines are delivered.
  hub->LogProviderAdd(this, false);
  hub->SetLogInitInitialized(true);
}

TLinesProvider::~TLinesProvider() {
  // GlobalLogGet can return null, so removal is skipped when no hub exists.
  if (zt::TLogZTBase* hub = zt::GlobalLogGet()) hub->LogProviderRemove(this);
}


}  // namespace formstest
