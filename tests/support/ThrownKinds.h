// Exceptions of every kind a routine may meet, each with the text that the
// routine is to report for it.
#pragma once
#include <boost/system/system_error.hpp>

#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "ZTException.h"

namespace zt::test {

struct ThrownCase {
  const char* name;
  std::function<void()> raise;
  const char16_t* text;
};

inline const std::vector<ThrownCase>& ThrownKinds() {
  static const std::vector<ThrownCase> kinds{
      {"framework", [] { throw Exception(u"status failed"); }, u"status failed"},
      {"runtime_error", [] { throw std::runtime_error("status failed"); }, u"status failed"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, u"std::bad_alloc"},
      {"system_error",
       [] {
         throw boost::system::system_error(boost::system::errc::make_error_code(boost::system::errc::io_error),
                                           "status");
       },
       u"status: Input/output error"}};
  return kinds;
}

}  // namespace zt::test
