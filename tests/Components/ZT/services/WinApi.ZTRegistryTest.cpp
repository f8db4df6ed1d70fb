/*
 * Tests the registry layer that keeps each hive in an ini-style text file: path parsing and access
 * masks first, then reads and writes through TRegistryZTExc, TRegistryZTNoExc, TRegistry and
 * TRegistryIniFileZT against two temporary hive files. Each key is a bracketed section and each
 * value a line Name=type:data, with escapes that keep any name or value on its one line. Where the
 * two wrappers differ below, exc answers false or the default and noexc raises ERegistryException.
 * The last test checks that concurrent writers lose no values.
 */
#include <gtest/gtest.h>

#include <thread>

#include "WinApi.ZTRegistry.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

TEST(RegistryPath, Parsing) {
  struct Row {
    const char16_t* path;
    bool ok;
    THKEY root;
    const char16_t* sub;
  } rows[] = {
      {u"hklm/Software/Key", true, HKEY_LOCAL_MACHINE, u"Software\\Key"},
      {u"  HKEY_CURRENT_USER\\SOFTWARE\\ZTAPPS\\Prog ", true, HKEY_CURRENT_USER, u"SOFTWARE\\ZTAPPS\\Prog"},
      {u"HKCU\\Software\\X", true, HKEY_CURRENT_USER, u"Software\\X"},
      {u"hkcr\\.txt", true, HKEY_CLASSES_ROOT, u".txt"},
      {u"HKU", true, HKEY_USERS, u""},
      {u"HKCC\\System", true, HKEY_CURRENT_CONFIG, u"System"},
      {u"HKEY_PERFORMANCE_DATA\\x", true, HKEY_PERFORMANCE_DATA, u"x"},
      {u"HKEY_DYN_DATA\\x", true, HKEY_DYN_DATA, u"x"},
      {u"Software\\X", false, HKEY_LOCAL_MACHINE, u"Software\\X"},
      {u"\\Software\\X", false, HKEY_LOCAL_MACHINE, u"\\Software\\X"},
      {u"HKEY_NOPE\\X", false, HKEY_LOCAL_MACHINE, u"HKEY_NOPE\\X"},
  };
  for (const auto& r : rows) {
    THKEY root = 0;
    String sub;
    EXPECT_EQ(ParseRegistryPath(r.path, root, sub, HKEY_LOCAL_MACHINE), r.ok) << U8(r.path);
    EXPECT_EQ(root, r.root) << U8(r.path);
    EXPECT_EQ(sub, r.sub) << U8(r.path);
  }
}

TEST(RegistryPath, AccessMasks) {
  // View flags are the WOW64 bits, 0x200 for the 32-bit view and 0x100 for the 64-bit one. Writing
  // asks for KEY_ALL_ACCESS (0xF003F) and reading for KEY_READ, each ORed with the view: 0x20019 |
  // 0x200 gives 0x20219.
  EXPECT_EQ(RegistryViewFlag(rgtDefault), 0u);
  EXPECT_EQ(RegistryViewFlag(rgt32Bit), 0x200u);
  EXPECT_EQ(RegistryViewFlag(rgt64bit), 0x100u);
  EXPECT_EQ(RegistryAccessFlags(true, rgtDefault), 0xF003Fu);
  EXPECT_EQ(RegistryAccessFlags(false, rgt32Bit), 0x20219u);
  EXPECT_EQ(RegistryAccessFlags(false, rgtDefault), KEY_READ);
  EXPECT_EQ(RegistryAccessFlags(true, rgt64bit), KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  // KEY_READ | KEY_WRITE is 0x20019 | 0x20006.
  EXPECT_EQ(KEY_READ | KEY_WRITE, 0x2001Fu);
}

// Both hives in a temporary folder.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the user folder is made; the machine hive's folder is left for the first write under
    // HKLM to create.
    hkcu = dir.file("user/registry.ini");
    hklm = dir.file("machine/registry.ini");
    std::filesystem::create_directories(dir.path() / "user");
    SetRegistryHiveFile(HKEY_CURRENT_USER, S(hkcu));
    SetRegistryHiveFile(HKEY_LOCAL_MACHINE, S(hklm));
  }
  void TearDown() override {
    // Empty strings drop the overrides, so other tests get the default hive files.
    SetRegistryHiveFile(HKEY_CURRENT_USER, String());
    SetRegistryHiveFile(HKEY_LOCAL_MACHINE, String());
  }
  test::TempDir dir;
  std::string hkcu, hklm;
  TRegistryZTExc exc;
  TRegistryZTNoExc noexc;
};

