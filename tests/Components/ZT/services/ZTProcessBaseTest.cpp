/*
 * Tests TProcessBase, the state of one processing job: its result and stop flags, user fields,
 * progress prefix and 64-bit counters. Its ShowPBO calls reach the framework's progress hooks only
 * when poShowProgress is set. TProcessBaseSub adds a stack of level names with an optional depth
 * limit, and TObjUInt64 is a counter value with text conversion and change notification. The
 * ProgressHooks fixture records every report and command and answers each command with cmdAnswer.
 */
#include "ZTProcessBase.h"

#include <gtest/gtest.h>

#include <vector>

#include "ZTMessageHooks.h"

using namespace zt;

namespace {

// Collects what reaches the framework's progress hooks during one test.
class ProgressHooks : public ::testing::Test {
 protected:
  struct Report {
    int32_t pos, max;
    String text;
  };
  void SetUp() override {
    SetProgressHook([this](TObject*, int32_t pos, int32_t max, const String& text, TProgressAbort) {
      reports.push_back({pos, max, text});
    });
    SetProgressCmdHook([this](TProgressCmd cmd, const String& value) {
      cmds.push_back(cmd);
      values.push_back(value);
      // The tristate answer goes back as its integer value; ShowPBOStopped reads tsTrue as stopped
      // and tsFalse as not stopped.
      return static_cast<int32_t>(cmdAnswer);
    });
  }
  void TearDown() override { ClearProgressHooks(); }

