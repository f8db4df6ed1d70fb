// Folder walking and file lists: TFilesProcFile is the state of one walk,
// TFileProcessor walks one folder (and its sub-folders when asked) and hands
// every accepted file to a callback, TFileList runs a walk per include and
// exclude entry and collects the names.
//
// Each folder is read in case-insensitive name order; links to folders are
// never entered. Attribute bits follow the framework's values: read-only 1
// (no owner write permission), hidden 2 (name starting with "."), system 4
// (neither file nor folder), directory 16, archive 32 (regular file).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "ZTClassesBase.h"
#include "ZTProcessBase.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "ZTTypes.h"

namespace zt {

constexpr uint32_t faReadOnlyAttr = 1;
constexpr uint32_t faHiddenAttr = 2;
constexpr uint32_t faSysFileAttr = 4;
constexpr uint32_t faVolumeIdAttr = 8;
constexpr uint32_t faDirectoryAttr = 16;
constexpr uint32_t faArchiveAttr = 32;
constexpr uint32_t faNormalAttr = 128;
constexpr uint32_t faTemporaryAttr = 256;
constexpr uint32_t faAnyFileAttr = 511;

enum TFilesProcFileOpt { fpfoNewerThanUseCreated };
using TFilesProcFileOpts = TSet<TFilesProcFileOpt>;
enum TFileProcessorOpt { fpoRecursive };
using TFileProcessorOpts = TSet<TFileProcessorOpt>;
enum TPrepareFileListOpt { pflRecurseDir, pflDontClearList, pflNoDuplicates };
using TPrepareFileListOpts = TSet<TPrepareFileListOpt>;
enum TGetFileNameStyle { gfnsFileNameWithPath, gfnsFileName, gfnsFileNameRelativeToRoot };

class TFileProcessor;

class TFilesProcFile : public TProcessBaseSub {
 public:
  TFilesProcFile();
  String ClassName() const override { return u"TFilesProcFile"; }

  void Clear() override;
  void SetPathAndMask(const String& aRootOfSearchPath, const String& aSearchedMask);
  void SetPathAndMask(const String& aPathAndMask);
  // Last-write time of the file being handed out; 0 when it cannot be read.
  TDateTime ActualFileDateTime() const;

  int64_t ActualFileSize() const { return fActualFileSize; }
  int64_t ProcessedFilesSize() const { return fProcessedFilesSize; }
  const String& RootOfSearchPath() const { return fRootOfSearchPath; }
  const String& SearchMask() const { return fSearchMask; }
  const String& ActualSearchPath() const { return fActualSearchPath; }
  const String& FileName() const { return fActualFileName; }
  String FileNameWithPath() const { return fActualSearchPath + fActualFileName; }
  String ActualPathRelativeToRoot() const { return GetCurrentLevelPath(u"/", true); }
  String FileNameRelativeToRoot() const { return ActualPathRelativeToRoot() + fActualFileName; }

  TDateTime NewerThanOnly() const { return fNewerThanOnly; }
  void SetNewerThanOnly(TDateTime v) { fNewerThanOnly = v; }
  TDateTime OlderThanOnly() const { return fOlderThanOnly; }
  void SetOlderThanOnly(TDateTime v) { fOlderThanOnly = v; }
  uint32_t ExcludeAttrib() const { return fExcludeAttrib; }
  void SetExcludeAttrib(uint32_t v) { fExcludeAttrib = v; }
  uint32_t HasOneOfAttrib() const { return fHasOneOfAttrib; }
  void SetHasOneOfAttrib(uint32_t v) { fHasOneOfAttrib = v; }
  TFilesProcFileOpts FilesProcFileOpts() const { return fFilesProcFileOpts; }
  void SetFilesProcFileOpts(TFilesProcFileOpts v) { fFilesProcFileOpts = v; }

  String FileFilterSearchText;
  TTextSearchSimple FileFilterSearchMode = tssSameStr_CS;

 private:
  friend class TFileProcessor;
  void ClearOwn();

  int64_t fActualFileSize = -1;
  int64_t fProcessedFilesSize = 0;
  String fRootOfSearchPath;
  String fSearchMask;
  String fActualSearchPath;
  String fActualFileName;
  TDateTime fNewerThanOnly = 0;
  TDateTime fOlderThanOnly = 0;
  uint32_t fExcludeAttrib = faDirectoryAttr;
  uint32_t fHasOneOfAttrib = faAnyFileAttr;
  TFilesProcFileOpts fFilesProcFileOpts;
};

using TOneFileProc = void (*)(TFilesProcFile* FilesProcFile);
using TOneFileProcObj = std::function<void(TFilesProcFile* FilesProcFile)>;

class TFileProcessor : public TProcessorBase {
 public:
  TFileProcessor();
  ~TFileProcessor() override;
  String ClassName() const override { return u"TFileProcessor"; }

