/*
 * Tests the console writer and the mapping of colour attributes. The fixture sends output into a
 * non-blocking pipe that is flagged as a terminal, so colours come out as ANSI escape sequences,
 * which Out() drains and compares. Attributes are numbers with the foreground in the low four bits
 * and the background in the next four. TearDown puts output back on standard output without colour
 * so that later tests are unaffected.
 */
#include "ZTConsole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ZTCompatibility.h"
#include "ZTLog.Provider.Console.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

// The console output goes into a pipe of the test, taken as a terminal.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NONBLOCK lets Out() stop when the pipe is empty instead of blocking for more output.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    SetConsoleOutput(fds[1], true);
  }
  void TearDown() override {
    SetConsoleOutput(STDOUT_FILENO, false);
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Reads until read() returns 0 or -1; with a non-blocking pipe, -1 means nothing is left.
  std::string Out() {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  int fds[2];
};

TEST_F(ConsoleTest, ErrorLineIsLightRedAndTheNextYellow) {
  // Writing with code 101 colours only this line; the attribute then stays at yellow on black, as
  // the next check shows.
  ConsoleWriteText(u"bad", 101, -1, -1);
  // light red (12) on black, text, then yellow (14) on black.
  EXPECT_EQ(Out(), "\x1b[0;91;40mbad\x1b[0;93;40m\n");
  EXPECT_EQ(GetConsoleTextAttr(-1), 14);
}

TEST_F(ConsoleTest, InformationNumberDoesNotColour) {
  // The control character \x01 is written as "_", and code 1 adds no colour sequences.
  ConsoleWriteText(u"fine\x01", 1, -1, -1);
  EXPECT_EQ(Out(), "fine_\n");
}

TEST_F(ConsoleTest, TaggedText) {
  // "\a" takes two hex digits for the whole attribute (1E gives 93;44, yellow on blue). "\t" takes
  // one digit for the foreground only, so the blue background stays.
  ConsoleWriteTagged(u"x\\a1Ehello\\t7 rest");
  EXPECT_EQ(Out(), "x\x1b[0;93;44mhello\x1b[0;37;44m rest");
}

TEST_F(ConsoleTest, InvalidCodeIsWrittenAsItStands) {
  ConsoleWriteTagged(u"aZZtext");
  EXPECT_EQ(Out(), "aZZtext");
}

TEST_F(ConsoleTest, AttributeMapping) {
  EXPECT_EQ(ConsoleAttrFromTextAttrib(ctxaNotSet), -1);
  EXPECT_EQ(ConsoleAttrFromTextAttrib(ctxaTXAB_YELLOW), 6);
  EXPECT_EQ(ConsoleAttrFromTextAttrib(ctxaTXAB_WHITE_I), 15);
  // The names carry the background too: 0xF0 is black on white, 0x7C light red on grey, and 0x4F
  // bright white on red.
  EXPECT_EQ(ConsoleAttrFromTextAttrib(ctxaTXAW_BLACK), 0xF0);
  EXPECT_EQ(ConsoleAttrFromTextAttrib(ctxaTXAG_RED_I), 0x7C);
  EXPECT_EQ(ConsoleAttrFromTextAttrib(ctxaTXAR_WHITE_I), 0x4F);
  SetConsoleTextAttr(0x10);
  // A plain colour keeps the background of the current attribute: current 0x10 with green 2 gives
  // 0x12.
  EXPECT_EQ(ConsoleAttrFromTextAttrib(ctxaTXA_GREEN), 0x12);
  int a = 0x17;
  // -1 leaves that half as it is: foreground 12 into 0x17 gives 0x1C, then background 2 gives
  // 0x2C.
  MergeConsoleAttr(a, 12, -1);
  EXPECT_EQ(a, 0x1C);
  MergeConsoleAttr(a, -1, 2);
  EXPECT_EQ(a, 0x2C);
}

TEST_F(ConsoleTest, ProviderWritesColouredLines) {
  TLogProviderConsole p;
  // With both time formats cleared, the line holds only the logged text.
  p.ChangeLogFmt([](TLogFmt& f) { f.DateTimeFormat.clear(); f.DeltaTimeFormat.clear(); });
  p.LogEasy(u"", u"line", 0);
  EXPECT_EQ(Out(), "line\n");
}

// Windows 10 and later leave the buffer height alone; "zt32f" adjusts it
// there too.
TEST_F(ConsoleTest, BufferHeightAdjustedOnlyWithZt32f) {
  const int start = GetConsoleBufferHeight();  // a pipe has no window: 25
  // Without zt32f the request is ignored and the height stays at start.
  AdjustConsoleBufferHeight(start + 20, -1);
  EXPECT_EQ(GetConsoleBufferHeight(), start);
  test::SwitchOn on(compat_zt32f);
  AdjustConsoleBufferHeight(start + 20, -1);
  EXPECT_EQ(GetConsoleBufferHeight(), start + 20);
  // A request of 10 with start as the second argument returns the height to start. A request of 10
  // alone leaves it unchanged, so it is not lowered.
  AdjustConsoleBufferHeight(10, start);
  EXPECT_EQ(GetConsoleBufferHeight(), start);
  AdjustConsoleBufferHeight(10, -1);
  EXPECT_EQ(GetConsoleBufferHeight(), start);
}

TEST(ConsoleOffTest, NotAConsoleProgram) {
  // When output is not a console, queries return fallbacks (width 80 and the given attribute -5),
  // and writes must still return without error.
  SetConsoleOutput(STDOUT_FILENO, false);
  EXPECT_FALSE(IsConsoleProgram());
  EXPECT_EQ(GetConsoleWidth(), 80);
  EXPECT_EQ(GetConsoleTextAttr(-5), -5);
  ConsoleWriteText(u"nothing", 101, -1, -1);
  ConsoleWriteLnFlush();
}

}  // namespace
}  // namespace zt
