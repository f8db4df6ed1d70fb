/*
 * Checks the state reporting and pickup dispatch of TWurBrdAppBase without any network.
 * SetAppState stores a state with a header, a public text and an error text, and calls
 * OnUpdateStatus only when one of these changes. When its log flag is set, it writes one line to
 * the global log hub on every call. PlainApp records what reaches the pickup overrides, and the
 * AppState fixture captures the hub's lines and counts the status updates.
 */
#include "wurbrdapp.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "ZTLogBase.h"
#include "ZTLogCapture.h"

namespace wurbrd {
namespace {

using zt::String;

using StateLines = zt::test::LogCapture;

class PlainApp : public TWurBrdAppBase {
 public:
  // Record every call that reaches the overrides, in order; setCounts keeps each set's item count.
  std::vector<std::pair<String, TPickupState>> changes;
  std::vector<int> setCounts;

 protected:
  void DoChangePickupState(zt::TObject*, const String& aPickupID, TPickupState aPickupState) override {
    changes.emplace_back(aPickupID, aPickupState);
  }
  void DoSetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode) override {
    setCounts.push_back(aitems.Count());
  }
};

class AppState : public ::testing::Test {
 protected:
  // The capture is added to the global hub, and the hub is marked initialized, so SetAppState's
  // lines land in lines. Each status update must name the app as sender.
  void SetUp() override {
    auto* hub = zt::GlobalLogGetOrCreate();
    hub->LogProviderAdd(&lines, false);
    hub->SetLogInitInitialized(true);
    app.OnUpdateStatus = [this](zt::TObject* sender) {
      EXPECT_EQ(sender, &app);
      ++updates;
    };
  }
  // The hub is global and outlives the fixture, so the capture must be removed before it is
  // destroyed.
  void TearDown() override { zt::GlobalLogGetOrCreate()->LogProviderRemove(&lines); }

  StateLines lines;
  PlainApp app;
  int updates = 0;
};

TEST_F(AppState, StartsNotSet) {
  EXPECT_EQ(app.RT_WurBrdAppState(), wbasNotSet);
  EXPECT_TRUE(app.RT_WurBrdAppStateHeader().empty());
  EXPECT_TRUE(app.RT_WurBrdAppStateTextPublic().empty());
  EXPECT_TRUE(app.RT_WurBrdAppStateTextError().empty());
}

struct StateCase {
  const char* name;
  TWurBrdAppState state;
  const char16_t* header;
  const char16_t* pub;
  const char16_t* err;
  const char16_t* line;
  int32_t nr;
};

class AppStateLine : public AppState, public ::testing::WithParamInterface<StateCase> {};

TEST_P(AppStateLine, LogsHeaderAndTexts) {
  const auto& c = GetParam();
  app.SetAppState(c.state, true, c.header, c.pub, c.err);
  auto got = lines.Lines();
  ASSERT_EQ(got.size(), 1u);
  // The hub may append the error table's text for the number.
  EXPECT_EQ(got[0].text.substr(0, String(c.line).size()), c.line);
  EXPECT_EQ(got[0].nr, c.nr);
  EXPECT_EQ(app.RT_WurBrdAppState(), c.state);
  EXPECT_EQ(app.RT_WurBrdAppStateHeader(), c.header);
  EXPECT_EQ(app.RT_WurBrdAppStateTextPublic(), c.pub);
  EXPECT_EQ(app.RT_WurBrdAppStateTextError(), c.err);
}

// The logged line joins header, public and error text with ", ", leaving out empty texts. OK logs
// number 0, and an error logs 4.
INSTANTIATE_TEST_SUITE_P(
    States, AppStateLine,
    ::testing::Values(StateCase{"ok", wbasOK, u"Připojen", u"", u"", u"Připojen", 0},
                      StateCase{"error", wbasError, u"Nepřipojen", u"Nepodařilo se aktivovat server", u"bind",
                                u"Nepřipojen, Nepodařilo se aktivovat server, bind", 4},
                      StateCase{"errorOnly", wbasError, u"Nepřipojen", u"", u"detail", u"Nepřipojen, detail", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A repeated identical call announces nothing, while a changed error text or a changed state each
// count once. With the log flag off, nothing is written.
TEST_F(AppState, AnnouncesOnlyChanges) {
  app.SetAppState(wbasOK, false, u"Připojen", u"", u"");
  app.SetAppState(wbasOK, false, u"Připojen", u"", u"");
  EXPECT_EQ(updates, 1);
  app.SetAppState(wbasOK, false, u"Připojen", u"", u"x");
  EXPECT_EQ(updates, 2);
  app.SetAppState(wbasError, false, u"Připojen", u"", u"x");
  EXPECT_EQ(updates, 3);
  EXPECT_TRUE(lines.Lines().empty());
}

TEST_F(AppState, SameStateIsStillLogged) {
  app.SetAppState(wbasError, true, u"Neaktivní", u"", u"");
  app.SetAppState(wbasError, true, u"Neaktivní", u"", u"");
  EXPECT_EQ(lines.Lines().size(), 2u);
  EXPECT_EQ(updates, 1);
}

TEST_F(AppState, PickupCallsReachTheOverrides) {
  app.ChangePickupState(nullptr, u"12", psReadyForPickup);
  ASSERT_EQ(app.changes.size(), 1u);
  EXPECT_EQ(app.changes[0].first, u"12");
  EXPECT_EQ(app.changes[0].second, psReadyForPickup);
  auto set = zt::MakeObj<TPickupItemSet>();
  set->AddItemSimple(u"1", psPreparing);
  app.SetPickupItems(*set, wbchmStdMode);
  app.ClearPickupItems(wbchmLocalDataOnly);
  // ClearPickupItems reaches DoSetPickupItems with an empty set, which gives counts 1 and then 0.
  EXPECT_EQ(app.setCounts, (std::vector<int>{1, 0}));
}

}  // namespace
}  // namespace wurbrd
