/*
 * Tests for the REST type helpers: turning a method into text, the set of all methods, and mapping
 * content type and charset names to indexes with a caller-supplied fallback.
 */
#include "ZTREST.Types.h"

#include <gtest/gtest.h>

namespace zt {
namespace {

TEST(RESTMethodNames, EveryMethodAndAnUnknownValue) {
  EXPECT_EQ(RESTRequestMethod2String(rmPOST), u"POST");
  EXPECT_EQ(RESTRequestMethod2String(rmPUT), u"PUT");
  EXPECT_EQ(RESTRequestMethod2String(rmGET), u"GET");
  EXPECT_EQ(RESTRequestMethod2String(rmDELETE), u"DELETE");
  EXPECT_EQ(RESTRequestMethod2String(rmPATCH), u"PATCH");
  // A value outside the five methods yields a message that names the number.
  EXPECT_EQ(RESTRequestMethod2String(static_cast<TRESTRequestMethod>(7)),
            u"RESTRequestMethod2String - unknown Method: 7");
}

TEST(RESTMethodNames, AllMethodsSetHoldsFive) {
  for (auto m : {rmPOST, rmPUT, rmGET, rmDELETE, rmPATCH}) EXPECT_TRUE(RESTRequestMethodsAll.Contains(m));
}

struct NameCase {
  const char16_t* name;
  int expected;
};

class ContentTypeNames : public ::testing::TestWithParam<NameCase> {};

// An empty name gives 0, and known names give their index regardless of case. Anything else,
// including a name with parameters or a leading blank, returns the default passed in, 1 here.
TEST_P(ContentTypeNames, IndexOrDefault) {
  EXPECT_EQ(ContentTypeFromName(GetParam().name, 1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ContentTypeNames,
                         ::testing::Values(NameCase{u"", 0}, NameCase{u"application/json", 2},
                                           NameCase{u"Application/JSON", 2}, NameCase{u"APPLICATION/XML", 3},
                                           NameCase{u"text/plain", 1}, NameCase{u"application/json; charset=utf-8", 1},
                                           NameCase{u" application/json", 1}));

class ContentCharsetNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ContentCharsetNames, IndexOrDefault) {
  EXPECT_EQ(ContentCharsetFromName(GetParam().name, 1), GetParam().expected);
}

// Only utf-8 in any case is recognised, so utf8 falls back to the default.
INSTANTIATE_TEST_SUITE_P(Table, ContentCharsetNames,
                         ::testing::Values(NameCase{u"", 0}, NameCase{u"utf-8", 2}, NameCase{u"UTF-8", 2},
                                           NameCase{u"utf8", 1}, NameCase{u"iso-8859-2", 1}));

// The default comes back unchanged, even 9 or -1.
TEST(ContentNames, CallerDefaultIsReturnedForUnknownNames) {
  EXPECT_EQ(ContentTypeFromName(u"text/html", 9), 9);
  EXPECT_EQ(ContentCharsetFromName(u"windows-1250", -1), -1);
}

}  // namespace
}  // namespace zt
