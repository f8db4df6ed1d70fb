/*
 * Tests TWurloBoardSrvCfg loading and saving the board service INI file in a temporary folder.
 * They cover defaults when the file is absent, reading of server settings, allowed clients and
 * appearance, and the settings-check messages. They also cover the encoded security code and
 * scrambler key, and the file's mode and single replacement on save. Most tests write raw text
 * with WriteSettings, load it into a fresh config, then inspect fields or save and compare the
 * bytes read back with FileText. Each test gets its own TempDir, and a ScramblerKeyGuard that puts
 * back any process-wide key the test changed.
 */
#include "wurbrdappcfg.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "WurloSecurity.h"
#include "ZTEncDec.h"
#include "ZTTestSupport.h"

using namespace wurbrd;
using zt::String;

namespace {

// Reads the process-wide scrambler key when built and writes it back when destroyed. Tests that
// call SetScramblerKey or ApplyScramblerKey therefore leave the key as the next test expects it.
struct ScramblerKeyGuard {
  uint32_t saved = zt::GetScramblerKey();
  ~ScramblerKeyGuard() { zt::SetScramblerKey(saved); }
};

class WurloBoardSrvCfgFile : public ::testing::Test {
 protected:
  // The Settings subfolder does not exist in a fresh TempDir until WriteSettings or a save creates
  // it.
  String File() const { return zt::S(dir.file("Settings/WurloBoardSrvSvc.ini")); }
  void WriteSettings(const std::string& text) {
    // The folder is created before writing because the temporary directory starts empty.
    std::filesystem::create_directories(dir.path() / "Settings");
    zt::test::WriteBytes(zt::U8(File()), text);
  }
  std::string FileText() const { return zt::test::ReadBytes(zt::U8(File())); }

