/*
 * Holds an INI text in memory while keeping its comment lines, empty lines and the lines before
 * the first section, so that writing it back changes only what was edited. A TSections list holds
 * one item per header, each owning a TSection, whose items are "name=value" texts, bare names or
 * comments. Both are TDictionaryList, which finds names through a lazily built map under the
 * current case rules. Content comes from a file or a caller's std::string through LoadValues, is
 * parsed by SetStrings and written back by UpdateFile. FModified tracks edits, and the destructor
 * saves when FAutoSave is also set.
 */
#include "ZTMemIniFileComments.h"

#include "ZTException.h"
#include "ZTFileBytes.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// New files get owner read and write permission only.
constexpr uint32_t NewSettingsFileMode = 0600;

// Decodes in the given encoding, skipping its mark; without one the mark
// picks the encoding (ANSI when there is none) and it is reported.
String DecodeText(const TBytes& bytes, TEncodingPtr& encoding) {
  size_t mark = TEncoding::GetBufferEncoding(bytes, encoding);
  return encoding->GetString(bytes.data() + mark, bytes.size() - mark);
}

TBytes EncodeText(StringView text, const TEncodingPtr& encoding) {
  // The encoding's preamble goes first, then the text, so a file that was read with a mark is
  // written with it again.
  TBytes out = encoding->GetPreamble();
  TBytes body = encoding->GetBytes(text);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The name of a line: its text up to the first "=".
String NameOfText(const String& text) {
  // The text up to the first "=", so "a=b=c" gives "a". A header, a bare name or a comment without
  // "=" yields its whole text.
  size_t p = text.find(u'=');
  return p == String::npos ? text : text.substr(0, p);
}

// Tab, CR, LF, NUL and every other code unit up to the space count as blank.
bool IsBlankOrControl(Char c) { return c <= u' '; }

}  // namespace

TBytes ReadSettingsFileBytes(const String& aFileName) {
  TFileBytes fb;
  fb.CommonFileOpts = {cfException};
  // Reading one byte beyond the limit lets ReadWholeSettingsFile detect an oversized file without
  // reading all of it.
  fb.ReadCount = MaxIniFileSize + 1;
  TBytes data;
  fb.FileToBytes(aFileName, data);
  return data;
}

TBytes ReadWholeSettingsFile(const String& aFileName) {
  TBytes data = ReadSettingsFileBytes(aFileName);
  if (static_cast<int64_t>(data.size()) > MaxIniFileSize)
    throw EReadError(u"File too large \"" + aFileName + u"\"");
  return data;
}

void ReplaceSettingsFile(const String& aFileName, const TBytes& aBytes) {
  // An empty name throws before any file is touched.
  if (aFileName.empty()) throw EFCreateError(u"Cannot create file \"\". No file name");
  TFileBytes fb;
  fb.CommonFileOpts = {cfException};
  fb.NewFileMode = NewSettingsFileMode;
  fb.BytesToFile(aBytes, aFileName);
}

// ---------------------------------------------------------------------------
// TDictionaryList

TMemIniFileComments::TDictionaryList::TDictionaryList(bool CaseSensitive, bool UseLocale)
    : fCaseSensitive(CaseSensitive), fUseLocale(UseLocale) {}

void TMemIniFileComments::TDictionaryList::Clear() {
  fItems.clear();
  fMap.clear();
}

String TMemIniFileComments::TDictionaryList::Normalized(StringView Name) const {
  if (fCaseSensitive) return String(Name);
  return fUseLocale ? UpCase(Name) : UpCaseAscii(Name);
}

String TMemIniFileComments::TDictionaryList::ItemName(const TItem& Item) const {
  return NameOfText(Item.Text);
}

// emplace leaves an existing key alone, so with duplicate names the map points at the first item.
void TMemIniFileComments::TDictionaryList::BuildMap() const {
  if (fMapBuilt) return;
  fMap.clear();
  fMap.reserve(fItems.size());
  for (size_t i = 0; i < fItems.size(); ++i)
    fMap.emplace(Normalized(ItemName(fItems[i])), static_cast<int>(i));
  fMapBuilt = true;
}

