#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ZTTestSupport.h"
#include "ZTErrors.h"
#include "ZTErrorsData.h"
#include "ZTFileUtils.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;


class CachedFileTest : public ::testing::Test {
 protected:
  TempDir tmp;
  String Name(const std::string& n) { return UTF8ToString(tmp.file(n)); }
};

TEST_F(CachedFileTest, CacheIsWrittenOncePastItsSize) {
  TCachedFileWithBak f;
  f.SetFileNameCached(Name("a.log"));
  f.SetFileWriteCacheSize(100);
  f.WriteCached(test::Bytes(std::string(60, 'x')), false);
  EXPECT_FALSE(fs::exists(tmp.file("a.log")));
  EXPECT_FALSE(f.IsCacheEmpty());
  f.WriteCached(test::Bytes(std::string(60, 'y')), false);
  EXPECT_EQ(ReadBytes(tmp.file("a.log")), std::string(60, 'x') + std::string(60, 'y'));
  EXPECT_TRUE(f.IsCacheEmpty());
}

TEST_F(CachedFileTest, ForcedWriteTakesCachedBytesAlong) {
  TCachedFileWithBak f;
  f.SetFileNameCached(Name("a.log"));
  f.SetFileWriteCacheSize(1000);
  f.WriteLnCached(test::Bytes("one"), false);
  f.WriteLnCachedStr(u"dvě", nullptr, true);
  // windows-1250: "ě" is 0xEC.
  EXPECT_EQ(ReadBytes(tmp.file("a.log")), "one\r\ndv\xEC\r\n");
}

TEST_F(CachedFileTest, ZeroCacheSizeWritesAtOnce) {
  TCachedFileWithBak f;
  f.SetFileNameCached(Name("a.log"));
  f.WriteCached(test::Bytes("abc"), false);
  EXPECT_EQ(ReadBytes(tmp.file("a.log")), "abc");
}

TEST_F(CachedFileTest, FailedWriteKeepsBytesForTheNextWrite) {
  // A file name below a plain file cannot be written.
  WriteBytes(tmp.file("block"), "x");
  TCachedFileWithBak f;
  f.SetFileNameCached(Name("block/a.log"));
  f.WriteCached(test::Bytes("old "), true);
  EXPECT_FALSE(f.IsCacheEmpty());
  EXPECT_FALSE(f.FlushCache_CFWB());
  fs::remove(tmp.file("block"));
  f.WriteCached(test::Bytes("new"), true);
  EXPECT_EQ(ReadBytes(tmp.file("block/a.log")), "old new");
}

TEST_F(CachedFileTest, RenamingFlushesToTheOldFile) {
  TCachedFileWithBak f;
  f.SetFileNameCached(Name("a.log"));
  f.SetFileWriteCacheSize(1000);
  f.WriteCached(test::Bytes("first"), false);
  f.SetFileNameCached(Name("A.LOG"));  // same name ignoring case: nothing happens
  EXPECT_FALSE(f.IsCacheEmpty());
  f.SetFileNameCached(Name("b.log"));
  EXPECT_EQ(ReadBytes(tmp.file("a.log")), "first");
  EXPECT_FALSE(fs::exists(tmp.file("b.log")));
}

TEST_F(CachedFileTest, BytesWithoutFileNameAreDroppedAtFlush) {
  TCachedFileWithBak f;
  f.SetFileWriteCacheSize(1000);
  f.WriteCached(test::Bytes("lost"), false);
  EXPECT_TRUE(f.FlushCache_CFWB());
  EXPECT_TRUE(f.IsCacheEmpty());
}

TEST_F(CachedFileTest, FullCacheDropsOldestLinesWithOneMarker) {
  WriteBytes(tmp.file("block"), "x");
  TCachedFileWithBak f;
  f.SetFileNameCached(Name("block/a.log"));
  const std::string line(1023, 'z');
  for (int i = 0; i < 1100; ++i) f.WriteLnCached(test::Bytes(line.substr(0, 1022) + char('0' + i % 10)), true);
  EXPECT_GT(f.DroppedCacheBytes(), 0u);
  fs::remove(tmp.file("block"));
  EXPECT_TRUE(f.FlushCache_CFWB());
  const std::string got = ReadBytes(tmp.file("block/a.log"));
  ASSERT_EQ(got.rfind("... ", 0), 0u);
  EXPECT_NE(got.find(" bytes of log dropped (write cache full)\r\n"), std::string::npos);
  EXPECT_LE(got.size(), TCachedFileWithBak::MaxCacheBytes + 100);
  // Whole lines only: the marker line, then lines of 1023 characters.
  const size_t first = got.find("\r\n") + 2;
  EXPECT_EQ((got.size() - first) % 1025, 0u);
  EXPECT_EQ(got.substr(got.size() - 3), "9\r\n");
  EXPECT_EQ(f.DroppedCacheBytes(), 0u);
}

