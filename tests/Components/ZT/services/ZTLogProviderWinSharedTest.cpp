/*
 * Checks that the shared-memory log provider copies only service messages (code -1) and errors
 * (code 100 here) into a shared page. Page reads that page back under the name ServiceMgrLog and
 * the ID SMIDTestChannel. The fixture points the kernel-object folders into a temporary directory,
 * attaches the provider to a fresh hub marked initialized, and sets the ID. TearDown detaches the
 * provider and clears the folders.
 */
#include <gtest/gtest.h>

#include "Win.ZTWinUtils.h"
#include "ZTClassesBase.h"
#include "ZTLog.Provider.WinShared.h"
#include "ZTLogBase.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

class SharedLogChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    SetKernelObjectFolders(S(tmp.dir() + "local"), S(tmp.dir() + "global"));
    hub = MakeObj<TLogZTBase>();
    hub->LogProviderAdd(&provider, false);
    hub->SetLogInitInitialized(true);
    provider.SetServiceInfoSharedMemID(u"SMIDTestChannel");
  }
  void TearDown() override {
    hub->LogProviderRemove(&provider);
    SetKernelObjectFolders(u"", u"");
  }
  String Page() {
    String v;
    AppSharedMemReadValue(u"ServiceMgrLog", v, u"SMIDTestChannel");
    return v;
  }
  test::TempDir tmp;
  TLogProviderWinShared provider;
  std::unique_ptr<TLogZTBase> hub;
};

}  // namespace

TEST_F(SharedLogChannel, ServiceMessagesAndErrorsOnly) {
  hub->Log(nullptr, -1, u"Služba spuštěna");
  EXPECT_EQ(Page(), u"Služba spuštěna");
  hub->Log(nullptr, 0, u"ordinary line");
  hub->Log(nullptr, 1, u"information");
  EXPECT_EQ(Page(), u"Služba spuštěna");
  hub->LogProcBaseVars(9, nullptr, 100, u"verbose error", {});
  EXPECT_EQ(Page(), u"Služba spuštěna");
}

TEST_F(SharedLogChannel, BreakTagsBecomeLineBreaksAndErrorsJoin) {
  hub->Log(nullptr, -1, u"Nepodařilo se spustit server<br/>Služba bude zastavena ");
  EXPECT_EQ(Page(), u"Nepodařilo se spustit server\r\nSlužba bude zastavena");
  // The first error stands alone even right after a service message.
  hub->Log(nullptr, 100, u"A");
  EXPECT_EQ(Page(), u"A");
  hub->Log(nullptr, 100, u"B");
  EXPECT_EQ(Page(), u"B\r\nPředchozí:A");
  hub->Log(nullptr, -1, u"message");
  // A service message in between does not reset the remembered error, so C is joined with B.
  hub->Log(nullptr, 100, u"C");
  EXPECT_EQ(Page(), u"C\r\nPředchozí:B");
}

TEST_F(SharedLogChannel, NoIdWritesNothingButRemembers) {
  // With an empty ID nothing is written, yet the error is kept and shows as the previous one once
  // the ID is set again.
  provider.SetServiceInfoSharedMemID(u"");
  hub->Log(nullptr, 100, u"first");
  provider.SetServiceInfoSharedMemID(u"SMIDTestChannel");
  hub->Log(nullptr, 100, u"second");
  EXPECT_EQ(Page(), u"second\r\nPředchozí:first");
}
