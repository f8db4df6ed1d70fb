/*
 * Turns the process's arguments into the cells of a TCommandParams and answers switch, value and
 * parameter queries by scanning those cells. The cells come from /proc/self/cmdline at
 * construction, or from SetCommandLine, SetCmdParams or SetArguments, which replace them all. Cell
 * 0 is always the program, so every search starts at cell 1. IsPrefixCell decides which cells are
 * switches or values; ParseSwitch and ParseValue split them, and FindSwitch and FindValue return
 * the first matching index.
 */
#include "ZTCmdLine.h"

#include <array>
#include <fstream>
#include <iterator>

#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {
namespace {

// SameText compares these, so case is ignored. "?", "h" and "help" are also what IsThereSwitchHelp
// looks for.
const std::array<const char16_t*, 17> kKnownSwitches = {
    u"tray",        u"closewait", u"startwait", u"logfilename", u"logsuffix", u"logcachesize", u"debug",
    u"debugnc",     u"debugstd",  u"nodebug",   u"monitor",     u"formpos",   u"install",      u"uninstall",
    u"?",           u"h",         u"help"};

// The arguments of this process, program first.
std::vector<String> ProcessArguments() {
  // Each argument in this file ends with a NUL. "prog\0-debug\0" gives the cells "prog" and
  // "-debug": the final NUL ends the loop without an empty cell, but an empty argument in the
  // middle stays as an empty cell.
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(f)), {});
  std::vector<String> cells;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    cells.push_back(UTF8ToString(raw.substr(start, end - start)));
    start = end + 1;
  }
  // An unreadable or empty file still yields cell 0, so that the program cell always exists.
  if (cells.empty()) cells.push_back(GetExeFullName());
  return cells;
}

// The name part of a cell after its prefix, up to "=" or ":".
String NamePart(const String& aRest) {
  // "=" is searched first, so it wins over ":". "logsuffix=x" gives "logsuffix", while "c:\dir"
  // gives "c", which is not a known name, so "/c:\dir" stays a plain parameter.
  const size_t eq = aRest.find(u'=');
  const size_t p = eq != String::npos ? eq : aRest.find(u':');
  return aRest.substr(0, p);
}

}  // namespace

bool IsKnownSwitchName(const String& aName) {
  for (const char16_t* n : kKnownSwitches)
    if (SameText(aName, n)) return true;
  return false;
}

TCmdLineZT::TCmdLineZT() : fParamsStrint(std::make_unique<TCommandParams>()) { SetArguments(ProcessArguments()); }

void TCmdLineZT::SetCommandLine(const String& aCommandLine) { fParamsStrint->SetParams(aCommandLine); }

// The current program cell is kept and quoted where needed, so only the parameters after it
// change.
void TCmdLineZT::SetCmdParams(const String& aParams) {
  String program = fParamsStrint->Count() > 0 ? fParamsStrint->GetValue(0) : GetExeFullName();
  SetCommandLine(QuoteIfNeeded(program) + u" " + aParams);
}

void TCmdLineZT::SetArguments(const std::vector<String>& aCells) {
  fParamsStrint->Clear();
  for (const String& c : aCells) fParamsStrint->AddParam(c);
}

bool TCmdLineZT::IsPrefixCell(const String& aCell) const {
  if (aCell.empty()) return false;
  // A lone "-" also counts as a prefix cell, because only its first character is checked.
  if (aCell[0] == u'-') return true;
  return aCell[0] == u'/' && aCell.size() > 1 && IsKnownSwitchName(NamePart(aCell.substr(1)));
}

String TCmdLineZT::ParamStrZT(int Index, bool fIgnorePrefixParams) const {
  if (Index < 0) return u"";
  // Cell 0 is never skipped, so index 0 is always the program. Cells [prog, -debug, file] give
  // "file" for index 1 when prefix cells are ignored, and "-debug" otherwise.
  if (!fIgnorePrefixParams || Index == 0) return Index < fParamsStrint->Count() ? fParamsStrint->GetValue(Index) : u"";
  int n = 0;
  for (int i = 0; i < fParamsStrint->Count(); ++i) {
    const String c = fParamsStrint->GetValue(i);
    if (i > 0 && IsPrefixCell(c)) continue;
    if (n++ == Index) return c;
  }
  return u"";
}

int TCmdLineZT::ParamCountZT(bool fIgnorePrefixParams) const {
  int n = 0;
  // The program cell is not counted: [prog, -debug, file] counts 1 when prefix cells are ignored,
  // 2 otherwise.
  for (int i = 1; i < fParamsStrint->Count(); ++i)
    if (!fIgnorePrefixParams || !IsPrefixCell(fParamsStrint->GetValue(i))) ++n;
  return n;
}