  std::vector<Report> reports;
  std::vector<TProgressCmd> cmds;
  std::vector<String> values;
  TTristate cmdAnswer = tsTrue;
};

TEST(ProcessBase, NewJob) {
  TProcessBase job;
  EXPECT_TRUE(job.ProcessingResultAndNotStopped());
  EXPECT_EQ(job.PosPB(), 0);
  EXPECT_EQ(job.MaxPB(), -1);
  EXPECT_EQ(job.ShowProgressOnItem(), 250);
  EXPECT_EQ(job.DataCountersPB().GetCounterValue(pbvtGlobalCnt), 0u);
  EXPECT_EQ(job.DataCountersPB().GetCounterValue(pbvtProcessedCnt), 0u);
  EXPECT_EQ(job.ProcessSender, nullptr);
}

TEST(ProcessBase, StopOperations) {
  TProcessBase job;
  job.SetProcessingResult(false);
  // StopProcessingResultLeave sets the stop flag but keeps the result as it was, false here and
  // true below.
  job.StopProcessingResultLeave();
  EXPECT_TRUE(job.ProcessingStopped());
  EXPECT_FALSE(job.ProcessingResult());
  // Resetting clears only the stop flag; the result is set back to true separately.
  job.StopProcessingResetAndContinue();
  job.SetProcessingResult(true);
  job.StopProcessingResultLeave();
  EXPECT_TRUE(job.ProcessingResult());
  // ProcessingResultAndNotStopped is false as soon as the stop flag is set, whatever the result.
  EXPECT_FALSE(job.ProcessingResultAndNotStopped());
  job.StopProcessingResultFalse();
  EXPECT_FALSE(job.ProcessingResult());
  job.StopProcessingResultTrue();
  EXPECT_TRUE(job.ProcessingResult());
  EXPECT_TRUE(job.ProcessingStopped());
  job.StopProcessingResetAndContinue();
  EXPECT_TRUE(job.ProcessingResultAndNotStopped());
}

TEST(ProcessBase, ClearKeepsSenderAndEmptiesCounters) {
  TProcessBase job;
  TObject sender;
  job.ProcessSender = &sender;
  job.UserPar = 7;
  job.UserStr3 = String(1, u'x');  // a literal here trips a false -Wrestrict in g++ 12
  job.SetProgressPrefixPB(u"p");
  job.DataCountersPB().IncGlobalCounter();
  job.DataCountersPB().IncProcessCallCounter();
  job.StopProcessingResultFalse();
  // Clear resets the user fields, prefix, flags and counters but keeps ProcessSender; the counters
  // become unset rather than zero.
  job.Clear();
  EXPECT_EQ(job.ProcessSender, &sender);
  EXPECT_EQ(job.UserPar, 0);
  EXPECT_EQ(job.UserStr3, u"");
  EXPECT_EQ(job.ProgressPrefixPB(), u"");
  EXPECT_EQ(job.ProgressPrefixPBSpace(), u"");
  EXPECT_TRUE(job.ProcessingResultAndNotStopped());
  EXPECT_EQ(job.DataCountersPB().GetCounterValue(pbvtGlobalCnt), 0u);
  EXPECT_FALSE(job.DataCountersPB().DataCounters(pbvtGlobalCnt).IsSet());
}

TEST(ProcessBase, InitProcessingEmptiesOnlyCounters) {
  TProcessBase job;
  job.UserPar = 3;
  job.DataCountersPB().IncGlobalCounter();
  // InitProcessing empties the counters but leaves the user fields as they are.
  job.InitProcessing();
  EXPECT_EQ(job.DataCountersPB().GetCounterValue(pbvtGlobalCnt), 0u);
  EXPECT_EQ(job.UserPar, 3);
}

TEST(ProcessBase, PrefixWithColon) {
  struct Row {
    const char16_t *in, *out;
  } rows[] = {{u" Copy ", u"Copy: "}, {u"   ", u""}, {u"", u""}, {u"a b", u"a b: "}};
  // ProgressPrefixPB keeps the text as given. The spaced form trims it and adds a colon and a
  // space, so " Copy " gives "Copy: ", and it is empty when only blanks remain.
  for (const auto& r : rows) {
    TProcessBase job;
    job.SetProgressPrefixPB(r.in);
    EXPECT_EQ(job.ProgressPrefixPB(), r.in);
    EXPECT_EQ(job.ProgressPrefixPBSpace(), r.out) << U8(r.in);
    EXPECT_EQ(PrefixWithColon(r.in), r.out);
  }
}

TEST_F(ProgressHooks, NothingWithoutShowProgress) {
  TProcessBase job;
  job.ShowPBO(nullptr, 1, 2, u"t", paNoChange);
  job.ShowPBOSetText(u"t");
  // Without poShowProgress no call reaches the hooks, commands answer tsNotSet and the job never
  // reads as stopped.
  EXPECT_EQ(job.ShowPBOCmd(prcmdGETSTOPPED, u""), tsNotSet);
  EXPECT_FALSE(job.ShowPBOStopped());
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(cmds.empty());
}

TEST_F(ProgressHooks, ReportsWithShowProgress) {
  TProcessBase job;
  job.SetProcessOptions({poShowProgress});
  job.ShowPBO(nullptr, 1, 2, u"t", paNoChange);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].pos, 1);
  EXPECT_EQ(reports[0].max, 2);
  job.SetProcessOptions({poShowProgress, poShowPBPosMaxNoChange});
  // With poShowPBPosMaxNoChange each ShowPBO sends two reports: first one with -2 as position and
  // maximum that carries only the text, then the real position.
  job.ShowPBO(nullptr, 3, 4, u"u", paNoChange);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1].pos, -2);
  EXPECT_EQ(reports[1].max, -2);
  EXPECT_EQ(reports[1].text, u"u");
  EXPECT_EQ(reports[2].pos, 3);
  // Setting the text alone sends one report with -2 as its position.
  job.ShowPBOSetText(u"v");
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[3].pos, -2);
  // ShowPBOStopped sends GETSTOPPED with the value 0 to the command hook and reads its answer.
  EXPECT_TRUE(job.ShowPBOStopped());
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0], prcmdGETSTOPPED);
  EXPECT_EQ(values[0], u"0");
  cmdAnswer = tsFalse;
  EXPECT_FALSE(job.ShowPBOStopped());
}

