// File helpers: whole-file reads and writes in one call, the bounded read of
// what a tool is given (a file or a pipe), copy, rename and delete with a
// reason text (or an exception when asked), last-write times,
// unique and time-stamped backup names, size-triggered backups and the
// append-and-rotate writer of the log files. Reasons are English texts that
// end up in logs and error collections.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ZTClassesBase.h"
#include "ZTFileBytes.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "ZTTypes.h"

namespace zt {

// Raised by the file operations when the caller asks for an exception.
ZT_DECLARE_EXCEPTION(EFileOperationError, EInOutError);

// Whole-file wrappers. A file that a write creates gets aNewFileMode when it
// is not 0 (0600 for settings and certificates); a replaced file keeps its
// mode.
bool WriteBytesToFile(const TBytes& data, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts = {},
                      TCommonFileOpts aCommonOpts = {}, uint32_t aNewFileMode = 0);
bool BytesToFileEx(const TBytes& data, StringView aFileName, TWriteFileOpts aWriteOpts = {},
                   TCommonFileOpts aCommonOpts = {});
bool BytesToFile(const TBytes& data, StringView aFileName, TWriteFileOpts aWriteOpts = {});
bool AnsiStringToFile(StringView text, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts = {},
                      TCommonFileOpts aCommonOpts = {});
bool StringToFileUniEx(StringView text, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts = {},
                       TCommonFileOpts aCommonOpts = {});
bool StringToFile(StringView text, StringView aFileName, TWriteFileOpts aWriteOpts = {},
                  TCommonFileOpts aCommonOpts = {});
bool StringToFileByMode(StringView text, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts = {},
                        TCommonFileOpts aCommonOpts = {});
bool RawStringToFile(const RawByteString& data, StringView aFileName, TCommonFileOpts aCommonOpts = {});
bool FileToStringUniEx(StringView aFileName, String& text, String& errText, TReadFileOpts aReadOpts = {},
                       TCommonFileOpts aCommonOpts = {});
void FileToString(StringView aFileName, String& text);
String FileToStringEx(StringView aFileName, TReadFileOpts aReadOpts, TCommonFileOpts aCommonOpts, String& text);

// What a tool is given to read (a regular file, a pipe, standard input as
// /dev/stdin, a terminal): read to its end, at most aMaxSize bytes. Raises
// EFOpenError when it cannot be opened or is a folder, EReadError "File too
// large" beyond aMaxSize (a pipe is read no further), and EReadError when a
// read fails. The files a program keeps for itself are read elsewhere, as
// regular files only.
TBytes ReadInputFileBytes(StringView aFileName, int64_t aMaxSize);

// File operations: true on success, else false with the reason in errText
// (or EFileOperationError with the reason when aRaise is set).
bool CopyFileWithMsg(StringView aSource, StringView aDest, bool aRaise, bool aKeepExisting, bool aCreateDir,
                     String& errText);
bool RenameFileWithMsg(StringView aSource, StringView aDest, bool aRaise, bool aKeepExisting, bool aCreateDir,
                       String& errText);
bool DeleteFileWithMsg(StringView aFileName, bool aRaise, bool aErrIfMissing, String& errText);
bool DeleteFileQuiet(StringView aFileName);
bool RemoveDirQuiet(StringView aDir);

// Local time of the last write; files and folders.
bool TryGetFileLastWriteTime(StringView aPath, TDateTime& dt);
TDateTime GetFileLastWriteTimeDef(StringView aPath, TDateTime aDefault);

// Attribute bits for FindFirstEntryPath.
constexpr int faHidden = 0x02;
constexpr int faDirectory = 0x10;
constexpr int faAnyFile = 0x1FF;
// The first entry of aDir (sorted by name) that matches the mask ("*" and
// "?", any case) and the attributes; empty when there is none.
String FindFirstEntryPath(StringView aDir, StringView aMask, int aAttr = faAnyFile);

// A name that does not exist yet; "%CNT%" or "%CNTX%" in the name mark where
// the counter goes (formatted with aCntFmt, for example "_%.3d").
String GetUniqueCntFileName(StringView aFileName, StringView aCntFmt);
// The name for a backup copy: flag 1 keeps the name (made unique), else the
// name gets the local time "_yyyymmdd_hhnnss_zzz".
String GetBackupFileName(StringView aFileName, StringView aBakExt, StringView aBakDir, int aFlags);
bool BackupFileIfSize(StringView aFileName, StringView aBakExt, StringView aBakDir, int64_t aSizeLimit, int aFlags,
                      bool aForceNow, bool aCopy);
// Appends and, at most every 10 s (aLastCheck is the caller's tick), moves a
// file grown past aMaxSize to a time-stamped backup.
bool AppendBytesAndRotate(const TBytes& data, StringView aFileName, StringView aBakDir, StringView aBakExt,
                          int64_t aMaxSize, uint64_t& aLastCheck);

// ---- Cached file with backup ----

// The writer under the file log: appended bytes collect in memory and reach
// the file when the cache grows past FileWriteCacheSize or on demand; a file
// grown past BakSize moves to a time-stamped backup. Callable from any
// thread: the cache lock is always taken before the write/backup lock.
class TCachedFileWithBak : public TObject {
 public:
  // The cache never holds more than this; older bytes give way to newer ones
  // while the file cannot be written (a full disk must not eat the memory).
  static constexpr size_t MaxCacheBytes = 1024 * 1024;

