#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZTErrorsData.h"
#include "ZTExceptions.h"
#include "ZTMessageHooks.h"
#include "ZTProcessExec.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace zt;
using Clock = std::chrono::steady_clock;

namespace {

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::vector<String> Lines(const TStringList& aList) {
  std::vector<String> v;
  for (int i = 0; i < aList.Count(); ++i) v.push_back(aList[i]);
  return v;
}

class ProcessExec : public ::testing::Test {
 protected:
  void SetUp() override {
    TStringList list;
    LoadErrorStrings(list,
                     u"103=Soubor %s nebyl nalezen\r\n104=Přerušeno uživatelem\r\n"
                     u"117=Chyba Timeout při čekání na aplikaci %s\r\n155=Nelze spustit proces %s\r\n",
                     true);
    InstallErrorStrings(list);
    exec.ErrLinkOrNil = &err;
    exec.StdOutputStringsLink = &out;
  }
  void TearDown() override { InstallErrorStrings(TStringList()); }

  TErr err;
  TStringList out;
  TProcessExec exec;
};

// /bin/sh children: what each one does, how long we wait, what comes back.
TEST_F(ProcessExec, ShellChildren) {
  struct Row {
    const char* name;
    const char16_t* params;
    uint32_t wait;
    bool ok;
    int32_t code;
    int32_t exitCode;
    std::vector<String> lines;
  } rows[] = {
      {"output without a last line break", u"-c \"printf 'a\\nb'\"", 3000, true, 0, 0, {u"a", u"b"}},
      {"line written just before the end", u"-c \"sleep 0.3; echo last\"", 3000, true, 0, 0, {u"last"}},
      {"standard error too", u"-c \"echo out; echo err >&2\"", 3000, true, 0, 0, {u"out", u"err"}},
      {"CR LF lines", u"-c \"printf 'x\\r\\ny\\r\\n'\"", 3000, true, 0, 0, {u"x", u"y"}},
      {"UTF-8 output", u"-c \"echo 'Žluťoučký kůň'\"", 3000, true, 0, 0, {u"Žluťoučký kůň"}},
      {"exit code", u"-c \"echo bye; exit 7\"", 3000, true, 0, 7, {u"bye"}},
      {"ended by a signal", u"-c \"kill -9 $$\"", 3000, true, 0, 128 + 9, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    out.Clear();
    err.ClearError();
    exec.WaitTimeoutmiliSeconds = r.wait;
    EXPECT_EQ(exec.ExecProcessEasyWD(u"/bin/sh", r.params, u""), r.ok);
    EXPECT_EQ(exec.ResultErrCode, r.code);
    EXPECT_EQ(exec.nExitCode, r.exitCode);
    EXPECT_EQ(Lines(out), r.lines);
    EXPECT_FALSE(exec.TimeoutReached);
    EXPECT_EQ(exec.StdOutPipeRead, -1);
  }
}

TEST_F(ProcessExec, EverythingWrittenJustBeforeTheEndArrives) {
  exec.WaitTimeoutmiliSeconds = 10000;
  // More than a pipe holds, written at once as the child ends.
  ASSERT_TRUE(exec.ExecProcessEasyWD(u"/bin/sh", u"-c \"sleep 0.2; seq 1 30000\"", u""));
  ASSERT_EQ(out.Count(), 30000);
  EXPECT_EQ(out[0], u"1");
  EXPECT_EQ(out[29999], u"30000");
}

TEST_F(ProcessExec, NoWaitAnswersAtOnce) {
  exec.WaitTimeoutmiliSeconds = 0;
  exec.StdOutputStringsLink = nullptr;
  const auto t0 = Clock::now();
  EXPECT_TRUE(exec.ExecProcessEasyWD(u"/bin/sh", u"-c \"sleep 1\"", u""));
  EXPECT_LT(MsSince(t0), 900);
  EXPECT_EQ(exec.ResultEx, resSuccess);
}

TEST_F(ProcessExec, TimeOutLeavesTheChildRunning) {
  exec.WaitTimeoutmiliSeconds = 300;
  exec.ProcessExecOptions = {peoDontCloseProcInfoHandles};
  const auto t0 = Clock::now();
  EXPECT_FALSE(exec.ExecProcessEasyWD(u"/bin/sh", u"-c \"echo started; sleep 30\"", u""));
  const long long ms = MsSince(t0);
  EXPECT_GE(ms, 300);
  EXPECT_LT(ms, 2000);
  EXPECT_TRUE(exec.TimeoutReached);
  EXPECT_EQ(exec.ResultErrCode, 117);
  EXPECT_EQ(exec.ResultEx, resError);
  EXPECT_EQ(exec.nExitCode, 259);
  EXPECT_EQ(err.XLastError(), 117);
  EXPECT_EQ(TrimRight(err.LastETextNoCode()), u"Chyba Timeout při čekání na aplikaci sh");
  EXPECT_EQ(Lines(out), std::vector<String>{u"started"});
  const pid_t pid = static_cast<pid_t>(exec.fProcessInfo.dwProcessId);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0);  // still alive
  // Ended by its owner now; the launcher reaps it. The answer stays the
  // wait's result.
  EXPECT_FALSE(exec.StopProcessEasy(true));
  EXPECT_EQ(exec.nExitCode, 0);
  EXPECT_EQ(kill(pid, 0), -1);
}

TEST_F(ProcessExec, TimedOutChildIsReapedLater) {
  pid_t pid = 0;
  exec.OnIdleProcess = [&pid](TObject* aSender, bool&) {
    pid = static_cast<pid_t>(static_cast<TProcessExec*>(aSender)->fProcessInfo.dwProcessId);
  };
  exec.WaitTimeoutmiliSeconds = 200;
  EXPECT_FALSE(exec.ExecProcessEasyWD(u"/bin/sh", u"-c \"sleep 0.5\"", u""));
  EXPECT_TRUE(exec.TimeoutReached);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0);
  // The child ends on its own and is reaped: not even a zombie answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(kill(pid, 0), -1);
}

