/*
 * Tests THTTPServerZTBase's admission and dispatch without any transport. TestHttpServer stubs the
 * transport overrides, exposes the protected checks and lets a test set the client count.
 * CheckNewRequest returns 0 to admit or the HTTP refusal code. CheckBearerAuth compares a token
 * with keys stored in AuthKeys_BearerEnc. DoCommand checks the ClientKey header against
 * AllowedClientKeysEnc before calling the OnCommand handler, on the main thread when
 * shoSynchronizedEvent is set. Keys are stored as plain text, while tokens and header values are
 * passed through EncodeTextFixedKey, and the global compat_zt22a is set per case and cleared
 * after.
 */
#include "ZTHttpBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ZTCompatibility.h"
#include "ZTEncDec.h"
#include "ZTMainThread.h"

namespace zt {
namespace {

// The admission and dispatch of the base without a transport.
class TestHttpServer : public THTTPServerZTBase {
 public:
  // Built with a null argument; none of the tests here needs what it would supply.
  TestHttpServer() : THTTPServerZTBase(nullptr) {}
  using THTTPServerZTBase::CheckBearerAuth;
  using THTTPServerZTBase::CheckNewRequest;
  using THTTPServerZTBase::DoCommand;
  // Returned by GetClientCount, so it is the count that the client limit is compared with.
  int clients = 0;

