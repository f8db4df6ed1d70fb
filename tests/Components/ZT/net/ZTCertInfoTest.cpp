#include "ZTCertInfo.h"

#include <gtest/gtest.h>

#include "NetTestCerts.h"
#include "ZTErrors.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

using test::CertSpec;
using test::MakeCert;

TEST(ZTOpenSSLTest, LoadsOnceAndReportsVersion) {
  EXPECT_TRUE(LoadOpenSSL(true));
  EXPECT_TRUE(LoadOpenSSL(false));
  EXPECT_TRUE(OpenSSLLoaded());
  EXPECT_NE(OpenSSLVersionText().find(u"OpenSSL 3"), String::npos);
}

class CertFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  TCertData Data(const std::string& name) {
    TCertData d;
    d.filename = S(dir.file(name));
    d.certdescr = u"Test";
    return d;
  }
};

TEST_F(CertFileTest, PemWithCrtExtensionIsRead) {
  auto c = MakeCert(CertSpec{});
  test::WriteBytes(dir.file("a.crt"), c.pem);
  X509Ptr x;
  EXPECT_TRUE(LoadCertificateFile(Data("a.crt"), x));
  EXPECT_TRUE(x);
}

TEST_F(CertFileTest, DerIsRead) {
  auto c = MakeCert(CertSpec{});
  test::WriteBytes(dir.file("a.der"), test::ToDer(c));
  X509Ptr x;
  EXPECT_TRUE(LoadCertificateFile(Data("a.der"), x));
}

TEST_F(CertFileTest, Pkcs12WithPasswordIsRead) {
  auto c = MakeCert(CertSpec{});
  test::WriteBytes(dir.file("a.pfx"), test::ToP12(c, "heslo"));
  auto d = Data("a.pfx");
  d.password = u"heslo";
  X509Ptr x;
  EXPECT_TRUE(LoadCertificateFile(d, x));
}

TEST_F(CertFileTest, Pkcs12WithWrongPasswordNamesTheFailure) {
  auto c = MakeCert(CertSpec{});
  test::WriteBytes(dir.file("a.pfx"), test::ToP12(c, "heslo"));
  auto d = Data("a.pfx");
  d.password = u"spatne";
  X509Ptr x;
  try {
    LoadCertificateFile(d, x);
    FAIL();
  } catch (const EOpenSSLError& e) {
    EXPECT_EQ(e.Message().rfind(u"Test nelze načíst: ", 0), 0u) << U8(e.Message());
    EXPECT_GT(e.Message().size(), String(u"Test nelze načíst: ").size());
  }
}

TEST_F(CertFileTest, MissingAndEmptyNames) {
  X509Ptr x;
  TCertData d;
  d.certdescr = u"Test";
  try {
    LoadCertificateFile(d, x);
    FAIL();
  } catch (const EOpenSSLError& e) {
    EXPECT_EQ(e.Message(), u"Test: Prázdná data");
  }
  d = Data("none.pem");
  try {
    LoadCertificateFile(d, x);
    FAIL();
  } catch (const EOpenSSLError& e) {
    EXPECT_EQ(e.Message(), u"Test: nelze otevřít " + d.filename);
  }
}

TEST_F(CertFileTest, ExpiredCertificateRefusedWhenAsked) {
  CertSpec s;
  s.fromSecs = -10 * 86400;
  s.toSecs = -86400;
  auto c = MakeCert(s);
  TCertData d;
  d.certdata = c.pem;
  d.certdescr = u"Test";
  d.FailIfExpired = true;
  X509Ptr x;
  try {
    LoadCertificateFile(d, x);
    FAIL();
  } catch (const EOpenSSLError& e) {
    EXPECT_EQ(e.Message().rfind(u"Test: certifikát není platný.\r\nTHIS SYSTEM UTC: ", 0), 0u);
    EXPECT_NE(e.Message().find(u" > CERT NOT AFTER UTC: "), String::npos);
  }
}

TEST_F(CertFileTest, SubjectPatternMustMatchWhole) {
  auto c = MakeCert(CertSpec{});
  TCertData d;
  d.certdata = c.pem;
  d.attrcheckregex = u".*CN=localhost";
  X509Ptr x;
  EXPECT_TRUE(LoadCertificateFile(d, x));
  d.attrcheckregex = u"CN=localhost";
  try {
    LoadCertificateFile(d, x);
    FAIL();
  } catch (const EOpenSSLError& e) {
    EXPECT_EQ(e.Message(), u"Certifikát má neočekávané atributy \"/O=Test Org/CN=localhost\"");
  }
}

