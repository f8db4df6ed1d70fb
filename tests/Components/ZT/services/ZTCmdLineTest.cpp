/*
 * Tests TCmdLineZT, which splits program arguments into switches, name=value pairs and plain
 * parameters. Each test builds a parser, either from a list of cells or from a whole command line,
 * and then asks it for switches, values and parameters. Names are matched without regard to case.
 * A "-" always starts a switch, while a "/" does so only before certain names. Cell 0 is the
 * program path, so parameter indexes in these tests start at 1.
 */
#include "ZTCmdLine.h"

#include <gtest/gtest.h>

namespace zt {
namespace {

// Puts a program path in front as cell 0, as argv has it, so the cells the test gives become cells
// 1 and up.
std::unique_ptr<TCmdLineZT> Cells(std::vector<String> cells) {
  auto c = std::make_unique<TCmdLineZT>();
  cells.insert(cells.begin(), u"/opt/wurlo/WurloBoardSrvSvc");
  c->SetArguments(cells);
  return c;
}

TEST(CmdLineTest, SwitchesAndValues) {
  auto c = Cells({u"-closewait=5", u"/TRAY"});
  EXPECT_TRUE(c->IsThereSwitch(u"tray"));
  EXPECT_EQ(c->GetCmdValue(u"closewait", u""), u"5");
  EXPECT_EQ(c->GetCmdValueI(u"closewait", 0), 5);
  // A cell with "=" is a value and not a switch, so its name answers only IsThereValue, and only
  // in a case-blind way.
  EXPECT_FALSE(c->IsThereSwitch(u"closewait"));
  EXPECT_TRUE(c->IsThereValue(u"CLOSEWAIT"));
}

TEST(CmdLineTest, EqualsComesBeforeColon) {
  // The name ends at "=" if there is one, so "a:b" keeps its colon. Without "=", the first colon
  // splits name from value, so "C:\x.log" stays whole.
  auto c = Cells({u"-a:b=c", u"-logfilename:C:\\x.log"});
  EXPECT_EQ(c->GetCmdValue(u"a:b", u"-"), u"c");
  EXPECT_EQ(c->GetCmdValue(u"logfilename", u"-"), u"C:\\x.log");
}

TEST(CmdLineTest, PlainCellIsNoSwitch) {
  auto c = Cells({u"tray"});
  EXPECT_FALSE(c->IsThereSwitch(u"tray"));
  EXPECT_FALSE(c->IsThereValue(u"tray"));
  // A cell with no leading sign is only a parameter, and it is counted among the non-switch
  // parameters at index 1.
  EXPECT_EQ(c->ParamStrZT(1, true), u"tray");
}

TEST(CmdLineTest, FirstValueWins) {
  auto c = Cells({u"-x=1", u"-x=2"});
  EXPECT_EQ(c->GetCmdValue(u"x", u""), u"1");
}

TEST(CmdLineTest, MissingAndEmptyValues) {
  auto c = Cells({u"-e=", u"-n=abc"});
  EXPECT_EQ(c->GetCmdValue(u"e", u"def"), u"");
  EXPECT_EQ(c->GetCmdValue(u"missing", u"def"), u"def");
  // "abc" is not a number, so the default 7 is returned.
  EXPECT_EQ(c->GetCmdValueI(u"n", 7), 7);
  String v = u"old";
  // GetCmdValueEx clears its output string when the name is missing, instead of leaving the old
  // text.
  EXPECT_FALSE(c->GetCmdValueEx(u"missing", v));
  EXPECT_EQ(v, u"");
}

TEST(CmdLineTest, SwitchWithValueIsNamedWhole) {
  auto c = Cells({u"-tray=1"});
  EXPECT_FALSE(c->IsThereSwitch(u"tray"));
  // For a switch, the whole cell after the dash is the name, "=1" included.
  EXPECT_TRUE(c->IsThereSwitch(u"tray=1"));
}

TEST(CmdLineTest, NextValue) {
  String v;
  auto c = Cells({u"-o", u"file.txt"});
  EXPECT_TRUE(c->IsThereSwitchGetNextValue(u"o", v));
  EXPECT_EQ(v, u"file.txt");
  auto t = Cells({u"-o"});
  // With no cell after the switch, the call fails and also clears v.
  EXPECT_FALSE(t->IsThereSwitchGetNextValue(u"o", v));
  EXPECT_EQ(v, u"");
}

TEST(CmdLineTest, SlashOnlyBeforeKnownNames) {
  // "/logsuffix" and "/help" count as switches, while "/tmp/data.ini" and "/x=1" stay plain
  // parameters. ParamCountZT(false) counts all 4 cells after the program path; ParamCountZT(true)
  // counts only the 2 non-switch cells, and asking for index 3 gives an empty string.
  auto c = Cells({u"/tmp/data.ini", u"/logsuffix=_b", u"/help", u"/x=1"});
  EXPECT_FALSE(c->IsThereSwitch(u"tmp/data.ini"));
  EXPECT_FALSE(c->IsThereValue(u"x"));
  EXPECT_EQ(c->GetCmdValue(u"logsuffix", u""), u"_b");
  EXPECT_TRUE(c->IsThereSwitchHelp());
  EXPECT_EQ(c->ParamCountZT(false), 4);
  EXPECT_EQ(c->ParamCountZT(true), 2);
  EXPECT_EQ(c->ParamStrZT(1, true), u"/tmp/data.ini");
  EXPECT_EQ(c->ParamStrZT(2, true), u"/x=1");
  EXPECT_EQ(c->ParamStrZT(3, true), u"");
}

TEST(CmdLineTest, QuotedValues) {
  auto c = std::make_unique<TCmdLineZT>();
  // Quotes may wrap just the value or the whole cell; either way they group the space and are
  // dropped from the value. A quoted value inside one argv cell is unquoted as well.
  c->SetCommandLine(u"prog -x=\"a b\" \"-y=c d\"");
  EXPECT_EQ(c->GetCmdValue(u"x", u""), u"a b");
  EXPECT_EQ(c->GetCmdValue(u"y", u""), u"c d");
  auto argv = Cells({u"-z=\"e f\""});
  EXPECT_EQ(argv->GetCmdValue(u"z", u""), u"e f");
}

TEST(CmdLineTest, JoinedParameters) {
  auto c = Cells({u"-a", u"two words"});
  // When cells are joined, only the cell that holds a space is quoted.
  EXPECT_EQ(c->GetCommandLineParamsOnly(), u"-a \"two words\"");
  EXPECT_EQ(c->GetCommandLineFull(), u"/opt/wurlo/WurloBoardSrvSvc -a \"two words\"");
  // SetCmdParams replaces the parameters but keeps the program path as cell 0.
  c->SetCmdParams(u"-debug x");
  EXPECT_EQ(c->ParamStrZT(0), u"/opt/wurlo/WurloBoardSrvSvc");
  EXPECT_TRUE(c->IsThereSwitch(u"debug"));
  EXPECT_EQ(c->ParamStrZT(2), u"x");
}

TEST(CmdLineTest, GlobalInstanceHoldsThisProcess) {
  // The global instance is filled from this test process's own arguments, so cell 0 is never
  // empty.
  EXPECT_FALSE(GlobalCmdLine().ParamStrZT(0).empty());
  EXPECT_FALSE(GlobalCmdLine().IsThereSwitch(u"nosuchswitch"));
}

}  // namespace
}  // namespace zt
