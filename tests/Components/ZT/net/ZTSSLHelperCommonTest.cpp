/*
 * Tests for the security store. TSecurityXML_SSL packs certificate, key and CA PEM files into a
 * scrambled XML store and unpacks them again. Free functions read items, describe certificates and
 * their expiry, and load a store into an OpenSSL context. StoreTest gives each test a temporary
 * folder with path and write helpers, and Store names security_server.xml in it.
 * SaveSecurityFromFiles accepts a check callback, run on a scratch copy and then on the written
 * store, and a hook run once the sources are read. With its third argument true, the sources are
 * deleted only after both checks pass.
 */
#include "ZTSSLHelperCommon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "NetTestCerts.h"
#include "ZTIdOpenSSLHelper11.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

using test::CertSpec;

class StoreTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  String F(const std::string& name) { return S(dir.file(name)); }
  String Write(const std::string& name, const std::string& bytes) {
    test::WriteBytes(dir.file(name), bytes);
    return F(name);
  }
  String Store() { return F("security_server.xml"); }
};

// Unpacking writes each item without the PEM's final newline, hence the appended newline in the
// comparisons. A second unpack to the same certificate path raises because c2.pem now exists.
TEST_F(StoreTest, BuiltAndReadBack) {
  CertSpec caSpec;
  caSpec.cn = "Test CA";
  caSpec.isCA = true;
  auto ca = test::MakeCert(caSpec);
  auto leaf = test::MakeCert(CertSpec{});
  // Only the first block of the certificate file is kept.
  String cert = Write("c.pem", "junk before\n" + leaf.pem + ca.pem);
  String key = Write("k.pem", leaf.key.pem);
  String caf = Write("ca.pem", ca.pem);
  TSecurityXML_SSL s;
  s.SaveSecurityFromFiles(cert, key, false, Store(), caf);
  std::string xml = test::ReadBytes(dir.file("security_server.xml"));
  EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
  EXPECT_NE(xml.find("<security type=\"base\">"), std::string::npos);
  EXPECT_EQ(xml.find("BEGIN"), std::string::npos);  // scrambled
  s.SaveSecurityToFiles(Store(), F("c2.pem"), true, F("ca2.pem"), F("k2.pem"));
  std::string c2 = test::ReadBytes(dir.file("c2.pem"));
  EXPECT_EQ(c2 + "\n", leaf.pem);
  EXPECT_EQ(test::ReadBytes(dir.file("k2.pem")) + "\n", leaf.key.pem);
  EXPECT_EQ(test::ReadBytes(dir.file("ca2.pem")) + "\n", ca.pem);
  try {
    s.SaveSecurityToFiles(Store(), F("c2.pem"), true, u"", u"");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Destination file " + F("c2.pem") + u" exists");
  }
}

// With only a certificate, the store gets the certificate item alone, and the key and CA lookups
// report absence.
TEST_F(StoreTest, OnlyCertificateGivesOnlyFirstItem) {
  auto leaf = test::MakeCert(CertSpec{});
  TSecurityXML_SSL s;
  s.SaveSecurityFromFiles(Write("c.pem", leaf.pem), u"", true, Store(), u"");
  EXPECT_FALSE(FileExists(F("c.pem")));  // sources deleted
  IXMLDocument doc;
  IXMLNode root = nullptr;
  ASSERT_TRUE(OpenSecurityXml(Store(), doc, root));
  String t;
  EXPECT_TRUE(GetSecurityItemText(root, SecurityItemCert, t));
  EXPECT_FALSE(GetSecurityItemText(root, SecurityItemKey, t));
  EXPECT_FALSE(GetSecurityItemText(root, SecurityItemCA, t));
}