String TCmdLineZT::JoinFrom(int aFrom) const {
  String r;
  for (int i = aFrom; i < fParamsStrint->Count(); ++i) {
    // Every cell after the first is preceded by a space, even an empty one.
    if (!r.empty() || i > aFrom) r += u' ';
    r += QuoteIfNeeded(fParamsStrint->GetValue(i));
  }
  return r;
}

String TCmdLineZT::GetCommandLineParamsOnly() const { return JoinFrom(1); }
String TCmdLineZT::GetCommandLineFull() const { return JoinFrom(0); }

bool TCmdLineZT::ParseSwitch(int aIndex, TCmdPar& aPar) const {
  aPar = {};
  aPar.OriginalValue = fParamsStrint->GetValue(aIndex);
  // Any prefix cell parses as a switch, value cells included. "-a=1" gets the name "a=1", so
  // FindSwitch("a") does not find it.
  if (!IsPrefixCell(aPar.OriginalValue)) return false;
  aPar.CmdName = aPar.OriginalValue.substr(1);
  return true;
}

bool TCmdLineZT::ParseValue(int aIndex, TCmdPar& aPar) const {
  aPar = {};
  aPar.OriginalValue = fParamsStrint->GetValue(aIndex);
  if (!IsPrefixCell(aPar.OriginalValue)) return false;
  const String rest = aPar.OriginalValue.substr(1);
  size_t p = rest.find(u'=');
  if (p == String::npos) p = rest.find(u':');
  if (p == String::npos) return false;
  aPar.CmdName = rest.substr(0, p);
  aPar.CmdValue = rest.substr(p + 1);
  // Quotes are removed only when the cell option dcoOldHasTextQual is absent. So "-logfilename="a
  // b"" gives the value a b.
  if (!fParamsStrint->GetDataCellOpt(aIndex).Contains(dcoOldHasTextQual))
    aPar.CmdValue = UnquoteDoubleQuotes(aPar.CmdValue);
  return true;
}

int TCmdLineZT::FindSwitch(const String& aName) const {
  TCmdPar par;
  for (int i = 1; i < fParamsStrint->Count(); ++i)
    if (ParseSwitch(i, par) && SameText(par.CmdName, aName)) return i;
  return -1;
}

int TCmdLineZT::FindValue(const String& aName, TCmdPar* aPar) const {
  TCmdPar par;
  for (int i = 1; i < fParamsStrint->Count(); ++i) {
    if (ParseValue(i, par) && SameText(par.CmdName, aName)) {
      if (aPar) *aPar = par;
      return i;
    }
  }
  return -1;
}

bool TCmdLineZT::IsThereSwitch(const String& SwitchName) const { return FindSwitch(SwitchName) >= 0; }

bool TCmdLineZT::IsThereSwitchHelp() const {
  return IsThereSwitch(u"?") || IsThereSwitch(u"h") || IsThereSwitch(u"help");
}

bool TCmdLineZT::IsThereSwitchGetNextValue(const String& SwitchName, String& aValue) const {
  aValue.clear();
  const int i = FindSwitch(SwitchName);
  // The next cell is taken as it is, even when it is itself a switch. A switch in the last cell
  // yields false.
  if (i < 0 || i + 1 >= fParamsStrint->Count()) return false;
  aValue = fParamsStrint->GetValue(i + 1);
  return true;
}

bool TCmdLineZT::IsThereValue(const String& ValueName) const { return FindValue(ValueName, nullptr) >= 0; }

bool TCmdLineZT::GetCmdValueEx(const String& ValueName, String& aValue) const {
  TCmdPar par;
  if (FindValue(ValueName, &par) < 0) {
    aValue.clear();
    return false;
  }
  aValue = par.CmdValue;
  return true;
}

String TCmdLineZT::GetCmdValue(const String& ValueName, const String& DefaultValue) const {
  String v;
  return GetCmdValueEx(ValueName, v) ? v : DefaultValue;
}

int TCmdLineZT::GetCmdValueI(const String& ValueName, int DefaultValue) const {
  // A missing value and a value that is not an integer both give DefaultValue.
  return StrToIntDef(GetCmdValue(ValueName, u""), DefaultValue);
}

TCmdLineZT& GlobalCmdLine() {
  static TCmdLineZT instance;
  return instance;
}

int FirstArgumentNotUTF8(int argc, char** argv, std::string& aShown) {
  aShown.clear();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (IsUTF8(a)) continue;
    for (const unsigned char c : a) {
      // One byte 0xE9 becomes the four characters \xe9. Only the first failing argument is
      // described.
      if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
        aShown += static_cast<char>(c);
      } else {
        static const char hex[] = "0123456789abcdef";
        aShown += {'\\', 'x', hex[c >> 4], hex[c & 15]};
      }
    }
    return i;
  }
  return 0;
}

}  // namespace zt
