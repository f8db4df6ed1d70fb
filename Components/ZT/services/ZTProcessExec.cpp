#include "ZTProcessExec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>

#include "Win.ZTWinUtils.h"
#include "ZTClasses.Text.h"
#include "ZTErrorsData.h"
#include "ZTFormat.h"
#include "ZTLastError.h"
#include "ZTLog.Data.h"
#include "ZTLogBase.h"
#include "ZTMessageHooks.h"
#include "ZTProcessHelpers.h"
#include "ZTSysUtils.h"

extern char** environ;

namespace zt {

namespace {

constexpr int32_t kStillActive = 259;
// Read in large pieces: a child that writes fast must not wait on us.
constexpr size_t kReadChunk = 64 * 1024;
// The longest one wait step spends reading, so the time-out, the idle event
// and the count-down keep their turn while a child writes without pause.
constexpr uint64_t kReadSliceMs = 20;
constexpr const char16_t* kWaitText = u"Čekáme na ukončení ";

int PidfdOpen(pid_t aPid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, aPid, 0));
#else
  (void)aPid;
  errno = ENOSYS;
  return -1;
#endif
}

// A child that outlives its wait is reaped whenever it ends, so it never
// stays behind as a zombie.
void ReapLater(pid_t aPid) {
  std::thread([aPid] {
    int status = 0;
    while (waitpid(aPid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The output pipe of a child that outlives its wait is read to its end and
// thrown away: closing it would kill the child (SIGPIPE) at its next write.
void DrainLater(int aFd) {
  std::thread([aFd] {
    char buf[kReadChunk];
    for (;;) {
      const ssize_t n = read(aFd, buf, sizeof buf);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno != EAGAIN) break;
      pollfd p{aFd, POLLIN, 0};
      poll(&p, 1, -1);
    }
    close(aFd);
  }).detach();
}

void LogLine(uint8_t aLevel, const String& aText) {
  if (TLogZTBase* hub = GlobalLogGet()) hub->LogProcBaseVars(aLevel, nullptr, 0, aText, {});
}

class TSpawnActions {
 public:
  TSpawnActions() { posix_spawn_file_actions_init(&fActions); }
  ~TSpawnActions() { posix_spawn_file_actions_destroy(&fActions); }
  posix_spawn_file_actions_t* get() { return &fActions; }

 private:
  posix_spawn_file_actions_t fActions;
};

}  // namespace

int ExitCodeOf(int aStatus) {
  if (WIFEXITED(aStatus)) return WEXITSTATUS(aStatus);
  if (WIFSIGNALED(aStatus)) return 128 + WTERMSIG(aStatus);
  return 0;
}

TProcessExec::TProcessExec() { Clear(); }

TProcessExec::~TProcessExec() {
  ReleasePipe();
  // Kept handles go with the object; a child that still runs is reaped
  // when it ends.
  if (fProcessInfo.dwProcessId != 0 && !ReapIfEnded(false)) ReapLater(static_cast<pid_t>(fProcessInfo.dwProcessId));
  CloseProcessHandle(fProcessInfo);
}

void TProcessExec::Clear() {
  fExeNameWithPath.clear();
  fParams.clear();
  fWorkingDirectory.clear();
  fProcessInfo = TProcessInformation{};
  ProcessExecOptions = {};
  ProcessProcessType = pptNone;
  ShowWindowType = swtShowNormal;
  ConsoleFillAttr = {};
  WaitTimeoutmiliSeconds = 0;
  ErrLinkOrNil = nullptr;
  StdOutputStringsLink = nullptr;
  OnIdleProcess = nullptr;
  OnStdOutput = nullptr;
  ClearResults();
  StdOutPipeRead = -1;
  StdOutPipeWrite = -1;
  stdoutputbuffer.clear();
  fLineScanPos = 0;
  fDeliveredPos = 0;
}

void TProcessExec::ClearResults() {
  ResultEx = resUndefined;
  ResultErrCode = 0;
  TimeoutReached = false;
  nExitCode = 0;
}

void TProcessExec::RecordError(int32_t aCode, const String& aText) {
  if (!ProcessExecOptions.Contains(peoDontAddError) && ErrLinkOrNil) ErrLinkOrNil->AddError(this, aCode, aText);
  ResultErrCode = aCode;
  if (aCode != 0 && ResultEx == resUndefined) ResultEx = aCode == 104 ? resAborted : resError;
  if (ProcessExecOptions.Contains(peoExceptionOnError)) throw ExceptionZTError(this, aCode, aText);
}

bool TProcessExec::FinalResult() {
  if (ResultEx == resUndefined) ResultEx = ResultErrCode == 0 ? resSuccess : resError;
  return ResultEx == resSuccess;
}

bool TProcessExec::ExecProcessEasyWD(const String& aExeNameWithPath, const String& aParams,
                                     const String& aWorkingDir) {
  fExeNameWithPath = aExeNameWithPath;
  fParams = aParams;
  fWorkingDirectory = aWorkingDir;
  return ExecProcess();
}

bool TProcessExec::StartProcessEasyWD(const String& aExeNameWithPath, const String& aParams,
                                      const String& aWorkingDir) {
  fExeNameWithPath = aExeNameWithPath;
  fParams = aParams;
  fWorkingDirectory = aWorkingDir;
  return StartProcess();
}

bool TProcessExec::StartProcess() {
  if (ProcessExecOptions.Contains(peoIfNotRunning) && FindProcessByName(fExeNameWithPath, nullptr, 1)) return true;
  ClearResults();
  if (!DoBeforeStart()) {
    int32_t code = ErrLinkOrNil ? ErrLinkOrNil->XLastError() : 0;
    ResultErrCode = code != 0 ? code : 5;
    ResultEx = resError;
    return false;
  }
  const String shown = ShortenPathForDisplay(fExeNameWithPath);
  if (!ProcessExecOptions.Contains(peoDontCheckExists) && !FileExists(fExeNameWithPath)) {
    RecordError(103, shown);
    return false;
  }
  LogLine(ProcessExecOptions.Contains(peoLogStartOnDisplay) ? LogLevelNormal : LogLevelVerbose,
          u"ExecProc " + shown + u" " + fParams);

  // argv: the program, then the parameters split as command lines are.
  std::vector<std::string> args{U8(fExeNameWithPath)};
  {
    TCommandParams params(fParams);
    std::vector<String> items;
    params.FillStrArray(items, false);
    for (const String& p : items) args.push_back(U8(p));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  TSpawnActions actions;
  if (OutputWanted()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      SetLastErrorFromErrno();
      RecordError(155, fExeNameWithPath);
      return false;
    }
    StdOutPipeRead = fds[0];
    StdOutPipeWrite = fds[1];
    posix_spawn_file_actions_adddup2(actions.get(), StdOutPipeWrite, 1);
    posix_spawn_file_actions_adddup2(actions.get(), StdOutPipeWrite, 2);
  }
  // Nothing of this process but the three standard descriptors reaches the child.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  std::string wd = U8(fWorkingDirectory);
  if (!wd.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), wd.c_str());

  pid_t pid = 0;
  const std::string exe = U8(fExeNameWithPath);
  const int r = posix_spawn(&pid, exe.c_str(), actions.get(), nullptr, argv.data(), environ);
  // The parent keeps only the read end: the pipe ends when the child's copies close.
  if (StdOutPipeWrite >= 0) {
    close(StdOutPipeWrite);
    StdOutPipeWrite = -1;
  }
  if (r != 0) {
    SetLastErrorFromErrno(r);
    ClosePipe();
    RecordError(155, fExeNameWithPath);
    return false;
  }
  if (StdOutPipeRead >= 0) fcntl(StdOutPipeRead, F_SETFL, fcntl(StdOutPipeRead, F_GETFL) | O_NONBLOCK);
  fReaped = false;
  fProcessInfo.dwProcessId = static_cast<uint32_t>(pid);
  fProcessInfo.hProcess = PidfdOpen(pid);
  const uint64_t now = GetTickCount64();
  // The tick count is in whole milliseconds and this one may be almost a
  // millisecond old: one more tick, so the wait never ends before its time.
  timeouttc64 = now + WaitTimeoutmiliSeconds + 1;
  lastshowtc64 = now;
  progresstxt = ExtractFileName(fExeNameWithPath);
  return true;
}

bool TProcessExec::ExecProcess() {
  bool started = false;
  try {
    started = StartProcess();
    if (started && WaitTimeoutmiliSeconds != 0) {
      if (ProcessExecOptions.Contains(peoShowProgress))
        ShowProgressHooked(static_cast<int32_t>(WaitTimeoutmiliSeconds), static_cast<int32_t>(WaitTimeoutmiliSeconds),
                           kWaitText + progresstxt, paNoChange);
      do {
        ProcessByType(ProcessProcessType);
      } while (IdleProcess() != 2);
    }
  } catch (...) {
    DoneProcess();
    throw;
  }
  return DoneProcess();
}

int TProcessExec::IdleProcess() {
  if (IsTerminationRequested()) {
    RecordError(124, String());
    return 2;
  }
  ReadWaitingOutput();
  const uint64_t now = GetTickCount64();
  if (WaitTimeoutmiliSeconds != 0 && now >= timeouttc64) {
    TimeoutReached = true;
    RecordError(117, progresstxt);
    return 2;
  }
  if (OnIdleProcess) {
    bool brk = false;
    OnIdleProcess(this, brk);
    if (brk) {
      RecordError(104, u"Idle Procedure Break");
      return 2;
    }
  }
  if (WaitTimeoutmiliSeconds != 0 && ProcessExecOptions.Contains(peoShowProgress) && now - lastshowtc64 >= 100) {
    lastshowtc64 = now;
    hlptc64 = timeouttc64 > now ? timeouttc64 - now : 0;
    ShowProgressHooked(static_cast<int32_t>(hlptc64), static_cast<int32_t>(WaitTimeoutmiliSeconds),
                       kWaitText + progresstxt + u". Zbývá " +
                           Format(u"%1.1f sec.", {static_cast<double>(hlptc64) / 1000.0}),
                       paNoChange);
    if (ProgressIsStopped()) {
      RecordError(104, String());
      return 2;
    }
  }
  return DoWaitStep();
}

int TProcessExec::DoWaitStep() {
  if (fReaped || fProcessInfo.dwProcessId == 0) return 2;
  // Wakes as soon as the child ends or writes, so its output is read as
  // fast as it comes; never past the time-out.
  int waitMs = 10;
  if (WaitTimeoutmiliSeconds != 0) {
    const uint64_t now = GetTickCount64();
    waitMs = now >= timeouttc64 ? 0 : static_cast<int>(std::min<uint64_t>(timeouttc64 - now, 10));
  }
  pollfd p[2];
  nfds_t n = 0;
  if (fProcessInfo.hProcess >= 0) p[n++] = {static_cast<int>(fProcessInfo.hProcess), POLLIN, 0};
  if (StdOutPipeRead >= 0) p[n++] = {StdOutPipeRead, POLLIN, 0};
  if (n > 0)
    poll(p, n, waitMs);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  return ReapIfEnded(false) ? 2 : 0;
}

bool TProcessExec::ReapIfEnded(bool aBlock) {
  if (fReaped) return true;
  if (fProcessInfo.dwProcessId == 0) return false;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(static_cast<pid_t>(fProcessInfo.dwProcessId), &status, aBlock ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  fReaped = true;
  nExitCode = r > 0 ? ExitCodeOf(status) : 0;
  return true;
}

bool TProcessExec::StopProcessEasy(bool aTerminate) {
  bool ok = true;
  if (aTerminate && fProcessInfo.dwProcessId != 0 && !fReaped) {
    if (kill(static_cast<pid_t>(fProcessInfo.dwProcessId), SIGKILL) == 0) {
      ReapIfEnded(true);
      nExitCode = 0;
    } else {
      SetLastErrorFromErrno();
      ok = false;
    }
  }
  const bool done = DoneProcess();
  return ok && done;
}

bool TProcessExec::DoneProcess() {
  bool result = false;
  std::exception_ptr raised;
  try {
    DoAfterEnd();
    LogLine(LogLevelVerbose, u"ExecEnd");
    result = FinalResult();
  } catch (...) {
    raised = std::current_exception();
  }
  // The last output lines go to a line handler, which may raise too.
  try {
    ReleaseProcess();
  } catch (...) {
    if (!raised) raised = std::current_exception();
  }
  HideProgress();
  if (raised) std::rethrow_exception(raised);
  return result;
}

void TProcessExec::HideProgress() {
  if (WaitTimeoutmiliSeconds != 0 && ProcessExecOptions.Contains(peoShowProgress)) ProgressCmdHooked(prcmdSTOPANDHIDE);
}

void TProcessExec::ReleaseProcess() {
  // What the child wrote just before it ended is still in the pipe.
  if (fProcessInfo.dwProcessId != 0 && !fReaped) ReapIfEnded(false);
  if (StdOutPipeRead >= 0 && DrainOutput()) ClosePipe();
  // This is the last delivery: a line handler that raises gets the lines
  // after its own all the same, and the process is let go before it hears.
  std::exception_ptr raised;
  for (bool delivered = false; !delivered;) {
    try {
      DeliverLines(true);
      delivered = true;
    } catch (...) {
      if (!raised) raised = std::current_exception();
    }
  }
  ReleasePipe();
  if (fProcessInfo.dwProcessId != 0 && !fReaped) {
    nExitCode = kStillActive;
    if (!ProcessExecOptions.Contains(peoDontCloseProcInfoHandles)) {
      ReapLater(static_cast<pid_t>(fProcessInfo.dwProcessId));
      fReaped = true;
    }
  }
  if (!ProcessExecOptions.Contains(peoDontCloseProcInfoHandles)) {
    CloseProcessHandle(fProcessInfo);
    if (fReaped) fProcessInfo.dwProcessId = 0;
  }
  if (raised) std::rethrow_exception(raised);
}

void TProcessExec::ReleasePipe() {
  if (StdOutPipeWrite >= 0) close(StdOutPipeWrite);
  StdOutPipeWrite = -1;
  // Someone (the child, or a program it started) may still write into it.
  if (StdOutPipeRead >= 0) DrainLater(StdOutPipeRead);
  StdOutPipeRead = -1;
}

void TProcessExec::ReadWaitingOutput() {
  if (StdOutPipeRead < 0) return;
  const uint64_t sliceEnd = GetTickCount64() + kReadSliceMs;
  const uint64_t until = WaitTimeoutmiliSeconds != 0 ? std::min(sliceEnd, timeouttc64) : sliceEnd;
  for (;;) {
    const ssize_t n = ReadChunk();
    if (n == 0) {  // every writer has closed it
      ClosePipe();
      break;
    }
    if (n < 0) break;
    DeliverLines(false);
    if (GetTickCount64() >= until) break;
  }
}

ssize_t TProcessExec::ReadChunk() {
  const size_t old = stdoutputbuffer.size();
  stdoutputbuffer.resize(old + kReadChunk);
  ssize_t n;
  do {
    n = read(StdOutPipeRead, stdoutputbuffer.data() + old, kReadChunk);
  } while (n < 0 && errno == EINTR);
  stdoutputbuffer.resize(old + static_cast<size_t>(n > 0 ? n : 0));
  return n;
}

bool TProcessExec::DrainOutput() {
  if (StdOutPipeRead < 0) return true;
  // Only what the pipe holds now: a writer that keeps it full would hold us
  // here for ever.
  int avail = 0;
  if (ioctl(StdOutPipeRead, FIONREAD, &avail) != 0 || avail < 0) avail = 0;
  uint64_t left = static_cast<uint64_t>(avail);
  for (;;) {
    const ssize_t n = ReadChunk();
    if (n == 0) return true;
    if (n < 0) return false;
    if (left == 0) return false;  // more than there was: a writer is still at it
    left -= std::min<uint64_t>(left, static_cast<uint64_t>(n));
  }
}

void TProcessExec::DeliverLines(bool aFlushRest) {
  // Each line is taken (fDeliveredPos moves past it) before it is handed on,
  // and the taken lines leave the buffer together, so the buffer moves once
  // per read. A line handler that raises has had its line; the lines after it
  // stay for the next delivery. One that calls back in (stops the process,
  // reads on) delivers from where this delivery stands, so nothing is held
  // across the call but the members.
  try {
    for (size_t pos;
         (pos = stdoutputbuffer.find('\n', std::max(fDeliveredPos, fLineScanPos))) != std::string::npos;) {
      const std::string_view line(stdoutputbuffer.data() + fDeliveredPos, pos - fDeliveredPos);
      fDeliveredPos = pos + 1;
      DeliverLine(line);
    }
  } catch (...) {
    DropDeliveredLines();
    throw;
  }
  DropDeliveredLines();
  fLineScanPos = stdoutputbuffer.size();
  if (aFlushRest && !stdoutputbuffer.empty()) {
    std::string rest;
    rest.swap(stdoutputbuffer);
    fLineScanPos = 0;
    DeliverLine(rest);
  }
}

void TProcessExec::DropDeliveredLines() {
  stdoutputbuffer.erase(0, fDeliveredPos);
  fLineScanPos = std::max(fLineScanPos, fDeliveredPos) - fDeliveredPos;
  fDeliveredPos = 0;
}

void TProcessExec::DeliverLine(std::string_view aLine) {
  if (!aLine.empty() && aLine.back() == '\r') aLine.remove_suffix(1);
  // Copied before it is handed on: a handler that reads on moves the buffer.
  const String line = UTF8ToString(aLine);
  if (StdOutputStringsLink) StdOutputStringsLink->Add(line);
  if (OnStdOutput) OnStdOutput(this, line);
}

void TProcessExec::ClosePipe() {
  if (StdOutPipeRead >= 0) close(StdOutPipeRead);
  if (StdOutPipeWrite >= 0) close(StdOutPipeWrite);
  StdOutPipeRead = StdOutPipeWrite = -1;
}

// ---------------------------------------------------------------- TIOTransfer

int TIOTransfer::Transfer(bool aWrite, int ahFile, void* aBuffer, uint32_t aCount, uint32_t& bytes_transf,
                          uint32_t aTimeOut) {
  bytes_transf = 0;
  if (aCount == 0) return 1;
  const uint64_t start = GetTickCount64();
  char* p = static_cast<char*>(aBuffer);
  while (bytes_transf < aCount) {
    if (IOTransferType == ittOverlappedIO) {
      const uint64_t elapsed = GetTickCount64() - start;
      if (elapsed > aTimeOut) {
        SetLastError(0);
        return -4;
      }
      const uint64_t left = aTimeOut - elapsed;
      pollfd pfd{ahFile, static_cast<short>(aWrite ? POLLOUT : POLLIN), 0};
      const int pr = poll(&pfd, 1, static_cast<int>(left < 100 ? left : 100));
      if (pr < 0 && errno != EINTR) {
        IOLastError = SetLastErrorFromErrno();
        return 0;
      }
      if (pr <= 0) continue;
    }
    const ssize_t n = aWrite ? write(ahFile, p + bytes_transf, aCount - bytes_transf)
                             : read(ahFile, p + bytes_transf, aCount - bytes_transf);
    if (n < 0) {
      if (errno == EINTR || (IOTransferType == ittOverlappedIO && errno == EAGAIN)) continue;
      IOLastError = SetLastErrorFromErrno();
      return 0;
    }
    if (n == 0) return 0;  // end of file before the whole count
    bytes_transf += static_cast<uint32_t>(n);
  }
  SetLastError(0);
  return 1;
}

int TIOTransfer::ReadFileUni(int ahFile, void* Buffer, uint32_t Count, uint32_t& bytes_transf, uint32_t aTimeOut) {
  return Transfer(false, ahFile, Buffer, Count, bytes_transf, aTimeOut);
}

int TIOTransfer::WriteFileUni(int ahFile, const void* Buffer, uint32_t Count, uint32_t& bytes_transf,
                              uint32_t aTimeOut) {
  return Transfer(true, ahFile, const_cast<void*>(Buffer), Count, bytes_transf, aTimeOut);
}

int TIOTransfer::ReadFileBytes(int ahFile, std::vector<uint8_t>& abytes, uint32_t aCount, uint32_t& bytes_transf,
                               uint32_t aTimeOut) {
  abytes.resize(aCount);
  return Transfer(false, ahFile, abytes.data(), aCount, bytes_transf, aTimeOut);
}

int TIOTransfer::WriteFileBytes(int ahFile, const std::vector<uint8_t>& abytes, uint32_t& bytes_transf,
                                uint32_t aTimeOut) {
  bytes_transf = 0;
  if (abytes.empty()) return 0;
  return Transfer(true, ahFile, const_cast<uint8_t*>(abytes.data()), static_cast<uint32_t>(abytes.size()),
                  bytes_transf, aTimeOut);
}

}  // namespace zt
