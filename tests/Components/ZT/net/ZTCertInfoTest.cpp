/*
 * Tests the certificate helpers: loading a certificate into an X509Ptr from a PEM, DER or PKCS#12
 * file or from in-memory PEM, reading a certificate's fields into TCertInfo, decoding backslash
 * escapes in one-line subjects, picking fields out of a subject, and the check hash. A failed load
 * or check throws EOpenSSLError, whose message starts with the certificate description.
 * Certificates are built on the fly by MakeCert from a CertSpec, whose time fields are seconds
 * relative to now. They are written into a per-test temporary directory whenever a file is needed.
 */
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
  // The second call, with the other flag, still returns true, so asking to load again after a
  // successful load is not an error.
  EXPECT_TRUE(LoadOpenSSL(true));
  EXPECT_TRUE(LoadOpenSSL(false));
  EXPECT_TRUE(OpenSSLLoaded());
  // The version text must name major version 3, or the search returns npos.
  EXPECT_NE(OpenSSLVersionText().find(u"OpenSSL 3"), String::npos);
}

// Each test gets its own TempDir; Data names a file in it and sets the description "Test", which
// is the prefix of every error message checked below.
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
  // PEM content is recognised even though the file ends in .crt, so the extension alone does not
  // choose the format.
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
  // The password given in d.password must be the one the PKCS#12 bundle was packed with.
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
    // rfind(prefix, 0) == 0 means the message starts with the prefix; the next check shows that a
    // reason follows it.
    EXPECT_EQ(e.Message().rfind(u"Test nelze načíst: ", 0), 0u) << U8(e.Message());
    EXPECT_GT(e.Message().size(), String(u"Test nelze načíst: ").size());
  }
}

// With neither filename nor certdata set, the empty-data message is thrown; for a file that does
// not exist, the message ends with the full filename.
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
  // Valid from ten days ago until one day ago (86400 seconds a day), so already expired;
  // FailIfExpired turns that into an exception giving the system time and the not-after time.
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
  // The subject is "/O=Test Org/CN=localhost"; ".*CN=localhost" covers the "/O=Test Org/" prefix,
  // while plain "CN=localhost" matches only a part and is refused with the whole subject quoted.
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
  // Valid from one day ahead; CertTimeValidText returns true and fills the text when the
  // certificate is not valid now.
  s.fromSecs = 86400;
  auto c = MakeCert(s);
  String t;
  EXPECT_TRUE(CertTimeValidText(c.cert.get(), t));
  EXPECT_NE(t.find(u" < CERT NOT BEFORE UTC: "), String::npos);
  auto ok = MakeCert(CertSpec{});
  // t still holds the first call's text here, so the empty check shows that a valid certificate
  // clears it.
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
  // A null error accumulator is accepted; failures would then go unrecorded.
  ASSERT_TRUE(GetCertInfoFromData(nullptr, S(c.pem), u"", info, u""));
  EXPECT_EQ(info.Issuer, u"Žluťoučký kůň");
  EXPECT_EQ(info.SubjectCN, u"Pokladna č. 1");
  // subjectfull keeps the one-line form with \x escapes for the UTF-8 bytes, while subjectfullue
  // holds the decoded characters.
  EXPECT_NE(info.subjectfull.find(u"\\x"), String::npos);
  EXPECT_NE(info.subjectfullue.find(u"Žluťoučký"), String::npos);
  // 0xABCDEF comes back as upper-case hex with no prefix.
  EXPECT_EQ(info.serialnumber, u"ABCDEF");
  EXPECT_EQ(info.PublicKeyModulus.size(), 256u);
  EXPECT_GT(info.NotAfterUTC, info.NotBeforeUTC);
}

// Subjects whose fields hold characters that OpenSSL's one-line form
// escapes or leaves as they are: each is described as any other subject,
// its fields read back as written.
TEST(ZTCertInfoTest, SubjectsWithEscapedCharactersAreDescribed) {
  struct Row {
    const char* cn;
    const char* org;
    const char16_t* subject;  // the decoded one-line subject
  };
  const Row rows[] = {
      {"back\\slash", "A\\B", u"/O=A\\B/CN=back\\slash"},
      {"a/b", "x,y+z\"q\";<>=#", u"/O=x,y+z\"q\";<>=#/CN=a/b"},
      {"C:\\Pokladna", "Žluť\\kůň", u"/O=Žluť\\kůň/CN=C:\\Pokladna"},
      {"end\\", "Org", u"/O=Org/CN=end\\"},
  };
  for (const Row& r : rows) {
    // Labels any failure with the row's CN.
    SCOPED_TRACE(r.cn);
    CertSpec s;
    s.cn = r.cn;
    s.org = r.org;
    auto c = MakeCert(s);
    TErr err;
    TCertInfo info;
    // On failure, the streamed text shows what was recorded in err.
    ASSERT_TRUE(GetCertInfoFromData(&err, S(c.pem), u"", info, u"")) << U8(err.LastETextNoCode());
    EXPECT_EQ(info.SubjectCN, S(r.cn));
    EXPECT_EQ(info.Issuer, S(r.org));
    EXPECT_EQ(info.subjectfullue, r.subject);
    EXPECT_GT(info.NotAfterUTC, info.NotBeforeUTC);
  }
}

