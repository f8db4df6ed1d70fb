/*
 * Runs the main-thread work a caller picks by type and builds an object's name for log lines. The
 * name comes from the first source that gives one: an installed hook, a log description under
 * gonLogDescr, the component's Name, then the class name.
 */
#include "ZTProcessHelpers.h"

#include <atomic>

#include "ZTClasses.h"
#include "ZTComponent.h"
#include "ZTMainThread.h"

namespace zt {
namespace {

std::atomic<TGetObjectNameHook> gObjectNameHook{nullptr};

}  // namespace

void ProcessByType(TProcessProcessType aType) {
  switch (aType) {
    case pptProcessMessagesMainThread: ProcessMessagesIfAllowed(); break;
    case pptCheckSynchronizeMainThread:
      // Off the main thread this type does nothing.
      if (IsMainThread()) MainThread::CheckSynchronize(0);
      break;
    case pptNone: break;
  }
}

// ------------------------------------------------------------ object names

void SetObjectNameHook(TGetObjectNameHook aHook) { gObjectNameHook.store(aHook); }
TGetObjectNameHook GetObjectNameHook() { return gObjectNameHook.load(); }

String GetObjectNameForLog(const TObject* obj, TGetObjectNameOpts aOpts) {
  if (!obj) return String();
  String text;
  // An Exception from the hook or any accessor makes the name empty.
  try {
    if (auto hook = GetObjectNameHook()) {
      bool handled = false;
      hook(obj, handled, aOpts, text);
      if (handled) return text;
    }
    if (text.empty() && aOpts.Contains(gonLogDescr)) {
      if (auto d = dynamic_cast<const TLogSenderDescr*>(obj)) return d->LogDescriptionLSD;
      if (auto c = dynamic_cast<const TComponentLogDescr*>(obj)) return c->LogDescriptionLSDC();
    }
    // A component's Name is also its only published "Name" property here.
    const auto* comp = dynamic_cast<const TComponent*>(obj);
    if (text.empty() && aOpts.Contains(gonComponent) && comp) text = comp->Name();
    if (text.empty() && aOpts.Contains(gonPropName) && comp) text = comp->Name();
    if (text.empty() && aOpts.Contains(gonClassName)) text = obj->ClassName();
  } catch (const Exception&) {
    return String();
  }
  // A name made of a single NUL character counts as no name.
  if (text.size() == 1 && text[0] == u'\0') text.clear();
  return text;
}

}  // namespace zt
