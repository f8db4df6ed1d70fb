/*
 * Tests TErr, the accumulator that collects error and information codes with their texts, reports
 * them through the process-wide message callback and then clears them. The ErrAccumulator fixture
 * installs Record as that callback, so reports land in the shared Calls vector, and installs a
 * small table of five texts. TearDown removes both because both are global. The cases cover
 * adding, handling, logging, result strings, exceptions, backup and restore, and the parsers for
 * ERR#/OK result strings.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ZTErrors.h"
#include "ZTLastError.h"
#include "ZTOSUtils.h"

using namespace zt;

namespace {

// One callback invocation, as passed to Record.
struct Call {
  TObject* sender;
  uint8_t kind;
  int32_t code;
  String text;
};

std::vector<Call>& Calls() {
  // A function-local static shared by every test; the fixture and some loops clear it before use.
  static std::vector<Call> calls;
  return calls;
}

void Record(TObject* sender, uint8_t kind, int32_t code, const String& text) {
  Calls().push_back({sender, kind, code, text});
}

// Installs a recording callback and a small error table for each test.
class ErrAccumulator : public ::testing::Test {
 protected:
  void SetUp() override {
    Calls().clear();
    // Record replaces any earlier callback, so reports in these tests land in Calls.
    SetErrMsgProc(&Record);
    TStringList list;
    LoadErrorStrings(list,
                     u"101=Chyba aplikace\r\n103=Soubor %s nebyl nalezen\r\n104=Přerušeno uživatelem\r\n"
                     u"141=Nepodporovaná funkce\r\n801=Spojení bylo ukončeno\r\n",
                     true);
    InstallErrorStrings(list);
  }
  void TearDown() override {
    SetErrMsgProc(nullptr);
    InstallErrorStrings(TStringList());
  }
};

TEST_F(ErrAccumulator, ReportsFirstCodeWithLastMessageAndClears) {
  // The handled report carries the first error code but the text of the last entry, with
  // HandleError's prefix in front. Handling clears the current errors, while the general counters
  // keep both adds and the first and last codes.
  TErr err({ecoAssignMsg});
  err.AddError(101, u"");
  err.AddError(103, u"a.txt");
  EXPECT_EQ(err.FullETextNoCode(), u"Chyba aplikace\r\nSoubor a.txt nebyl nalezen  ");
  EXPECT_EQ(err.FullETextWithCode(), u"[101]:Chyba aplikace\r\n[103]:Soubor a.txt nebyl nalezen  ");
  err.HandleError(u"P:");
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].kind, ErrMsgKindHandled);
  EXPECT_EQ(Calls()[0].code, 101);
  EXPECT_EQ(Calls()[0].sender, nullptr);
  EXPECT_EQ(Calls()[0].text, u"P:Soubor a.txt nebyl nalezen  ");
  EXPECT_EQ(err.XLastError(), 0);
  EXPECT_EQ(err.AddCounter(), 0);
  EXPECT_EQ(err.AddCounterGeneral(), 2);
  EXPECT_EQ(err.GeneralErrorFirst(), 101);
  EXPECT_EQ(err.GeneralErrorLast(), 103);
}

TEST_F(ErrAccumulator, ReportKindFollowsWhatWasAdded) {
  // Information alone reports as Info with code 0. Once an error is present the kind is Handled
  // and the code is the first error, but the text is that of the last entry added, even when that
  // entry is information (fourth case).
  struct Case {
    std::vector<std::pair<int32_t, String>> adds;
    uint8_t kind;
    int32_t code;
    String text;
  } cases[] = {
      {{{801, u"konec"}}, ErrMsgKindInfo, 0, u"Spojení bylo ukončeno konec "},
      {{{800, u"info"}, {103, u"a.txt"}}, ErrMsgKindHandled, 103, u"Soubor a.txt nebyl nalezen  "},
      {{{800, u"info"}, {103, u"a.txt"}, {101, u""}}, ErrMsgKindHandled, 103, u"Chyba aplikace"},
      {{{103, u"a.txt"}, {800, u"info"}}, ErrMsgKindHandled, 103, u"info  "},
      {{{-1, u"služba"}}, ErrMsgKindInfo, 0, u"služba"},
  };
  for (const auto& c : cases) {
    Calls().clear();
    TErr err({ecoAssignMsg});
    for (const auto& a : c.adds) err.AddError(a.first, a.second);
    err.HandleError();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].kind, c.kind);
    EXPECT_EQ(Calls()[0].code, c.code);
    EXPECT_EQ(Calls()[0].text, c.text);
  }
}

TEST_F(ErrAccumulator, DisabledHandlingNeitherReportsNorClears) {
  TErr err({ecoAssignMsg});
  err.AddError(101, u"");
  // Disable and enable nest as a counter: two disables and one enable still leave handling off, so
  // the error stays.
  err.DisableHandleClearError();
  err.DisableHandleClearError();
  err.EnableHandleClearError();
  err.HandleError();
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(err.XLastError(), 101);
  err.EnableHandleClearError();
  err.EnableHandleClearError();  // never below 0
  err.HandleError();
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_EQ(err.XLastError(), 0);
}

TEST_F(ErrAccumulator, InformationCountsButIsNoError) {
  // Code 800 is information: AddCounter counts it, ErrCounter does not, and its text gets no code
  // prefix.
  TErr err;
  err.AddError(800, u"jen informace");
  EXPECT_EQ(err.AddCounter(), 1);
  EXPECT_EQ(err.ErrCounter(), 0);
  EXPECT_EQ(err.LastETextWithCode(), u"jen informace");
  EXPECT_TRUE(err.IsInfo());
  EXPECT_TRUE(err.NoError());
  EXPECT_FALSE(err.IsError());
  EXPECT_TRUE(err.IsSomeErrOrInfoSet());
}

TEST_F(ErrAccumulator, CodePrefixOnlyAboveNine) {
  TErr err;
  // Codes 5 and 10 are not in the fixture's table, so the text is placed with two empty extra
  // parts, leaving two trailing spaces. Only 10 gets the [10]: prefix.
  err.AddError(5, u"x");
  EXPECT_EQ(err.LastETextWithCode(), u"x  ");
  err.AddError(10, u"x");
  EXPECT_EQ(err.LastETextWithCode(), u"[10]:x  ");
}

TEST_F(ErrAccumulator, LogsAddedErrorsAsOneLine) {
  // With ecoAssignLog each add is logged at once as one line, with both CRLF and <BR /> turned
  // into '|'. The add with two trailing false arguments logs nothing, and a TErr without options
  // never logs.
  TErr err({ecoAssignLog});
  TObject sender;
  err.AddError(&sender, 103, u"a\r\nb<BR />c");
  err.AddError(&sender, 101, u"", false, false);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].kind, ErrMsgKindLog);
  EXPECT_EQ(Calls()[0].sender, &sender);
  EXPECT_EQ(Calls()[0].code, 103);
  EXPECT_EQ(Calls()[0].text, u"Soubor a|b|c nebyl nalezen  ");
  TErr quiet;
  quiet.AddError(101, u"");
  EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(ErrAccumulator, RepeatedErrorOnlyCounts) {
  TErr err;
  int adds = 0;
  // OnAfterAddError fires only for a new entry. The second 103 differs from the first only in
  // letter case, so it just raises both counters and the first text is kept.
  err.OnAfterAddError = [&](TErr*) { ++adds; };
  err.AddErrorNew(nullptr, 103, u"A.TXT");
  err.AddErrorNew(nullptr, 103, u"a.txt");
  EXPECT_EQ(adds, 1);
  EXPECT_EQ(err.AddCounter(), 2);
  EXPECT_EQ(err.ErrCounter(), 2);
  EXPECT_EQ(err.XLastErrorExtraText(), u"A.TXT");
  err.AddErrorNew(nullptr, 103, u"b.txt");
  EXPECT_EQ(adds, 2);
}

TEST_F(ErrAccumulator, ResultStringsWithDefaultCode) {
  TErr empty;
  // With nothing added, the default code 104 and its table text fill the result. Information alone
  // also gives way to the default code, and eaClearError empties the accumulator afterwards.
  EXPECT_EQ(empty.GetResultParEx(eaNothing, 104, u"", true, true), u"ERR#[104]:Přerušeno uživatelem");
  TErr info;
  info.AddError(800, u"info");
  EXPECT_EQ(info.GetResultParEx(eaClearError, 104, u"stop", false, true), u"ERR#[104]:Přerušeno uživatelem stop");
  EXPECT_EQ(info.XLastError(), 0);
  TErr ok;
  EXPECT_EQ(ok.GetResultPar(), u"OK");
  EXPECT_EQ(ok.GetResultTextOnlyEx(eaNothing, 0, u""), u"");
  TErr bad;
  bad.AddError(103, u"a#b");
  EXPECT_EQ(bad.GetResultPar(), u"ERR#[103]:Soubor a$23b nebyl nalezen");
}

TEST_F(ErrAccumulator, ExceptionsBecomeErrors) {
  TErr err;
  TObject sender;
  // ExceptionZTError keeps its code and sender, and ExceptionZTAborted maps to 104. Any other
  // exception becomes 101 with the extra text "<prefix>:<class> <message>"; a raw ZT exception is
  // rendered the same way, and with the blank prefix no colon appears.
  err.AddErrorException(ExceptionZTError(&sender, 103, u"a.txt"), u"");
  EXPECT_EQ(err.XLastError(), 103);
  EXPECT_EQ(err.XLastErrSender(), &sender);
  err.AddErrorException(ExceptionZTAborted(&sender, u"stop"), u"");
  EXPECT_EQ(err.XLastError(), 104);
  err.AddErrorException(EConvertError(u"bad"), u"Načtení");
  EXPECT_EQ(err.XLastError(), 101);
  EXPECT_EQ(err.XLastErrorExtraText(), u"Načtení:EConvertError bad");
  err.AddErrorException(ExceptionZTErrorRaw(nullptr, 7, u"raw"), u" ");
  EXPECT_EQ(err.XLastErrorExtraText(), u" ExceptionZTErrorRaw raw");
}

TEST_F(ErrAccumulator, HandleRaisesWithException) {
  TErr err({ecoAssignMsg});
  // With eoException, HandleError reports, clears and then throws ExceptionHandleErr; with only
  // information added it does not throw.
  err.SetErrOptions({eoException});
  err.AddError(101, u"");
  EXPECT_THROW(err.HandleError(), ExceptionHandleErr);
  EXPECT_EQ(err.XLastError(), 0);
  EXPECT_EQ(Calls().size(), 1u);
  err.AddError(800, u"i");
  EXPECT_NO_THROW(err.HandleError());
}

TEST_F(ErrAccumulator, HandleFromInsideTheCallbackReturns) {
  // Static so that the captureless lambda below can reach the accumulator.
  static TErr* shared = nullptr;
  TErr err({ecoAssignMsg});
  shared = &err;
  SetErrMsgProc([](TObject*, uint8_t, int32_t, const String&) {
    shared->AddError(103, u"inner");
    shared->HandleError();  // re-entered: returns at once
    Calls().push_back({nullptr, 9, 0, u""});
  });
  err.AddError(101, u"");
  // The callback runs once: the inner HandleError returns without reporting. The outer call clears
  // afterwards, so even the 103 added inside the callback is gone.
  err.HandleError();
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_EQ(err.XLastError(), 0);
}

TEST_F(ErrAccumulator, OkOrError) {
  TErr err({ecoAssignMsg});
  // With nothing added, the report is the LangDoneOK text and the accumulator itself is the
  // sender.
  err.HandleErrorOrOK();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].text, u"Dokončeno OK");
  EXPECT_EQ(Calls()[0].sender, &err);
  err.AddError(101, u"");
  err.HandleErrorOrOK(u"hotovo");
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[1].kind, ErrMsgKindHandled);
}

TEST_F(ErrAccumulator, SetErrorStyles) {
  TErr err({ecoAssignMsg, ecoAssignLog});
  // Each message style reports once: sesMsgErrorInfo as an error with code 1, sesMsgInfo as
  // information with code 0. XLastError is still 0 after sesNone, which shows that none of these
  // styles added anything; only sesAddError adds.
  struct Case { TSetErrorStyle style; uint8_t kind; int32_t code; } cases[] = {
      {sesMsgError, ErrMsgKindError, 103}, {sesMsgErrorInfo, ErrMsgKindError, 1},
      {sesMsgInfo, ErrMsgKindInfo, 0},     {sesLogOnly, ErrMsgKindLog, 103},
  };
  for (const auto& c : cases) {
    Calls().clear();
    err.SetErrorTyp(c.style, nullptr, 103, u"t\nu");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].kind, c.kind);
    EXPECT_EQ(Calls()[0].code, c.code);
  }
  Calls().clear();
  err.SetErrorTyp(sesNone, nullptr, 103, u"x");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(err.XLastError(), 0);
  err.SetErrorTyp(sesAddError, nullptr, 103, u"x");
  EXPECT_EQ(err.XLastError(), 103);
}

TEST_F(ErrAccumulator, BackupAndRestore) {
  TErr err;
  err.AddError(101, u"");
  err.AddError(103, u"a");
  TErrBackupData d;
  // The backup clears the current errors but not the general ones. The first flag of RestoreError
  // decides whether the general values come back, as the two restores show.
  err.BackupError(d, true, true);
  EXPECT_EQ(err.XLastError(), 0);
  err.ClearGeneralError();
  EXPECT_EQ(err.GeneralErrorFirst(), 0);
  err.RestoreError(d, false, true);
  EXPECT_EQ(err.XLastError(), 103);
  EXPECT_EQ(err.XFirstError(), 101);
  EXPECT_EQ(err.GeneralErrorFirst(), 0);
  err.RestoreError(d, true, true);
  EXPECT_EQ(err.GeneralErrorFirst(), 101);
}

TEST_F(ErrAccumulator, AddErrorOrRaiseWithoutAccumulator) {
  // Without an accumulator the error is thrown as ExceptionZTError; with one it is added instead.
  EXPECT_THROW(AddErrorOrRaise(nullptr, nullptr, 103, u"a"), ExceptionZTError);
  TErr err;
  AddErrorOrRaise(&err, nullptr, 103, u"a");
  EXPECT_EQ(err.XLastError(), 103);
  EXPECT_THROW(err.RaiseLastError(), ExceptionZTError);
}

TEST_F(ErrAccumulator, ErrorFromResultString) {
  TErr err;
  // Only a result string with a numeric [code] is taken. ERR# without a code and OK add nothing
  // and return false.
  EXPECT_TRUE(err.AddErrorFromResultPar(u"ERR#[103]:a.txt"));
  EXPECT_EQ(err.XLastError(), 103);
  EXPECT_EQ(err.XLastErrorExtraText(), u"a.txt");
  EXPECT_FALSE(err.AddErrorFromResultPar(u"ERR#bez kódu"));
  EXPECT_FALSE(err.AddErrorFromResultPar(u"OK"));
}

TEST_F(ErrAccumulator, PendingOsErrorIsTakenOnce) {
  TErr err;
  // With no pending OS error nothing is added unless the flag asks for it, and then the given
  // fallback text follows the caption. A pending error 2 adds code 106 with the OS text for 2 and
  // resets the pending value to 0, so it is taken once.
  SetLastError(0);
  err.AddGetLastError(nullptr, 106, u"Otevření");
  EXPECT_EQ(err.AddCounter(), 0);
  err.AddGetLastError(nullptr, 106, u"Otevření", true, u"bez chyby");
  EXPECT_EQ(err.XLastErrorExtraText(), u"Otevření bez chyby");
  SetLastError(2);
  err.AddGetLastError(nullptr, 106, u"Otevření");
  EXPECT_EQ(err.XLastError(), 106);
  EXPECT_EQ(err.XLastErrorExtraText(), u"Otevření " + OsErrorText(2));
  EXPECT_EQ(GetLastError(), 0u);
  err.AddErrorAborted(u"stop");
  EXPECT_EQ(err.XLastError(), 104);
  err.AddErrorNotSupported(u"");
  EXPECT_EQ(err.XLastError(), 141);
  TErr other;
  other.AddLastErrorFromErr(err);
  EXPECT_EQ(other.XLastError(), 141);
}

TEST(ResultStrings, Parsers) {
  // The checks ignore case and leading blanks. The text is the part between the first and second
  // '#', with $23 decoded and trimmed when asked. An E-form code is not numeric, so the default 5
  // comes back, and a non-error string gives code 0.
  EXPECT_TRUE(ResultParIsOK(u" ok #x"));
  EXPECT_FALSE(ResultParIsOK(u"ERR#x"));
  EXPECT_TRUE(ResultParIsERR(u"err"));
  EXPECT_EQ(ResultParGetText(u"ERR# a$23b #c", true), u"a#b");
  EXPECT_EQ(ResultParGetText(u"ERR# a$23b #c", false), u" a#b ");
  EXPECT_EQ(ResultParGetErrTextDef(u"ERR#", u"prázdné", u"ne"), u"prázdné");
  EXPECT_EQ(ResultParGetErrTextDef(u"OK#x", u"prázdné", u"ne"), u"ne");
  EXPECT_EQ(ResultParGetErrCodeDef(u"ERR#[103]:x", 5), 103);
  EXPECT_EQ(ResultParGetErrCodeDef(u"ERR#[E001.02]:x", 5), 5);
  EXPECT_EQ(ResultParGetErrCodeDef(u"OK", 5), 0);
  EXPECT_TRUE(IsSystemErrorText(u" system error! [7] x"));
}

TEST(ResultStrings, Split) {
  // The code is the digits after the first '[', and the text runs from after "]:" to the next
  // "]:". The system form keeps the space after [7]. A string that is no error returns false and
  // empties both outputs, which start as "?".
  struct Case { String s; bool ok; String code, text; } cases[] = {
      {u" SYSTEM ERROR! [7] Chyba disku", true, u"7", u" Chyba disku"},
      {u"ERR#[103]:Soubor$23x", true, u"103", u"Soubor#x"},
      {u"ERR#[103]:a]:b", true, u"103", u"a"},
      {u"ERR#x[12[13]:t", true, u"12", u"t"},
      {u"ERR#jen text", true, u"", u"jen text"},
      {u"OK#[1]:x", false, u"", u""},
  };
  for (const auto& c : cases) {
    String code = u"?", text = u"?";
    EXPECT_EQ(ResultParSplitError(c.s, code, text), c.ok) << U8(c.s);
    EXPECT_EQ(code, c.code) << U8(c.s);
    EXPECT_EQ(text, c.text) << U8(c.s);
  }
}

}  // namespace