TEST(ZTCertInfoTest, FailureGoesToTheErrorAccumulator) {
  TErr err;
  TCertInfo info;
  // Input that is not a certificate returns false and records the error in err rather than
  // throwing.
  EXPECT_FALSE(GetCertInfoFromData(&err, u"not a certificate", u"", info, u""));
  EXPECT_TRUE(err.IsError());
}

struct EscapeCase {
  const char16_t* in;
  const char16_t* out;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// Each case passes in to the decoder and compares with out; an incomplete \x escape, a trailing
// backslash and an unknown escape are all kept as written.
TEST_P(EscapeTest, Decodes) { EXPECT_EQ(DecodeBackslashEscapesUtf8(GetParam().in), GetParam().out); }

// The one-line form's escapes, those of RFC 4514, and a backslash that
// escapes nothing, which the one-line form writes as it stands in a value.
INSTANTIATE_TEST_SUITE_P(Cases, EscapeTest,
                         ::testing::Values(EscapeCase{u"abc", u"abc"}, EscapeCase{u"a\\\\b", u"a\\b"},
                                           EscapeCase{u"\\xC5\\xBD", u"Ž"}, EscapeCase{u"a\\/b\\+c", u"a/b+c"},
                                           EscapeCase{u"\\C5\\BD\\2C", u"Ž,"},
                                           EscapeCase{u"\\,\\;\\\"\\<\\>\\=\\#\\ ", u",;\"<>=# "},
                                           EscapeCase{u"back\\slash", u"back\\slash"},
                                           EscapeCase{u"ab\\xA", u"ab\\xA"}, EscapeCase{u"ab\\", u"ab\\"},
                                           EscapeCase{u"\\q", u"\\q"}),
                         [](const auto& i) { return "case" + std::to_string(i.index); });

TEST(ZTCertInfoTest, SubjectFields) {
  EXPECT_EQ(GetSubjectField(u"/O=Org/CN=name", u"cn", false), u"name");
  EXPECT_EQ(GetSubjectField(u"/O=Org/CN=name", u"O", false), u"Org");
  // An absent field gives an empty string; the cn lookup above shows that field names match
  // regardless of case.
  EXPECT_EQ(GetSubjectField(u"/O=Org", u"CN", false), u"");
  // An escaped slash is part of the value.
  EXPECT_EQ(GetSubjectField(u"/CN=a\\/b/O=Org", u"CN", true), u"a/b");
  EXPECT_EQ(GetSubjectField(u"/CN=a\\/b/O=Org", u"O", true), u"Org");
}

TEST(ZTCertInfoTest, CheckHash) {
  // With cihmCN_Serial, an empty serial gives an empty hash; cihmNone gives one even when a serial
  // is present.
  EXPECT_EQ(CertInfoCheckHashEasy(cihmCN_Serial, u"name", u""), u"");
  EXPECT_EQ(CertInfoCheckHashEasy(cihmNone, u"name", u"01"), u"");
  String h = CertInfoCheckHashEasy(cihmCN, u"name", u"");
  // 40 lower-case hex digits are the 20 bytes of a SHA-1 digest.
  ASSERT_EQ(h.size(), 40u);
  for (auto ch : h) EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f'));
  // The serial counts in upper case.
  EXPECT_EQ(CertInfoCheckHashEasy(cihmCN_Serial, u"name", u"ab"), CertInfoCheckHashEasy(cihmCN_Serial, u"name", u"AB"));
  // Adding the serial changes the hash from the CN-only one.
  EXPECT_NE(CertInfoCheckHashEasy(cihmCN_Serial, u"name", u"AB"), h);
  // SHA-1 of 04 00 00 00 "name".
  EXPECT_EQ(h, u"e74d4a48795c59ec8070075b34065630d87f6ff7");
}

}  // namespace
}  // namespace zt