TEST_F(Registry, DefaultHiveFiles) {
  // Drops the overrides to see the defaults, then restores them, since gtest still runs TearDown
  // after the test; HKEY_USERS has no hive file.
  TearDown();
  EXPECT_EQ(RegistryHiveFile(HKEY_LOCAL_MACHINE), u"/etc/ZTAPPS/registry.ini");
  EXPECT_TRUE(EndsStr(u"/.config/ZTAPPS/registry.ini", RegistryHiveFile(HKEY_CURRENT_USER)));
  EXPECT_EQ(RegistryHiveFile(HKEY_USERS), u"");
  SetUp();
}

TEST_F(Registry, TypedValuesRoundTrip) {
  EXPECT_TRUE(exc.SetRegString(u"HKCU\\SOFTWARE\\ZTAPPS\\Prog", u"Log", u"line one\r\nline two \\ end"));
  // rdInteger is stored as dword and reads back as an integer Variant; the long root name and the
  // slashed, lower-case path below name the same key.
  EXPECT_TRUE(exc.SetRegData(u"HKEY_CURRENT_USER\\SOFTWARE\\ZTAPPS\\Prog", u"Count", 42, rdInteger));
  // An empty name is the key's default value; rdExpandString reads back as a string.
  EXPECT_TRUE(exc.SetRegData(HKEY_LOCAL_MACHINE, u"Software\\Board", u"", u"default value", rdExpandString));

  EXPECT_EQ(exc.GetRegString(u"HKCU\\SOFTWARE\\ZTAPPS\\Prog", u"Log", u"-"), u"line one\r\nline two \\ end");
  Variant v = exc.GetRegData(u"hkcu/software/ztapps/prog", u"Count", Variant(u"-"));
  ASSERT_TRUE(v.IsInteger());
  EXPECT_EQ(v.AsInteger(), 42);
  v = exc.GetRegData(u"HKLM\\Software\\Board", u"", Variant());
  ASSERT_TRUE(v.IsString());
  EXPECT_EQ(v.AsString(), u"default value");

  // Each value stays one line of its key's section.
  const std::string file = test::ReadBytes(hkcu);
  EXPECT_NE(file.find("[SOFTWARE\\ZTAPPS\\Prog]"), std::string::npos) << file;
  // CR, LF and backslash are written as \r, \n and \\, which keeps the value on its line.
  EXPECT_NE(file.find("Log=sz:line one\\r\\nline two \\\\ end"), std::string::npos) << file;
  EXPECT_NE(file.find("Count=dword:42"), std::string::npos) << file;
  EXPECT_EQ(test::ReadBytes(hklm).find("Log="), std::string::npos);

  // A path without a root goes to the current user.
  EXPECT_EQ(exc.GetRegString(u"SOFTWARE\\ZTAPPS\\Prog", u"Count", u"-"), u"-");  // an integer is no string
  // Backslashes around the subkey are dropped.
  EXPECT_EQ(exc.GetRegString(HKEY_CURRENT_USER, u"\\SOFTWARE\\ZTAPPS\\Prog\\", u"Log", u"-"),
            u"line one\r\nline two \\ end");
}

// The sections of a hive file and the lines under each, as the file holds them.
std::vector<std::pair<std::string, int>> SectionsOf(const std::string& aFile) {
  std::vector<std::pair<std::string, int>> r;
  // Skips a UTF-8 byte-order mark; lines split on CRLF only, blank lines are not counted, and
  // lines before the first header are dropped. Example: "[A]\r\nx=1\r\n\r\ny=2" gives the one pair
  // ("[A]", 2).
  size_t start = aFile.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (start < aFile.size()) {
    size_t end = aFile.find("\r\n", start);
    if (end == std::string::npos) end = aFile.size();
    std::string line = aFile.substr(start, end - start);
    if (!line.empty() && line.front() == '[') r.emplace_back(line, 0);
    else if (!line.empty() && !r.empty()) ++r.back().second;
    // Steps past the CRLF; after the last line start passes the size, which ends the loop.
    start = end + 2;
  }
  return r;
}

