// A component that names itself in log lines.
#pragma once
#include "ZTComponent.h"
#include "ZTString.h"

namespace zt {

class TComponentLogDescr : public TComponent {
 public:
  explicit TComponentLogDescr(TComponent* AOwner) : TComponent(AOwner) {}
  String ClassName() const override { return u"TComponentLogDescr"; }

  // Subclasses build their name on the fly by overriding the getter.
  virtual String GetLogDescriptionLSDC() const { return fLogDescription; }
  void SetLogDescriptionLSDC(const String& value) { fLogDescription = value; }
  String LogDescriptionLSDC() const { return GetLogDescriptionLSDC(); }

 protected:
  String fLogDescription;
};

}  // namespace zt
