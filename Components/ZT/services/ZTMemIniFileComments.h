// The framework's in-memory ini file. It reads a whole settings file,
// answers reads and writes from memory and writes the whole file back,
// keeping comments, blank lines, the lines before the first section and the
// order of everything as people left it in the file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZTIniFiles.h"
#include "ZTObject.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "ZTTextEncoding.h"

namespace zt {

// The largest file the reader accepts: anything this big is no settings file.
constexpr int64_t MaxIniFileSize = 16 * 1024 * 1024;

// A settings file's bytes, at most one beyond MaxIniFileSize (enough to
// tell that it is too large).
TBytes ReadSettingsFileBytes(const String& aFileName);
// The whole settings file; EReadError "File too large" when it is larger
// than MaxIniFileSize. Files kept beside it (the certificate store) are read
// under the same bound.
TBytes ReadWholeSettingsFile(const String& aFileName);
// Replaces a settings file through a temporary file (a new one readable by
// its owner alone), so a failed write never leaves a cut file behind.
void ReplaceSettingsFile(const String& aFileName, const TBytes& aBytes);

class TMemIniFileComments : public TCustomIniFile {
 public:
  // An ordered list of texts with a map from normalised name to the first
  // item of that name.
  class TDictionaryList : public TObject {
   public:
    TDictionaryList(bool CaseSensitive, bool UseLocale);
    String ClassName() const override { return u"TDictionaryList"; }

    virtual void Clear();
    // Removes the first item of that name; a later item of the same name
    // becomes the one that lookups find.
    bool Remove(const String& Key);
    int Count() const { return static_cast<int>(fItems.size()); }

    bool CaseSensitive() const { return fCaseSensitive; }
    bool UseLocale() const { return fUseLocale; }
    // Applies a new name rule and rebuilds the map under it.
    void SetCaseRules(bool CaseSensitive, bool UseLocale);

   protected:
    enum class TTag { None, NoValue, Comment };
    struct TItem {
      String Text;
      TTag Tag = TTag::None;
      std::unique_ptr<TObject> Obj;
    };

    String Normalized(StringView Name) const;
    virtual String ItemName(const TItem& Item) const;
    int IndexOfKey(const String& Key) const;
    int AddItem(String Text, TTag Tag, std::unique_ptr<TObject> Obj);
    void BuildMap() const;
    void DropMap() const;
    const TItem& Item(int Index) const;
    TItem& Item(int Index);

    std::vector<TItem> fItems;

   private:
    bool fCaseSensitive;
    bool fUseLocale;
    mutable bool fMapBuilt = false;
    mutable std::unordered_map<String, int> fMap;
  };

  // The lines of one section: value lines (name=value), name-only lines and
  // comment or blank lines kept as read.
  class TSection : public TDictionaryList {
   public:
    using TDictionaryList::TDictionaryList;
    String ClassName() const override { return u"TSection"; }

    const String& Pairs(int Index) const { return Item(Index).Text; }
    String Names(int Index) const;
    String Values(int Index) const;
    bool IsNulls(int Index) const { return Item(Index).Tag != TTag::None; }
    // The line keeps its stored name and becomes a value line.
    void SetValues(int Index, const String& Value);

    int Find(const String& Key) const { return IndexOfKey(Key); }
    void Add(const String& Key, const String& Value);
    void AddNoValue(const String& Key);
    void AddCommentsAndEmpty(const String& atext);
  };

  // The sections in order of first appearance; each item owns its section.
  class TSections : public TDictionaryList {
   public:
    TSections(bool CaseSensitive, bool UseLocale);
    String ClassName() const override { return u"TSections"; }

    const String& Names(int Index) const { return Item(Index).Text; }
    TSection& Sections(int Index) const;
    TSection* Find(const String& Section) const;
    TSection& Add(const String& Section);

   protected:
    // A section is named by its whole text, "=" included.
    String ItemName(const TItem& Item) const override { return Item.Text; }
  };

  explicit TMemIniFileComments(const String& FileName);
  TMemIniFileComments(const String& FileName, const TEncodingPtr& Encoding);
  TMemIniFileComments(const String& FileName, const TEncodingPtr& Encoding, bool CaseSensitive);
  TMemIniFileComments(const String& FileName, const TEncodingPtr& Encoding, bool CaseSensitive,
                      bool UseLocale);
  // A memory stream in place of the file: read from its start, replaced
  // by the whole content on UpdateFile. Not owned.
  TMemIniFileComments(std::string* Stream, const TEncodingPtr& Encoding, bool CaseSensitive,
                      bool UseLocale);
  // Writes the file first when AutoSave and Modified are both set; a
  // failure there is logged, never raised.
  ~TMemIniFileComments() override;
  TMemIniFileComments(const TMemIniFileComments&) = delete;
  TMemIniFileComments& operator=(const TMemIniFileComments&) = delete;
  String ClassName() const override { return u"TMemIniFileComments"; }

  bool SectionExists(const String& Section) const override;
  String ReadString(const String& Section, const String& Ident,
                    const String& Default) const override;
  void WriteString(const String& Section, const String& Ident, const String& Value) override;
  using TCustomIniFile::ReadBool;
  using TCustomIniFile::ReadInteger;
  using TCustomIniFile::WriteBool;
  using TCustomIniFile::WriteInteger;
  void ReadSection(const String& Section, TStrings& Strings) const override;
  void ReadSections(TStrings& Strings) const override;
  void ReadSectionValues(const String& Section, TStrings& Strings) const override;
  void EraseSection(const String& Section) override;
  void DeleteKey(const String& Section, const String& Ident) override;
  // Writes the whole content (atomically for a file); raises the platform's
  // file errors when that fails.
  void UpdateFile() override;
  bool ValueExists(const String& Section, const String& Ident) const override;

  void Clear();
  void GetStrings(TStrings& List) const;
  void SetStrings(const TStrings& List);

  bool CaseSensitive() const;
  void SetCaseSensitive(bool Value);
  bool UseLocale() const;
  void SetUseLocale(bool Value);
  // Empty: read by the byte-order mark (ANSI without one), written in ANSI.
  const TEncodingPtr& Encoding() const { return FEncoding; }
  void SetEncoding(const TEncodingPtr& Value) { FEncoding = Value; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool Value) { FAutoSave = Value; }
  std::string* Stream() const { return FStream; }

 private:
  void LoadValues();
  void ApplyCaseRules(bool CaseSensitive, bool UseLocale);

  std::string* FStream = nullptr;
  TStringList FPreSectionStrings;
  std::unique_ptr<TSections> FSections;
  TEncodingPtr FEncoding;
  bool FModified = false;
  bool FAutoSave = false;
};

// Lines end at CR LF, LF or CR; a final line break adds no empty line.
void SplitLines(const String& text, TStrings& lines);
// Every line followed by CR LF.
String JoinLinesCRLF(const TStrings& lines);

}  // namespace zt