// Texts that the ini format would cut, trim, split or read as something
// else come back as they were written, each the one line of its value.
TEST_F(Registry, EveryValueRoundTrips) {
  // Eighteen texts, among them an embedded NUL, a lone high surrogate and the empty string, each
  // of which must read back exactly.
  const String values[] = {
      u"trailing blanks  ", u"  leading blanks", u"\ttabs\t", u"line\r\nbreaks\r\n", u"x\ny=injected",
      u"back\\slash\\", u"\\u0041 \\r \\n written out", u"\\", u"[Evil]", u";comment", u"=", u"sz:",
      String(u"nul\0inside", 10), String(1, char16_t(0xD800)) + u"half pair", u"pair 😀", u"čeština", u"", u" ",
  };
  int i = 0;
  for (const String& v : values) {
    SCOPED_TRACE(U8(v));
    const String name = u"V" + IntToStr(i++);
    EXPECT_TRUE(noexc.SetRegString(u"HKCU\\Software\\K", name, v));
    EXPECT_EQ(noexc.GetRegString(u"HKCU\\Software\\K", name, u"default"), v);
  }
  // One section with as many lines as values shows that no value split into extra lines or opened
  // a section of its own.
  const auto sections = SectionsOf(test::ReadBytes(hkcu));
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0], std::make_pair(std::string("[Software\\K]"), i));
}

TEST_F(Registry, EveryValueNameRoundTrips) {
  // Twenty names, including "@" and the empty name as two distinct values and a lone low
  // surrogate.
  const String names[] = {
      u"a=b", u";semicolon", u"#hash", u"//slashes", u" leading", u"trailing ", u"x\ny=injected",
      u"[Section]", u"[Evil]]", u"@", u"", u"\"quoted\"", u"\"", u"back\\slash", u"tab\tinside", u"\r",
      u"pair 😀", String(1, char16_t(0xDC00)), u"Log", u"=",
  };
  for (const String& n : names) ASSERT_TRUE(noexc.SetRegString(u"HKCU\\Software\\K", n, u"value of " + n)) << U8(n);
  for (const String& n : names)
    EXPECT_EQ(noexc.GetRegString(u"HKCU\\Software\\K", n, u"default"), u"value of " + n) << U8(n);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\K", false));
  TStringList listed;
  reg.GetValueNames(listed);
  // GetValueNames lists the names in the order they were written.
  EXPECT_EQ(listed.ToVector(), std::vector<String>(std::begin(names), std::end(names)));
  // "@" and "" are two values; deleting one leaves the other.
  EXPECT_TRUE(reg.DeleteValue(u"@"));
  EXPECT_EQ(noexc.GetRegString(u"HKCU\\Software\\K", u"", u"default"), u"value of ");
  const auto sections = SectionsOf(test::ReadBytes(hkcu));
  ASSERT_EQ(sections.size(), 1u);
  // Nineteen lines remain after "@" was deleted, one per name.
  EXPECT_EQ(sections[0].second, static_cast<int>(std::size(names)) - 1);
}

