/*
 * Checks how the zt helpers parse and rebuild host-address text, URIs, IP address records,
 * endpoint paths, name/value arrays and byte ranges. Most tests hold their cases in a table of
 * structs and loop over it, streaming the input through U8 so that a failing row names itself.
 * THostHelper is driven through DecodeHostAddress, DecodeUri and SetHostFromIPAddress, then read
 * back through its getters. TUriZT is built from text, edited with its setters and read through
 * its part and compose methods. Where one object is reused across calls, the test is showing how a
 * later call replaces the earlier state.
 */
#include <gtest/gtest.h>

#include "ZTUriBase.h"

using namespace zt;

TEST(HostHelperDecode, HostAddressTable) {
  struct Case {
    String text;
    int32_t defaultPort;
    bool portRequired;
    bool ok;
    String host;
    int32_t port;
    TIPVersion version;
  } cases[] = {
      {u"192.168.001.010:8080", 0, false, true, u"192.168.1.10", 8080, ipvV4},
      {u"192.168.1.10", 0, true, false, u"", 0, ipvNone},
      {u"192.168.1.10", 22703, false, true, u"192.168.1.10", 22703, ipvV4},
      {u"192.168.1.10:22703", 0, true, true, u"192.168.1.10", 22703, ipvV4},
      {u"192.168.1.10:0", 0, true, false, u"", 0, ipvNone},
      {u"192.168.1.10:70000", 80, false, true, u"192.168.1.10", 80, ipvV4},
      {u"192.168.1.10:abc", 0, false, false, u"", 0, ipvNone},
      {u"256.1.1.1", 0, false, true, u"256.1.1.1", 0, ipvNone},  // a name, not an address
      {u"pokladna", 22703, false, true, u"pokladna", 22703, ipvNone},
      {u"pokladna:8443", 22703, true, true, u"pokladna", 8443, ipvNone},
      {u"pokladna", 22703, true, false, u"", 0, ipvNone},
      {u"[::1]:8080", 0, false, true, u"[::1]", 8080, ipvV6},
      {u"[::1]:8080", 0, true, true, u"[::1]", 8080, ipvV6},
      {u"[fe80::1]", 37901, false, true, u"[fe80::1]", 37901, ipvV6},
      {u"fe80::1", 37901, false, true, u"[fe80::1]", 37901, ipvV6},
      {u"fe80::1", 37901, true, false, u"", 0, ipvNone},
      {u"[::1", 0, false, false, u"", 0, ipvNone},
      {u"https://board.local:444/x", 0, false, true, u"board.local", 444, ipvNone},
      {u"", 80, false, false, u"", 0, ipvNone},
      {u"bad host", 80, false, false, u"", 0, ipvNone},
  };
  // A new helper for each row keeps state from an earlier row out of the next.
  for (const auto& c : cases) {
    THostHelper h;
    h.DefaultPort = c.defaultPort;
    bool ok = h.DecodeHostAddress(c.text, c.portRequired);
    EXPECT_EQ(ok, c.ok) << U8(c.text);
    // For rows expected to fail, only the return value is compared; their host, port and version
    // fields are not checked.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(h.Host(), c.host) << U8(c.text);
    EXPECT_EQ(h.Port(), c.port) << U8(c.text);
    EXPECT_EQ(h.IPAddress().IPVersion, c.version) << U8(c.text);
    EXPECT_EQ(h.HostAddressOriginal(), c.text);
  }
}

// One helper is reused to show that each DecodeUri call replaces the earlier result. UriPrepared
// drops the path /wurloboard/v1/ and keeps the scheme, host and port, ending in a slash.
TEST(HostHelperDecode, UriGivesSchemeHostAndPort) {
  THostHelper h;
  ASSERT_TRUE(h.DecodeUri(u"https://board.example.com:444/wurloboard/v1/"));
  EXPECT_EQ(h.Protocol(), u"https");
  EXPECT_EQ(h.Host(), u"board.example.com");
  EXPECT_EQ(h.Port(), 444);
  EXPECT_EQ(h.UriPrepared(), u"https://board.example.com:444/");
  EXPECT_EQ(h.HostAddressPrepared(), u"board.example.com:444");

  // Without a scheme, UriPrepared still composes with http, and it leaves out the port because
  // none was given and DefaultPort is 0.
  ASSERT_TRUE(h.DecodeUri(u"board.example.com"));
  EXPECT_EQ(h.Protocol(), u"");  // the stand-in scheme is not reported
  EXPECT_EQ(h.UriPrepared(), u"http://board.example.com/");
  // A scheme followed by no host is refused.
  EXPECT_FALSE(h.DecodeUri(u"http://"));
}

