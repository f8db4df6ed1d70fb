// The component root: an object with an owner that frees what it owns when
// it goes, and a name. Owned components are handed to their owner.
#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "ZTObject.h"

namespace zt {

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner) : fOwner(AOwner) {}
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  ~TComponent() override = default;
  String ClassName() const override { return u"TComponent"; }

  TComponent* Owner() const { return fOwner; }
  const String& Name() const { return fName; }
  void SetName(const String& value) { fName = value; }

  // Takes over a component; it is freed with this one.
  template <class T>
  T* InsertComponent(std::unique_ptr<T> c) {
    T* raw = c.get();
    fComponents.push_back(std::move(c));
    return raw;
  }
  int ComponentCount() const { return static_cast<int>(fComponents.size()); }
  TComponent* Components(int index) const { return fComponents.at(static_cast<size_t>(index)).get(); }

 private:
  TComponent* fOwner = nullptr;
  String fName;
  std::vector<std::unique_ptr<TComponent>> fComponents;
};

}  // namespace zt
