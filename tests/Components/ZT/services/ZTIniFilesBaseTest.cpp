/*
 * Tests the INI helpers. TMemIniFileZT works over a string buffer or a file and writes the buffer
 * back on UpdateFile, so tests compare exact bytes with CRLF line ends. The IniReadSetting and
 * IniWriteSetting family takes flags: bits 1 and 2 scramble values, and bits 4 and 8 write the
 * default when a key is missing. Indexed lists are stored as numbered keys in a "Section\Name"
 * subsection. TClassClrAfterIni loads and saves through the overridden LoadFromIniVirt and
 * SaveToIniVirt, and a save rewrites the file only when its content changes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ZTIniFilesBase.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace zt;
using zt::test::ReadBytes;
using zt::test::TempDir;
using zt::test::WriteBytes;

namespace {

// Returns 0 if stat fails; a changed inode shows that a save replaced the file with a new one.
ino_t Inode(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A settings class as the board's are: defaults given at read time.
class TTestSettings : public TClassClrAfterIni {
 public:
  void Clear() override {
    Name.clear();
    Count = 0;
    Enabled = false;
    Color = 0;
    Clients.Clear();
  }

  String Name;
  int32_t Count;
  bool Enabled;
  uint32_t Color;
  TStringList Clients;

 protected:
  // Defaults are given at read time with flags 0, so reading never writes anything back.
  void LoadFromIniVirt(TCustomIniFile& aIni) override {
    IniReadSetting(&aIni, u"Settings", u"Name", u"Výdej", 0, Name);
    Count = aIni.ReadInteger(u"Settings", u"Count", 12);
    Enabled = aIni.ReadBool(u"Settings", u"Enabled", true);
    Color = IniReadColor(&aIni, u"Style", u"Color", 0xFF112233u);
    IniReadIndexedList(&aIni, u"Settings", u"AllowedClients", Clients);
  }
  void SaveToIniVirt(TCustomIniFile& aIni) override {
    IniWriteSetting(&aIni, u"Settings", u"Name", Name, 0);
    IniWriteSetting(&aIni, u"Settings", u"Count", IntToStr(Count), 0);
    IniWriteSetting(&aIni, u"Settings", u"Enabled", Enabled ? u"1" : u"0", 0);
    IniWriteColor(&aIni, u"Style", u"Color", Color);
    IniWriteIndexedList(&aIni, u"Settings", u"AllowedClients", false, Clients);
  }
};

// Leaves both Virt methods as the base has them, which throw.
class TNotOverridden : public TClassClrAfterIni {
 public:
  void Clear() override {}
};

// The hook changes every value returned by a read, the default included.
class TUpperIni : public TMemIniFileZT {
 public:
  using TMemIniFileZT::TMemIniFileZT;
  void AfterReadString(String& Value) const override { Value = UpCase(Value); }
};

}  // namespace

TEST(IniWriteSetting, WritesOnlyChanges) {
  std::string buffer = "[A]\r\nk=1\r\nempty=\r\n";
  TMemIniFileZT ini(&buffer, nullptr, false, true);
  // Writing the value a key already holds, even an empty one, leaves Modified false.
  IniWriteSetting(&ini, u"A", u"k", u"1", 0);
  IniWriteSetting(&ini, u"A", u"empty", u"", 0);
  EXPECT_FALSE(ini.Modified());
  // A missing key is added even when its value is empty.
  IniWriteSetting(&ini, u"A", u"missing", u"", 0);
  EXPECT_TRUE(ini.Modified());
  IniWriteSetting(&ini, u"A", u"k", u"2", 0);
  // A null ini is ignored.
  IniWriteSetting(nullptr, u"A", u"k", u"3", 0);
  ini.UpdateFile();
  EXPECT_EQ(buffer, "[A]\r\nk=2\r\nempty=\r\nmissing=\r\n");
  ini.WriteString(u"A", u"k", u"2");  // direct writes always count
  EXPECT_TRUE(ini.Modified());
}

TEST(IniReadSetting, DefaultsAndWriteDefault) {
  std::string buffer = "[A]\r\nk=v\r\nnameonly\r\n";
  TMemIniFileZT ini(&buffer, nullptr, false, true);
  String r;
  IniReadSetting(&ini, u"A", u"k", u"d", 0, r);
  EXPECT_EQ(r, u"v");
  // A line with no "=" counts as no value, so the default is returned.
  IniReadSetting(&ini, u"A", u"nameonly", u"d", 0, r);
  EXPECT_EQ(r, u"d");
  // A null ini or a blank key name also returns the default, and neither one writes.
  IniReadSetting(nullptr, u"A", u"k", u"d", 4, r);
  EXPECT_EQ(r, u"d");
  IniReadSetting(&ini, u"A", u"  ", u"d", 4, r);
  EXPECT_EQ(r, u"d");
  EXPECT_FALSE(ini.Modified());
  // Without flag 4 or 8 the default is not stored. With 4 it is stored in the existing section,
  // and with 8 in the new section B as well.
  IniReadSetting(&ini, u"A", u"new", u"d", 0, r);
  EXPECT_FALSE(ini.ValueExists(u"A", u"new"));
  IniReadSetting(&ini, u"A", u"new", u"d4", 4, r);
  EXPECT_EQ(r, u"d4");
  IniReadSetting(&ini, u"B", u"new8", u"d8", 8, r);
  EXPECT_EQ(r, u"d8");
  ini.UpdateFile();
  EXPECT_EQ(buffer, "[A]\r\nk=v\r\nnameonly\r\nnew=d4\r\n[B]\r\nnew8=d8\r\n");
}

TEST(IniReadSetting, ScrambledValuesRoundTrip) {
  std::string buffer;
  TMemIniFileZT ini(&buffer, nullptr, false, true);
  for (uint8_t flags : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
    String ident = u"secret" + IntToStr(flags);
    // Each flag stores text that differs from the plain text, yet reads back exactly.
    IniWriteSetting(&ini, u"S", ident, u"Heslo žluťoučké", flags);
    String stored = ini.ReadString(u"S", ident, u"");
    EXPECT_NE(stored, u"Heslo žluťoučké");
    if (flags & 1) {
      // Flag 1 stores only the letters A to P.
      EXPECT_EQ(stored.find_first_not_of(u"ABCDEFGHIJKLMNOP"), String::npos);
    }
    String r;
    IniReadSetting(&ini, u"S", ident, u"", flags, r);
    EXPECT_EQ(r, u"Heslo žluťoučké") << int(flags);
    // Scrambling the same text gives the same stored text, so writing it again leaves Modified
    // false.
    IniWriteSetting(&ini, u"S", ident, u"Heslo žluťoučké", flags);  // same text: deterministic
  }
  ini.SetModified(false);
  IniWriteSetting(&ini, u"S", u"secret1", u"Heslo žluťoučké", 1);
  EXPECT_FALSE(ini.Modified());
  // Text that cannot be unscrambled reads as empty, not as the default.
  ini.WriteString(u"S", u"damaged", u"XYZ");
  String r = u"x";
  IniReadSetting(&ini, u"S", u"damaged", u"", 1, r);
  EXPECT_EQ(r, u"");
  IniReadSetting(&ini, u"S", u"missing", u"výchozí", 1, r);
  EXPECT_EQ(r, u"výchozí");
  // The default is stored scrambled, so the raw text differs from it.
  IniReadSetting(&ini, u"S", u"written", u"výchozí", 1 | 4, r);
  EXPECT_EQ(r, u"výchozí");
  EXPECT_NE(ini.ReadString(u"S", u"written", u""), u"výchozí");
}

TEST(IniIndexedList, ReadAndWrite) {
  std::string buffer = "[Settings\\AllowedClients]\r\n0=10.0.0.1\r\n1=10.0.0.2\r\n3=10.0.0.4\r\n";
  TMemIniFileZT ini(&buffer, nullptr, false, true);
  TStringList list;
  list.Add(u"old");
  // A missing subsection leaves the list untouched.
  IniReadIndexedList(&ini, u"Settings", u"Missing", list);
  EXPECT_EQ(list.ToVector(), std::vector<String>{u"old"});
  // Reading stops at the first missing index, so key 3 after the gap at 2 is not read.
  IniReadIndexedList(&ini, u"Settings", u"AllowedClients", list);
  EXPECT_EQ(list.ToVector(), (std::vector<String>{u"10.0.0.1", u"10.0.0.2"}));

  TStringList none;
  // Writing an empty list with true removes the subsection.
  IniWriteIndexedList(&ini, u"Settings", u"AllowedClients", true, none);
  EXPECT_FALSE(ini.SectionExists(u"Settings\\AllowedClients"));
  TStringList two;
  two.Add(u"a");
  two.Add(u"b");
  IniWriteIndexedList(&ini, u"Settings", u"AllowedClients", true, two);
  // An empty name writes the keys straight into the section, as IniSubsectionName gives the
  // section alone.
  IniWriteIndexedList(&ini, u"Settings", u"", false, two);
  ini.UpdateFile();
  EXPECT_EQ(buffer, "[Settings\\AllowedClients]\r\n0=a\r\n1=b\r\n[Settings]\r\n0=a\r\n1=b\r\n");
  EXPECT_EQ(IniSubsectionName(u"Settings", u""), u"Settings");
  EXPECT_FALSE(IniSectionExists(nullptr, u"Settings"));
}

TEST(IniIndexedList, ConvertTable) {
  struct Case {
    std::vector<String> in, out;
  } cases[] = {
      {{u"0=a", u"1=b"}, {u"a", u"b"}},
      {{u"2=c", u"0=a"}, {u"a", u"", u"c"}},
      {{u"x=1", u"-1=2", u"0=z", u"; c"}, {u"z"}},
      {{u"1"}, {u"", u""}},
      {{u"999999999=huge"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    TStringList l;
    for (const auto& s : c.in) l.Add(s);
    // Each "n=value" goes to index n and gaps become empty strings. Non-numeric keys, negative
    // keys and comments are dropped, "1" with no "=" gives two empty entries, and the very large
    // index 999999999 is dropped too.
    IniIndexedToList(l);
    EXPECT_EQ(l.ToVector(), c.out);
  }
  TStringList l;
  l.Add(u"a");
  l.Add(u"b=c");
  // Numbering starts at 0, and any "=" in a value is kept.
  IniListToIndexed(l);
  EXPECT_EQ(l.ToVector(), (std::vector<String>{u"0=a", u"1=b=c"}));
}

TEST(IniColor, ReadAndWriteTable) {
  struct Case {
    std::string text;
    uint32_t color;
  } cases[] = {
      {"#FF000080", 0x80FF0000u}, {"#FF0000", 0xFFFF0000u}, {"#11223344", 0x44112233u},
      {"#abcdef", 0xFFABCDEFu},   {"", 0x01020304u},       {"#FFF", 0x01020304u},
      {"#FF00000", 0x01020304u},  {"#GG0000", 0x01020304u}, {"$80FF0000", 0x80FF0000u},
      {"x80FF0000", 0x80FF0000u}, {"Red", 0xFFFF0000u},      {"claBlue", 0xFF0000FFu},
  };
  std::string buffer = "[Style]\r\n";
  for (size_t i = 0; i < std::size(cases); ++i)
    buffer += "c" + std::to_string(i) + "=" + cases[i].text + "\r\n";
  TMemIniFileZT ini(&buffer, nullptr, false, true);
  // "#RRGGBB" gets alpha FF, and "#RRGGBBAA" moves AA to the top byte, so "#11223344" gives
  // 0x44112233. Other lengths and non-hex digits give the default. "$" and "x" take the AARRGGBB
  // form directly, and colour names are recognised.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(IniReadColor(&ini, u"Style", S("c" + std::to_string(i)), 0x01020304u), cases[i].color)
        << cases[i].text;
  // Colours are written as "#RRGGBBAA": 0x80FF8000 becomes "#FF800080".
  IniWriteColor(&ini, u"Style", u"out", 0xFFFF0000u);
  IniWriteColor(&ini, u"Style", u"half", 0x80FF8000u);
  EXPECT_EQ(ini.ReadString(u"Style", u"out", u""), u"#FF0000FF");
  EXPECT_EQ(ini.ReadString(u"Style", u"half", u""), u"#FF800080");
}

TEST(IniSettingsBase, LoadAndSaveKeepTheFile) {
  TempDir dir;
  std::string path = dir.file("WurloBoardSrvSvc.ini");
  {
    auto s = MakeObj<TTestSettings>();
    // All values come from the defaults, and since nothing is written the file is not created.
    s->LoadFromIniFile(S(path));
    EXPECT_EQ(s->Name, u"Výdej");
    EXPECT_EQ(s->Count, 12);
    EXPECT_TRUE(s->Enabled);
    EXPECT_EQ(s->Color, 0xFF112233u);
    EXPECT_EQ(s->Clients.Count(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  std::string original =
      "; Nastavení tabule\r\n"
      "[Settings]\r\n"
      "; jméno pokladny\r\n"
      "Name = Pokladna 1\r\n"
      "Count=0x10\r\n"
      "Enabled=0\r\n"
      "\r\n"
      "[Settings\\AllowedClients]\r\n"
      "0=192.168.1.5\r\n"
      "[Style]\r\n"
      "Color=#FF0000\r\n"
      "[Other]\r\n"
      "keep=me\r\n";
  std::string ansi;
  for (char16_t c : S(original)) {
    // The test file is windows-1250; these are the only non-ASCII letters in it.
    switch (c) {
      case u'é': ansi += '\xE9'; break;
      case u'í': ansi += '\xED'; break;
      default: ansi += static_cast<char>(c);
    }
  }
  WriteBytes(path, ansi);
  auto s = MakeObj<TTestSettings>();
  // Spaces around "=" are trimmed and "0x10" reads as 16.
  s->LoadFromIniFile(S(path));
  EXPECT_EQ(s->Name, u"Pokladna 1");
  EXPECT_EQ(s->Count, 16);
  EXPECT_FALSE(s->Enabled);
  EXPECT_EQ(s->Color, 0xFFFF0000u);
  EXPECT_EQ(s->Clients.ToVector(), std::vector<String>{u"192.168.1.5"});

  // Saving what was read changes only what is written in another form.
  ino_t before = Inode(path);
  // The save replaces the file with a new one. It keeps the comments, blank lines, the unknown
  // section and the single-byte encoding, and changes only the spacing, the number form and the
  // colour form.
  s->Count = 16;
  s->SaveToIniFile(S(path));
  EXPECT_NE(Inode(path), before);
  std::string expected =
      "; Nastaven\xED tabule\r\n"
      "[Settings]\r\n"
      "; jm\xE9no pokladny\r\n"
      "Name=Pokladna 1\r\n"
      "Count=16\r\n"
      "Enabled=0\r\n"
      "\r\n"
      "[Settings\\AllowedClients]\r\n"
      "0=192.168.1.5\r\n"
      "[Style]\r\n"
      "Color=#FF0000FF\r\n"
      "[Other]\r\n"
      "keep=me\r\n";
  EXPECT_EQ(ReadBytes(path), expected);

  // Nothing changed: the file is not rewritten.
  before = Inode(path);
  // With the same content there is no write, so the inode stays the same.
  s->SaveToIniFile(S(path));
  EXPECT_EQ(Inode(path), before);
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST(IniSettingsBase, SaveFailureReachesTheCaller) {
  TempDir dir;
  auto s = MakeObj<TTestSettings>();
  // A save into a missing folder fails with EStreamError, which reaches the caller.
  EXPECT_THROW(s->SaveToIniFile(S(dir.file("missing-folder/x.ini"))), EStreamError);
}

TEST(IniSettingsBase, SaveThatRaisesLeavesTheFile) {
  TempDir dir;
  std::string path = dir.file("s.ini");
  WriteBytes(path, "[A]\r\nk=1\r\n");
  auto s = MakeObj<TNotOverridden>();
  // When SaveToIniVirt throws, the file keeps its old bytes.
  EXPECT_THROW(s->SaveToIniFile(S(path)), Exception);
  EXPECT_EQ(ReadBytes(path), "[A]\r\nk=1\r\n");
}

TEST(IniSettingsBase, NotOverriddenRaises) {
  auto s = MakeObj<TNotOverridden>();
  std::string buffer;
  TMemIniFileZT ini(&buffer, nullptr, false, true);
  try {
    // The base Virt methods throw with these exact messages.
    s->LoadFromIni(ini);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"LoadFromIniVirt Not Implemented");
  }
  try {
    s->SaveToIni(ini);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"SaveToIniVirt Not Implemented");
  }
}

TEST(MemIniFileZT, AlternativeSubsectionsAndHook) {
  std::string buffer =
      "[A]\r\nk=base\r\nonly=base\r\nblank=base\r\n"
      "[A\\Alt1]\r\nk=alt1\r\nblank\r\n"
      "[A\\Alt2]\r\nk=alt2\r\nonly=alt2\r\n";
  TMemIniFileZT ini(&buffer, nullptr, false, true);
  EXPECT_EQ(ini.ReadString(u"A", u"k", u"d"), u"base");
  // Alt1 is searched first, then Alt2, then the base section, so a key missing from Alt1 comes
  // from Alt2.
  ini.IniAlternativeSubsection2 = u"Alt2";
  EXPECT_EQ(ini.ReadString(u"A", u"k", u"d"), u"alt2");
  ini.IniAlternativeSubsection1 = u"Alt1";
  EXPECT_EQ(ini.ReadString(u"A", u"k", u"d"), u"alt1");
  EXPECT_EQ(ini.ReadString(u"A", u"only", u"d"), u"alt2");
  EXPECT_EQ(ini.ReadString(u"A", u"blank", u"d"), u"d");  // a name-only line counts there
  // "alt1" is not a number, so the default 5 is returned.
  EXPECT_EQ(ini.ReadInteger(u"A", u"k", 5), 5);

  TUpperIni upper(&buffer, nullptr, false, true);
  EXPECT_EQ(upper.ReadString(u"A", u"k", u"d"), u"BASE");
  EXPECT_EQ(upper.ReadString(u"A", u"missing", u"d"), u"D");
}

TEST(IniPasswords, MoveAndRead) {
  std::string buffer = "[Db]\r\nPassword=tajn\xE9\r\n[Db2]\r\nPassword=tajn\xE9\r\nPasswordEncode=0\r\n";
  TMemIniFileZT ini(&buffer, nullptr, false, true);
  TPasswordLoader loader;
  loader.PasswordLoaderOpts = {ploDefaultEncodePassValue};
  String data;
  // With ploDefaultEncodePassValue, the plain Password value moves to "PasswordEnc" and the old
  // key is removed; the byte \xE9 reads as é.
  EXPECT_TRUE(loader.ReadPasswordEx(ini, u"Db", u"Password", pgmDecoded, data));
  EXPECT_EQ(data, u"tajné");
  EXPECT_FALSE(ini.ValueExists(u"Db", u"Password"));
  EXPECT_EQ(ini.ReadString(u"Db", u"PasswordEnc", u""), u"tajné");

  // PasswordEncode=0 blocks the move, so the read fails and clears data, Password stays, and
  // ReadPassword returns the default.
  EXPECT_FALSE(loader.ReadPasswordEx(ini, u"Db2", u"Password", pgmDecoded, data));
  EXPECT_EQ(data, u"");
  EXPECT_EQ(ini.ReadString(u"Db2", u"Password", u""), u"tajné");
  EXPECT_EQ(loader.ReadPassword(ini, u"Db2", u"Password", u"def", pgmDecoded), u"def");

  TPasswordLoader off;  // no default permission, no value: stays
  ini.WriteString(u"Db3", u"Password", u"x");
  EXPECT_FALSE(off.ReadPasswordEx(ini, u"Db3", u"Password", pgmEncoded, data));
  EXPECT_TRUE(ini.ValueExists(u"Db3", u"Password"));
}

TEST(IniPasswords, ScrambledModesRoundTrip) {
  struct Case {
    TPasswordLoaderMode mode;
    uint32_t custom;
  } cases[] = {{plmVolumeCard, 0}, {plmGlobalCard, 0}, {plmCustomCard, 0x12345678u}};
  for (const auto& c : cases) {
    std::string buffer = "[Db]\r\nPassword=Heslo123\r\n";
    TMemIniFileZT ini(&buffer, nullptr, false, true);
    // In these modes the moved value is stored scrambled: pgmEncoded returns the stored text and
    // pgmDecoded the plain text.
    ini.IF_PasswordLoaderMode = c.mode;
    ini.IF_PasswordLoaderOpts = {ploDefaultEncodePassValue};
    ini.IF_CustomCryptCard = c.custom;
    String enc, dec;
    EXPECT_TRUE(ini.ReadPasswordEx(u"Db", u"Password", pgmEncoded, enc));
    EXPECT_NE(enc, u"Heslo123");
    EXPECT_FALSE(enc.empty());
    EXPECT_TRUE(ini.ReadPasswordEx(u"Db", u"Password", pgmDecoded, dec));
    EXPECT_EQ(dec, u"Heslo123") << int(c.mode);
    // Stored text that cannot be decoded gives the default, while a value starting with "=" is
    // taken as the plain text after it.
    ini.WriteString(u"Db", u"PasswordEnc", u"@@@");
    EXPECT_EQ(ini.ReadPassword(u"Db", u"Password", u"def", pgmDecoded), u"def");
    ini.WriteString(u"Db", u"PasswordEnc", u"=plain");
    EXPECT_EQ(ini.ReadPassword(u"Db", u"Password", u"def", pgmDecoded), u"plain");
  }
  TMemIniFileZT ini(S(""));
  // This call selects plmVolumeCard and allows moving plain values; the global card is a fixed
  // value.
  ini.InitPassLoaderStdIniCanEnc(true);
  EXPECT_EQ(ini.IF_PasswordLoaderMode, plmVolumeCard);
  EXPECT_TRUE(ini.IF_PasswordLoaderOpts.Contains(ploDefaultEncodePassValue));
  EXPECT_EQ(GetPasswordGlobalCryptCard(), 0x3d7f0c64u);
}

TEST(IniWholeSection, StarForms) {
  std::string buffer = "[List]\r\n0=a\r\n2=c\r\n[Pairs]\r\nx=1\r\ny=2\r\n";
  TMemIniFileZT ini(&buffer, nullptr, false, true);
  String r;
  // "*" reads a whole section as name=value lines, each ending in CRLF.
  IniReadSettingEx(&ini, u"Pairs", u"*", u"", 0, r);
  EXPECT_EQ(r, u"x=1\r\ny=2\r\n");
  // "**" reads numbered keys as lines, and the missing key 1 gives an empty line.
  IniReadSettingEx(&ini, u"List", u"**", u"", 0, r);
  EXPECT_EQ(r, u"a\r\n\r\nc\r\n");
  // With flag 4 the default is stored: as pairs for "*" and as numbered keys for "**".
  IniReadSettingEx(&ini, u"NewPairs", u"*", u"p=1\r\nq=2", 4, r);
  EXPECT_EQ(ini.ReadString(u"NewPairs", u"q", u""), u"2");
  IniReadSettingEx(&ini, u"NewList", u"**", u"one\r\ntwo", 4, r);
  EXPECT_EQ(ini.ReadString(u"NewList", u"1", u""), u"two");

  ini.SetModified(false);
  // The same content leaves Modified false; different content replaces the whole section.
  IniWriteSettingEx(&ini, u"Pairs", u"*", u"x=1\r\ny=2\r\n", 0);
  EXPECT_FALSE(ini.Modified());
  IniWriteSettingEx(&ini, u"Pairs", u"*", u"z=3\r\n", 0);
  IniWriteSettingEx(&ini, u"List", u"**", u"b\r\nd\r\n", 0);
  // Empty text for "**" removes NewList entirely.
  IniWriteSettingEx(&ini, u"NewList", u"**", u"", 0);
  ini.UpdateFile();
  // Rewritten sections go to the end, as erased and written again.
  EXPECT_EQ(buffer, "[NewPairs]\r\np=1\r\nq=2\r\n[Pairs]\r\nz=3\r\n[List]\r\n0=b\r\n1=d\r\n");

  // Scrambled per value, read back per value.
  IniWriteSettingEx(&ini, u"Sec", u"*", u"user=jan\r\npass=tajné\r\n", 1);
  // The scrambling applies to each value separately, and the names stay readable.
  EXPECT_NE(ini.ReadString(u"Sec", u"pass", u""), u"tajné");
  IniReadSettingEx(&ini, u"Sec", u"*", u"", 1, r);
  EXPECT_EQ(r, u"user=jan\r\npass=tajné\r\n");
  IniWriteSettingEx(&ini, u"SecList", u"**", u"jan\r\ntajné\r\n", 2);
  IniReadSettingEx(&ini, u"SecList", u"**", u"", 2, r);
  EXPECT_EQ(r, u"jan\r\ntajné\r\n");
}

TEST(IniDigest, SortedContent) {
  std::string a = "[b]\r\ny=2\r\nx=1\r\n[A]\r\nk=v\r\n";
  std::string b = "; other layout\r\n[A]\r\nk = v\r\n[b]\r\nx=1\r\ny=2\r\n";
  TMemIniFileZT ia(&a, nullptr, false, true);
  TMemIniFileZT ib(&b, nullptr, false, true);
  String da, db;
  // The digest is taken over sorted content, so section order, key order, comments and spaces
  // around "=" do not change it, but a changed value does.
  IniDigestText(&ia, da);
  IniDigestText(&ib, db);
  EXPECT_EQ(da, u"5EE167DFA00A5581DF36921C86A30B70CE65FB13");
  EXPECT_EQ(da, db);
  ia.WriteString(u"A", u"k", u"w");
  IniDigestText(&ia, da);
  EXPECT_NE(da, db);
}

TEST(IniReadSettingFromFile, ReadsWithoutSaving) {
  TempDir dir;
  std::string path = dir.file("s.ini");
  WriteBytes(path, "[A]\r\nk=v\r\n");
  String r;
  // The file is read into a temporary ini that is never saved.
  IniReadSettingFromFile(S(path), u"A", u"k", u"d", 0, r);
  EXPECT_EQ(r, u"v");
  // Even with flag 4 the file keeps its bytes, and a missing file is not created.
  IniReadSettingFromFile(S(path), u"A", u"new", u"d", 4, r);
  EXPECT_EQ(r, u"d");
  EXPECT_EQ(ReadBytes(path), "[A]\r\nk=v\r\n");
  IniReadSettingFromFile(S(dir.file("none.ini")), u"A", u"k", u"d", 4, r);
  EXPECT_EQ(r, u"d");
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini")));
}

TEST(IniPrivileges, AlwaysGranted) {
  bool was = true;
  // Both calls report success, and the out flag keeps the value it had before the call.
  EXPECT_TRUE(SetDebugPrivilege(true, was));
  EXPECT_TRUE(was);
  was = false;
  EXPECT_TRUE(SetProcessPrivilege(u"SeCreateGlobalPrivilege", false, was));
  EXPECT_FALSE(was);
}
