// The framework's view of the process command line: switches ("-name"),
// named values ("-name=value" or "-name:value") and plain parameters. The
// cells are the process's arguments as the system passed them. "/" starts a
// switch only before a known switch name, so absolute paths stay parameters.
#pragma once
#include <memory>
#include <string>

#include "ZTClasses.Text.h"
#include "ZTObject.h"
#include "ZTString.h"

namespace zt {

struct TCmdPar {
  String OriginalValue;
  String CmdName;
  String CmdValue;
};

class TCmdLineZT : public TObject {
 public:
  TCmdLineZT();
  String ClassName() const override { return u"TCmdLineZT"; }

  void SetCommandLine(const String& aCommandLine);
  void SetCmdParams(const String& aParams);
  // The cells as given, program first (no further splitting).
  void SetArguments(const std::vector<String>& aCells);

  String ParamStrZT(int Index, bool fIgnorePrefixParams = false) const;
  int ParamCountZT(bool fIgnorePrefixParams = false) const;
  String GetCommandLineParamsOnly() const;
  String GetCommandLineFull() const;

  bool IsThereSwitch(const String& SwitchName) const;
  bool IsThereSwitchHelp() const;
  bool IsThereSwitchGetNextValue(const String& SwitchName, String& aValue) const;
  bool IsThereValue(const String& ValueName) const;
  bool GetCmdValueEx(const String& ValueName, String& aValue) const;
  String GetCmdValue(const String& ValueName, const String& DefaultValue) const;
  int GetCmdValueI(const String& ValueName, int DefaultValue) const;

  // Whether a cell is a switch or value cell (and not a plain parameter).
  bool IsPrefixCell(const String& aCell) const;

 private:
  bool ParseSwitch(int aIndex, TCmdPar& aPar) const;
  bool ParseValue(int aIndex, TCmdPar& aPar) const;
  int FindSwitch(const String& aName) const;
  int FindValue(const String& aName, TCmdPar* aPar) const;
  String JoinFrom(int aFrom) const;

  std::unique_ptr<TCommandParams> fParamsStrint;
};

// Names after which "/" counts as a switch prefix.
bool IsKnownSwitchName(const String& aName);

// The place (1-based) of the first argument that taking it as text would
// change, because its bytes are not UTF-8; 0 when there is none. aShown: that
// argument with every byte outside printable ASCII (and \ and ") as \xHH.
int FirstArgumentNotUTF8(int argc, char** argv, std::string& aShown);

// The process-wide instance, created on first use from the process's
// arguments.
TCmdLineZT& GlobalCmdLine();

}  // namespace zt
