/*
 * Sends text to the terminal on the process's output descriptor while keeping Windows-style
 * console state: a one-byte colour attribute, a cursor column and row, a title and a buffer
 * height. That state lives in one lazily created ConsoleState, guarded by a recursive mutex so
 * that writers can call each other. Attributes are kept as Windows colour bits and turned into
 * ANSI escapes only when written. The writers do nothing unless the descriptor is a terminal, so
 * reads on a non-console return defaults.
 */
#include "ZTConsole.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "ZTCompatibility.h"
#include "ZTErrorsData.h"
#include "ZTOSUtils.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {
namespace {

constexpr int kDefaultAttr = 7;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;

struct ConsoleState {
  std::recursive_mutex lock;
  int fd = STDOUT_FILENO;
  bool isConsole = false;
  int widthAtLoad = 80;
  // A terminal's scroll-back cannot be read or set, so the buffer height is
  // tracked here; it starts at the window's height.
  int bufferHeight = 25;
  int attr = kDefaultAttr;
  int column = 0;
  int row = 0;
  String title;
  ConsoleState() {
    struct stat st {};
    // Output counts as a console only when the descriptor is a character device and a tty.
    isConsole = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && ::isatty(fd);
    widthAtLoad = ReadWidth();
    bufferHeight = ReadHeight();
  }
  ~ConsoleState() {
    // Show the cursor again on the way out.
    if (isConsole) Write("\x1b[?25h");
  }
  int ReadWidth() const {
    winsize ws{};
    // 80 columns and 25 rows are returned whenever the size cannot be read or is zero.
    if (isConsole && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
  }
  int ReadHeight() const {
    winsize ws{};
    if (isConsole && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
    return 25;
  }
  void Write(const std::string& s) const {
    const char* p = s.data();
    size_t left = s.size();
    // Partial writes are continued. An error or a zero-byte write drops the rest without any
    // report.
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
};

ConsoleState& Con() {
  static ConsoleState s;
  return s;
}

// Windows colour bits (1 blue, 2 green, 4 red, 8 bright) to ANSI (1 red,
// 2 green, 4 blue).
int AnsiColour(int w) { return ((w & 1) ? 4 : 0) | (w & 2) | ((w & 4) ? 1 : 0); }

// Low nibble is the foreground, high nibble the background. Attr 0x1E: foreground 14 has bit 8,
// giving 90 + AnsiColour(6) = 93; background 1 gives 40 + 4 = 44; the result is ESC[0;93;44m.
std::string AttrEscape(int attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
  return "\x1b[0;" + std::to_string(((fg & 8) ? 90 : 30) + AnsiColour(fg)) + ";" +
         std::to_string(((bg & 8) ? 100 : 40) + AnsiColour(bg)) + "m";
}

void WriteRaw(const String& text) {
  auto& c = Con();
  c.Write(StringToUTF8(text));
  const size_t nl = text.find_last_of(u"\r\n");
  // Column counts UTF-16 units after the last CR or LF. Column 5 followed by "ab\ncd" gives 2;
  // "ab" alone gives 7.
  c.column = nl == String::npos ? c.column + static_cast<int>(text.size()) : static_cast<int>(text.size() - nl - 1);
}

// Reads count hex digits of s starting at from: "1F" gives 31. Text that is too short or holds a
// non-hex digit returns false.
bool HexValue(const String& s, size_t from, size_t count, int& value) {
  if (s.size() < from + count) return false;
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    const Char ch = s[i];
    int d;
    if (ch >= u'0' && ch <= u'9') d = ch - u'0';
    else if (ch >= u'a' && ch <= u'f') d = ch - u'a' + 10;
    else if (ch >= u'A' && ch <= u'F') d = ch - u'A' + 10;
    else return false;
    value = value * 16 + d;
  }
  return true;
}

}  // namespace

bool IsConsoleProgram() { return Con().isConsole; }

// Re-targets output and resets the attribute, the column and both sizes under the lock; the row is
// left as it is.
void SetConsoleOutput(int aFd, bool aIsConsole) {
  auto& c = Con();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  c.fd = aFd;
  c.isConsole = aIsConsole;
  c.attr = kDefaultAttr;
  c.column = 0;
  c.widthAtLoad = c.ReadWidth();
  c.bufferHeight = c.ReadHeight();
}

int GetConsoleTextAttr(int aDefault) { return IsConsoleProgram() ? Con().attr : aDefault; }

void SetConsoleTextAttr(int aAttr) {
  auto& c = Con();
  if (!c.isConsole) return;
  // A negative value resets to 7; others are cut to one byte. On a non-console nothing is stored,
  // which keeps GetConsoleTextAttr at its default.
  c.attr = aAttr < 0 ? kDefaultAttr : (aAttr & 0xFF);
  c.Write(AttrEscape(c.attr));
}

TConsoleCursorPos GetConsoleCursorPos() { return {Con().column, Con().row}; }

void SetConsoleCursorPos(TConsoleCursorPos aPos) {
  auto& c = Con();
  // The escape is 1-based while the stored position is 0-based. No escape is sent when the
  // position is unchanged.
  if (!c.isConsole || (aPos.X == c.column && aPos.Y == c.row)) return;
  c.Write("\x1b[" + std::to_string(aPos.Y + 1) + ";" + std::to_string(aPos.X + 1) + "H");
  c.column = aPos.X;
  c.row = aPos.Y;
}

int GetConsoleWidth() { return Con().ReadWidth(); }

void MergeConsoleAttr(int& aAttr, int aFore, int aBack) {
  // Replaces one nibble only: attr 0x1E with fore 12 gives 0x1C; back 2 then gives 0x2C. A
  // negative argument leaves its nibble alone.
  if (aFore >= 0) aAttr = (aAttr & 0xF0) | (aFore & 0x0F);
  if (aBack >= 0) aAttr = (aAttr & 0x0F) | ((aBack & 0x0F) << 4);
}

int ConsoleAttrFromTextAttrib(TConsoleTextAttrib a) {
  static const int fg14[] = {1, 2, 4, 6, 5, 3, 7, 9, 10, 12, 14, 13, 11, 15};
  static const int fg16[] = {0, 1, 2, 4, 6, 5, 3, 7, 8, 9, 10, 12, 14, 13, 11, 15};
  const int v = static_cast<int>(a);
  if (a == ctxaNotSet) return -1;
  // The first range changes only the foreground of the current attribute. The others build a whole
  // attribute: the foreground on background 0, 0xF or 0x7, or the fixed 0x4F.
  if (v >= ctxaTXA_BLUE && v <= ctxaTXA_WHITE_I) {
    int attr = GetConsoleTextAttr(kDefaultAttr);
    MergeConsoleAttr(attr, fg14[v - ctxaTXA_BLUE], -1);
    return attr;
  }
  if (v >= ctxaTXAB_BLUE && v <= ctxaTXAB_WHITE_I) return fg14[v - ctxaTXAB_BLUE];
  if (v >= ctxaTXAW_BLACK && v <= ctxaTXAW_WHITE_I) return 0xF0 | fg16[v - ctxaTXAW_BLACK];
  if (v >= ctxaTXAG_BLACK && v <= ctxaTXAG_WHITE_I) return 0x70 | fg16[v - ctxaTXAG_BLACK];
  if (a == ctxaTXAR_WHITE_I) return 0x4F;
  return -1;
}

void ConsoleWriteText(const String& aText, int32_t aErrCode, int aAttr, int aColumn) {
  auto& c = Con();
  if (!c.isConsole) return;
  std::lock_guard<std::recursive_mutex> g(c.lock);
  const String text = ReplaceControlCharsUnderscore(aText);
  // An error code that is not excluded and not an info code shows the text in light red. The
  // attribute then restored is the saved one with a yellow foreground, so the text after an error
  // stays yellow.
  const bool isError = aErrCode != 0 && IsErrorCodeNotExcluded(aErrCode) && !IsInfoErrorCode(aErrCode);
  int saved = -1;
  if (aAttr >= 0 || isError) {
    saved = GetConsoleTextAttr(kDefaultAttr);
    if (isError) {
      aAttr = saved;
      MergeConsoleAttr(aAttr, kLightRed, -1);
    }
    SetConsoleTextAttr(aAttr);
  }
  if (aColumn >= 0) SetConsoleCursorPos({aColumn, c.row});
  WriteRaw(text);
  if (isError) MergeConsoleAttr(saved, kYellow, -1);  // F12 cannot be read from a terminal
  if (saved >= 0) SetConsoleTextAttr(saved);
  const int col = std::max(aColumn, 0);
  // A newline is always added, except with compat_zt46 set when the start column plus the text
  // length exactly equals the width read at load.
  if (!compat_zt46 || col + static_cast<int>(text.size()) != c.widthAtLoad) WriteRaw(u"\n");
}

void ConsoleWriteTagged(const String& aText) {
  auto& c = Con();
  if (!c.isConsole) return;
  std::lock_guard<std::recursive_mutex> g(c.lock);
  // Pieces are split at "\". "\a1Fx" sets attr 0x1F and writes "x". "\t" or "\b" plus one hex
  // digit changes only the foreground or the background. "\pC,R;text" moves the cursor to C,R
  // before writing text. Any other piece is written as it is.
  size_t start = 0;
  for (;;) {
    const size_t end = aText.find(u'\\', start);
    const String piece = aText.substr(start, end == String::npos ? String::npos : end - start);
    if (!piece.empty()) {
      const Char k = piece[0];
      int v = 0;
      // A piece starting with a NUL character ends the output.
      if (k == 0) return;
      if ((k == u'a' || k == u'A') && HexValue(piece, 1, 2, v)) {
        SetConsoleTextAttr(v);
        WriteRaw(piece.substr(3));
      } else if ((k == u't' || k == u'T' || k == u'b' || k == u'B') && HexValue(piece, 1, 1, v)) {
        int attr = GetConsoleTextAttr(kDefaultAttr);
        if (k == u't' || k == u'T')
          MergeConsoleAttr(attr, v, -1);
        else
          MergeConsoleAttr(attr, -1, v);
        SetConsoleTextAttr(attr);
        WriteRaw(piece.substr(2));
      } else if (k == u'p' || k == u'P') {
        const size_t semi = piece.find(u';');
        const String pos = piece.substr(1, semi == String::npos ? String::npos : semi - 1);
        const size_t comma = pos.find(u',');
        const int col = StrToIntDef(pos.substr(0, comma), 1);
        const int row = comma == String::npos ? 1 : StrToIntDef(pos.substr(comma + 1), 1);
        // Without a ";" or with a column or row below 1, the position text itself is written
        // instead of moving the cursor.
        if (col >= 1 && row >= 1 && semi != String::npos) {
          SetConsoleCursorPos({col, row});
          WriteRaw(piece.substr(semi + 1));
        } else {
          WriteRaw(pos);
        }
      } else {
        WriteRaw(piece);
      }
    }
    if (end == String::npos) break;
    start = end + 1;
  }
}

void ConsoleWriteLnFlush() {
  auto& c = Con();
  if (!c.isConsole) return;
  std::lock_guard<std::recursive_mutex> g(c.lock);
  WriteRaw(u"\n");
}

void SetConsoleTitleEx(const String& aText, bool aAppendOld) {
  auto& c = Con();
  if (!c.isConsole) return;
  // With aAppendOld, the old title "A" and the new text "B" give "B|A". The stored title is the
  // unescaped text, so later appends build on it.
  String t = aAppendOld ? aText + u"|" + c.title : aText;
  if (t.size() > 150) t.resize(150);
  c.title = t;
  // OSC 0 sets the window title and BEL ends it. Control characters become underscores so that
  // they cannot end the sequence early.
  c.Write("\x1b]0;" + StringToUTF8(ReplaceControlCharsUnderscore(t)) + "\x07");
}

void AdjustConsoleBufferHeight(int aMinHeight, int aMaxHeight) {
  // Windows 10 and later leave the buffer alone unless "zt32f" says otherwise.
  if (IsWin10OrLater() && !compat_zt32f) return;
  auto& c = Con();
  if (!c.isConsole) return;
  std::lock_guard<std::recursive_mutex> g(c.lock);
  // Only the tracked number changes. With a height of 25 and a minimum of 100 it becomes 100; a
  // height of 300 with a maximum of 50 becomes 50. A negative maximum means no cap, and the
  // maximum is not checked when the minimum was applied.
  if (c.bufferHeight < aMinHeight)
    c.bufferHeight = aMinHeight;
  else if (aMaxHeight >= 0 && aMaxHeight < c.bufferHeight)
    c.bufferHeight = aMaxHeight;
}

int GetConsoleBufferHeight() {
  // The tracked value is returned even when output is not a console.
  auto& c = Con();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  return c.bufferHeight;
}

}  // namespace zt
