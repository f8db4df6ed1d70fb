// The calling thread's last OS error as the system's code lists know it:
// Windows error codes. C library failures report errno; they are turned
// into the Windows code of the same meaning so that the lists that decide
// what is logged keep working.
#pragma once
#include <cstdint>

namespace zt {

uint32_t GetLastError();
void SetLastError(uint32_t code);

// Bit that marks a code made from an errno value without a Windows twin
// (the Windows range for application-defined codes).
constexpr uint32_t OsErrorErrnoFlag = 0x20000000u;

// Windows code of an errno value; errno values without a twin give
// OsErrorErrnoFlag | errno; 0 gives 0.
uint32_t ErrnoToOsError(int err);
// The errno value behind a Windows code, 0 when there is none.
int OsErrorToErrno(uint32_t code);
// Sets the thread's last error from errno (or the given value) and returns it.
uint32_t SetLastErrorFromErrno(int err);
uint32_t SetLastErrorFromErrno();

}  // namespace zt
