#include "ZTSSLHelperCommon.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ZTFileBytes.h"
#include "ZTFileHandle.h"
#include "ZTFileUtils.h"
#include "ZTFormatSettings.h"
#include "ZTOpenSSL.h"
#include "ZTSrvCli.Common.h"
#include "ZTLogBase.h"
#include "ZTMemIniFileComments.h"
#include "ZTSysUtils.h"
#include "ZTXML.NodeFinderEx.h"

namespace zt {

namespace {

const String kCertBegin = u"-----BEGIN CERTIFICATE-----";
const String kCertEnd = u"-----END CERTIFICATE-----";
const String kKeyBegin = u"-----BEGIN PRIVATE KEY-----";
const String kKeyEnd = u"-----END PRIVATE KEY-----";

// The store is read as the settings file is: a regular file only (a device
// or a pipe is refused without being waited on), under its bound.
TBytes ReadStoreFileBytes(const String& aFileName) { return ReadWholeSettingsFile(aFileName); }

// The PEM sources are what the administrator gives: a file, or a pipe such
// as a key handed over by a password store; under the settings file's bound.
String ReadSourceText(const String& aFileName) {
  return BytesToStringBOM(ReadInputFileBytes(aFileName, MaxIniFileSize), TEncoding::ANSI());
}

// The pin of the first CERTIFICATE block of a PEM text; empty when there is
// none or it does not read.
String FirstCertPin(const String& aPem) {
  const auto blocks = PemBlocks(aPem, u"CERTIFICATE");
  if (blocks.empty()) return String();
  const std::string first = U8(blocks.front());
  BIO* bio = BIO_new_mem_buf(first.data(), static_cast<int>(first.size()));
  X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, NoPassPhrase, nullptr) : nullptr;
  if (bio) BIO_free(bio);
  String pin = CertPinSHA256(cert);
  X509_free(cert);
  ERR_clear_error();
  return pin;
}

// The first block from aBegin through the following aEnd; the whole text
// when it holds no begin line.
String FirstBlock(const String& aText, const String& aBegin, const String& aEnd) {
  size_t b = aText.find(aBegin);
  if (b == String::npos) return aText;
  size_t e = aText.find(aEnd, b + aBegin.size());
  if (e == String::npos) return aText.substr(b);
  return aText.substr(b, e + aEnd.size() - b);
}

[[noreturn]] void RaiseCannotCreate(const String& aReason) {
  throw Exception(u"Cannot create security XML: " + aReason);
}

String ErrnoText() { return UTF8ToString(std::strerror(errno)); }

// A store name that stands for a device, a pipe or a folder is no place for
// a key: refused before anything is written (a link to a file is followed).
void RefuseStoreThatIsNoFile(const String& aSecurityXml) {
  if (IsNoRegularFile(aSecurityXml)) RaiseCannotCreate(NoRegularFileToReplace(aSecurityXml));
}

// Whether a new file in aFolder could be given aOld's owner and group, by the
// system's rules for a user who is not root.
bool OwnerKeptWithoutProbe(const struct stat& aOld, const std::string& aFolder) {
  if (::geteuid() == 0) return true;
  if (aOld.st_uid != ::geteuid()) return false;
  struct stat folder {};
  const bool folderGroup = ::stat(aFolder.c_str(), &folder) == 0 && (folder.st_mode & S_ISGID);
  if (aOld.st_gid == (folderGroup ? folder.st_gid : ::getegid()) || aOld.st_gid == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  return std::find(groups.begin(), groups.end(), aOld.st_gid) != groups.end();
}

// A replaced store keeps its owner and group: the new file, the user's own
// when it is made, is given them before it takes the store's place. Where
// the system would not let it have them (another user's store, or a group
// the user is not in, unless the user is root), the store is refused before
// anything is read or written. An unnamed file made in the store's folder
// asks the system and leaves no name behind; where the file system makes no
// unnamed files, the system's rules decide.
void RefuseStoreOwnerNotKept(const String& aSecurityXml) {
  const std::string path = StringToUTF8(aSecurityXml);
  struct stat old {};
  if (::stat(path.c_str(), &old) != 0) return;
  std::error_code ec;
  std::string folder = std::filesystem::canonical(path, ec).parent_path().string();
  if (ec) return;
  int error = 0;
  TFileHandle probe(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  struct stat made {};
  if (probe.Valid()) {
    if (::fstat(probe.Get(), &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(probe.Get(), old.st_uid, old.st_gid) != 0)
      error = errno;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    error = OwnerKeptWithoutProbe(old, folder) ? 0 : EPERM;
  }
  // Any other failure to make a file there is the store's write's to report.
  if (error)
    RaiseCannotCreate(u"the owner and group of \"" + aSecurityXml + u"\" (" + IntToStr(int64_t(old.st_uid)) + u":" +
                      IntToStr(int64_t(old.st_gid)) + u") cannot be kept. " + UTF8ToString(std::strerror(error)));
}

// A replaced store keeps its mode, owner and group, but the key in it is
// never readable by others nor writable by the group: the old store is
// narrowed first, so the new one never appears wider.
constexpr mode_t kStoreModeLimit = 0640;

void NarrowStoreMode(const String& aSecurityXml) {
  const std::string path = StringToUTF8(aSecurityXml);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  const mode_t mode = st.st_mode & 07777;
  if ((mode & ~kStoreModeLimit) != 0 && ::chmod(path.c_str(), mode & kStoreModeLimit) != 0)
    RaiseCannotCreate(u"Cannot change the mode of \"" + aSecurityXml + u"\". " + ErrnoText());
}

// The new store goes to a private scratch file beside the old one (a store
// holds the key) and is checked there; the reason names the store.
void CheckNewSecurityXml(const String& aXml, const String& aSecurityXml, const TSecurityXmlCheck& aCheck) {
  std::string name = StringToUTF8(aSecurityXml) + ".~tmpXXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) RaiseCannotCreate(u"Cannot create file \"" + UTF8ToString(name) + u"\". " + ErrnoText());
  ::close(fd);
  struct RemoveScratch {
    const std::string& name;
    ~RemoveScratch() { ::unlink(name.c_str()); }
  } remove{name};
  const String scratch = UTF8ToString(name);
  String err;
  if (!WriteEncodedXmlFile(scratch, aXml, err)) RaiseCannotCreate(err);
  try {
    aCheck(scratch);
  } catch (const Exception& e) {
    throw Exception(StringReplaceAll(e.Message(), scratch, aSecurityXml, false));
  }
}

String FmtDT(TDateTime dt) { return FormatDateTime(u"dd.mm.yyyy hh:nn", dt); }

}  // namespace

// ---- store

TSecurityXML_SSL::TSecurityXML_SSL() : fEncXml(std::make_unique<TEncodedXmlBase>()) {}

void TSecurityXML_SSL::SaveSecurity(const String& aCertText, const String& aKeyText, String& aXml,
                                    const String& aCAText) {
  String items;
  if (!aCertText.empty()) fEncXml->AddEncodedTag(SecurityItemCert, FirstBlock(aCertText, kCertBegin, kCertEnd), items);
  if (!aKeyText.empty()) fEncXml->AddEncodedTag(SecurityItemKey, FirstBlock(aKeyText, kKeyBegin, kKeyEnd), items);
  if (!aCAText.empty()) {
    size_t b = aCAText.find(u"-----");
    size_t e = aCAText.rfind(u"-----");
    String ca = b == String::npos ? aCAText : aCAText.substr(b, e + 5 - b);
    fEncXml->AddEncodedTag(SecurityItemCA, ca, items);
  }
  fEncXml->XMLRootDescription = SecurityXmlDescription;
  fEncXml->GetXMLDocEncRaw(SecurityXmlRoot, items, aXml, true);
}

void TSecurityXML_SSL::SaveSecurityFromFiles(const String& aCertFile, const String& aKeyFile, bool aDeleteSources,
                                             const String& aSecurityXml, const String& aCAFile,
                                             const TSecurityXmlCheck& aCheck,
                                             const std::function<void()>& aSourcesRead) {
  if (aSecurityXml.empty()) throw Exception(u"Security XML not defined");
  if (aCertFile.empty() && aKeyFile.empty() && aCAFile.empty()) throw Exception(u"certifcate not defined");
  if (!aCertFile.empty() && !FileExists(aCertFile)) throw Exception(u"Certificate not found " + aCertFile);
  if (!aKeyFile.empty() && !FileExists(aKeyFile)) throw Exception(u"Certificate key not found " + aKeyFile);
  if (!aCAFile.empty() && !FileExists(aCAFile)) throw Exception(u"CA Certificate not found " + aCAFile);
  RefuseStoreThatIsNoFile(aSecurityXml);
  RefuseStoreOwnerNotKept(aSecurityXml);
  String cert = aCertFile.empty() ? String() : ReadSourceText(aCertFile);
  String key = aKeyFile.empty() ? String() : ReadSourceText(aKeyFile);
  String ca = aCAFile.empty() ? String() : ReadSourceText(aCAFile);
  String xml;
  SaveSecurity(cert, key, xml, ca);
  if (aSourcesRead) aSourcesRead();
  if (aCheck) CheckNewSecurityXml(xml, aSecurityXml, aCheck);
  NarrowStoreMode(aSecurityXml);
  String err;
  if (!WriteEncodedXmlFile(aSecurityXml, xml, err)) RaiseCannotCreate(err);
  if (aCheck) aCheck(aSecurityXml);
  if (!aDeleteSources) return;
  // One file given for two parts is deleted once. A source that was a pipe
  // (or /dev/stdin, which names one) is gone once read: deleting its name
  // would remove the system's link, not the data.
  std::vector<String> deleted;
  for (const String& f : {aCertFile, aKeyFile, aCAFile}) {
    if (f.empty() || std::find(deleted.begin(), deleted.end(), f) != deleted.end()) continue;
    if (IsNoRegularFile(f)) continue;
    if (!DeleteFile(f)) throw Exception(u"Cannot delete " + f);
    deleted.push_back(f);
  }
}

bool TSecurityXML_SSL::GetDecodedSecurityData(IXMLNode aRoot, const String& aItem, TBytes& aData) {
  return aRoot && fEncXml->GetDecDataBytes(aRoot, aItem, aData);
}

bool TSecurityXML_SSL::GetEncodedSecurityData(IXMLNode aRoot, const String& aItem, int, TBytes& aData) {
  uint32_t key = 0;
  return aRoot && fEncXml->GetEncDataBytes(aRoot, aItem, aData, key);
}

bool TSecurityXML_SSL::SaveSecurityToFileOne(IXMLNode aRoot, const String& aItem, bool aFailIfExists,
                                             const String& aFileName) {
  if (aFailIfExists && FileExists(aFileName)) throw Exception(u"Destination file " + aFileName + u" exists");
  TBytes data;
  if (!GetDecodedSecurityData(aRoot, aItem, data)) return false;
  std::ofstream f(StringToUTF8(aFileName), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

void TSecurityXML_SSL::SaveSecurityToFiles(const String& aSecurityXml, const String& aCertFile, bool aFailIfExists,
                                           const String& aCAFile, const String& aKeyFile) {
  if (aSecurityXml.empty()) throw Exception(u"Security XML not defined");
  IXMLDocument doc;
  IXMLNode root = nullptr;
  if (!OpenSecurityXml(aSecurityXml, doc, root)) return;
  if (!aCertFile.empty()) SaveSecurityToFileOne(root, SecurityItemCert, aFailIfExists, aCertFile);
  if (!aKeyFile.empty()) SaveSecurityToFileOne(root, SecurityItemKey, aFailIfExists, aKeyFile);
  if (!aCAFile.empty()) SaveSecurityToFileOne(root, SecurityItemCA, aFailIfExists, aCAFile);
}

bool OpenSecurityXml(const String& aFileName, IXMLDocument& aDoc, IXMLNode& aRoot) {
  String readError;
  return OpenSecurityXml(aFileName, aDoc, aRoot, readError);
}

bool OpenSecurityXml(const String& aFileName, IXMLDocument& aDoc, IXMLNode& aRoot, String& aReadError) {
  aRoot = nullptr;
  aReadError.clear();
  if (aFileName.empty() || !FileExists(aFileName)) return false;
  TBytes bytes;
  try {
    bytes = ReadStoreFileBytes(aFileName);
  } catch (const Exception& e) {
    aReadError = e.Message();
    return false;
  }
  try {
    CreateXmlDoc(aDoc);
    LoadXmlFromStringChecked(aDoc, BytesToStringBOM(bytes, TEncoding::UTF8()), {});
    IXMLNode root = XmlDocumentElement(aDoc);
    if (!root || !XmlNodeNameIs(root, SecurityXmlRoot)) return false;
    aRoot = root;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool GetSecurityItemText(IXMLNode aRoot, const String& aItem, String& aText) {
  aText.clear();
  TEncodedXmlBase enc;
  TBytes data;
  if (!aRoot || !enc.GetDecDataBytes(aRoot, aItem, data)) return false;
  aText = TEncoding::ANSI()->GetString(data);
  return true;
}

std::vector<String> PemBlocks(const String& aText, const String& aLabel) {
  std::vector<String> r;
  String begin = u"-----BEGIN " + aLabel + u"-----";
  String end = u"-----END " + aLabel + u"-----";
  size_t p = 0;
  for (;;) {
    size_t b = aText.find(begin, p);
    if (b == String::npos) break;
    size_t e = aText.find(end, b + begin.size());
    if (e == String::npos) break;
    r.push_back(aText.substr(b, e + end.size() - b));
    p = e + end.size();
  }
  return r;
}

// ---- check and description

int CertExpiryWarningText(const TCertInfo& aInfo, String& aText, int aFlags, const String& aPrefix,
                          int aWarningDays) {
  const String crlf = u"\r\n";
  String name = (aFlags & cewFileName) ? u" " + ExtractFileName(aInfo.info_FileName) : String();
  String frameLine = aPrefix + String(94, u'!') + u"." + crlf;
  String frameTop = (aFlags & cewFrame) ? crlf + frameLine : String();
  String frameBottom = (aFlags & cewFrame) ? frameLine + crlf : String();
  String descr;
  if (!(aFlags & cewNoIssuer)) descr += aPrefix + u"Vydán : " + aInfo.Issuer + crlf;
  descr += aPrefix + u"Platnost : " + FmtDT(aInfo.NotBeforeLoc) + u" - " + FmtDT(aInfo.NotAfterLoc) + crlf;
  TDateTime now = Now();
  double daysLeft = std::trunc(aInfo.NotAfterLoc - now);
  if (daysLeft < 0 || aInfo.NotAfterLoc < now) {
    aText = frameTop + aPrefix + u"CERTIFIKÁT" + name + u" NENÍ PLATNÝ!!!" + crlf + frameBottom + descr;
    return 0;
  }
  if (daysLeft < aWarningDays) {
    aText = aPrefix + u"BLÍŽÍ SE KONEC PLATNOSTI CERTIFIKÁTU" + name + u"," + crlf + aPrefix + u"DO KONCE ZBÝVÁ " +
            IntToStr(static_cast<int64_t>(daysLeft)) + u" DNŮ." + crlf + aPrefix +
            u"Aktualizujte certifikát nebo se obraťte na dodavatele." + crlf + frameBottom + descr;
    return 1;
  }
  aText = (aFlags & cewNoTextWhenValid) ? String() : descr;
  return 2;
}

int GetCertInfoFromSecurityXml(const String& aSecurityXml, const String& aItem, String& aText,
                               TCertInfoHashMode aHashMode, String* aCheckHash, bool aLog) {
  int result = 0;
  aText.clear();
  if (aCheckHash) aCheckHash->clear();
  IXMLDocument doc;
  IXMLNode root = nullptr;
  if (!FileExists(aSecurityXml)) {
    aText = u"Soubor nebyl nalezen " + aSecurityXml;
  } else if (!OpenSecurityXml(aSecurityXml, doc, root)) {
    aText = u"Nelze načíst " + aSecurityXml;
  } else {
    try {
      String pem;
      GetSecurityItemText(root, aItem, pem);
      for (const String& block : PemBlocks(pem, u"CERTIFICATE")) {
        TCertInfo info;
        if (!GetCertInfoFromData(nullptr, block, u"", info, u"")) break;
        if (aHashMode != cihmNone && aCheckHash) {
          TCertInfoHashData h;
          h.SetFromCertInfo(info);
          *aCheckHash = h.GetCheckHash(aHashMode);
        }
        result = CertExpiryWarningText(info, aText, 0, u"", 30);
        if (result != 2) break;
      }
    } catch (const Exception&) {
      // the result stays as far as it got
    }
  }
  if (aLog) {
    if (result == 2)
      LogText(u"Certificate Info:" + aText);
    else
      LogText(aText, 4);
  }
  return result;
}

int CheckSecurityXmlCert(const String& aSecurityXml) {
  String text;
  return GetCertInfoFromSecurityXml(aSecurityXml, SecurityItemCert, text, cihmNone, nullptr, true);
}

bool GetSecurityXmlCertPin(const String& aSecurityXml, String& aPin, String& aText) {
  aPin.clear();
  aText.clear();
  IXMLDocument doc;
  IXMLNode root = nullptr;
  if (!FileExists(aSecurityXml)) {
    aText = u"Soubor nebyl nalezen " + aSecurityXml;
    return false;
  }
  String pem;
  if (OpenSecurityXml(aSecurityXml, doc, root) && GetSecurityItemText(root, SecurityItemCert, pem))
    aPin = FirstCertPin(pem);
  if (aPin.empty()) aText = u"Nelze načíst " + aSecurityXml;
  return !aPin.empty();
}

bool GetPemFileCertPin(const String& aFileName, String& aPin, String& aText) {
  aPin.clear();
  aText.clear();
  try {
    aPin = FirstCertPin(ReadSourceText(aFileName));
  } catch (const Exception& e) {
    aText = e.Message();
    return false;
  }
  if (aPin.empty()) aText = aFileName + u": no certificate in it";
  return !aPin.empty();
}

String BytesToStringBOM(const TBytes& aBytes, const TEncodingPtr& aDefault) {
  TEncodingPtr enc;
  size_t bom = TEncoding::GetBufferEncoding(aBytes, enc, aDefault);
  if (!enc) enc = aDefault ? aDefault : TEncoding::ANSI();
  return enc->GetString(aBytes.data() + bom, aBytes.size() - bom);
}

}  // namespace zt