TEST_F(StoreTest, CheckedBeforeItReplacesTheStoreAndBeforeSourcesGo) {
  auto leaf = test::MakeCert(CertSpec{});
  const String cert = Write("c.pem", leaf.pem), key = Write("k.pem", leaf.key.pem);
  const std::string good = "<security type=\"base\"/>";
  Write("security_server.xml", good);
  std::vector<String> checked;
  TSecurityXML_SSL s;
  // Refused: the reason names the store, the old store and the sources stay.
  try {
    s.SaveSecurityFromFiles(cert, key, true, Store(), u"", [&](const String& f) {
      checked.push_back(f);
      throw Exception(u"refused " + f);
    });
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"refused " + Store());
  }
  ASSERT_EQ(checked.size(), 1u);
  // The scratch copy sits in the store's folder under a different name.
  EXPECT_NE(checked[0], Store());
  EXPECT_EQ(ExtractFilePath(checked[0]), ExtractFilePath(Store()));
  EXPECT_FALSE(FileExists(checked[0]));  // the scratch copy is gone
  EXPECT_EQ(test::ReadBytes(dir.file("security_server.xml")), good);
  EXPECT_TRUE(FileExists(cert) && FileExists(key));
  // Accepted: the scratch copy, then the written store, then the sources go.
  checked.clear();
  s.SaveSecurityFromFiles(cert, key, true, Store(), u"", [&](const String& f) {
    EXPECT_TRUE(FileExists(cert) && FileExists(key));
    IXMLDocument doc;
    IXMLNode root = nullptr;
    EXPECT_TRUE(OpenSecurityXml(f, doc, root));
    checked.push_back(f);
  });
  ASSERT_EQ(checked.size(), 2u);
  EXPECT_EQ(checked[1], Store());
  EXPECT_FALSE(FileExists(cert) || FileExists(key));
}

// The read hook runs after both sources are read and before anything is written, so it sees only
// the sources and the old store. If it throws, no check runs and the store keeps "old". When it is
// accepted, the order is read, check on the scratch copy, check on the store, and with the delete
// flag false the sources remain.
TEST_F(StoreTest, SourcesReadBeforeTheFirstWrite) {
  auto leaf = test::MakeCert(CertSpec{});
  const String cert = Write("c.pem", leaf.pem), key = Write("k.pem", leaf.key.pem);
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file(""))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = {"c.pem", "k.pem", "security_server.xml"};
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused there" : "accepted");
    Write("security_server.xml", "old");
    std::vector<std::string> steps;
    TSecurityXML_SSL s;
    try {
      s.SaveSecurityFromFiles(
          cert, key, false, Store(), u"", [&](const String&) { steps.push_back("check"); },
          [&] {
            steps.push_back("read");
            EXPECT_EQ(listing(), before);
            EXPECT_EQ(test::ReadBytes(dir.file("security_server.xml")), "old");
            if (refused) throw Exception(u"refused");
          });
      EXPECT_FALSE(refused);
    } catch (const Exception& e) {
      EXPECT_TRUE(refused) << U8(e.Message());
    }
    EXPECT_EQ(listing(), before);
    if (refused) {
      EXPECT_EQ(steps, std::vector<std::string>{"read"});
      EXPECT_EQ(test::ReadBytes(dir.file("security_server.xml")), "old");
    } else {
      EXPECT_EQ(steps, (std::vector<std::string>{"read", "check", "check"}));
      EXPECT_NE(test::ReadBytes(dir.file("security_server.xml")), "old");
    }
  }
}

struct BuildErrorCase {
  const char* name;
  bool store, cert, certExists;
  const char16_t* message;  // the certificate name follows when it ends with a blank
};

class StoreBuildErrorTest : public StoreTest, public ::testing::WithParamInterface<BuildErrorCase> {};