TEST_F(Registry, KeyNamesAreKeptOrRefused) {
  struct Row {
    String key;
    bool kept;
  } rows[] = {
      {u"Software\\K\r\n[Evil]", false},  {u"Software\\K\n", false},   {u"Software\\Tab\tInside", false},
      {u"Software\\Trailing ", false},    {u" Leading", false},         {u"Software\\ Inner blank", true},
      {u"Software\\[Bracketed]", true},   {u"Software\\a=b", true},     {u"Software\\;semicolon", true},
      {u"Software\\Evil]", true},         {u"Software\\pair 😀", true},
  };
  // A key name with a line break, a tab or a blank at either end is refused by writing, reading,
  // creating and opening alike; blanks inside, brackets, = and ; are kept as written.
  for (const Row& r : rows) {
    SCOPED_TRACE(U8(r.key));
    EXPECT_EQ(exc.SetRegString(HKEY_CURRENT_USER, r.key, u"V", u"value"), r.kept);
    EXPECT_EQ(exc.GetRegString(HKEY_CURRENT_USER, r.key, u"V", u"default"), r.kept ? u"value" : u"default");
    // CreateRegKeyIfNotExist with false and OpenKey with true both create the key; refused names
    // create nothing.
    EXPECT_EQ(exc.CreateRegKeyIfNotExist(HKEY_CURRENT_USER, r.key, false), r.kept);
    TRegistry reg;
    EXPECT_EQ(reg.OpenKey(r.key, true), r.kept);
  }
  // Only the kept keys are sections, one each, and nothing else came in.
  const auto sections = SectionsOf(test::ReadBytes(hkcu));
  std::vector<std::string> names;
  for (const auto& s : sections) names.push_back(s.first);
  EXPECT_EQ(names, (std::vector<std::string>{"[Software\\ Inner blank]", "[Software\\[Bracketed]]", "[Software\\a=b]",
                                             "[Software\\;semicolon]", "[Software\\Evil]]", "[Software\\pair 😀]"}));
}

// What the registry wrote before names and blanks were escaped reads as
// it always did.
TEST_F(Registry, FilesOfEarlierWritesReadTheSame) {
  // A hive in the earlier form: BOM, @ for the unnamed value, an unescaped backslash in a name and
  // the escape \q, which is none of the known ones.
  test::WriteBytes(hkcu,
                   "\xEF\xBB\xBF[Software\\Prog]\r\n@=sz:unnamed\r\nLog=sz:line one\\r\\nline two \\\\ end\r\n"
                   "back\\slash=sz:x\r\nCount=dword:42\r\nodd\\q=sz:a\\qb\r\n");
  struct Row {
    const char16_t* name;
    const char16_t* value;
  } rows[] = {{u"", u"unnamed"}, {u"Log", u"line one\r\nline two \\ end"}, {u"back\\slash", u"x"},
              {u"odd\\q", u"aqb"}, {u"@", u"default"}};
  // @ in the file reads as the empty name, so the name "@" gets the default; a backslash in a name
  // stays literal, and \q reads as q.
  for (const Row& r : rows)
    EXPECT_EQ(noexc.GetRegString(u"HKCU\\Software\\Prog", r.name, u"default"), r.value) << U8(r.name);
  // Rewriting one value keeps the others' lines as they were.
  ASSERT_TRUE(noexc.SetRegString(u"HKCU\\Software\\Prog", u"Log", u"new"));
  // Compared byte for byte: only Log's line changed, and the other lines keep their earlier
  // spelling.
  EXPECT_EQ(test::ReadBytes(hkcu),
            "\xEF\xBB\xBF[Software\\Prog]\r\n@=sz:unnamed\r\nLog=sz:new\r\nback\\slash=sz:x\r\nCount=dword:42\r\n"
            "odd\\q=sz:a\\qb\r\n");
}

// A value too large for the reader is refused, and the hive stays readable.
TEST_F(Registry, WriteBeyondWhatTheReaderTakesFails) {
  ASSERT_TRUE(exc.SetRegString(u"HKCU\\Software\\K", u"Small", u"kept"));
  const std::string before = test::ReadBytes(hkcu);
  const String huge(10485760, u'č');  // 20 MB in UTF-8
  // Refused whole: the file stays byte for byte as before, and later writes still work.
  EXPECT_FALSE(exc.SetRegString(u"HKCU\\Software\\K", u"Huge", huge));
  EXPECT_EQ(test::ReadBytes(hkcu), before);
  EXPECT_EQ(exc.GetRegString(u"HKCU\\Software\\K", u"Small", u"default"), u"kept");
  EXPECT_TRUE(exc.SetRegString(u"HKCU\\Software\\K", u"Next", u"written"));
  EXPECT_EQ(exc.GetRegString(u"HKCU\\Software\\K", u"Next", u"default"), u"written");
  // A large value that fits still goes in.
  const String big(1024 * 1024, u'x');
  // 1 MiB of ASCII is accepted and reads back unchanged.
  EXPECT_TRUE(exc.SetRegString(u"HKCU\\Software\\K", u"Big", big));
  EXPECT_EQ(exc.GetRegString(u"HKCU\\Software\\K", u"Big", u"default"), big);
}

