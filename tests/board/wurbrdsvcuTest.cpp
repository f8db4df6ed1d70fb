#include "wurbrdsvcu.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ZTLogBase.h"
#include "ZTLogCapture.h"
#include "ZTSysUtils.h"

namespace wurbrd {
namespace {

using zt::String;

class VerboseLines : public zt::test::LogCapture {
 public:
  VerboseLines() : LogCapture(zt::lftDisplay, 9) {}
};

struct ControlLineCase {
  uint32_t code;
  const char16_t* line;  // nullptr: none
};

class ServiceControlLine : public ::testing::TestWithParam<ControlLineCase> {
 protected:
  void SetUp() override {
    auto* hub = zt::GlobalLogGetOrCreate();
    hub->LogProviderAdd(&lines, false);
    hub->SetLogInitInitialized(true);
  }
  void TearDown() override { zt::GlobalLogGetOrCreate()->LogProviderRemove(&lines); }
  VerboseLines lines;
};

// Stop and shutdown also raise the process-wide terminating flag, which no
// test may raise in a shared test program; the end-to-end tests stop the
// real service instead.
TEST_P(ServiceControlLine, InterrogateIsNotLogged) {
  const auto& c = GetParam();
  LogServiceControl(c.code);
  const auto texts = lines.Texts();
  if (c.line == nullptr) {
    EXPECT_TRUE(texts.empty());
  } else {
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], c.line);
  }
  EXPECT_FALSE(zt::IsTerminationRequested());
}

INSTANTIATE_TEST_SUITE_P(Codes, ServiceControlLine,
                         ::testing::Values(ControlLineCase{SERVICE_CONTROL_INTERROGATE, nullptr},
                                           ControlLineCase{SERVICE_CONTROL_PAUSE, u"SVCCTRL 2"},
                                           ControlLineCase{SERVICE_CONTROL_CONTINUE, u"SVCCTRL 3"},
                                           ControlLineCase{128, u"SVCCTRL 128"}));

TEST(ServiceIdentity, NamesTheManagerUses) {
  EXPECT_EQ(String(WurloBoardServiceName), u"WurloBoardSrvService");
  EXPECT_EQ(String(WurloBoardServiceDisplayName), u"Quarbel Wurlo Board Server");
  EXPECT_EQ(String(MsgServerStartFailed), u"Nepodařilo se spustit server\r\nSlužba bude zastavena\r\n");
}

// Every file the program keeps is named from its path as text: a path that
// is not UTF-8 is refused before anything is written, the part that is not
// named with its bytes escaped.
TEST(ServiceProgramPath, NotUTF8IsRefused) {
  struct Case {
    std::string exe;
    const char16_t* why;  // empty: runs
  } cases[] = {
      {"/opt/Wurlo Board/WurloBoardSrvSvc", u""},
      {"/opt/caf\xC3\xA9/WurloBoardSrvSvc", u""},
      {"/opt/caf\xE9/WurloBoardSrvSvc", u"The program folder's name is not UTF-8: /opt/caf\\xe9/"},
      {"/opt/caf\xE9/Wurlo/WurloBoardSrvSvc", u"The program folder's name is not UTF-8: /opt/caf\\xe9/Wurlo/"},
      {"/opt/caf\xE9/WurloBoardSrvSvc\xE9", u"The program folder's name is not UTF-8: /opt/caf\\xe9/"},
      {"/opt/Wurlo/WurloBoardSrvSvc\xE9",
       u"The program's file name is not UTF-8: /opt/Wurlo/WurloBoardSrvSvc\\xe9"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramPathNotUTF8(c.exe), c.why) << c.exe;
}

}  // namespace
}  // namespace wurbrd