TEST(ProcessBaseSub, LevelPath) {
  TProcessBaseSub job;
  // An empty path gives an empty string even when the trailing separator is asked for.
  EXPECT_EQ(job.GetCurrentLevelPath(u"\\", true), u"");
  job.AddLevelPath(u"a");
  job.AddLevelPath(u"b");
  EXPECT_EQ(job.CurrentLevel(), 2);
  // The trailing flag decides whether a separator follows the last level.
  EXPECT_EQ(job.GetCurrentLevelPath(u"\\", true), u"a\\b\\");
  EXPECT_EQ(job.GetCurrentLevelPath(u"\\", false), u"a\\b");
  job.DeleteLastLevelPath();
  EXPECT_EQ(job.GetCurrentLevelPath(u"/", false), u"a");
  job.DeleteLastLevelPath();
  // Deleting from an empty path does nothing, and the level stays at 0.
  job.DeleteLastLevelPath();
  EXPECT_EQ(job.CurrentLevel(), 0);
}

TEST(ProcessBaseSub, SubLevelAllowed) {
  TProcessBaseSub job;
  EXPECT_TRUE(job.IsSubLevelAllowed(-1));
  // With a limit of 2, a sub-level is allowed while fewer than two levels are on the path; with no
  // limit set, any depth is allowed.
  job.MaxSubLevel().SetData(2);
  EXPECT_TRUE(job.IsSubLevelAllowed(-1));
  job.AddLevelPath(u"a");
  EXPECT_TRUE(job.IsSubLevelAllowed(-1));
  job.AddLevelPath(u"b");
  EXPECT_FALSE(job.IsSubLevelAllowed(-1));
  // Clear also unsets the limit and empties the path.
  job.Clear();
  EXPECT_FALSE(job.MaxSubLevel().IsSet());
  EXPECT_EQ(job.CurrentLevel(), 0);
}

TEST(ProcessBaseCounters, IncDecWrap) {
  auto c = MakeSharedObj<TProcessBaseCounters>();
  auto& v = c->DataCounters(pbvtGlobalCnt);
  EXPECT_FALSE(v.IsSetNonZero());
  // Decrementing an unset counter wraps from 0 to UINT64_MAX, whose text is -1, and incrementing
  // wraps it back to 0.
  EXPECT_EQ(v.Dec(), UINT64_MAX);
  EXPECT_EQ(v.Text(), u"-1");
  EXPECT_EQ(v.Inc(), 0u);
  EXPECT_FALSE(v.IsSetNonZero());
  c->ProcessBaseAction(pbvtGlobalCnt, dcvaInc);
  c->ProcessBaseAction(pbvtGlobalCnt, dcvaInc);
  EXPECT_EQ(c->GetCounterValue(pbvtGlobalCnt), 2u);
  EXPECT_TRUE(v.IsSetNonZero());
  // dcvaSetZero sets the value to 0 and leaves it in the OK state, not unset.
  c->ProcessBaseAction(pbvtGlobalCnt, dcvaSetZero);
  EXPECT_EQ(c->GetCounterValue(pbvtGlobalCnt), 0u);
  EXPECT_EQ(v.datastate, xdsOK);
  // The other counters are left untouched.
  EXPECT_EQ(c->GetCounterValue(pbvtProcessedCnt), 0u);
}

TEST(ObjUInt64, TextAndNotify) {
  auto v = MakeObj<TObjUInt64>();
  std::vector<uint64_t> seen;
  // The handler records each value that reaches it.
  v->OnNotifyAction = [&](TObject*, TDataObjNotifyAction, const uint64_t& x) { seen.push_back(x); };
  v->SetText(u"18446744073709551615");
  EXPECT_EQ(v->datastate, xdsOK);
  EXPECT_EQ(v->Data(), UINT64_MAX);
  EXPECT_EQ(v->Text(), u"-1");
  // One past UINT64_MAX and trailing characters both mark the value bad.
  v->SetText(u"18446744073709551616");
  EXPECT_EQ(v->datastate, xdsBadValue);
  v->SetText(u"12x");
  EXPECT_EQ(v->datastate, xdsBadValue);
  v->SetText(u"42");
  EXPECT_EQ(v->Inc(), 43u);
  v->CounterValueAction(dcvaSetZero);
  EXPECT_EQ(v->Data(), 0u);
  // The handler saw values only from the accepted texts and from Inc; the bad texts and
  // dcvaSetZero sent it nothing.
  EXPECT_EQ(seen, (std::vector<uint64_t>{UINT64_MAX, 42, 43}));
}

}  // namespace
