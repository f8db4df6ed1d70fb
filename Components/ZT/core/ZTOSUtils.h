// Thin queries of the operating system that the framework needs in many
// places: how a last-error code is treated in the log, the OS version the
// version checks see, readable error texts, the machine key, the user name
// and the few window helpers. Nothing here raises.
#pragma once
#include <cstdint>

#include "ZTFormatSettings.h"
#include "ZTString.h"

namespace zt {

// 0: not logged, 1: logged as information, 2: logged as an error.
int ClassifyOsError(uint32_t code);

// The version every version check sees: Windows 10 (10.0, build 19045),
// so the system's version branches behave as on a current Windows.
void GetWinVersionNumbers(uint16_t& major, uint16_t& minor, uint16_t& build);
// Mode 0: at least, 1: at most, 2: exactly the given version.
bool CompareRealWinVersion(uint16_t major, uint16_t minor, uint16_t build, int mode);
bool IsWinVistaOrLater();
bool IsWin7OrLater();
bool IsWin10OrLater();
// The kernel's own version for texts ("Linux 6.1.0-...").
String GetKernelVersionText();

// There is no window message filter here: always 0.
int ChangeWindowMessageFilterDyn(uint32_t message, uint32_t action);

// The locale's date separator replaces the one in the settings only on the
// 6.2 and 6.3 versions; for Czech (1029) a blank separator becomes ".".
void SetDateSeparatorFromLocale(uint32_t locale, TFormatSettings& settings);
void SetGlobalDateSeparatorFromLocale(uint32_t locale);

// Clears the thread's last error when code is 0 or equals it.
void ClearLastOsErrorIf(uint32_t code);
void ClearLastErrorAlreadyExists();
void ClearLastErrorFileNotFound();
void ClearLastErrorEnvVarNotFound();

// The system's text for the code with its line breaks as blanks ("Error"
// when there is none), then " [code]".
String OsErrorText(uint32_t code);

// The machine key: the first 32 bits of SHA-256 of the machine id; 0 when
// it cannot be read. Cached for the process after the first call.
uint32_t GetVolumeSerialCached(bool aRequery = false);
// The volume that serial is asked of: the system's own ("/"), or drive C
// with the behaviour switch "zt32m". Both hold the same machine key here.
String VolumeOfSerial();

using THandle = intptr_t;
constexpr THandle INVALID_HANDLE_VALUE = -1;
bool IsValidHandle(THandle handle);

struct TProcessInformation {
  THandle hProcess = INVALID_HANDLE_VALUE;  // a process file descriptor here
  THandle hThread = INVALID_HANDLE_VALUE;
  uint32_t dwProcessId = 0;
  uint32_t dwThreadId = 0;
};
// Closes the process handle unless it is -1; marks it -1 when that worked.
void CloseProcessHandle(TProcessInformation& info);

// Key states are not available here: 0 and false.
int16_t GetKeyStateEx(int key, int mode);
bool IsKeyDownAsync(int key);
bool IsKeyPressedAsync(int key);

// The effective user's name (at most 256 characters), empty on failure.
String GetWindowsUserName();

// Window handles belong to the desktop layer; the core only passes them on.
using HWND = uintptr_t;
HWND GetTopLevelWindow(HWND window);
bool IsWindowUsable(HWND window);
// The desktop start-up installs the hook that names a dialog's owner.
using TDialogParentHook = HWND (*)();
void SetDialogParentHook(TDialogParentHook hook);
HWND GetDialogParentWindow();

}  // namespace zt
