/*
 * Tests TLogData, the log record. The error number sets the info, error, error-file and
 * pending-OS-error flags. The tests write a record as an ASCII JSON packet and read it back, parse
 * the '#'-separated text form, and check that bad packets clear the record. They also check that
 * TLogDataRT::UpdateFromBase copies only the write options and nesting level from a
 * TLogDataRTBase.
 */
#include <gtest/gtest.h>

#include "ZTLog.Data.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

// Turns packet bytes into a std::string so the packet can be compared as text.
std::string AsText(const TBytes& b) { return std::string(b.begin(), b.end()); }

TEST(LogRecord, FlagsFollowTheNumber) {
  // Per these cases 0 sets no flag, and -1, 1 and 800 count as info. 101 and 10000102 are errors
  // bound for the error file, while 40001 is an error kept out of it. Error and info-or-not-error
  // are always opposite.
  struct Case { int32_t nr; bool info, error, errFile; } cases[] = {
      {0, false, false, false},   {-1, true, false, false},  {1, true, false, false},
      {101, false, true, true},   {40001, false, true, false}, {800, true, false, false},
      {10000102, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nr);
    TLogData R;
    R.SetErrorNr(c.nr);
    EXPECT_EQ(R.LD_ErrNr(), c.nr);
    EXPECT_EQ(R.IsInfo(), c.info);
    EXPECT_EQ(R.IsErrorNotInfo(), c.error);
    EXPECT_EQ(R.IsInfoOrNotError(), !c.error);
    EXPECT_EQ(R.IsForErrFile(), c.errFile);
    EXPECT_FALSE(R.IsGetLastError());
  }
}

TEST(LogRecord, PendingOsErrorFlags) {
  TLogData R;
  // The second argument marks the OS error as info: false gives an error line meant for the error
  // file, and true, as in the next call, gives an info line that is not.
  R.SetGetLastError(1326, false);
  EXPECT_TRUE(R.IsGetLastError());
  EXPECT_TRUE(R.IsErrorNotInfo());
  EXPECT_TRUE(R.IsForErrFile());
  EXPECT_FALSE(R.IsInfo());
  R.SetGetLastError(10054, true);
  EXPECT_TRUE(R.IsInfo());
  EXPECT_FALSE(R.IsErrorNotInfo());
  EXPECT_FALSE(R.IsForErrFile());
  // ClearData drops the pending OS error and resets the number to 0.
  R.ClearData();
  EXPECT_FALSE(R.IsGetLastError());
  EXPECT_EQ(R.LD_ErrNr(), 0);
}

TEST(LogRecord, JsonPacketIsAsciiAndReadsBack) {
  TLogData R;
  R.SetErrorNr(101);
  R.LD_LogFromLogLevel = 3;
  R.LD_TextPrefix = u"P:";
  R.LD_Text = u"Výdej\n\"x\"";
  R.LD_Bytes = {0, 1, 2, 255};
  R.LD_TextAttribs = ctxaTXA_RED;
  TBytes packet = R.GetAsPacketBytes();
  // The options eni,eff follow from 101, the four bytes travel as Base64, and the attribute
  // travels as its name.
  EXPECT_EQ(AsText(packet),
            "{\"errcode\":101,\"options\":\"eni,eff\",\"logfromlevel\":3,\"prefix\":\"P:\","
            "\"text\":\"V\\u00fddej\\u000a\\\"x\\\"\",\"bytes\":\"AAEC/w==\",\"textattribs\":\"txa_red\"}");
  TLogData back;
  // Reading back restores the flags from the options, not from the number.
  back.SetFromPacketBytes(packet);
  EXPECT_EQ(back.LD_ErrNr(), 101);
  EXPECT_TRUE(back.IsErrorNotInfo());
  EXPECT_TRUE(back.IsForErrFile());
  EXPECT_FALSE(back.IsInfo());
  EXPECT_EQ(back.LD_LogFromLogLevel, 3);
  EXPECT_EQ(back.LD_TextPrefix, u"P:");
  EXPECT_EQ(back.LD_Text, R.LD_Text);
  EXPECT_EQ(back.LD_Bytes, R.LD_Bytes);
  EXPECT_EQ(back.LD_TextAttribs, ctxaTXA_RED);
}

TEST(LogRecord, EmptyRecordPacket) {
  TLogData R;
  // A cleared record writes no keys at all, not even a zero errcode.
  EXPECT_EQ(AsText(R.GetAsPacketBytes()), "{}");
}

TEST(LogRecord, TextPacketPieces) {
  TLogData R;
  // The pieces in order are number, options, level, prefix, text and attribute.
  R.SetFromPacketBytes(test::Bytes("101#eni,eff#3#P:#hello#txa_red"));
  EXPECT_EQ(R.LD_ErrNr(), 101);
  EXPECT_TRUE(R.IsErrorNotInfo());
  EXPECT_TRUE(R.IsForErrFile());
  EXPECT_FALSE(R.IsInfo());
  EXPECT_FALSE(R.IsGetLastError());
  EXPECT_EQ(R.LD_LogFromLogLevel, 3);
  EXPECT_EQ(R.LD_TextPrefix, u"P:");
  EXPECT_EQ(R.LD_Text, u"hello");
  EXPECT_EQ(R.LD_TextAttribs, ctxaTXA_RED);

  // Reading never derives the flags from the number; "#" travels escaped.
  R.SetFromPacketBytes(test::Bytes("101##x#P:#a$23b# TXA_BLUE "));
  EXPECT_EQ(R.LD_ErrNr(), 101);
  EXPECT_FALSE(R.IsErrorNotInfo());
  // An empty level piece reads as 0, $23 inside the text becomes '#', and the attribute name
  // matches despite its spaces and capitals.
  EXPECT_EQ(R.LD_LogFromLogLevel, 0);
  EXPECT_EQ(R.LD_Text, u"a#b");
  EXPECT_EQ(R.LD_TextAttribs, ctxaTXA_BLUE);
}

TEST(LogRecord, ShortOrBadPacketsLeaveItCleared) {
  // An unfinished object, broken JSON and an empty packet all clear the record, so neither the
  // earlier text nor the earlier number survives.
  for (const std::string& p : {std::string("{"), std::string("{bad json"), std::string("")}) {
    TLogData R;
    R.LD_Text = u"old";
    R.SetErrorNr(101);
    R.SetFromPacketBytes(test::Bytes(p));
    EXPECT_EQ(R.LD_Text, u"") << p;
    EXPECT_EQ(R.LD_ErrNr(), 0) << p;
  }
}

TEST(LogRecord, RunTimeRecordCopiesOptionsAndNestingOnly) {
  // Only the options and the nesting level pass to the run-time record, so the delta of 77 stays
  // 0.
  TLogDataRTBase a;
  a.LDRTS_LogWriteOptions = {lwoFileSkipThis};
  a.LDRTS_LogPrefixLevelLDRT = 3;
  a.LDRTI_DeltaMs = 77;
  TLogDataRT b;
  b.UpdateFromBase(a);
  EXPECT_EQ(b.LDRTS_LogWriteOptions, a.LDRTS_LogWriteOptions);
  EXPECT_EQ(b.LDRTS_LogPrefixLevelLDRT, 3);
  EXPECT_EQ(b.LDRTI_DeltaMs, 0);
}

}  // namespace
