/*
 * Provides the platform's string, integer, path, date-time and clock routines over UTF-16 strings.
 * Pos, Copy, Delete and Insert count positions from 1. A date-time is a day count from 1899-12-30
 * with the time of day as the fraction; the civil-calendar helpers convert day counts relative to
 * 1970-01-01 into year, month and day, and kEpochOffset moves between the two origins. Local and
 * UTC conversions go through the C library's tm, and file routines pass UTF-8 paths to the system
 * calls.
 */
#include "ZTRunTime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <thread>

namespace zt {

namespace {
// Control characters count as blanks too, so Trim removes tabs and line breaks.
bool IsBlank(Char c) { return c <= u' '; }
std::string Path8(StringView s) { return StringToUTF8(s); }

// Normalises compare results to -1, 0 or 1.
int Cmp(StringView a, StringView b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

String Trim(StringView s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return String(s.substr(b, e - b));
}
String TrimLeft(StringView s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return String(s.substr(b));
}
String TrimRight(StringView s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return String(s.substr(0, e));
}

String UpperCase(StringView s) { return UpCaseAscii(s); }
String LowerCase(StringView s) { return LowCaseAscii(s); }
String AnsiUpperCase(StringView s) { return UpCase(s); }
String AnsiLowerCase(StringView s) { return LowCase(s); }

int CompareStr(StringView a, StringView b) { return Cmp(a, b); }
int CompareText(StringView a, StringView b) { return Cmp(UpCaseAscii(a), UpCaseAscii(b)); }
int AnsiCompareStr(StringView a, StringView b) { return Cmp(a, b); }
int AnsiCompareText(StringView a, StringView b) { return Cmp(UpCase(a), UpCase(b)); }
bool SameStr(StringView a, StringView b) { return a == b; }
// Texts of different lengths are unequal without a comparison.
bool SameText(StringView a, StringView b) { return a.size() == b.size() && CompareText(a, b) == 0; }
bool AnsiSameText(StringView a, StringView b) { return a.size() == b.size() && AnsiCompareText(a, b) == 0; }
bool StartsText(StringView sub, StringView s) {
  return sub.size() <= s.size() && AnsiSameText(s.substr(0, sub.size()), sub);
}
bool EndsText(StringView sub, StringView s) {
  return sub.size() <= s.size() && AnsiSameText(s.substr(s.size() - sub.size()), sub);
}
bool StartsStr(StringView sub, StringView s) { return s.substr(0, sub.size()) == sub; }
bool EndsStr(StringView sub, StringView s) {
  return sub.size() <= s.size() && s.substr(s.size() - sub.size()) == sub;
}
// An empty sub is always found.
bool ContainsText(StringView s, StringView sub) { return UpCase(s).find(UpCase(sub)) != String::npos; }

int Pos(StringView sub, StringView s, int offset) {
  // Returns a 1-based index or 0: Pos("lo", "hello", 1) finds index 3 and returns 4. An offset
  // past the end gives 0.
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  auto p = s.find(sub, static_cast<size_t>(offset - 1));
  return p == StringView::npos ? 0 : static_cast<int>(p) + 1;
}

String Copy(StringView s, int index, int count) {
  // A count running past the end is cut by substr: Copy("abc", 2, 10) gives "bc".
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<size_t>(index) > s.size()) return String();
  return String(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

void Delete(String& s, int index, int count) {
  // A count past the end erases to the end of the text.
  if (index < 1 || count <= 0 || static_cast<size_t>(index) > s.size()) return;
  s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(StringView sub, String& s, int index) {
  if (index < 1) index = 1;
  // An index past the end appends.
  size_t at = std::min(static_cast<size_t>(index - 1), s.size());
  s.insert(at, sub);
}

String StringOfChar(Char c, int count) { return count > 0 ? String(static_cast<size_t>(count), c) : String(); }

// Matches are searched in the upper-cased copy when ignoring case, but the pieces between them are
// cut from the original text, so unmatched text keeps its case: ("aXbx", "x", "-", true) gives
// "a-b-".
String StringReplaceAll(StringView s, StringView from, StringView to, bool ignoreCase) {
  if (from.empty()) return String(s);
  String hay = ignoreCase ? UpCase(s) : String(s);
  String needle = ignoreCase ? UpCase(from) : String(from);
  String r;
  size_t i = 0;
  while (true) {
    size_t p = hay.find(needle, i);
    if (p == String::npos) break;
    r.append(s.substr(i, p - i));
    r.append(to);
    // Searching resumes after the match, so matches never overlap: "aa" in "aaa" is replaced once.
    i = p + needle.size();
  }
  r.append(s.substr(i));
  return r;
}

String IntToStr(int64_t v) { return UTF8ToString(std::to_string(v)); }
String UIntToStr(uint64_t v) { return UTF8ToString(std::to_string(v)); }

String IntToHex(uint64_t v, int digits) {
  static const char* hex = "0123456789ABCDEF";
  String r;
  // At least one digit is written; digits pads but never cuts: IntToHex(255, 4) gives "00FF".
  do {
    r.insert(r.begin(), static_cast<Char>(hex[v & 15]));
    v >>= 4;
  } while (v);
  while (static_cast<int>(r.size()) < digits) r.insert(r.begin(), u'0');
  return r;
}

bool TryStrToInt64(StringView s, int64_t& v) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == u' ') ++i;
  bool neg = false;
  if (i < n && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  int base = 10;
  if (i < n && s[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return false;
  uint64_t acc = 0;
  // A negative number may reach 2^63, so "-9223372036854775808" is accepted.
  const uint64_t limit = neg ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  for (; i < n; ++i) {
    Char c = s[i];
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return false;
    // Checked before multiplying so the accumulator cannot wrap; hex text may take up to 16
    // digits.
    if (acc > (0xFFFFFFFFFFFFFFFFull - d) / base) return false;
    acc = acc * base + d;
    // Hexadecimal texts may give the full 64-bit pattern, as the platform allows.
    if (base == 10 && acc > limit) return false;
  }
  // Unsigned negation: "$FFFFFFFFFFFFFFFF" gives -1 and 2^63 with a minus sign gives INT64_MIN.
  v = neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
  return true;
}

bool TryStrToInt(StringView s, int32_t& v) {
  int64_t w;
  if (!TryStrToInt64(s, w)) return false;
  // Any "$", "x" or "X" makes the text hex, and a value up to 0xFFFFFFFF is taken as a 32-bit
  // pattern: "$FFFFFFFF" gives -1.
  bool hex = s.find(u'$') != StringView::npos || s.find(u'x') != StringView::npos || s.find(u'X') != StringView::npos;
  if (hex && w >= 0 && w <= 0xFFFFFFFFll) {
    v = static_cast<int32_t>(static_cast<uint32_t>(w));
    return true;
  }
  if (w < INT32_MIN || w > INT32_MAX) return false;
  v = static_cast<int32_t>(w);
  return true;
}

int32_t StrToInt(StringView s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError(u"'" + String(s) + u"' is not a valid integer value");
  return v;
}
int64_t StrToInt64(StringView s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError(u"'" + String(s) + u"' is not a valid integer value");
  return v;
}
int32_t StrToIntDef(StringView s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}
int64_t StrToInt64Def(StringView s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

String BoolToStr(bool b, bool useBoolStrs) {
  if (useBoolStrs) return b ? u"True" : u"False";
  // Without the bool strings, true is written as "-1".
  return b ? u"-1" : u"0";
}

String QuotedStr(StringView s) { return AnsiQuotedStr(s, u'\''); }

// Each quote inside is doubled: it's becomes 'it''s'.
String AnsiQuotedStr(StringView s, Char quote) {
  String r(1, quote);
  for (Char c : s) {
    r += c;
    if (c == quote) r += c;
  }
  r += quote;
  return r;
}

// Reading stops at the first lone closing quote and drops the rest: 'a''b'c gives a'b.
String AnsiDequotedStr(StringView s, Char quote) {
  if (s.empty() || s[0] != quote) return String(s);
  String r;
  size_t i = 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        r += quote;
        i += 2;
        continue;
      }
      return r;
    }
    r += s[i++];
  }
  return String(s);  // no closing quote: the text stays as it was
}

String IncludeTrailingPathDelimiter(StringView s) {
  String r(s);
  // An empty text becomes a lone delimiter.
  if (r.empty() || r.back() != PathDelim) r += PathDelim;
  return r;
}
String ExcludeTrailingPathDelimiter(StringView s) {
  String r(s);
  // A lone root delimiter is kept.
  if (r.size() > 1 && r.back() == PathDelim) r.pop_back();
  return r;
}
String ExtractFilePath(StringView s) {
  auto p = s.rfind(PathDelim);
  return p == StringView::npos ? String() : String(s.substr(0, p + 1));
}
String ExtractFileDir(StringView s) {
  auto p = s.rfind(PathDelim);
  if (p == StringView::npos) return String();
  if (p == 0) return u"/";
  return String(s.substr(0, p));
}
String ExtractFileName(StringView s) {
  auto p = s.rfind(PathDelim);
  return String(p == StringView::npos ? s : s.substr(p + 1));
}
String ExtractFileExt(StringView s) {
  // The dot must come after the last '/': "dir.d/file" has no extension, and "a.tar.gz" gives
  // ".gz".
  auto p = s.find_last_of(u"./");
  if (p == StringView::npos || s[p] != u'.') return String();
  return String(s.substr(p));
}
String ChangeFileExt(StringView s, StringView ext) {
  auto p = s.find_last_of(u"./");
  // Without an extension, ext is appended.
  if (p == StringView::npos || s[p] != u'.') return String(s) + String(ext);
  return String(s.substr(0, p)) + String(ext);
}
bool FileExists(StringView path) {
  struct stat st;
  return !path.empty() && ::stat(Path8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
bool DirectoryExists(StringView path) {
  struct stat st;
  return !path.empty() && ::stat(Path8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool ForceDirectories(StringView path) {
  if (path.empty()) return false;
  std::error_code ec;
  // The error is ignored; success is judged by whether the directory exists afterwards, so a path
  // that already existed succeeds.
  std::filesystem::create_directories(std::filesystem::path(Path8(ExcludeTrailingPathDelimiter(path))), ec);
  return DirectoryExists(path);
}
bool DeleteFile(StringView path) { return ::unlink(Path8(path).c_str()) == 0; }
bool RenameFile(StringView from, StringView to) {
  // The platform's rename never replaces an existing target.
  if (FileExists(to) || DirectoryExists(to)) return false;
  return ::rename(Path8(from).c_str(), Path8(to).c_str()) == 0;
}
String GetCurrentDir() {
  std::error_code ec;
  // On failure current_path gives an empty path, so the result is empty.
  return UTF8ToString(std::filesystem::current_path(ec).string());
}

// Days from civil (proleptic Gregorian), relative to 1899-12-30.
namespace {
// Returns days relative to 1970-01-01; the year is shifted to start in March so the leap day ends
// it, and 400-year eras have 146097 days. Tracing 1970-01-01: y=1969, era=4, yoe=369, doy=306,
// doe=135080, and 584388 + 135080 - 719468 gives 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
// Reverses DaysFromCivil, so z must also be relative to 1970-01-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}
const int64_t kEpochOffset = 25569;  // 1970-01-01 as a day count

// Milliseconds since 1899-12-30 of a day count, rounded to the millisecond
// as the platform's decoding does; negative days carry the time as a
// positive fraction.
int64_t ToMs(TDateTime dt) {
  // Outside years 1..9999 (or not a number) there is no date to decode.
  if (!std::isfinite(dt) || dt < -693594.0 || dt > 2958466.0) dt = 0;
  double days = std::floor(dt);
  double frac = std::fabs(dt - days);
  // Negative values truncate the day toward zero and keep the time as a positive fraction: -1.25
  // gives day -1 with 0.25 of a day, about 21600000 ms.
  if (dt < 0) {
    days = std::ceil(dt);
    frac = std::fabs(dt - days);
  }
  // Rounding can reach a whole day, which carries into the next day: 0.9999999999 decodes as the
  // following midnight.
  int64_t ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  return static_cast<int64_t>(days) * 86400000LL + (dt < 0 ? -ms : ms);
}
}  // namespace

bool IsLeapYear(int y) { return (y % 4 == 0) && (y % 100 != 0 || y % 400 == 0); }
int DaysInMonth(int y, int m) {
  static const int dm[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && IsLeapYear(y) ? 29 : dm[m - 1];
}

bool TryEncodeDate(int y, int m, int d, TDateTime& dt) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  dt = static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + kEpochOffset);
  return true;
}
bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& t) {
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
  // The time as a fraction of the day: 12:00 gives 0.5.
  t = (h * 3600000.0 + n * 60000.0 + s * 1000.0 + ms) / 86400000.0;
  return true;
}
TDateTime EncodeDate(int y, int m, int d) {
  TDateTime dt;
  if (!TryEncodeDate(y, m, d, dt)) throw EConvertError(u"Invalid argument to date encode");
  return dt;
}
TDateTime EncodeTime(int h, int n, int s, int ms) {
  TDateTime t;
  if (!TryEncodeTime(h, n, s, ms, t)) throw EConvertError(u"Invalid argument to time encode");
  return t;
}
TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms) {
  TDateTime dt = EncodeDate(y, m, d);
  TDateTime t = EncodeTime(h, n, s, ms);
  // Before the origin the time is subtracted: 1899-12-29 06:00 gives -1.25.
  return dt >= 0 ? dt + t : dt - t;
}
void DecodeDateTime(TDateTime dt, int& y, int& m, int& d, int& h, int& n, int& s, int& ms) {
  int64_t total = ToMs(dt);
  // Division truncates toward zero to match ToMs, and the remainder's sign is dropped: -1.25 gives
  // day -1 (1899-12-29) and 6 hours.
  int64_t days = total / 86400000LL;
  int64_t rest = total % 86400000LL;
  if (rest < 0) rest = -rest;
  CivilFromDays(days - kEpochOffset, y, m, d);
  h = static_cast<int>(rest / 3600000);
  n = static_cast<int>(rest / 60000 % 60);
  s = static_cast<int>(rest / 1000 % 60);
  ms = static_cast<int>(rest % 1000);
}
void DecodeDate(TDateTime dt, int& y, int& m, int& d) {
  int h, n, s, ms;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);
}
void DecodeTime(TDateTime dt, int& h, int& n, int& s, int& ms) {
  int y, m, d;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);
}
int DayOfWeek(TDateTime dt) {
  int64_t days = static_cast<int64_t>(std::floor(dt));
  // 1899-12-30 was a Saturday (7).
  int64_t r = ((days % 7) + 7 + 6) % 7;
  return static_cast<int>(r) + 1;
}
// Both truncate toward zero, so TimeOf(-1.25) is 0.25.
TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }
TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

TDateTime UnixToDateTime(int64_t secs) { return kEpochOffset + static_cast<double>(secs) / 86400.0; }
int64_t DateTimeToUnix(TDateTime dt) {
  // Rounded to the nearest second.
  return static_cast<int64_t>(std::llround((dt - kEpochOffset) * 86400.0));
}

namespace {
TDateTime FromTm(const std::tm& tm, int ms) {
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec > 59 ? 59 : tm.tm_sec, ms);
}
void ToTm(TDateTime dt, std::tm& tm, int& ms) {
  int y, m, d, h, n, s;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);
  tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = n;
  tm.tm_sec = s;
}
}  // namespace