void TMemIniFileComments::TDictionaryList::DropMap() const {
  fMap.clear();
  fMapBuilt = false;
}

// Builds the map on first use. The lookup key is normalized with the same rules as the stored
// names.
int TMemIniFileComments::TDictionaryList::IndexOfKey(const String& Key) const {
  BuildMap();
  auto it = fMap.find(Normalized(Key));
  return it == fMap.end() ? -1 : it->second;
}

int TMemIniFileComments::TDictionaryList::AddItem(String Text, TTag Tag,
                                                  std::unique_ptr<TObject> Obj) {
  int index = Count();
  fItems.push_back(TItem{std::move(Text), Tag, std::move(Obj)});
  // Keeps the map current only once it exists; otherwise the next lookup builds it from all items.
  // A duplicate name does not replace the earlier index.
  if (fMapBuilt) fMap.emplace(Normalized(ItemName(fItems.back())), index);
  return index;
}

bool TMemIniFileComments::TDictionaryList::Remove(const String& Key) {
  BuildMap();
  String key = Normalized(Key);
  auto it = fMap.find(key);
  if (it == fMap.end()) return false;
  // For example, items [a, b, a] and removing "a": item 0 goes, b's index drops to 0, and the scan
  // finds the later a at 1, which is then mapped.
  int index = it->second;
  fItems.erase(fItems.begin() + index);
  fMap.erase(it);
  for (auto& entry : fMap)
    if (entry.second > index) --entry.second;
  // A later item of the same name is now the first one: it must be found,
  // or it would stay hidden until the next load and then win.
  for (size_t i = static_cast<size_t>(index); i < fItems.size(); ++i)
    if (Normalized(ItemName(fItems[i])) == key) {
      fMap.emplace(key, static_cast<int>(i));
      break;
    }
  return true;
}

void TMemIniFileComments::TDictionaryList::SetCaseRules(bool CaseSensitive, bool UseLocale) {
  fCaseSensitive = CaseSensitive;
  fUseLocale = UseLocale;
  // The stored keys were normalized with the old rules, so the map is rebuilt, but only if it had
  // been built before.
  bool rebuild = fMapBuilt;
  DropMap();
  if (rebuild) BuildMap();
}

