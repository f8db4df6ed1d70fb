/*
 * Writes log lines to the console. The usable line width is the console's width, and each final
 * line goes out either as tagged text or coloured by the record's attributes and error number.
 */
#include "ZTLog.Provider.Console.h"

#include "ZTConsole.h"

namespace zt {

void TLogProviderConsole::ResetTextLineLen() {
  TLogProviderBase::ResetTextLineLen();
  fLogOutuputOneLineLen.store(GetConsoleWidth());
}

void TLogProviderConsole::WriteLogLine(const TLogData& R, TLogDataRT& T) {
  try {
    const int attr = ConsoleAttrFromTextAttrib(R.LD_TextAttribs);
    // Tagged output is used only with lpcoWriteConEx, no attribute set and error number 0. Any
    // Exception from the console is swallowed.
    if (LogProviderConsoleOpts.load().Contains(lpcoWriteConEx) && R.LD_TextAttribs == ctxaNotSet &&
        R.LD_ErrNr() == 0)
      ConsoleWriteTagged(T.LDRTO_FinalText + u"\r\n");
    else
      ConsoleWriteText(T.LDRTO_FinalText, R.LD_ErrNr(), attr, -1);
  } catch (const Exception&) {
  }
}

}  // namespace zt
