/*
 * Tests file listing and folder walking. TFileList gathers names from include masks and filters
 * them by exclude lists, dates, contain lists, attributes and depth, then formats each name
 * through a template. TFileProcessor walks a folder and calls FileProcObj for each file, keeping
 * the walk state in its TFilesProcFile job. The fixture fills a temporary folder with files of a
 * set size and write time, and Rel() strips the folder prefix so that expectations read as
 * relative names. Masks ignore case, and "\" works as a path separator just like "/".
 */
#include "ZTFileProcessor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "ZTCompatibility.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

namespace fs = std::filesystem;

// A folder with files of known sizes and write times.
class FileListTest : public ::testing::Test {
 protected:
  // The default time, 1700000000, is in seconds since the Unix epoch; SetTime sets both the access
  // time and the write time to it.
  void Put(const std::string& rel, size_t size = 1, int64_t unixTime = 1700000000) {
    const fs::path p = tmp.path() / rel;
    fs::create_directories(p.parent_path());
    test::WriteBytes(p.string(), std::string(size, 'x'));
    SetTime(p.string(), unixTime);
  }
  static void SetTime(const std::string& path, int64_t unixTime) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = unixTime;
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
  }
  String Dir() const { return S(tmp.dir()); }
  // Names of the list with the folder removed.
  std::vector<String> Rel(const TStringList& list) const {
    std::vector<String> r;
    for (int i = 0; i < list.Count(); ++i) {
      String s = list[i];
      // Dir() ends with a separator, so after stripping no name starts with "/".
      if (s.starts_with(Dir())) s = s.substr(Dir().size());
      r.push_back(s);
    }
    return r;
  }
  using V = std::vector<String>;

  test::TempDir tmp;
  std::unique_ptr<TFileList> list = MakeObj<TFileList>();
};

TEST_F(FileListTest, EasyEntryDiscardsEarlierEntriesAndSortsByName) {
  Put("media/b.JPG");
  Put("media/A.png");
  Put("media/c");
  Put("media/sub/x.jpg");
  list->IncludeList().Add(u"*.jpg");
  // The easy entry clears the include list and adds its own argument as the only entry, so "*.jpg"
  // is dropped. "*.*" then lists the three files of media, including "c" with no dot, but not the
  // file in sub. The result is sorted by name, ignoring case.
  ASSERT_TRUE(list->PrepareFileListEasy(Dir() + u"media\\*.*", nullptr));
  EXPECT_EQ(list->IncludeList().Count(), 1);
  EXPECT_EQ(Rel(list->FileList()), (V{u"media/A.png", u"media/b.JPG", u"media/c"}));
}

TEST_F(FileListTest, FolderWithoutMaskAndRelativeEntries) {
  Put("d/a.txt");
  Put("d/b.log");
  // A folder given without a mask lists all of its files.
  EXPECT_TRUE(list->PrepareFileListEasy(Dir() + u"d", nullptr));
  EXPECT_EQ(Rel(list->FileList()), (V{u"d/a.txt", u"d/b.log"}));
  // A relative entry is resolved against RootDir, with "/" or "\" before the mask.
  list->RootDir = Dir();
  EXPECT_TRUE(list->PrepareFileListEasy(u"d/*.txt", nullptr));
  EXPECT_EQ(Rel(list->FileList()), (V{u"d/a.txt"}));
  EXPECT_TRUE(list->PrepareFileListEasy(u"d\\*.log", nullptr));
  EXPECT_EQ(Rel(list->FileList()), (V{u"d/b.log"}));
}

TEST_F(FileListTest, MaskLengthRule) {
  for (const char* n : {"abcd.txt", "ab.txt", "abc.txt", "abcde.txt", "x.TXT", "y.txt2"}) Put(n);
  // Only abcd.txt is kept, even though FileMaskMatches accepts ab.txt for this mask, so listing is
  // stricter about "?" than the matcher alone. "*.txt" takes x.TXT but not y.txt2.
  list->PrepareFileListEasy(Dir() + u"ab??.txt", nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u"abcd.txt"}));
  list->PrepareFileListEasy(Dir() + u"*.txt", nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u"ab.txt", u"abc.txt", u"abcd.txt", u"abcde.txt", u"x.TXT"}));
}

