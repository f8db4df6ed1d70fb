// The manager settings of the Wurlo Board program.
#pragma once
#include "VCL.wbconfigboardfrm.h"
#include "ZTSvcManagerFrmUni.h"
#include "ZTSysUtils.h"

namespace wurbrd {

class TSvcMgrSettingsWurloBoard : public TSvcMgrSettings {
 public:
  TSvcMgrSettingsWurloBoard() {
    OnConfigure2 = [this](QObject* Sender, bool aWasRunning, TServiceRunAction& arunsafter) {
      ConfigureWurloBoard(Sender, aWasRunning, arunsafter);
    };
  }
  String ClassName() const override { return u"TSvcMgrSettingsWurloBoard"; }

  // "Konfigurace": the board server's settings file in the settings folder.
  // A file that cannot be written shows its error and changes nothing; any
  // other failure goes to the window, which does the same.
  void ConfigureWurloBoard(QObject* Sender, bool /*aWasRunning*/, TServiceRunAction& arunsafter) {
    try {
      RunSettingsDialog(zt::GetSettingsDir() + WurloBoardSrvCfgFileName, arunsafter);
    } catch (const zt::Exception& e) {
      arunsafter = sraNoChange;
      ShowExceptionBox(qobject_cast<QWidget*>(Sender), e);
    }
  }
  // The same on a given file; the answer is dropped.
  void ConfigureWurloBoard_test(QObject* /*Sender*/, const String& afile) {
    TServiceRunAction answer = sraNoChange;
    RunSettingsDialog(afile, answer);
  }
};

}  // namespace wurbrd