TDateTime NowUTC() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return kEpochOffset + static_cast<double>(ms) / 86400000.0;
}

TDateTime Now() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Whole seconds go through localtime_r and the milliseconds are carried over separately.
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return FromTm(tm, static_cast<int>(ms % 1000));
}

namespace {
bool InDateRange(TDateTime dt) { return std::isfinite(dt) && dt >= -693593.0 && dt < 2958466.0; }
}  // namespace

TDateTime LocalToUTC(TDateTime local) {
  if (!InDateRange(local)) return local;
  std::tm tm{};
  int ms;
  ToTm(local, tm, ms);
  // -1 lets mktime decide whether daylight saving applies.
  tm.tm_isdst = -1;
  // errno is cleared so a result of -1, one second before 1970, can be told apart from a failure.
  errno = 0;
  std::time_t t = mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return local;
  // tm holds whole seconds, so the milliseconds are added back.
  return UnixToDateTime(static_cast<int64_t>(t)) + ms / 86400000.0;
}

TDateTime UTCToLocal(TDateTime utc) {
  if (!InDateRange(utc)) return utc;
  std::tm tm{};
  int ms;
  ToTm(utc, tm, ms);
  // timegm reads the fields as UTC, and localtime_r then gives the local fields.
  std::time_t t = timegm(&tm);
  std::tm lt{};
  if (!localtime_r(&t, &lt)) return utc;
  TDateTime r;
  TDateTime d, tt;
  if (!TryEncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, d) ||
      !TryEncodeTime(lt.tm_hour, lt.tm_min, lt.tm_sec > 59 ? 59 : lt.tm_sec, ms, tt))
    return utc;
  // Uses the same sign rule as EncodeDateTime.
  r = d >= 0 ? d + tt : d - tt;
  return r;
}

uint64_t GetTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Monotonic clock, so changes to the wall clock do not affect it.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}
// Truncated to 32 bits, so it wraps about every 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }
void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace zt
