/*
 * Checks the comment-keeping INI reader and writer: how it parses text into sections, keys,
 * comments and blank lines, how lookups fold case, how integers and Booleans are read, and how it
 * writes the text back byte for byte. Each case loads from a file or from a std::string buffer,
 * changes it through WriteString, DeleteKey or EraseSection, then saves with UpdateFile or by
 * auto-save in the destructor. Other tests cover the Modified flag, file mode and symlinks on
 * save, and the errors raised on load and save.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "ZTMemIniFileComments.h"
#include "ZTTestSupport.h"

using namespace zt;
using zt::test::ReadBytes;
using zt::test::TempDir;
using zt::test::WriteBytes;

namespace {

using IniOp = std::function<void(TMemIniFileComments&)>;

// One row of the byte-exact table: the bytes to load, the change to apply to the loaded object,
// and the exact bytes expected on disk after saving.
struct RewriteCase {
  const char* name;
  std::string before;
  IniOp change;
  std::string after;
};

void NoChange(TMemIniFileComments&) {}

// Writes the before bytes, loads them, applies the change and saves. The inner block ends the
// object's life before the bytes are read back, so nothing the destructor does can be missed.
// Every call reuses the same file name, so each row overwrites the last.
std::string Rewrite(const TempDir& dir, const RewriteCase& c) {
  std::string path = dir.file("rewrite.ini");
  WriteBytes(path, c.before);
  {
    TMemIniFileComments ini(S(path));
    c.change(ini);
    ini.UpdateFile();
  }
  return ReadBytes(path);
}

}  // namespace

// Each row is one load, change and save round trip; the row name is printed when its bytes differ,
// so rows can be added without new test bodies.
TEST(MemIniFileCommentsRewrite, ByteExactTable) {
  const RewriteCase cases[] = {
      {"comments and blank lines stay, blanks around = go",
       "; top comment\r\n\r\n[App]\r\n  ; indented comment\r\nkey = value\r\n\r\n# hash\r\n// slashes\r\n",
       NoChange,
       "; top comment\r\n\r\n[App]\r\n  ; indented comment\r\nkey=value\r\n\r\n# hash\r\n// slashes\r\n"},
      {"LF and CR line ends become CR LF, last line gets one",
       "[A]\na=1\rb=2\r\n\nc=3", NoChange, "[A]\r\na=1\r\nb=2\r\n\r\nc=3\r\n"},
      {"lines before the first header stay on top",
       "top=1\r\n; note\r\n[A]\r\nk=v\r\n", NoChange, "top=1\r\n; note\r\n[A]\r\nk=v\r\n"},
      {"key order is kept and a changed value stays in place",
       "[A]\r\nz=1\r\na=2\r\nm=3\r\n",
       [](TMemIniFileComments& ini) { ini.WriteString(u"A", u"a", u"20"); },
       "[A]\r\nz=1\r\na=20\r\nm=3\r\n"},
      {"names keep their stored spelling when written in another case",
       "[App]\r\nMaxItems=5\r\n",
       [](TMemIniFileComments& ini) { ini.WriteString(u"APP", u"maxitems", u"7"); },
       "[App]\r\nMaxItems=7\r\n"},
      {"a repeated section is merged into the first block",
       "[A]\r\na=1\r\n[B]\r\nb=1\r\n[A]\r\n; moved\r\na=2\r\nc=3\r\n", NoChange,
       "[A]\r\na=1\r\n; moved\r\na=2\r\nc=3\r\n[B]\r\nb=1\r\n"},
      {"blanks inside brackets go, an empty header is a section",
       "[  Spaced  ]\r\nk=1\r\n[]\r\ne=2\r\n", NoChange, "[Spaced]\r\nk=1\r\n[]\r\ne=2\r\n"},
      {"a name-only line turns into a value line in place",
       "[A]\r\nflag\r\nk=1\r\n",
       [](TMemIniFileComments& ini) { ini.WriteString(u"A", u"FLAG", u"on"); },
       "[A]\r\nflag=on\r\nk=1\r\n"},
      {"a new key goes after the trailing blank line of its section",
       "[A]\r\nk=1\r\n\r\n[B]\r\n",
       [](TMemIniFileComments& ini) { ini.WriteString(u"A", u"n", u"2"); },
       "[A]\r\nk=1\r\n\r\nn=2\r\n[B]\r\n"},
      {"a new section goes at the end",
       "; only a comment\r\n",
       [](TMemIniFileComments& ini) { ini.WriteString(u"Settings\\AllowedClients", u"0", u"10.0.0.1"); },
       "; only a comment\r\n[Settings\\AllowedClients]\r\n0=10.0.0.1\r\n"},
      {"a removed key lets its later twin show and be removed in turn",
       "[A]\r\nk=1\r\nx=2\r\nk=3\r\n",
       [](TMemIniFileComments& ini) {
         // Deleting the first k exposes the later k=3 line to lookups, and a second delete removes
         // that one too, leaving only x.
         ini.DeleteKey(u"A", u"k");
         EXPECT_EQ(ini.ReadString(u"A", u"k", u"-"), u"3");
         ini.DeleteKey(u"A", u"k");
         EXPECT_FALSE(ini.ValueExists(u"A", u"k"));
       },
       "[A]\r\nx=2\r\n"},
      {"a removed key written again is appended",
       "[A]\r\nk=1\r\nx=2\r\n",
       [](TMemIniFileComments& ini) {
         // The key written again is not put back where the deleted line was but appended at the
         // end of the section.
         ini.DeleteKey(u"A", u"k");
         ini.WriteString(u"A", u"k", u"9");
       },
       "[A]\r\nx=2\r\nk=9\r\n"},
      {"erasing a section takes its comments along",
       "[A]\r\n; about A\r\na=1\r\n[B]\r\nb=2\r\n",
       [](TMemIniFileComments& ini) { ini.EraseSection(u"a"); }, "[B]\r\nb=2\r\n"},
      {"a key that occurs twice is changed through its first line",
       "[A]\r\nk=1\r\nK=2\r\n",
       [](TMemIniFileComments& ini) {
         // Lookup by either spelling finds the first of the two lines, so the write changes k=1
         // and leaves the K=2 line as it was.
         EXPECT_EQ(ini.ReadString(u"A", u"k", u""), u"1");
         ini.WriteString(u"A", u"K", u"5");
       },
       "[A]\r\nk=5\r\nK=2\r\n"},
      {"integers, Booleans and colours are written as text",
       "[Style]\r\n",
       [](TMemIniFileComments& ini) {
         ini.WriteInteger(u"Style", u"Size", -12);
         ini.WriteBool(u"Style", u"On", true);
         ini.WriteBool(u"Style", u"Off", false);
         ini.WriteString(u"Style", u"Color", u"#FF8000CC");
       },
       "[Style]\r\nSize=-12\r\nOn=1\r\nOff=0\r\nColor=#FF8000CC\r\n"},
      {"windows-1250 letters round-trip without a mark",
       "[Sekce]\r\nn\xE1zev=P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2\r\n\x81\x83=\x88\x90\x98\r\n", NoChange,
       "[Sekce]\r\nn\xE1zev=P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2\r\n\x81\x83=\x88\x90\x98\r\n"},
      {"a Czech value is written in windows-1250",
       "[A]\r\n",
       [](TMemIniFileComments& ini) { ini.WriteString(u"A", u"Stav", u"Připraveno k výdeji"); },
       "[A]\r\nStav=P\xF8ipraveno k v\xFD" "deji\r\n"},
      {"a UTF-8 mark is kept",
       "\xEF\xBB\xBF[A]\r\nk=\xC5\xBE\r\n",
       [](TMemIniFileComments& ini) {
         EXPECT_EQ(ini.ReadString(u"A", u"k", u""), u"ž");
         ini.WriteString(u"A", u"n", u"ř");
       },
       "\xEF\xBB\xBF[A]\r\nk=\xC5\xBE\r\nn=\xC5\x99\r\n"},
      {"a UTF-16 little-endian mark is kept",
       std::string("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0~\x01\r\0\n\0", 22), NoChange,
       std::string("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0~\x01\r\0\n\0", 22)},
      {"a UTF-16 big-endian mark is kept",
       std::string("\xFE\xFF\0[\0A\0]\0\r\0\n\0k\0=\x01~\0\r\0\n", 22), NoChange,
       std::string("\xFE\xFF\0[\0A\0]\0\r\0\n\0k\0=\x01~\0\r\0\n", 22)},
  };
  TempDir dir;
  // One TempDir serves all rows because Rewrite overwrites the same file each time.
  for (const auto& c : cases) EXPECT_EQ(Rewrite(dir, c), c.after) << c.name;
}

TEST(MemIniFileCommentsRead, ValuesAndDefaults) {
  std::string text =
      "pre=1\r\n"
      "[A]\r\n"
      "  spaced   =   value with blanks  \r\n"
      "nameonly\r\n"
      "; comment=x\r\n"
      "empty=\r\n"
      "[Settings\\AllowedClients]\r\n"
      "0=192.168.1.2\r\n";
  TempDir dir;
  WriteBytes(dir.file("r.ini"), text);
  TMemIniFileComments ini(S(dir.file("r.ini")));
  // A freshly loaded file is not modified, and a file with no byte-order mark is taken as CP_ANSI.
  EXPECT_FALSE(ini.Modified());
  ASSERT_TRUE(ini.Encoding());
  EXPECT_EQ(ini.Encoding()->CodePage(), CP_ANSI);
  EXPECT_EQ(ini.ReadString(u"A", u"spaced", u"d"), u"value with blanks");
  // A line with no = counts as an existing key without a value: ReadString falls back to the
  // default while ValueExists is true.
  EXPECT_EQ(ini.ReadString(u"A", u"nameonly", u"d"), u"d");
  EXPECT_TRUE(ini.ValueExists(u"A", u"nameonly"));
  // A comment line is not a key for ReadString even when it holds =, although ReadSection below
  // lists its text before = as a name.
  EXPECT_EQ(ini.ReadString(u"A", u"; comment", u"d"), u"d");
  EXPECT_EQ(ini.ReadString(u"A", u"empty", u"d"), u"");
  EXPECT_EQ(ini.ReadString(u"A", u"missing", u"d"), u"d");
  EXPECT_EQ(ini.ReadString(u"Missing", u"k", u"d"), u"d");
  // Keys above the first header are not reachable through an empty section name.
  EXPECT_EQ(ini.ReadString(u"", u"pre", u"d"), u"d");
  // Section names fold case, and a backslash is an ordinary character in them.
  EXPECT_EQ(ini.ReadString(u"settings\\allowedclients", u"0", u""), u"192.168.1.2");
  EXPECT_TRUE(ini.SectionExists(u"a"));
  EXPECT_FALSE(ini.SectionExists(u"B"));

  TStringList list;
  ini.ReadSection(u"A", list);
  EXPECT_EQ(list.ToVector(), (std::vector<String>{u"spaced", u"nameonly", u"; comment", u"empty"}));
  ini.ReadSectionValues(u"A", list);
  EXPECT_EQ(list.ToVector(),
            (std::vector<String>{u"spaced=value with blanks", u"nameonly", u"; comment=x", u"empty="}));
  ini.ReadSections(list);
  EXPECT_EQ(list.ToVector(), (std::vector<String>{u"A", u"Settings\\AllowedClients"}));
  // ReadSection on a missing section leaves the list empty, dropping what the previous call put
  // there.
  ini.ReadSection(u"Missing", list);
  EXPECT_EQ(list.Count(), 0);
}

TEST(MemIniFileCommentsRead, IntegersAndBooleans) {
  // Accepted forms are an optional sign, leading blanks, decimal, and hex written as 0x, $ or a
  // bare x. $FFFFFFFF reads as -1 through the 32-bit wrap, while decimal 2147483648 and nine hex
  // digits are out of range.
  struct Case {
    std::string text;
    int32_t value;
  } cases[] = {
      {"42", 42},         {"-7", -7},        {"+8", 8},        {"  12", 12},
      {"0x1F", 31},       {"0X1f", 31},      {"$1F", 31},      {"x10", 16},
      {"X10", 16},        {"-$10", -16},     {"$FFFFFFFF", -1}, {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      // Everything else gives the default.
      {"", -99},          {"12a", -99},      {"abc", -99},     {"0x", -99},
      {"1.5", -99},       {"2147483648", -99}, {"$100000000", -99}, {"$", -99},
  };
  TempDir dir;
  std::string text = "[N]\r\n";
  // Builds one key per row, k0, k1 and so on, so each row's text is read back under its own index.
  for (size_t i = 0; i < std::size(cases); ++i) text += "k" + std::to_string(i) + "=" + cases[i].text + "\r\n";
  WriteBytes(dir.file("n.ini"), text);
  TMemIniFileComments ini(S(dir.file("n.ini")));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ini.ReadInteger(u"N", S("k" + std::to_string(i)), -99), cases[i].value) << cases[i].text;
  EXPECT_EQ(ini.ReadInteger(u"N", u"missing", 5), 5);

  ini.WriteString(u"B", u"one", u"1");
  ini.WriteString(u"B", u"zero", u"0");
  ini.WriteString(u"B", u"two", u"2");
  ini.WriteString(u"B", u"word", u"yes");
  // ReadBool takes any non-zero number as true; text that is not a number, such as yes, gives
  // whatever default is passed.
  EXPECT_TRUE(ini.ReadBool(u"B", u"one", false));
  EXPECT_FALSE(ini.ReadBool(u"B", u"zero", true));
  EXPECT_TRUE(ini.ReadBool(u"B", u"two", false));
  EXPECT_TRUE(ini.ReadBool(u"B", u"word", true));
  EXPECT_FALSE(ini.ReadBool(u"B", u"word", false));
  EXPECT_TRUE(ini.ReadBool(u"B", u"missing", true));
}

TEST(MemIniFileCommentsNames, CaseRules) {
  std::string text = "[Barvy]\r\n\x8Elu\x9D=1\r\n";  // "Žluť"
  TempDir dir;
  WriteBytes(dir.file("c.ini"), text);
  {
    // The default object folds letters beyond a to z too, so both spellings of the section and the
    // key match.
    TMemIniFileComments ini(S(dir.file("c.ini")));
    EXPECT_EQ(ini.ReadString(u"BARVY", u"ŽLUŤ", u""), u"1");
    EXPECT_EQ(ini.ReadString(u"barvy", u"žluť", u""), u"1");
  }
  {
    // With the fourth argument false, folding is limited to a to z until SetUseLocale turns full
    // folding on again.
    TMemIniFileComments ini(S(dir.file("c.ini")), nullptr, false, false);
    // Only a to z are folded: the other letters must match exactly.
    EXPECT_EQ(ini.ReadString(u"BARVY", u"ŽLUť", u"no"), u"1");
    EXPECT_EQ(ini.ReadString(u"BARVY", u"ŽLUŤ", u"no"), u"no");
    ini.SetUseLocale(true);
    EXPECT_EQ(ini.ReadString(u"BARVY", u"žluť", u"no"), u"1");
  }
  {
    // With the third argument true, names are case-sensitive; SetCaseSensitive(false) switches
    // back to folding on the same loaded object.
    TMemIniFileComments ini(S(dir.file("c.ini")), nullptr, true);
    EXPECT_EQ(ini.ReadString(u"BARVY", u"Žluť", u"no"), u"no");
    EXPECT_EQ(ini.ReadString(u"Barvy", u"Žluť", u"no"), u"1");
    ini.SetCaseSensitive(false);
    EXPECT_EQ(ini.ReadString(u"BARVY", u"žluť", u"no"), u"1");
  }
}

TEST(MemIniFileCommentsState, ModifiedFlag) {
  TempDir dir;
  WriteBytes(dir.file("m.ini"), "[A]\r\nk=1\r\n");
  TMemIniFileComments ini(S(dir.file("m.ini")));
  EXPECT_FALSE(ini.Modified());
  // Deleting a key or a section that does not exist leaves the flag clear.
  ini.DeleteKey(u"A", u"missing");
  ini.EraseSection(u"missing");
  EXPECT_FALSE(ini.Modified());
  ini.WriteString(u"A", u"k", u"1");  // same value still counts
  EXPECT_TRUE(ini.Modified());
  ini.UpdateFile();
  EXPECT_FALSE(ini.Modified());
  // The key is matched without regard to case, so this delete removes k and sets the flag.
  ini.DeleteKey(u"A", u"K");
  EXPECT_TRUE(ini.Modified());
  ini.UpdateFile();
  // Clear sets the flag only when there is content to drop.
  ini.Clear();
  EXPECT_TRUE(ini.Modified());
  ini.UpdateFile();
  ini.Clear();  // nothing left to clear
  EXPECT_FALSE(ini.Modified());
}

TEST(MemIniFileCommentsSave, AutoSaveWritesOnlyWhenModified) {
  TempDir dir;
  std::string missing = dir.file("new.ini");
  {
    // With auto-save on, a destructor with nothing modified does not create the missing file.
    TMemIniFileComments ini(S(missing));
    ini.SetAutoSave(true);
    EXPECT_EQ(ini.ReadString(u"A", u"k", u"d"), u"d");
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  {
    // A modified object saves in its destructor and creates the file.
    TMemIniFileComments ini(S(missing));
    ini.SetAutoSave(true);
    ini.WriteString(u"A", u"k", u"v");
  }
  EXPECT_EQ(ReadBytes(missing), "[A]\r\nk=v\r\n");
  struct stat st{};
  ASSERT_EQ(stat(missing.c_str(), &st), 0);
  // A newly created file gets mode 0600, readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MemIniFileCommentsSave, ReplaceKeepsModeAndLeavesNoTemporaryFiles) {
  TempDir dir;
  std::string path = dir.file("keep.ini");
  WriteBytes(path, "[A]\r\nk=1\r\n");
  chmod(path.c_str(), 0644);
  std::filesystem::create_symlink(path, dir.file("link.ini"));
  {
    // Saving through a symlink replaces the target's content and keeps both the link and the
    // target's 0644 mode.
    TMemIniFileComments ini(S(dir.file("link.ini")));
    ini.WriteString(u"A", u"k", u"2");
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadBytes(path), "[A]\r\nk=2\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.ini")));
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // Only the target and the link remain, so the save leaves no temporary file in the directory.
  EXPECT_EQ(entries, 2);
}

TEST(MemIniFileCommentsSave, ExplicitSaveRaisesDestructorSaveDoesNot) {
  TempDir dir;
  String path = S(dir.file("no-such-folder/x.ini"));
  {
    // An explicit save into a folder that does not exist raises EStreamError and keeps the changes
    // marked as modified. The same failure during the auto-save in the destructor is swallowed.
    TMemIniFileComments ini(path);
    ini.WriteString(u"A", u"k", u"v");
    EXPECT_THROW(ini.UpdateFile(), EStreamError);
    EXPECT_TRUE(ini.Modified());
  }
  EXPECT_NO_THROW({
    TMemIniFileComments ini(path);
    ini.SetAutoSave(true);
    ini.WriteString(u"A", u"k", u"v");
  });
}

TEST(MemIniFileCommentsSave, NoFileNameRaises) {
  // With an empty file name UpdateFile raises EFCreateError instead of skipping the save.
  TMemIniFileComments ini(String{});
  ini.WriteString(u"A", u"k", u"v");
  EXPECT_THROW(ini.UpdateFile(), EFCreateError);
}

TEST(MemIniFileCommentsLoad, OversizedFileRaises) {
  TempDir dir;
  std::string path = dir.file("huge.ini");
  // Content just over 16 MiB is refused in the constructor with EStreamError.
  WriteBytes(path, "[A]\r\n" + std::string(16 * 1024 * 1024, ';'));
  EXPECT_THROW(TMemIniFileComments ini(S(path)), EStreamError);
}

TEST(MemIniFileCommentsLoad, UnreadableFileRaises) {
  // Root can read a mode-0 file, so the load would succeed and the check would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  std::string path = dir.file("locked.ini");
  WriteBytes(path, "[A]\r\n");
  chmod(path.c_str(), 0);
  EXPECT_THROW(TMemIniFileComments ini(S(path)), EStreamError);
}

TEST(MemIniFileCommentsStream, ReadsAndReplacesTheBuffer) {
  std::string buffer = "\xEF\xBB\xBF; c\r\n[A]\r\nk=1\r\nlong=xxxxxxxxxxxxxxxxxxxx\r\n";
  // This constructor works on the given std::string instead of a file, so the object has no file
  // name; the UTF-8 mark is detected from the buffer.
  TMemIniFileComments ini(&buffer, nullptr, false, true);
  ASSERT_TRUE(ini.Encoding());
  EXPECT_EQ(ini.Encoding()->CodePage(), CP_UTF8);
  EXPECT_EQ(ini.FileName(), u"");
  EXPECT_EQ(ini.ReadString(u"A", u"k", u""), u"1");
  ini.DeleteKey(u"A", u"long");
  // UpdateFile rewrites the whole buffer, so none of the old, longer tail remains, and the mark is
  // written again.
  ini.UpdateFile();
  EXPECT_EQ(buffer, "\xEF\xBB\xBF; c\r\n[A]\r\nk=1\r\n");
}

TEST(MemIniFileCommentsStream, GivenEncodingSkipsOnlyItsOwnMark) {
  std::string buffer = "\xEF\xBB\xBF[A]\r\n";
  TMemIniFileComments utf8(&buffer, TEncoding::UTF8(), false, true);
  EXPECT_TRUE(utf8.SectionExists(u"A"));
  // With ANSI given, the UTF-8 mark is not skipped, and its three bytes stay as characters at the
  // start of the first line.
  TMemIniFileComments ansi(&buffer, TEncoding::ANSI(), false, true);
  TStringList lines;
  ansi.GetStrings(lines);
  EXPECT_EQ(lines.ToVector(), (std::vector<String>{u"ď»ż[A]"}));
}

TEST(MemIniFileCommentsStrings, SetAndGetStrings) {
  std::string buffer;
  TMemIniFileComments ini(&buffer, nullptr, false, true);
  TStringList in;
  in.SetText(u"head\r\n[A]\r\nx = 1\r\n[a]\r\n  # note\r\ny=2\r\n");
  // SetStrings parses the lines by the same rules as a file: blanks around = are dropped and the
  // repeated [a] merges into [A]. The call also marks the object modified.
  ini.SetStrings(in);
  EXPECT_TRUE(ini.Modified());
  TStringList out;
  out.Add(u"kept");
  // GetStrings appends after what the list already holds instead of clearing it.
  ini.GetStrings(out);
  EXPECT_EQ(out.ToVector(), (std::vector<String>{u"kept", u"head", u"[A]", u"x=1", u"  # note", u"y=2"}));
}

TEST(MemIniFileCommentsSections, DirectAccess) {
  TMemIniFileComments::TSections sections(false, true);
  auto& a = sections.Add(u"A");
  a.Add(u"k", u"1");
  a.AddNoValue(u"n");
  a.AddCommentsAndEmpty(u"");
  a.AddCommentsAndEmpty(u"; c=d");
  EXPECT_EQ(sections.Find(u"a"), &a);
  // Find on a section returns the entry index and matches names without regard to case; an empty
  // line is an entry whose name is empty.
  EXPECT_EQ(a.Find(u"K"), 0);
  EXPECT_EQ(a.Find(u""), 2);
  // A comment holding = splits into name and value for Names and Values, yet counts as having no
  // value, like an AddNoValue entry.
  EXPECT_EQ(a.Names(3), u"; c");
  EXPECT_EQ(a.Values(3), u"d");
  EXPECT_FALSE(a.IsNulls(0));
  EXPECT_TRUE(a.IsNulls(1));
  EXPECT_TRUE(a.IsNulls(3));
  // Giving a no-value entry a value turns it into a normal pair.
  a.SetValues(1, u"v");
  EXPECT_EQ(a.Pairs(1), u"n=v");
  EXPECT_FALSE(a.IsNulls(1));
  EXPECT_TRUE(a.Remove(u"k"));
  EXPECT_FALSE(a.Remove(u"k"));
  // Removing an entry shifts the later ones down, so n moves to index 0 and a newly added entry
  // lands at the end.
  EXPECT_EQ(a.Find(u"n"), 0);
  a.Add(u"late", u"1");
  EXPECT_EQ(a.Find(u"LATE"), 3);
  EXPECT_TRUE(sections.Remove(u"A"));
  EXPECT_EQ(sections.Find(u"A"), nullptr);
  // Index access on an empty list raises EListError.
  EXPECT_THROW(sections.Names(0), EListError);
  // A section name with "=" in it is its whole name.
  sections.Add(u"x=1");
  sections.Add(u"x=2");
  EXPECT_EQ(sections.Find(u"x=2"), &sections.Sections(1));
}

TEST(MemIniFileCommentsRead, IntegerTextNeedsNothingAfterTheDigits) {
  int32_t v = 0;
  // A trailing blank makes the text invalid, while a leading blank is skipped.
  EXPECT_FALSE(IniTextToInt(u"12 ", v));
  EXPECT_TRUE(IniTextToInt(u" 12", v));
  EXPECT_EQ(v, 12);
}
