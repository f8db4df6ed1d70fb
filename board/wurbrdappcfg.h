// The board server's settings file "WurloBoardSrvSvc.ini" in the settings
// folder: the server settings and the appearance, which the manager's
// dialog edits and the board server reads.
#pragma once
#include <memory>

#include "ZTString.h"
#include "wurbrdappclasses.h"

namespace wurbrd {

inline constexpr const char16_t* WurloBoardSrvCfgFileName = u"WurloBoardSrvSvc.ini";

class TWurloBoardSrvCfg : public zt::TObject {
 public:
  TWurloBoardSrvCfg();
  zt::String ClassName() const override { return u"TWurloBoardSrvCfg"; }

  // Server settings, then appearance; a missing file leaves the defaults.
  void LoadConfig(const zt::String& afilename);
  // Creates the folder when missing, then writes server settings and
  // appearance into the file in one replacement, all or nothing (mode 0600:
  // it holds the security code).
  void SaveConfig(const zt::String& afilename);
  void Assign(const TWurloBoardSrvCfg& asource);
  zt::String GetConfigHash() const;
  bool SettingsOKEx(zt::String& aerrstr) const;
  bool SettingsOK() const;

  std::unique_ptr<TWurBrdAppConfig> WBSettings;
  std::unique_ptr<TWurBrdSettings_Server> WBSettings_Server;
};

}  // namespace wurbrd
