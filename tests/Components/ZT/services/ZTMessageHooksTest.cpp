/*
 * Tests the message and progress hooks through which the framework shows messages, asks questions
 * and reports progress. With no hook installed, each message or question becomes one log line on
 * the global hub with an [MB:...] tag, line breaks shown as |, and a question answers its default.
 * With a hook installed, the call goes to the hook with its arguments unchanged and nothing is
 * logged. The fixture clears all hooks, attaches a capturing provider to the global hub and
 * installs an error text for code 101; TearDown undoes each step and frees the hub.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "ZTClassesBase.h"
#include "ZTErrors.h"
#include "ZTErrorsData.h"
#include "ZTLogBase.h"
#include "ZTLogCapture.h"
#include "ZTMessageHooks.h"
#include "ZTSysUtils.h"

using namespace zt;

namespace {

using TLinesProvider = test::LogCapture;

// A program without a user interface: the global hub with one provider and
// no hooks installed.
class MessageHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearMessageHooks();
    ClearProgressHooks();
    TLogZTBase* hub = GlobalLogGetOrCreate();
    hub->LogProviderAdd(&provider, false);
    hub->SetLogInitInitialized(true);
    TStringList table;
    // Gives code 101 a text, so error messages and the TErr accumulator can put it in front of
    // theirs.
    LoadErrorStrings(table, u"101=Chyba aplikace\r\n", true);
    InstallErrorStrings(table);
  }
  void TearDown() override {
    ClearMessageHooks();
    ClearProgressHooks();
    GlobalLogGet()->LogProviderRemove(&provider);
    GlobalLogFree();
    InstallErrorStrings(TStringList());
  }
  TLinesProvider provider;
};

TEST_F(MessageHooks, WithoutHooksMessagesBecomeLogLines) {
  struct Case {
    std::function<void()> call;
    int32_t nr;
    String prefix;
    String text;
  } cases[] = {
      {[] { ShowMessageHooked(nullptr, u"Hotovo\r\ndruhý řádek"); }, 0, u"", u"[MB:EV:OK:auto:auto]Hotovo|druhý řádek"},
      {[] { EXPECT_TRUE(ConfirmHooked(nullptr, u"Pokračovat?", true)); }, 0, u"",
       u"[MB:EV:OC:auto:auto]Pokračovat?:1"},
      {[] { EXPECT_FALSE(ConfirmHooked(nullptr, u"a\nb", false)); }, 0, u"", u"[MB:EV:OC:auto:auto]a|b:0"},
      {[] { ShowErrorMessageHooked(101, u"pád"); }, 101, u"Error:[101]:", u"[MB:EV:ERR:auto:auto]pád"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Each case starts from an empty capture, so exactly one line per call can be checked.
    provider.Reset();
    cases[i].call();
    ASSERT_EQ(provider.Lines().size(), 1u);
    EXPECT_EQ(provider.Lines()[0].nr, cases[i].nr);
    EXPECT_EQ(provider.Lines()[0].prefix, cases[i].prefix);
    EXPECT_EQ(provider.Lines()[0].text, cases[i].text);
  }
  // The hook-less path leaves the open-box counter at zero.
  EXPECT_EQ(OpenMessageBoxCount(), 0);
}

TEST_F(MessageHooks, CallbackWithoutUserInterface) {
  // Kinds 1, 2, 3 and 7 produce no log line when no hook is set; only kind 0 goes to the log.
  FrameworkMessageCallback(nullptr, 1, 0, u"info");
  FrameworkMessageCallback(nullptr, 2, 101, u"err");
  FrameworkMessageCallback(nullptr, 3, 101, u"handled");
  FrameworkMessageCallback(nullptr, 7, 101, u"other");
  EXPECT_TRUE(provider.Lines().empty());
  FrameworkMessageCallback(nullptr, 0, 0, u"log line");
  ASSERT_EQ(provider.Lines().size(), 1u);
  EXPECT_EQ(provider.Lines()[0].text, u"log line");
}

TEST_F(MessageHooks, AccumulatorReportsThroughTheCallback) {
  SetErrMsgProc(&FrameworkMessageCallback);
  // With log and message options, AddError logs at once with the table text in front, line breaks
  // shown as | and a trailing space.
  TErr err({ecoAssignLog, ecoAssignMsg});
  err.AddError(101, u"x\r\ny");
  ASSERT_EQ(provider.Lines().size(), 1u);
  EXPECT_EQ(provider.Lines()[0].text, u"Chyba aplikace x|y ");
  std::vector<String> shown;
  SetShowErrorHook([&](TObject*, int32_t code, const String& msg, const String& title, TGetStrFromErrType t) {
    EXPECT_EQ(code, 101);
    EXPECT_EQ(title, u"");
    EXPECT_EQ(t, gsfeGetTextAsIs);
    EXPECT_EQ(OpenMessageBoxCount(), 1);
    shown.push_back(msg);
  });
  // HandleError passes the message to the show-error hook with its line breaks kept, and counts
  // one open box while the hook runs.
  err.HandleError();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], u"Chyba aplikace x\r\ny ");
  SetErrMsgProc(nullptr);
}

TEST_F(MessageHooks, HooksGetTheArgumentsUnchanged) {
  TObject sender;
  String got;
  SetShowMessageHook([&](TObject* s, const String& m, const String& t, const String& d, const String& o) {
    EXPECT_EQ(s, &sender);
    got = m + u"|" + t + u"|" + d + u"|" + o;
  });
  // The confirm hook's answer replaces the default, and while hooks are set nothing reaches the
  // log.
  SetConfirmHook([](TObject*, const String&, bool def, const String&, const String&, const String&) { return !def; });
  ShowMessageHooked(&sender, u"m", u"t", u"d", u"o");
  EXPECT_EQ(got, u"m|t|d|o");
  EXPECT_FALSE(ConfirmHooked(nullptr, u"q", true));
  EXPECT_TRUE(provider.Lines().empty());
  // Callback kind 1 goes to the show-message hook with the text as the message and empty title and
  // other strings.
  FrameworkMessageCallback(&sender, 1, 0, u"info");
  EXPECT_EQ(got, u"info|||");
}

TEST_F(MessageHooks, ProgressWithoutAndWithHooks) {
  EXPECT_FALSE(ProgressIsStopped());
  // With no command hook, every command answers 2.
  for (int c = prcmdUnknown; c <= prcmdGETSTOPPEDAndClear; ++c)
    EXPECT_EQ(ProgressCmdHooked(static_cast<TProgressCmd>(c), u""), 2);
  ShowProgressHooked(1, 10, u"x", paNoChange);  // nothing to call
  std::vector<TProgressCmd> cmds;
  SetProgressCmdHook([&](TProgressCmd c, const String&) {
    cmds.push_back(c);
    // The hook answers 1 to GETSTOPPED, which ProgressIsStopped reads as stopped.
    return c == prcmdGETSTOPPED ? 1 : 2;
  });
  int32_t pos = 0;
  SetProgressHook([&](TObject* s, int32_t p, int32_t m, const String& t, TProgressAbort a) {
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(m, 10);
    EXPECT_EQ(t, u"x");
    EXPECT_EQ(a, paEnabled);
    pos = p;
  });
  ShowProgressHooked(4, 10, u"x", paEnabled);
  EXPECT_EQ(pos, 4);
  EXPECT_TRUE(ProgressIsStopped());
  ProgressHideLeavePos();
  // Passing true sends HIDEANDRESETPOS instead of HIDEANDLEAVEPOS.
  ProgressHideLeavePos(true);
  EXPECT_EQ(cmds, (std::vector<TProgressCmd>{prcmdGETSTOPPED, prcmdHIDEANDLEAVEPOS, prcmdHIDEANDRESETPOS}));
  // Clearing the progress hooks removes the progress hook only; the command
  // hook answers until it is set anew.
  ClearProgressHooks();
  pos = -1;
  ShowProgressHooked(5, 10, u"x", paEnabled);
  EXPECT_EQ(pos, -1);
  EXPECT_TRUE(ProgressIsStopped());
  SetProgressCmdHook(nullptr);
  // With no command hook left, ProgressIsStopped reads false again.
  EXPECT_FALSE(ProgressIsStopped());
}

// Frees the global hub from inside its own dispatch, as a shut-down on
// another thread can at any moment.
class TFreeingProvider : public TLogProviderBase {
 public:
  TFreeingProvider() : TLogProviderBase(lftDisplay) {}
  int lines = 0;

 protected:
  // Counts the line, then frees the hub that is still dispatching it.
  void WriteLogLine(const TLogData&, TLogDataRT&) override {
    ++lines;
    GlobalLogFree();
  }
};

TEST(MessageHooksHub, AHubFreedWhileItLogsStaysAliveUntilTheLineIsDone) {
  ClearMessageHooks();
  TFreeingProvider provider;
  {
    // The reference is held only while the provider is attached and is dropped at the end of the
    // block, before the logging call.
    auto hub = GlobalLogRef();
    if (!hub) {
      GlobalLogGetOrCreate();
      hub = GlobalLogRef();
    }
    hub->LogProviderAdd(&provider, false);
    hub->SetLogInitInitialized(true);
  }
  ShowErrorMessageHooked(101, u"pád");
  EXPECT_EQ(provider.lines, 1);
  // The line was written once, and the free took effect after it.
  EXPECT_FALSE(GlobalLogExists());
}

TEST_F(MessageHooks, TitleAndBoxCounter) {
  // Break tags in either case, with or without a space and slash, become CR LF; an empty title
  // falls back to the module name without extension.
  EXPECT_EQ(MessageTitleOrDefault(u"A<BR>b<br />c"), u"A\r\nb\r\nc");
  EXPECT_EQ(MessageTitleOrDefault(u""), GetModuleNameNoExt());
  EXPECT_FALSE(MessageTitleOrDefault(u"").empty());
  BeginMessageBox(true);
  BeginMessageBox(false);
  EXPECT_EQ(OpenMessageBoxCount(), 2);
  EndMessageBox();
  EndMessageBox();
  // A third EndMessageBox with no box open leaves the counter at zero instead of going below it.
  EndMessageBox();
  EXPECT_EQ(OpenMessageBoxCount(), 0);
}

TEST_F(MessageHooks, BoxCounterFallsBackOnException) {
  SetShowMessageHook([](TObject*, const String&, const String&, const String&, const String&) {
    throw EConvertError(u"x");
  });
  // The box opened for the hook is closed even when the hook throws, so the counter returns to
  // zero.
  EXPECT_THROW(ShowMessageHooked(nullptr, u"m"), EConvertError);
  EXPECT_EQ(OpenMessageBoxCount(), 0);
}

TEST_F(MessageHooks, DesktopQuestionsWithoutHooksAnswerTheirDefault) {
  provider.Reset();
  EXPECT_TRUE(ConfirmOCHooked(nullptr, u"a", true));
  EXPECT_FALSE(ConfirmYNErrHooked(nullptr, u"b\nc", false));
  EXPECT_TRUE(ConfirmOCErrHooked(nullptr, u"d", true));
  EXPECT_EQ(MsgBoxYNCHooked(nullptr, u"e", 2), 2);
  // Without a hook, MsgBoxYNC returns a non-zero default as given and 6 for a default of 0, and
  // logs the answer after the colon.
  EXPECT_EQ(MsgBoxYNCHooked(nullptr, u"f", 0), 6);
  EXPECT_EQ(provider.Texts(), (std::vector<String>{u"[MB:EV:OC:auto:auto]a:1", u"[MB:EV:OC:auto:auto]b|c:0",
                                        u"[MB:EV:OC:auto:auto]d:1", u"[MB:EV:OC:auto:auto]e:2",
                                        u"[MB:EV:OC:auto:auto]f:6"}));
  String value = u"v";
  // Without a hook, the input query fails and leaves the value untouched, and DevForm answers 0.
  EXPECT_FALSE(InputQueryHooked(nullptr, u"c", u"p", value));
  EXPECT_EQ(value, u"v");
  EXPECT_EQ(DevFormHooked(u"1", u"data", u""), 0);
  CaptionTextHooked(u"t", true);
  EXPECT_EQ(OpenMessageBoxCount(), 0);
}

TEST_F(MessageHooks, ClearMessageHooksRemovesTheDesktopHooksToo) {
  int calls = 0;
  SetConfirmOCHook([&](TObject*, const String&, bool, const String&, const String&, const String&) { return ++calls > 0; });
  SetInputQueryHook([&](TObject*, const String&, const String&, String&, const String&) { return ++calls > 0; });
  SetMsgBoxYNCHook([&](TObject*, const String&, int32_t) { return ++calls; });
  SetCaptionTextHook([&](const String&, bool) { ++calls; });
  SetDevFormHook([&](const String&, const String&, const String&) { return ++calls; });
  String value;
  EXPECT_TRUE(ConfirmOCHooked(nullptr, u"x", false));
  EXPECT_TRUE(InputQueryHooked(nullptr, u"", u"", value));
  EXPECT_EQ(MsgBoxYNCHooked(nullptr, u"", 0), 3);
  CaptionTextHooked(u"", false);
  EXPECT_EQ(DevFormHooked(u"", u"", u""), 5);
  // After clearing, the questions answer their defaults again and the counter stays at five, so
  // none of the cleared hooks runs.
  ClearMessageHooks();
  EXPECT_FALSE(ConfirmOCHooked(nullptr, u"x", false));
  EXPECT_FALSE(InputQueryHooked(nullptr, u"", u"", value));
  EXPECT_EQ(DevFormHooked(u"", u"", u""), 0);
  EXPECT_EQ(calls, 5);
}

}  // namespace