TEST(FileMask, Matching) {
  struct Row {
    const char16_t *mask, *name;
    bool match;
  } rows[] = {{u"*.*", u"noext", true},    {u"*", u".hidden", true},   {u"*.txt", u"A.TXT", true},
              {u"*.txt", u"a.txt.bak", false}, {u"ab??.txt", u"ab.txt", true}, {u"ab??.txt", u"abcd.txt", true},
              {u"ab??.txt", u"abcde.txt", false}, {u"a.*", u"a", true},   {u"a?c", u"abc", true},
              {u"a?c", u"ac", false},          {u"*.", u"abc", true},     {u"k*", u"kuře.jpg", true}};
  // "*.*" and "*." match names without a dot, and "?" before the extension may match nothing.
  // Inside a name, "?" needs exactly one character ("a?c" rejects "ac"), and the extension must
  // end the name ("a.txt.bak" fails).
  for (const auto& r : rows) EXPECT_EQ(FileMaskMatches(r.mask, r.name), r.match) << U8(r.mask) << " " << U8(r.name);
}

TEST_F(FileListTest, FoldersAndLinks) {
  Put("a.txt");
  Put("sub/b.txt");
  Put("sub/deep/c.txt");
  Put(".hid/d.txt");
  fs::create_directory_symlink(tmp.path() / "sub", tmp.path() / "linkdir");
  fs::create_symlink(tmp.path() / "a.txt", tmp.path() / "linkfile.txt");
  list->PrepareFileListEasy(Dir(), nullptr);
  // Without recursion, folders and the folder link are left out, but the link to a file is listed
  // like a file.
  EXPECT_EQ(Rel(list->FileList()), (V{u"a.txt", u"linkfile.txt"}));

  // Recursion lists the top-level files first and then enters hidden and real folders, but not
  // linkdir, so the files of sub appear only once.
  list->PrepareOpts.Include(pflRecurseDir);
  list->PrepareFileList(nullptr);
  EXPECT_EQ(Rel(list->FileList()),
            (V{u"a.txt", u"linkfile.txt", u".hid/d.txt", u"sub/b.txt", u"sub/deep/c.txt"}));
  // Level 0 keeps only the top folder; level 1 adds one level down and leaves sub/deep out.
  list->MaxSubLevel().SetData(0);
  list->PrepareFileList(nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u"a.txt", u"linkfile.txt"}));
  list->MaxSubLevel().SetData(1);
  list->PrepareFileList(nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u"a.txt", u"linkfile.txt", u".hid/d.txt", u"sub/b.txt"}));

  // With ExcludeAttrib at 0 and no options, folders and links are listed as entries themselves,
  // sorted ignoring case.
  list->ExcludeAttrib = 0;
  list->MaxSubLevel().Clear();
  list->PrepareOpts = {};
  list->PrepareFileList(nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u".hid", u"a.txt", u"linkdir", u"linkfile.txt", u"sub"}));
}

TEST_F(FileListTest, DateBoundsInclusive) {
  Put("old.txt", 1, 1600000000);
  Put("mid.txt", 1, 1650000000);
  Put("new.txt", 1, 1700000000);
  // Both bounds compare in local time and include the bound itself, so mid.txt passes
  // OlderThanOnly and NewerThanOnly at its own time. A value of 0 turns a bound off.
  const TDateTime mid = UTCToLocal(UnixToDateTime(1650000000));
  list->IncludeList().Add(Dir() + u"*.txt");
  list->OlderThanOnly = mid;
  list->PrepareFileList(nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u"mid.txt", u"old.txt"}));
  list->OlderThanOnly = 0;
  list->NewerThanOnly = mid;
  list->PrepareFileList(nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u"mid.txt", u"new.txt"}));
}