// Every row decodes without requiring a port. IPv4 and IPv6 loopback both count after zeros are
// normalised, and 'LocalHost' matches in any case even with a port. A name that only begins with
// localhost does not match.
TEST(HostHelperDecode, LocalHostAndState) {
  struct Case {
    String text;
    bool local;
  } cases[] = {
      {u"127.0.0.1", true},       {u"127.000.000.001:80", true}, {u"[::1]:8080", true},
      {u"[0:0:0:0:0:0:0:1]", true}, {u"LocalHost:22703", true},  {u"10.0.0.1", false},
      {u"[::2]", false},          {u"localhost.lan", false},
  };
  for (const auto& c : cases) {
    THostHelper h;
    ASSERT_TRUE(h.DecodeHostAddress(c.text, false)) << U8(c.text);
    EXPECT_EQ(h.IsHostLocalHost(), c.local) << U8(c.text);
    EXPECT_TRUE(h.IsSet());
  }
  // A fresh helper reports not set and has no origins, even after DefaultPort is assigned.
  THostHelper h;
  h.DefaultPort = 22703;
  EXPECT_FALSE(h.IsSet());
  EXPECT_TRUE(h.OriginsEmpty());
  ASSERT_TRUE(h.DecodeHostAddress(u"pokladna", false));
  EXPECT_EQ(h.HostAddressPrepared(), u"pokladna");
  // HostAddressPrepared gives no port for a name decoded without one, while UriPrepared fills in
  // DefaultPort 22703.
  EXPECT_EQ(h.UriPrepared(), u"http://pokladna:22703/");
  THostHelper copy;
  // Assign copies DefaultPort as well as the decoded host.
  copy.Assign(h);
  EXPECT_EQ(copy.Host(), u"pokladna");
  EXPECT_EQ(copy.DefaultPort, 22703);
  // ClearEx(false) drops the decoded data but keeps DefaultPort.
  h.ClearEx(false);
  EXPECT_EQ(h.DefaultPort, 22703);
  EXPECT_TRUE(h.OriginsEmpty());
  // Plain Clear also resets DefaultPort to 0.
  h.Clear();
  EXPECT_EQ(h.DefaultPort, 0);
}

// SetHostFromIPAddress takes IP literals only; a name is refused even with both flags on. The
// second flag lets IPv6 come in brackets and the third lets a port follow. Each form is refused
// unless its flag is set, and a bare IPv6 literal is stored in Host with brackets added.
TEST(HostHelperDecode, SetHostFromIPAddress) {
  THostHelper h;
  EXPECT_TRUE(h.SetHostFromIPAddress(u"10.1.2.3", false, false));
  EXPECT_EQ(h.Host(), u"10.1.2.3");
  EXPECT_FALSE(h.SetHostFromIPAddress(u"10.1.2.3:80", false, false));
  EXPECT_TRUE(h.SetHostFromIPAddress(u"10.1.2.3:80", false, true));
  EXPECT_TRUE(h.SetHostFromIPAddress(u"fe80::2", false, false));
  EXPECT_EQ(h.Host(), u"[fe80::2]");
  EXPECT_EQ(h.IPAddress().IPVersion, ipvV6);
  EXPECT_FALSE(h.SetHostFromIPAddress(u"[fe80::2]", false, false));
  EXPECT_TRUE(h.SetHostFromIPAddress(u"[fe80::2]", true, false));
  EXPECT_EQ(h.Host(), u"[fe80::2]");
  EXPECT_FALSE(h.SetHostFromIPAddress(u"[fe80::2]:99", true, false));
  EXPECT_TRUE(h.SetHostFromIPAddress(u"[fe80::2]:99", true, true));
  EXPECT_FALSE(h.SetHostFromIPAddress(u"pokladna", true, true));
}

