// The platform's run-time routines that the system's units call everywhere:
// trimming, case, comparing, 1-based positions, integer texts, quoting,
// file names and the day-count date-time. Positions are 1-based where the
// platform's routines are.
#pragma once
#include <cstdint>
#include <optional>

#include "ZTException.h"
#include "ZTString.h"

namespace zt {

// Trimming removes characters up to and including the blank.
String Trim(StringView s);
String TrimLeft(StringView s);
String TrimRight(StringView s);

String UpperCase(StringView s);       // ASCII letters only
String LowerCase(StringView s);
String AnsiUpperCase(StringView s);   // every letter, through the case table
String AnsiLowerCase(StringView s);

int CompareStr(StringView a, StringView b);       // ordinal
int CompareText(StringView a, StringView b);      // ASCII case folded
int AnsiCompareStr(StringView a, StringView b);   // ordinal
int AnsiCompareText(StringView a, StringView b);  // table case folded
bool SameStr(StringView a, StringView b);
bool SameText(StringView a, StringView b);
bool AnsiSameText(StringView a, StringView b);
bool StartsText(StringView sub, StringView s);    // table case folded
bool EndsText(StringView sub, StringView s);
bool StartsStr(StringView sub, StringView s);
bool EndsStr(StringView sub, StringView s);
bool ContainsText(StringView s, StringView sub);

// 1-based position of sub in s from offset, 0 when absent or sub empty.
int Pos(StringView sub, StringView s, int offset = 1);
// Copy of count characters from 1-based index, clamped to the text.
String Copy(StringView s, int index, int count = 0x7FFFFFFF);
void Delete(String& s, int index, int count);
void Insert(StringView sub, String& s, int index);
String StringOfChar(Char c, int count);
String StringReplaceAll(StringView s, StringView from, StringView to, bool ignoreCase = false);

String IntToStr(int64_t v);
String UIntToStr(uint64_t v);
String IntToHex(uint64_t v, int digits);
// Integer texts as the platform reads them: optional blanks, sign, decimal,
// "$" or "0x" hexadecimal; nothing may follow.
bool TryStrToInt(StringView s, int32_t& v);
bool TryStrToInt64(StringView s, int64_t& v);
int32_t StrToInt(StringView s);  // EConvertError
int64_t StrToInt64(StringView s);
int32_t StrToIntDef(StringView s, int32_t def);
int64_t StrToInt64Def(StringView s, int64_t def);
String BoolToStr(bool b, bool useBoolStrs = false);  // "True"/"False" or "-1"/"0"

String QuotedStr(StringView s);                       // '...' with '' inside
String AnsiQuotedStr(StringView s, Char quote);
// Removes the quotes when s starts with `quote`; else s unchanged.
String AnsiDequotedStr(StringView s, Char quote);

// File names: "/" is the separator here; folders end with "/".
constexpr Char PathDelim = u'/';
String IncludeTrailingPathDelimiter(StringView s);
String ExcludeTrailingPathDelimiter(StringView s);
String ExtractFilePath(StringView s);   // with the trailing "/"
String ExtractFileDir(StringView s);    // without it
String ExtractFileName(StringView s);
String ExtractFileExt(StringView s);    // with the dot
String ChangeFileExt(StringView s, StringView ext);
bool FileExists(StringView path);
bool DirectoryExists(StringView path);
bool ForceDirectories(StringView path);
bool DeleteFile(StringView path);
bool RenameFile(StringView from, StringView to);
String GetCurrentDir();

// Day-count date-time (days since 1899-12-30).
bool TryEncodeDate(int y, int m, int d, TDateTime& dt);
bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& t);
TDateTime EncodeDate(int y, int m, int d);  // EConvertError
TDateTime EncodeTime(int h, int n, int s, int ms);
TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms);
void DecodeDate(TDateTime dt, int& y, int& m, int& d);
void DecodeTime(TDateTime dt, int& h, int& n, int& s, int& ms);
void DecodeDateTime(TDateTime dt, int& y, int& m, int& d, int& h, int& n, int& s, int& ms);
int DayOfWeek(TDateTime dt);  // 1 = Sunday ... 7 = Saturday
bool IsLeapYear(int y);
int DaysInMonth(int y, int m);
TDateTime Now();      // local time
TDateTime NowUTC();
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
// Unix seconds <-> day count (UTC both sides).
TDateTime UnixToDateTime(int64_t secs);
int64_t DateTimeToUnix(TDateTime dt);
// Local <-> UTC through the C library (mktime with tm_isdst = -1 for local).
TDateTime LocalToUTC(TDateTime local);
TDateTime UTCToLocal(TDateTime utc);

// Milliseconds of a steady clock.
uint64_t GetTickCount64();
uint32_t GetTickCount();
void Sleep(uint32_t ms);

}  // namespace zt