  zt::test::TempDir dir;
  // The guard's initializer runs as the fixture is built, so it captures the key before the test
  // body changes it.
  ScramblerKeyGuard guard;
};

// Masks with 0777 so only the permission bits are compared, without file-type bits. If stat fails,
// the zeroed struct gives 0.
mode_t FileMode(const String& f) {
  struct stat st {};
  ::stat(zt::U8(f).c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

// Loading a missing file must keep the constructor defaults and must not create the file as a side
// effect.
TEST_F(WurloBoardSrvCfgFile, MissingFileLeavesDefaultsAndCreatesNothing) {
  TWurloBoardSrvCfg cfg;
  cfg.LoadConfig(File());
  EXPECT_EQ(cfg.WBSettings_Server->WBServerPort, 22703);
  EXPECT_EQ(cfg.WBSettings_Server->WBWebServerPort, 8080);
  EXPECT_EQ(cfg.WBSettings_Server->WBServerMaxClientsCount, 10);
  EXPECT_EQ(cfg.WBSettings_Server->WBAllowedClients().Count(), 0);
  EXPECT_EQ(cfg.WBSettings->WBBackColor, 0xFF404040u);
  // False because the defaults hold no security code.
  EXPECT_FALSE(cfg.SettingsOK());
  EXPECT_FALSE(std::filesystem::exists(zt::U8(File())));
}

TEST_F(WurloBoardSrvCfgFile, OnlySecuredHashPassesTheCheck) {
  // SecuredHash holds the code as SecurityCodeEncode produces it under the current process key,
  // which the guard saw unchanged.
  WriteSettings("[Settings]\r\nSecuredHash=" + zt::U8(SecurityCodeEncode(u"229-677")) + "\r\n");
  TWurloBoardSrvCfg cfg;
  cfg.LoadConfig(File());
  String err;
  // Streaming err prints the refusal text if the check fails.
  EXPECT_TRUE(cfg.SettingsOKEx(err)) << zt::U8(err);
  EXPECT_EQ(cfg.WBSettings_Server->WBServerClientSecurityCode, u"229-677");
  EXPECT_EQ(cfg.WBSettings_Server->WBServerPort, 22703);
  EXPECT_EQ(cfg.WBSettings_Server->WBWebServerPort, 8080);
}

TEST_F(WurloBoardSrvCfgFile, ServerPortZeroAndNoCode) {
  // A zero port and no SecuredHash give two messages joined by CRLF, the port message first.
  WriteSettings("[Settings]\r\nServerPort=0\r\n");
  TWurloBoardSrvCfg cfg;
  cfg.LoadConfig(File());
  String err;
  EXPECT_FALSE(cfg.SettingsOKEx(err));
  EXPECT_EQ(err, u"Chybný port serveru (0)\r\nChybí bezpečnostní kód Wurlo Serveru");
}

TEST_F(WurloBoardSrvCfgFile, ReadsWholeFile) {
  // One file with a leading comment line, every section, a gap in the allowed-client keys, and
  // several unreadable values.
  WriteSettings(
      "; board settings\r\n"
      "[Settings]\r\n"
      "SecuredHash=" +
      zt::U8(SecurityCodeEncode(u"476-179")) +
      "\r\n"
      "Options=cliall,log\r\n"
      "ServerPort=22800\r\n"
      "WebServerPort=8088\r\n"
      "ServerMaxClientsCount=4\r\n"
      "[Settings\\AllowedClients]\r\n"
      "0=192.168.1.5\r\n"
      "1=  \r\n"
      "2=192.168.1.6\r\n"
      "4=192.168.1.9\r\n"
      "[Appearance]\r\n"
      "BackColor=#010203FF\r\n"
      "TextColor=#04050680\r\n"
      "MediaFillColor=#070809\r\n"
      "MediaFontTextColor=not a colour\r\n"
      "[Appearance\\preparing]\r\n"
      "FillColor=#111111FF\r\n"
      "TileSize=5\r\n"
      "TileMode=Square\r\n"
      "[Appearance\\readyforpickup]\r\n"
      "TileFillColor=#222222FF\r\n"
      "TileSize=x\r\n"
      "TileMode=diagonal\r\n");
  TWurloBoardSrvCfg cfg;
  cfg.LoadConfig(File());
  const auto& s = *cfg.WBSettings_Server;
  EXPECT_EQ(s.WBServerClientSecurityCode, u"476-179");
  EXPECT_EQ(s.WBServerOpts, u"cliall,log");
  EXPECT_EQ(s.WBServerPort, 22800);
  EXPECT_EQ(s.WBWebServerPort, 8088);
  EXPECT_EQ(s.WBServerMaxClientsCount, 4);
  ASSERT_EQ(s.WBAllowedClients().Count(), 2);  // the blank line dropped, reading stops at key 3
  // Key 0 and key 2 fill the list; the blank key 1 leaves no entry.
  EXPECT_EQ(s.WBAllowedClients()[0], u"192.168.1.5");
  EXPECT_EQ(s.WBAllowedClients()[1], u"192.168.1.6");

  const auto& a = *cfg.WBSettings;
  // Colours stored as #RRGGBBAA are held as 0xAARRGGBB, so #010203FF becomes 0xFF010203 and
  // #04050680 becomes 0x80040506.
  EXPECT_EQ(a.WBBackColor, 0xFF010203u);
  EXPECT_EQ(a.WBTextColor, 0x80040506u);
  // Six hex digits carry no alpha and read as opaque: #070809 gives 0xFF070809.
  EXPECT_EQ(a.WBMediaFillColor, 0xFF070809u);
  // "not a colour" cannot be read, so the default 0xFFD3D3D3 stays.
  EXPECT_EQ(a.WBMediaFontTextColor, 0xFFD3D3D3u);
  EXPECT_EQ(a.WurBrdStyle->WBFillColor[psPreparing], 0xFF111111u);
  EXPECT_EQ(a.WurBrdStyle->WBTileSize[psPreparing], 5);
  // The tile mode name is matched regardless of case, so "Square" gives 1.
  EXPECT_EQ(a.WurBrdStyle->WBTileMode[psPreparing], 1);
  // Keys absent from a section keep their defaults.
  EXPECT_EQ(a.WurBrdStyle->WBHeaderTextColor[psPreparing], 0xFFD3D3D3u);
  EXPECT_EQ(a.WurBrdStyle->WBTileFillColor[psReadyForPickup], 0xFF222222u);
  // "x" is not a number, so the default size 8 stays; "diagonal" is no known mode and leaves 0.
  EXPECT_EQ(a.WurBrdStyle->WBTileSize[psReadyForPickup], 8);
  EXPECT_EQ(a.WurBrdStyle->WBTileMode[psReadyForPickup], 0);
  EXPECT_TRUE(cfg.SettingsOK());

  // Written back: square stays square, the list is renumbered, comments stay.
  cfg.SaveConfig(File());
  const std::string text = FileText();
  EXPECT_NE(text.find("; board settings"), std::string::npos);
  // The mode name is written back in lower case even though the file had "Square".
  EXPECT_NE(text.find("TileMode=square"), std::string::npos);
  EXPECT_NE(text.find("0=192.168.1.5\r\n1=192.168.1.6\r\n"), std::string::npos);
  // Key 4 came after the gap, was never read, and so is not written back.
  EXPECT_EQ(text.find("4=192.168.1.9"), std::string::npos);
  // The default kept for the unreadable colour is saved in full #RRGGBBAA form.
  EXPECT_NE(text.find("MediaFontTextColor=#D3D3D3FF"), std::string::npos);

  TWurloBoardSrvCfg again;
  again.LoadConfig(File());
  // A reload yields the same hash, so the saved file holds everything the config hash covers.
  EXPECT_EQ(again.GetConfigHash(), cfg.GetConfigHash());
}

// Saving into a folder that does not exist creates both the folder and a file readable only by its
// owner.
TEST_F(WurloBoardSrvCfgFile, SaveCreatesFolderAndFileWithOwnerOnlyMode) {
  TWurloBoardSrvCfg cfg;
  cfg.WBSettings_Server->WBServerClientSecurityCode = u"229-677";
  cfg.WBSettings_Server->WBAllowedClients().Add(u"10.0.0.1");
  // The empty entry is dropped when saving, which is why the reload sees two clients.
  cfg.WBSettings_Server->WBAllowedClients().Add(u"");
  cfg.WBSettings_Server->WBAllowedClients().Add(u"10.0.0.2");
  // A non-opaque colour checks that alpha survives the round trip.
  cfg.WBSettings->WBBackColor = 0x80112233;
  cfg.SaveConfig(File());
  ASSERT_TRUE(std::filesystem::exists(zt::U8(File())));
  EXPECT_EQ(FileMode(File()), 0600u);
  const std::string text = FileText();
  // The code appears only in its encoded form. No ScramblerKey line is written for a config that
  // was never given one.
  EXPECT_EQ(text.find("SecuredHash=229"), std::string::npos);  // never in plain text
  EXPECT_EQ(text.find("ScramblerKey"), std::string::npos);

  TWurloBoardSrvCfg back;
  back.LoadConfig(File());
  EXPECT_EQ(back.WBSettings_Server->WBServerClientSecurityCode, u"229-677");
  ASSERT_EQ(back.WBSettings_Server->WBAllowedClients().Count(), 2);
  EXPECT_EQ(back.WBSettings->WBBackColor, 0x80112233u);
  EXPECT_EQ(back.GetConfigHash(), cfg.GetConfigHash());
}

TEST_F(WurloBoardSrvCfgFile, ExistingFileIsMadeOwnerOnly) {
  // The file is opened up to 0644 so the save has to narrow it again.
  WriteSettings("[Settings]\r\nServerPort=1\r\n");
  ::chmod(zt::U8(File()).c_str(), 0644);
  TWurloBoardSrvCfg cfg;
  cfg.LoadConfig(File());
  cfg.WBSettings_Server->WBServerPort = 2;
  cfg.SaveConfig(File());
  EXPECT_EQ(FileMode(File()), 0600u);
}

// A settings file that others may read and that this process cannot make
// private is not saved over: the save fails instead of reporting success.
TEST_F(WurloBoardSrvCfgFile, FileThatCannotBeMadePrivateFailsTheSave) {
  // Root is needed both to change modes freely and to drop to another uid in the child.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TWurloBoardSrvCfg cfg;
  cfg.WBSettings_Server->WBServerClientSecurityCode = u"229-677";
  cfg.SaveConfig(File());
  // The file is made readable by others, the Settings folder writable by all so the child could
  // write there, and the temp folder traversable.
  ASSERT_EQ(::chmod(zt::U8(File()).c_str(), 0644), 0);
  ASSERT_EQ(::chmod((dir.dir() + "Settings").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.dir().c_str(), 0755), 0);
  // Forking confines the uid change to the child; the parent stays root and only reads the exit
  // status.
  const pid_t child = ::fork();
  if (child == 0) {
    // Not the owner: the mode cannot change.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    // Stays 0 if the save returns normally, which is the outcome the test rules out.
    int code = 0;
    try {
      TWurloBoardSrvCfg same;
      same.LoadConfig(File());
      // The child does not own the file and cannot chmod it, so SaveConfig must throw
      // zt::Exception rather than write.
      same.SaveConfig(File());
    } catch (const zt::Exception&) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// One save replaces the file once, server settings and appearance together:
// a save that fails leaves the file as it was, not half written.
TEST_F(WurloBoardSrvCfgFile, SaveReplacesTheFileOnce) {
  // The first save creates the file, so the watched save is a replacement of an existing file.
  TWurloBoardSrvCfg cfg;
  cfg.SaveConfig(File());
  cfg.WBSettings_Server->WBServerPort = 9123;
  cfg.WBSettings->WBBackColor = 0x80112233;
  // Non-blocking mode lets the read loop stop once pending events are drained instead of waiting
  // for more.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // IN_MOVED_TO catches a file renamed into place and IN_CREATE catches a direct create. Either
  // way each arrival of the settings name counts once.
  ASSERT_GE(::inotify_add_watch(watch, (dir.dir() + "Settings").c_str(), IN_MOVED_TO | IN_CREATE), 0);
  cfg.SaveConfig(File());
  int replaced = 0;
  alignas(inotify_event) char buf[16384];
  // read returns -1 with EAGAIN once no events remain, which ends the outer loop.
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len > 0 && std::string(e->name) == "WurloBoardSrvSvc.ini") ++replaced;
      // Each record is the fixed header followed by len bytes of padded name, so this steps to the
      // next record.
      p += sizeof(inotify_event) + e->len;
    }
  ::close(watch);
  // Two arrivals would mean server settings and appearance were written in separate replacements.
  EXPECT_EQ(replaced, 1);
  TWurloBoardSrvCfg back;
  back.LoadConfig(File());
  EXPECT_EQ(back.WBSettings_Server->WBServerPort, 9123);
  EXPECT_EQ(back.WBSettings->WBBackColor, 0x80112233u);
}

// SecurityCodeEncode is salted, so equal bytes after a load and save show the stored encoded code
// is kept rather than encoded afresh.
TEST_F(WurloBoardSrvCfgFile, UnchangedSaveKeepsStoredCode) {
  TWurloBoardSrvCfg cfg;
  cfg.WBSettings_Server->WBServerClientSecurityCode = u"229-677";
  cfg.SaveConfig(File());
  const std::string first = FileText();
  TWurloBoardSrvCfg again;
  again.LoadConfig(File());
  again.SaveConfig(File());
  EXPECT_EQ(FileText(), first);
}

TEST_F(WurloBoardSrvCfgFile, ScramblerKeyFromSettingsBeforeCode) {
  // The code is encoded under the file's own key before the process key is reset to the default.
  // Decoding succeeds only if LoadConfig reads ScramblerKey before SecuredHash.
  const std::string stored = zt::U8(SecurityCodeEncode(u"229-677", 0x0BADF00D));
  zt::SetScramblerKey(zt::DefaultScramblerKey);
  WriteSettings("[Settings]\r\nScramblerKey=0badf00d\r\nSecuredHash=" + stored + "\r\n");
  TWurloBoardSrvCfg cfg;
  cfg.LoadConfig(File());
  EXPECT_EQ(cfg.WBSettings_Server->WBScramblerKey, 0x0BADF00Du);
  EXPECT_EQ(cfg.WBSettings_Server->WBServerClientSecurityCode, u"229-677");
  // A changed code is stored under the file's key, and the key stays as it
  // was written.
  cfg.WBSettings_Server->WBServerClientSecurityCode = u"331-442";
  cfg.SaveConfig(File());
  // The key line survives the save in the lower-case form it was written in.
  EXPECT_NE(FileText().find("ScramblerKey=0badf00d"), std::string::npos);
  TWurloBoardSrvCfg again;
  again.LoadConfig(File());
  EXPECT_EQ(again.WBSettings_Server->WBServerClientSecurityCode, u"331-442");
  // Neither load nor save moved the process key off the default.
  EXPECT_EQ(zt::GetScramblerKey(), zt::DefaultScramblerKey);
}

// Reading a settings file never changes the key that the Bearer keys already
// held were scrambled with; only the explicit step does.
TEST_F(WurloBoardSrvCfgFile, LoadingLeavesTheProcessKeyUntilApplied) {
  zt::SetScramblerKey(0x11111111);
  WriteSettings("[Settings]\r\nScramblerKey=0badf00d\r\n");
  TWurloBoardSrvCfg cfg;
  cfg.LoadConfig(File());
  EXPECT_EQ(zt::GetScramblerKey(), 0x11111111u);
  // ApplyScramblerKey copies WBScramblerKey into the process-wide key.
  cfg.WBSettings_Server->ApplyScramblerKey();
  EXPECT_EQ(zt::GetScramblerKey(), 0x0BADF00Du);
}

TEST_F(WurloBoardSrvCfgFile, MissingOrBadScramblerKeyIsTheDefault) {
  // No line, five hex digits, and a non-hex digit each read as the default key.
  for (const std::string& keyLine : {std::string(), std::string("ScramblerKey=12345\r\n"),
                                     std::string("ScramblerKey=1234567G\r\n")}) {
    // Resetting to another key each round shows that applying writes the default rather than
    // leaving the previous key.
    zt::SetScramblerKey(0x11111111);
    WriteSettings("[Settings]\r\n" + keyLine);
    TWurloBoardSrvCfg cfg;
    cfg.LoadConfig(File());
    EXPECT_EQ(cfg.WBSettings_Server->WBScramblerKey, zt::DefaultScramblerKey) << keyLine;
    cfg.WBSettings_Server->ApplyScramblerKey();
    EXPECT_EQ(zt::GetScramblerKey(), zt::DefaultScramblerKey) << keyLine;
  }
}

// A mistyped key would scramble with the public default and nobody would
// know: the settings check names it. Absent or empty is the default.
TEST_F(WurloBoardSrvCfgFile, ScramblerKeyInTheSettingsCheck) {
  // One row per ScramblerKey line: the key the stored code is encoded under, and the expected
  // refusal text.
  struct Case {
    std::string keyLine;
    uint32_t key;           // the key the file's code reads with
    const char16_t* error;  // nullptr: the settings pass
  };
  const uint32_t def = zt::DefaultScramblerKey;
  // Absent, empty or blank values pass as the default, and eight hex digits in either case pass.
  // Too few or too many digits, a 0x prefix, an inner space or non-hex letters are refused, and
  // the message quotes the value as written.
  const Case cases[] = {
      {"", def, nullptr},
      {"ScramblerKey=\r\n", def, nullptr},
      {"ScramblerKey=   \r\n", def, nullptr},
      {"ScramblerKey=5A17C09B\r\n", def, nullptr},
      {"ScramblerKey=0badf00d\r\n", 0x0BADF00D, nullptr},
      {"ScramblerKey=5A17C09\r\n", def, u"Chybný klíč ScramblerKey (5A17C09)"},
      {"ScramblerKey=ZZZZZZZZ\r\n", def, u"Chybný klíč ScramblerKey (ZZZZZZZZ)"},
      {"ScramblerKey=5A17C09B0\r\n", def, u"Chybný klíč ScramblerKey (5A17C09B0)"},
      {"ScramblerKey=0x5A17C0\r\n", def, u"Chybný klíč ScramblerKey (0x5A17C0)"},
      {"ScramblerKey=5A17 C09B\r\n", def, u"Chybný klíč ScramblerKey (5A17 C09B)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyLine);
    // The code is encoded under the key the file should yield, so it decodes only if the key was
    // read as expected.
    WriteSettings("[Settings]\r\n" + c.keyLine + "SecuredHash=" + zt::U8(SecurityCodeEncode(u"229-677", c.key)) +
                  "\r\n");
    TWurloBoardSrvCfg cfg;
    cfg.LoadConfig(File());
    // A refused key falls back to the default, and those rows encode under the default, so the
    // code still decodes.
    EXPECT_EQ(cfg.WBSettings_Server->WBServerClientSecurityCode, u"229-677");
    // Who copies the settings (the dialog does) copies the verdict.
    TWurloBoardSrvCfg copy;
    // Assign has to carry the key verdict, or the copy would pass where the original fails.
    copy.Assign(cfg);
    for (const TWurloBoardSrvCfg* one : {&cfg, &copy}) {
      String err, keyErr;
      EXPECT_EQ(one->SettingsOKEx(err), c.error == nullptr);
      EXPECT_EQ(one->WBSettings_Server->WBScramblerKeyOK(keyErr), c.error == nullptr);
      EXPECT_EQ(err, c.error ? c.error : u"");
      // The full settings check reports exactly the key message when that is the only fault.
      EXPECT_EQ(keyErr, err);
    }
  }
  // The messages in order: port, key, code.
  WriteSettings("[Settings]\r\nServerPort=0\r\nScramblerKey=ZZZZZZZZ\r\n");
  TWurloBoardSrvCfg cfg;
  cfg.LoadConfig(File());
  String err;
  EXPECT_FALSE(cfg.SettingsOKEx(err));
  EXPECT_EQ(err,
            u"Chybný port serveru (0)\r\nChybný klíč ScramblerKey (ZZZZZZZZ)\r\nChybí bezpečnostní kód Wurlo Serveru");
  // A key that reads again clears the verdict.
  WriteSettings("[Settings]\r\nScramblerKey=0badf00d\r\nSecuredHash=" +
                zt::U8(SecurityCodeEncode(u"229-677", 0x0BADF00D)) + "\r\n");
  // Loading again into the same object clears the earlier refusal; a stale verdict would keep
  // SettingsOKEx false.
  cfg.LoadConfig(File());
  EXPECT_TRUE(cfg.SettingsOKEx(err)) << zt::U8(err);
}

// SecurityCodeDecode empties its output on failure, yet here a code set before loading survives an
// undecodable SecuredHash.
TEST_F(WurloBoardSrvCfgFile, DamagedCodeKeepsTheCodeInMemory) {
  WriteSettings("[Settings]\r\nSecuredHash=damaged\r\n");
  TWurloBoardSrvCfg cfg;
  cfg.WBSettings_Server->WBServerClientSecurityCode = u"229-677";
  cfg.LoadConfig(File());
  EXPECT_EQ(cfg.WBSettings_Server->WBServerClientSecurityCode, u"229-677");
}

// Works on in-memory objects only, without a file.
TEST(WurloBoardSrvCfg, HashesAndAssign) {
  TWurloBoardSrvCfg a;
  a.WBSettings_Server->WBServerClientSecurityCode = u"229-677";
  a.WBSettings_Server->WBAllowedClients().Add(u"10.0.0.1");
  a.WBSettings_Server->WBAllowedClients().Add(u"10.0.0.2");
  // The server settings hash is pinned to a fixed value, so any change to what it covers or how it
  // is computed shows here.
  EXPECT_EQ(zt::U8(a.WBSettings_Server->GetConfigHash()),
            "dfa15f134c4c33d0ce5235df674e98d31d4a1a17dcb59fe67bdcb31bdde4c8f0");
  TWurloBoardSrvCfg b;
  // The default config has no code or clients, so its hash differs.
  EXPECT_NE(a.GetConfigHash(), b.GetConfigHash());
  b.Assign(a);
  EXPECT_EQ(a.GetConfigHash(), b.GetConfigHash());
  // Appearance tile sizes are part of the whole config hash.
  b.WBSettings->WurBrdStyle->WBTileSize[psPreparing] = 9;
  EXPECT_NE(a.GetConfigHash(), b.GetConfigHash());
}