  // A caller's job to walk with; nil links the own job again.
  void SetCustomFilesProcFileLink(TFilesProcFile* aDataLink);
  TFilesProcFile& FilesProcFile() { return *actDataLink; }
  // Walks the linked job's folder; true when the job ended with its result
  // set and not stopped.
  bool ProcessFiles();

  TOneFileProc FileProc = nullptr;
  TOneFileProcObj FileProcObj;
  TFileProcessorOpts FileProcessorOpts;

 protected:
  virtual void ProcessFileHook() {}
  virtual void FolderStartHook() {}

 private:
  void ProcessFolder();
  void ProcessFile();

  std::unique_ptr<TFilesProcFile> intFileData;
  TFilesProcFile* actDataLink = nullptr;
};

// ClearParts bits.
constexpr uint32_t flcpResults = 1;
constexpr uint32_t flcpSettings = 2;
constexpr uint32_t flcpEntryLists = 4;
constexpr uint32_t flcpRunState = 8;
constexpr uint32_t flcpNameStyle = 16;
constexpr uint32_t flcpAll = 31;

// Made with MakeObj. Entries are a folder and a mask in one text.
class TFileList : public TClassClrAfter {
 public:
  TFileList();
  ~TFileList() override;
  String ClassName() const override { return u"TFileList"; }

  void Clear() override { ClearParts(flcpAll); }
  void ClearParts(uint32_t aParts);
  // Results go to aExternalListLink when given, else to FileList.
  bool PrepareFileList(TStringList* aExternalListLink);
  // Replaces every entry list by the one include entry aPathAndMask.
  bool PrepareFileListEasy(const String& aPathAndMask, TStringList* aExternalListLink);
  bool CheckContainLists(const String& afilename) const;
  virtual void ApplyTemplateVariables(String& aName, const TStringList* aVariables);

  TStringList& FileList() { return *fFileList; }
  TStringList& IncludeList() { return *fIncludeList; }
  TStringList& ExcludeList() { return *fExcludeList; }
  TStringList& ContainOnlyList() { return *fContainOnlyList; }
  TStringList& ContainSkipList() { return *fContainSkipList; }
  TValueAndSetObj<int32_t>& MaxSubLevel() { return *fMaxSubLevel; }
  const String& FileTemplate() const { return fFileTemplate; }
  void SetFileTemplate(const String& v);

  TPrepareFileListOpts PrepareOpts;
  String RootDir;
  TOnProgress OnShowProgressFL;
  TZTEventPStringObj OnDisplayFile;
  TDateTime NewerThanOnly = 0;
  TDateTime OlderThanOnly = 0;
  uint32_t ExcludeAttrib = faDirectoryAttr;
  uint32_t HasOneOfAttrib = faAnyFileAttr;
  TGetFileNameStyle BaseFileNameStyle = gfnsFileNameWithPath;

 private:
  void ProcessEntry(const String& aEntry, int32_t aPassMarker);
  void FileFound(TFilesProcFile* aJob);
  String GetListFileName(TFilesProcFile& aJob);

  std::unique_ptr<TStringList> fFileList;
  std::unique_ptr<TStringList> fIncludeList;
  std::unique_ptr<TStringList> fExcludeList;
  std::unique_ptr<TStringList> fContainOnlyList;
  std::unique_ptr<TStringList> fContainSkipList;
  std::unique_ptr<TValueAndSetObj<int32_t>> fMaxSubLevel;
  uint64_t addfileslasttc64 = 0;
  TStringList* fExternalStringsLink = nullptr;
  String fFileTemplate;
  bool frtFileTempHasVar = false;
  bool frtCheckContainList = false;
  bool frtCheckExcludeList = false;
};

// Splits a folder-and-mask text; see TFileList for how entries are read.
bool SplitPathAndMask(const String& aPathAndMask, String& aPath, String& aMask, const String& aDefaultMask,
                      bool aAllowEmpty, const String& aBaseDir);
// Creation, last-access and last-write time in local time; each one that
// cannot be read, and all three for a missing file or a folder, aDefault.
void GetFileTimes(const String& aFileName, TDateTime& aCreated, TDateTime& aAccessed, TDateTime& aWritten,
                  TDateTime aDefault);
// Mode 0: true when some line matches; mode 1: false when some line matches.
// Lines with "*" or "?" are masks for the name alone, others are parts of
// the full name; case ignored. An empty list gives true.
bool CheckContainList(const TStringList& aList, const String& aFileName, int aMode);
// Every "%name%" of the list (case ignored) replaced by its value.
void ReplaceTemplateVariables(const TStringList& aVariables, String& aText);
// The folder listing's mask rule: "*" any run, "?" one character or none
// before a dot or at the end, case ignored.
bool FileMaskMatches(StringView aMask, StringView aName);

}  // namespace zt