 protected:
  void ResetBindings(bool) override {}
  void SetActiveImpl(bool, bool) override {}
  bool GetActiveImpl() override { return false; }
  int GetClientCount() override { return clients; }
};

TEST(HttpServerBase, Defaults) {
  TestHttpServer s;
  EXPECT_TRUE(s.ServerHTTPOptions.Empty());
  EXPECT_EQ(s.AcceptRequestMethods, RESTRequestMethodsAll);
  // -1 is the default limit; the Open case shows it admits 50 clients.
  EXPECT_EQ(s.MaxClientsCount(), -1);
  EXPECT_TRUE(s.AuthKeys_BearerEnc().IsEmpty());
  EXPECT_TRUE(s.AllowedClientKeysEnc().IsEmpty());
}

struct AdmissionCase {
  const char* name;
  bool paused;
  int limit;
  int clients;
  bool authOption;
  bool authenticated;
  bool zt22a;
  int expected;
};

class Admission : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(Admission, RefusalCodeInOrder) {
  const auto& c = GetParam();
  // The global switch is set before the server is built and cleared at the end, so later tests see
  // it off.
  compat_zt22a = c.zt22a;
  TestHttpServer s;
  s.SetMaxClients(c.limit);
  s.clients = c.clients;
  if (c.paused) s.DisableNewConnections();
  if (c.authOption) s.ServerHTTPOptions.Include(shoAuthentificate);
  EXPECT_EQ(s.CheckNewRequest(c.authenticated), c.expected);
  compat_zt22a = false;
}

// Checks run in order: a pause answers 503 even where the limit or authentication would refuse,
// and the limit's 429 comes before the 401. A count equal to the limit is admitted and one more is
// refused. A limit of 0 refuses everyone unless compat_zt22a is set, under which 0 means no limit
// while positive limits still hold.
INSTANTIATE_TEST_SUITE_P(
    Table, Admission,
    ::testing::Values(AdmissionCase{"Open", false, -1, 50, false, false, false, 0},
                      AdmissionCase{"Paused", true, -1, 1, true, false, false, 503},
                      AdmissionCase{"PausedBeforeLimit", true, 1, 5, false, false, false, 503},
                      AdmissionCase{"AtLimit", false, 2, 2, false, false, false, 0},
                      AdmissionCase{"OverLimit", false, 2, 3, false, false, false, 429},
                      AdmissionCase{"LimitBeforeAuth", false, 2, 3, true, false, false, 429},
                      AdmissionCase{"ZeroLimitInForce", false, 0, 1, false, false, false, 429},
                      AdmissionCase{"ZeroLimitOffWithSwitch", false, 0, 1, false, false, true, 0},
                      AdmissionCase{"PositiveLimitWithSwitch", false, 1, 2, false, false, true, 429},
                      AdmissionCase{"NotAuthenticated", false, -1, 1, true, false, false, 401},
                      AdmissionCase{"Authenticated", false, -1, 1, true, true, false, 0},
                      AdmissionCase{"AuthIgnoredWithoutOption", false, -1, 1, false, false, false, 0}),
    [](const auto& i) { return std::string(i.param.name); });

// Pauses nest: two DisableNewConnections calls need two EnableNewConnections calls before requests
// are admitted again.
TEST(HttpServerBase, ResumedAfterEveryPauseEnds) {
  TestHttpServer s;
  s.DisableNewConnections();
  s.DisableNewConnections();
  s.EnableNewConnections();
  EXPECT_EQ(s.CheckNewRequest(true), 503);
  s.EnableNewConnections();
  EXPECT_EQ(s.CheckNewRequest(true), 0);
}

struct BearerCase {
  const char* name;
  const char16_t* scheme;
  String token;
  bool accepted;
};

class BearerAdmission : public ::testing::TestWithParam<BearerCase> {};

TEST_P(BearerAdmission, SchemeExactKeyIgnoringCase) {
  TestHttpServer s;
  // Two keys are stored, so a match against either one admits the request.
  s.AuthKeys_BearerEnc().Add(u"Secret-Key");
  s.AuthKeys_BearerEnc().Add(u"other");
  EXPECT_EQ(s.CheckBearerAuth(GetParam().scheme, GetParam().token), GetParam().accepted);
}

// The scheme must be exactly "Bearer", while the decoded key matches regardless of case; a token
// sent without encoding is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, BearerAdmission,
    ::testing::Values(BearerCase{"Exact", u"Bearer", EncodeTextFixedKey(u"Secret-Key"), true},
                      BearerCase{"OtherCase", u"Bearer", EncodeTextFixedKey(u"SECRET-key"), true},
                      BearerCase{"SecondKey", u"Bearer", EncodeTextFixedKey(u"OTHER"), true},
                      BearerCase{"SchemeLower", u"bearer", EncodeTextFixedKey(u"Secret-Key"), false},
                      BearerCase{"Basic", u"Basic", EncodeTextFixedKey(u"Secret-Key"), false},
                      BearerCase{"Unscrambled", u"Bearer", u"Secret-Key", false},
                      BearerCase{"WrongKey", u"Bearer", EncodeTextFixedKey(u"Secret-Kez"), false},
                      BearerCase{"Empty", u"Bearer", u"", false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(HttpServerBase, EmptyKeyEntryNeverMatchesAnUndecodableToken) {
  TestHttpServer s;
  // Even with an empty key stored, neither an undecodable token nor an empty one is accepted.
  s.AuthKeys_BearerEnc().Add(u"");
  EXPECT_FALSE(s.CheckBearerAuth(u"Bearer", u"garbage!"));
  EXPECT_FALSE(s.CheckBearerAuth(u"Bearer", u""));
}

struct ClientKeyCase {
  const char* name;
  String header;  // empty: no header
  bool passed;
};

class ClientKeyAdmission : public ::testing::TestWithParam<ClientKeyCase> {};

TEST_P(ClientKeyAdmission, HeaderUnscrambledAndCompared) {
  TestHttpServer s;
  s.AllowedClientKeysEnc().Add(u"BoardKey");
  int calls = 0;
  // The handler counts its calls and sets 204, so a passed check is visible in both the count and
  // the code.
  s.SetOnCommand([&](TIdContext*, TUriDataZTServer& r) {
    ++calls;
    r.ResponseCode = 204;
  });
  TUriDataZTServer r;
  // The Host entry gives the request a header besides ClientKey, so lookup has to find the right
  // one.
  r.RequestHeaders().Add(u"Host=x");
  if (!GetParam().header.empty()) r.RequestHeaders().Add(GetParam().header);
  s.DoCommand(nullptr, r);
  EXPECT_EQ(calls, GetParam().passed ? 1 : 0);
  EXPECT_EQ(r.ResponseCode, GetParam().passed ? 204 : 401);
}

// The header name matches regardless of case; a refused or missing key sets 401 without calling
// the handler.
INSTANTIATE_TEST_SUITE_P(
    Table, ClientKeyAdmission,
    ::testing::Values(ClientKeyCase{"Missing", u"", false},
                      ClientKeyCase{"Scrambled", u"ClientKey=" + EncodeTextFixedKey(u"BoardKey"), true},
                      ClientKeyCase{"ScrambledUpper", u"ClientKey=" + EncodeTextFixedKey(u"BOARDKEY"), true},
                      ClientKeyCase{"ScrambledLower", u"ClientKey=" + EncodeTextFixedKey(u"boardkey"), true},
                      ClientKeyCase{"HeaderNameCase", u"clientkey=" + EncodeTextFixedKey(u"BoardKey"), true},
                      ClientKeyCase{"Plain", u"ClientKey=BoardKey", false},
                      ClientKeyCase{"Wrong", u"ClientKey=" + EncodeTextFixedKey(u"BoardKez"), false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(HttpServerBase, NoClientKeysNoHandlerLeavesRecordAlone) {
  TestHttpServer s;
  TUriDataZTServer r;
  s.DoCommand(nullptr, r);
  // With no client keys and no handler, DoCommand leaves the record untouched, so the code stays
  // 0.
  EXPECT_EQ(r.ResponseCode, 0);
}

TEST(HttpServerBase, HandlerExceptionPassesOn) {
  TestHttpServer s;
  s.SetOnCommand([](TIdContext*, TUriDataZTServer&) { throw Exception(u"boom"); });
  TUriDataZTServer r;
  // DoCommand does not catch the handler's exception.
  EXPECT_THROW(s.DoCommand(nullptr, r), Exception);
}

TEST(HttpServerBase, SynchronizedEventRunsOnMainThreadWhileCallerWaits) {
  // Marks the test thread as the main thread that CheckSynchronize serves.
  MainThread::SetMainThread();
  TestHttpServer s;
  s.ServerHTTPOptions.Include(shoSynchronizedEvent);
  std::atomic<bool> onMain{false};
  s.SetOnCommand([&](TIdContext*, TUriDataZTServer& r) {
    onMain = MainThread::IsMainThread();
    r.ResponseData = u"done";
  });
  TUriDataZTServer r;
  // DoCommand runs on a worker thread and waits there while the main thread runs the handler, so
  // the loop below keeps calling CheckSynchronize until the worker ends; without it both would
  // wait for ever.
  auto worker = std::async(std::launch::async, [&] { s.DoCommand(nullptr, r); });
  while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) MainThread::CheckSynchronize(10);
  worker.get();
  EXPECT_TRUE(onMain);
  EXPECT_EQ(r.ResponseData, u"done");
}

TEST(HttpServerBase, SynchronizedEventExceptionReachesTheConnectionThread) {
  MainThread::SetMainThread();
  TestHttpServer s;
  s.ServerHTTPOptions.Include(shoSynchronizedEvent);
  s.SetOnCommand([](TIdContext*, TUriDataZTServer&) { throw Exception(u"boom"); });
  TUriDataZTServer r;
  auto worker = std::async(std::launch::async, [&] { s.DoCommand(nullptr, r); });
  while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) MainThread::CheckSynchronize(10);
  // The exception thrown on the main thread comes back out of the worker's DoCommand, and
  // future::get rethrows it here.
  EXPECT_THROW(worker.get(), Exception);
}

}  // namespace
}  // namespace zt
