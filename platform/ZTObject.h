// The plain root class: a virtual destructor and a class name, so lists can
// own objects of any kind and log lines can name them.
#pragma once
#include "ZTString.h"

namespace zt {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
  virtual String ClassName() const { return u"TObject"; }
};

}  // namespace zt
