/*
 * Tests TURI::Parse field by field, checks that malformed text raises ENetURIException, checks
 * that ToString rebuilds the parsed text, and tests the IPv6 text helpers.
 */
#include <gtest/gtest.h>

#include "ZTURI.h"

using namespace zt;

// The cases show that a missing or empty port gives -1, IPv6 brackets are stripped from Host, a
// port above 65535 is kept as given, and an empty pair in the query ("&&") is dropped.
TEST(URIRecord, ParseTable) {
  struct Case {
    String text;
    String scheme, user, host;
    int32_t port;
    String path, query, fragment;
  } cases[] = {
      {u"http://h", u"http", u"", u"h", -1, u"", u"", u""},
      {u"https://u:p@h.example:444/a/b.html?x=1&y#f", u"https", u"u", u"h.example", 444, u"/a/b.html", u"x=1&y", u"f"},
      {u"http://[fe80::1]:8080/", u"http", u"", u"fe80::1", 8080, u"/", u"", u""},
      {u"http://h:/p", u"http", u"", u"h", -1, u"/p", u"", u""},
      {u"dummy://10.0.0.1:70000", u"dummy", u"", u"10.0.0.1", 70000, u"", u"", u""},
      {u"http://h?a=1&&b=2", u"http", u"", u"h", -1, u"", u"a=1&b=2", u""},
  };
  for (const auto& c : cases) {
    TURI u = TURI::Parse(c.text);
    EXPECT_EQ(u.Scheme, c.scheme) << U8(c.text);
    EXPECT_EQ(u.Username, c.user) << U8(c.text);
    EXPECT_EQ(u.Host, c.host) << U8(c.text);
    EXPECT_EQ(u.Port, c.port) << U8(c.text);
    EXPECT_EQ(u.Path, c.path) << U8(c.text);
    EXPECT_EQ(u.Query(), c.query) << U8(c.text);
    EXPECT_EQ(u.Fragment, c.fragment) << U8(c.text);
  }
}

TEST(URIRecord, MalformedTable) {
  const String bad[] = {
      u"no-scheme",       u"1http://h",          u"http://h:80a/",      u"http://[::1/",
      u"http://[zz]/",    u"http://[::1]x/",     u"http://h h/",        u"http://h<x>/",
      u"http://h:1234567890/", u"http://h/\tpath",
  };
  // Each text must raise, covering a missing or digit-led scheme, a bad or overlong port, broken
  // brackets, and a space, angle bracket or tab.
  for (const auto& t : bad) EXPECT_THROW(TURI::Parse(t), ENetURIException) << U8(t);
}

TEST(URIRecord, ComposeAndAddresses) {
  TURI u = TURI::Parse(u"https://u:p@[::1]:8443/x?q=1#top");
  // ToString puts the brackets back around an IPv6 host.
  EXPECT_EQ(u.ToString(), u"https://u:p@[::1]:8443/x?q=1#top");
  EXPECT_TRUE(IsIPv6Text(u"2001:db8::1"));
  EXPECT_FALSE(IsIPv6Text(u"[2001:db8::1]"));
  EXPECT_FALSE(IsIPv6Text(u"10.0.0.1"));
  // Canonical form lowercases, drops leading zeros and shortens the run of zero groups to "::".
  // Text that is not an address gives an empty string.
  EXPECT_EQ(CanonicalIPv6(u"2001:0DB8:0000:0000:0000:0000:0000:0001"), u"2001:db8::1");
  EXPECT_EQ(CanonicalIPv6(u"nope"), u"");
}