// Output collected or not, a child that outlives its wait goes on: its later
// writes must not end it (a closed pipe would, by SIGPIPE).
TEST_F(ProcessExec, TimedOutChildKeepsRunningAndWriting) {
  for (const bool collect : {true, false}) {
    SCOPED_TRACE(collect ? "output collected" : "no output link");
    test::TempDir dir;
    const std::string marker = dir.file("marker");
    out.Clear();
    exec.StdOutputStringsLink = collect ? &out : nullptr;
    exec.WaitTimeoutmiliSeconds = 300;
    EXPECT_FALSE(exec.ExecProcessEasyWD(
        u"/bin/sh", u"-c \"echo before; sleep 1; echo after; touch '" + UTF8ToString(marker) + u"'\"", u""));
    EXPECT_EQ(exec.ResultErrCode, 117);
    if (collect) EXPECT_EQ(Lines(out), std::vector<String>{u"before"});
    const auto t0 = Clock::now();
    while (access(marker.c_str(), F_OK) != 0 && MsSince(t0) < 5000)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(access(marker.c_str(), F_OK), 0) << "the child did not get to its end";
  }
}

// A child that writes without pause neither holds the wait past its
// time-out nor is slowed down to our polling. The lines go to the event, so
// what is timed is the launcher, not the growth of a list of millions.
TEST_F(ProcessExec, TimeOutHoldsWhileTheChildWritesWithoutPause) {
  exec.StdOutputStringsLink = nullptr;
  long long lines = 0, others = 0;
  exec.OnStdOutput = [&](TObject*, const String& aLine) {
    ++lines;
    if (aLine != u"y") ++others;
  };
  exec.WaitTimeoutmiliSeconds = 2000;
  // Kept, so that each run can end its child: it keeps running after the wait.
  exec.ProcessExecOptions = {peoDontCloseProcInfoHandles};
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    lines = others = 0;
    const auto t0 = Clock::now();
    EXPECT_FALSE(exec.ExecProcessEasyWD(u"/usr/bin/yes", u"", u""));
    const long long ms = MsSince(t0);
    EXPECT_EQ(exec.ResultErrCode, 117);
    EXPECT_TRUE(exec.TimeoutReached);
    EXPECT_GE(ms, 2000);
    EXPECT_LT(ms, 2500);
    EXPECT_GT(lines, 0);
    EXPECT_EQ(others, 0);
    exec.StopProcessEasy(true);
  }
}

