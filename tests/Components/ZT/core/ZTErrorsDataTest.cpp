/*
 * Checks the error-code rules and the error text table: how codes are classed as information or
 * errors, printed as text and parsed back, how a table text is loaded into a list and installed as
 * the registry that message formatting reads, and how result strings and the error exceptions
 * render. ResourceText reads the table embedded in the program. The ErrorRegistry fixture installs
 * that table before each of its tests and installs an empty list afterwards, because the registry
 * is shared by every test in the process. The plain TEST cases either need no table or install and
 * clear one themselves.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <set>

#include "ZTErrorsData.h"
#include "ZTLangTexts.h"
#include "ZTResources.h"
#include "ZTSysUtils.h"

using namespace zt;

namespace {

// The embedded table as the programs read it: windows-1250 bytes.
String ResourceText(const char* name) {
  // A missing resource gives an empty String, so LoadErrorStrings in SetUp gets no text.
  auto data = FindResourceData(name);
  if (!data) return String();
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1250");
  // A windows-1250 byte becomes at most three UTF-8 bytes, so four output bytes per input byte
  // leave room for the whole conversion in one iconv call.
  std::string in(reinterpret_cast<const char*>(data->data()), data->size()), out(in.size() * 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // iconv leaves ol as the unused output space; cutting that off keeps only the converted bytes.
  out.resize(out.size() - ol);
  return UTF8ToString(out);
}

// Installs the program's table for a test and empties the registry afterwards.
class ErrorRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    TStringList list;
    // ASSERT in SetUp stops the test before its body runs if the embedded table fails to load.
    ASSERT_TRUE(LoadErrorStrings(list, ResourceText("ZTERRORS"), true));
    InstallErrorStrings(list);
  }
  // Installing an empty list empties the shared registry, so the next test starts with
  // ErrorTextForCode giving the bare "%s" template.
  void TearDown() override { InstallErrorStrings(TStringList()); }
};

TEST(ErrorCodes, InformationAndErrors) {
  // The cases fix the ranges: -1 to 1, 800–899 and 50000–59999 are information and the rest are
  // errors. In every case IsErrorCode is the opposite of IsInfoErrorCode, the NonZero check
  // differs only at 0, and 40000–49999 are errors kept out of the error file.
  struct Case { int32_t code; bool info, infoNonZero, notExcluded, forFile; } cases[] = {
      {-1, true, true, false, false},      {0, true, false, false, false},
      {1, true, true, false, false},       {2, false, false, true, true},
      {101, false, false, true, true},     {799, false, false, true, true},
      {800, true, true, false, false},     {899, true, true, false, false},
      {900, false, false, true, true},     {40000, false, false, true, false},
      {49999, false, false, true, false},  {50000, true, true, false, false},
      {59999, true, true, false, false},   {60000, false, false, true, true},
      {10000102, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(IsInfoErrorCode(c.code), c.info);
    EXPECT_EQ(IsErrorCode(c.code), !c.info);
    EXPECT_EQ(IsInfoErrorCodeNonZero(c.code), c.infoNonZero);
    EXPECT_EQ(IsErrorCodeNotExcluded(c.code), c.notExcluded);
    EXPECT_EQ(IsErrorCodeForErrorFile(c.code), c.forFile);
  }
}

TEST(ErrorCodes, CodeToText) {
  // Codes from 10000000 up print as E<major>.<minor>: for 10000102, (10000102 − 10000000) / 100 =
  // 1 is padded to 001 and the minor is 02; 10123405 gives E1234.05. With emptyLow set, 1 and -1
  // print as empty but 101 still prints, and brackets add "[...]:".
  struct Case { int32_t code; bool brackets, emptyLow; String text; } cases[] = {
      {10000102, true, false, u"[E001.02]:"}, {10000000, false, false, u"10000000"},
      {1, false, true, u""},                  {-1, false, true, u""},
      {-1, false, false, u"-1"},              {0, false, false, u"0"},
      {101, true, true, u"[101]:"},           {10123405, false, false, u"E1234.05"},
      {10000199, false, false, u"E001.99"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorCodeToText(c.code, c.brackets, c.emptyLow), c.text) << c.code;
  // The prefix starts at 10, so code 9 gets none.
  EXPECT_EQ(ErrorCodePrefixText(9), u"");
  EXPECT_EQ(ErrorCodePrefixText(10), u"[10]:");
  EXPECT_EQ(ErrorCodePrefixText(10000102), u"[E001.02]:");
}

TEST(ErrorCodes, CodeFromText) {
  // 77 is the fallback for text that is blank, too large, has trailing junk, or is -1, while -5
  // still parses. A minor over 99 (E001.150) becomes 00, a non-numeric minor is dropped, and the
  // decimal part of a plain code is ignored.
  struct Case { String text; int32_t code; } cases[] = {
      {u"e1.2", 10000102},  {u"E001.150", 10000100}, {u"E001.02", 10000102}, {u"E2", 10000200},
      {u"E2.x", 10000200},  {u"101.7", 101},         {u" 103 ", 103},        {u"abc", 77},
      {u"-1", 77},          {u"", 77},               {u"-5", -5},            {u"E99999999.1", 77},
      {u"1x", 77},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorCodeFromText(c.text, 77), c.code) << U8(c.text);
}

TEST(ErrorTable, LoaderRules) {
  TStringList list;
  // The section line, comments, blank lines and the line without '=' are skipped. The non-numeric
  // key lands under code 2, 101 keeps everything after the first '=', the second 102 wins and the
  // empty 103 deletes its entry, which leaves 4 entries.
  String text =
      u"[ERRORSTRINGS]\r\n; comment\r\n// comment\r\n\r\nabc=Neznamy klic\r\n101=a=b\r\n"
      u"102=x\r\n102=y\r\n103=z\r\n103=\r\nno separator\r\n10000200=E dva\r\n";
  EXPECT_TRUE(LoadErrorStrings(list, text, true));
  EXPECT_EQ(list.Values(u"2"), u"Neznamy klic");
  EXPECT_EQ(list.Values(u"101"), u"a=b");
  EXPECT_EQ(list.Values(u"102"), u"y");
  EXPECT_EQ(list.IndexOfName(u"103"), -1);
  EXPECT_EQ(list.Count(), 4);
  // Blank text loads nothing, returns false and leaves the earlier entries in the list.
  EXPECT_FALSE(LoadErrorStrings(list, u"  \r\n", false));
  EXPECT_EQ(list.Count(), 4);

  InstallErrorStrings(list);
  // An E-code missing from the table falls back to its major with minor 00, so 10000203 finds
  // 10000200. A code with neither gets the unknown-error template.
  EXPECT_EQ(ErrorTextForCode(10000203, u""), u"E dva");
  EXPECT_EQ(ErrorTextForCode(10000200, u""), u"E dva");
  EXPECT_EQ(ErrorTextForCode(10000300, u""), u"Neznámá chyba %s");
  InstallErrorStrings(TStringList());
  // With no table every code formats as the bare "%s".
  EXPECT_EQ(ErrorTextForCode(101, u"x"), u"%s");
}

TEST_F(ErrorRegistry, EmbeddedTableHoldsEveryCode) {
  // The set comparison demands exactly these codes, so an added or dropped table entry fails here
  // even when every checked text is right.
  TStringList list;
  LoadErrorStrings(list, ResourceText("ZTERRORS"), true);
  std::set<int> expected = {2, 5};  // 1 and 4 stay empty
  for (int c = 101; c <= 167; ++c) expected.insert(c);
  for (int c = 601; c <= 616; ++c) expected.insert(c);
  for (int c = 651; c <= 663; ++c) expected.insert(c);
  for (int c = 701; c <= 708; ++c) expected.insert(c);
  expected.insert(801);
  expected.insert(802);
  std::set<int> found;
  for (int i = 0; i < list.Count(); ++i) found.insert(StrToInt(list.Names(i)));
  EXPECT_EQ(found, expected);

  struct Row { int code; String text; } rows[] = {
      {2, u"Chyba:%s"},
      {5, u"Neznámá chyba %s"},
      {101, u"Chyba aplikace"},
      {103, u"Soubor %s nebyl nalezen"},
      {104, u"Přerušeno uživatelem"},
      {108, u"Soubor %s nelze vymazat"},
      {112, u"Nelze spustit službu %s"},
      {113, u"Nelze zastavit službu %s"},
      {117, u"Chyba Timeout při čekání na aplikaci %s"},
      {124, u"Aplikace byla ukončena"},
      {141, u"Nepodporovaná funkce"},
      {153, u"Nelze ovládat službu %s"},
      {155, u"Nelze spustit proces %s"},
      {801, u"Spojení bylo ukončeno"},
      {802, u"Chyba čtení, čas vypršel"},
  };
  for (const auto& r : rows) EXPECT_EQ(ErrorTextForCode(r.code, u""), r.text) << r.code;
  // These entries store the two characters \r\n literally, and ErrorTextForCode returns real line
  // breaks for them.
  for (int code : {146, 158, 663}) {
    EXPECT_NE(list.Values(IntToStr(code)).find(u"\\r\\n"), String::npos) << code;
    EXPECT_NE(ErrorTextForCode(code, u"").find(u"\r\n"), String::npos) << code;
  }
}

TEST_F(ErrorRegistry, MessagesFromTemplates) {
  // When text is given, the template is extended with " %s %s" and the text is split at \x1E
  // across the placeholders. "a.txt\x1Edetail" fills two of them and leaves one trailing space,
  // while a single part leaves two. Codes -1, 0 and 1 return the text unchanged, as does the third
  // case, and text equal to the template is not repeated.
  struct Case { int32_t code; String text; String message; } cases[] = {
      {103, u"", u"Soubor  nebyl nalezen"},
      {103, u"C:\\a.txt", u"Soubor C:\\a.txt nebyl nalezen  "},
      {103, u"soubor X chybí", u"soubor X chybí"},
      {103, u"a.txt\x1E" u"detail", u"Soubor a.txt nebyl nalezen detail "},
      {1, u"jen text", u"jen text"},
      {0, u"jen text", u"jen text"},
      {-1, u"služba", u"služba"},
      {101, u"", u"Chyba aplikace"},
      {101, u"Chyba aplikace", u"Chyba aplikace"},
      {101, u"pád", u"Chyba aplikace pád "},
      {2, u"disk", u"Chyba:disk  "},
      {999, u"text", u"text  "},
      {999, u"", u"Neznámá chyba "},
      {801, u"", u"Spojení bylo ukončeno"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatErrorMessage(c.code, c.text), c.message) << c.code;
  // A template that does not format is returned with its extension.
  EXPECT_EQ(FillErrorTemplate(50, u"100 %d", u"x"), u"100 %d %s %s");
}

TEST_F(ErrorRegistry, DisplayAndResultTexts) {
  // Code 0 gives "OK" with the prefix on and nothing without it, and information codes such as 800
  // get no code bracket. '#' and '$' in the text become $23 and $24, so the result string's '#'
  // separator stays unambiguous. Trailing blanks are cut while leading ones stay.
  struct Case { int32_t code; String text; bool fill, prefix; String result; } cases[] = {
      {0, u"cokoli", true, true, u"OK"},
      {0, u"cokoli", true, false, u""},
      {101, u"", true, true, u"ERR#[101]:Chyba aplikace"},
      {101, u"", true, false, u"[101]:Chyba aplikace"},
      {103, u"a.txt", true, true, u"ERR#[103]:Soubor a.txt nebyl nalezen"},
      {103, u"a.txt", false, true, u"ERR#[103]:a.txt"},
      {800, u"hotovo", false, true, u"ERR#hotovo"},
      {800, u"", false, true, u"ERR"},
      {5, u"a#b$c", false, true, u"ERR#[5]:a$23b$24c"},
      {10000102, u" x ", false, true, u"ERR#[E001.02]: x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorResultText(c.code, c.text, c.fill, c.prefix), c.result) << c.code << " " << U8(c.text);
}

TEST_F(ErrorRegistry, Exceptions) {
  TObject sender;
  try {
    // ExceptionZTError is caught as ExceptionZTErrorRaw, so it derives from it. Only the former
    // builds its message from the table; the raw one keeps the text as given.
    throw ExceptionZTError(&sender, 103, u"a.txt");
  } catch (const ExceptionZTErrorRaw& e) {
    EXPECT_EQ(e.ErrCode, 103);
    EXPECT_EQ(e.ExceptionSender, &sender);
    EXPECT_EQ(e.Message(), u"Soubor a.txt nebyl nalezen  ");
    EXPECT_EQ(e.ClassName(), u"ExceptionZTError");
  }
  ExceptionZTErrorRaw raw(nullptr, 103, u"a.txt");
  EXPECT_EQ(raw.Message(), u"a.txt");
  ExceptionZTAborted aborted(&sender, u"stop");
  EXPECT_EQ(aborted.Message(), u"stop");
  EXPECT_EQ(aborted.ClassName(), u"ExceptionZTAborted");
  EXPECT_EQ(ExceptionHandleErr(u"m").ClassName(), u"ExceptionHandleErr");
  EXPECT_EQ(LangDoneOK(), u"Dokončeno OK");
}

}  // namespace
