// One device viewer (TDevForm) per device id, and the object behind the
// framework's device-form message that creates them on demand.
#pragma once
#include <map>
#include <memory>

#include "VCL.ZTDevForm.h"
#include "ZTObject.h"
#include "ZTString.h"

class QWidget;

namespace zt {

class TFormModule : public TObject {
 public:
  // aOwner (may be nullptr) becomes the owner window of the forms; it must
  // outlive the module, which owns the forms.
  explicit TFormModule(QWidget* aOwner = nullptr);
  ~TFormModule() override;
  String ClassName() const override { return u"TFormModule"; }

  // The form of the id; with aCreate a missing one is created (type "T"),
  // given fOnReprint, shown and listed. nullptr when missing.
  TDevForm* FindForm(const String& aDevFormID, bool aCreate);

  // Find or create the form, set its params, print options, reprint device
  // and ESC data, show it. Always true.
  bool SetParsZT(const String& aDevFormID, const String& aReprintDeviceID, const String& aDevFormParams,
                 const String& aDevPrintOptions, const String& aESCData);
  // Bit 1 of aOptions clear: each "<close/>"-ended piece of data becomes an
  // entry (text after the last marker is dropped); set: data is appended
  // as lines. 1, or 0 when there is no form.
  int32_t ShowDataZT(const String& aDevFormID, const String& data, const String& aOptions);
  int32_t GetDevStatusZT(const String& aDevFormID);
  void ClearHistory(const String& aDevFormID);

  int FormCount() const { return static_cast<int>(fFormList.size()); }

  TDevFormReprintEvent fOnReprint;

 private:
  QWidget* fOwner;
  std::map<String, std::unique_ptr<TDevForm>> fFormList;
};

// Receives the device-form message; the module is created on the first one.
class TFormMessageHelper : public TObject {
 public:
  TFormMessageHelper();
  ~TFormMessageHelper() override;
  String ClassName() const override { return u"TFormMessageHelper"; }

  // Runs on the application's thread whichever thread sends; answers what
  // ShowDataZT answers (0 without an application).
  int32_t MsgFormDeviceObj(TObject* Sender, const String& aDevFormID, const String& data, const String& aOptions);

  TFormModule* FormModule() const { return fFormModule.get(); }

 private:
  std::unique_ptr<TFormModule> fFormModule;
};

}  // namespace zt