// The time-out is counted in whole milliseconds of the tick count, and a
// wait starts anywhere inside a tick: it must still never end before its
// full time-out, by any clock. Short waits, many of them, so that every
// phase of the tick comes up.
TEST_F(ProcessExec, TimeOutNeverEndsEarly) {
  exec.StdOutputStringsLink = nullptr;
  exec.ProcessExecOptions = {peoDontCloseProcInfoHandles};
  for (const uint32_t timeOut : {1u, 2u, 5u}) {
    exec.WaitTimeoutmiliSeconds = timeOut;
    for (int run = 0; run < 150; ++run) {
      SCOPED_TRACE(::testing::Message() << timeOut << " ms, run " << run);
      const auto t0 = Clock::now();
      EXPECT_FALSE(exec.ExecProcessEasyWD(u"/bin/sleep", u"5", u""));
      const auto waited = Clock::now() - t0;
      EXPECT_TRUE(exec.TimeoutReached);
      EXPECT_GE(waited, std::chrono::milliseconds(timeOut));
      exec.StopProcessEasy(true);
    }
  }
}

TEST_F(ProcessExec, MissingProgramIs103AndUnexecutableIs155) {
  exec.WaitTimeoutmiliSeconds = 1000;
  EXPECT_FALSE(exec.ExecProcessEasyWD(u"/nonexistent/prog", u"", u""));
  EXPECT_EQ(exec.ResultErrCode, 103);
  EXPECT_EQ(err.XLastError(), 103);
  EXPECT_NE(err.LastETextNoCode().find(u"nebyl nalezen"), String::npos);

  test::TempDir dir;
  const std::string file = dir.file("plain.txt");
  test::WriteBytes(file, "echo no\n");
  chmod(file.c_str(), 0644);
  err.ClearError();
  EXPECT_FALSE(exec.ExecProcessEasyWD(UTF8ToString(file), u"", u""));
  EXPECT_EQ(exec.ResultErrCode, 155);
  EXPECT_EQ(TrimRight(err.LastETextNoCode()).rfind(u"Nelze spustit proces " + UTF8ToString(file), 0), 0u);
  EXPECT_EQ(exec.StdOutPipeRead, -1);

  exec.ProcessExecOptions = {peoExceptionOnError};
  try {
    exec.ExecProcessEasyWD(u"/nonexistent/prog", u"", u"");
    ADD_FAILURE() << "no exception";
  } catch (const ExceptionZTErrorRaw& e) {
    EXPECT_EQ(e.ErrCode, 103);
  }
}

TEST_F(ProcessExec, WorkingFolderArgumentsAndClosedDescriptors) {
  test::TempDir dir;
  // A descriptor of ours that a careless spawn would pass on.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  const std::string script = dir.file("args.sh");
  test::WriteBytes(script, "#!/bin/sh\npwd\ntest -e /proc/self/fd/" + std::to_string(fd) +
                               " && echo open || echo closed\nprintf '%s|' \"$@\"\n");
  chmod(script.c_str(), 0755);
  exec.WaitTimeoutmiliSeconds = 3000;
  ASSERT_TRUE(exec.ExecProcessEasyWD(UTF8ToString(script), u"\"two words\" ;x $HOME", u"/tmp"));
  close(fd);
  ASSERT_EQ(out.Count(), 3);
  EXPECT_EQ(out[0], u"/tmp");
  EXPECT_EQ(out[1], u"closed");
  EXPECT_EQ(out[2], u"two words|;x|$HOME|");  // no shell between us and the program
}

TEST_F(ProcessExec, IdleBreakAborts) {
  exec.WaitTimeoutmiliSeconds = 5000;
  int calls = 0;
  exec.OnIdleProcess = [&calls](TObject*, bool& aBreak) { aBreak = ++calls >= 3; };
  exec.ProcessExecOptions = {peoDontCloseProcInfoHandles};
  EXPECT_FALSE(exec.ExecProcessEasyWD(u"/bin/sh", u"-c \"sleep 5\"", u""));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(exec.ResultEx, resAborted);
  EXPECT_EQ(exec.ResultErrCode, 104);
  const pid_t pid = static_cast<pid_t>(exec.fProcessInfo.dwProcessId);
  EXPECT_FALSE(exec.StopProcessEasy(true));
  EXPECT_EQ(kill(pid, 0), -1);
}

