// Registry values by root key and sub key, or by one full path whose first
// element names the root. The registry is an ini file per hive (section =
// key path, ident = value name, value = a type tag and the data):
// HKEY_CURRENT_USER in ~/.config/ZTAPPS/registry.ini, HKEY_LOCAL_MACHINE in
// /etc/ZTAPPS/registry.ini; other roots have no file and cannot be opened.
// Every name and value comes back as it was written: texts are escaped so
// that each value stays one line, and a value name that the ini format would
// change is written in double quotes with escapes. Key names with control
// characters or blanks at either end cannot be written (the key does not
// open). A write that would make the file larger than the ini reader accepts
// fails and leaves the file as it was.
// Keys carry no access rights here: the rights operations answer false
// after their argument checks, and the 32/64-bit views are one registry.
#pragma once
#include <cstdint>
#include <vector>

#include "ZTClassesBase.h"
#include "ZTException.h"
#include "ZTIniFiles.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "ZTVariant.h"

namespace zt {

using THKEY = uint32_t;
constexpr THKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr THKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr THKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr THKEY HKEY_USERS = 0x80000003u;
constexpr THKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
constexpr THKEY HKEY_CURRENT_CONFIG = 0x80000005u;
constexpr THKEY HKEY_DYN_DATA = 0x80000006u;

// Access masks of registry keys.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;
constexpr uint32_t KEY_WOW64_64KEY = 0x0100;  // the 64-bit view
constexpr uint32_t KEY_WOW64_32KEY = 0x0200;  // the 32-bit view

enum TRegGetType { rgtDefault, rgt32Bit, rgt64bit };
enum TRegRightsType { rrtUnknown, rrtKeyRead, rrtKeyWriteAndRead, rrtKeyWriteOnly, rrtKeyAllAccess };
enum TRegRightsWho { rrwUsers, rrwEveryOne };
enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// The platform's registry error.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
  String ClassName() const override { return u"ERegistryException"; }
};

// The hive file of a root; empty for a root without one. Tests point the
// hives elsewhere; an empty file name brings back the default.
String RegistryHiveFile(THKEY aRoot);
void SetRegistryHiveFile(THKEY aRoot, const String& aFile);

// The platform registry object: one open key of one hive. Reads take a
// shared lock on the hive, writes an exclusive one around read, change and
// an atomic replace of the file.
class TRegistry : public TObject {
 public:
  explicit TRegistry(uint32_t aAccess = KEY_ALL_ACCESS);
  String ClassName() const override { return u"TRegistry"; }

  THKEY RootKey = HKEY_CURRENT_USER;
  uint32_t Access;
  const String& CurrentPath() const { return fCurrentPath; }

  bool OpenKey(const String& aKey, bool aCanCreate);
  void CloseKey() { fCurrentPath.clear(), fOpen = false; }
  bool KeyExists(const String& aKey) const;
  bool CreateKey(const String& aKey);
  bool DeleteKey(const String& aKey);
  void GetKeyNames(TStrings& aList) const;  // sub keys of the open key
  void GetValueNames(TStrings& aList) const;

  bool ValueExists(const String& aName) const;
  TRegDataType GetDataType(const String& aName) const;
  // Size of the data in bytes (text: UTF-16 code units + terminator, as
  // the system counts them; empty text: 0); -1 when the value is missing.
  int32_t GetDataSize(const String& aName) const;
  // Raise ERegistryException for a missing value or another type.
  String ReadString(const String& aName) const;
  int32_t ReadInteger(const String& aName) const;
  std::vector<uint8_t> ReadBinaryData(const String& aName) const;
  // Any value as text (binary data as hexadecimal digits).
  String GetDataAsString(const String& aName) const;
  void WriteString(const String& aName, const String& aValue);
  void WriteExpandString(const String& aName, const String& aValue);
  void WriteInteger(const String& aName, int32_t aValue);
  bool DeleteValue(const String& aName);

 private:
  String Raw(const String& aName, bool& aFound) const;
  void WriteRaw(const String& aName, const String& aRaw);

  String fCurrentPath;
  bool fOpen = false;
};

// Path parsing and access masks.
bool ParseRegistryPath(const String& aPath, THKEY& aRootKey, String& aSubKey, THKEY aDefaultRoot);
uint32_t RegistryViewFlag(TRegGetType aView);
uint32_t RegistryAccessFlags(bool aAllowCreate, TRegGetType aView);

