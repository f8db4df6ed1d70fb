/*
 * Reads X.509 certificates held in memory or in a file, extracts their fields into a TCertInfo,
 * and builds check hashes from the common name and serial. ReadCertInfo calls LoadCertificateFile,
 * which opens a BIO and hands it to ReadFromBio, then applies the expiry and subject-pattern
 * checks. Subject and issuer lines pass through GetSubjectField and DecodeBackslashEscapesUtf8.
 * Every load failure is raised as EOpenSSLError, and ReadCertInfo turns it into an entry in TErr
 * or a log record plus a false result.
 */
#include "ZTCertInfo.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/core_names.h>

#include <ctime>

#include "ZTEncDecUtils.h"
#include "ZTEncoding.h"
#include "ZTErrors.h"
#include "ZTFormatSettings.h"
#include "ZTLogBase.h"
#include "ZTRegEx.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// Lets BioPtr free the BIO on every exit, including each throw in LoadCertificateFile.
struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The text becomes ANSI code-page bytes that are copied unchanged into a std::string. The PKCS#12
// password and PEM text are passed on in this form.
std::string RawAnsiFromText(const String& s) {
  TBytes b = TextToBytesBySTBE(s, stbeAnsi);
  return std::string(b.begin(), b.end());
}

// Minutes only: seconds are dropped from the validity message.
String FmtDT(TDateTime dt) { return FormatDateTime(u"dd.mm.yyyy hh:nn", dt); }

String NameOneLine(X509_NAME* name) {
  char buf[1024] = {};
  // A longer subject is cut to fit the zeroed buffer, so the string always ends inside it.
  X509_NAME_oneline(name, buf, 1023);
  return S(buf);
}

// Guessing from the extension happens only for ctDetect data read from a file. For example,
// "A.PFX" lowers to ".pfx" and gives ctP12, while ".cer" stays ctDetect.
TCertDataType NarrowByExtension(const TCertData& d) {
  if (d.DataType != ctDetect || !d.certdata.empty() || d.filename.empty()) return d.DataType;
  String ext = LowerCase(ExtractFileExt(d.filename));
  if (ext == u".p12" || ext == u".pfx") return ctP12;
  if (ext == u".pem") return ctPEM;
  return ctDetect;
}

// Tries DER, then PEM, then PKCS#12, each only if the type allows it. Before each attempt,
// BIO_reset rewinds the BIO, because a failed parse has moved the read position. The caller owns
// the result, which is null when every attempt fails.
X509* ReadFromBio(BIO* bio, TCertDataType type, const String& password) {
  X509* cert = nullptr;
  if (type == ctDetect || type == ctDER) {
    BIO_reset(bio);
    cert = d2i_X509_bio(bio, nullptr);
  }
  if (!cert && (type == ctDetect || type == ctPEM)) {
    BIO_reset(bio);
    cert = PEM_read_bio_X509_AUX(bio, nullptr, NoPassPhrase, nullptr);
  }
  if (!cert && (type == ctDetect || type == ctP12)) {
    BIO_reset(bio);
    PKCS12* p12 = d2i_PKCS12_bio(bio, nullptr);
    if (p12) {
      std::string pass = RawAnsiFromText(password);
      EVP_PKEY* key = nullptr;
      STACK_OF(X509)* ca = nullptr;
      // The key and the CA chain are freed at once; only the certificate that PKCS12_parse returns
      // is kept.
      if (PKCS12_parse(p12, pass.c_str(), &key, &cert, &ca) != 1) cert = nullptr;
      EVP_PKEY_free(key);
      sk_X509_pop_free(ca, X509_free);
      PKCS12_free(p12);
    }
  }
  return cert;
}

}  // namespace

// ---- TCertInfo

void TCertInfo::ClearOwn() {
  // Unlike ClearOutput, this also resets CertInfoOpts and the file name; ReadCertInfo uses
  // ClearOutput so that the caller's options survive.
  CertInfoOpts = {};
  info_FileName.clear();
  ClearOutput();
}

