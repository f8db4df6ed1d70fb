/*
 * Checks the layer that turns errno values into numeric Windows-style error codes and a per-thread
 * last error, and the Windows-flavoured helpers built on it: error texts, version checks, the
 * locale date separator, handle closing, the user name and a volume serial taken from the machine
 * id. Most tests run a Case array through one function and stream the input on failure, so a
 * failing row names itself. Tests that leave a code in the thread's last error set it back to 0 at
 * the end.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "ZTCompatibility.h"
#include "ZTLastError.h"
#include "ZTOSUtils.h"
#include "ZTTestSupport.h"
#include "ZTSysUtils.h"

using namespace zt;

// Each row pairs a code with the class ClassifyOsError must return; 0 is in class 2, and so is an
// errno that has no listed code and is carried with OsErrorErrnoFlag.
TEST(OsErrorClass, CodesFromTheLists) {
  struct Case {
    uint32_t code;
    int cls;
  } cases[] = {
      {183, 0}, {2, 0}, {3, 0}, {5, 0}, {87, 0}, {1814, 0}, {0xC0000008u, 0}, {0xC0070006u, 0},
      {32, 1},  {21, 1}, {203, 1}, {10035, 1}, {10053, 1}, {10054, 1},
      {1223, 2}, {1326, 2}, {10061, 2}, {10060, 2}, {0, 2}, {OsErrorErrnoFlag | 1000u, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyOsError(c.code), c.cls) << c.code;
}

TEST(OsErrorClass, ErrnoKeepsTheMeaningOfTheLists) {
  struct Case {
    int err;
    uint32_t code;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EBUSY, 32}, {EEXIST, 183},
      {ECONNRESET, 10054}, {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {EAGAIN, 10035},
      {ECONNABORTED, 10053}, {EINVAL, 87}, {0, 0},
  };
  // The mapping is many-to-one: EACCES and EPERM both become 5, and 0 stays 0. So the reverse
  // checks below can give back only one errno per code.
  for (const auto& c : cases) EXPECT_EQ(ErrnoToOsError(c.err), c.code) << c.err;
  EXPECT_EQ(OsErrorToErrno(2), ENOENT);
  EXPECT_EQ(OsErrorToErrno(5), EACCES);  // the first errno of a shared code
  // 1223 has no errno counterpart, so the reverse map answers 0.
  EXPECT_EQ(OsErrorToErrno(1223), 0);
  EXPECT_EQ(OsErrorToErrno(ErrnoToOsError(EDOM)), EDOM);  // no Windows twin: kept inside the code
}

TEST(OsErrorClass, FailedCallSetsTheThreadsLastError) {
  SetLastError(0);
  int fd = ::open("/nonexistent-zt-folder/file", O_RDONLY);
  ASSERT_EQ(fd, -1);
  // The open call's ENOENT is read straight away, before any other call can overwrite errno.
  // SetLastErrorFromErrno both returns the translated code and stores it where GetLastError finds
  // it.
  EXPECT_EQ(SetLastErrorFromErrno(), 2u);
  EXPECT_EQ(GetLastError(), 2u);
  // Reset so that later tests on this thread do not see a pending 2.
  SetLastError(0);
}

TEST(OsErrorText, SystemTextThenCodeInBrackets) {
  char buf[256];
  // Assigning to std::string needs the form of strerror_r that returns a char pointer, which may
  // not point into buf, so its return value is used and not buf.
  std::string enoent = strerror_r(ENOENT, buf, sizeof buf);
  EXPECT_EQ(OsErrorText(2), UTF8ToString(enoent) + u" [2]");
  // A code with no errno counterpart falls back to the word Error, followed by the code in
  // brackets.
  EXPECT_EQ(OsErrorText(1223), u"Error [1223]");
  EXPECT_EQ(OsErrorText(12002), u"Error [12002]");  // internet-library texts are not available
  EXPECT_EQ(OsErrorText(OsErrorErrnoFlag | 99999u), u"Error [" + UIntToStr(OsErrorErrnoFlag | 99999u) + u"]");
}

TEST(LastError, ClearingOnlyTheNamedCode) {
  struct Case {
    uint32_t pending;
    void (*clear)();
    uint32_t after;
  } cases[] = {
      {183, ClearLastErrorAlreadyExists, 0},  {5, ClearLastErrorAlreadyExists, 5},
      {2, ClearLastErrorFileNotFound, 0},     {3, ClearLastErrorFileNotFound, 3},
      {203, ClearLastErrorEnvVarNotFound, 0}, {2, ClearLastErrorEnvVarNotFound, 2},
  };
  // Each clearer resets only its own code. A pending 183 is cleared by
  // ClearLastErrorAlreadyExists, while a pending 5 survives it.
  for (const auto& c : cases) {
    SetLastError(c.pending);
    c.clear();
    EXPECT_EQ(GetLastError(), c.after) << c.pending;
  }
  SetLastError(77);
  // A zero argument clears whatever is pending, so 77 becomes 0. A nonzero argument clears only a
  // matching code, so 78 leaves 77 in place.
  ClearLastOsErrorIf(0);
  EXPECT_EQ(GetLastError(), 0u);
  SetLastError(77);
  ClearLastOsErrorIf(78);
  EXPECT_EQ(GetLastError(), 77u);
  SetLastError(0);
}

TEST(WinVersion, FixedWindows10) {
  uint16_t ma, mi, bu;
  GetWinVersionNumbers(ma, mi, bu);
  EXPECT_EQ(ma, 10);
  EXPECT_EQ(mi, 0);
  EXPECT_EQ(bu, 19045);
  EXPECT_TRUE(IsWinVistaOrLater());
  EXPECT_TRUE(IsWin7OrLater());
  EXPECT_TRUE(IsWin10OrLater());
  struct Case {
    uint16_t ma, mi, bu;
    int mode;
    bool result;
  } cases[] = {
      {10, 0, 19045, 0, true},  {10, 0, 19045, 1, true},  {10, 0, 19045, 2, true},
      {10, 0, 19046, 0, false}, {10, 0, 19046, 1, true},  {10, 0, 19044, 2, false},
      {6, 3, 65535, 0, true},   {6, 3, 65535, 1, false},  {10, 1, 0, 0, false},
      {11, 0, 0, 1, true},      {10, 0, 19045, 3, false},
  };
  // Read from the rows, mode 0 is true when the fixed 10.0.19045 is at least the given version,
  // and mode 1 when it is at most the given one (11.0.0 true, 6.3.65535 false). Mode 2 is true
  // only on an exact match (19044 false), and the one mode-3 row is false.
  for (const auto& c : cases)
    EXPECT_EQ(CompareRealWinVersion(c.ma, c.mi, c.bu, c.mode), c.result) << c.ma << "." << c.mi << "." << c.bu << " " << c.mode;
  EXPECT_FALSE(GetKernelVersionText().empty());
}

TEST(DateSeparator, CzechBlankBecomesDot) {
  TFormatSettings s = TFormatSettings::Create(1029);
  s.DateSeparator = u'/';
  SetDateSeparatorFromLocale(1029, s);
  EXPECT_EQ(s.DateSeparator, u'/');  // Windows 10 keeps what the settings have
  // Only a blank separator is replaced, and only for 1029. The same blank under 1033 is left
  // alone.
  s.DateSeparator = u' ';
  SetDateSeparatorFromLocale(1029, s);
  EXPECT_EQ(s.DateSeparator, u'.');
  s.DateSeparator = u' ';
  SetDateSeparatorFromLocale(1033, s);
  EXPECT_EQ(s.DateSeparator, u' ');
}

// Window and keyboard calls return zero or false here. The dialog parent is the exception: it
// returns whatever an installed hook gives until the hook is cleared with nullptr.
TEST(NotAvailableHere, InertAnswers) {
  EXPECT_EQ(ChangeWindowMessageFilterDyn(273, 1), 0);
  for (int mode : {0, 1, 2, -1}) EXPECT_EQ(GetKeyStateEx(0x10, mode), 0);
  EXPECT_FALSE(IsKeyDownAsync(0x10));
  EXPECT_FALSE(IsKeyPressedAsync(0x10));
  EXPECT_EQ(GetDialogParentWindow(), 0u);
  SetDialogParentHook([]() -> HWND { return 42; });
  EXPECT_EQ(GetDialogParentWindow(), 42u);
  // Removing the hook keeps its 42 out of other tests.
  SetDialogParentHook(nullptr);
  EXPECT_EQ(GetTopLevelWindow(7), 7u);
  EXPECT_FALSE(IsWindowUsable(0));
}

TEST(Handles, ValidityAndClosing) {
  // Handles are file descriptors: 0 and -1 count as invalid, and a positive number counts as
  // valid.
  EXPECT_FALSE(IsValidHandle(0));
  EXPECT_FALSE(IsValidHandle(-1));
  EXPECT_TRUE(IsValidHandle(5));
  TProcessInformation pi;
  CloseProcessHandle(pi);  // -1 stays untouched
  EXPECT_EQ(pi.hProcess, -1);
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  pi.hProcess = fd;
  CloseProcessHandle(pi);
  EXPECT_EQ(pi.hProcess, -1);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // really closed
}

TEST(UserName, EffectiveUser) {
  struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  // 203 is preset to show that a successful lookup sets the last error to 0.
  SetLastError(203);
  EXPECT_EQ(GetWindowsUserName(), UTF8ToString(pw->pw_name));
  EXPECT_EQ(GetLastError(), 0u);
}

TEST(VolumeSerial, FirstBitsOfMachineIdHash) {
  // The expected serial is the first four bytes of the SHA-256 digest of /etc/machine-id, read
  // big-endian, after trailing newlines and blanks are stripped. A missing or empty file means 0
  // is expected.
  std::ifstream f("/etc/machine-id", std::ios::binary);
  uint32_t expected = 0;
  if (f) {
    std::string id((std::istreambuf_iterator<char>(f)), {});
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (!id.empty()) {
      unsigned char md[EVP_MAX_MD_SIZE];
      unsigned int len = 0;
      ASSERT_EQ(EVP_Digest(id.data(), id.size(), md, &len, EVP_sha256(), nullptr), 1);
      // For example, digest bytes 0x12 0x34 0x56 0x78 give 0x12345678.
      expected = (uint32_t(md[0]) << 24) | (uint32_t(md[1]) << 16) | (uint32_t(md[2]) << 8) | md[3];
    }
  }
  EXPECT_EQ(GetVolumeSerialCached(true), expected);
  EXPECT_EQ(GetVolumeSerialCached(), expected);
  // "zt32m" asks drive C instead of the system's volume; every volume holds
  // the same machine key here.
  EXPECT_EQ(VolumeOfSerial(), u"/");
  test::SwitchOn on(compat_zt32m);
  EXPECT_EQ(VolumeOfSerial(), u"C:\\");
  EXPECT_EQ(GetVolumeSerialCached(true), expected);
}
