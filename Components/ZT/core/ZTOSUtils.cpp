/*
 * Answers the framework's operating-system queries on a POSIX system with Windows-shaped results.
 * Error codes are sorted for the log by two fixed lists and turned into text through errno and
 * strerror_r, and the version checks compare against one fixed Windows 10 version. The machine key
 * is a SHA-256 digest of /etc/machine-id, cached in two atomics after its first read. Window,
 * key-state and message-filter calls return fixed neutral values, and a dialog's owner comes from
 * a hook the desktop layer installs at start-up.
 */
#include "ZTOSUtils.h"

#include <openssl/evp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZTCompatibility.h"
#include "ZTLastError.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

constexpr uint16_t kWinMajor = 10;
constexpr uint16_t kWinMinor = 0;
constexpr uint16_t kWinBuild = 19045;

constexpr uint32_t kNotLogged[] = {2,    3,    5,    6,    8,    18,   87,   183,  317,        997,
                                   1400, 1410, 1413, 1422, 1447, 1459, 1814, 0xC0000008, 0xC0070006};
constexpr uint32_t kLoggedAsInfo[] = {21, 32, 126, 203, 298, 534, 996, 1004, 1115, 1359, 10035, 10053, 10054};

template <size_t N>
bool InList(const uint32_t (&list)[N], uint32_t code) {
  return std::find(std::begin(list), std::end(list), code) != std::end(list);
}

// strerror_r comes in two flavours; both are handled.
[[maybe_unused]] const char* ErrText(int r, const char* buf) { return r == 0 ? buf : nullptr; }
// Overload resolution picks by strerror_r's return type: the int form returns 0 and fills buf,
// while the pointer form returns the text itself.
[[maybe_unused]] const char* ErrText(const char* r, const char*) { return r; }

// Service-manager codes have no errno twin; their texts are the system's own.
constexpr struct {
  uint32_t code;
  const char16_t* text;
} kServiceTexts[] = {
    {1056, u"An instance of the service is already running."},
    {1060, u"The specified service does not exist as an installed service."},
    {1061, u"The service cannot accept control messages at this time."},
    {1062, u"The service has not been started."},
};

// Table codes come first; any other non-zero code must map to an errno or the text is empty, and
// OsErrorText then shows "Error [code]".
String SystemText(uint32_t code) {
  if (code == 0) return u"Success";
  for (const auto& t : kServiceTexts)
    if (t.code == code) return t.text;
  int err = OsErrorToErrno(code);
  if (err == 0) return String();
  char buf[256] = {0};
  const char* t = ErrText(strerror_r(err, buf, sizeof buf), buf);
  if (!t || !*t) return String();
  std::string s(t);
  // Unknown errno values give a generic text that says nothing more.
  if (s.rfind("Unknown error", 0) == 0) return String();
  return UTF8ToString(s);
}

const char* kMachineIdPath = "/etc/machine-id";

// Every volume shares the one machine key here, so the volume asked about
// does not change the serial.
uint32_t ReadVolumeSerial(const String& /*aVolume*/) {
  std::ifstream f(kMachineIdPath, std::ios::binary);
  if (!f) return 0;
  // Trailing line breaks and blanks are stripped so a final newline does not change the digest.
  std::string id((std::istreambuf_iterator<char>(f)), {});
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
  if (id.empty()) return 0;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The digest's first four bytes, most significant first, form the serial: bytes 12 34 56 78
  // (hex) give 0x12345678.
  if (EVP_Digest(id.data(), id.size(), md, &len, EVP_sha256(), nullptr) != 1 || len < 4) return 0;
  return (static_cast<uint32_t>(md[0]) << 24) | (static_cast<uint32_t>(md[1]) << 16) |
         (static_cast<uint32_t>(md[2]) << 8) | static_cast<uint32_t>(md[3]);
}

// Filled on first use; concurrent first calls compute the same value.
std::atomic<bool> gSerialValid{false};
// Stored before gSerialValid is set, so a reader that sees the flag also sees this value.
std::atomic<uint32_t> gSerial{0};

std::atomic<TDialogParentHook> gDialogParentHook{nullptr};

}  // namespace

// A code in neither list, unknown ones included, is logged as an error.
int ClassifyOsError(uint32_t code) {
  if (InList(kNotLogged, code)) return 0;
  if (InList(kLoggedAsInfo, code)) return 1;
  return 2;
}

void GetWinVersionNumbers(uint16_t& major, uint16_t& minor, uint16_t& build) {
  major = kWinMajor;
  minor = kWinMinor;
  build = kWinBuild;
}