TEST(ZTCertInfoTest, ValidFromTomorrowGivesNotBeforeText) {
  CertSpec s;
  s.fromSecs = 86400;
  auto c = MakeCert(s);
  String t;
  EXPECT_TRUE(CertTimeValidText(c.cert.get(), t));
  EXPECT_NE(t.find(u" < CERT NOT BEFORE UTC: "), String::npos);
  auto ok = MakeCert(CertSpec{});
  EXPECT_FALSE(CertTimeValidText(ok.cert.get(), t));
  EXPECT_TRUE(t.empty());
}

TEST(ZTCertInfoTest, Utf8OrganisationReadable) {
  CertSpec s;
  s.org = "Žluťoučký kůň";
  s.cn = "Pokladna č. 1";
  s.serial = 0xABCDEF;
  auto c = MakeCert(s);
  TCertInfo info;
  info.CertInfoOpts.Include(cioGetPublicKey);
  ASSERT_TRUE(GetCertInfoFromData(nullptr, S(c.pem), u"", info, u""));
  EXPECT_EQ(info.Issuer, u"Žluťoučký kůň");
  EXPECT_EQ(info.SubjectCN, u"Pokladna č. 1");
  EXPECT_NE(info.subjectfull.find(u"\\x"), String::npos);
  EXPECT_NE(info.subjectfullue.find(u"Žluťoučký"), String::npos);
  EXPECT_EQ(info.serialnumber, u"ABCDEF");
  EXPECT_EQ(info.PublicKeyModulus.size(), 256u);
  EXPECT_GT(info.NotAfterUTC, info.NotBeforeUTC);
}

TEST(ZTCertInfoTest, FailureGoesToTheErrorAccumulator) {
  TErr err;
  TCertInfo info;
  EXPECT_FALSE(GetCertInfoFromData(&err, u"not a certificate", u"", info, u""));
  EXPECT_TRUE(err.IsError());
}

struct EscapeCase {
  const char16_t* in;
  const char16_t* out;  // nullptr: raises
  const char16_t* message;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, Decodes) {
  const auto& c = GetParam();
  if (c.out) {
    EXPECT_EQ(DecodeBackslashEscapesUtf8(c.in), c.out);
  } else {
    try {
      DecodeBackslashEscapesUtf8(c.in);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EscapeTest,
                         ::testing::Values(EscapeCase{u"abc", u"abc", nullptr},
                                           EscapeCase{u"a\\\\b", u"a\\b", nullptr},
                                           EscapeCase{u"\\xC5\\xBD", u"Ž", nullptr},
                                           EscapeCase{u"ab\\xA", nullptr, u"Invalid code at position 3"},
                                           EscapeCase{u"ab\\", nullptr, u"Unexpected end of string"},
                                           EscapeCase{u"\\q", nullptr, u"Invalid code at position 1"}),
                         [](const auto& i) { return "case" + std::to_string(i.index); });

TEST(ZTCertInfoTest, SubjectFields) {
  EXPECT_EQ(GetSubjectField(u"/O=Org/CN=name", u"cn", false), u"name");
  EXPECT_EQ(GetSubjectField(u"/O=Org/CN=name", u"O", false), u"Org");
  EXPECT_EQ(GetSubjectField(u"/O=Org", u"CN", false), u"");
}

TEST(ZTCertInfoTest, CheckHash) {
  EXPECT_EQ(CertInfoCheckHashEasy(cihmCN_Serial, u"name", u""), u"");
  EXPECT_EQ(CertInfoCheckHashEasy(cihmNone, u"name", u"01"), u"");
  String h = CertInfoCheckHashEasy(cihmCN, u"name", u"");
  ASSERT_EQ(h.size(), 40u);
  for (auto ch : h) EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f'));
  // The serial counts in upper case.
  EXPECT_EQ(CertInfoCheckHashEasy(cihmCN_Serial, u"name", u"ab"), CertInfoCheckHashEasy(cihmCN_Serial, u"name", u"AB"));
  EXPECT_NE(CertInfoCheckHashEasy(cihmCN_Serial, u"name", u"AB"), h);
  // SHA-1 of 04 00 00 00 "name".
  EXPECT_EQ(h, u"e74d4a48795c59ec8070075b34065630d87f6ff7");
}

}  // namespace
}  // namespace zt
