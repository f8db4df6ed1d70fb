/*
 * Builds the text of one syslog message from the fields of TSysLogMsgZT, a header in RFC 5424 or
 * RFC 3164 form followed by the content, and turns it into bytes. EncodeToBytesTrunc keeps the
 * header whole and shortens only the content so the encoded total stays within MaxBytes, adding
 * "..." when they fit. An encoding name from the settings maps to the enum by its position in a
 * name table, and the enum maps to an encoding object.
 */
#include "ZTSysLogMsg.h"

#include <array>

#include "ZTDateTimeUtils.h"
#include "ZTEncoding.h"
#include "ZTSysUtils.h"

namespace zt {
namespace {

// The index of each name is the TSysLogEncoding value it yields, so this order must follow the
// enum.
const std::array<const char16_t*, 6> kEncodingNames = {u"", u"osdefault", u"utf8", u"cp1250", u"unicode", u"8bit"};
const std::array<const char16_t*, 12> kMonths = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                 u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

String Two(int v) {
  String s = IntToStr(v);
  // Pads to two digits for the RFC 3164 clock, e.g. 7 gives "07".
  return s.size() < 2 ? u"0" + s : s;
}

String DashIfEmpty(const String& s) { return s.empty() ? String(u"-") : s; }

}  // namespace

TSysLogEncoding SysLogEncodingFromName(const String& aName, TSysLogEncoding aDefault) {
  for (size_t i = 0; i < kEncodingNames.size(); ++i)
    if (SameText(aName, kEncodingNames[i])) return static_cast<TSysLogEncoding>(i);
  return aDefault;
}

TEncodingPtr SysLogEncodingObject(TSysLogEncoding aSysLogEncoding) {
  switch (aSysLogEncoding) {
    case sleUTF8:
      return TEncoding::UTF8();
    case sleUnicode:
      return TEncoding::Unicode();
    case sle8bit:
      return TEncoding::ASCII();
    case sleCP1250:
    case sleUnknown:
    case sleOSDefault:
    default:
      return GetWin1250Encoding();
  }
}

TSysLogMsgZT::TSysLogMsgZT() : TimeStamp(Now()) {}

String TSysLogMsgZT::BuildHeader() const {
  // PRI is facility * 8 + severity; facility 1 and severity 3 give "<11>".
  const String pri = u"<" + IntToStr(Facility * 8 + Severity) + u">";
  if (Protocol == spRFC5424) {
    String time;
    if (UseUTCFor5424)
      time = DateTimeToStrFmt(dtfXmlUtc, false, TimeIsUTC ? dtdtUtc : dtdtLocal, TimeStamp);
    else
      time = DateTimeToStrFmt(dtfXmlLocDelta, false, dtdtLocal, TimeStamp);
    // Version 1, then each empty field as "-", and a fixed "-" for the structured data.
    return pri + u"1 " + time + u" " + DashIfEmpty(HostName) + u" " + DashIfEmpty(AppName) + u" " +
           DashIfEmpty(ProcID) + u" " + DashIfEmpty(MsgID) + u" - ";
  }
  // With TimeIsUTC the stored time goes through LocalToUTC before it is split into parts.
  const TDateTime t = TimeIsUTC ? LocalToUTC(TimeStamp) : TimeStamp;
  int y, m, d, h, n, s, ms;
  DecodeDateTime(t, y, m, d, h, n, s, ms);
  // A month outside 1 to 12 falls back to "Jan".
  const String month = (m >= 1 && m <= 12) ? kMonths[static_cast<size_t>(m - 1)] : kMonths[0];
  // The day is padded with a blank, not a zero: 5 gives " 5".
  const String day = d < 10 ? u" " + IntToStr(d) : IntToStr(d);
  String head = pri + month + u" " + day + u" " + Two(h) + u":" + Two(n) + u":" + Two(s) + u" " + HostName + u" " +
                AppName;
  if (!ProcID.empty()) head += u"[" + ProcID + u"]";
  return head + u": ";
}

String TSysLogMsgZT::BuildMessage() const { return BuildHeader() + Content; }

TBytes TSysLogMsgZT::EncodeToBytes(const TEncodingPtr& aEncoding) const {
  return TextToBytesEnc(BuildMessage(), aEncoding, false);
}

TBytes TSysLogMsgZT::EncodeToBytesTrunc(const TEncodingPtr& aEncoding) const {
  // MaxBytes of zero or below means no limit.
  if (MaxBytes <= 0) return EncodeToBytes(aEncoding);
  TBytes head = TextToBytesEnc(BuildHeader(), aEncoding, false);
  const int64_t room = static_cast<int64_t>(MaxBytes) - static_cast<int64_t>(head.size());
  // When the header alone reaches the limit, it is returned without any content.
  if (room <= 0) return head;
  auto bytesOf = [&](StringView text) {
    return static_cast<int64_t>(TextToBytesEnc(text, aEncoding, false).size());
  };
  String body;
  if (bytesOf(Content) <= room) {
    body = Content;
  } else {
    // Room for the three dots when they fit at all; the longest prefix that
    // fits the rest is found by halving the range of lengths.
    const int64_t dots = bytesOf(u"...");
    const bool withDots = dots <= room;
    const int64_t limit = withDots ? room - dots : room;
    // lo always fits (zero characters fit any limit); the search ends with hi = lo + 1. Example:
    // room 10, "..." 3 bytes, limit 7, a 20-character ASCII content: lo ends at 7, giving 7
    // characters plus "...", 10 bytes.
    size_t lo = 0, hi = Content.size();
    while (lo + 1 < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (bytesOf(StringView(Content).substr(0, mid)) <= limit)
        lo = mid;
      else
        hi = mid;
    }
    if (bytesOf(StringView(Content).substr(0, hi)) <= limit) lo = hi;
    body = Content.substr(0, lo);
    if (withDots) body += u"...";
  }
  TBytes out = std::move(head);
  TBytes b = TextToBytesEnc(body, aEncoding, false);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TBytes TSysLogMsgZT::EncodeToBytesSysLogEnc(TSysLogEncoding aSysLogEncoding) const {
  return EncodeToBytesTrunc(SysLogEncodingObject(aSysLogEncoding));
}

}  // namespace zt
