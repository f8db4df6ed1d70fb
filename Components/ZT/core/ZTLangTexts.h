// The framework's fixed user-facing texts (Czech), for the life of the process.
#pragma once
#include "ZTString.h"

namespace zt {

// The template of an error without a registered text.
const String& LangUnknownErrorTemplate();  // "Neznámá chyba %s"
// The message of an operation that ended without an error.
const String& LangDoneOK();  // "Dokončeno OK"

}  // namespace zt
