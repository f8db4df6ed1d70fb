/*
 * Builds version data for the running program only. The constructor fills a fixed-info block and a
 * string table from the project version macros when the name is empty or equals the module's full
 * path; for any other name FBuffer stays null, so every query returns zeros or empty text. String
 * values are keyed by full query path, built from TranslationText. VS_FIXEDFILEINFO copies the
 * fixed block into a member on its first call. GetProgramLCID keeps its result in an atomic, and
 * GetProgramVersionText keeps its result in a function-local static.
 */
#include "ZTFileVer.h"

#include <atomic>
#include <map>
#include <mutex>

#include "ZTSysUtils.h"
#include "ZTVersion.h"

namespace zt {
namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr int kLanguageCzech = 1029;
constexpr int kAnsiCodePage = 1250;

// The user's language and the ANSI code page of these programs.
constexpr int kUserDefaultLCID = kLanguageCzech;

String Hex4(int v) { return IntToHex(static_cast<uint64_t>(v) & 0xFFFF, 4); }

// The comparison is exact string equality, so a relative name or another spelling of the program's
// path counts as a different file.
bool IsRunningProgram(StringView name) {
  return name.empty() || name == GetModuleFullName();
}

}  // namespace

// The version data the running program carries.
struct TFileVerZT::TVersionResource {
  TVS_FIXEDFILEINFO fixed;
  int language = 0;
  int codePage = 0;
  std::map<String, String> strings;  // by full query path
};

TFileVerZT::TFileVerZT(StringView FileNameOrEmpty) {
  if (!IsRunningProgram(FileNameOrEmpty)) return;
  FBuffer = std::make_unique<TVersionResource>();
  auto& f = FBuffer->fixed;
  f.dwSignature = kFixedSignature;
  f.dwStrucVersion = 0x00010000;
  // Major goes in the high 16 bits and minor in the low 16 bits, so version 2.5 gives 0x00020005.
  f.dwFileVersionMS = (uint32_t{ZT_VERSION_MAJOR} << 16) | uint32_t{ZT_VERSION_MINOR};
  f.dwFileVersionLS = (uint32_t{ZT_VERSION_PATCH} << 16) | uint32_t{ZT_VERSION_BUILD};
  f.dwProductVersionMS = f.dwFileVersionMS;
  f.dwProductVersionLS = f.dwFileVersionLS;
  f.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
  f.dwFileType = 1;         // VFT_APP
  FBuffer->language = kLanguageCzech;
  FBuffer->codePage = kAnsiCodePage;
  // Language and code page must be set before this call, so that the keys use the resource's
  // translation rather than the defaults.
  const String prefix = u"\\StringFileInfo\\" + TranslationText() + u"\\";
  const String version = UTF8ToString(ZT_VERSION_TEXT);
  FBuffer->strings[prefix + u"FileVersion"] = version;
  FBuffer->strings[prefix + u"ProductVersion"] = version;
  FBuffer->strings[prefix + u"OriginalFilename"] = GetModuleFileName();
  FBuffer->strings[prefix + u"InternalName"] = GetModuleNameNoExt();
}

TFileVerZT::~TFileVerZT() = default;

// Without FBuffer this returns the zeroed default block, whose signature is 0, so
// VS_FIXEDFILEINFOValid answers false.
const TVS_FIXEDFILEINFO& TFileVerZT::VS_FIXEDFILEINFO() {
  if (!fFixedRead) {
    fFixedRead = true;
    if (FBuffer) fVS_FIXEDFILEINFO = FBuffer->fixed;
  }
  return fVS_FIXEDFILEINFO;
}

bool TFileVerZT::VS_FIXEDFILEINFOValid() { return VS_FIXEDFILEINFO().dwSignature == kFixedSignature; }

String TFileVerZT::TranslationText() const {
  if (FBuffer && (FBuffer->language || FBuffer->codePage))
    return Hex4(FBuffer->language) + Hex4(FBuffer->codePage);
  return Hex4(kUserDefaultLCID) + Hex4(kAnsiCodePage);
}

String TFileVerZT::GetFileVersInfo(StringView QueryValue, bool fParametrIsFullInfoPath) {
  if (!FBuffer) return String();
  const String path = fParametrIsFullInfoPath
                          ? String(QueryValue)
                          : u"\\StringFileInfo\\" + TranslationText() + u"\\" + String(QueryValue);
  auto it = FBuffer->strings.find(path);
  return it == FBuffer->strings.end() ? String() : Trim(it->second);
}

// The "$" prefix makes StrToIntDef read hex, and the first four digits are the language, so
// "0405..." gives 0x0405 = 1029. A language of 0 falls through to the default.
int TFileVerZT::GetLocaleInfo(int fLCIdDefault) {
  const int lang = StrToIntDef(u"$" + TranslationText().substr(0, 4), 0);
  if (lang != 0) return lang;
  return fLCIdDefault != 0 ? fLCIdDefault : kUserDefaultLCID;
}

String GetFileVersionText(StringView aFileName, bool aStringOnly) {
  TFileVerZT ver(aFileName);
  String text;
  if (!aStringOnly && ver.VS_FIXEDFILEINFOValid()) {
    const auto& f = ver.VS_FIXEDFILEINFO();
    text = IntToStr(f.dwFileVersionMS >> 16) + u"." + IntToStr(f.dwFileVersionMS & 0xFFFF) + u"." +
           IntToStr(f.dwFileVersionLS >> 16) + u"." + IntToStr(f.dwFileVersionLS & 0xFFFF);
  }
  if (text.empty()) text = ver.GetFileVersInfo(u"FileVersion");
  return text;
}

int GetProgramLCID(int aDefault, bool aRefresh) {
  static std::atomic<int> cached{0};
  int v = cached.load();
  // The value 0 means "not computed yet". aDefault only matters on the first call or on a refresh.
  // Two concurrent first calls may both compute the value, but they store the same result.
  if (aRefresh || v == 0) {
    v = TFileVerZT().GetLocaleInfo(aDefault);
    cached.store(v);
  }
  return v;
}

String GetProgramVersionText() {
  static const String text = GetFileVersionText(u"");
  return text;
}

}  // namespace zt
