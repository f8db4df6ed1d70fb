// Console output: colour attributes in the Windows console's bit layout
// (low 4 bits foreground, high 4 bits background) written as ANSI escape
// sequences, the cursor, the width, coloured lines and inline colour codes.
// A terminal cannot report its colours, so the current attribute and the
// cursor column are tracked in-process. In a program whose standard output
// is not a terminal every routine does nothing.
#pragma once
#include <cstdint>

#include "ZTConsts.h"
#include "ZTString.h"

namespace zt {

struct TConsoleCursorPos {
  int X = 0;
  int Y = 0;
};

bool IsConsoleProgram();
// Sends the console output to another descriptor (treated as a terminal
// when aIsConsole); the log tests and redirected programs use it.
void SetConsoleOutput(int aFd, bool aIsConsole);

int GetConsoleTextAttr(int aDefault);
void SetConsoleTextAttr(int aAttr);
TConsoleCursorPos GetConsoleCursorPos();
void SetConsoleCursorPos(TConsoleCursorPos aPos);
int GetConsoleWidth();
void MergeConsoleAttr(int& aAttr, int aFore, int aBack);
int ConsoleAttrFromTextAttrib(TConsoleTextAttrib aTextAttrib);
void ConsoleWriteText(const String& aText, int32_t aErrCode, int aAttr, int aColumn);
void ConsoleWriteTagged(const String& aText);
void ConsoleWriteLnFlush();
void SetConsoleTitleEx(const String& aText, bool aAppendOld);
void AdjustConsoleBufferHeight(int aMinHeight, int aMaxHeight);
// The tracked screen-buffer height (the window's rows at start).
int GetConsoleBufferHeight();

}  // namespace zt