TEST_F(ProcessExec, OutputEventSeesEveryLine) {
  exec.StdOutputStringsLink = nullptr;
  std::vector<String> seen;
  exec.OnStdOutput = [&seen](TObject*, const String& aLine) { seen.push_back(aLine); };
  exec.WaitTimeoutmiliSeconds = 3000;
  ASSERT_TRUE(exec.ExecProcessEasyWD(u"/bin/sh", u"-c \"echo 1; echo 2\"", u""));
  EXPECT_EQ(seen, (std::vector<String>{u"1", u"2"}));
}

// A line handler that raises ends the wait, and still no line of the child is
// lost: the list gets all of them and the handler none twice.
TEST_F(ProcessExec, RaisingLineHandlerLosesNoLine) {
  struct Row {
    const char* name;
    bool (*raisesOn)(const String&);
  } rows[] = {
      {"raises on one line", [](const String& aLine) { return aLine == u"10"; }},
      // So it also raises on the lines handed on as the process is let go.
      {"raises on every line", [](const String&) { return true; }},
  };
  std::vector<String> expected;
  for (int i = 1; i <= 100; ++i) expected.push_back(IntToStr(i));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    out.Clear();
    std::vector<String> seen;
    exec.OnStdOutput = [&](TObject*, const String& aLine) {
      seen.push_back(aLine);
      if (r.raisesOn(aLine)) throw std::runtime_error("handler");
    };
    exec.WaitTimeoutmiliSeconds = 5000;
    EXPECT_THROW(exec.ExecProcessEasyWD(u"/bin/sh", u"-c \"seq 1 100\"", u""), std::runtime_error);
    EXPECT_EQ(Lines(out), expected);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(exec.StdOutPipeRead, -1);
    EXPECT_EQ(exec.fProcessInfo.dwProcessId, 0u);
  }
}