bool CompareRealWinVersion(uint16_t major, uint16_t minor, uint16_t build, int mode) {
  uint16_t ma, mi, bu;
  GetWinVersionNumbers(ma, mi, bu);
  // c is -1, 0 or 1, decided by major, then minor, then build. Example: IsWin7OrLater asks for
  // 6.1.0; major 10 exceeds 6, so c = 1 and mode 0 gives true.
  int c = ma != major ? (ma < major ? -1 : 1) : mi != minor ? (mi < minor ? -1 : 1) : bu != build ? (bu < build ? -1 : 1) : 0;
  switch (mode) {
    case 0: return c >= 0;
    case 1: return c <= 0;
    case 2: return c == 0;
    default: return false;
  }
}

bool IsWinVistaOrLater() { return CompareRealWinVersion(6, 0, 0, 0); }
bool IsWin7OrLater() { return CompareRealWinVersion(6, 1, 0, 0); }
bool IsWin10OrLater() { return CompareRealWinVersion(10, 0, 0, 0); }

String GetKernelVersionText() {
  struct utsname u {};
  if (uname(&u) != 0) return String();
  return UTF8ToString(std::string(u.sysname) + " " + u.release);
}

int ChangeWindowMessageFilterDyn(uint32_t, uint32_t) { return 0; }

void SetDateSeparatorFromLocale(uint32_t locale, TFormatSettings& settings) {
  // Only 6.2 and 6.3 took the locale's own separator; the version here is 10.0.
  uint16_t ma, mi, bu;
  GetWinVersionNumbers(ma, mi, bu);
  // With the fixed 10.0, minor 0 fails mi > 1, so the settings keep their separator and only the
  // Czech fallback below can change it.
  if (ma > 5 && mi > 1) settings.DateSeparator = TFormatSettings::Create(locale).DateSeparator;
  if (locale == 1029 && (settings.DateSeparator == u' ' || settings.DateSeparator == 0))
    settings.DateSeparator = u'.';
}

void SetGlobalDateSeparatorFromLocale(uint32_t locale) { SetDateSeparatorFromLocale(locale, FormatSettings); }

void ClearLastOsErrorIf(uint32_t code) {
  // Code 0 clears any last error; another code clears it only when it is the current one.
  if (code == 0 || code == GetLastError()) SetLastError(0);
}
void ClearLastErrorAlreadyExists() { ClearLastOsErrorIf(183); }
void ClearLastErrorFileNotFound() { ClearLastOsErrorIf(2); }
void ClearLastErrorEnvVarNotFound() { ClearLastOsErrorIf(203); }

String OsErrorText(uint32_t code) {
  String t = SystemText(code);
  t = StringReplaceAll(t, u"\r\n", u" ");
  if (t.empty()) t = u"Error";
  return t + u" [" + UIntToStr(code) + u"]";
}

String VolumeOfSerial() { return compat_zt32m ? String(u"C:\\") : String(u"/"); }

// Without aRequery only the first call reads the machine id; a 0 from a failed read is cached like
// any other value.
uint32_t GetVolumeSerialCached(bool aRequery) {
  if (aRequery || !gSerialValid.load()) {
    gSerial.store(ReadVolumeSerial(VolumeOfSerial()));
    gSerialValid.store(true);
  }
  return gSerial.load();
}

bool IsValidHandle(THandle handle) { return handle != 0 && handle != INVALID_HANDLE_VALUE; }

void CloseProcessHandle(TProcessInformation& info) {
  if (info.hProcess == INVALID_HANDLE_VALUE) return;
  // A failed close leaves the handle unchanged.
  if (::close(static_cast<int>(info.hProcess)) == 0) info.hProcess = INVALID_HANDLE_VALUE;
}

int16_t GetKeyStateEx(int, int) { return 0; }
bool IsKeyDownAsync(int key) { return (GetKeyStateEx(key, 1) & 0x8000) != 0; }
bool IsKeyPressedAsync(int key) { return (GetKeyStateEx(key, 1) & 0x8001) != 0; }

String GetWindowsUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384u);
  struct passwd pw {};
  struct passwd* res = nullptr;
  int r;
  // On ERANGE the buffer doubles until the record fits or the buffer reaches 1 MiB; past that the
  // name is empty.
  while ((r = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res)) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (r != 0 || !res || !res->pw_name) return String();
  String name = UTF8ToString(res->pw_name);
  if (name.size() > 256) name.resize(256);
  // Only a pending last error of 203 is cleared; any other stays for the caller.
  ClearLastOsErrorIf(203);
  return name;
}

HWND GetTopLevelWindow(HWND window) { return window; }
bool IsWindowUsable(HWND) { return false; }

void SetDialogParentHook(TDialogParentHook hook) { gDialogParentHook.store(hook); }

HWND GetDialogParentWindow() {
  // Only the desktop layer knows its windows; its hook answers for them.
  TDialogParentHook hook = gDialogParentHook.load();
  // Without an installed hook the owner is 0.
  return hook ? hook() : 0;
}

}  // namespace zt
