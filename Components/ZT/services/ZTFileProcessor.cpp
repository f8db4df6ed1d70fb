/*
 * Walks folders through POSIX directory calls and hands accepted files to callbacks.
 * TFileProcessor reads a folder once with ReadFolder and filters each entry by the enumeration
 * rule, the mask, the attributes, the text and the dates. It fills the linked TFilesProcFile with
 * the current name, size and position and calls ProcessFile; when recursion is on, sub-folders
 * follow after the files. TFileList builds one walker per include or exclude entry, and its
 * FileFound callback adds or removes names in the target list. The job's search path and level
 * path are shared state, extended before each sub-folder and restored after it.
 */
#include "ZTFileProcessor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "ZTCompatibility.h"
#include "ZTDateTimeUtils.h"
#include "ZTFileUtils.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTUtils.h"

namespace zt {

namespace {

// Minimum time between two progress reports in FileFound.
constexpr uint64_t ProgressIntervalMs = 250;
// Cap on listed entries per folder; names past it in readdir order are never read, so they miss
// the sort.
constexpr size_t MaxEntriesPerFolder = 1000000;

// One listed entry; for links, attr and size describe the target, and size is 0 for anything but a
// regular file.
struct TDirEntry {
  String name;
  uint32_t attr = 0;
  int64_t size = 0;
  bool link = false;  // a symbolic link: never entered as a folder
};

String ToSlashes(const String& s) { return StringReplaceAll(s, u"\\", u"/"); }

// Whole seconds go through the UTC-to-local conversion; nanoseconds are cut to milliseconds and
// added as a day fraction, e.g. nsec 123456789 gives 123 ms, which is 123/86400000 of a day.
TDateTime StampToLocal(int64_t sec, int64_t nsec) {
  return UTCToLocal(UnixToDateTime(sec)) + static_cast<double>(nsec / 1000000) / 86400000.0;
}

// Exactly one of directory, archive or system comes from the file type; hidden and read-only are
// added on top, e.g. a regular file ".cfg" with mode 0444 gives 32|2|1 = 35.
uint32_t AttributesOf(const std::string& name, const struct stat& st) {
  uint32_t attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= faDirectoryAttr;
  else if (S_ISREG(st.st_mode)) attr |= faArchiveAttr;
  else attr |= faSysFileAttr;
  if (!name.empty() && name[0] == '.') attr |= faHiddenAttr;
  if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnlyAttr;
  return attr;
}

// The folder's entries (without "." and ".."), in case-insensitive name
// order; links are described by their target; dangling links are left out.
std::vector<TDirEntry> ReadFolder(const String& aFolder) {
  std::vector<TDirEntry> entries;
  const std::string dir = StringToUTF8(aFolder);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return entries;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (entries.size() >= MaxEntriesPerFolder) break;
    struct stat lst {};
    // A failed lstat drops the entry, e.g. a name removed between readdir and this call.
    if (::fstatat(::dirfd(d), name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TDirEntry entry;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
      // The second stat follows the link; a dangling link fails here and is left out, so attr and
      // size always come from the target.
      if (::fstatat(::dirfd(d), name.c_str(), &st, 0) != 0) continue;
      entry.link = true;
    }
    entry.name = UTF8ToString(name);
    entry.attr = AttributesOf(name, st);
    entry.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  // Names equal under AnsiCompareText (differing only in case) fall back to code-unit order, so
  // the order is strict and repeatable.
  std::sort(entries.begin(), entries.end(), [](const TDirEntry& a, const TDirEntry& b) {
    const int c = AnsiCompareText(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return entries;
}

// Entries that a listing with this attribute set leaves out.
bool HiddenByEnumeration(uint32_t aAttr, uint32_t aSet) {
  // An entry is skipped when any of its hidden, system, volume or directory bits is missing from
  // the set, e.g. set 32 with a hidden file 2|32: 2 & ~32 leaves 2, so it is skipped; with
  // faAnyFileAttr nothing is skipped.
  constexpr uint32_t special = faHiddenAttr | faSysFileAttr | faVolumeIdAttr | faDirectoryAttr;
  return (aAttr & special & ~aSet) != 0;
}

}  // namespace

bool FileMaskMatches(StringView aMask, StringView aName) {
  // These two masks accept every name, even one without a dot, before any table is allocated.
  if (aMask == u"*" || aMask == u"*.*") return true;
  const size_t m = aMask.size(), n = aName.size();
  // memo[i * (n + 1) + j]: 0 unknown, 1 no, 2 yes
  std::vector<uint8_t> memo((m + 1) * (n + 1), 0);
  // Memoized recursion over mask index and name index, so each of the (m+1)(n+1) states is
  // computed once even with several stars.
  std::function<bool(size_t, size_t)> match = [&](size_t i, size_t j) -> bool {
    uint8_t& slot = memo[i * (n + 1) + j];
    if (slot) return slot == 2;
    bool r = false;
    if (i == m) {
      r = j == n;
    } else {
      const Char c = aMask[i];
      if (c == u'*') {
        // A star first matches nothing, then takes one more name character and tries again.
        r = match(i + 1, j) || (j < n && match(i, j + 1));
      } else if (c == u'?') {
        // "?" takes one character, or none at a dot or at the name's end, e.g. "a?.txt" matches
        // "a.txt".
        r = (j < n && match(i + 1, j + 1)) || ((j == n || aName[j] == u'.') && match(i + 1, j));
      } else if (c == u'.') {
        // A mask dot matches a name dot or the end of the name, so "abc." matches "abc".
        r = (j < n && aName[j] == u'.' && match(i + 1, j + 1)) || (j == n && match(i + 1, j));
      } else {
        // Other characters compare after upper-casing, so "*.TXT" matches "a.txt".
        r = j < n && UpCaseChar(c) == UpCaseChar(aName[j]) && match(i + 1, j + 1);
      }
    }
    slot = r ? 2 : 1;
    return r;
  };
  return match(0, 0);
}

bool SplitPathAndMask(const String& aPathAndMask, String& aPath, String& aMask, const String& aDefaultMask,
                      bool aAllowEmpty, const String& aBaseDir) {
  // Backslashes become slashes before any split, so both separators work.
  const String text = ToSlashes(aPathAndMask);
  aPath.clear();
  aMask.clear();
  // The only false return; every other text yields a path and a mask.
  if (text.empty() && !aAllowEmpty) return false;
  const String defMask = aDefaultMask.empty() ? String(u"*.*") : aDefaultMask;
  if (text.find_first_of(u"*?") != String::npos || !DirectoryExists(text)) {
    const size_t p = text.rfind(u'/');
    if (p == String::npos) {
      aMask = text;
    } else {
      aPath = text.substr(0, p + 1);
      aMask = text.substr(p + 1);
    }
  } else {
    aPath = NormalizeDirPath(text);
    aMask = defMask;
  }
  if (aPath.empty()) aPath = u"./";
  if (aMask.empty()) aMask = defMask;
  aPath = CombineBaseAndRelativePath(aPath, aBaseDir);
  return true;
}

void GetFileTimes(const String& aFileName, TDateTime& aCreated, TDateTime& aAccessed, TDateTime& aWritten,
                  TDateTime aDefault) {
  aCreated = aAccessed = aWritten = aDefault;
  if (aFileName.empty()) return;
  struct statx sx {};
  // The birth time is requested as well; a failed call leaves all three at aDefault.
  if (::statx(AT_FDCWD, StringToUTF8(aFileName).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return;
  if (S_ISDIR(sx.stx_mode)) return;
  // Each time is taken only when stx_mask reports it; a file system without a birth time keeps
  // aCreated at aDefault.
  if (sx.stx_mask & STATX_BTIME) aCreated = StampToLocal(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  if (sx.stx_mask & STATX_ATIME) aAccessed = StampToLocal(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  if (sx.stx_mask & STATX_MTIME) aWritten = StampToLocal(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
}

bool CheckContainList(const TStringList& aList, const String& aFileName, int aMode) {
  // Any other mode gives false, whatever the list holds.
  if (aMode != 0 && aMode != 1) return false;
  if (aList.Count() == 0) return true;
  const String nameOnly = ExtractFileName(aFileName);
  for (int i = 0; i < aList.Count(); ++i) {
    const String& line = aList[i];
    if (line.empty()) continue;
    // Only lines with a wildcard are matched against the bare name; plain lines are searched in
    // the full path, so "tmp/" hits every file whose path contains it.
    const bool hit = line.find_first_of(u"*?") != String::npos ? MatchesWildcardMask(line, nameOnly, false)
                                                                : ContainsText(aFileName, line);
    if (hit) return aMode == 0;
  }
  return aMode == 1;
}

void ReplaceTemplateVariables(const TStringList& aVariables, String& aText) {
  // Replacements run in list order on the growing text, so a value holding a later variable's
  // "%name%" is replaced in turn.
  for (int i = 0; i < aVariables.Count(); ++i)
    aText = StringReplaceFlags(aText, u"%" + aVariables.Names(i) + u"%", aVariables.ValueFromIndex(i),
                               srfReplaceAll | srfIgnoreCase);
}

// ---- TFilesProcFile ----

TFilesProcFile::TFilesProcFile() { ClearOwn(); }

// Defaults: folders excluded, any attribute accepted, no date limits, and size -1 until a file is
// handed out.
void TFilesProcFile::ClearOwn() {
  fActualFileSize = -1;
  fProcessedFilesSize = 0;
  fRootOfSearchPath.clear();
  fSearchMask.clear();
  fActualSearchPath.clear();
  fActualFileName.clear();
  fNewerThanOnly = 0;
  fOlderThanOnly = 0;
  fExcludeAttrib = faDirectoryAttr;
  fHasOneOfAttrib = faAnyFileAttr;
  fFilesProcFileOpts = TFilesProcFileOpts();
  FileFilterSearchText.clear();
  FileFilterSearchMode = tssSameStr_CS;
}

// Base state first, then own fields, then the level path that sub-folder walks push.
void TFilesProcFile::Clear() {
  TProcessBaseSub::Clear();
  ClearOwn();
  ResetLevelPath();
}

void TFilesProcFile::SetPathAndMask(const String& aRootOfSearchPath, const String& aSearchedMask) {
  const String givenRoot = ToSlashes(aRootOfSearchPath);
  const String givenMask = ToSlashes(aSearchedMask);
  // An empty root means the module's folder; macros are expanded before the path is normalized.
  String root = givenRoot.empty() ? GetModuleDir() : givenRoot;
  ExpandFileNameMacros(root);
  fRootOfSearchPath = NormalizeDirPath(root);
  fActualSearchPath = fRootOfSearchPath;
  fSearchMask = givenMask;
  if (givenMask.find(u'/') != String::npos) {
    String path, mask;
    // A mask may carry sub-folders below the root.
    if (SplitPathAndMask(NormalizeDirPath(givenRoot) + givenMask, path, mask, u"*.*", false, String())) {
      fRootOfSearchPath = path;
      fActualSearchPath = path;
      fSearchMask = mask;
    }
  }
  // An empty mask becomes "*.*", which matches every name.
  if (fSearchMask.empty()) fSearchMask = u"*.*";
}

void TFilesProcFile::SetPathAndMask(const String& aPathAndMask) {
  String path, mask;
  // With empty text the split leaves both parts empty, so the two-argument form falls back to the
  // module folder and "*.*".
  SplitPathAndMask(aPathAndMask, path, mask, u"*.*", false, String());
  SetPathAndMask(path, mask);
}

TDateTime TFilesProcFile::ActualFileDateTime() const { return GetFileLastWriteTimeDef(FileNameWithPath(), 0); }

// ---- TFileProcessor ----

TFileProcessor::TFileProcessor() : intFileData(std::make_unique<TFilesProcFile>()), actDataLink(intFileData.get()) {
  // The own job is linked first; Clear then resets the processor's state.
  Clear();
}

TFileProcessor::~TFileProcessor() = default;

void TFileProcessor::SetCustomFilesProcFileLink(TFilesProcFile* aDataLink) {
  // The link is not owned, so a caller's job must outlive every walk made with it.
  actDataLink = aDataLink ? aDataLink : intFileData.get();
}

bool TFileProcessor::ProcessFiles() {
  if (!actDataLink) return false;
  ProcessFolder();
  return actDataLink->ProcessingResultAndNotStopped();
}

void TFileProcessor::ProcessFile() {
  TFilesProcFile& job = *actDataLink;
  // This counts handed-out files, while IncGlobalCounter in ProcessFolder counts entries passing
  // mask and attributes, including ones later dropped by the text, date or length checks.
  job.DataCountersPB().IncProcessCallCounter();
  ProcessFileHook();
  // When both callbacks are set, both run, the plain function first.
  if (FileProc) FileProc(&job);
  if (FileProcObj) FileProcObj(&job);
}

void TFileProcessor::ProcessFolder() {
  if (!actDataLink) return;
  TFilesProcFile& job = *actDataLink;
  // During FolderStartHook the current name is "."; after the folder it is "..".
  job.fActualFileName = u".";
  FolderStartHook();

  const String mask = job.fSearchMask;
  const bool maskHasStar = mask.find(u'*') != String::npos;
  // One read serves both the file pass and the sub-folder pass.
  const std::vector<TDirEntry> entries = ReadFolder(job.fActualSearchPath);

  for (const TDirEntry& e : entries) {
    if (HiddenByEnumeration(e.attr, job.fHasOneOfAttrib)) continue;
    if (!FileMaskMatches(mask, e.name)) continue;
    // With the default sets (any attribute, folders excluded) every file passes and no folder
    // reaches the callback; a narrower set needs at least one shared bit.
    const bool attrOk = (job.fHasOneOfAttrib == faAnyFileAttr || (e.attr & job.fHasOneOfAttrib) != 0) &&
                        (e.attr & job.fExcludeAttrib) == 0;
    if (!attrOk) continue;
    job.DataCountersPB().IncGlobalCounter();
    const String fullName = job.fActualSearchPath + e.name;
    if (!job.FileFilterSearchText.empty() &&
        !TextMatchBySearchType(job.FileFilterSearchText, fullName, job.FileFilterSearchMode))
      continue;
    if (job.fNewerThanOnly > 0 || job.fOlderThanOnly > 0) {
      TDateTime created = 0, accessed = 0, written = 0;
      GetFileTimes(fullName, created, accessed, written, 0);
      // The last-write time is preferred, then creation, then access; while a date limit is set, a
      // file with none of them is skipped.
      TDateTime t = written != 0 ? written : (created != 0 ? created : accessed);
      if (t == 0) continue;
      // The older-than limit always uses this time; only the newer-than test may switch to the
      // creation time, e.g. written day 10, created day 3, newer-than day 5 with
      // fpfoNewerThanUseCreated: t becomes 3 and the file is skipped.
      if (job.fOlderThanOnly > 0 && t > job.fOlderThanOnly) continue;
      if (job.fFilesProcFileOpts.Contains(fpfoNewerThanUseCreated) && created != 0 && created < t) t = created;
      if (job.fNewerThanOnly > 0 && t < job.fNewerThanOnly) continue;
    }
    // Without a star, only names as long as the mask pass: "a?.txt" matches "a.txt" by mask but is
    // skipped here, length 5 against 6.
    if (!maskHasStar && e.name.size() != mask.size()) continue;

    job.fActualFileName = e.name;
    // Position and sizes are set before the callback so it sees the current file; the total sums
    // the sizes of all handed-out files.
    ++job.fPosPB;
    job.fActualFileSize = e.size;
    job.fProcessedFilesSize += e.size;
    ProcessFile();
    // A stop returns at once; the parent level restores the search path, and the last file's name
    // stays set.
    if (job.ProcessingStopped()) return;
    job.fActualFileName.clear();
  }

  // Depth is unlimited unless MaxSubLevel is set; then a sub-folder is entered only while the
  // current level is below it.
  const bool depthAllows = !job.MaxSubLevel().IsSet() || job.CurrentLevel() < job.MaxSubLevel().data();
  if (FileProcessorOpts.Contains(fpoRecursive) && depthAllows) {
    // Sub-folders are listed with "*" ("*.*" with "zt59"), whatever the
    // file mask; both masks list every name.
    const String savedPath = job.fActualSearchPath;
    const StringView folderMask = compat_zt59 ? u"*.*" : u"*";
    for (const TDirEntry& e : entries) {
      if ((e.attr & faDirectoryAttr) == 0 || e.link || !FileMaskMatches(folderMask, e.name)) continue;
      // The shared search path and level path are extended for the child and restored afterwards,
      // whether the child returns, stops or throws.
      job.fActualSearchPath = savedPath + e.name + u"/";
      job.AddLevelPath(e.name);
      try {
        ProcessFolder();
      } catch (...) {
        job.DeleteLastLevelPath();
        job.fActualSearchPath = savedPath;
        throw;
      }
      job.DeleteLastLevelPath();
      if (job.ProcessingStopped()) {
        job.fActualSearchPath = savedPath;
        return;
      }
    }
    job.fActualSearchPath = savedPath;
  }
  job.fActualFileName = u"..";
}

// ---- TFileList ----

TFileList::TFileList()
    : fFileList(std::make_unique<TStringList>()),
      fIncludeList(std::make_unique<TStringList>()),
      fExcludeList(std::make_unique<TStringList>()),
      fContainOnlyList(std::make_unique<TStringList>()),
      fContainSkipList(std::make_unique<TStringList>()),
      fMaxSubLevel(std::make_unique<TValueAndSetObj<int32_t>>()) {
  // Every part, including name style and run state, starts cleared.
  ClearParts(flcpAll);
}

TFileList::~TFileList() = default;

// Parts are independent bits; flcpResults clears the external list through the link before
// flcpRunState drops the link, so ClearParts(flcpAll) empties the caller's list too.
void TFileList::ClearParts(uint32_t aParts) {
  if (aParts & flcpNameStyle) BaseFileNameStyle = gfnsFileNameWithPath;
  if (aParts & flcpEntryLists) {
    fIncludeList->Clear();
    fExcludeList->Clear();
    fContainOnlyList->Clear();
    fContainSkipList->Clear();
  }
  if (aParts & flcpSettings) {
    PrepareOpts = TPrepareFileListOpts();
    RootDir.clear();
    fMaxSubLevel->Clear();
    NewerThanOnly = 0;
    OlderThanOnly = 0;
    SetFileTemplate(String());
    ExcludeAttrib = faDirectoryAttr;
    HasOneOfAttrib = faAnyFileAttr;
  }
  if (aParts & flcpResults) {
    fFileList->Clear();
    if (fExternalStringsLink) fExternalStringsLink->Clear();
  }
  if (aParts & flcpRunState) {
    addfileslasttc64 = 0;
    fExternalStringsLink = nullptr;
  }
}

void TFileList::SetFileTemplate(const String& v) {
  fFileTemplate = v;
  // Cached so that GetListFileName skips substitution for a template without "%".
  frtFileTempHasVar = v.find(u'%') != String::npos;
}

bool TFileList::PrepareFileList(TStringList* aExternalListLink) {
  fExternalStringsLink = aExternalListLink;
  // Unless pflDontClearList is set, old results in FileList or the external list are dropped
  // first.
  if (!PrepareOpts.Contains(pflDontClearList)) ClearParts(flcpResults);
  // Both flags are computed once, before the walks that read them.
  frtCheckContainList = fContainOnlyList->Count() > 0 || fContainSkipList->Count() > 0;
  frtCheckExcludeList = fExcludeList->Count() > 0;
  // All include entries run before any exclude entry, so an exclude removes names from every
  // include, whatever the order of the lists; the result is true in every case.
  for (int i = 0; i < fIncludeList->Count(); ++i) ProcessEntry(fIncludeList->Strings(i), 1);
  for (int i = 0; i < fExcludeList->Count(); ++i) ProcessEntry(fExcludeList->Strings(i), 0);
  return true;
}

bool TFileList::PrepareFileListEasy(const String& aPathAndMask, TStringList* aExternalListLink) {
  ClearParts(flcpEntryLists);
  fIncludeList->Add(aPathAndMask);
  return PrepareFileList(aExternalListLink);
}

bool TFileList::CheckContainLists(const String& afilename) const {
  // A name passes when some contain-only line hits (or that list is empty) and no contain-skip
  // line hits.
  return CheckContainList(*fContainOnlyList, afilename, 0) && CheckContainList(*fContainSkipList, afilename, 1);
}

void TFileList::ApplyTemplateVariables(String& aName, const TStringList* aVariables) {
  if (aVariables) ReplaceTemplateVariables(*aVariables, aName);
}

void TFileList::ProcessEntry(const String& aEntry, int32_t aPassMarker) {
  if (aEntry.empty()) return;
  String path, mask;
  // Relative entries are combined with RootDir; an empty mask becomes "*.*".
  SplitPathAndMask(aEntry, path, mask, u"*.*", true, NormalizeDirPath(RootDir));
  // Each entry gets a fresh walker and job, so date, attribute and depth settings are copied in
  // every time.
  TFileProcessor walker;
  TFilesProcFile& job = walker.FilesProcFile();
  job.SetPathAndMask(path, mask);
  if (PrepareOpts.Contains(pflRecurseDir)) {
    walker.FileProcessorOpts.Include(fpoRecursive);
    job.MaxSubLevel().Assign(*fMaxSubLevel);
  }
  // Marker 1 adds the name in FileFound; marker 0 removes it.
  job.UserPar = aPassMarker;
  job.OnShowProgressProcB = OnShowProgressFL;
  job.OnDisplayInt = OnDisplayFile;
  job.SetNewerThanOnly(NewerThanOnly);
  job.SetOlderThanOnly(OlderThanOnly);
  job.SetExcludeAttrib(ExcludeAttrib);
  job.SetHasOneOfAttrib(HasOneOfAttrib);
  walker.FileProcObj = [this](TFilesProcFile* aJob) { FileFound(aJob); };
  walker.ProcessFiles();
}

void TFileList::FileFound(TFilesProcFile* aJob) {
  TStringList& target = fExternalStringsLink ? *fExternalStringsLink : *fFileList;
  // Duplicates and excludes are compared on this list name, after style and template; the contain
  // lists see the full path.
  const String name = GetListFileName(*aJob);
  if (aJob->UserPar == 1) {
    if (frtCheckContainList && !CheckContainLists(aJob->FileNameWithPath())) return;
    if (PrepareOpts.Contains(pflNoDuplicates) && target.IndexOf(name) >= 0) return;
    target.Add(name);
  } else if (aJob->UserPar == 0) {
    if (frtCheckExcludeList) {
      const int i = target.IndexOf(name);
      // Only the first equal name is removed; when duplicates were allowed, another copy stays.
      if (i >= 0) target.Delete(i);
    }
  }
  const uint64_t now = GetTickCountMs();
  // Progress is reported at most once per ProgressIntervalMs, whatever the number of files found.
  if (now > addfileslasttc64 + ProgressIntervalMs) {
    const String text = u"P\u0159\u00EDprava " + ShortenPathForDisplay(aJob->FileNameWithPath(), GetModuleDir(), -1);
    if (aJob->OnShowProgressProcB) aJob->OnShowProgressProcB(nullptr, aJob->PosPB(), aJob->MaxPB(), text, paNoChange);
    if (aJob->OnDisplayInt) aJob->OnDisplayInt(text);
    addfileslasttc64 = now;
  }
}

String TFileList::GetListFileName(TFilesProcFile& aJob) {
  String base;
  switch (BaseFileNameStyle) {
    case gfnsFileName: base = aJob.FileName(); break;
    case gfnsFileNameRelativeToRoot: base = aJob.FileNameRelativeToRoot(); break;
    default: base = aJob.FileNameWithPath();
  }
  // The base name is returned when there is no template, the template has no "%", or it is exactly
  // "%FILENAME%" (case ignored); only in these cases does BaseFileNameStyle shape the result.
  if (!frtFileTempHasVar || fFileTemplate.empty() || AnsiSameText(fFileTemplate, u"%FILENAME%")) return base;

  // Variables are built per file, e.g. the template "%FILENAMENOPATHNOEXT%.bak" for "/d/a.txt"
  // gives "a.bak"; "%FILENAME%" gives the full path.
  TStringList vars;
  const String size = IntToStr(aJob.ActualFileSize());
  vars.SetValue(u"FILENAMENOPATH", aJob.FileName());
  vars.SetValue(u"FILENAMENOPATHNOEXT", ExtractFileNameNoExt(aJob.FileName()));
  vars.SetValue(u"FILENAMEWITHPATH", aJob.FileNameWithPath());
  vars.SetValue(u"FILENAME", aJob.FileNameWithPath());
  vars.SetValue(u"FILERNAMEELATIVE", aJob.FileNameRelativeToRoot());
  vars.SetValue(u"FILEPATH", aJob.ActualSearchPath());
  vars.SetValue(u"FILEPATHRELATIVE", aJob.ActualPathRelativeToRoot());
  vars.SetValue(u"FILEEXT", ExtractFileExt(aJob.FileName()));
  vars.SetValue(u"FILESIZE", size);
  // A negative size, before any file is handed out, shows as "[FSZ:-bad-]".
  vars.SetValue(u"FILESIZESTR", u"[FSZ:" + (aJob.ActualFileSize() < 0 ? String(u"-bad-") : size) + u"]");
  // The date needs a stat call, so it is read only when the template mentions it.
  if (ContainsText(fFileTemplate, u"FILEDATEDB"))
    vars.SetValue(u"FILEDATEDB", DateTimeToStamp17(false, aJob.ActualFileDateTime()));
  String name = fFileTemplate;
  ApplyTemplateVariables(name, &vars);
  return name;
}

}  // namespace zt
