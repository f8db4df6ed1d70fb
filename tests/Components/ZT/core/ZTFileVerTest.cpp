#include "ZTFileVer.h"

#include <gtest/gtest.h>

#include "ZTSysUtils.h"
#include "ZTTestSupport.h"
#include "ZTVersion.h"

namespace zt {
namespace {

const String kVersion = UTF8ToString(ZT_VERSION_TEXT);

TEST(ZTFileVer, RunningProgramCarriesTheProjectVersion) {
  TFileVerZT ver;
  ASSERT_TRUE(ver.VS_FIXEDFILEINFOValid());
  const auto& f = ver.VS_FIXEDFILEINFO();
  EXPECT_EQ(f.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(f.dwFileVersionMS >> 16, static_cast<uint32_t>(ZT_VERSION_MAJOR));
  EXPECT_EQ(f.dwFileVersionMS & 0xFFFF, static_cast<uint32_t>(ZT_VERSION_MINOR));
  EXPECT_EQ(f.dwFileVersionLS >> 16, static_cast<uint32_t>(ZT_VERSION_PATCH));
  EXPECT_EQ(ver.TranslationText(), u"040504E2");
  EXPECT_EQ(ver.GetLocaleInfo(1033), 1029);
  EXPECT_EQ(ver.GetFileVersInfo(u"FileVersion"), kVersion);
  EXPECT_EQ(ver.GetFileVersInfo(u"\\StringFileInfo\\040504E2\\ProductVersion", true), kVersion);
  EXPECT_EQ(ver.GetFileVersInfo(u"NoSuchValue"), u"");
}

TEST(ZTFileVer, VersionTextIsFourDecimalParts) {
  const String expected = IntToStr(ZT_VERSION_MAJOR) + u"." + IntToStr(ZT_VERSION_MINOR) + u"." +
                          IntToStr(ZT_VERSION_PATCH) + u"." + IntToStr(ZT_VERSION_BUILD);
  EXPECT_EQ(GetFileVersionText(u""), expected);
  EXPECT_EQ(GetFileVersionText(GetModuleFullName()), expected);
  EXPECT_EQ(GetProgramVersionText(), expected);
  EXPECT_EQ(GetFileVersionText(u"", true), kVersion);
  EXPECT_EQ(GetProgramLCID(0, true), 1029);
  EXPECT_EQ(GetProgramLCID(), 1029);
}

TEST(ZTFileVer, OtherFileHasNoVersion) {
  test::TempDir tmp;
  test::WriteBytes(tmp.file("plain.bin"), "abc");
  const String name = UTF8ToString(tmp.file("plain.bin"));
  TFileVerZT ver(name);
  EXPECT_FALSE(ver.VS_FIXEDFILEINFOValid());
  EXPECT_EQ(ver.VS_FIXEDFILEINFO().dwFileVersionMS, 0u);
  EXPECT_EQ(ver.GetFileVersInfo(u"FileVersion"), u"");
  EXPECT_EQ(ver.GetLocaleInfo(0), 1029);  // the user's language
  EXPECT_EQ(GetFileVersionText(name), u"");
  EXPECT_EQ(GetFileVersionText(u"/no/such/file"), u"");
}

}  // namespace
}  // namespace zt
