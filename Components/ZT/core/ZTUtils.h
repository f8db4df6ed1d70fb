// Small value helpers of the framework core: port numbers and "host:port"
// texts, new GUID texts, EAN-8/EAN-13 check digits, a number-or-percentage
// reader, the framework's one text-match routine and line-wise word wrap.
#pragma once
#include <cstdint>

#include "ZTString.h"
#include "ZTStringList.h"
#include "ZTTypes.h"

namespace zt {

// Ports and hosts.
bool IsValidPortNumber(int64_t value);  // 1 to 65535
// "http" with 80 or "https" with 443; the scheme is the text before "://".
bool IsDefaultPortForScheme(StringView aUri, int64_t aPort);
// True and the port when text is a valid port; else False and aDefault.
bool TextToPortDef(StringView text, int& port, int aDefault);
// "a.b.c.d[:port]": True only when both the IPv4 host and the port are valid;
// an invalid host gives aDefHost, an invalid port aDefPort.
bool SplitHostPort(StringView text, StringView aDefHost, int aDefPort, String& host, int& port,
                   bool aDefPortIfEmpty);

// GUID flags: 1 without braces, 2 lower case, 4 without "-".
constexpr int ngfNoBraces = 1;
constexpr int ngfLowerCase = 2;
constexpr int ngfNoDashes = 4;
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as modified by aFlags; empty when
// no random bytes are available.
String NewGuidText(int aFlags = 0);

// EAN kinds.
constexpr int eanAny = 0;
constexpr int ean8 = 1;
constexpr int ean13 = 2;
// Sets the check digit of a 7/8- or 12/13-character code (a missing check
// character is appended); True when it already was right.
bool EanCheckDigit(String& code);
bool EanNormalizeNumber(String& code, bool aSetCheck, bool aForce13, bool aAllowShort8);
void EanPrepareCode(String& code, int aKind);
int EanKindFromText(StringView text, int aDefault);

// "50%" gives aOffset + aBase * 50 / 100 (rounded, ties to even); "7" gives 7
// unless aForcePercent.
bool ParseValueOrPercent(StringView text, int& value, int aBase, int aOffset, bool aForcePercent);

// Text matching; type and flag values as in ZTSearchOptions.h.
bool TextMatchByMode(StringView aPattern, StringView aText, uint8_t aType, uint8_t aFlags);
bool TextMatchBySearchType(StringView aPattern, StringView aText, TTextSearchSimple aSearchType);
// The mode as option words ("regex,ic", "search.option,not").
bool TextMatchByModeText(StringView aPattern, StringView aText, StringView aModeText);
// aAll: every non-empty line of aPatterns matches (True for none); otherwise
// some non-empty line matches (False for none).
bool TextMatchList(StringView aText, const TStringList& aPatterns, bool aAll, TTextSearchSimple aSearchType);

// Word-wraps each aBreak-separated line of text at aMaxCol, breaking after
// one of aBreakChars, and joins the lines with aBreak again.
String WrapTextLines(StringView text, StringView aBreak, StringView aBreakChars, int aMaxCol);

}  // namespace zt