void TCertInfo::ClearOutput() {
  serialnumber.clear();
  subjectfull.clear();
  subjectfullue.clear();
  NotBeforeUTC = NotAfterUTC = NotBeforeLoc = NotAfterLoc = 0;
  Issuer.clear();
  PublicKeyModulus.clear();
  SubjectCN.clear();
}

// ---- check hash

void TCertInfoHashData::Clear() {
  CIH_CertName.clear();
  CIH_SerialNumber.clear();
}

void TCertInfoHashData::SetFromCertInfo(const TCertInfo& info) {
  CIH_CertName = info.SubjectCN;
  CIH_SerialNumber = info.serialnumber;
}

String TCertInfoHashData::GetCheckHash(TCertInfoHashMode mode) const {
  // Each part is written as its UTF-8 length in 4 little-endian bytes, then its bytes, so "AB"+"C"
  // and "A"+"BC" hash differently; "AB" becomes 02 00 00 00 41 42.
  auto addPart = [](TBytes& out, const String& s) {
    std::string u = StringToUTF8(s);
    uint32_t n = static_cast<uint32_t>(u.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), u.begin(), u.end());
  };
  TBytes data;
  switch (mode) {
    case cihmCN_Serial:
      if (CIH_CertName.empty() || CIH_SerialNumber.empty()) return {};
      addPart(data, CIH_CertName);
      // The serial is upper-cased in ASCII, so "0a1f" and "0A1F" give the same hash.
      addPart(data, UpCaseAscii(CIH_SerialNumber));
      break;
    case cihmCN:
      if (CIH_CertName.empty()) return {};
      addPart(data, CIH_CertName);
      break;
    default:
      return {};
  }
  return Sha1HexOfBytes(data);
}

String CertInfoCheckHashEasy(TCertInfoHashMode mode, const String& aName, const String& aSerial) {
  TCertInfoHashData h;
  h.CIH_CertName = aName;
  h.CIH_SerialNumber = aSerial;
  return h.GetCheckHash(mode);
}

// ---- subject fields and escapes

namespace {

// Returns -1 for any character that is not a hex digit, which is how EscapeAt rejects a form.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a backslash at in[i] stands for: the bytes it gives and how many
// characters it takes (0: it escapes nothing and is the value's own).
size_t EscapeAt(const std::string& in, size_t i, char& aByte) {
  // Counts the characters after the backslash; the caller only calls this at a backslash, so the
  // subtraction cannot wrap. "\x41" and "\41" both give 'A', and "\\" gives one backslash.
  const size_t left = in.size() - i - 1;
  if (left >= 3 && in[i + 1] == 'x' && HexValue(in[i + 2]) >= 0 && HexValue(in[i + 3]) >= 0) {
    aByte = static_cast<char>(HexValue(in[i + 2]) * 16 + HexValue(in[i + 3]));
    return 4;
  }
  if (left >= 2 && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
    aByte = static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
    return 3;
  }
  static constexpr std::string_view kSpecials = "\\/,+\";<>=# ";
  if (left >= 1 && kSpecials.find(in[i + 1]) != std::string_view::npos) {
    aByte = in[i + 1];
    return 2;
  }
  return 0;
}

}  // namespace

String DecodeBackslashEscapesUtf8(const String& aText) {
  const std::string in = StringToUTF8(aText);
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    char byte = 0;
    // Works byte by byte on UTF-8, so decoded bytes such as C3 A9 join back into one character in
    // UTF8ToString.
    const size_t n = in[i] == '\\' ? EscapeAt(in, i, byte) : 0;
    if (n == 0) {
      out.push_back(in[i++]);
    } else {
      out.push_back(byte);
      i += n;
    }
  }
  return UTF8ToString(out);
}

