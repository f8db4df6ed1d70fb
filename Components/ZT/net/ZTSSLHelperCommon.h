// The certificate store "security_server.xml": an encoded XML container with
// the root "security" and the items "security1" (server certificate and
// chain, PEM), "security2" (private key, PEM) and "security3" (CA
// certificates, PEM); building it from PEM files, writing items back, and the
// check and description of the stored certificate.
#pragma once
#include <functional>
#include <memory>

#include "ZTCertInfo.h"
#include "ZTTextEncoding.h"
#include "ZTXMLBase.h"
#include "ZTXMLEx.h"

namespace zt {

inline const char16_t* const SecurityXmlRoot = u"security";
inline const char16_t* const SecurityItemCert = u"security1";
inline const char16_t* const SecurityItemKey = u"security2";
inline const char16_t* const SecurityItemCA = u"security3";

// Flags of CertExpiryWarningText.
constexpr int cewFileName = 1;
constexpr int cewFrame = 2;
constexpr int cewNoTextWhenValid = 4;
constexpr int cewNoIssuer = 8;

// Checks a store file; raises with the reason when it must not be used.
using TSecurityXmlCheck = std::function<void(const String& aSecurityXml)>;

class TSecurityXML_SSL : public TObject {
 public:
  TSecurityXML_SSL();
  String ClassName() const override { return u"TSecurityXML_SSL"; }

  // Raises with an English reason on failure. With aCheck the new store is
  // checked before it replaces the old one (a refusal leaves the old store
  // and the sources as they were), and once more as written, before any
  // source is deleted. aSourcesRead is called once every source is read,
  // before the first file is written: from there on the run only writes.
  void SaveSecurityFromFiles(const String& aCertFile, const String& aKeyFile, bool aDeleteSources,
                             const String& aSecurityXml, const String& aCAFile, const TSecurityXmlCheck& aCheck = {},
                             const std::function<void()>& aSourcesRead = {});
  void SaveSecurity(const String& aCertText, const String& aKeyText, String& aXml, const String& aCAText);
  void SaveSecurityToFiles(const String& aSecurityXml, const String& aCertFile, bool aFailIfExists,
                           const String& aCAFile, const String& aKeyFile);
  bool SaveSecurityToFileOne(IXMLNode aRoot, const String& aItem, bool aFailIfExists, const String& aFileName);
  bool GetDecodedSecurityData(IXMLNode aRoot, const String& aItem, TBytes& aData);
  bool GetEncodedSecurityData(IXMLNode aRoot, const String& aItem, int aOptions, TBytes& aData);

  String SecurityXmlDescription;

 private:
  std::unique_ptr<TEncodedXmlBase> fEncXml;
};

// Opens a store: false when the file is missing, is no XML, or its root is
// not "security". A store that cannot be read (no regular file, larger than
// a settings file may be) also gives the reason in aReadError.
bool OpenSecurityXml(const String& aFileName, IXMLDocument& aDoc, IXMLNode& aRoot);
bool OpenSecurityXml(const String& aFileName, IXMLDocument& aDoc, IXMLNode& aRoot, String& aReadError);
// The decoded item of an open store as 8-bit text; false when missing.
bool GetSecurityItemText(IXMLNode aRoot, const String& aItem, String& aText);
// The PEM blocks of one label ("CERTIFICATE") in order, begin and end lines kept.
std::vector<String> PemBlocks(const String& aText, const String& aLabel);

// 0 invalid, 1 expires within aWarningDays, 2 valid.
int CertExpiryWarningText(const TCertInfo& aInfo, String& aText, int aFlags, const String& aPrefix,
                          int aWarningDays);
// 0, 1 or 2 as CertExpiryWarningText for the first certificate of the item
// that is not valid-and-not-expiring (else the last); logs the text.
int GetCertInfoFromSecurityXml(const String& aSecurityXml, const String& aItem, String& aText,
                               TCertInfoHashMode aHashMode, String* aCheckHash, bool aLog);
int CheckSecurityXmlCert(const String& aSecurityXml);
// The lower-case hexadecimal SHA-256 of the DER form of the first
// certificate of "security1": the pin of the certificate a server using the
// store presents. False with "Soubor nebyl nalezen ..." or "Nelze načíst ...".
bool GetSecurityXmlCertPin(const String& aSecurityXml, String& aPin, String& aText);
// The same pin for the first certificate of a PEM file the administrator
// gives (a file or a pipe, read as the store's sources are). False with the
// read's error, or "FILE: no certificate in it".
bool GetPemFileCertPin(const String& aFileName, String& aPin, String& aText);

// The text of bytes in the encoding named by a leading byte-order mark
// (skipped), else in aDefault.
String BytesToStringBOM(const TBytes& aBytes, const TEncodingPtr& aDefault);

}  // namespace zt
