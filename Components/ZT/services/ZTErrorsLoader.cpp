/*
 * Collects error strings into one list from two embedded resources and two optional files beside
 * the executable, in a fixed order, then installs the whole list in one call. A missing or failing
 * source is skipped silently.
 */
#include "ZTErrorsLoader.h"

#include "Win.ZTWinUtils.h"
#include "ZTErrorsData.h"
#include "ZTFileUtils.h"
#include "ZTSysUtils.h"

namespace zt {
namespace {

// A text that is empty after trimming adds nothing to the list.
void AddTable(TStringList& list, const String& text) {
  if (!Trim(text).empty()) LoadErrorStrings(list, text, false);
}

void AddResource(TStringList& list, const String& name) {
  try {
    String text;
    if (LoadResourceAnsiText(name, text, true, false)) AddTable(list, text);
  } catch (const Exception&) {
  }
}

void AddFile(TStringList& list, const String& file) {
  try {
    if (!FileExists(file)) return;
    String text;
    FileToString(file, text);
    AddTable(list, text);
  } catch (const Exception&) {
  }
}

}  // namespace

void LoadErrorTexts() {
  TStringList list;
  AddResource(list, u"ZTERRORS");
  AddFile(list, GetExeDir() + u"ZTerrors.ini");
  AddResource(list, u"ZTAPPERRORS");
  AddFile(list, GetExeDir() + GetExeNameNoExt() + u".errors.ini");
  InstallErrorStrings(list);
}

}  // namespace zt