TEST_F(Registry, MissingKeysAndValuesGiveTheDefaultWithoutRaising) {
  // For a missing key or value the default comes back, noexc raises nothing, and no hive file is
  // made.
  EXPECT_EQ(noexc.GetRegString(u"HKCU\\Nope", u"X", u"def"), u"def");
  String s = u"x";
  EXPECT_FALSE(noexc.GetRegStringEx(HKEY_CURRENT_USER, u"Nope", u"X", s, u"def", false));
  EXPECT_EQ(s, u"def");
  EXPECT_FALSE(FileExists(S(hkcu)));  // reading creates nothing
  Variant v;
  EXPECT_FALSE(noexc.GetRegDataEx(HKEY_LOCAL_MACHINE, u"Nope", u"X", v, false));
  EXPECT_TRUE(v.IsNull());
  // With creation the key comes into being, the value still not.
  EXPECT_FALSE(noexc.GetRegStringEx(HKEY_CURRENT_USER, u"Made\\Here", u"X", s, u"def", true));
  TRegistry reg;
  EXPECT_TRUE(reg.KeyExists(u"Made\\Here"));
  EXPECT_TRUE(reg.KeyExists(u"Made"));
  // A root without a hive opens nothing.
  EXPECT_EQ(noexc.GetRegString(u"HKCR\\.txt", u"", u"def"), u"def");
  EXPECT_FALSE(exc.SetRegString(u"HKCR\\.txt", u"", u"x"));
}

TEST_F(Registry, StringReadOfAnIntegerSwallowedOrRaised) {
  // On a string read of a dword, exc fills in the default and answers false, while noexc raises.
  ASSERT_TRUE(exc.SetRegData(u"HKCU\\K", u"N", 7, rdInteger));
  String s;
  EXPECT_FALSE(exc.GetRegStringEx(HKEY_CURRENT_USER, u"K", u"N", s, u"def", false));
  EXPECT_EQ(s, u"def");
  EXPECT_THROW(noexc.GetRegString(u"HKCU\\K", u"N", u"def"), ERegistryException);
}

TEST_F(Registry, EmptyStringValueHasNoData) {
  ASSERT_TRUE(exc.SetRegString(u"HKCU\\K", u"E", u""));
  // An empty string exists as a value, yet GetRegData takes it as no data and returns the default
  // Variant.
  EXPECT_EQ(exc.GetRegString(u"HKCU\\K", u"E", u"def"), u"");  // the value exists
  Variant v = exc.GetRegData(u"HKCU\\K", u"E", Variant(u"def"));
  ASSERT_TRUE(v.IsString());
  EXPECT_EQ(v.AsString(), u"def");
}

