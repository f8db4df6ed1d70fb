// Whole-file input and output in one call: a file (or a stretch of it) into
// bytes or text, bytes or text into a file. Reading detects a byte-order mark
// and remembers the encoding, so a text can be written back as it was read.
// Failures return false with a Czech reason in LastErrorStr and raise only
// when the caller asks for it (cfException).
//
// A write that replaces a file goes to a temporary file in the same folder,
// is flushed to the disk and renamed over the target, so a crash never
// leaves a cut file. The new file takes the old one's mode; a new file gets
// NewFileMode when it is set (0600 for settings and certificates).
#pragma once
#include <cstdint>

#include "ZTEncoding.h"
#include "ZTException.h"
#include "ZTObject.h"
#include "ZTString.h"
#include "ZTTypes.h"

namespace zt {

using TCommonFileOpts = TSet<TCommonFileOpt>;
using TReadFileOpts = TSet<TReadFileOpt>;
using TWriteFileOpts = TSet<TWriteFileOpt>;

// Raised with cfException when the file to read is missing or unnamed.
ZT_DECLARE_EXCEPTION(EFileNotFoundException, EInOutError);

enum TFBAction { fbaWrite, fbaRead };

// One read or write action.
class TFBActionData : public TObject {
 public:
  explicit TFBActionData(TFBAction aFBAction);
  String ClassName() const override { return u"TFBActionData"; }
  void ClearResult() { ResultEx = resUndefined; }

  TFBAction fFBAction;
  TBytes* dataPtr = nullptr;
  String FileName;
  TEncodingPtr WriteEncoding;
  bool WriteIncludePreamble = false;
  TWriteFileOpts WriteOptions;
  TReadFileOpts ReadOptions;
  TResultEx ResultEx = resUndefined;
};

class TFileBytes : public TObject {
 public:
  TFileBytes();
  ~TFileBytes() override;
  String ClassName() const override { return u"TFileBytes"; }

  const String& LastErrorStr() const { return _intLastErrorStr; }
  const TEncodingPtr& EncodingSource() const { return fEncodingSource; }
  bool SourceHasPreamble() const { return fSourceHasPreamble; }

  bool FileToBytes(StringView aFileName, TBytes& adata, TReadFileOpts aOptions = {});
  bool FileToStrUni(StringView aFileName, String& adata, TReadFileOpts aOptions = {});
  bool FileToStrEnc(StringView aFileName, String& adata, TReadFileOpts aOptions,
                    const TEncodingPtr& aSrcEncoding);
  bool FileToStrRB(StringView aFileName, RawByteString& adata, TReadFileOpts aOptions = {});

  bool BytesToFile(const TBytes& adata, StringView aFileName, TWriteFileOpts aOptions = {});
  bool StrToFileEnc(StringView adata, StringView aFileName, const TEncodingPtr& aEncoding, bool aIncludePreamble,
                    TWriteFileOpts aOptions = {});
  bool StrToFileUni(StringView adata, StringView aFileName, TWriteFileOpts aOptions = {});
  bool StrToFileSourceEncoding(StringView adata, StringView aFileName, TWriteFileOpts aOptions = {});
  bool StrToFileRB(const RawByteString& adata, StringView aFileName, TWriteFileOpts aOptions = {});

  TCommonFileOpts CommonFileOpts;
  int64_t ReadCount = -1;  // the most bytes to read; -1 for all
  int64_t ReadFrom = 0;    // byte offset to read from
  // Mode of a file that a write creates; 0 for the process default
  // (0666 less the umask). A replaced file keeps its own mode.
  uint32_t NewFileMode = 0;

 protected:
  virtual void DoAction(TFBActionData& data);
  virtual void SetLastErrorStr(const String& text);

 private:
  void DoRead(TFBActionData& data);
  void DoWrite(TFBActionData& data);
  void StartAction(TFBActionData& data);

  String _intLastErrorStr;
  TEncodingPtr fEncodingSource;
  bool fSourceHasPreamble = false;
};

// Something other than a regular file stands under the name, or at the end
// of its link: a device, a pipe, a folder. Such a thing is neither read as
// a file nor replaced by one.
bool IsNoRegularFile(StringView aFileName);
// Why such a thing is neither read nor replaced: "Not a regular file".
extern const String kNoRegularFileReason;
// The reason a write gives when it leaves such a thing alone.
String NoRegularFileToReplace(StringView aFileName);

// Removes the temporary files ("<name>.~tmpXXXXXX") that replacing aFileName
// left behind when the process was killed before the rename; only regular
// files of exactly that form go. Returns how many were removed. Call it
// while nothing else writes the file (at start).
int RemoveReplaceLeftovers(StringView aFileName);

}  // namespace zt
