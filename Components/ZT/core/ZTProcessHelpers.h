// The main-thread work a caller chooses by type, and the name under which an
// object appears in log lines. The waits and the termination flag are in
// ZTSysUtils.h, which this header includes.
#pragma once
#include "ZTObject.h"
#include "ZTString.h"
#include "ZTSysUtils.h"
#include "ZTTypes.h"

namespace zt {

// pptProcessMessagesMainThread pumps as ProcessMessagesIfAllowed does;
// pptCheckSynchronizeMainThread runs the main-thread queue without waiting,
// on the main thread only.
void ProcessByType(TProcessProcessType aType);

// The desktop part may install a hook that answers first (and alone reads
// gonAction); a hook that sets aHandled decides the name.
using TGetObjectNameHook = void (*)(const TObject* obj, bool& aHandled, TGetObjectNameOpts aOpts,
                                    String& aResult);
void SetObjectNameHook(TGetObjectNameHook aHook);
TGetObjectNameHook GetObjectNameHook();
String GetObjectNameForLog(const TObject* obj, TGetObjectNameOpts aOpts);

}  // namespace zt
