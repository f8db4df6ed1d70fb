// A file descriptor that is closed on every way out.
#pragma once
#include <unistd.h>

namespace zt {

class TFileHandle {
 public:
  explicit TFileHandle(int fd = -1) : fFd(fd) {}
  ~TFileHandle() { Close(); }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  int Get() const { return fFd; }
  bool Valid() const { return fFd >= 0; }
  int Close() {
    int rc = 0;
    if (fFd >= 0) rc = ::close(fFd);
    fFd = -1;
    return rc;
  }
  // Closes the descriptor held and takes aFd.
  void Reset(int aFd = -1) {
    Close();
    fFd = aFd;
  }
  // Hands the descriptor over; this object no longer closes it.
  int Release() {
    int fd = fFd;
    fFd = -1;
    return fd;
  }

 private:
  int fFd;
};

}  // namespace zt