TEST_F(Registry, ValueThatCannotBeConvertedIsNoSuccess) {
  // LF-only line endings; dword:12x is not a number and zz is no known type.
  test::WriteBytes(hkcu, "[K]\nBad=dword:12x\nOdd=zz:1\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"K", false));
  // The value is present; only its data cannot be converted.
  ASSERT_TRUE(reg.ValueExists(u"Bad"));
  Variant v = u"old";
  // GetRegDataEx sets the Variant to null on failure, dropping its old content.
  EXPECT_FALSE(exc.GetRegDataEx(HKEY_CURRENT_USER, u"K", u"Bad", v, false));
  EXPECT_TRUE(v.IsNull());
  v = exc.GetRegData(u"HKCU\\K", u"Bad", Variant(u"def"));
  ASSERT_TRUE(v.IsString());
  EXPECT_EQ(v.AsString(), u"def");
  EXPECT_THROW(noexc.GetRegData(u"HKCU\\K", u"Bad", Variant(u"def")), ERegistryException);
  EXPECT_EQ(exc.GetRegData(u"HKCU\\K", u"Odd", Variant(u"def")).AsString(), u"def");
}

TEST_F(Registry, WritesByType) {
  // The unknown type takes the present value's type.
  ASSERT_TRUE(exc.SetRegData(u"HKCU\\K", u"N", 1, rdInteger));
  EXPECT_TRUE(exc.SetRegData(u"HKCU\\K", u"N", u"42", rdUnknown));
  EXPECT_EQ(exc.GetRegData(u"HKCU\\K", u"N", Variant()).AsInteger(), 42);
  // ...and fails twice on a value that does not exist yet.
  EXPECT_FALSE(exc.SetRegData(u"HKCU\\K", u"New", u"x", rdUnknown));
  // exc answers false, and noexc raises with the message checked below.
  try {
    noexc.SetRegData(u"HKCU\\K", u"New", u"x", rdUnknown);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Uknown Registry DataType");
  }
  try {
    noexc.SetRegData(u"HKCU\\K", u"Bin", u"x", rdBinary);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Not Implemented");
  }
  // A text that is no number cannot become an integer.
  EXPECT_FALSE(exc.SetRegData(u"HKCU\\K", u"N", u"many", rdInteger));
  // The failed conversion left the old 42, and the rdUnknown writes created no New value.
  EXPECT_EQ(exc.GetRegData(u"HKCU\\K", u"N", Variant()).AsInteger(), 42);
  EXPECT_EQ(exc.GetRegString(u"HKCU\\K", u"New", u"none"), u"none");
}

TEST_F(Registry, KeyCreationAndRights) {
  // Creating a key that already exists is still success.
  EXPECT_TRUE(exc.CreateRegKeyIfNotExist(u"HKLM\\Software\\A", false));
  EXPECT_TRUE(exc.CreateRegKeyIfNotExist(u"HKLM\\Software\\A", false));
  // Full rights cannot be granted here: the key is made, the answer false.
  EXPECT_FALSE(exc.CreateRegKeyIfNotExist(u"HKLM\\Software\\B", true));
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  EXPECT_TRUE(reg.KeyExists(u"Software\\B"));
  // noexc gives the same false here without raising.
  EXPECT_FALSE(noexc.CreateRegKeyIfNotExist(u"HKLM\\Software\\C", true));

  // An empty subkey and a missing key, each with the message noexc raises when setting rights.
  struct Row {
    const char16_t* sub;
    const char16_t* raised;
  } rows[] = {{u"", u"Registry Key Empty"}, {u"Software\\Nope", u"Registry Key Not Found Software\\Nope"}};
  for (const auto& r : rows) {
    EXPECT_FALSE(exc.SetRegRights(HKEY_LOCAL_MACHINE, r.sub, rrwUsers, rrtKeyRead));
    try {
      noexc.SetRegRights(HKEY_LOCAL_MACHINE, r.sub, rrwUsers, rrtKeyRead);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), r.raised);
    }
    TRegRightsType t = rrtKeyRead;
    // On failure GetRegRights sets the type to rrtUnknown; its last argument makes noexc raise,
    // while exc still only answers false.
    EXPECT_FALSE(noexc.GetRegRights(HKEY_LOCAL_MACHINE, r.sub, rrwEveryOne, t, false));
    EXPECT_EQ(t, rrtUnknown);
    EXPECT_FALSE(exc.GetRegRights(HKEY_LOCAL_MACHINE, r.sub, rrwEveryOne, t, true));
    EXPECT_THROW(noexc.GetRegRights(HKEY_LOCAL_MACHINE, r.sub, rrwEveryOne, t, true), ERegistryException);
  }
  // Granting all access fails without raising, whereas rrtUnknown raises.
  EXPECT_FALSE(noexc.SetRegRights(HKEY_LOCAL_MACHINE, u"Software\\A", rrwUsers, rrtKeyAllAccess));
  EXPECT_THROW(noexc.SetRegRights(HKEY_LOCAL_MACHINE, u"Software\\A", rrwUsers, rrtUnknown), ERegistryException);
  TRegRightsType t;
  EXPECT_FALSE(noexc.GetRegRights(HKEY_LOCAL_MACHINE, u"Software\\A", rrwUsers, t, true));
}

