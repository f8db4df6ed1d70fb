/*
 * These tests check the URI data record's grouped fields and its formatting helpers. Fill gives
 * every field a tag-suffixed value, and EmptyGroups and CopiedGroups reduce a record to one flag
 * per group (common, request, response). The parameterized tests then compare those flags against
 * the parts passed to ClearEx or AssignEx. Further tests cover defaults, assignment from a plain
 * base record, self-assignment, stream sharing, ResponseTextWithCode, ContentTypeAsStr, ConInfo
 * and a malformed URI.
 */
#include "ZTUriData.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zt {
namespace {

// A record with every field set to something other than its default.
void Fill(TUriDataZTServer& r, const String& tag) {
  // The tag makes the values of two filled records distinguishable, so a destination filled with
  // "2" can be told apart from a source filled with "1".
  r.SetUriFull(u"http://host" + tag + u":8080/p/doc?a=1");
  r.Usrname = u"user" + tag;
  r.Usrpass = u"pass" + tag;
  r.CharSet = u"utf-8" + tag;
  r.ContentType = u"Text/Plain" + tag;
  r.ContentEncoding = u"gzip" + tag;
  r.BoundToIP = u"10.0.0." + tag;
  r.RequestHeaders().Add(u"X-Req=" + tag);
  r.RequestUriParams().Add(u"a=" + tag);
  r.RequestMethod = rmDELETE;
  r.RequestData = u"body" + tag;
  r.ResponseHeaders().Add(u"X-Resp=" + tag);
  r.SetClient_RemoteIP(u"192.168.1." + tag);
  r.ResponseData = u"answer" + tag;
  // The stream and its flag are the same for every tag, so CopiedGroups can only check that they
  // are set, not which record they came from.
  r.ResponseStream = std::make_shared<std::istringstream>("stream");
  r.ResponseStreamFree = true;
  r.ResponseCode = 418;
  r.OverrideResponseCharSet = u"latin2" + tag;
  r.ResponseTextDecoded = u"teapot" + tag;
  r.CommunicationState = csDone;
}

// What a true flag means depends on whether EmptyGroups or CopiedGroups produced it.
struct Groups {
  bool common, request, response;
};

// Which fields are at their defaults, per group.
Groups EmptyGroups(const TUriDataZTServer& r) {
  bool common = r.UriFull().empty() && r.Usrname.empty() && r.Usrpass.empty() && r.CharSet.empty() &&
                r.ContentType.empty() && r.ContentEncoding.empty() && r.BoundToIP.empty();
  // The default method is rmPOST, which Fill replaces with rmDELETE, so a cleared request group is
  // detectable.
  bool request = r.RequestHeaders().IsEmpty() && r.RequestUriParams().IsEmpty() && r.RequestMethod == rmPOST &&
                 r.RequestData.empty();
  // Client_RemoteIP and CommunicationState count as response fields here, so clearing the response
  // group must also reset them.
  bool response = r.ResponseHeaders().IsEmpty() && r.Client_RemoteIP().empty() && r.ResponseData.empty() &&
                  !r.ResponseStream && !r.ResponseStreamFree && r.ResponseCode == 0 &&
                  r.OverrideResponseCharSet.empty() && r.ResponseTextDecoded.empty() && r.CommunicationState == csNone;
  return {common, request, response};
}

// Which groups hold the values Fill(r, tag) gave them (headers aside).
Groups CopiedGroups(const TUriDataZTServer& r, const String& tag) {
  // OverrideResponseCharSet is left out because assignment clears it but does not copy it; the
  // assign test checks it separately.
  bool common = r.UriFull() == u"http://host" + tag + u":8080/p/doc?a=1" && r.Usrname == u"user" + tag &&
                r.Usrpass == u"pass" + tag && r.CharSet == u"utf-8" + tag && r.ContentType == u"Text/Plain" + tag &&
                r.ContentEncoding == u"gzip" + tag && r.BoundToIP == u"10.0.0." + tag;
  // Requiring exactly one parameter catches an assignment that appends to the destination's list
  // instead of replacing it.
  bool request = r.RequestMethod == rmDELETE && r.RequestData == u"body" + tag && r.RequestUriParams().Count() == 1 &&
                 r.RequestUriParams()[0] == u"a=" + tag;
  bool response = r.Client_RemoteIP() == u"192.168.1." + tag && r.ResponseData == u"answer" + tag &&
                  r.ResponseStream && r.ResponseStreamFree && r.ResponseCode == 418 &&
                  r.ResponseTextDecoded == u"teapot" + tag && r.CommunicationState == csDone;
  return {common, request, response};
}

struct PartsCase {
  const char* name;
  TUriDataBaseTypes parts;
};

class UriDataParts : public ::testing::TestWithParam<PartsCase> {};

// A group named in parts must be back at its defaults and no longer hold tag "1" values, and the
// others must be untouched. For example, the "Request" case expects e.request true and
// kept.request false, while common and response stay filled.
TEST_P(UriDataParts, ClearTouchesOnlyItsGroups) {
  const auto& c = GetParam();
  TUriDataZTServer r;
  Fill(r, u"1");
  r.ClearEx(c.parts);
  Groups e = EmptyGroups(r);
  Groups kept = CopiedGroups(r, u"1");
  EXPECT_EQ(e.common, c.parts.Contains(udbtCommon));
  EXPECT_EQ(kept.common, !c.parts.Contains(udbtCommon));
  EXPECT_EQ(e.request, c.parts.Contains(udbtRequest));
  EXPECT_EQ(kept.request, !c.parts.Contains(udbtRequest));
  EXPECT_EQ(e.response, c.parts.Contains(udbtResponse));
  EXPECT_EQ(kept.response, !c.parts.Contains(udbtResponse));
}

// The destination holds tag "2" values and the source tag "1". With "CommonRequest", common and
// request must read tag "1" afterwards, while response still reads tag "2".
TEST_P(UriDataParts, AssignCopiesItsGroupsAfterClearingThem) {
  const auto& c = GetParam();
  TUriDataZTServer src, dst;
  Fill(src, u"1");
  Fill(dst, u"2");
  dst.AssignEx(src, c.parts);
  Groups copied = CopiedGroups(dst, u"1");
  Groups kept = CopiedGroups(dst, u"2");
  EXPECT_EQ(copied.common, c.parts.Contains(udbtCommon));
  EXPECT_EQ(kept.common, !c.parts.Contains(udbtCommon));
  EXPECT_EQ(copied.request, c.parts.Contains(udbtRequest));
  EXPECT_EQ(kept.request, !c.parts.Contains(udbtRequest));
  EXPECT_EQ(copied.response, c.parts.Contains(udbtResponse));
  EXPECT_EQ(kept.response, !c.parts.Contains(udbtResponse));
  // Headers are cleared with their group but never copied.
  EXPECT_EQ(dst.RequestHeaders().IsEmpty(), c.parts.Contains(udbtRequest));
  EXPECT_EQ(dst.ResponseHeaders().IsEmpty(), c.parts.Contains(udbtResponse));
  // The override charset is cleared with the response but not copied.
  EXPECT_EQ(dst.OverrideResponseCharSet.empty(), c.parts.Contains(udbtResponse));
}

// The lambda turns each case's name into the test-name suffix, so every name must be a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, UriDataParts,
    ::testing::Values(PartsCase{"None", {}}, PartsCase{"Common", {udbtCommon}}, PartsCase{"Request", {udbtRequest}},
                      PartsCase{"Response", {udbtResponse}}, PartsCase{"CommonRequest", {udbtCommon, udbtRequest}},
                      PartsCase{"RequestResponse", {udbtRequest, udbtResponse}},
                      PartsCase{"All", UriDataBaseTypesAll}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(UriData, DefaultsAfterCreateAndClear) {
  TUriDataZTServer r;
  Groups e = EmptyGroups(r);
  EXPECT_TRUE(e.common && e.request && e.response);
  Fill(r, u"1");
  r.Clear();
  e = EmptyGroups(r);
  EXPECT_TRUE(e.common && e.request && e.response);
}

// The shared fields UriFull and RequestData come from the plain record even though it lacks the
// server-only fields.
TEST(UriData, ServerFieldsComeOnlyFromAnotherServerRecord) {
  TUriDataZTBase plain;
  plain.SetUriFull(u"http://a/b");
  plain.RequestData = u"x";
  TUriDataZTServer dst;
  Fill(dst, u"2");
  dst.Assign(plain);
  EXPECT_EQ(dst.UriFull(), u"http://a/b");
  EXPECT_EQ(dst.RequestData, u"x");
  // Cleared as part of their groups, nothing to copy from a plain record.
  EXPECT_TRUE(dst.BoundToIP.empty());
  EXPECT_TRUE(dst.RequestUriParams().IsEmpty());
}

// Assignment clears a group before copying into it, so assigning a record to itself must still
// leave all three groups holding their tag "1" values.
TEST(UriData, SelfAssignKeepsEverything) {
  TUriDataZTServer r;
  Fill(r, u"1");
  r.Assign(r);
  Groups kept = CopiedGroups(r, u"1");
  EXPECT_TRUE(kept.common && kept.request && kept.response);
}

// Both records point at one stream object. Clearing the source drops only its own pointer, and the
// destination's shared_ptr keeps the stream readable.
TEST(UriData, AssignedStreamIsSharedNotDuplicatedOrLost) {
  TUriDataZTServer src, dst;
  auto s = std::make_shared<std::istringstream>("data");
  src.ResponseStream = s;
  src.ResponseStreamFree = true;
  dst.Assign(src);
  EXPECT_EQ(dst.ResponseStream.get(), s.get());
  src.Clear();
  std::string got;
  *dst.ResponseStream >> got;
  EXPECT_EQ(got, "data");
}

struct TextCase {
  const char16_t* text;
  int32_t code;
  const char16_t* expected;
};

class ResponseTextWithCode : public ::testing::TestWithParam<TextCase> {};

// Per the table, a code of 0 adds nothing, while any other code, including -1, is appended in
// brackets. A space separates text and code only when the text is non-empty.
TEST_P(ResponseTextWithCode, CodeAppendedWhenSet) {
  TUriDataZTServer r;
  r.ResponseTextDecoded = GetParam().text;
  r.ResponseCode = GetParam().code;
  EXPECT_EQ(r.ResponseTextWithCode(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ResponseTextWithCode,
                         ::testing::Values(TextCase{u"", 0, u""}, TextCase{u"Fine", 0, u"Fine"},
                                           TextCase{u"", 404, u"[404]"}, TextCase{u"Not found", 404, u"Not found [404]"},
                                           TextCase{u"Odd", -1, u"Odd [-1]"}));

// Surrounding spaces and the tab are trimmed and the whole string is lowercased, while inner
// spacing stays as it was.
TEST(UriData, ContentTypeAsStrTrimsAndLowers) {
  TUriDataZTServer r;
  r.ContentType = u"  Application/JSON; Charset=UTF-8 \t";
  EXPECT_EQ(r.ContentTypeAsStr(), u"application/json; charset=utf-8");
}

// ConInfo(true) appends the code and decoded text even when these are 0 and empty, which leaves "0
// " at the end.
TEST(UriData, ConInfoForRequestAndResponse) {
  TUriDataZTServer r;
  r.SetUriFull(u"http://127.0.0.1:8080/api/pickups?x=1");
  r.RequestMethod = rmGET;
  EXPECT_EQ(r.ConInfo(false), u"http://127.0.0.1:8080/api/pickups?x=1 GET");
  r.ResponseCode = 404;
  r.ResponseTextDecoded = u"Not found";
  EXPECT_EQ(r.ConInfo(true), u"http://127.0.0.1:8080/api/pickups?x=1 GET 404 Not found");
  r.ResponseCode = 0;
  r.ResponseTextDecoded.clear();
  EXPECT_EQ(r.ConInfo(true), u"http://127.0.0.1:8080/api/pickups?x=1 GET 0 ");
}

// The space in the host makes the URI malformed, so SetUriFull throws instead of storing it.
TEST(UriData, MalformedUriRaises) {
  TUriDataZTServer r;
  EXPECT_THROW(r.SetUriFull(u"http://a b/"), ENetURIException);
}

}  // namespace
}  // namespace zt