// An empty store path is reported even when a valid certificate exists. An empty certificate path
// and a missing certificate file each get their own message.
TEST_P(StoreBuildErrorTest, Raises) {
  const auto& c = GetParam();
  String cert = c.cert ? F("c.pem") : String();
  if (c.certExists) Write("c.pem", test::MakeCert(CertSpec{}).pem);
  TSecurityXML_SSL s;
  try {
    s.SaveSecurityFromFiles(cert, u"", false, c.store ? Store() : String(), u"");
    FAIL();
  } catch (const Exception& e) {
    String expected = c.message;
    if (expected.back() == u' ') expected += cert;
    EXPECT_EQ(e.Message(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreBuildErrorTest,
                         ::testing::Values(BuildErrorCase{"NoStore", false, true, true, u"Security XML not defined"},
                                           BuildErrorCase{"NoSources", true, false, false, u"certifcate not defined"},
                                           BuildErrorCase{"Missing", true, true, false, u"Certificate not found "}),
                         [](const auto& i) { return std::string(i.param.name); });

// The certificate ends ten days and one hour from now, so 10 days remain. The info text opens with
// the expiry warning and the issuer line. Both calls return 1, where a fully valid certificate
// gives 2 and a missing store gives 0.
TEST_F(StoreTest, ExpiresInTenDaysWarns) {
  CertSpec spec;
  spec.toSecs = 10 * 86400 + 3600;
  auto leaf = test::MakeCert(spec);
  TSecurityXML_SSL s;
  s.SaveSecurityFromFiles(Write("c.pem", leaf.pem), u"", false, Store(), u"");
  String text;
  EXPECT_EQ(GetCertInfoFromSecurityXml(Store(), SecurityItemCert, text, cihmNone, nullptr, false), 1);
  EXPECT_EQ(text.rfind(u"BLÍŽÍ SE KONEC PLATNOSTI CERTIFIKÁTU,\r\nDO KONCE ZBÝVÁ 10 DNŮ.\r\n"
                       u"Aktualizujte certifikát nebo se obraťte na dodavatele.\r\nVydán : Test Org\r\nPlatnost : ",
                       0),
            0u)
      << U8(text);
  EXPECT_EQ(CheckSecurityXmlCert(Store()), 1);
}

// With cihmCN_Serial, the hash is expected to equal CertInfoCheckHashEasy over localhost and 1234,
// the CN and serial the default CertSpec is expected to produce.
TEST_F(StoreTest, ValidCertificateDescribedWithHash) {
  auto leaf = test::MakeCert(CertSpec{});
  TSecurityXML_SSL s;
  s.SaveSecurityFromFiles(Write("c.pem", leaf.pem), u"", false, Store(), u"");
  String text, hash;
  EXPECT_EQ(GetCertInfoFromSecurityXml(Store(), SecurityItemCert, text, cihmCN_Serial, &hash, false), 2);
  EXPECT_EQ(text.rfind(u"Vydán : Test Org\r\nPlatnost : ", 0), 0u);
  EXPECT_EQ(hash, CertInfoCheckHashEasy(cihmCN_Serial, u"localhost", u"1234"));
}

// A missing file and a file whose root is not the security element give different texts, both
// returning 0.
TEST_F(StoreTest, MissingOrBrokenStoreTexts) {
  String text;
  EXPECT_EQ(GetCertInfoFromSecurityXml(Store(), SecurityItemCert, text, cihmNone, nullptr, false), 0);
  EXPECT_EQ(text, u"Soubor nebyl nalezen " + Store());
  Write("security_server.xml", "<other/>");
  EXPECT_EQ(GetCertInfoFromSecurityXml(Store(), SecurityItemCert, text, cihmNone, nullptr, false), 0);
  EXPECT_EQ(text, u"Nelze načíst " + Store());
}

// The certificate was valid from 20 days ago until one day ago, so it has expired and 0 is
// returned. cewFileName puts only the file's name, without its folder, into the headline, and
// cewFrame surrounds it with lines of 94 exclamation marks. With cewNoIssuer and the prefix "> ",
// each line is prefixed and the issuer line is left out.
TEST(CertExpiryTextTest, ExpiredWithFileNameInFrame) {
  CertSpec spec;
  spec.fromSecs = -20 * 86400;
  spec.toSecs = -86400;
  auto c = test::MakeCert(spec);
  TCertInfo info;
  ASSERT_TRUE(GetCertInfoFromData(nullptr, S(c.pem), u"", info, u""));
  info.info_FileName = u"/etc/x/server.pem";
  String text;
  EXPECT_EQ(CertExpiryWarningText(info, text, cewFileName | cewFrame, u"", 30), 0);
  String frame = String(94, u'!') + u".\r\n";
  EXPECT_EQ(text.rfind(u"\r\n" + frame + u"CERTIFIKÁT server.pem NENÍ PLATNÝ!!!\r\n" + frame + u"\r\nVydán : ", 0), 0u)
      << U8(text);
  EXPECT_EQ(CertExpiryWarningText(info, text, cewNoIssuer, u"> ", 30), 0);
  EXPECT_EQ(text.rfind(u"> CERTIFIKÁT NENÍ PLATNÝ!!!\r\n> Platnost : ", 0), 0u) << U8(text);
}

// Each test gets a fresh server-side context that TearDown frees.
class ContextLoadTest : public StoreTest {
 protected:
  SSL_CTX* ctx = nullptr;
  void SetUp() override { ctx = SSL_CTX_new(TLS_server_method()); }
  void TearDown() override { SSL_CTX_free(ctx); }
};

// The leaf is signed by the CA. With both flags true, loading installs the certificate and puts
// the single CA into both the trust store and the client CA list.
TEST_F(ContextLoadTest, KeyCertChainAndTrustStore) {
  CertSpec caSpec;
  caSpec.cn = "Test CA";
  caSpec.isCA = true;
  auto caKey = test::MakeKey();
  auto ca = test::MakeCert(caSpec, caKey);
  auto leaf = test::MakeCert(CertSpec{}, test::SharedKey(), &ca);
  TSecurityXML_SSL s;
  s.SaveSecurityFromFiles(Write("c.pem", leaf.pem), Write("k.pem", leaf.key.pem), false, Store(), Write("ca.pem", ca.pem));
  String reason;
  ASSERT_TRUE(LoadSslContextFromSecurityXml(ctx, Store(), true, true, reason)) << U8(reason);
  EXPECT_NE(SSL_CTX_get0_certificate(ctx), nullptr);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx))), 1);
  EXPECT_EQ(sk_X509_NAME_num(SSL_CTX_get_client_CA_list(ctx)), 1);
}

