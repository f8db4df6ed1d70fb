/*
 * Tests TFileBytes, which reads files into bytes or strings and writes them back, on real files in
 * a per-test temporary folder. Reads detect a byte-order mark only from offset 0 and remember the
 * source encoding for writing back. The ReadFrom, ReadCount, CommonFileOpts and NewFileMode fields
 * steer later calls on the same object. Replacing writes keep the old file whole on failure or
 * crash, leave no ".~tmp" file behind, keep owner, group and mode, and follow links, while appends
 * write in place. Failures return false with LastErrorStr set, or throw when cfException is set,
 * and several cases run in child processes as death tests.
 */
#include "ZTFileBytes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "ZTCompatibility.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

String U(const std::string& s) { return UTF8ToString(s); }
std::string S8(const TBytes& b) { return std::string(b.begin(), b.end()); }

const String kCzech = u"Příliš žluťoučký kůň";

class ZTFileBytesTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  String Name(const std::string& n) const { return U(tmp.file(n)); }
  // Counts files whose names contain ".~tmp"; a replace that finished, or failed without crashing,
  // leaves none.
  int TempLeftovers() const {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(tmp.path()))
      if (e.path().filename().string().find(".~tmp") != std::string::npos) ++n;
    return n;
  }
};

struct BomCase {
  const char* label;
  std::string bytes;
  TEncodingPtr (*encoding)();
  bool hasMark;
  String text;
};