String GetSubjectField(const String& aSubjectLine, const String& aFieldName, bool aDecode) {
  // The name is upper-cased but the search is case-sensitive, so the subject must use upper-case
  // field names; the first occurrence wins.
  String key = u"/" + UpCaseAscii(aFieldName) + u"=";
  size_t p = aSubjectLine.find(key);
  if (p == String::npos) return {};
  p += key.size();
  // Up to the next field: a slash that no backslash escapes.
  size_t e = p;
  // For "/O=A\/B/CN=x" with field O, the escaped slash is skipped in one step, so the value is
  // "A\/B", which decodes to "A/B".
  while (e < aSubjectLine.size() && aSubjectLine[e] != u'/')
    e += aSubjectLine[e] == u'\\' && e + 1 < aSubjectLine.size() && aSubjectLine[e + 1] == u'/' ? 2 : 1;
  String v = aSubjectLine.substr(p, e - p);
  return aDecode ? DecodeBackslashEscapesUtf8(v) : v;
}

// ---- times

TDateTime Asn1TimeToDateTime(const ASN1_TIME* t) {
  struct tm tmv = {};
  // Returns 0 for a missing or unreadable time, and also for a date or time that does not encode.
  if (!t || ASN1_TIME_to_tm(t, &tmv) != 1) return 0;
  TDateTime dt = 0;
  TDateTime tt = 0;
  if (!TryEncodeDate(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, dt)) return 0;
  if (!TryEncodeTime(tmv.tm_hour, tmv.tm_min, tmv.tm_sec, 0, tt)) return 0;
  return dt + tt;
}

bool CertTimeValidText(X509* aCert, String& aText) {
  aText.clear();
  TDateTime now = NowUTC();
  TDateTime nb = Asn1TimeToDateTime(X509_get0_notBefore(aCert));
  TDateTime na = Asn1TimeToDateTime(X509_get0_notAfter(aCert));
  // Times equal to a bound count as valid; a true result means the certificate is not valid now.
  if (nb > now)
    aText = u"THIS SYSTEM UTC: " + FmtDT(now) + u" < CERT NOT BEFORE UTC: " + FmtDT(nb);
  else if (now > na)
    aText = u"THIS SYSTEM UTC: " + FmtDT(now) + u" > CERT NOT AFTER UTC: " + FmtDT(na);
  return !aText.empty();
}

// ---- loading

bool LoadCertificateFile(const TCertData& d, X509Ptr& aCert) {
  // Reset first, so that every failure leaves aCert empty.
  aCert.reset();
  LoadOpenSSL(true);
  BioPtr bio;
  if (!d.certdata.empty()) {
    // The memory BIO reads d.certdata in place, which stays alive for the whole call.
    bio.reset(BIO_new_mem_buf(d.certdata.data(), static_cast<int>(d.certdata.size())));
  } else {
    if (d.filename.empty()) throw EOpenSSLError(d.certdescr + u": Prázdná data");
    if (!FileExists(d.filename)) throw EOpenSSLError(d.certdescr + u": nelze otevřít " + d.filename);
    bio.reset(BIO_new_file(StringToUTF8(d.filename).c_str(), "rb"));
  }
  if (!bio) throw EOpenSSLError(d.certdescr + u" nelze načíst: " + OpenSSLFirstErrorText());
  // Clears older queued errors, so the message below reports only this parse.
  ERR_clear_error();
  X509Ptr cert(ReadFromBio(bio.get(), NarrowByExtension(d), d.password));
  if (!cert) throw EOpenSSLError(d.certdescr + u" nelze načíst: " + OpenSSLFirstErrorText());
  // Drops the errors left by failed earlier formats, for example a DER attempt before PEM
  // succeeded.
  ERR_clear_error();
  String validText;
  if (d.FailIfExpired && CertTimeValidText(cert.get(), validText))
    throw EOpenSSLError(d.certdescr + u": certifikát není platný.\r\n" + validText);
  if (!d.attrcheckregex.empty()) {
    String subject = NameOneLine(X509_get_subject_name(cert.get()));
    const String decoded = DecodeBackslashEscapesUtf8(subject);
    bool match = false;
    // The pattern must match the whole decoded subject; an invalid pattern counts as a mismatch.
    try {
      match = RegExMatchWhole(d.attrcheckregex, decoded, roNotEmpty);
    } catch (const Exception&) {
      match = false;
    }
    if (!match) throw EOpenSSLError(u"Certifikát má neočekávané atributy \"" + decoded + u"\"");
  }
  aCert = std::move(cert);
  return true;
}