// These free functions parse the same way as the helper. port starts at -5 so the test can see it
// overwritten.
TEST(HostAddressShortcuts, Table) {
  String host;
  int32_t port = -5;
  EXPECT_TRUE(HostAddressSplit(u"10.0.0.5:1234", host, port, 80, false));
  EXPECT_EQ(host, u"10.0.0.5");
  EXPECT_EQ(port, 1234);
  host = u"old";
  // With no port and a default of 0, HostAddressSplit fails and leaves host untouched.
  // HostAddressSplitDef resets host to empty and port to the default instead.
  EXPECT_FALSE(HostAddressSplit(u"10.0.0.5", host, port, 0, false));
  EXPECT_EQ(host, u"old");
  EXPECT_FALSE(HostAddressSplitDef(u"10.0.0.5", host, port, 0, false));
  EXPECT_EQ(host, u"");
  EXPECT_EQ(port, 0);
  // The flag of IsHostAddressValid lets an address with no port pass.
  EXPECT_TRUE(IsHostAddressValid(u"pokladna:80", false));
  EXPECT_FALSE(IsHostAddressValid(u"pokladna", false));
  EXPECT_TRUE(IsHostAddressValid(u"pokladna", true));
  EXPECT_EQ(HostAddressGetHost(u"[::1]:80", u"def"), u"[::1]");
  // A space makes the address invalid, so the given default is returned.
  EXPECT_EQ(HostAddressGetHost(u"a b", u"def"), u"def");
  EXPECT_TRUE(HostAddressGetPort(u"x:8080", port, 1));
  EXPECT_EQ(port, 8080);
  // On failure HostAddressGetPort still writes the default, 1, into port.
  EXPECT_FALSE(HostAddressGetPort(u"x", port, 1));
  EXPECT_EQ(port, 1);
  // 99999 is beyond the port range, so the default 7 is returned.
  EXPECT_EQ(HostAddressPortDef(u"x:99999", 7), 7);
  EXPECT_EQ(HostAddressPortDef(u"1.2.3.4:443", 7), 443);
}

TEST(IPAddressTexts, CheckTable) {
  struct Case {
    String text;
    bool v4, v4port, v6, v6brackets, v6bracketsPort;
  } cases[] = {
      {u"192.168.1.1", true, true, false, false, false},
      {u"192.168.1.1:80", false, true, false, false, false},
      {u"192.168.1.256", false, false, false, false, false},
      {u"192.168.1", false, false, false, false, false},
      {u"::1", false, false, true, true, true},
      {u"[::1]", false, false, false, true, true},
      {u"[::1]:80", false, false, false, false, true},
      {u"[::1", false, false, false, false, false},
      {u"2001:db8::ff00:42:8329", false, false, true, true, true},
      {u"host", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsIPv4Address(c.text, false), c.v4) << U8(c.text);
    EXPECT_EQ(IsIPv4Address(c.text, true), c.v4port) << U8(c.text);
    EXPECT_EQ(IsIPv6Address(c.text, false, false), c.v6) << U8(c.text);
    EXPECT_EQ(IsIPv6Address(c.text, true, false), c.v6brackets) << U8(c.text);
    EXPECT_EQ(IsIPv6Address(c.text, true, true), c.v6bracketsPort) << U8(c.text);
  }
  // FormatIPv4 turns a 32-bit value into dotted text; with all bits set, every octet prints as
  // 255.
  EXPECT_EQ(FormatIPv4(0xC0A80A14u), u"192.168.10.20");
  EXPECT_EQ(FormatIPv4(0xFFFFFFFFu), u"255.255.255.255");
}

