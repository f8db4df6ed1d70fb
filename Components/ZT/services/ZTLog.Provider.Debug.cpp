#include "ZTLog.Provider.Debug.h"

#include <unistd.h>

#include <string>

namespace zt {

void OutputDebugStringZT(const String& aText) {
  std::string s = StringToUTF8(aText);
  s += '\n';
  // One write per line, so lines of different threads do not mix.
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void TLogProviderDebug::WriteLogLine(const TLogData&, TLogDataRT& T) {
  try {
    OutputDebugStringZT(T.LDRTO_FinalText);
  } catch (const Exception&) {
  }
}

}  // namespace zt
