#include "ZTLastError.h"

#include <cerrno>
#include <iterator>

namespace zt {

namespace {
thread_local uint32_t tLastError = 0;

struct ErrnoCode {
  int err;
  uint32_t code;
};

// First match wins in both directions, so the preferred errno of a
// Windows code is listed first.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, 2},           // file not found
    {ENOTDIR, 3},          // path not found
    {EMFILE, 4},           // too many open files
    {EACCES, 5},           // access denied
    {EPERM, 5},
    {EISDIR, 5},
    {EBADF, 6},            // invalid handle
    {ENOMEM, 8},           // not enough memory
    {EXDEV, 17},           // not the same device
    {EROFS, 19},           // write protected
    {EBUSY, 32},           // sharing violation
    {ETXTBSY, 32},
    {EDEADLK, 33},         // lock violation
    {ENOSYS, 50},          // not supported
    {EINVAL, 87},          // invalid parameter
    {EPIPE, 109},          // broken pipe
    {ENOSPC, 112},         // disk full
    {ENOTEMPTY, 145},      // folder not empty
    {EEXIST, 183},         // already exists
    {ENOEXEC, 193},        // bad executable format
    {ENAMETOOLONG, 206},   // file name too long
    {ESRCH, 1168},         // element not found
    {EIO, 1117},           // I/O device error
    {ELOOP, 1921},         // name cannot be resolved
    {EINTR, 10004},
    {EAGAIN, 10035},       // would block
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {EOPNOTSUPP, 10045},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};
}  // namespace

uint32_t GetLastError() { return tLastError; }
void SetLastError(uint32_t code) { tLastError = code; }

uint32_t ErrnoToOsError(int err) {
  if (err == 0) return 0;
  for (const auto& e : kErrnoCodes)
    if (e.err == err) return e.code;
  return OsErrorErrnoFlag | static_cast<uint32_t>(err);
}

int OsErrorToErrno(uint32_t code) {
  if ((code & 0xF0000000u) == OsErrorErrnoFlag) return static_cast<int>(code & 0x0FFFFFFFu);
  for (const auto& e : kErrnoCodes)
    if (e.code == code) return e.err;
  return 0;
}

uint32_t SetLastErrorFromErrno(int err) {
  tLastError = ErrnoToOsError(err);
  return tLastError;
}
uint32_t SetLastErrorFromErrno() { return SetLastErrorFromErrno(errno); }

}  // namespace zt