TEST(IPAddressTexts, BroadcastTable) {
  struct Case {
    String ip, mask;
    TIPVersion version;
    bool ok;
    String broadcast;
  } cases[] = {
      {u"192.168.10.20", u"255.255.255.0", ipvV4, true, u"192.168.10.255"},
      {u"10.1.2.3", u"255.0.0.0", ipvV4, true, u"10.255.255.255"},
      {u"172.16.5.4", u"255.255.240.0", ipvV4, true, u"172.16.15.255"},
      {u"192.168.10.20", u"", ipvV4, false, u""},
      {u"192.168.10.20", u"255.255.255", ipvV4, false, u""},
      {u"192.168.10.300", u"255.255.255.0", ipvV4, false, u""},
      {u"::1", u"255.255.255.0", ipvV6, false, u""},
  };
  for (const auto& c : cases) {
    TIPAddressZT ip;
    ip.IPAddress = c.ip;
    ip.SubNetMaskIPV4 = c.mask;
    ip.IPVersion = c.version;
    // b starts as 'x', so the failing rows show that a failure clears the output to empty.
    String b = u"x";
    EXPECT_EQ(ip.GetBroadCastIP(b), c.ok) << U8(c.ip);
    EXPECT_EQ(b, c.broadcast) << U8(c.ip);
  }
}

// GetAsHostAddress is empty for an unset record, puts brackets around IPv6, and appends the port
// only when it is nonzero. IPCannonized lowercases and compresses IPv6, turning 2001:DB8:0:0::1
// into 2001:db8::1, and strips leading zeros from IPv4 octets. IPAddress keeps the text exactly as
// it was set.
TEST(IPAddressTexts, HostAddressAndAssign) {
  TIPAddressZTEx a;
  EXPECT_EQ(a.GetAsHostAddress(), u"");
  a.IPAddress = u"2001:DB8:0:0::1";
  a.IPVersion = ipvV6;
  a.Port = 8080;
  EXPECT_EQ(a.GetAsHostAddress(), u"[2001:DB8:0:0::1]:8080");
  EXPECT_EQ(a.IPCannonized(), u"2001:db8::1");
  a.Port = 0;
  EXPECT_EQ(a.GetAsHostAddress(), u"[2001:DB8:0:0::1]");
  TIPAddressZT plain;
  plain.IPAddress = u"010.000.000.001";
  plain.IPVersion = ipvV4;
  EXPECT_EQ(plain.IPCannonized(), u"10.0.0.1");
  a.Port = 99;
  // Assigning a plain TIPAddressZT into the extended record copies the address but keeps the
  // record's own Port of 99.
  a.Assign(plain);
  EXPECT_EQ(a.IPAddress, u"010.000.000.001");
  EXPECT_EQ(a.Port, 99);
  TIPAddressZTEx b;
  // Between two extended records, Assign copies Port too.
  b.Assign(a);
  EXPECT_EQ(b.Port, 99);
  EXPECT_EQ(b.PortStr(), u"99");
  // Clear resets Port to 0 and IPVersion to ipvNone.
  b.Clear();
  EXPECT_EQ(b.Port, 0);
  EXPECT_EQ(b.IPVersion, ipvNone);
}

// HostWithPort leaves the port out only when it is the scheme's usual one, 80 for http or 443 for
// https. Port 80 under https is kept.
TEST(UriZT, HostWithPortTable) {
  struct Case {
    String uri;
    String hostWithPort;
  } cases[] = {
      {u"http://board:80/", u"board"},
      {u"https://board:80/", u"board:80"},
      {u"https://board:443/", u"board"},
      {u"http://board:8080/", u"board:8080"},
      {u"http://board/", u"board"},
      {u"http://[::1]:8080/", u"[::1]:8080"},
      {u"board:22703", u"board:22703"},  // read as http
  };
  for (const auto& c : cases) EXPECT_EQ(TUriZT(c.uri).HostWithPort(), c.hostWithPort) << U8(c.uri);
}

