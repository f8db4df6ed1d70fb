#include "ZTFileUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

String U(const std::string& s) { return UTF8ToString(s); }

class ZTFileUtilsTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  String Name(const std::string& n) const { return U(tmp.file(n)); }
  std::vector<std::string> Files(const std::string& sub = "") const {
    std::vector<std::string> r;
    for (auto& e : std::filesystem::directory_iterator(tmp.path() / sub)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST_F(ZTFileUtilsTest, WholeFileWrappers) {
  String err;
  ASSERT_TRUE(WriteBytesToFile(test::Bytes("abc"), Name("a.bin"), err));
  EXPECT_EQ(err, u"");
  EXPECT_EQ(test::ReadBytes(tmp.file("a.bin")), "abc");
  ASSERT_TRUE(BytesToFile(test::Bytes("de"), Name("a.bin"), TWriteFileOpts{wfAppend}));
  EXPECT_EQ(test::ReadBytes(tmp.file("a.bin")), "abcde");
  ASSERT_TRUE(BytesToFileEx(test::Bytes("x"), Name("sub/b.bin"), TWriteFileOpts{wfCreateDirIfNotExists}));

  const String czech = u"Čeština";
  ASSERT_TRUE(StringToFile(czech, Name("s1.txt")));
  ASSERT_TRUE(AnsiStringToFile(czech, Name("s2.txt"), err));
  ASSERT_TRUE(StringToFileByMode(czech, Name("s3.txt"), err));
  EXPECT_EQ(test::ReadBytes(tmp.file("s1.txt")), "\xC8" "e\x9Atina");
  EXPECT_EQ(test::ReadBytes(tmp.file("s2.txt")), test::ReadBytes(tmp.file("s1.txt")));
  EXPECT_EQ(test::ReadBytes(tmp.file("s3.txt")), test::ReadBytes(tmp.file("s1.txt")));
  ASSERT_TRUE(RawStringToFile(std::string("\x01\xFF", 2), Name("raw.bin")));
  EXPECT_EQ(test::ReadBytes(tmp.file("raw.bin")), std::string("\x01\xFF", 2));

  String text;
  ASSERT_TRUE(FileToStringUniEx(Name("s1.txt"), text, err));
  EXPECT_EQ(text, czech);
  test::WriteBytes(tmp.file("u8.txt"), "\xEF\xBB\xBF\xC4\x8C");
  FileToString(Name("u8.txt"), text);
  EXPECT_EQ(text, u"Č");
  FileToString(Name("none.txt"), text);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(FileToStringEx(Name("s1.txt"), {}, {}, text), czech);
  EXPECT_FALSE(FileToStringUniEx(Name("none.txt"), text, err));
  EXPECT_EQ(err, u"Soubor neexistuje " + Name("none.txt"));
}

TEST_F(ZTFileUtilsTest, NewFileModeForSettings) {
  String err;
  ASSERT_TRUE(WriteBytesToFile(test::Bytes("k=v"), Name("app.ini"), err, {}, {}, 0600));
  struct stat st;
  ASSERT_EQ(::stat(tmp.file("app.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::chmod(tmp.file("app.ini").c_str(), 0644);
  ASSERT_TRUE(WriteBytesToFile(test::Bytes("k=w"), Name("app.ini"), err, {}, {}, 0600));
  ASSERT_EQ(::stat(tmp.file("app.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // a replaced file keeps its mode
}

TEST_F(ZTFileUtilsTest, Copy) {
  String err;
  EXPECT_FALSE(CopyFileWithMsg(Name("none"), Name("x"), false, false, false, err));
  EXPECT_EQ(err, u"Source File not found " + Name("none"));
  EXPECT_THROW(CopyFileWithMsg(Name("none"), Name("x"), true, false, false, err), EFileOperationError);

  test::WriteBytes(tmp.file("src.txt"), "source");
  ::chmod(tmp.file("src.txt").c_str(), 0640);
  ASSERT_TRUE(CopyFileWithMsg(Name("src.txt"), Name("dst.txt"), false, false, false, err));
  EXPECT_EQ(test::ReadBytes(tmp.file("dst.txt")), "source");
  struct stat st;
  ::stat(tmp.file("dst.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  test::WriteBytes(tmp.file("src.txt"), "second");
  EXPECT_FALSE(CopyFileWithMsg(Name("src.txt"), Name("dst.txt"), false, true, false, err));
  EXPECT_NE(err, u"");
  EXPECT_EQ(test::ReadBytes(tmp.file("dst.txt")), "source");
  ASSERT_TRUE(CopyFileWithMsg(Name("src.txt"), Name("dst.txt"), false, false, false, err));
  EXPECT_EQ(test::ReadBytes(tmp.file("dst.txt")), "second");

  // A folder as destination takes the source's name; the folder is made.
  EXPECT_FALSE(CopyFileWithMsg(Name("src.txt"), Name("into/"), false, false, false, err));
  ASSERT_TRUE(CopyFileWithMsg(Name("src.txt"), Name("into/"), false, false, true, err));
  EXPECT_EQ(test::ReadBytes(tmp.file("into/src.txt")), "second");
  EXPECT_EQ(Files("into"), std::vector<std::string>{"src.txt"});
}

TEST_F(ZTFileUtilsTest, Rename) {
  String err;
  test::WriteBytes(tmp.file("a"), "A");
  test::WriteBytes(tmp.file("b"), "B");
  EXPECT_FALSE(RenameFileWithMsg(Name("a"), Name("b"), false, true, false, err));
  // The reason says why, in the system's words.
  EXPECT_EQ(err, u"Cannot rename " + Name("a") + u" to " + Name("b") + u" (File exists [183])");
  EXPECT_EQ(test::ReadBytes(tmp.file("b")), "B");
  ASSERT_TRUE(RenameFileWithMsg(Name("a"), Name("b"), false, false, false, err));
  EXPECT_EQ(test::ReadBytes(tmp.file("b")), "A");
  EXPECT_FALSE(FileExists(Name("a")));
  EXPECT_FALSE(RenameFileWithMsg(Name("b"), Name("n/c"), false, false, false, err));
  ASSERT_TRUE(RenameFileWithMsg(Name("b"), Name("n/c"), false, false, true, err));
  EXPECT_EQ(test::ReadBytes(tmp.file("n/c")), "A");
  EXPECT_THROW(RenameFileWithMsg(Name("gone"), Name("x"), true, false, false, err), EFileOperationError);
}

TEST_F(ZTFileUtilsTest, Delete) {
  String err = u"stale";
  EXPECT_TRUE(DeleteFileWithMsg(Name("none"), false, false, err));
  EXPECT_EQ(err, u"");
  EXPECT_FALSE(DeleteFileWithMsg(Name("none"), false, true, err));
  EXPECT_EQ(err, u"Cannot delete, file not exist " + Name("none"));
  EXPECT_THROW(DeleteFileWithMsg(Name("none"), true, true, err), EFileOperationError);
  test::WriteBytes(tmp.file("f"), "x");
  EXPECT_TRUE(DeleteFileWithMsg(Name("f"), false, true, err));
  EXPECT_FALSE(FileExists(Name("f")));
  EXPECT_TRUE(DeleteFileQuiet(Name("f")));

  if (::geteuid() != 0) {  // root may delete in a read-only folder
    std::filesystem::create_directory(tmp.file("ro"));
    test::WriteBytes(tmp.file("ro/f"), "x");
    ::chmod(tmp.file("ro").c_str(), 0555);
    EXPECT_FALSE(DeleteFileWithMsg(Name("ro/f"), false, false, err));
    EXPECT_EQ(err, u"Cannot delete " + Name("ro/f") + u" (" + SysErrorText(5) + u")");
    ::chmod(tmp.file("ro").c_str(), 0755);
  }
  std::filesystem::create_directory(tmp.file("empty"));
  EXPECT_TRUE(RemoveDirQuiet(Name("empty/")));
  EXPECT_FALSE(RemoveDirQuiet(Name("empty")));
}

TEST_F(ZTFileUtilsTest, LastWriteTime) {
  test::WriteBytes(tmp.file("t"), "x");
  TDateTime dt = 0;
  ASSERT_TRUE(TryGetFileLastWriteTime(Name("t"), dt));
  EXPECT_NEAR(dt, Now(), 10.0 / 86400);
  ASSERT_TRUE(TryGetFileLastWriteTime(U(tmp.dir()), dt));
  EXPECT_FALSE(TryGetFileLastWriteTime(Name("none"), dt));
  EXPECT_EQ(GetFileLastWriteTimeDef(Name("none"), 42.0), 42.0);
}

TEST_F(ZTFileUtilsTest, FindFirstEntry) {
  EXPECT_EQ(FindFirstEntryPath(U(tmp.dir()), u"*.*"), u"");
  test::WriteBytes(tmp.file("b.log"), "x");
  test::WriteBytes(tmp.file("a.txt"), "x");
  test::WriteBytes(tmp.file(".hidden.log"), "x");
  std::filesystem::create_directory(tmp.file("0dir"));
  const String dir = U(tmp.path().string());  // without the trailing "/"
  EXPECT_EQ(FindFirstEntryPath(dir, u"*.LOG", 0), dir + u"/b.log");
  EXPECT_EQ(FindFirstEntryPath(dir, u"*.log", faHidden), dir + u"/.hidden.log");
  EXPECT_EQ(FindFirstEntryPath(dir, u"*", 0), dir + u"/a.txt");
  EXPECT_EQ(FindFirstEntryPath(dir, u"*", faDirectory), dir + u"/0dir");
  EXPECT_EQ(FindFirstEntryPath(dir, u"?.txt", 0), dir + u"/a.txt");
  EXPECT_EQ(FindFirstEntryPath(dir, u"*.none"), u"");
}

TEST_F(ZTFileUtilsTest, UniqueCounterNames) {
  const String a = Name("a.txt");
  EXPECT_EQ(GetUniqueCntFileName(a, u"_%.3d"), a);
  test::WriteBytes(tmp.file("a.txt"), "x");
  EXPECT_EQ(GetUniqueCntFileName(a, u"_%.3d"), Name("a_001.txt"));
  test::WriteBytes(tmp.file("a_001.txt"), "x");
  EXPECT_EQ(GetUniqueCntFileName(a, u"_%.3d"), Name("a_002.txt"));

  EXPECT_EQ(GetUniqueCntFileName(Name("r%CNT%.log"), u"-%d"), Name("r.log"));
  test::WriteBytes(tmp.file("r.log"), "x");
  EXPECT_EQ(GetUniqueCntFileName(Name("r%cnt%.log"), u"-%d"), Name("r-1.log"));
  EXPECT_EQ(GetUniqueCntFileName(Name("x%CNTX%.log"), u"(%2d)"), Name("x( 1).log"));
}

TEST_F(ZTFileUtilsTest, BackupNames) {
  const String log = Name("log.txt");
  EXPECT_EQ(GetBackupFileName(log, u"", u"", 1), log);
  test::WriteBytes(tmp.file("log.txt"), "x");
  EXPECT_EQ(GetBackupFileName(log, u"", u"", 1), Name("log_001.txt"));
  EXPECT_EQ(GetBackupFileName(log, u"", u"bak", 1), Name("bak/log.txt"));
  EXPECT_EQ(GetBackupFileName(log, u"", u"../up", 1),
            U(tmp.path().parent_path().string()) + u"/up/log.txt");

  const String stamped = GetBackupFileName(log, u"old", u"", 0);
  // log_yyyymmdd_hhnnss_zzz.old
  const String name = ExtractFileName(stamped);
  ASSERT_EQ(name.size(), std::u16string(u"log_yyyymmdd_hhnnss_zzz.old").size()) << U8(name);
  EXPECT_TRUE(name.starts_with(u"log_"));
  EXPECT_TRUE(name.ends_with(u".old"));
  EXPECT_EQ(name[12], u'_');
  EXPECT_EQ(name[19], u'_');
  EXPECT_EQ(ExtractFilePath(stamped), U(tmp.dir()));
  EXPECT_TRUE(GetBackupFileName(log, u"", u"", 0).ends_with(u".txt"));
}

TEST_F(ZTFileUtilsTest, BackupIfSize) {
  test::WriteBytes(tmp.file("big.log"), std::string(100, 'x'));
  EXPECT_TRUE(BackupFileIfSize(Name("big.log"), u"", u"", 0, 0, false, false));
  EXPECT_TRUE(BackupFileIfSize(Name("big.log"), u"", u"", 101, 0, false, false));
  EXPECT_EQ(Files().size(), 1u);
  EXPECT_TRUE(BackupFileIfSize(Name("big.log"), u"", u"bak", 100, 1, false, true));  // copy
  EXPECT_TRUE(FileExists(Name("big.log")));
  EXPECT_EQ(test::ReadBytes(tmp.file("bak/big.log")), std::string(100, 'x'));
  EXPECT_TRUE(BackupFileIfSize(Name("big.log"), u"", u"bak", 100, 1, false, false));  // move
  EXPECT_FALSE(FileExists(Name("big.log")));
  EXPECT_EQ(Files("bak"), (std::vector<std::string>{"big.log", "big_001.log"}));
  EXPECT_TRUE(BackupFileIfSize(Name("big.log"), u"", u"", 1, 0, false, false));  // missing: nothing

  test::WriteBytes(tmp.file("small.log"), "x");
  EXPECT_TRUE(BackupFileIfSize(Name("small.log"), u"", u"forced", 0, 1, true, false));
  EXPECT_FALSE(FileExists(Name("small.log")));
  EXPECT_TRUE(FileExists(Name("forced/small.log")));
  // The relative folder belongs to the file, never to the current folder.
  EXPECT_FALSE(std::filesystem::exists("forced"));
  EXPECT_FALSE(std::filesystem::exists("bak"));
}

TEST_F(ZTFileUtilsTest, AppendAndRotateChecksAtMostEveryTenSeconds) {
  const String log = Name("logs/app.log");
  const String bak = Name("logs/bak/");
  uint64_t lastCheck = GetTickCountMs();  // just checked
  ASSERT_TRUE(AppendBytesAndRotate(test::Bytes(std::string(50, 'a')), log, bak, u"", 10, lastCheck));
  EXPECT_EQ(test::ReadBytes(tmp.file("logs/app.log")).size(), 50u);
  EXPECT_FALSE(DirectoryExists(bak));  // over the limit, but not checked yet

  lastCheck = GetTickCountMs() - 10001;  // the next check is due
  ASSERT_TRUE(AppendBytesAndRotate(test::Bytes("b"), log, bak, u"", 10, lastCheck));
  EXPECT_FALSE(FileExists(log));
  ASSERT_EQ(Files("logs/bak").size(), 1u);
  EXPECT_EQ(test::ReadBytes(tmp.file("logs/bak/" + Files("logs/bak")[0])), std::string(50, 'a') + "b");
  EXPECT_NEAR(static_cast<double>(lastCheck), static_cast<double>(GetTickCountMs()), 1000);

  ASSERT_TRUE(AppendBytesAndRotate(test::Bytes(std::string(20, 'c')), log, bak, u"", 10, lastCheck));
  EXPECT_TRUE(FileExists(log));  // checked just now: no rotation yet
  ASSERT_TRUE(AppendBytesAndRotate(TBytes{}, log, u"", u"", 10, lastCheck));
  EXPECT_EQ(test::ReadBytes(tmp.file("logs/app.log")).size(), 20u);
}

}  // namespace
}  // namespace zt
