/*
 * Returns references to function-local static Czech texts, each built once on first call.
 */
#include "ZTLangTexts.h"

namespace zt {

const String& LangUnknownErrorTemplate() {
  static const String text = u"Neznámá chyba %s";
  return text;
}

const String& LangDoneOK() {
  static const String text = u"Dokončeno OK";
  return text;
}

}  // namespace zt
