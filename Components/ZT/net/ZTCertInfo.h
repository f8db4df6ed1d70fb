// X.509 certificates read from files or memory (PEM, DER, PKCS#12), their
// fields as a record, the validity test and the check hash that pins a peer
// by its common name and serial.
#pragma once
#include <openssl/x509.h>

#include <cstdint>

#include "ZTClassesBase.h"
#include "ZTOpenSSL.h"
#include "ZTSet.h"
#include "ZTString.h"

namespace zt {

class TErr;

enum TCertInfoOpt { cioGetPublicKey };
using TCertInfoOpts = TSet<TCertInfoOpt>;

class TCertInfo : public TClassClr {
 public:
  TCertInfo() { ClearOwn(); }
  String ClassName() const override { return u"TCertInfo"; }
  void Clear() override { ClearOwn(); }
  // Empties only the fields read from a certificate.
  void ClearOutput();

  TCertInfoOpts CertInfoOpts;
  String info_FileName;
  String serialnumber;
  String subjectfull;
  String subjectfullue;
  TDateTime NotBeforeUTC = 0;
  TDateTime NotAfterUTC = 0;
  TDateTime NotBeforeLoc = 0;
  TDateTime NotAfterLoc = 0;
  String Issuer;
  TBytes PublicKeyModulus;
  String SubjectCN;

 private:
  void ClearOwn();
};

enum TCertInfoHashMode { cihmNone, cihmCN_Serial, cihmCN };

class TCertInfoHashData : public TClassClrAfter {
 public:
  String ClassName() const override { return u"TCertInfoHashData"; }
  void Clear() override;
  void SetFromCertInfo(const TCertInfo& info);
  // SHA-1 (lower-case hexadecimal) of the length-prefixed name and serial;
  // empty for cihmNone or a missing field.
  String GetCheckHash(TCertInfoHashMode mode) const;

  String CIH_CertName;
  String CIH_SerialNumber;
};

String CertInfoCheckHashEasy(TCertInfoHashMode mode, const String& aName, const String& aSerial);

enum TCertDataType { ctDetect, ctPEM, ctDER, ctP12 };

struct TCertData {
  String filename;
  RawByteString certdata;  // used instead of the file when not empty
  String password;
  String attrcheckregex;
  String certdescr;
  TCertDataType DataType = ctDetect;
  bool FailIfExpired = false;
  void Clear() { *this = TCertData(); }
};

// Owns an OpenSSL certificate.
struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Raises EOpenSSLError with a message on every failure.
bool LoadCertificateFile(const TCertData& aCertData, X509Ptr& aCert);
// Fills aInfo; a failure goes to aErr (prefix "CheckCert") or to the log.
bool ReadCertInfo(TErr* aErr, const TCertData& aCertData, TCertInfo& aInfo);
bool GetCertInfoFromData(TErr* aErr, const String& aPemText, const String& aPassword, TCertInfo& aInfo,
                         const String& aSubjectRegex);
// True with a text when now lies outside the certificate's validity.
bool CertTimeValidText(X509* aCert, String& aText);
// A certificate time as a day-count date-time in UTC; 0 when unreadable.
TDateTime Asn1TimeToDateTime(const ASN1_TIME* t);

// A field of a one-line subject ("/O=.../CN=..."): up to the next slash that
// no backslash escapes; empty when absent.
String GetSubjectField(const String& aSubjectLine, const String& aFieldName, bool aDecode);
// Escapes of a subject text read as the bytes they stand for, which are read
// as UTF-8: the one-line form's "\xHH", "\/" and "\+", "\\", and RFC 4514's
// "\HH" and a backslash before , ; " < > = # or a space. A backslash that
// starts none of these is a character of the value (the one-line form
// writes a value's backslash as it is), so every subject has a reading.
String DecodeBackslashEscapesUtf8(const String& aText);

}  // namespace zt
