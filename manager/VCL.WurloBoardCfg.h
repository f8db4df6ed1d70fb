// The manager settings of the Wurlo Board program.
#pragma once
#include "ZTSvcManagerFrmUni.h"

namespace wurbrd {

class TSvcMgrSettingsWurloBoard : public TSvcMgrSettings {
 public:
  String ClassName() const override { return u"TSvcMgrSettingsWurloBoard"; }
};

}  // namespace wurbrd
