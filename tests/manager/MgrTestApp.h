// The one application object of the manager's test program.
#pragma once
#include <QApplication>

namespace wurbrd::test {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "test_manager";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace wurbrd::test
