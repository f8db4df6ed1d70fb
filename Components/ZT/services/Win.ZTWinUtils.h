// Named kernel objects of the framework: the 4096-byte shared page of
// name=value texts that processes read and write by name, and the folders
// that stand in for the session and machine-wide object namespaces.
//
// A page is a 4096-byte file mapped into memory. It lives while a process
// holds it: every holder keeps a shared lock on a companion file, and a
// reader that finds no holder fails as the page would not exist. Every
// read-change-write of the page runs under an exclusive lock on the page.
// Both files are open to their owner alone (mode 0600): a file that an
// earlier version left open to others is never used, and the page's opener
// replaces it.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include "ZTString.h"

namespace zt {

constexpr int SharedMemPageSize = 4096;

// "Local\..." names live in the user's runtime folder ($XDG_RUNTIME_DIR, or
// /tmp/zt-<uid>/ made 0700); "Global\..." names in /run/wurloboard/. The
// /tmp folder is refused (the path is empty, nothing opens) unless it is a
// real folder of this user with no rights for others.
String KernelObjectPath(StringView aName);
// Tests point both namespaces at folders of their own.
void SetKernelObjectFolders(StringView aLocalDir, StringView aGlobalDir);
// A real folder (not a link) of aUser that no one else may enter.
bool IsPrivateFolderOf(const String& aDir, uid_t aUser);
// Anyone can make a folder in /tmp first: such a folder is used only when
// it is private to aUser (IsPrivateFolderOf). Made 0700 when missing (by
// root for the user).
bool PrivateFolderOK(const String& aDir, uid_t aUser);

// A handle of a held page or object: a file descriptor, -1 when none.
using THandle = intptr_t;
constexpr THandle INVALID_HANDLE = -1;
void CloseKernelHandle(THandle& aHandle);

// 0 failed, 1 created, 2 existed already; the caller keeps the handle.
int OpenOrCreateSharedMem(StringView aName, THandle& aHandle, bool aReadWrite);
bool SharedMemReadValue(StringView aPageName, StringView aValueName, String& aValue);
bool SharedMemWriteValue(StringView aPageName, StringView aValueName, StringView aValue);
// Reads a value and removes it in one lock hold, so a value written between
// the two is never lost.
bool SharedMemReadAndClearValue(StringView aPageName, StringView aValueName, String& aValue);
// The two reads above leave the caller's pending error as they found it.

String AppSharedMemName(StringView aID);  // "Global\SHAREDMEM_ZTAPP_GLOBAL_" + id
bool AppSharedMemWriteValue(StringView aValueName, StringView aValue, StringView aID);
bool AppSharedMemReadValue(StringView aValueName, String& aValue, StringView aID);

// ---- Embedded resources as text ----

// The embedded resource of that name, decoded from the ANSI code page; with
// aCutAtZero the text ends at its first zero character. False when there is
// no such resource; exceptions are swallowed unless aRaise.
bool LoadResourceAnsiText(const String& aName, String& aText, bool aCutAtZero = true, bool aRaise = false);
// The resource's text, or aDefault when it cannot be read.
bool LoadResourceAnsiTextDef(const String& aName, const String& aDefault, String& aText, bool aRaise = false);

// ---- Processes ----

// One process of the process list.
struct TProcessEntry32 {
  uint32_t th32ProcessID = 0;
  String szExeFile;  // the program's file name
  String ExePath;    // the program's full path
};

// True once the process is gone (also for id 0 and an id that has ended);
// false when it cannot be ended, for example another user's process.
bool KillProcessById(uint32_t aProcessId);
// The rights a process is opened with to read its image name: 0x1000
// (limited query), or 0x410 (query information and read memory) with the
// behaviour switch "zud1". Each comes down to the kernel's read access to
// /proc/PID/exe here, which GetProcessImageName uses.
uint32_t ProcessImageQueryAccess();
bool GetProcessImageName(uint32_t aProcessId, String& aName);
String ProcessEntryName(const TProcessEntry32& aEntry, bool aFullPath);
// Another process (not this one) whose program matches aName by aCompareMode
// (SameFileNameByMode); the first match goes to aEntry when given.
bool FindProcessByName(const String& aName, TProcessEntry32* aEntry, int aCompareMode);
bool WaitForProcessState(const String& aName, bool aRunning, int aCompareMode, uint32_t aPollMs,
                         uint32_t aTimeoutMs);
bool WaitForProcessRunning(const String& aName, int aCompareMode, uint32_t aTimeoutMs, uint32_t aPollMs);

// Opens a file for the user with the desktop's opener (never a shell).
bool ShellExecuteFile(const String& aFile, const String& aVerb = String(), const String& aParameters = String(),
                      const String& aFolder = String());

}  // namespace zt
