// File helpers: whole-file reads and writes in one call, copy, rename and
// delete with a reason text (or an exception when asked), last-write times,
// unique and time-stamped backup names, size-triggered backups and the
// append-and-rotate writer of the log files. Reasons are English texts that
// end up in logs and error collections.
#pragma once
#include <cstdint>

#include "ZTFileBytes.h"
#include "ZTString.h"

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

}  // namespace zt
