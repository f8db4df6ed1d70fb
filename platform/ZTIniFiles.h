// The platform's abstract ini file: sections of name=value lines read and
// written through text operations, with the typed reads and writes built on
// them. Concrete ini files (the framework's in-memory one) derive from it.
#pragma once
#include <cstdint>

#include "ZTObject.h"
#include "ZTString.h"
#include "ZTStringList.h"

namespace zt {

class TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(const String& FileName) : fFileName(FileName) {}
  String ClassName() const override { return u"TCustomIniFile"; }

  const String& FileName() const { return fFileName; }

  virtual bool SectionExists(const String& Section) const;
  virtual String ReadString(const String& Section, const String& Ident,
                            const String& Default) const = 0;
  virtual void WriteString(const String& Section, const String& Ident, const String& Value) = 0;

  // Decimal, or hexadecimal after "$", "x", "X" or "0x"; "0x..." of more
  // than two characters is always hexadecimal. Anything else gives Default.
  virtual int32_t ReadInteger(const String& Section, const String& Ident, int32_t Default) const;
  virtual void WriteInteger(const String& Section, const String& Ident, int32_t Value);
  // Read as an integer; every value but 0 is True. Written as "1" or "0".
  virtual bool ReadBool(const String& Section, const String& Ident, bool Default) const;
  virtual void WriteBool(const String& Section, const String& Ident, bool Value);

  virtual void ReadSection(const String& Section, TStrings& Strings) const = 0;
  virtual void ReadSections(TStrings& Strings) const = 0;
  virtual void ReadSectionValues(const String& Section, TStrings& Strings) const = 0;
  virtual void EraseSection(const String& Section) = 0;
  virtual void DeleteKey(const String& Section, const String& Ident) = 0;
  virtual void UpdateFile() = 0;
  virtual bool ValueExists(const String& Section, const String& Ident) const;

 protected:
  void SetFileName(const String& FileName) { fFileName = FileName; }

 private:
  String fFileName;
};

// The integer text rule of ReadInteger; false when the text is not a
// 32-bit integer.
bool IniTextToInt(StringView Text, int32_t& Value);

}  // namespace zt