// One URI carrying user info, a port, a path, a document, a query and a fragment is split into
// parts. Path keeps both slashes and excludes the document. UriExtract with uetParam returns the
// decoded value, with %20 turned into a space, or the given default when the parameter is absent.
TEST(UriZT, ComposeAndParts) {
  TUriZT u(u"http://user:pw@board.local:8080/wurloboard/v1/index.html?a=1&b=x%20y#top");
  EXPECT_EQ(u.Scheme(), u"http");
  EXPECT_EQ(u.Host(), u"board.local");
  EXPECT_EQ(u.Port(), 8080);
  EXPECT_EQ(u.PortStr(), u"8080");
  EXPECT_EQ(u.Path(), u"/wurloboard/v1/");
  EXPECT_EQ(u.Document(), u"index.html");
  EXPECT_EQ(u.PathAndDoc(), u"/wurloboard/v1/index.html");
  EXPECT_EQ(u.UriSchemeAndHostOnly(), u"http://board.local:8080");
  EXPECT_EQ(u.UriPathAndDocAndParams(), u"/wurloboard/v1/index.html?a=1&b=x%20y#top");
  EXPECT_EQ(u.UriComposed(), u"http://user:pw@board.local:8080/wurloboard/v1/index.html?a=1&b=x%20y#top");
  EXPECT_EQ(u.IPVersion(), ipvNone);
  EXPECT_EQ(u.UriExtract(uetParam, u"b", u"-"), u"x y");
  EXPECT_EQ(u.UriExtract(uetParam, u"c", u"-"), u"-");
  EXPECT_EQ(u.UriExtract(uetHostWithPort, u"", u""), u"board.local:8080");

  // SetPath and SetDocument each replace one part. The document's leading slash is not doubled,
  // and an empty path leaves just '/' before the document.
  u.SetPath(u"/media/");
  EXPECT_EQ(u.PathAndDoc(), u"/media/index.html");
  u.SetDocument(u"/tv.html");
  EXPECT_EQ(u.PathAndDoc(), u"/media/tv.html");
  u.SetPath(u"");
  EXPECT_EQ(u.PathAndDoc(), u"/tv.html");

  TUriZT copy;
  // Assign copies every part, so both URIs compose to the same text.
  copy.Assign(u);
  EXPECT_EQ(copy.UriComposed(), u.UriComposed());
  // Setting empty text clears the URI, while text with an invalid bracketed host throws
  // ENetURIException.
  copy.SetUriComposed(u"");
  EXPECT_EQ(copy.UriComposed(), u"");
  EXPECT_THROW(copy.SetUriComposed(u"http://[zz]/"), ENetURIException);
  // IPVersion follows the host's form: brackets give ipvV6, dotted digits give ipvV4, and a name
  // gives ipvNone.
  EXPECT_EQ(TUriZT(u"http://[::1]/").IPVersion(), ipvV6);
  EXPECT_EQ(TUriZT(u"http://10.0.0.1/").IPVersion(), ipvV4);
}

// EncodeAndSetParams form-encodes each line. A space becomes '+', non-ASCII text is
// percent-encoded as UTF-8, and '&' or '=' inside a name or value is escaped, with only the first
// '=' splitting name from value. A line without '=' stays a bare name.
TEST(UriZT, Parameters) {
  TUriZT u(u"http://h/p");
  EXPECT_FALSE(u.HasParams());
  TStringList list;
  list.Add(u"name=Jan Novák");
  list.Add(u"flag");
  list.Add(u"a&b=c=d");
  u.EncodeAndSetParams(list);
  EXPECT_TRUE(u.HasParams());
  EXPECT_EQ(u.UriComposed(), u"http://h/p?name=Jan+Nov%C3%A1k&flag&a%26b=c%3Dd");
  EXPECT_TRUE(u.ParamExist(u"a&b"));
  // ParamExist compares names by case, so 'Name' is not found.
  EXPECT_FALSE(u.ParamExist(u"Name"));
  EXPECT_EQ(u.ParameterByNameDecoded(u"name", false), u"Jan Novák");
  EXPECT_EQ(u.ParameterByNameDecoded(u"none", false, u"d"), u"d");
  // With the raise flag set, a missing parameter throws instead of returning the default.
  EXPECT_THROW(u.ParameterByNameDecoded(u"none", true), ENetURIException);
  // SetParam replaces an existing value in place and appends a new name at the end, as the decoded
  // order shows.
  u.SetParam(u"flag", u"1");
  u.SetParam(u"new", u"2");
  TStringList out;
  u.DecodeAndGetParams(out);
  EXPECT_EQ(out.ToVector(), (std::vector<String>{u"name=Jan Novák", u"flag=1", u"a&b=c=d", u"new=2"}));
  TStringList more;
  more.Add(u"x=9");
  // After SetParams with true, only the new list remains in the query.
  u.SetParams(more, true);
  EXPECT_EQ(u.UriComposed(), u"http://h/p?x=9");
}