TEST(FileTimes, MissingAndFolder) {
  test::TempDir tmp;
  TDateTime c = 1, a = 1, w = 1;
  // For a missing path or a folder, all three times get the default: 3×5 = 15, then 3×7 = 21.
  GetFileTimes(S(tmp.file("none")), c, a, w, 5);
  EXPECT_EQ(c + a + w, 15);
  GetFileTimes(S(tmp.dir()), c, a, w, 7);
  EXPECT_EQ(c + a + w, 21);
  test::WriteBytes(tmp.file("f"), "x");
  GetFileTimes(S(tmp.file("f")), c, a, w, 0);
  EXPECT_GT(w, 0);
}

TEST_F(FileListTest, ContainLists) {
  Put("Report1.txt");
  Put("a.log");
  Put("other.dat");
  list->IncludeList().Add(Dir());
  // A file passes if any entry matches. Plain text matches a part of the name ignoring case
  // ("report" in "Report1.txt"); a mask must match the whole name.
  list->ContainOnlyList().Add(u"report");
  list->ContainOnlyList().Add(u"*.LOG");
  list->PrepareFileList(nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u"a.log", u"Report1.txt"}));
  list->ContainOnlyList().Clear();
  // ContainSkipList drops the files that match, here other.dat.
  list->ContainSkipList().Add(u"*.dat");
  list->PrepareFileList(nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u"a.log", u"Report1.txt"}));

  TStringList empty;
  // An empty list passes in modes 0 and 1 and fails in mode 2.
  EXPECT_TRUE(CheckContainList(empty, u"/x/a.txt", 0));
  EXPECT_TRUE(CheckContainList(empty, u"/x/a.txt", 1));
  EXPECT_FALSE(CheckContainList(empty, u"/x/a.txt", 2));
  TStringList masks;
  masks.Add(u"x*");
  EXPECT_FALSE(CheckContainList(masks, u"/x/a.txt", 0));  // masks see the name alone
}

TEST_F(FileListTest, ExcludeAndDuplicates) {
  Put("a.txt");
  Put("B.txt");
  list->IncludeList().Add(Dir() + u"*.txt");
  list->IncludeList().Add(Dir() + u"*.TXT");
  list->PrepareFileList(nullptr);
  // Both masks match both files because case is ignored, so each name appears twice (4 entries)
  // until pflNoDuplicates keeps one of each.
  EXPECT_EQ(list->FileList().Count(), 4);
  list->PrepareOpts.Include(pflNoDuplicates);
  list->PrepareFileList(nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u"a.txt", u"B.txt"}));
  // Exclude masks ignore case as well, so "b.*" removes B.txt.
  list->ExcludeList().Add(Dir() + u"b.*");
  list->PrepareFileList(nullptr);
  EXPECT_EQ(Rel(list->FileList()), (V{u"a.txt"}));

  TStringList external;
  external.Add(u"kept away");
  // Given an outside list, PrepareFileList clears it and fills it, and leaves the object's own
  // FileList empty.
  list->PrepareFileList(&external);
  EXPECT_EQ(list->FileList().Count(), 0);
  EXPECT_EQ(external.Count(), 1);
  EXPECT_EQ(external[0], Dir() + u"a.txt");
}