const TMemIniFileComments::TDictionaryList::TItem& TMemIniFileComments::TDictionaryList::Item(
    int Index) const {
  // Both overloads throw EListError for an index outside 0 to Count() - 1.
  if (Index < 0 || Index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  return fItems[static_cast<size_t>(Index)];
}

TMemIniFileComments::TDictionaryList::TItem& TMemIniFileComments::TDictionaryList::Item(int Index) {
  if (Index < 0 || Index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  return fItems[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------
// TSection

String TMemIniFileComments::TSection::Names(int Index) const { return NameOfText(Item(Index).Text); }

String TMemIniFileComments::TSection::Values(int Index) const {
  const String& text = Item(Index).Text;
  size_t p = text.find(u'=');
  return p == String::npos ? String() : text.substr(p + 1);
}

void TMemIniFileComments::TSection::SetValues(int Index, const String& Value) {
  TItem& item = Item(Index);
  // Keeps the name and replaces everything after the first "=". A bare name such as "k" becomes
  // "k=v", and its NoValue tag is dropped.
  item.Text = NameOfText(item.Text) + u"=" + Value;
  item.Tag = TTag::None;
}

void TMemIniFileComments::TSection::Add(const String& Key, const String& Value) {
  // Does not check for an existing key; a duplicate is stored, but lookups return the first one.
  AddItem(Key + u"=" + Value, TTag::None, nullptr);
}

void TMemIniFileComments::TSection::AddNoValue(const String& Key) {
  AddItem(Key, TTag::NoValue, nullptr);
}

void TMemIniFileComments::TSection::AddCommentsAndEmpty(const String& atext) {
  AddItem(atext, TTag::Comment, nullptr);
}

// ---------------------------------------------------------------------------
// TSections

TMemIniFileComments::TSections::TSections(bool CaseSensitive, bool UseLocale)
    : TDictionaryList(CaseSensitive, UseLocale) {
  // Building the map while it is still empty makes each later AddItem update it as it goes.
  BuildMap();
}

TMemIniFileComments::TSection& TMemIniFileComments::TSections::Sections(int Index) const {
  // Every item of this list is added by Add, which attaches a TSection.
  return static_cast<TSection&>(*Item(Index).Obj);
}

TMemIniFileComments::TSection* TMemIniFileComments::TSections::Find(const String& Section) const {
  int i = IndexOfKey(Section);
  return i < 0 ? nullptr : &Sections(i);
}

TMemIniFileComments::TSection& TMemIniFileComments::TSections::Add(const String& Section) {
  // The new section takes the list's current case rules.
  auto section = std::make_unique<TSection>(CaseSensitive(), UseLocale());
  TSection& result = *section;
  // The reference stays valid when the vector grows, because the section lives on the heap, owned
  // through the item's unique_ptr.
  AddItem(Section, TTag::None, std::move(section));
  return result;
}

// ---------------------------------------------------------------------------
// TMemIniFileComments

TMemIniFileComments::TMemIniFileComments(const String& FileName)
    : TMemIniFileComments(FileName, nullptr, false, true) {}

// These shorter constructors default to case-insensitive, locale-aware names. A null encoding lets
// DecodeText pick one from the content's mark.
TMemIniFileComments::TMemIniFileComments(const String& FileName, const TEncodingPtr& Encoding)
    : TMemIniFileComments(FileName, Encoding, false, true) {}

TMemIniFileComments::TMemIniFileComments(const String& FileName, const TEncodingPtr& Encoding,
                                         bool CaseSensitive)
    : TMemIniFileComments(FileName, Encoding, CaseSensitive, true) {}

TMemIniFileComments::TMemIniFileComments(const String& FileName, const TEncodingPtr& Encoding,
                                         bool CaseSensitive, bool UseLocale)
    : TCustomIniFile(FileName),
      FSections(std::make_unique<TSections>(CaseSensitive, UseLocale)),
      FEncoding(Encoding) {
  LoadValues();
}

// The text is read from and written back to *Stream instead of a file; FileName stays empty.
TMemIniFileComments::TMemIniFileComments(std::string* Stream, const TEncodingPtr& Encoding,
                                         bool CaseSensitive, bool UseLocale)
    : TCustomIniFile(String()),
      FStream(Stream),
      FSections(std::make_unique<TSections>(CaseSensitive, UseLocale)),
      FEncoding(Encoding) {
  LoadValues();
}

TMemIniFileComments::~TMemIniFileComments() {
  // Saves only when auto-save is on and something changed. Errors are logged through the global
  // hub (nothing happens while there is none) and never leave the destructor.
  if (!(FAutoSave && FModified)) return;
  try {
    UpdateFile();
  } catch (const Exception& e) {
    LogExceptionText(e, u"Ini file not saved: " + FileName(), 0);
  } catch (const std::exception& e) {
    LogText(u"Ini file not saved: " + FileName() + u": " + S(e.what()));
  }
}

void TMemIniFileComments::LoadValues() {
  // Clear and SetStrings set FModified; this guard resets it on every exit, including an
  // exception, so freshly loaded content counts as unchanged.
  struct ClearModified {
    bool& flag;
    ~ClearModified() { flag = false; }
  } clearModified{FModified};
  TBytes bytes;
  if (FStream) bytes.assign(FStream->begin(), FStream->end());
  else if (!FileName().empty() && FileExists(FileName())) bytes = ReadWholeSettingsFile(FileName());
  else {
    // With no stream and no existing file, the content is simply emptied.
    Clear();
    return;
  }
  // The limit is checked again here so that stream content is also bounded.
  if (static_cast<int64_t>(bytes.size()) > MaxIniFileSize)
    throw EReadError(u"Ini content too large");
  // When FEncoding is null, the detected encoding is stored in it, and UpdateFile later writes
  // with that same encoding.
  String text = DecodeText(bytes, FEncoding);
  TStringList lines;
  SplitLines(text, lines);
  SetStrings(lines);
}

void TMemIniFileComments::Clear() {
  // Marks a change only when there was content to remove.
  if (FSections->Count() > 0 || FPreSectionStrings.Count() > 0) FModified = true;
  FSections->Clear();
  FPreSectionStrings.Clear();
}

void TMemIniFileComments::SetStrings(const TStrings& List) {
  Clear();
  TSection* current = nullptr;
  for (int i = 0; i < List.Count(); ++i) {
    const String& line = List[i];
    size_t b = 0, e = line.size();
    while (b < e && IsBlankOrControl(line[b])) ++b;
    while (e > b && IsBlankOrControl(line[e - 1])) --e;
    String t = line.substr(b, e - b);
    // Comment and empty lines are kept verbatim, not trimmed, either inside the current section or
    // before the first one.
    if (t.empty() || t[0] == u';' || t[0] == u'#' || t.rfind(u"//", 0) == 0) {
      if (current) current->AddCommentsAndEmpty(line);
      else FPreSectionStrings.Add(line);
    } else if (t.size() >= 2 && t.front() == u'[' && t.back() == u']') {
      // The inner name is trimmed, so "[ Main ]" names "Main". "[]" gives a section with an empty
      // name.
      String name = Trim(StringView(t).substr(1, t.size() - 2));
      // A header seen again continues its first block, so the lines under
      // it are kept (and written back under the one header).
      current = FSections->Find(name);
      if (!current) current = &FSections->Add(name);
    } else if (current) {
      size_t eq = t.find(u'=');
      if (eq == String::npos) current->AddNoValue(t);
      else current->Add(TrimRight(StringView(t).substr(0, eq)), TrimLeft(StringView(t).substr(eq + 1)));
    } else {
      // A key line before any header cannot belong to a section and is kept as plain leading text.
      FPreSectionStrings.Add(line);
    }
  }
  FModified = true;
}

// Appends to List without clearing it: first the leading lines, then each header followed by its
// items.
void TMemIniFileComments::GetStrings(TStrings& List) const {
  for (int i = 0; i < FPreSectionStrings.Count(); ++i) List.Add(FPreSectionStrings[i]);
  for (int s = 0; s < FSections->Count(); ++s) {
    List.Add(u"[" + FSections->Names(s) + u"]");
    const TSection& section = FSections->Sections(s);
    for (int i = 0; i < section.Count(); ++i) List.Add(section.Pairs(i));
  }
}

void TMemIniFileComments::UpdateFile() {
  TStringList lines;
  GetStrings(lines);
  // Without an encoding the text is written as ANSI. Every line, the last one included, ends in CR
  // LF.
  TBytes bytes = EncodeText(JoinLinesCRLF(lines), FEncoding ? FEncoding : TEncoding::ANSI());
  if (FStream) FStream->assign(bytes.begin(), bytes.end());
  else ReplaceSettingsFile(FileName(), bytes);
  // Cleared only after the write succeeds; when it throws, FModified stays set.
  FModified = false;
}

bool TMemIniFileComments::SectionExists(const String& Section) const {
  return FSections->Find(Section) != nullptr;
}

String TMemIniFileComments::ReadString(const String& Section, const String& Ident,
                                       const String& Default) const {
  const TSection* section = FSections->Find(Section);
  if (!section) return Default;
  int i = section->Find(Ident);
  // A missing key, or one that IsNulls reports, gives Default.
  if (i < 0 || section->IsNulls(i)) return Default;
  return section->Values(i);
}

void TMemIniFileComments::WriteString(const String& Section, const String& Ident,
                                      const String& Value) {
  // A missing section or key is appended at the end. An existing key has its first occurrence
  // overwritten, and the file counts as modified even when the value is the same.
  TSection* section = FSections->Find(Section);
  if (!section) section = &FSections->Add(Section);
  int i = section->Find(Ident);
  if (i >= 0) section->SetValues(i, Value);
  else section->Add(Ident, Value);
  FModified = true;
}

void TMemIniFileComments::ReadSection(const String& Section, TStrings& Strings) const {
  Strings.Clear();
  const TSection* section = FSections->Find(Section);
  if (!section) return;
  // Walks every item with no filter on its tag, so comment and empty lines inside the section also
  // add their text up to "=".
  for (int i = 0; i < section->Count(); ++i) Strings.Add(section->Names(i));
}

void TMemIniFileComments::ReadSections(TStrings& Strings) const {
  Strings.Clear();
  for (int i = 0; i < FSections->Count(); ++i) Strings.Add(FSections->Names(i));
}

void TMemIniFileComments::ReadSectionValues(const String& Section, TStrings& Strings) const {
  Strings.Clear();
  const TSection* section = FSections->Find(Section);
  if (!section) return;
  for (int i = 0; i < section->Count(); ++i) Strings.Add(section->Pairs(i));
}

void TMemIniFileComments::EraseSection(const String& Section) {
  // Only the first section of that name is removed, and the file counts as modified only when one
  // was found.
  if (FSections->Remove(Section)) FModified = true;
}

void TMemIniFileComments::DeleteKey(const String& Section, const String& Ident) {
  TSection* section = FSections->Find(Section);
  if (section && section->Remove(Ident)) FModified = true;
}

bool TMemIniFileComments::ValueExists(const String& Section, const String& Ident) const {
  const TSection* section = FSections->Find(Section);
  // True also for a bare name without "=", for which ReadString returns the default.
  return section && section->Find(Ident) >= 0;
}

bool TMemIniFileComments::CaseSensitive() const { return FSections->CaseSensitive(); }

void TMemIniFileComments::SetCaseSensitive(bool Value) {
  if (Value != CaseSensitive()) ApplyCaseRules(Value, UseLocale());
}

bool TMemIniFileComments::UseLocale() const { return FSections->UseLocale(); }

void TMemIniFileComments::SetUseLocale(bool Value) {
  if (Value != UseLocale()) ApplyCaseRules(CaseSensitive(), Value);
}

// The list of sections and every section's key list take the same rules, each rebuilding its own
// map.
void TMemIniFileComments::ApplyCaseRules(bool CaseSensitive, bool UseLocale) {
  FSections->SetCaseRules(CaseSensitive, UseLocale);
  for (int i = 0; i < FSections->Count(); ++i)
    FSections->Sections(i).SetCaseRules(CaseSensitive, UseLocale);
}

// Lines end at CR LF, LF or CR; a final line break adds no empty line.
void SplitLines(const String& text, TStrings& lines) {
  // For example, "a\r\nb\rc\n" gives a, b, c, and "a\n\nb" gives a, an empty line, b. Empty text
  // gives no lines.
  lines.Clear();
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t start = i;
    while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
    lines.Add(text.substr(start, i - start));
    if (i < n && text[i] == u'\r') {
      ++i;
      if (i < n && text[i] == u'\n') ++i;
    } else if (i < n && text[i] == u'\n') {
      ++i;
    }
  }
}

// Because every line ends in CR LF, a split of this output gives back the same lines.
String JoinLinesCRLF(const TStrings& lines) {
  String out;
  for (int i = 0; i < lines.Count(); ++i) {
    out += lines[i];
    out += u"\r\n";
  }
  return out;
}

}  // namespace zt