TEST_F(ZTFileBytesTest, WholeFileReadDetectsEachMark) {
  // Without a known mark the file reads as ANSI. Both the empty file and the two bytes of an
  // incomplete UTF-8 mark go that way, so the short file reads as two ANSI characters.
  const BomCase cases[] = {
      {"utf8", "\xEF\xBB\xBF" "A\xC5\xBE", TEncoding::UTF8, true, u"Až"},
      {"utf16le", std::string("\xFF\xFE" "A\0~\x01", 6), TEncoding::Unicode, true, u"A\u017E"},
      {"utf16be", std::string("\xFE\xFF\0A\x01~", 6), TEncoding::BigEndianUnicode, true, u"A\u017E"},
      {"ansi", "A\x9E\xE8", TEncoding::ANSI, false, u"Ažč"},
      {"empty", "", TEncoding::ANSI, false, u""},
      {"short", "\xEF\xBB", TEncoding::ANSI, false, u"\u010F\u00BB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::WriteBytes(tmp.file("f.txt"), c.bytes);
    TFileBytes fb;
    String text;
    ASSERT_TRUE(fb.FileToStrUni(Name("f.txt"), text));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(fb.SourceHasPreamble(), c.hasMark);
    EXPECT_EQ(fb.EncodingSource()->CodePage(), c.encoding()->CodePage());
    EXPECT_EQ(fb.LastErrorStr(), u"");
  }
}

TEST_F(ZTFileBytesTest, SourceEncodingWritesTheMarkBack) {
  test::WriteBytes(tmp.file("in.txt"), "\xEF\xBB\xBFx");
  TFileBytes fb;
  String text;
  ASSERT_TRUE(fb.FileToStrUni(Name("in.txt"), text));
  // The encoding and mark remembered from the last read are used for writing, so UTF-8 with a mark
  // in gives UTF-8 with a mark out.
  ASSERT_TRUE(fb.StrToFileSourceEncoding(kCzech, Name("out.txt")));
  EXPECT_EQ(test::ReadBytes(tmp.file("out.txt")), "\xEF\xBB\xBF" + StringToUTF8(kCzech));
  // Read without a mark: written back as plain ANSI.
  test::WriteBytes(tmp.file("in2.txt"), "x");
  ASSERT_TRUE(fb.FileToStrUni(Name("in2.txt"), text));
  ASSERT_TRUE(fb.StrToFileSourceEncoding(u"Až", Name("out2.txt")));
  EXPECT_EQ(test::ReadBytes(tmp.file("out2.txt")), "A\x9E");
}

TEST_F(ZTFileBytesTest, FileToStrEncSkipsOnlyThatMark) {
  test::WriteBytes(tmp.file("f.txt"), "\xEF\xBB\xBF" "ab");
  TFileBytes fb;
  String text;
  ASSERT_TRUE(fb.FileToStrEnc(Name("f.txt"), text, {}, TEncoding::UTF8()));
  EXPECT_EQ(text, u"ab");
  // With ANSI the UTF-8 mark is not skipped: its three bytes plus "ab" give 5 characters.
  ASSERT_TRUE(fb.FileToStrEnc(Name("f.txt"), text, {}, TEncoding::ANSI()));
  EXPECT_EQ(text.size(), 5u);
}

TEST_F(ZTFileBytesTest, StrToFileUniWritesAnsiWithoutMark) {
  TFileBytes fb;
  // Despite the name, the text is written as ANSI and without a mark.
  ASSERT_TRUE(fb.StrToFileUni(u"Žluť", Name("a.txt")));
  EXPECT_EQ(test::ReadBytes(tmp.file("a.txt")), "\x8Elu\x9D");
  ASSERT_TRUE(fb.StrToFileEnc(u"A", Name("u.txt"), TEncoding::Unicode(), true));
  EXPECT_EQ(test::ReadBytes(tmp.file("u.txt")), std::string("\xFF\xFE" "A\0", 4));
  ASSERT_TRUE(fb.StrToFileEnc(u"A", Name("n.txt"), nullptr, true));  // no encoding: ANSI
  EXPECT_EQ(test::ReadBytes(tmp.file("n.txt")), "A");
}

TEST_F(ZTFileBytesTest, ReadStretchAndAppend) {
  test::WriteBytes(tmp.file("12.bin"), "\xEF\xBB\xBF" "456789ABC");
  TFileBytes fb;
  TBytes data;
  // The 12-byte file has only 2 bytes left from offset 10, so the count of 5 is cut to 2.
  fb.ReadFrom = 10;
  fb.ReadCount = 5;
  ASSERT_TRUE(fb.FileToBytes(Name("12.bin"), data));
  EXPECT_EQ(S8(data), "BC");
  fb.ReadFrom = 0;
  fb.ReadCount = 3;
  ASSERT_TRUE(fb.FileToBytes(Name("12.bin"), data));
  EXPECT_EQ(data.size(), 3u);
  EXPECT_TRUE(fb.SourceHasPreamble());
  // From offset 1 with count -1 the rest, 11 bytes, is read, and no mark is looked for.
  fb.ReadFrom = 1;
  fb.ReadCount = -1;
  ASSERT_TRUE(fb.FileToBytes(Name("12.bin"), data));
  EXPECT_EQ(data.size(), 11u);
  EXPECT_FALSE(fb.SourceHasPreamble());  // no detection away from the start

  test::WriteBytes(tmp.file("4.bin"), "\xEF\xBB\xBF" "x");
  TFileBytes app;
  TBytes target = test::Bytes("abc");
  // rfAppendBytes adds the 4 file bytes, mark included as data, to the 3 already there, and no
  // mark is detected.
  ASSERT_TRUE(app.FileToBytes(Name("4.bin"), target, TReadFileOpts{rfAppendBytes}));
  EXPECT_EQ(target.size(), 7u);
  EXPECT_FALSE(app.SourceHasPreamble());
}

TEST_F(ZTFileBytesTest, OffsetPastTheEndReadsNothingAndCutsNothing) {
  test::WriteBytes(tmp.file("s.bin"), "12345");
  TFileBytes fb;
  fb.ReadFrom = 100;
  TBytes target = test::Bytes("keep");
  // Nothing is read: with append the target is untouched, without append it is emptied.
  ASSERT_TRUE(fb.FileToBytes(Name("s.bin"), target, TReadFileOpts{rfAppendBytes}));
  EXPECT_EQ(S8(target), "keep");
  ASSERT_TRUE(fb.FileToBytes(Name("s.bin"), target));
  EXPECT_TRUE(target.empty());
  fb.ReadFrom = 5;  // exactly at the end
  ASSERT_TRUE(fb.FileToBytes(Name("s.bin"), target));
  EXPECT_TRUE(target.empty());
}

TEST_F(ZTFileBytesTest, MissingOrUnnamedFileFailsWithReason) {
  TFileBytes fb;
  TBytes data = test::Bytes("old");
  // Failure still empties the target.
  EXPECT_FALSE(fb.FileToBytes(u"", data));
  EXPECT_EQ(fb.LastErrorStr(), u"Prázdný název souboru");
  EXPECT_TRUE(data.empty());
  const String missing = Name("missing.txt");
  EXPECT_FALSE(fb.FileToBytes(missing, data));
  EXPECT_EQ(fb.LastErrorStr(), u"Soubor neexistuje " + missing);
  EXPECT_FALSE(fb.FileToBytes(U(tmp.dir()), data));  // a folder is no file

  // With cfException a missing file throws EFileNotFoundException, and the stored reason gains "
  // (FNE)".
  fb.CommonFileOpts = TCommonFileOpts{cfException};
  EXPECT_THROW(fb.FileToBytes(missing, data), EFileNotFoundException);
  EXPECT_EQ(fb.LastErrorStr(), u"Soubor neexistuje " + missing + u" (FNE)");
  try {
    fb.FileToBytes(u"", data);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Prázdný název souboru");
  }
}

TEST_F(ZTFileBytesTest, RawTextIsSetEvenOnFailure) {
  test::WriteBytes(tmp.file("r.bin"), std::string("\x00\xFF\x80", 3));
  TFileBytes fb;
  RawByteString raw = "x";
  // NUL and high bytes pass through unchanged; on failure the output is emptied.
  ASSERT_TRUE(fb.FileToStrRB(Name("r.bin"), raw));
  EXPECT_EQ(raw, std::string("\x00\xFF\x80", 3));
  EXPECT_FALSE(fb.FileToStrRB(Name("none"), raw));
  EXPECT_EQ(raw, "");
  ASSERT_TRUE(fb.StrToFileRB(std::string("\x01\x9E", 2), Name("w.bin")));
  EXPECT_EQ(test::ReadBytes(tmp.file("w.bin")), std::string("\x01\x9E", 2));
}

TEST_F(ZTFileBytesTest, ReplaceKeepsModeAndLeavesNoTemporary) {
  test::WriteBytes(tmp.file("m.txt"), "old");
  ::chmod(tmp.file("m.txt").c_str(), 0640);
  TFileBytes fb;
  // Replacing keeps the existing mode 0640 instead of the mode a new file would get.
  ASSERT_TRUE(fb.BytesToFile(test::Bytes("new"), Name("m.txt")));
  EXPECT_EQ(test::ReadBytes(tmp.file("m.txt")), "new");
  struct stat st;
  ASSERT_EQ(::stat(tmp.file("m.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(TempLeftovers(), 0);

  // NewFileMode applies to files that did not exist before.
  fb.NewFileMode = 0600;
  ASSERT_TRUE(fb.BytesToFile(test::Bytes("secret"), Name("settings.ini")));
  ASSERT_EQ(::stat(tmp.file("settings.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ASSERT_TRUE(fb.BytesToFile(TBytes{}, Name("m.txt")));  // empty data: empty file
  EXPECT_EQ(test::ReadBytes(tmp.file("m.txt")), "");
}

// In a folder whose new files take its group, and for another user's file
// with set-id bits, the replaced file keeps owner, group and mode.
TEST_F(ZTFileBytesTest, ReplaceKeepsOwnerGroupAndModeWhereTheNewFileDiffers) {
  // Giving files to other users needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to others";
  const std::string folder = tmp.file("g");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // The folder has group 4242 and, below, the set-group-id bit, so a file newly made in it takes
  // group 4242 instead of the group of the file being replaced.
  ASSERT_EQ(::chown(folder.c_str(), 0, 4242), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  struct Case {
    const char* file;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  // Each case differs from what a fresh temporary file would get: own.txt has group 0 inside the
  // set-group-id folder, g/other.txt belongs to another user and has set-user-id, and the last
  // file has set-group-id outside that folder.
  for (const Case& c : {Case{"g/own.txt", 0, 0, 0640}, Case{"g/other.txt", 65534, 65534, 04750},
                        Case{"other.txt", 65534, 65534, 02750}}) {
    SCOPED_TRACE(c.file);
    const std::string path = tmp.file(c.file);
    test::WriteBytes(path, "old");
    ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    TFileBytes fb;
    ASSERT_TRUE(fb.BytesToFile(test::Bytes("new"), U(path)));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(test::ReadBytes(path), "new");
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
  EXPECT_EQ(TempLeftovers(), 0);
}

TEST_F(ZTFileBytesTest, ReplaceThroughALinkReplacesTheLinkedFile) {
  test::WriteBytes(tmp.file("real.txt"), "old");
  std::filesystem::create_symlink(tmp.file("real.txt"), tmp.file("link.txt"));
  TFileBytes fb;
  // The link itself stays a link, and the data goes into the file it points to.
  ASSERT_TRUE(fb.BytesToFile(test::Bytes("new"), Name("link.txt")));
  EXPECT_TRUE(std::filesystem::is_symlink(tmp.file("link.txt")));
  EXPECT_EQ(test::ReadBytes(tmp.file("real.txt")), "new");
}

TEST_F(ZTFileBytesTest, AppendWritesNoSecondMark) {
  TFileBytes fb;
  ASSERT_TRUE(fb.StrToFileEnc(u"a", Name("ap.txt"), TEncoding::UTF8(), true, TWriteFileOpts{wfAppend}));
  // Appending to a file that is not empty writes no second mark, and appending empty data changes
  // nothing.
  ASSERT_TRUE(fb.StrToFileEnc(u"b", Name("ap.txt"), TEncoding::UTF8(), true, TWriteFileOpts{wfAppend}));
  EXPECT_EQ(test::ReadBytes(tmp.file("ap.txt")), "\xEF\xBB\xBF" "ab");
  ASSERT_TRUE(fb.BytesToFile(TBytes{}, Name("ap.txt"), TWriteFileOpts{wfAppend}));
  EXPECT_EQ(test::ReadBytes(tmp.file("ap.txt")), "\xEF\xBB\xBF" "ab");
}

// Appending denies nobody; with "zu9" it takes the platform's default
// sharing, so a file that someone else holds locked cannot be appended to.
TEST_F(ZTFileBytesTest, AppendWithDefaultSharingWithZu9) {
  test::WriteBytes(tmp.file("held.txt"), "a");
  const int holder = ::open(tmp.file("held.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A separate descriptor holds an exclusive flock lock on the file.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  TFileBytes fb;
  // By default the append ignores that lock.
  EXPECT_TRUE(fb.BytesToFile(test::Bytes("b"), Name("held.txt"), TWriteFileOpts{wfAppend}));
  {
    // SwitchOn turns compat_zu9 on for this block only. The lock then makes the append fail, with
    // the file name in the reason, until the holder closes.
    test::SwitchOn on(compat_zu9);
    EXPECT_FALSE(fb.BytesToFile(test::Bytes("c"), Name("held.txt"), TWriteFileOpts{wfAppend}));
    EXPECT_NE(fb.LastErrorStr().find(u"held.txt"), String::npos) << U8(fb.LastErrorStr());
    EXPECT_EQ(test::ReadBytes(tmp.file("held.txt")), "ab");
    ::close(holder);
    EXPECT_TRUE(fb.BytesToFile(test::Bytes("c"), Name("held.txt"), TWriteFileOpts{wfAppend}));
  }
  EXPECT_EQ(test::ReadBytes(tmp.file("held.txt")), "abc");
}

TEST_F(ZTFileBytesTest, AppendsFromManyThreadsLoseNothing) {
  const String name = Name("shared.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      TFileBytes fb;
      for (int i = 0; i < 50; ++i) fb.BytesToFile(test::Bytes("line\n"), name, TWriteFileOpts{wfAppend});
    });
  for (auto& t : threads) t.join();
  // 8 threads × 50 appends × 5 bytes = 2000 bytes; any lost or overwritten append shows up as a
  // shorter file.
  EXPECT_EQ(test::ReadBytes(tmp.file("shared.log")).size(), 8u * 50u * 5u);

  TFileBytes fb;
  fb.NewFileMode = 0600;
  // An append that creates the file also uses NewFileMode.
  ASSERT_TRUE(fb.BytesToFile(test::Bytes("x"), Name("new.log"), TWriteFileOpts{wfAppend}));
  struct stat st;
  ASSERT_EQ(::stat(tmp.file("new.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ZTFileBytesTest, CreatesTheFolderOnlyWhenAsked) {
  TFileBytes fb;
  const String deep = Name("d1/d2/f.txt");
  // A missing folder fails the write unless wfCreateDirIfNotExists or
  // cfCreateDirIfNotExistsOnWrite is set.
  EXPECT_FALSE(fb.BytesToFile(test::Bytes("x"), deep));
  EXPECT_NE(fb.LastErrorStr(), u"");
  ASSERT_TRUE(fb.BytesToFile(test::Bytes("x"), deep, TWriteFileOpts{wfCreateDirIfNotExists}));
  fb.CommonFileOpts = TCommonFileOpts{cfCreateDirIfNotExistsOnWrite};
  ASSERT_TRUE(fb.BytesToFile(test::Bytes("y"), Name("d3/f.txt")));
  EXPECT_EQ(test::ReadBytes(tmp.file("d3/f.txt")), "y");
}

TEST_F(ZTFileBytesTest, WriteOntoAFolderFailsAndRaisesWhenAsked) {
  std::filesystem::create_directory(tmp.file("dir"));
  TFileBytes fb;
  EXPECT_FALSE(fb.BytesToFile(test::Bytes("x"), Name("dir")));
  EXPECT_NE(fb.LastErrorStr(), u"");
  fb.CommonFileOpts = TCommonFileOpts{cfException};
  // The folder must survive the failed write.
  EXPECT_THROW(fb.BytesToFile(test::Bytes("x"), Name("dir")), Exception);
  EXPECT_TRUE(std::filesystem::is_directory(tmp.file("dir")));
}

// Only a regular file is read: a pipe or a device is refused at once with
// the reason (a pipe's open would wait for a writer for ever).
TEST_F(ZTFileBytesTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(tmp.file("pipe").c_str(), 0600), 0);
  // A link to a device, whose data never ends.
  ASSERT_EQ(::symlink("/dev/zero", tmp.file("zero").c_str()), 0);
  for (const char* name : {"pipe", "zero"}) {
    SCOPED_TRACE(name);
    const String file = Name(name);
    // Runs in a child process, where alarm(10) kills a child stuck in open so the test fails
    // instead of hanging. The exit code is 0 only if the read failed, the reason starts with the
    // expected text (rfind at 0), and the raising read threw EFOpenError.
    EXPECT_EXIT(
        {
          ::alarm(10);
          TFileBytes fb;
          TBytes data;
          const bool ok = fb.FileToBytes(file, data);
          const bool reason = fb.LastErrorStr().rfind(u"Cannot open file \"" + file + u"\". Not a regular file", 0) == 0;
          fb.CommonFileOpts = TCommonFileOpts{cfException};
          bool raised = false;
          try {
            fb.FileToBytes(file, data);
          } catch (const EFOpenError&) {
            raised = true;
          }
          std::_Exit(!ok && reason && raised ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Runs in a child process: the file size limit cuts the write short; with
// the signal ignored the write fails, else the process dies in the middle.
[[noreturn]] void ReplaceUnderSizeLimit(const std::string& path, bool dieOnLimit) {
  ::signal(SIGXFSZ, dieOnLimit ? SIG_DFL : SIG_IGN);
  rlimit lim;
  // Limits files this process writes to 1024 bytes, far below the 8192 bytes written.
  lim.rlim_cur = lim.rlim_max = 1024;
  ::setrlimit(RLIMIT_FSIZE, &lim);
  TFileBytes fb;
  const bool ok = fb.BytesToFile(TBytes(8192, 'n'), UTF8ToString(path));
  const bool reason = fb.LastErrorStr() == u"Cannot write file \"" + UTF8ToString(path) + u"\". File too large";
  // _Exit leaves the child without running teardown or exit handlers; 0 means the write failed
  // with the system's reason.
  std::_Exit(!ok && reason ? 0 : 1);
}

// A write that the system cuts short (file size limit) fails with the
// system's reason and leaves the old file as it was, without a temporary
// file.
TEST_F(ZTFileBytesTest, FailedReplaceLeavesTheOldFile) {
  const std::string old(4096, 'o');
  test::WriteBytes(tmp.file("data.json"), old);
  const std::string path = tmp.file("data.json");
  // The limit and the signal setting affect only the child. The parent then checks the old file
  // and that no temporary file remains.
  EXPECT_EXIT(ReplaceUnderSizeLimit(path, false), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(test::ReadBytes(path), old);
  EXPECT_EQ(TempLeftovers(), 0);
}

// The process dies in the middle of writing the temporary file: the old
// file is still whole.
TEST_F(ZTFileBytesTest, CrashDuringReplaceLeavesTheOldFile) {
  const std::string old(4096, 'o');
  const std::string path = tmp.file("data.json");
  test::WriteBytes(path, old);
  // The child is killed by SIGXFSZ in the middle of the write, yet the path still holds all 4096
  // old bytes, and a fresh read gets the full size.
  EXPECT_EXIT(ReplaceUnderSizeLimit(path, true), ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(test::ReadBytes(path), old);
  TFileBytes fb;
  TBytes back;
  ASSERT_TRUE(fb.FileToBytes(U(path), back));
  EXPECT_EQ(back.size(), old.size());
}

}  // namespace
}  // namespace zt