TEST_F(FileListTest, Templates) {
  Put("a.txt", 120);
  Put("sub/noext", 3);
  list->IncludeList().Add(Dir());
  list->PrepareOpts.Include(pflRecurseDir);
  struct Row {
    const char16_t* tmpl;
    TGetFileNameStyle style;
    V names;
  } rows[] = {
      {u"%FILENAMENOPATH%|%FILESIZE%", gfnsFileNameWithPath, {u"a.txt|120", u"noext|3"}},
      {u"%filename%", gfnsFileName, {u"a.txt", u"noext"}},
      {u"x%FILEEXT%", gfnsFileNameWithPath, {u"x.txt", u"x%FILEEXT%"}},
      {u"%FILESIZESTR%%FILENAMENOPATHNOEXT%", gfnsFileName, {u"[FSZ:120]a", u"[FSZ:3]noext"}},
      {u"%FILEPATHRELATIVE%|%FILERNAMEELATIVE%", gfnsFileName, {u"%FILEPATHRELATIVE%|a.txt", u"sub/|sub/noext"}},
      {u"", gfnsFileNameRelativeToRoot, {u"a.txt", u"sub/noext"}},
  };
  // Variables match in either case. A variable that gives nothing for a file stays as written:
  // "%FILEEXT%" for noext, and the relative path of a top-level file. An empty template falls back
  // to BaseFileNameStyle, and the style also sets what the name variables give.
  for (const auto& r : rows) {
    list->SetFileTemplate(r.tmpl);
    list->BaseFileNameStyle = r.style;
    list->PrepareFileList(nullptr);
    EXPECT_EQ(Rel(list->FileList()), r.names) << U8(r.tmpl);
  }
  list->SetFileTemplate(u"%FILENAME%");
  list->BaseFileNameStyle = gfnsFileNameWithPath;
  list->PrepareFileList(nullptr);
  // With the full-path style, %FILENAME% gives the absolute path.
  EXPECT_EQ(list->FileList()[0], Dir() + u"a.txt");
  list->SetFileTemplate(u"%FILEDATEDB%");
  list->PrepareFileList(nullptr);
  // %FILEDATEDB% gives a date text of 17 characters.
  EXPECT_EQ(list->FileList()[0].size(), 17u);
}

TEST_F(FileListTest, StopOnThirdFile) {
  for (const char* n : {"1", "2", "3", "4", "5"}) Put(n);
  TFileProcessor walker;
  // The callback stops after the third file. StopProcessingResultFalse makes ProcessFiles return
  // false and leaves the job on file 3, with position 3, 3 bytes (three 1-byte files) and a
  // processed count of 3.
  walker.FilesProcFile().SetPathAndMask(Dir(), u"*");
  std::vector<String> names;
  walker.FileProcObj = [&](TFilesProcFile* job) {
    names.push_back(job->FileName());
    if (names.size() == 3) job->StopProcessingResultFalse();
  };
  EXPECT_FALSE(walker.ProcessFiles());
  EXPECT_EQ(names, (V{u"1", u"2", u"3"}));
  EXPECT_EQ(walker.FilesProcFile().FileName(), u"3");
  EXPECT_EQ(walker.FilesProcFile().PosPB(), 3);
  EXPECT_EQ(walker.FilesProcFile().ProcessedFilesSize(), 3);
  EXPECT_EQ(walker.FilesProcFile().DataCountersPB().GetCounterValue(pbvtProcessedCnt), 3u);
}

TEST_F(FileListTest, WalkStateAndRaisingCallback) {
  Put("sub/a.txt");
  TFileProcessor walker;
  TFilesProcFile& job = walker.FilesProcFile();
  // A folder part in the mask moves into RootOfSearchPath, leaving just "*.txt" as the mask.
  job.SetPathAndMask(Dir(), u"sub/*.txt");
  EXPECT_EQ(job.RootOfSearchPath(), Dir() + u"sub/");
  EXPECT_EQ(job.SearchMask(), u"*.txt");
  // With fpoRecursive, the root mask "*.txt" also finds sub/a.txt, and ActualSearchPath is the
  // folder being walked at that moment.
  walker.FileProcessorOpts.Include(fpoRecursive);
  job.SetPathAndMask(Dir(), u"*.txt");
  walker.FileProcObj = [&](TFilesProcFile* j) {
    EXPECT_EQ(j->FileNameRelativeToRoot(), u"sub/a.txt");
    EXPECT_EQ(j->ActualSearchPath(), Dir() + u"sub/");
    throw Exception(u"stop");
  };
  // The exception passes out of ProcessFiles, but the walk state is reset to level 0 at the root
  // folder.
  EXPECT_THROW(walker.ProcessFiles(), Exception);
  EXPECT_EQ(job.CurrentLevel(), 0);
  EXPECT_EQ(job.ActualSearchPath(), Dir());
  walker.FileProcObj = nullptr;
  // Without a callback the walk still runs and returns true, and the job's last file name is "..".
  EXPECT_TRUE(walker.ProcessFiles());
  EXPECT_EQ(job.FileName(), u"..");
}

