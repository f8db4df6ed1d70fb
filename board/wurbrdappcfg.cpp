#include "wurbrdappcfg.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "ZTEncDecUtils.h"
#include "ZTException.h"
#include "ZTFileBytes.h"
#include "ZTIniFilesBase.h"
#include "ZTSysUtils.h"

namespace wurbrd {

using zt::String;

namespace {

// The file holds the security code.
constexpr mode_t SettingsFileMode = 0600;

void AddHashText(zt::TBytes& b, const String& text) {
  const std::string u = zt::U8(text);
  const auto n = static_cast<uint32_t>(u.size());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
  b.insert(b.end(), u.begin(), u.end());
}

}  // namespace

TWurloBoardSrvCfg::TWurloBoardSrvCfg()
    : WBSettings(zt::MakeObj<TWurBrdAppConfig>()), WBSettings_Server(zt::MakeObj<TWurBrdSettings_Server>()) {}

void TWurloBoardSrvCfg::LoadConfig(const String& afilename) {
  WBSettings_Server->LoadFromIniFile(afilename);
  WBSettings->LoadFromIniFile(afilename);
}

void TWurloBoardSrvCfg::SaveConfig(const String& afilename) {
  zt::ForceDirectoriesEx(zt::ExtractFilePath(afilename), false);
  // An older file may be readable by others, and its replacement takes its
  // mode: it is made private before the code is written, or not written.
  // A device or a pipe under the name is neither made private nor replaced.
  const std::string path = zt::U8(afilename);
  struct stat st {};
  if (zt::IsNoRegularFile(afilename)) throw zt::EFCreateError(zt::NoRegularFileToReplace(afilename));
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != SettingsFileMode &&
      ::chmod(path.c_str(), SettingsFileMode) != 0)
    throw zt::EFCreateError(u"Cannot create file \"" + afilename + u"\". " + zt::S(std::strerror(errno)));
  // Both parts go into one replacement of the file: a save that fails
  // leaves the file as it was.
  zt::TMemIniFileZT ini(afilename);
  WBSettings_Server->SaveToIni(ini);
  WBSettings->SaveToIni(ini);
  if (ini.Modified()) ini.UpdateFile();
}

void TWurloBoardSrvCfg::Assign(const TWurloBoardSrvCfg& asource) {
  WBSettings->Assign(*asource.WBSettings);
  WBSettings_Server->Assign(*asource.WBSettings_Server);
}

String TWurloBoardSrvCfg::GetConfigHash() const {
  zt::TBytes b = {1, 0, 0, 0};
  AddHashText(b, WBSettings->GetConfigHash());
  AddHashText(b, WBSettings_Server->GetConfigHash());
  return zt::HashBytesToHexLower(b, 3);
}

bool TWurloBoardSrvCfg::SettingsOKEx(String& aerrstr) const { return WBSettings_Server->WBServer_SettingsOK(aerrstr); }

bool TWurloBoardSrvCfg::SettingsOK() const {
  String err;
  return SettingsOKEx(err);
}

}  // namespace wurbrd
