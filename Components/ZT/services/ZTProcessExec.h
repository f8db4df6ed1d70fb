// Starting a program (posix_spawn, never through a shell), waiting for it
// with a time-out while the caller stays responsive, collecting what it
// writes to standard output and standard error line by line, and reporting
// failures as framework error codes. TIOTransfer moves bytes through a pipe
// or file descriptor, optionally with a time-out.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ZTErrors.h"
#include "ZTOSUtils.h"
#include "ZTSet.h"
#include "ZTStringList.h"
#include "ZTString.h"
#include "ZTTypes.h"

namespace zt {

// The system's window show commands 0 to 11; a program started here opens
// no window of ours, so the value is kept only for callers that set it.
enum TShowWindowType {
  swtHide,
  swtShowNormal,
  swtShowMinimized,
  swtShowMaximized,
  swtShowNoActivate,
  swtShow,
  swtMinimize,
  swtShowMinNoActive,
  swtShowNA,
  swtRestore,
  swtShowDefault,
  swtForceMinimize
};

enum TProcessExecOpt {
  peoShowProgress,      // count-down through the framework progress
  peoDontAddError,      // errors are not added to ErrLinkOrNil
  peoDontCloseProcInfoHandles,
  peoIfNotRunning,      // nothing to do when a process of that name runs
  peoNewConsole,
  peoExceptionOnError,  // raise ExceptionZTError as well
  peoDontCheckExists,
  peoLogStartOnDisplay  // log the start as an ordinary line
};
using TProcessExecOpts = TSet<TProcessExecOpt>;

// A value with an is-set flag.
struct TProcessFillAttr {
  bool IsSet = false;
  uint16_t Value = 0;
};

class TProcessExec : public TObject {
 public:
  using TIdleEvent = std::function<void(TObject* Sender, bool& aBreak)>;
  using TStdOutputEvent = std::function<void(TObject* Sender, const String& aLine)>;

  TProcessExec();
  ~TProcessExec() override;
  TProcessExec(const TProcessExec&) = delete;
  TProcessExec& operator=(const TProcessExec&) = delete;
  String ClassName() const override { return u"TProcessExec"; }

  bool ExecProcessEasyWD(const String& aExeNameWithPath, const String& aParams, const String& aWorkingDir);
  // Starts and, with a time-out, waits; always ends with DoneProcess.
  bool ExecProcess();
  bool StartProcessEasyWD(const String& aExeNameWithPath, const String& aParams, const String& aWorkingDir);
  bool StartProcess();
  // With aTerminate ends the process first (failing when that fails).
  bool StopProcessEasy(bool aTerminate);
  // One step of the wait: 0 go on, 2 stop waiting.
  int IdleProcess();
  bool DoneProcess();

  String fExeNameWithPath;
  String fParams;
  String fWorkingDirectory;
  TProcessInformation fProcessInfo;  // hProcess: a pidfd (or -1), dwProcessId: the pid

  TProcessExecOpts ProcessExecOptions;
  // What the wait does between steps on the main thread. A desktop program
  // that must keep its own event loop going does that in OnIdleProcess.
  TProcessProcessType ProcessProcessType = pptNone;
  TShowWindowType ShowWindowType = swtShowNormal;
  TProcessFillAttr ConsoleFillAttr;
  uint32_t WaitTimeoutmiliSeconds = 0;  // 0: do not wait
  TErr* ErrLinkOrNil = nullptr;
  TStringList* StdOutputStringsLink = nullptr;
  TIdleEvent OnIdleProcess;
  TStdOutputEvent OnStdOutput;

  TResultEx ResultEx = resUndefined;
  int32_t ResultErrCode = 0;
  bool TimeoutReached = false;
  // The program's exit code; 259 while it still runs, 128 + the signal
  // number when a signal ended it.
  int32_t nExitCode = 0;

  int StdOutPipeRead = -1;
  int StdOutPipeWrite = -1;
  std::string stdoutputbuffer;  // the unfinished output line, as the program wrote it

  uint64_t timeouttc64 = 0;
  uint64_t lastshowtc64 = 0;
  uint64_t hlptc64 = 0;
  String progresstxt;

 protected:
  virtual bool DoBeforeStart() { return true; }
  // Waits up to 10 ms for the process to end or to write: 0 while it runs,
  // 2 once it ended.
  virtual int DoWaitStep();
  virtual bool DoAfterEnd() { return true; }

 private:
  void Clear();
  void ClearResults();
  void RecordError(int32_t aCode, const String& aText);
  bool FinalResult();
  bool OutputWanted() const { return StdOutputStringsLink != nullptr || static_cast<bool>(OnStdOutput); }
  void ReadWaitingOutput();
  // One read into the buffer: > 0 bytes read, 0 end of the pipe, < 0 nothing
  // waiting.
  ssize_t ReadChunk();
  // Reads what the pipe holds; true once it has ended.
  bool DrainOutput();
  void DeliverLines(bool aFlushRest);
  void DropDeliveredLines();
  void DeliverLine(std::string_view aLine);
  void ClosePipe();
  // Lets go of the pipe without killing a writer that still has it.
  void ReleasePipe();
  bool ReapIfEnded(bool aBlock);
  void ReleaseProcess();
  void HideProgress();

  bool fReaped = false;
  // While lines are handed on, those before fDeliveredPos have been; between
  // the two, stdoutputbuffer holds no line break.
  size_t fDeliveredPos = 0;
  size_t fLineScanPos = 0;
};

// The exit code of a child from its waitpid status: its own code, or 128 +
// the signal that ended it.
int ExitCodeOf(int aStatus);

enum TIOTransferType { ittStaticIO, ittOverlappedIO };

class TIOTransfer : public TObject {
 public:
  String ClassName() const override { return u"TIOTransfer"; }
  // 1 success, 0 failure, -4 time-out (with the overlapped type; the static
  // type blocks).
  int ReadFileUni(int ahFile, void* Buffer, uint32_t Count, uint32_t& bytes_transf, uint32_t aTimeOut);
  int WriteFileUni(int ahFile, const void* Buffer, uint32_t Count, uint32_t& bytes_transf, uint32_t aTimeOut);
  int ReadFileBytes(int ahFile, std::vector<uint8_t>& abytes, uint32_t aCount, uint32_t& bytes_transf,
                    uint32_t aTimeOut);
  int WriteFileBytes(int ahFile, const std::vector<uint8_t>& abytes, uint32_t& bytes_transf, uint32_t aTimeOut);

  TIOTransferType IOTransferType = ittStaticIO;
  uint32_t IOLastError = 0;

 private:
  int Transfer(bool aWrite, int ahFile, void* aBuffer, uint32_t aCount, uint32_t& bytes_transf, uint32_t aTimeOut);
};

}  // namespace zt