TEST_F(Registry, OpenObjectReaders) {
  // hex: with nothing reads as no bytes, while hex:0 fails to read.
  test::WriteBytes(hkcu, "[K]\nBin=hex:01FF\nNone=hex:\nText=sz:abc\nBad=hex:0\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"K", false));
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadRegBinaryValue(reg, u"Bin", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 255}));
  EXPECT_TRUE(ReadRegBinaryValue(reg, u"None", bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(ReadRegBinaryValue(reg, u"Text", bytes));
  EXPECT_FALSE(ReadRegBinaryValue(reg, u"Missing", bytes));
  EXPECT_FALSE(ReadRegBinaryValue(reg, u"Bad", bytes));
  String text;
  // ReadRegValueTextDef gives binary data as hex text and the default whenever the read fails;
  // text ends up holding the last answer.
  EXPECT_EQ(ReadRegValueTextDef(reg, u"Bin", u"d", text), u"01FF");
  EXPECT_EQ(ReadRegValueTextDef(reg, u"Text", u"d", text), u"abc");
  EXPECT_EQ(ReadRegValueTextDef(reg, u"Bad", u"d", text), u"d");
  EXPECT_EQ(ReadRegValueTextDef(reg, u"Missing", u"d", text), u"d");
  EXPECT_EQ(text, u"d");
}

TEST_F(Registry, DefaultPrinter) {
  EXPECT_EQ(exc.GetDefaultPrinterReg(), u"");
  // Device holds the printer name, driver and port separated by commas; only the part before the
  // first comma is returned.
  exc.SetRegString(u"HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", u"Device",
                   u"Receipt,winspool,Ne01:");
  EXPECT_EQ(exc.GetDefaultPrinterReg(), u"Receipt");
}

TEST_F(Registry, IniView) {
  // Sections are subkeys below the given path and idents are values; in each path form tried,
  // SubKeyZT comes with a leading backslash.
  TRegistryIniFileZT ini(u"HKEY_CURRENT_USER\\Software\\Prog", true);
  EXPECT_EQ(ini.SubKeyZT(), u"\\Software\\Prog");
  EXPECT_EQ(ini.RootKeyZT(), HKEY_CURRENT_USER);
  EXPECT_EQ(ini.FullRegPath(), u"HKEY_CURRENT_USER\\Software\\Prog");
  ini.WriteString(u"Forms", u"Main", u"10,20");
  ini.WriteInteger(u"Forms", u"Count", 3);
  ini.WriteString(u"Other", u"A", u"b");
  EXPECT_EQ(ini.ReadString(u"Forms", u"Main", u""), u"10,20");
  EXPECT_EQ(ini.ReadInteger(u"Forms", u"Count", 0), 3);
  EXPECT_TRUE(ini.ValueExists(u"Forms", u"Main"));
  TStringList list;
  TRegistryIniFileZT again(u"HKCU/Software/Prog", false);
  EXPECT_EQ(again.SubKeyZT(), u"\\Software\\Prog");
  // Forms and Other are the two sections.
  again.ReadSections(list);
  EXPECT_EQ(list.Count(), 2);
  ini.ReadSectionValues(u"Forms", list);
  // Values come as name=value lines in the order written, joined with CRLF.
  EXPECT_EQ(list.Text(), u"Main=10,20\r\nCount=3\r\n");
  ini.DeleteKey(u"Forms", u"Main");
  EXPECT_FALSE(ini.ValueExists(u"Forms", u"Main"));
  ini.EraseSection(u"Other");
  EXPECT_FALSE(ini.SectionExists(u"Other"));
  EXPECT_TRUE(ini.SectionExists(u"Forms"));
  TRegistryIniFileZT plain(u"Software\\Prog", false);
  EXPECT_EQ(plain.SubKeyZT(), u"\\Software\\Prog");
}

// Writers in parallel lose nothing: each write is a locked read-change-replace.
TEST_F(Registry, ParallelWritersLoseNothing) {
  // Two threads write 15 distinct values each; 30 names at the end means no write replaced the
  // file with a copy missing the other thread's values.
  auto writer = [](int who) {
    TRegistryZTExc r;
    for (int i = 0; i < 15; ++i)
      r.SetRegData(u"HKCU\\Par", u"v" + IntToStr(who) + u"_" + IntToStr(i), i, rdInteger);
  };
  std::thread a(writer, 1), b(writer, 2);
  a.join();
  b.join();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Par", false));
  TStringList names;
  reg.GetValueNames(names);
  EXPECT_EQ(names.Count(), 30);
}

}  // namespace