// SetHttpUriHostPortEndpointDef takes host text, an endpoint path and a default port. It trims
// spaces around the host and the port, keeps a scheme that is given and uses http otherwise. It
// falls back to the default port when none is given or the given one cannot be parsed, and it
// brackets bare IPv6. In every row the composed URI states the port explicitly.
TEST(UriZT, SetHostWithPortAndEndpoint) {
  struct Case {
    String text;
    int32_t defaultPort;
    String composed;
  } cases[] = {
      {u"board:8080", 80, u"http://board:8080/wurloboard/v1/"},
      {u"board", 22703, u"http://board:22703/wurloboard/v1/"},
      {u"https://board", 443, u"https://board:443/wurloboard/v1/"},
      {u"https://board:9443", 443, u"https://board:9443/wurloboard/v1/"},
      {u" 10.0.0.2 : 81 ", 80, u"http://10.0.0.2:81/wurloboard/v1/"},
      {u"[::1]:8080", 80, u"http://[::1]:8080/wurloboard/v1/"},
      {u"::1", 80, u"http://[::1]:80/wurloboard/v1/"},
      {u"board:notaport", 80, u"http://board:80/wurloboard/v1/"},
  };
  for (const auto& c : cases) {
    TUriZT u;
    u.SetHttpUriHostPortEndpointDef(c.text, u"wurloboard/v1/", c.defaultPort);
    EXPECT_EQ(u.UriComposed(), c.composed) << U8(c.text);
  }
}

// NormalizeEndpointPath turns backslashes into slashes, adds a leading slash, cuts off any query
// or fragment and trims spaces. strip drops the trailing slash, and otherwise one is added;
// collapse merges repeated slashes. A lone '/' stays '/', blank text becomes empty, and a
// query-only input reduces to '/'.
TEST(EndpointPath, NormalizeTable) {
  struct Case {
    String in;
    bool strip, collapse;
    String out;
  } cases[] = {
      {u"wurloboard\\v1\\", false, true, u"/wurloboard/v1/"},
      {u"wurloboard\\v1\\", true, true, u"/wurloboard/v1"},
      {u"/a/b?x=1", false, true, u"/a/b/"},
      {u"/a/b#frag", true, true, u"/a/b"},
      {u"/", false, true, u"/"},
      {u"/", true, true, u"/"},
      {u"", false, true, u""},
      {u"   ", true, true, u""},
      {u"a//b", false, true, u"/a/b/"},
      {u"a//b", false, false, u"/a//b/"},
      {u"a////b//", true, true, u"/a/b"},
      {u"  api  ", false, false, u"/api/"},
      {u"?only=query", false, true, u"/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeEndpointPath(c.in, c.strip, c.collapse), c.out) << U8(c.in);
}

// NameValueArraySet finds a name in any case and replaces its value while keeping the stored
// spelling. An unknown name is appended, giving three entries.
TEST(NameValueArrays, AddAndSet) {
  TNameValueArray a;
  NameValueArrayAdd(a, u"Content-Type", u"text/plain");
  NameValueArrayAdd(a, u"X", u"1");
  NameValueArraySet(a, u"content-type", u"application/json");
  NameValueArraySet(a, u"Y", u"2");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].Name, u"Content-Type");
  EXPECT_EQ(a[0].Value, u"application/json");
  EXPECT_EQ(a[2].Name, u"Y");
}

// CopyBytesToIdBytes copies count bytes from start. A count of -1, or one that runs past the end,
// copies to the end. A negative start, a start at or past the end, or a zero count gives an empty
// result. out starts holding 9, so every row shows that the output is replaced, not appended to.
TEST(CopyBytes, Table) {
  const TBytes src{1, 2, 3, 4, 5};
  struct Case {
    int64_t start, count;
    TBytes out;
  } cases[] = {
      {0, 2, {1, 2}}, {3, -1, {4, 5}}, {3, 100, {4, 5}}, {-1, 2, {}}, {5, 1, {}}, {1, 0, {}},
  };
  for (const auto& c : cases) {
    TBytes out{9};
    CopyBytesToIdBytes(src, c.start, c.count, out);
    EXPECT_EQ(out, c.out) << c.start << "," << c.count;
  }
}
