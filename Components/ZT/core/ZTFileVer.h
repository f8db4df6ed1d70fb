// Version information of a file: the fixed version numbers, the string
// values of its first translation and its language. Here only the running
// program carries version information (from the project version, Czech,
// code page 1250); any other file has none.
#pragma once
#include <cstdint>
#include <memory>

#include "ZTObject.h"
#include "ZTString.h"

namespace zt {

struct TVS_FIXEDFILEINFO {
  uint32_t dwSignature = 0;  // 0xFEEF04BD when valid
  uint32_t dwStrucVersion = 0;
  uint32_t dwFileVersionMS = 0;
  uint32_t dwFileVersionLS = 0;
  uint32_t dwProductVersionMS = 0;
  uint32_t dwProductVersionLS = 0;
  uint32_t dwFileFlagsMask = 0;
  uint32_t dwFileFlags = 0;
  uint32_t dwFileOS = 0;
  uint32_t dwFileType = 0;
  uint32_t dwFileSubtype = 0;
  uint32_t dwFileDateMS = 0;
  uint32_t dwFileDateLS = 0;
};

class TFileVerZT : public TObject {
 public:
  // An empty name means the running program.
  explicit TFileVerZT(StringView FileNameOrEmpty = {});
  ~TFileVerZT() override;
  String ClassName() const override { return u"TFileVerZT"; }

  const TVS_FIXEDFILEINFO& VS_FIXEDFILEINFO();
  bool VS_FIXEDFILEINFOValid();
  // The string value at "\StringFileInfo\<translation>\<QueryValue>", or at
  // QueryValue itself when it is a full path; trimmed; empty when absent.
  String GetFileVersInfo(StringView QueryValue, bool fParametrIsFullInfoPath = false);
  // Language of the first translation, else the default, else the user's.
  int GetLocaleInfo(int fLCIdDefault = 0);
  // Language then code page, 8 upper-case hex digits (as 040504E2).
  String TranslationText() const;

 private:
  struct TVersionResource;
  TVS_FIXEDFILEINFO fVS_FIXEDFILEINFO;
  bool fFixedRead = false;
  std::unique_ptr<TVersionResource> FBuffer;
};

String GetFileVersionText(StringView aFileName, bool aStringOnly = false);
int GetProgramLCID(int aDefault = 0, bool aRefresh = false);
String GetProgramVersionText();

}  // namespace zt