// A line handler that calls back in, stopping its own process on the line it
// waited for or reading on, gets each line of the child once and in order, and
// so does the list. The child is started and driven step by step, as a caller
// that keeps its own loop does.
TEST_F(ProcessExec, HandlerThatCallsBackInGetsEveryLineOnce) {
  enum TAction { actStop, actReadOn };
  struct Row {
    const char* name;
    const char16_t* script;  // MARKER: a file the child waits for
    int lines;
    std::vector<std::pair<String, TAction>> awaited;  // each taken once, in this order
  } rows[] = {
      {"stops its process on the line it waited for", u"seq 1 100; sleep 5", 100, {{u"10", actStop}}},
      // The later stops come while the first one hands on the last lines.
      {"stops again while the process is let go",
       u"seq 1 100; sleep 5",
       100,
       {{u"10", actStop}, {u"50", actStop}, {u"100", actStop}}},
      // The child writes its second part only once the handler waits for it,
      // so that part is read into the buffer the handler's own line came from.
      {"reads on in its handler",
       u"seq 1 100; while [ ! -e MARKER ]; do sleep 0.01; done; seq 101 200; sleep 5",
       200,
       {{u"10", actReadOn}, {u"200", actStop}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempDir dir;
    const std::string marker = dir.file("marker");
    String script(r.script);
    if (const size_t at = script.find(u"MARKER"); at != String::npos)
      script.replace(at, 6, u"'" + UTF8ToString(marker) + u"'");
    std::vector<String> expected;
    for (int i = 1; i <= r.lines; ++i) expected.push_back(IntToStr(i));
    out.Clear();
    std::vector<String> seen;
    size_t next = 0;
    exec.OnStdOutput = [&](TObject*, const String& aLine) {
      seen.push_back(aLine);
      if (next >= r.awaited.size() || aLine != r.awaited[next].first) return;
      const TAction action = r.awaited[next++].second;
      if (action == actStop) {
        EXPECT_TRUE(exec.StopProcessEasy(true));
        return;
      }
      test::WriteBytes(marker, "");
      const String& last = expected.back();
      const auto t0 = Clock::now();
      while (std::find(seen.begin(), seen.end(), last) == seen.end() && MsSince(t0) < 10000) exec.IdleProcess();
    };
    ASSERT_TRUE(exec.StartProcessEasyWD(u"/bin/sh", u"-c \"" + script + u"\"", u""));
    const pid_t pid = static_cast<pid_t>(exec.fProcessInfo.dwProcessId);
    ASSERT_GT(pid, 0);
    const auto t0 = Clock::now();
    EXPECT_NO_THROW({
      while (exec.IdleProcess() != 2 && MsSince(t0) < 10000) {
      }
    });
    EXPECT_EQ(seen.size(), expected.size()) << "the list holds " << out.Count();
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Lines(out), expected);
    EXPECT_EQ(next, r.awaited.size());
    EXPECT_EQ(exec.StdOutPipeRead, -1);
    EXPECT_EQ(exec.fProcessInfo.dwProcessId, 0u);
    EXPECT_EQ(kill(pid, 0), -1);  // stopped and reaped
    exec.OnStdOutput = nullptr;
    if (exec.fProcessInfo.dwProcessId != 0) exec.StopProcessEasy(true);
  }
}

// The count-down shows the remaining time; the stop button aborts the wait.
TEST_F(ProcessExec, ProgressCountDownAndStop) {
  struct Shown {
    int32_t pos, max;
    String text;
  };
  std::vector<Shown> shown;
  std::vector<TProgressCmd> cmds;
  bool stop = false;
  SetProgressHook([&](TObject*, int32_t aPos, int32_t aMax, const String& aText, TProgressAbort) {
    shown.push_back({aPos, aMax, aText});
  });
  SetProgressCmdHook([&](TProgressCmd aCmd, const String&) -> int32_t {
    cmds.push_back(aCmd);
    return aCmd == prcmdGETSTOPPED ? (stop ? tsTrue : tsFalse) : tsNotSet;
  });
  exec.WaitTimeoutmiliSeconds = 2000;
  exec.ProcessExecOptions = {peoShowProgress};
  EXPECT_TRUE(exec.ExecProcessEasyWD(u"/bin/sh", u"-c \"sleep 0.45\"", u""));
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0].pos, 2000);
  EXPECT_EQ(shown[0].max, 2000);
  EXPECT_EQ(shown[0].text, u"Čekáme na ukončení sh");
  EXPECT_EQ(shown[1].max, 2000);
  EXPECT_LT(shown[1].pos, 2000);
  EXPECT_TRUE(StartsStr(u"Čekáme na ukončení sh. Zbývá 1.", shown[1].text)) << U8(shown[1].text);
  EXPECT_TRUE(EndsStr(u" sec.", shown[1].text));
  EXPECT_EQ(cmds.back(), prcmdSTOPANDHIDE);

  stop = true;
  shown.clear();
  exec.ProcessExecOptions = {peoShowProgress, peoDontCloseProcInfoHandles};
  EXPECT_FALSE(exec.ExecProcessEasyWD(u"/bin/sh", u"-c \"sleep 5\"", u""));
  EXPECT_EQ(exec.ResultEx, resAborted);
  EXPECT_EQ(exec.ResultErrCode, 104);
  exec.StopProcessEasy(true);
  ClearProgressHooks();
}

TEST(IOTransfer, PipeWithTimeOut) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TIOTransfer io;
  io.IOTransferType = ittOverlappedIO;
  uint32_t n = 0;
  EXPECT_EQ(io.WriteFileBytes(fds[1], {1, 2, 3}, n, 1000), 1);
  EXPECT_EQ(n, 3u);
  std::vector<uint8_t> got;
  EXPECT_EQ(io.ReadFileBytes(fds[0], got, 3, n, 1000), 1);
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
  const auto t0 = Clock::now();
  EXPECT_EQ(io.ReadFileBytes(fds[0], got, 1, n, 200), -4);
  EXPECT_GE(MsSince(t0), 200);
  EXPECT_EQ(io.WriteFileBytes(fds[1], {}, n, 100), 0);
  EXPECT_EQ(io.ReadFileUni(fds[0], nullptr, 0, n, 100), 1);
  close(fds[1]);
  EXPECT_EQ(io.ReadFileBytes(fds[0], got, 1, n, 200), 0);  // end of the pipe
  close(fds[0]);
}

}  // namespace