// A key that does not match the certificate is refused. Only the prefix with the store name and
// the start of the OpenSSL error codes is compared.
TEST_F(ContextLoadTest, WrongKeyRefused) {
  auto leaf = test::MakeCert(CertSpec{});
  auto other = test::MakeKey();
  TSecurityXML_SSL s;
  s.SaveSecurityFromFiles(Write("c.pem", leaf.pem), Write("k.pem", other.pem), false, Store(), u"");
  String reason;
  EXPECT_FALSE(LoadSslContextFromSecurityXml(ctx, Store(), false, false, reason));
  EXPECT_EQ(reason.rfind(u"Nelze načíst " + Store() + u": SSLErrorCodes:176:", 0), 0u) << U8(reason);
}

TEST_F(ContextLoadTest, CertificateWithoutKeyRefused) {
  auto leaf = test::MakeCert(CertSpec{});
  TSecurityXML_SSL s;
  s.SaveSecurityFromFiles(Write("c.pem", leaf.pem), u"", false, Store(), u"");
  String reason;
  EXPECT_FALSE(LoadSslContextFromSecurityXml(ctx, Store(), true, false, reason));
  EXPECT_EQ(reason, u"Nelze načíst " + Store() + u": Privátní klíč nebyl nalezen");
}

// A store that is no file to read whole: refused with the reason, without
// reading it or waiting for it.
struct UnreadableStoreCase {
  const char* name;
  void (*make)(const std::string& path);
  const char16_t* reason;  // after the quoted store name
  const char16_t* before;  // before the store name
};

class UnreadableStoreTest : public ContextLoadTest, public ::testing::WithParamInterface<UnreadableStoreCase> {};

// The same bad store makes all three readers fail: the context load with the case's reason, the
// info lookup returning 0 with the generic text, and the pin lookup.
TEST_P(UnreadableStoreTest, RefusedWithReason) {
  const auto& c = GetParam();
  c.make(dir.file("security_server.xml"));
  const String expected = c.before + Store() + c.reason;
  String reason;
  EXPECT_FALSE(LoadSslContextFromSecurityXml(ctx, Store(), true, false, reason));
  EXPECT_EQ(reason, expected);
  String text, pin;
  EXPECT_EQ(GetCertInfoFromSecurityXml(Store(), SecurityItemCert, text, cihmNone, nullptr, false), 0);
  EXPECT_EQ(text, u"Nelze načíst " + Store());
  EXPECT_FALSE(GetSecurityXmlCertPin(Store(), pin, text));
}

// The three cases are a store larger than settings files may be, a symlink to /dev/zero, which
// never ends if read whole, and a FIFO, whose open would wait for a writer.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableStoreTest,
    ::testing::Values(
        UnreadableStoreCase{"LargerThanSettings",
                            [](const std::string& p) {
                              // 17 << 20 blanks is 17,825,792 bytes, which the loader refuses as
                              // too large.
                              test::WriteBytes(p, "<security type=\"base\">" + std::string(17 << 20, ' ') +
                                                      "</security>");
                            },
                            u"\"", u"File too large \""},
        UnreadableStoreCase{"Device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
                            u"\". Not a regular file", u"Cannot open file \""},
        UnreadableStoreCase{"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                            u"\". Not a regular file", u"Cannot open file \""}),
    [](const auto& i) { return std::string(i.param.name); });

// A store that does not exist is refused with the not-found text and the path.
TEST_F(ContextLoadTest, MissingStore) {
  String reason;
  EXPECT_FALSE(LoadSslContextFromSecurityXml(ctx, Store(), false, false, reason));
  EXPECT_EQ(reason, u"Soubor nebyl nalezen " + Store());
}

}  // namespace
}  // namespace zt