TEST_F(CachedFileTest, BakNowMovesTheFileIntoTheBackupFolder) {
  TCachedFileWithBak f;
  f.SetFileNameCached(Name("a.log"));
  f.SetBakDir(UTF8ToString(tmp.dir() + "LogBak/"));
  f.SetBakSize(10);
  f.WriteCached(test::Bytes("0123456789AB"), true);
  EXPECT_TRUE(f.BakNowIfSizeGot_CFWB());
  EXPECT_FALSE(fs::exists(tmp.file("a.log")));
  int n = 0;
  for (auto& e : fs::directory_iterator(tmp.file("LogBak"))) {
    ++n;
    EXPECT_EQ(ReadBytes(e.path().string()), "0123456789AB");
  }
  EXPECT_EQ(n, 1);
}

TEST_F(CachedFileTest, BakIfSizeLeavesASmallFile) {
  TCachedFileWithBak f;
  f.SetFileNameCached(Name("a.log"));
  f.SetBakDir(UTF8ToString(tmp.dir() + "LogBak/"));
  f.SetBakSize(100);
  f.WriteCached(test::Bytes("small"), true);
  EXPECT_TRUE(f.BakNowIfSizeGot_CFWB());
  EXPECT_TRUE(fs::exists(tmp.file("a.log")));
}

TEST_F(CachedFileTest, DeleteFileAndClearCache) {
  TCachedFileWithBak f;
  f.SetFileNameCached(Name("a.log"));
  f.WriteCached(test::Bytes("abc"), true);
  f.SetFileWriteCacheSize(1000);
  f.WriteCached(test::Bytes("def"), false);
  f.DeleteFileAndClearCache();
  EXPECT_TRUE(f.IsCacheEmpty());
  EXPECT_FALSE(fs::exists(tmp.file("a.log")));
}

TEST_F(CachedFileTest, DestructionFlushes) {
  {
    TCachedFileWithBak f;
    f.SetFileNameCached(Name("a.log"));
    f.SetFileWriteCacheSize(1000);
    f.WriteCached(test::Bytes("kept"), false);
  }
  EXPECT_EQ(ReadBytes(tmp.file("a.log")), "kept");
}

class DeleteFilesTest : public CachedFileTest {};

TEST_F(DeleteFilesTest, DeletesFilesAndFoldersRecursively) {
  fs::create_directories(tmp.file("d/sub/deeper"));
  WriteBytes(tmp.file("d/a.txt"), "a");
  WriteBytes(tmp.file("d/noext"), "b");
  WriteBytes(tmp.file("d/sub/deeper/c.txt"), "c");
  EXPECT_TRUE(DeleteFilesInDir(Name("d"), false));
  EXPECT_TRUE(fs::exists(tmp.file("d")));
  EXPECT_TRUE(fs::is_empty(tmp.file("d")));
  EXPECT_TRUE(DeleteFilesInDir(Name("d"), true));
  EXPECT_FALSE(fs::exists(tmp.file("d")));
}

TEST_F(DeleteFilesTest, ReadOnlyFileGoesOnTheSecondTry) {
  fs::create_directories(tmp.file("d"));
  WriteBytes(tmp.file("d/ro.txt"), "a");
  ::chmod(tmp.file("d/ro.txt").c_str(), 0444);
  EXPECT_TRUE(DeleteFilesByMask(Name("d"), u"*.txt", false));
  EXPECT_FALSE(fs::exists(tmp.file("d/ro.txt")));
}

TEST_F(DeleteFilesTest, SymlinksAreRemovedNeverFollowed) {
  fs::create_directories(tmp.file("outside"));
  WriteBytes(tmp.file("outside/keep.txt"), "keep");
  fs::create_directories(tmp.file("d"));
  fs::create_directory_symlink(tmp.file("outside"), tmp.file("d/link"));
  fs::create_symlink(tmp.file("outside/keep.txt"), tmp.file("d/filelink"));
  EXPECT_TRUE(DeleteFilesInDir(Name("d"), true));
  EXPECT_FALSE(fs::exists(tmp.file("d")));
  EXPECT_EQ(ReadBytes(tmp.file("outside/keep.txt")), "keep");
}

TEST_F(DeleteFilesTest, EmptyAndRootPathsAreRefused) {
  auto d = MakeObj<TDeleteFilesEx>();
  d->DeleteOptions = {dfeSimulateMode};
  EXPECT_FALSE(d->DeleteFilesEx(u"", u"*.*"));
  EXPECT_FALSE(d->DeleteFilesEx(u"/", u"*.*"));
  EXPECT_FALSE(d->DeleteFilesEx(u"/tmp/../", u"*.*"));
  EXPECT_FALSE(d->FirstDeleteError.empty());
  EXPECT_FALSE(DeleteFilesInDir(u"", false));
}