bool ReadCertInfo(TErr* aErr, const TCertData& d, TCertInfo& aInfo) {
  aInfo.ClearOutput();
  try {
    if (d.certdata.empty() && d.filename.empty()) throw EOpenSSLError(u"Nenalezena data certifikátu");
    X509Ptr cert;
    if (!LoadCertificateFile(d, cert) || !cert) throw EOpenSSLError(u"Nelze načíst certifikát");
    aInfo.subjectfull = NameOneLine(X509_get_subject_name(cert.get()));
    aInfo.subjectfullue = DecodeBackslashEscapesUtf8(aInfo.subjectfull);
    aInfo.NotBeforeUTC = Asn1TimeToDateTime(X509_get0_notBefore(cert.get()));
    aInfo.NotAfterUTC = Asn1TimeToDateTime(X509_get0_notAfter(cert.get()));
    aInfo.NotBeforeLoc = aInfo.NotBeforeUTC != 0 ? UTCToLocal(aInfo.NotBeforeUTC) : 0;
    aInfo.NotAfterLoc = aInfo.NotAfterUTC != 0 ? UTCToLocal(aInfo.NotAfterUTC) : 0;
    // Issuer holds only the O field of the issuer name, not the full name.
    aInfo.Issuer = GetSubjectField(NameOneLine(X509_get_issuer_name(cert.get())), u"O", true);
    aInfo.SubjectCN = GetSubjectField(aInfo.subjectfull, u"CN", true);
    aInfo.info_FileName = d.filename;
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr);
    if (bn) {
      char* hex = BN_bn2hex(bn);
      if (hex) aInfo.serialnumber = S(hex);
      OPENSSL_free(hex);
      BN_free(bn);
    }
    // The modulus is filled only for an RSA key, as big-endian bytes without leading zeros;
    // otherwise it stays empty from ClearOutput. X509_get0_pubkey keeps ownership, and BN_free
    // accepts null.
    if (aInfo.CertInfoOpts.Contains(cioGetPublicKey)) {
      EVP_PKEY* pk = X509_get0_pubkey(cert.get());
      BIGNUM* n = nullptr;
      if (pk && EVP_PKEY_is_a(pk, "RSA") && EVP_PKEY_get_bn_param(pk, OSSL_PKEY_PARAM_RSA_N, &n) == 1) {
        aInfo.PublicKeyModulus.resize(static_cast<size_t>(BN_num_bytes(n)));
        BN_bn2bin(n, aInfo.PublicKeyModulus.data());
      }
      BN_free(n);
    }
    return true;
  } catch (const Exception& e) {
    if (aErr)
      aErr->AddErrorException(e, u"CheckCert");
    else
      logExceptionTagged(nullptr, e, u"CheckCert", 101);
    return false;
  }
}

// Reads PEM text as ANSI bytes with expiry checking off, so an expired certificate still yields
// its fields.
bool GetCertInfoFromData(TErr* aErr, const String& aPemText, const String& aPassword, TCertInfo& aInfo,
                         const String& aSubjectRegex) {
  TCertData d;
  d.certdata = RawAnsiFromText(aPemText);
  d.password = aPassword;
  d.attrcheckregex = aSubjectRegex;
  d.certdescr = u"Certifikát podpisu";
  d.DataType = ctPEM;
  d.FailIfExpired = false;
  return ReadCertInfo(aErr, d, aInfo);
}

}  // namespace zt