  TCachedFileWithBak();
  ~TCachedFileWithBak() override;
  TCachedFileWithBak(const TCachedFileWithBak&) = delete;
  TCachedFileWithBak& operator=(const TCachedFileWithBak&) = delete;
  String ClassName() const override { return u"TCachedFileWithBak"; }

  String BakDir() const;
  void SetBakDir(const String& value);
  String BakExt() const;
  void SetBakExt(const String& value);
  uint32_t BakSize() const;
  void SetBakSize(uint32_t value);
  String FileNameCached() const;
  void SetFileNameCached(const String& value);
  uint32_t FileWriteCacheSize() const;
  void SetFileWriteCacheSize(uint32_t value);

  bool WriteCached(const TBytes& adata, bool aForceWriteNow);
  bool WriteBytes_CFWB(const TBytes& data) { return WriteCached(data, true); }
  bool WriteLn_CFWB(const String& data, const TEncodingPtr& aEncoding);
  bool WriteLnCachedStr(const String& adata, const TEncodingPtr& aEncoding, bool aForceWriteNow);
  bool WriteLnCached(const TBytes& adata, bool aForceWriteNow);
  bool FlushCache_CFWB();
  bool IsCacheEmpty() const;
  bool BakNow_CFWB(bool fUseCopyToBak);
  bool BakNowIfSizeGot_CFWB();
  void DeleteFileAndClearCache();
  // Bytes dropped from a full cache since the last successful write.
  uint64_t DroppedCacheBytes() const;

  TDateTime LastAddDataDT() const;
  void SetLastAddDataDT(TDateTime value);
  TDateTime LastWriteToFileDT() const;
  std::atomic<bool> CacheEnabled{true};

 private:
  bool FlushLocked();
  bool WriteToFileLocked(const TBytes& bytes);
  void TrimCacheLocked();

  String fBakDir;
  String fBakExt;
  uint32_t fBakSize = 0;
  uint64_t fLastBakTC64 = 0;
  String fFileNameCached;
  uint32_t fFileWriteCacheSize = 0;
  TBytes fintCacheData;
  uint64_t fDroppedBytes = 0;
  mutable std::recursive_mutex FCriticalSectionCache;
  mutable std::recursive_mutex FCriticalSectionBak;
  TDateTime fLastAddDataDT = 0;
  TDateTime fLastWriteToFileDT = 0;
};

// ---- Deleting files by mask, age and lists ----

enum TDeleteFilesExOpt {
  dfeRecursive,
  dfeDeleteDirs,
  dfeDeleteMainDir,
  dfeLogAllDirs,
  dfeLogDeletedDirs,
  dfeLogDeletedFiles,
  dfeDeleteEmptyDirs,
  dfeIgnoreDateOnEmptyDirs,
  dfeSimulateMode
};
using TDeleteFilesExOpts = TSet<TDeleteFilesExOpt>;
using TZTEventPStringObj = std::function<void(const String& aText)>;

// Deletes files and folders below a folder. Symbolic links are removed as
// entries, never followed; an empty path and the root folder are refused.
class TDeleteFilesEx : public TClassClrAfter {
 public:
  TDeleteFilesEx();
  String ClassName() const override { return u"TDeleteFilesEx"; }
  void Clear() override;

  bool DeleteFilesEx(const String& aPath, const String& aMask);
  bool DeleteEmptyDirsEx(const String& aPath);
  void SetOlderThanStr(const String& value);

  TStringList& ExcludeContainList() { return *fExcludeContainList; }
  TStringList& MustContainList() { return *fMustContainList; }

  TDeleteFilesExOpts DeleteOptions;
  TDateTime OnlyFileOlderThan = 0;
  TZTEventPStringObj OnDirOrFileLog;
  String LogPrefix;
  TTextSearchSimple ExcludeSearchMode = tssPos_IC;
  TTextSearchSimple MustContainSearchMode = tssPos_IC;
  TContainFromListMode ExcludeContainMode = cflOneOf;
  TContainFromListMode MustContainContainMode = cflOneOf;
  int DeletedCount = 0;
  String LastDeleteError;
  String FirstDeleteError;

 protected:
  // Kinds: 0 information, 2 error.
  virtual void DoLog(int aKind, const String& aText);

 private:
  void ClearOwn();
  bool PassesLists(const String& aPath) const;
  bool OldEnough(const String& aPath, bool aEmptyDir) const;
  bool DeleteInDir(const String& aDir, const String& aMask, const String& aRelPath);
  bool DeleteEmptyIn(const String& aDir);

  std::unique_ptr<TStringList> fExcludeContainList;
  std::unique_ptr<TStringList> fMustContainList;
};

bool DeleteFilesByMask(const String& aPath, const String& aMask, bool aDeleteMainDir);
bool DeleteFilesInDir(const String& aPath, bool aDeleteMainDir);
bool IsFolderEmpty(const String& aDir, int aAttr = faAnyFile);

class TErr;
// Mode 0: a missing file is error 103 (into err, or raised without one);
// mode 1: an existing file raises error 108; other modes only answer.
bool CheckFileExistsErr(const String& aFileName, int aMode, bool aFollowLink, TErr* err);
bool SameFileNameByMode(const String& aName, const String& aPattern, int aMode);

}  // namespace zt