// Readers of an open registry object.
String ReadRegValueTextDef(const TRegistry& aReg, const String& aName, const String& aDefault, String& aText);
bool ReadRegBinaryValue(const TRegistry& aReg, const String& aName, std::vector<uint8_t>& aBytes);

class TRegistryZTCustom : public TClassExcept {
 public:
  TRegistryZTCustom() = default;
  String ClassName() const override { return u"TRegistryZTCustom"; }

  TRegGetType RegGetType = rgtDefault;

  bool GetRegStringEx(THKEY aRootKey, const String& aSubKey, const String& ValName, String& resvalue,
                      const String& fDefValue, bool aCanCreateKey);
  String GetRegString(THKEY aRootKey, const String& aSubKey, const String& ValName, const String& fDefValue);
  String GetRegString(const String& aFullKey, const String& ValName, const String& fDefValue);
  bool GetRegDataEx(THKEY aRootKey, const String& aSubKey, const String& ValName, Variant& resvalue,
                    bool aCanCreateKey);
  Variant GetRegData(THKEY aRootKey, const String& aSubKey, const String& ValName, const Variant& fDefValue);
  Variant GetRegData(const String& aFullKey, const String& ValName, const Variant& fDefValue);
  bool SetRegData(THKEY aRootKey, const String& aSubKey, const String& ValName, const Variant& Value,
                  TRegDataType fNewRegDataType);
  bool SetRegData(const String& aFullKey, const String& ValName, const Variant& Value,
                  TRegDataType fNewRegDataType);
  bool SetRegString(THKEY aRootKey, const String& aSubKey, const String& ValName, const String& Value);
  bool SetRegString(const String& aFullKey, const String& ValName, const String& Value);
  bool CreateRegKeyIfNotExist(THKEY aRootKey, const String& aSubKey, bool fSetFullRights);
  bool CreateRegKeyIfNotExist(const String& aFullKey, bool fSetFullRights);
  bool GetRegRights(THKEY aRootKey, const String& aSubKey, TRegRightsWho aRightsWho, TRegRightsType& aRightsType,
                    bool aException);
  bool SetRegRights(THKEY aRootKey, const String& aSubKey, TRegRightsWho aRightsWho, TRegRightsType aRightsType);
  String GetDefaultPrinterReg();

 private:
  bool WriteStep(TRegistry& aReg, const String& aSubKey, const String& ValName, const Variant& Value,
                 TRegDataType fNewRegDataType);
};

// Failures handed to the policy are swallowed: the operation answers its
// failure value.
class TRegistryZTExc : public TRegistryZTCustom {
 public:
  String ClassName() const override { return u"TRegistryZTExc"; }

 protected:
  void DoProcessException(const Exception&, const String&, bool& aHandled) override { aHandled = true; }
};

// Failures handed to the policy reach the caller.
class TRegistryZTNoExc : public TRegistryZTCustom {
 public:
  String ClassName() const override { return u"TRegistryZTNoExc"; }

 protected:
  void DoProcessException(const Exception&, const String&, bool& aHandled) override { aHandled = false; }
};

// An ini view of one registry key: sections are its sub keys, idents their
// value names.
class TRegistryIniFileZT : public TCustomIniFile {
 public:
  TRegistryIniFileZT(const String& aFullRegPath, bool aAllowCreate);
  String ClassName() const override { return u"TRegistryIniFileZT"; }

  const String& FullRegPath() const { return fFullRegPath; }
  const String& SubKeyZT() const { return fSubKeyZT; }
  THKEY RootKeyZT() const { return fRootKeyZT; }
  TRegistry& RegIniFile() { return fReg; }

  String ReadString(const String& Section, const String& Ident, const String& Default) const override;
  void WriteString(const String& Section, const String& Ident, const String& Value) override;
  void ReadSection(const String& Section, TStrings& Strings) const override;
  void ReadSections(TStrings& Strings) const override;
  void ReadSectionValues(const String& Section, TStrings& Strings) const override;
  void EraseSection(const String& Section) override;
  void DeleteKey(const String& Section, const String& Ident) override;
  void UpdateFile() override {}  // every write is in the file at once
  bool SectionExists(const String& Section) const override;
  bool ValueExists(const String& Section, const String& Ident) const override;

 private:
  String KeyOf(const String& aSection) const;

  String fFullRegPath;
  String fSubKeyZT;
  THKEY fRootKeyZT = HKEY_CURRENT_USER;
  TRegistry fReg;
};

}  // namespace zt
