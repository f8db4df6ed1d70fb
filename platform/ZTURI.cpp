/*
 * Parses URI texts of the form scheme "://" authority path query fragment into a TURI record and
 * composes them back. Parse works left to right: it rejects control characters and blanks, splits
 * off the scheme at the first "://", cuts the authority at the first "/", "?" or "#", then user
 * and password, bracketed IPv6 or plain host, and port; finally it splits fragment, query and
 * path. Query parameters are kept split in Params, and Query and ToString join them again. IPv6
 * checks rely on inet_pton and inet_ntop.
 */
#include "ZTURI.h"

#include <arpa/inet.h>

#include "ZTRunTime.h"

namespace zt {

namespace {

bool IsUnreserved(Char c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

// Characters a host name may hold besides letters and digits (RFC 3986
// reg-name: unreserved, percent-encoded and sub-delims); non-ASCII names
// are let through.
bool IsHostChar(Char c) {
  // Every character from U+0080 up passes without further checks.
  if (c >= 0x80) return true;
  if (IsUnreserved(c)) return true;
  return String(u"%!$&'()*+,;=").find(c) != String::npos;
}

bool IsSchemeText(StringView s) {
  if (s.empty()) return false;
  auto alpha = [](Char c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  if (!alpha(s[0])) return false;
  for (Char c : s)
    if (!alpha(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return false;
  return true;
}

[[noreturn]] void Malformed(StringView text) {
  throw ENetURIException(u"Malformed URI: " + String(text));
}

}  // namespace

bool IsIPv6Text(StringView Text) {
  // Texts that are empty or longer than 45 characters are rejected before conversion.
  if (Text.empty() || Text.size() > 45) return false;
  for (Char c : Text)
    if (c >= 0x80) return false;
  in6_addr a{};
  return inet_pton(AF_INET6, U8(Text).c_str(), &a) == 1;
}

String CanonicalIPv6(StringView Text) {
  if (!IsIPv6Text(Text)) return String();
  in6_addr a{};
  // Cannot fail here, since IsIPv6Text has just accepted the same text.
  inet_pton(AF_INET6, U8(Text).c_str(), &a);
  char buf[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, &a, buf, sizeof buf)) return String();
  // inet_ntop writes the compressed lower-case form, so "2001:DB8:0:0:0:0:0:1" gives
  // "2001:db8::1".
  return S(buf);
}

TURI TURI::Parse(StringView Text) {
  TURI uri;
  for (Char c : Text)
    if (c <= u' ' || c == 0x7F) Malformed(Text);
  size_t sep = Text.find(u"://");
  if (sep == StringView::npos || !IsSchemeText(Text.substr(0, sep))) Malformed(Text);
  uri.Scheme = String(Text.substr(0, sep));
  StringView rest = Text.substr(sep + 3);

  size_t authEnd = rest.find_first_of(u"/?#");
  StringView authority = rest.substr(0, authEnd);
  rest = authEnd == StringView::npos ? StringView() : rest.substr(authEnd);

  // The last "@" ends the user part, and the first ":" before it splits off the password, so
  // "u:p:q@h" gives user "u" and password "p:q".
  size_t at = authority.rfind(u'@');
  if (at != StringView::npos) {
    StringView user = authority.substr(0, at);
    size_t colon = user.find(u':');
    uri.Username = String(user.substr(0, colon));
    if (colon != StringView::npos) uri.Password = String(user.substr(colon + 1));
    authority = authority.substr(at + 1);
  }

  StringView portText;
  bool hasPort = false;
  if (!authority.empty() && authority[0] == u'[') {
    size_t close = authority.find(u']');
    if (close == StringView::npos) Malformed(Text);
    StringView address = authority.substr(1, close - 1);
    if (!IsIPv6Text(address)) Malformed(Text);
    uri.Host = String(address);
    StringView after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != u':') Malformed(Text);
      portText = after.substr(1);
      hasPort = true;
    }
  } else {
    // The first colon starts the port, so an unbracketed IPv6 address fails the host or port
    // check.
    size_t colon = authority.find(u':');
    uri.Host = String(authority.substr(0, colon));
    if (colon != StringView::npos) {
      portText = authority.substr(colon + 1);
      hasPort = true;
    }
    for (Char c : uri.Host)
      if (!IsHostChar(c)) Malformed(Text);
  }
  // "host:" with nothing after the colon leaves Port at -1.
  if (hasPort && !portText.empty()) {
    // Nine digits at most keep the value within int32_t: 999999999 is the largest.
    if (portText.size() > 9) Malformed(Text);
    int32_t port = 0;
    for (Char c : portText) {
      if (c < u'0' || c > u'9') Malformed(Text);
      port = port * 10 + (c - u'0');
    }
    uri.Port = port;
  }

  // The fragment is cut first, so a "?" inside it stays in the fragment.
  size_t hash = rest.find(u'#');
  if (hash != StringView::npos) {
    uri.Fragment = String(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t question = rest.find(u'?');
  if (question != StringView::npos) {
    uri.SetQuery(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  uri.Path = String(rest);
  return uri;
}

String TURI::Query() const {
  String q;
  for (size_t i = 0; i < Params.size(); ++i) {
    if (i > 0) q += u'&';
    q += Params[i].Name;
    // An empty value drops the "=", so a parsed "a=" composes back as "a".
    if (!Params[i].Value.empty()) q += u"=" + Params[i].Value;
  }
  return q;
}

void TURI::SetQuery(StringView Query) {
  Params.clear();
  size_t start = 0;
  while (start <= Query.size()) {
    size_t amp = Query.find(u'&', start);
    StringView piece = Query.substr(start, amp == StringView::npos ? StringView::npos : amp - start);
    // Empty pieces are skipped, so "a&&b" gives two parameters and an empty query gives none.
    if (!piece.empty()) {
      size_t eq = piece.find(u'=');
      if (eq == StringView::npos) Params.push_back({String(piece), String()});
      else Params.push_back({String(piece.substr(0, eq)), String(piece.substr(eq + 1))});
    }
    if (amp == StringView::npos) break;
    start = amp + 1;
  }
}

String TURI::ToString() const {
  String s = Scheme + u"://";
  if (!Username.empty() || !Password.empty()) {
    s += Username;
    if (!Password.empty()) s += u":" + Password;
    s += u"@";
  }
  // Any host containing ":" is taken as IPv6 and wrapped in brackets again.
  s += Host.find(u':') != String::npos ? u"[" + Host + u"]" : Host;
  if (Port >= 0) s += u":" + IntToStr(Port);
  s += Path;
  if (!Params.empty()) s += u"?" + Query();
  if (!Fragment.empty()) s += u"#" + Fragment;
  return s;
}

}  // namespace zt
