#include "ZTFileUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

String U(const std::string& s) { return UTF8ToString(s); }

class ZTFileUtilsTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  String Name(const std::string& n) const { return U(tmp.file(n)); }
  std::vector<std::string> Files(const std::string& sub = "") const { return tmp.names(sub); }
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

// A device or a pipe under a name that a replacing write is given (or at the
// end of its link) is refused with the reason and stays as it was: the rename
// would put a regular file with the device's mode in its place. The node is
// made like /dev/null, in the test's own folder.
TEST_F(ZTFileUtilsTest, ReplacingWriteRefusesWhatIsNoRegularFile) {
  if (::mknod(tmp.file("null").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(tmp.file("null"), tmp.file("link"));
  for (const char* name : {"null", "fifo", "link"}) {
    SCOPED_TRACE(name);
    String err;
    EXPECT_FALSE(WriteBytesToFile(test::Bytes("secret"), Name(name), err, {}, {}, 0600));
    EXPECT_EQ(err, u"Cannot create file \"" + Name(name) + u"\". Not a regular file");
  }
  struct stat st {};
  ASSERT_EQ(::stat(tmp.file("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(tmp.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(tmp.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Files(), (std::vector<std::string>{"fifo", "link", "null"}));  // no temporary file left
  // A link to a regular file still replaces that file.
  test::WriteBytes(tmp.file("real.txt"), "old");
  std::filesystem::create_symlink(tmp.file("real.txt"), tmp.file("tofile"));
  String err;
  ASSERT_TRUE(WriteBytesToFile(test::Bytes("new"), Name("tofile"), err)) << U8(err);
  EXPECT_EQ(test::ReadBytes(tmp.file("real.txt")), "new");
}

// What a tool reads: a file or a pipe to its end, at most the bound.
struct InputCase {
  const char* name;
  // Makes the input; returns its name and the bytes it holds.
  std::function<std::string(const test::TempDir& dir, std::string& bytes, std::vector<std::thread>& writers)> make;
  int64_t bound;
  const char16_t* error;  // after the quoted name; none when the read succeeds
  const char16_t* before;
};

// A pipe whose writer hands over the bytes and closes; the name is the
// reader's descriptor as the shell's <(...) gives it.
std::string PipeWith(const std::string& bytes, std::vector<std::thread>& writers) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  writers.emplace_back([w = fds[1], bytes] {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(w, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;  // the reader stopped at the bound
      done += static_cast<size_t>(n);
    }
    ::close(w);
  });
  return "/dev/fd/" + std::to_string(fds[0]);
}

class ReadInputTest : public ZTFileUtilsTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(ReadInputTest, ReadsToTheEndUnderTheBound) {
  const auto& c = GetParam();
  ::signal(SIGPIPE, SIG_IGN);
  std::string bytes;
  std::vector<std::thread> writers;
  const std::string name = c.make(tmp, bytes, writers);
  TBytes got;
  String error;
  try {
    got = ReadInputFileBytes(U(name), c.bound);
  } catch (const Exception& e) {
    error = e.Message();
  }
  // A writer held up at the bound ends once the pipe has no reader.
  if (name.rfind("/dev/fd/", 0) == 0) ::close(std::stoi(name.substr(8)));
  for (auto& t : writers) t.join();
  if (c.error) {
    EXPECT_EQ(error, c.before + U(name) + c.error);
  } else {
    EXPECT_EQ(error, u"");
    EXPECT_EQ(std::string(got.begin(), got.end()), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadInputTest,
    ::testing::Values(
        InputCase{"File",
                  [](const test::TempDir& t, std::string& b, auto&) {
                    b = "-----BEGIN PRIVATE KEY-----\n";
                    test::WriteBytes(t.file("k.pem"), b);
                    return t.file("k.pem");
                  },
                  100, nullptr, nullptr},
        InputCase{"FileAtTheBound",
                  [](const test::TempDir& t, std::string& b, auto&) {
                    b = std::string(100, 'x');
                    test::WriteBytes(t.file("k.pem"), b);
                    return t.file("k.pem");
                  },
                  100, nullptr, nullptr},
        InputCase{"FileOverTheBound",
                  [](const test::TempDir& t, std::string&, auto&) {
                    test::WriteBytes(t.file("k.pem"), std::string(101, 'x'));
                    return t.file("k.pem");
                  },
                  100, u"\"", u"File too large \""},
        InputCase{"Pipe",
                  [](const test::TempDir&, std::string& b, auto& w) {
                    b = std::string(300000, 'p');  // more than one pipe buffer
                    return PipeWith(b, w);
                  },
                  300000, nullptr, nullptr},
        InputCase{"EmptyPipe", [](const test::TempDir&, std::string& b, auto& w) { return PipeWith(b, w); }, 100,
                  nullptr, nullptr},
        InputCase{"PipeOverTheBound",
                  [](const test::TempDir&, std::string&, auto& w) { return PipeWith(std::string(300001, 'p'), w); },
                  300000, u"\"", u"File too large \""},
        InputCase{"Folder", [](const test::TempDir& t, std::string&, auto&) { return t.path().string(); }, 100,
                  u"\". Is a directory", u"Cannot open file \""},
        InputCase{"Missing", [](const test::TempDir& t, std::string&, auto&) { return t.file("none.pem"); }, 100,
                  u"\". No such file or directory", u"Cannot open file \""}),
    [](const auto& i) { return std::string(i.param.name); });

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