TEST_F(DeleteFilesTest, MaskListsAndSimulateMode) {
  fs::create_directories(tmp.file("d"));
  WriteBytes(tmp.file("d/keep_me.txt"), "a");
  WriteBytes(tmp.file("d/drop.txt"), "a");
  WriteBytes(tmp.file("d/drop.dat"), "a");
  auto d = MakeObj<TDeleteFilesEx>();
  std::vector<String> logged;
  d->OnDirOrFileLog = [&](const String& t) { logged.push_back(t); };
  d->LogPrefix = u"P:";
  d->ExcludeContainList().Add(u"KEEP");
  d->DeleteOptions = {dfeSimulateMode};
  EXPECT_TRUE(d->DeleteFilesEx(Name("d"), u"*.txt"));
  EXPECT_EQ(d->DeletedCount, 1);
  EXPECT_TRUE(fs::exists(tmp.file("d/drop.txt")));
  d->DeleteOptions = {dfeLogDeletedFiles};
  EXPECT_TRUE(d->DeleteFilesEx(Name("d"), u"*.txt"));
  EXPECT_EQ(d->DeletedCount, 1);
  EXPECT_FALSE(fs::exists(tmp.file("d/drop.txt")));
  EXPECT_TRUE(fs::exists(tmp.file("d/keep_me.txt")));
  EXPECT_TRUE(fs::exists(tmp.file("d/drop.dat")));
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged[0], u"P:DeleteFileEx in " + Name("d") + u"/*.txt 0");
  EXPECT_NE(std::find(logged.begin(), logged.end(), u"P:" + Name("d/drop.txt")), logged.end());
}

TEST_F(DeleteFilesTest, EmptyDirsNeedAnAgeRuleOrTheIgnoreOption) {
  fs::create_directories(tmp.file("d/e1/e2"));
  auto d = MakeObj<TDeleteFilesEx>();
  EXPECT_TRUE(d->DeleteEmptyDirsEx(Name("d")));
  EXPECT_TRUE(fs::exists(tmp.file("d/e1/e2")));
  d->DeleteOptions = {dfeIgnoreDateOnEmptyDirs};
  EXPECT_TRUE(d->DeleteEmptyDirsEx(Name("d")));
  EXPECT_EQ(d->DeletedCount, 2);
  EXPECT_FALSE(fs::exists(tmp.file("d/e1")));
  EXPECT_TRUE(fs::exists(tmp.file("d")));
}

TEST_F(DeleteFilesTest, IsFolderEmpty) {
  fs::create_directories(tmp.file("d"));
  EXPECT_TRUE(IsFolderEmpty(Name("d")));
  WriteBytes(tmp.file("d/x"), "a");
  EXPECT_FALSE(IsFolderEmpty(Name("d")));
}

TEST(CheckFileExistsErrTest, Modes) {
  TempDir tmp;
  const String missing = UTF8ToString(tmp.file("missing.txt"));
  const String there = UTF8ToString(tmp.file("there.txt"));
  WriteBytes(tmp.file("there.txt"), "x");
  auto err = std::make_unique<TErr>();
  EXPECT_FALSE(CheckFileExistsErr(missing, 0, true, err.get()));
  EXPECT_EQ(err->XFirstError(), 103);
  EXPECT_THROW(CheckFileExistsErr(missing, 0, true, nullptr), ExceptionZTError);
  EXPECT_TRUE(CheckFileExistsErr(there, 0, true, nullptr));
  auto err2 = std::make_unique<TErr>();
  EXPECT_THROW(CheckFileExistsErr(there, 1, true, err2.get()), ExceptionZTError);
  EXPECT_FALSE(CheckFileExistsErr(missing, 1, true, nullptr));
  EXPECT_TRUE(CheckFileExistsErr(there, 5, true, nullptr));
}

struct SameNameCase {
  const char* name;
  const char16_t* a;
  const char16_t* pattern;
  int mode;
  bool expected;
};

class SameFileNameByModeTest : public ::testing::TestWithParam<SameNameCase> {};

TEST_P(SameFileNameByModeTest, Compares) {
  const auto& c = GetParam();
  EXPECT_EQ(SameFileNameByMode(c.a, c.pattern, c.mode), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameFileNameByModeTest,
    ::testing::Values(SameNameCase{"m0_same", u"/a/b/Prog", u"/x/PROG", 0, true},
                      SameNameCase{"m0_diff", u"/a/b/Prog", u"/x/Other", 0, false},
                      SameNameCase{"m1_full", u"/a/b/prog", u"/a/B/../b/PROG", 1, true},
                      SameNameCase{"m1_nofolder", u"/a/b/prog", u"Prog", 1, true},
                      SameNameCase{"m1_other", u"/a/c/prog", u"/a/b/prog", 1, false},
                      SameNameCase{"m2_mask", u"/a/b/prog.log", u"*.LOG", 2, true},
                      SameNameCase{"m3_contains", u"/a/b/WurloBoard", u"board", 3, true},
                      SameNameCase{"m4_mask", u"/a/b/prog.log", u"p*", 4, false},
                      SameNameCase{"m4_contains", u"/a/b/prog.log", u"OG.L", 4, true},
                      SameNameCase{"m6_parent", u"/a/b/prog", u"/z/B/Prog", 6, true},
                      SameNameCase{"m6_other", u"/a/c/prog", u"/z/b/prog", 6, false},
                      SameNameCase{"m7_three", u"/r/a/b/prog", u"/s/a/b/prog", 7, true},
                      SameNameCase{"other_mode", u"/a", u"/a", 9, false}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zt