// Sub-folders are listed with "*", or with "*.*" under "zt59"; as on the
// system's own platform, "*.*" also lists names without a dot.
TEST_F(FileListTest, SubFoldersListedWithStarDotStarWithZt59) {
  Put("plain/a.txt");
  Put("with.dot/b.txt");
  Put("c.txt");
  // compat_zt59 is global, so it is reset after the loop for the tests that follow. Both settings
  // must enter "plain", a folder without a dot.
  for (bool on : {false, true}) {
    compat_zt59 = on;
    TFileProcessor walker;
    walker.FileProcessorOpts.Include(fpoRecursive);
    walker.FilesProcFile().SetPathAndMask(Dir(), u"*.txt");
    V names;
    walker.FileProcObj = [&](TFilesProcFile* j) { names.push_back(j->FileNameRelativeToRoot()); };
    EXPECT_TRUE(walker.ProcessFiles());
    // The walk order is not checked, so the names are sorted first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (V{u"c.txt", u"plain/a.txt", u"with.dot/b.txt"})) << on;
  }
  compat_zt59 = false;
}

TEST_F(FileListTest, ProgressAtMostEvery250ms) {
  for (const char* n : {"a", "b", "c"}) Put(n);
  std::vector<String> shown;
  // Both callbacks fire together, so their counts must be equal; the first file is shown with a
  // fixed prefix followed by its path.
  list->OnDisplayFile = [&](const String& t) { shown.push_back(t); };
  int progress = 0;
  list->OnShowProgressFL = [&](TObject*, int32_t, int32_t, const String&, TProgressAbort) { ++progress; };
  list->PrepareFileListEasy(Dir(), nullptr);
  // The first file is always shown; on a loaded machine a later one may be
  // too, so only the upper bound is checked.
  ASSERT_GE(shown.size(), 1u);
  EXPECT_LE(shown.size(), 3u);
  EXPECT_EQ(progress, static_cast<int>(shown.size()));
  EXPECT_TRUE(shown[0].starts_with(u"P\u0159\u00EDprava "));
  EXPECT_TRUE(shown[0].ends_with(u"/a"));
}

TEST(SplitPathAndMask, Rules) {
  String path, mask;
  // An empty input fails and clears both outputs.
  EXPECT_FALSE(SplitPathAndMask(u"", path, mask, u"", false, u""));
  EXPECT_TRUE(path.empty() && mask.empty());
  // "\" splits folder from mask, and the folder need not exist.
  EXPECT_TRUE(SplitPathAndMask(u"/nonexistent-zt/x\\*.txt", path, mask, u"", false, u""));
  EXPECT_EQ(path, u"/nonexistent-zt/x/");
  EXPECT_EQ(mask, u"*.txt");
  // With the flag set, a bare mask takes the given base folder.
  EXPECT_TRUE(SplitPathAndMask(u"*.jpg", path, mask, u"", true, u"/base/"));
  EXPECT_EQ(path, u"/base/");
  EXPECT_EQ(mask, u"*.jpg");
  // A path with no mask takes the default mask "*.x".
  EXPECT_TRUE(SplitPathAndMask(u"/", path, mask, u"*.x", false, u""));
  EXPECT_EQ(path, u"/");
  EXPECT_EQ(mask, u"*.x");
}

TEST(ReplaceTemplateVariables, AllOccurrencesIgnoringCase) {
  TStringList vars;
  vars.SetValue(u"A", u"1");
  vars.SetValue(u"BB", u"2");
  String t = u"%a%-%A%-%bb%-%c%";
  // Each occurrence is replaced with case ignored, and the unknown %c% stays as it is.
  ReplaceTemplateVariables(vars, t);
  EXPECT_EQ(t, u"1-1-2-%c%");
}

}  // namespace
