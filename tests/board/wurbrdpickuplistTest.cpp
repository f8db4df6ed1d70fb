/*
 * Tests the pickup list: a plain TPickupItemSet and the TPickupListThrSafe wrapper that saves and
 * announces changes. The tests cover hashing, JSON reading and writing, the auto-save data file
 * and purging by age. They also cover setting bad files aside, failed saves, failing listeners and
 * concurrent changes. Helpers that do not use the unit build the expected hash input and file
 * bytes from plain Spec rows, so results are checked against a second derivation. PickupTest pins
 * TZ to UTC so local and UTC times match, and KeptDataFileTest adds a temp folder and a capture of
 * log hub lines.
 */
#include "wurbrdpickuplist.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>
#include <thread>

#include "ZTLogCapture.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace wurbrd;
using zt::String;

namespace {

// ---- helpers independent of the unit under test ----

std::string Pad(int v, int w) {
  // Left-pads with zeros to width w, for example Pad(7, 2) gives "07". A longer value is not cut.
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < w) s.insert(s.begin(), '0');
  return s;
}

// With TZ=UTC local time is UTC, so the day-count value formats directly.
std::string UtcText(zt::TDateTime x) {
  // 0 stands for "no creation time" and becomes "", matching how empty created text is read back
  // in Fill.
  if (x == 0) return "";
  int y, m, d, h, n, s, ms;
  zt::DecodeDateTime(x, y, m, d, h, n, s, ms);
  return Pad(y, 4) + "-" + Pad(m, 2) + "-" + Pad(d, 2) + "T" + Pad(h, 2) + ":" + Pad(n, 2) + ":" + Pad(s, 2) + "Z";
}

zt::TDateTime FromUtcText(const std::string& t) {
  // Reads fixed positions of "YYYY-MM-DDTHH:MM:SSZ": year at 0, month at 5, day at 8, hour at 11,
  // minute at 14 and second at 17. Any other layout gives wrong fields or throws from std::stoi.
  return zt::EncodeDateTime(std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)), std::stoi(t.substr(8, 2)),
                            std::stoi(t.substr(11, 2)), std::stoi(t.substr(14, 2)), std::stoi(t.substr(17, 2)), 0);
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // One-shot OpenSSL SHA-256. Each digest byte is then written as two lowercase hex digits, so the
  // result matches the hex that GetPickupsHash returns.
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  std::string r;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    r += buf;
  }
  return r;
}

struct Spec {
  std::string id;
  std::string state;
  std::string created;  // UTC text, "" for none
};

std::string LE32(uint32_t v) {
  std::string s;
  // Least significant byte first, for example 20 gives 14 00 00 00.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

std::string HashOf(const std::vector<Spec>& specs) {
  // A leading LE32(1) comes first, then for each item its id, state and created text, each
  // preceded by its byte length. "A1" contributes 02 00 00 00 'A' '1'.
  std::string b = LE32(1);
  for (const auto& s : specs)
    for (const std::string* t : {&s.id, &s.state, &s.created}) b += LE32(static_cast<uint32_t>(t->size())) + *t;
  return Sha256Hex(b);
}

std::string FileBytesOf(const std::vector<Spec>& specs) {
  // Compact JSON with no spaces, in the order header, items, id_pickup, state, created. Values are
  // pasted unescaped, so specs given here must hold no characters that JSON would escape.
  std::string r = "{\"header\":{\"version\":1},\"items\":[";
  for (size_t i = 0; i < specs.size(); ++i) {
    if (i) r += ",";
    r += "{\"id_pickup\":\"" + specs[i].id + "\",\"state\":\"" + specs[i].state + "\",\"created\":\"" +
         specs[i].created + "\"}";
  }
  return r + "]}";
}

std::vector<Spec> SpecsOf(const TPickupItemSet& set) {
  std::vector<Spec> r;
  for (const auto& item : set.PickupList())
    r.push_back({zt::U8(item->PickupID), zt::U8(PickupStateToName(item->PickupState)), UtcText(item->PickupCreated)});
  return r;
}

void Fill(TPickupItemSet& set, const std::vector<Spec>& specs) {
  // Clear first, so the set holds exactly the given rows in order.
  set.Clear();
  for (const auto& s : specs) {
    // Unknown state names become psUnknown. Empty created text becomes 0, and any other text must
    // follow the FromUtcText layout.
    auto* item = set.AddItemSimple(zt::S(s.id), PickupStateFromName(zt::S(s.state), psUnknown));
    item->PickupCreated = s.created.empty() ? 0 : FromUtcText(s.created);
  }
}

// Every test of this file runs with TZ=UTC and puts the old zone back.
class PickupTest : public ::testing::Test {
 protected:
  // The old zone is remembered before TZ is set, and tzset makes the C library take the change at
  // once. TearDown restores or unsets it.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    fHadTZ = old != nullptr;
    if (old) fOldTZ = old;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (fHadTZ)
      setenv("TZ", fOldTZ.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool fHadTZ = false;
  std::string fOldTZ;
};

const std::vector<Spec> kStart = {{"A1", "preparing", "2024-01-02T03:04:05Z"},
                                  {"B2", "readyforpickup", "2024-01-02T03:05:00Z"}};

// ---- list operations ----

enum class Op { Replace, Change, Clear };

struct OpCase {
  const char* name;
  Op op;
  const char* id;
  TPickupState state;
  TChangePickupIdStateRes result;
  bool announced;
  // Set only for the Change rows; Replace and Clear leave res at chpisrNotFound.
  std::vector<Spec> expected;  // "NOW" as created: added by the operation
};

void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

class PickupOperations : public PickupTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(PickupOperations, ListHashAndFile) {
  const OpCase& c = GetParam();
  zt::test::TempDir dir;
  const String file = zt::S(dir.file("wurloboarddata.json"));

  TPickupListThrSafe list;
  int events = 0;
  list.OnListChanged = [&](zt::TObject*, TPickupItemSet&) { ++events; };
  auto start = zt::MakeObj<TPickupItemSet>();
  Fill(*start, kStart);
  // No data file name is set yet, so this start state is neither saved nor counted in the file
  // checks below.
  list.SetFromPickupList(nullptr, *start);  // no auto-save yet
  list.SetLocalDataPickupFileName(file);
  // Drops the event from the start load, so only the operation under test counts.
  events = 0;

  // before and after bracket the operation, so any item it creates must carry a time between them.
  const zt::TDateTime before = zt::Now();
  TChangePickupIdStateRes res = chpisrNotFound;
  switch (c.op) {
    case Op::Replace: {
      auto other = zt::MakeObj<TPickupItemSet>();
      Fill(*other, {{"C3", "preparing", "2024-05-06T07:08:09Z"}});
      list.SetFromPickupList(nullptr, *other);
      break;
    }
    case Op::Change:
      res = list.ChangePickupState(nullptr, zt::S(c.id), c.state);
      EXPECT_EQ(res, c.result);
      break;
    case Op::Clear:
      list.ClearPickups();
      break;
  }
  const zt::TDateTime after = zt::Now();

  auto copy = zt::MakeObj<TPickupItemSet>();
  list.GetPickItemListCopy(*copy);
  std::vector<Spec> got = SpecsOf(*copy);
  std::vector<Spec> expected = c.expected;
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Entries added by the call are checked against the time window, then take the actual text so
    // the string and hash compares can run.
    if (expected[i].created == "NOW") {
      const zt::TDateTime created = copy->PickupList()[i]->PickupCreated;
      EXPECT_GE(created, before);
      EXPECT_LE(created, after);
      expected[i].created = got[i].created;
    }
    EXPECT_EQ(got[i].id, expected[i].id) << i;
    EXPECT_EQ(got[i].state, expected[i].state) << i;
    EXPECT_EQ(got[i].created, expected[i].created) << i;
  }
  EXPECT_EQ(zt::U8(list.GetPickupsHash()), HashOf(expected));
  // A change is announced exactly once and also saved. A call that changes nothing writes no file
  // at all.
  EXPECT_EQ(events, c.announced ? 1 : 0);
  if (c.announced)
    EXPECT_EQ(zt::test::ReadBytes(dir.file("wurloboarddata.json")), FileBytesOf(expected));
  else
    EXPECT_FALSE(std::filesystem::exists(dir.file("wurloboarddata.json")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PickupOperations,
    ::testing::Values(
        OpCase{"replace", Op::Replace, "", psUnknown, chpisrNotFound, true,
               {{"C3", "preparing", "2024-05-06T07:08:09Z"}}},
        OpCase{"change one", Op::Change, "A1", psReadyForPickup, chpisrChanged, true,
               {{"A1", "readyforpickup", "2024-01-02T03:04:05Z"}, kStart[1]}},
        OpCase{"same state", Op::Change, "B2", psReadyForPickup, chpisrNoChange, false, kStart},
        OpCase{"finish", Op::Change, "B2", psFinished, chpisrRemoved, true, {kStart[0]}},
        OpCase{"unknown state removes", Op::Change, "A1", psUnknown, chpisrRemoved, true, {kStart[1]}},
        OpCase{"absent id finished", Op::Change, "Z9", psFinished, chpisrAdded, true,
               {kStart[0], kStart[1], {"Z9", "finished", "NOW"}}},
        OpCase{"absent id unknown", Op::Change, "Z9", psUnknown, chpisrAdded, true,
               {kStart[0], kStart[1], {"Z9", "", "NOW"}}},
        OpCase{"absent id preparing", Op::Change, "C3", psPreparing, chpisrAdded, true,
               {kStart[0], kStart[1], {"C3", "preparing", "NOW"}}},
        OpCase{"empty id", Op::Change, "", psPreparing, chpisrAdded, true,
               {kStart[0], kStart[1], {"", "preparing", "NOW"}}},
        OpCase{"ids compared exactly", Op::Change, "a1", psFinished, chpisrAdded, true,
               {kStart[0], kStart[1], {"a1", "finished", "NOW"}}},
        OpCase{"clear", Op::Clear, "", psUnknown, chpisrNotFound, true, {}}));

TEST_F(PickupTest, EmptyListHashAndJson) {
  auto set = zt::MakeObj<TPickupItemSet>();
  // The digest of the empty set, which is the digest of the four-byte LE32(1) prefix alone.
  EXPECT_EQ(set->GetPickupsHash(), u"67abdd721024f0ff4e0b3f4c2fc13bc5bad42d0b7851d456d88d203d15aaa450");
  TJSONValue json = TJSONValue::object();
  set->AddItemsToJSON(json);
  EXPECT_EQ(json.dump(), "{\"header\":{\"version\":1},\"items\":[]}");
}

TEST_F(PickupTest, HashBytesOfOnePickup) {
  auto set = zt::MakeObj<TPickupItemSet>();
  Fill(*set, {{"A1", "preparing", "2024-01-02T03:04:05Z"}});
  // Prefix 1, then lengths 2, 9 and 20 (0x14) for "A1", "preparing" and the 20 characters of the
  // time text.
  const std::string bytes = std::string("\x01\x00\x00\x00", 4) + std::string("\x02\x00\x00\x00", 4) + "A1" +
                            std::string("\x09\x00\x00\x00", 4) + "preparing" + std::string("\x14\x00\x00\x00", 4) +
                            "2024-01-02T03:04:05Z";
  EXPECT_EQ(zt::U8(set->GetPickupsHash()), Sha256Hex(bytes));
  zt::TBytes itemBytes;
  set->PickupList()[0]->AddHashBytes(itemBytes);
  // AddHashBytes writes only the item part; the set adds the four-byte prefix, hence substr(4).
  EXPECT_EQ(std::string(itemBytes.begin(), itemBytes.end()), bytes.substr(4));
}

TEST_F(PickupTest, HashIgnoresNothingThatTheBoardShows) {
  auto a = zt::MakeObj<TPickupItemSet>();
  auto b = zt::MakeObj<TPickupItemSet>();
  Fill(*a, kStart);
  Fill(*b, {kStart[1], kStart[0]});
  // Reordering the two items alone changes the hash.
  EXPECT_NE(a->GetPickupsHash(), b->GetPickupsHash());  // order counts
  Fill(*b, {{"A1", "preparing", "2024-01-02T03:04:06Z"}, kStart[1]});
  // A one-second difference in created changes it too. Filling the same rows again restores the
  // equal hash.
  EXPECT_NE(a->GetPickupsHash(), b->GetPickupsHash());  // so does the time
  Fill(*b, kStart);
  EXPECT_EQ(a->GetPickupsHash(), b->GetPickupsHash());
}

// ---- reading JSON ----

TEST_F(PickupTest, ItemFromJson) {
  // Each row is parsed separately. "NOW" rows must land between the before and after readings.
  struct Row {
    const char* json;
    const char* id;
    const char* state;
    const char* created;  // "NOW": taken as the current time
  } rows[] = {
      {R"({"id_pickup":"A1","state":"PREPARING","created":"2024-01-02T03:04:05Z"})", "A1", "preparing",
       "2024-01-02T03:04:05Z"},
      {R"({"id_pickup":"A1","state":"Preparing","created":"2024-01-02T03:04:05.678Z"})", "A1", "preparing",
       "2024-01-02T03:04:05Z"},
      // a numeric zone offset is applied
      {R"({"id_pickup":"A1","state":"finished","created":"2024-01-02T05:04:05+02:00"})", "A1", "finished",
       "2024-01-02T03:04:05Z"},
      {R"({"id_pickup":"A1","state":"finished","created":"2024-01-02T01:04:05-02:00"})", "A1", "finished",
       "2024-01-02T03:04:05Z"},
      // no zone is local time; a date alone is local midnight
      {R"({"id_pickup":"A1","created":"2024-01-02T03:04:05"})", "A1", "", "2024-01-02T03:04:05Z"},
      {R"({"id_pickup":"A1","created":"2024-01-02"})", "A1", "", "2024-01-02T00:00:00Z"},
      // unknown states read as psUnknown and are written back as ""
      {R"({"id_pickup":"X","state":"cooking","created":"2024-01-02T03:04:05Z"})", "X", "", "2024-01-02T03:04:05Z"},
      // missing or unreadable creation times are now
      {R"({"id_pickup":"A1","state":"preparing"})", "A1", "preparing", "NOW"},
      {R"({"id_pickup":"A1","state":"preparing","created":""})", "A1", "preparing", "NOW"},
      {R"({"id_pickup":"A1","state":"preparing","created":"yesterday"})", "A1", "preparing", "NOW"},
      {R"({"id_pickup":"A1","state":"preparing","created":"2024-02-30T00:00:00Z"})", "A1", "preparing", "NOW"},
      {R"({"id_pickup":"A1","state":"preparing","created":"2024-01-02 03:04:05"})", "A1", "preparing", "NOW"},
      {R"({"id_pickup":"A1","state":"preparing","created":12345})", "A1", "preparing", "NOW"},
      // numbers as identifiers keep their text
      {R"({"id_pickup":12,"state":"preparing","created":"2024-01-02T03:04:05Z"})", "12", "preparing",
       "2024-01-02T03:04:05Z"},
      {R"({"state":"preparing","created":"2024-01-02T03:04:05Z"})", "", "preparing", "2024-01-02T03:04:05Z"},
  };
  // A fresh item for every row, so no row sees state left over from another.
  for (const auto& r : rows) {
    auto item = zt::MakeObj<TPickupItem>();
    const zt::TDateTime before = zt::Now();
    item->SetItemFromJSON(TJSONValue::parse(r.json));
    const zt::TDateTime after = zt::Now();
    EXPECT_EQ(zt::U8(item->PickupID), r.id) << r.json;
    EXPECT_EQ(zt::U8(PickupStateToName(item->PickupState)), r.state) << r.json;
    if (std::string(r.created) == "NOW") {
      EXPECT_GE(item->PickupCreated, before) << r.json;
      EXPECT_LE(item->PickupCreated, after) << r.json;
    } else {
      EXPECT_EQ(UtcText(item->PickupCreated), r.created) << r.json;
    }
  }
}

TEST_F(PickupTest, ZoneOffsetAppliedInAnyLocalZone) {
  // TearDown restores TZ afterwards.
  setenv("TZ", "Europe/Prague", 1);
  tzset();
  auto item = zt::MakeObj<TPickupItem>();
  item->SetItemFromJSON(TJSONValue::parse(R"({"id_pickup":"A","created":"2024-01-15T10:30:00+05:00"})"));
  TJSONValue arr = TJSONValue::array();
  item->AddItemToJSONArray(arr);
  // Written back as UTC: 10:30 at +05:00 is 05:30Z.
  EXPECT_EQ(arr[0]["created"], "2024-01-15T05:30:00Z");
  int y, m, d, h, n, s, ms;
  zt::DecodeDateTime(item->PickupCreated, y, m, d, h, n, s, ms);
  // PickupCreated holds local time. Prague is one hour ahead of UTC in January, so 05:30Z is
  // 06:30.
  EXPECT_EQ(h, 6);  // local winter time in Prague
  EXPECT_EQ(n, 30);
}

TEST_F(PickupTest, SetFromJsonNeedsHeaderAndItems) {
  struct Row {
    const char* json;
    int count;
  } rows[] = {
      {R"({"header":{"version":1},"items":[{"id_pickup":"A"},{"id_pickup":"B"}]})", 2},
      {R"({"header":{"version":7},"items":[{"id_pickup":"A"}]})", 1},
      {R"({"header":{},"items":[]})", 0},
      {R"({"items":[{"id_pickup":"A"}]})", 0},
      {R"({"header":{"version":1}})", 0},
      {R"({"header":1,"items":[{"id_pickup":"A"}]})", 0},
      {R"({"header":{"version":1},"items":{"id_pickup":"A"}})", 0},
      {R"([{"id_pickup":"A"}])", 0},
      {R"("text")", 0},
  };
  for (const auto& r : rows) {
    auto set = zt::MakeObj<TPickupItemSet>();
    // "old" shows that even a refused input clears the set before reading.
    set->AddItemSimple(u"old", psPreparing);
    set->SetItemsFromJSON(TJSONValue::parse(r.json));
    EXPECT_EQ(set->Count(), r.count) << r.json;
  }
}

// ---- data file ----

TEST_F(PickupTest, SaveWritesAsciiJson) {
  zt::test::TempDir dir;
  auto set = zt::MakeObj<TPickupItemSet>();
  // Non-ASCII and a tab, to check escaping. The second item has no time, so created is written as
  // "".
  Fill(*set, {{"Objednávka č. 5", "preparing", "2024-01-02T03:04:05Z"}, {"tab\there", "finished", ""}});
  set->SavePickLstToFile(zt::S(dir.file("d.json")));
  EXPECT_EQ(zt::test::ReadBytes(dir.file("d.json")),
            "{\"header\":{\"version\":1},\"items\":[{\"id_pickup\":\"Objedn\\u00e1vka \\u010d. 5\",\"state\":"
            "\"preparing\",\"created\":\"2024-01-02T03:04:05Z\"},{\"id_pickup\":\"tab\\u0009here\",\"state\":"
            "\"finished\",\"created\":\"\"}]}");
  auto back = zt::MakeObj<TPickupItemSet>();
  // The escapes read back to the original UTF-16 ids.
  back->LoadPickLstFromFile(zt::S(dir.file("d.json")));
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->PickupList()[0]->PickupID, u"Objednávka č. 5");
  EXPECT_EQ(back->PickupList()[1]->PickupID, u"tab\there");
}

TEST_F(PickupTest, SaveKeepsTheFileModeAndLeavesNoTemporaryFiles) {
  zt::test::TempDir dir;
  const std::string path = dir.file("wurloboarddata.json");
  auto set = zt::MakeObj<TPickupItemSet>();
  set->AddItemSimple(u"A", psPreparing);
  set->SavePickLstToFile(zt::S(path));
  // The mode is changed between the two saves. The second save must keep 0640, not recreate the
  // file with the default mode.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  set->AddItemSimple(u"B", psPreparing);
  set->SavePickLstToFile(zt::S(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  // Only the data file remains, so the save left no temporary file beside it.
  EXPECT_EQ(files, 1);
}

TEST_F(PickupTest, LoadOfFilesThatHoldNoList) {
  struct Row {
    const char* bytes;
    int count;
  } rows[] = {
      {"", 0},
      {"not json", 0},
      {"[1,2,3]", 0},
      {"42", 0},
      {"{\"header\":{\"version\":1},\"items\":[{\"id_pickup\":\"A\"", 0},  // cut short
      {"\xEF\xBB\xBF{\"header\":{\"version\":1},\"items\":[{\"id_pickup\":\"A\"}]}", 1},
  };
  zt::test::TempDir dir;
  for (const auto& r : rows) {
    // The same file is overwritten for each row.
    zt::test::WriteBytes(dir.file("d.json"), r.bytes);
    auto set = zt::MakeObj<TPickupItemSet>();
    set->AddItemSimple(u"old", psPreparing);
    set->LoadPickLstFromFile(zt::S(dir.file("d.json")));
    EXPECT_EQ(set->Count(), r.count) << r.bytes;
  }
  auto set = zt::MakeObj<TPickupItemSet>();
  set->AddItemSimple(u"old", psPreparing);
  // A missing file also empties the set rather than failing.
  set->LoadPickLstFromFile(zt::S(dir.file("missing.json")));
  EXPECT_EQ(set->Count(), 0);
}

TEST_F(PickupTest, LoadPurgesByAgeAndKeepsDuplicates) {
  zt::test::TempDir dir;
  const zt::TDateTime now = zt::NowUTC();
  // 25, 1 and 23 hours old, measured on the UTC clock. With TZ=UTC, local and UTC agree.
  const std::string old = UtcText(now - 25.0 / 24);
  const std::string recent = UtcText(now - 1.0 / 24);
  const std::string almost = UtcText(now - 23.0 / 24);
  zt::test::WriteBytes(dir.file("wurloboarddata.json"),
                       "{\"header\":{\"version\":1},\"items\":["
                       "{\"id_pickup\":\"OLD\",\"state\":\"preparing\",\"created\":\"" + old + "\"},"
                       "{\"id_pickup\":\"D\",\"state\":\"preparing\",\"created\":\"" + recent + "\"},"
                       "{\"id_pickup\":\"NOTIME\",\"state\":\"preparing\"},"
                       "{\"id_pickup\":\"EMPTYTIME\",\"state\":\"preparing\",\"created\":\"\"},"
                       "{\"id_pickup\":\"D\",\"state\":\"readyforpickup\",\"created\":\"" + almost + "\"}]}");
  TPickupListThrSafe list;
  int events = 0;
  list.OnListChanged = [&](zt::TObject*, TPickupItemSet&) { ++events; };
  // Purges items older than 24 hours: OLD at 25 hours goes, D at 23 hours stays. NOTIME and
  // EMPTYTIME are read as now and stay. false means no event is raised.
  list.LoadPickLstFromFile(zt::S(dir.file("wurloboarddata.json")), false, 24);
  EXPECT_EQ(events, 0);
  auto copy = zt::MakeObj<TPickupItemSet>();
  list.GetPickItemListCopy(*copy);
  std::vector<std::string> ids;
  for (const auto& item : copy->PickupList()) ids.push_back(zt::U8(item->PickupID));
  // Both D items remain; the load does not merge duplicate ids.
  EXPECT_EQ(ids, (std::vector<std::string>{"D", "NOTIME", "EMPTYTIME", "D"}));

  // a state change applies to the first of two equal identifiers
  EXPECT_EQ(list.ChangePickupState(nullptr, u"D", psFinished), chpisrRemoved);
  list.GetPickItemListCopy(*copy);
  ASSERT_EQ(copy->Count(), 3);
  EXPECT_EQ(copy->PickupList()[2]->PickupState, psReadyForPickup);

  // without a limit nothing is purged; with aCallListChanged the load is announced
  list.LoadPickLstFromFile(zt::S(dir.file("wurloboarddata.json")), true, -1);
  // One event from the change above and one from this announced load.
  EXPECT_EQ(events, 2);
  list.GetPickItemListCopy(*copy);
  // A limit of -1 purges nothing, so all five items from the file come back.
  EXPECT_EQ(copy->Count(), 5);
}

TEST_F(PickupTest, RemoveOldPickups) {
  auto set = zt::MakeObj<TPickupItemSet>();
  set->AddItemSimple(u"new", psPreparing);
  // A creation time of 0 counts as old, not as "no time".
  set->AddItemSimple(u"zero", psPreparing)->PickupCreated = 0;
  // TDateTime counts days, so minus 2 is two days back.
  set->AddItemSimple(u"old", psPreparing)->PickupCreated = zt::Now() - 2;
  set->RemoveOldPickups(-1);
  EXPECT_EQ(set->Count(), 3);
  set->RemoveOldPickups(24);
  ASSERT_EQ(set->Count(), 1);
  EXPECT_EQ(set->PickupList()[0]->PickupID, u"new");
  // A limit of 0 removes even the item created moments ago.
  set->RemoveOldPickups(0);
  EXPECT_EQ(set->Count(), 0);
}

TEST_F(PickupTest, FolderInPlaceOfTheFileLoadsAsMissing) {
  zt::test::TempDir dir;
  TPickupListThrSafe list;
  // The list holds A before the load, to show that the load still empties it.
  list.ChangePickupState(nullptr, u"A", psPreparing);
  std::filesystem::create_directory(dir.file("wurloboarddata.json"));
  // A folder at the data path is read as a missing file: no exception, and the list ends empty.
  EXPECT_NO_THROW(list.LoadPickLstFromFile(zt::S(dir.file("wurloboarddata.json")), true, -1));
  auto copy = zt::MakeObj<TPickupItemSet>();
  list.GetPickItemListCopy(*copy);
  EXPECT_EQ(copy->Count(), 0);
}

TEST_F(PickupTest, UnreadableFileRaisesAndKeepsTheList) {
  zt::test::TempDir dir;
  TPickupListThrSafe list;
  list.ChangePickupState(nullptr, u"A", psPreparing);
  int events = 0;
  list.OnListChanged = [&](zt::TObject*, TPickupItemSet&) { ++events; };
  // far larger than any pickup list: refused rather than read
  const std::string path = dir.file("wurloboarddata.json");
  zt::test::WriteBytes(path, "{");
  // resize_file makes the file 257 MiB without writing data. The load refuses it at that size,
  // while the 16 MiB file of ALargeListThatWasSavedLoads loads.
  std::filesystem::resize_file(path, 257u * 1024 * 1024);
  // The announced load throws zt::Exception before touching the list, so A stays and no event
  // fires.
  EXPECT_THROW(list.LoadPickLstFromFile(zt::S(path), true, -1), zt::Exception);
  auto copy = zt::MakeObj<TPickupItemSet>();
  list.GetPickItemListCopy(*copy);
  ASSERT_EQ(copy->Count(), 1);
  EXPECT_EQ(copy->PickupList()[0]->PickupID, u"A");
  EXPECT_EQ(events, 0);
  auto set = zt::MakeObj<TPickupItemSet>();
  // A plain set refuses the same file the same way.
  EXPECT_THROW(set->LoadPickLstFromFile(zt::S(path)), zt::Exception);
}

// What the board saved it loads again, however large the point-of-sale made it.
TEST_F(PickupTest, ALargeListThatWasSavedLoads) {
  // Seventeen ids of 1 MiB plus one leading character make the saved file larger than 16 MiB.
  zt::test::TempDir dir;
  const String path = zt::S(dir.file("wurloboarddata.json"));
  TPickupListThrSafe list;
  list.SetLocalDataPickupFileName(path);
  const String big(1024 * 1024, u'x');
  // Each call saves the whole list again, with the leading characters 'a' to 'q' in turn.
  for (char16_t c = u'a'; c < u'a' + 17; ++c) list.ChangePickupState(nullptr, String(1, c) + big, psPreparing);
  ASSERT_GT(std::filesystem::file_size(zt::U8(path)), 16u * 1024 * 1024);
  TPickupListThrSafe again;
  // false means no announcement; -1 means no age purge.
  ASSERT_NO_THROW(again.LoadPickLstFromFile(path, false, -1));
  auto copy = zt::MakeObj<TPickupItemSet>();
  again.GetPickItemListCopy(*copy);
  ASSERT_EQ(copy->Count(), 17);
  // Index 16 is 'a' + 16, that is 'q'.
  EXPECT_EQ(copy->PickupList()[16]->PickupID, u"q" + big);
}

// A kill during a save leaves its temporary file; the next start removes
// those of the data file and nothing else.
TEST_F(PickupTest, LeftoverTemporaryFilesOfTheDataFileAreRemoved) {
  // Names removed by RemoveLeftoverTempFiles follow the pattern data file name, ".~tmp" and six
  // characters, and must be regular files.
  zt::test::TempDir dir;
  const std::string path = dir.file("wurloboarddata.json");
  zt::test::WriteBytes(path, "{}");
  for (const char* n : {"wurloboarddata.json.~tmpAbC123", "wurloboarddata.json.~tmpzzzzzz"})
    zt::test::WriteBytes(dir.file(n), "{\"header\"");
  // Kept: two and seven character suffixes, another file's prefix, a symlink with a six-character
  // suffix, and its target. The ~tmpFOLDER folder is added below.
  const std::vector<std::string> kept = {"wurloboarddata.json", "wurloboarddata.json.~tmpAB",
                                         "wurloboarddata.json.~tmpABCDEFG", "other.json.~tmpABCDEF",
                                         "wurloboarddata.json.~tmpLINK01", "target"};
  for (size_t i = 1; i < kept.size(); ++i)
    if (kept[i] != "wurloboarddata.json.~tmpLINK01") zt::test::WriteBytes(dir.file(kept[i]), "x");
  std::filesystem::create_symlink(dir.file("target"), dir.file("wurloboarddata.json.~tmpLINK01"));
  std::filesystem::create_directory(dir.file("wurloboarddata.json.~tmpFOLDER"));

  TPickupListThrSafe list;
  // With no data file name set, nothing matches, so the call removes nothing and returns 0.
  EXPECT_EQ(list.RemoveLeftoverTempFiles(), 0);
  list.SetLocalDataPickupFileName(zt::S(path));
  // Returns how many files it removed: the two six-character regular files.
  EXPECT_EQ(list.RemoveLeftoverTempFiles(), 2);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> want = kept;
  want.push_back("wurloboarddata.json.~tmpFOLDER");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
}

// ---- an auto-save file that holds no pickup list ----

// The live list with its auto-save file in a folder of its own, and what the
// log hub receives meanwhile.
class KeptDataFileTest : public PickupTest {
 protected:
  // The data file sits alone in the test's own folder, so every other entry there comes from the
  // load.
  std::string DataPath() const { return dir.file("wurloboarddata.json"); }

  // Sets the data file name before loading, so the load applies to the auto-save file. That is the
  // case in which a bad file is set aside.
  void Load(TPickupListThrSafe& list) {
    list.SetLocalDataPickupFileName(zt::S(DataPath()));
    list.LoadPickLstFromFile(zt::S(DataPath()), false, 24);
  }

  // Every file of the folder but the data file, by name.
  std::vector<std::string> KeptFiles() const {
    // Lists every entry in the folder except the data file itself.
    std::vector<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename() != "wurloboarddata.json") r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }

  // The error lines that name a data file.
  std::vector<String> KeptLines() const {
    // Checks that each logged line naming a data file carries number 120, then returns the texts.
    std::vector<String> r;
    for (const auto& l : log.Lines())
      if (l.text.find(u"wurloboarddata") != String::npos) {
        EXPECT_EQ(l.nr, 120) << zt::U8(l.text);
        r.push_back(l.text);
      }
    return r;
  }

  zt::test::TempDir dir;
  zt::test::HubLogCapture log;
};

TEST_F(KeptDataFileTest, FileThatHoldsNoListIsKeptAside) {
  std::string random(3000, '\0');
  // A fixed seed for the xorshift steps below, giving the same 3000 bytes on every run.
  uint32_t x = 2463534242u;
  for (char& c : random) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  const std::string cut = FileBytesOf({{"A1", "preparing", "2024-01-02T03:04:05Z"}, {"B2", "preparing", ""}});
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"cut off", cut.substr(0, cut.size() / 2)},
      {"empty", ""},
      {"random bytes", random},
      {"random bytes after a byte-order mark", "\xEF\xBB\xBF" + random},
      {"text", "orders of the day"},
      {"array", R"([{"id_pickup":"A1"}])"},
      {"bare value", "42"},
      {"no header", R"({"items":[{"id_pickup":"A1","state":"preparing"}]})"},
      {"header not an object", R"({"header":1,"items":[]})"},
      {"items not an array", R"({"header":{"version":1},"items":{"a":1}})"},
  };
  // Each row starts with an empty folder and an empty log, so the checks see only that row's files
  // and lines.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(f.path());
    log.Reset();
    zt::test::WriteBytes(DataPath(), r.bytes);
    TPickupListThrSafe list;
    // A file that holds no list does not throw. The list starts empty.
    ASSERT_NO_THROW(Load(list));
    auto copy = zt::MakeObj<TPickupItemSet>();
    list.GetPickItemListCopy(*copy);
    EXPECT_EQ(copy->Count(), 0);
    // The bad file is no longer at the data path.
    EXPECT_FALSE(std::filesystem::exists(DataPath()));
    const auto kept = KeptFiles();
    ASSERT_EQ(kept.size(), 1u);
    // It was moved to a name starting with "wurloboarddata_" and ending in ".bad", byte for byte
    // unchanged.
    EXPECT_TRUE(kept[0].starts_with("wurloboarddata_") && kept[0].ends_with(".bad")) << kept[0];
    EXPECT_EQ(zt::test::ReadBytes(dir.file(kept[0])), r.bytes);
    const auto lines = KeptLines();
    ASSERT_EQ(lines.size(), 1u);
    // The single log line names both the data path and the path the file was moved to.
    EXPECT_NE(lines[0].find(zt::S(DataPath())), String::npos) << zt::U8(lines[0]);
    EXPECT_NE(lines[0].find(zt::S(dir.file(kept[0]))), String::npos) << zt::U8(lines[0]);

    // The next change writes a new data file; the kept one stays as it was.
    list.ChangePickupState(nullptr, u"N1", psPreparing);
    auto saved = zt::MakeObj<TPickupItemSet>();
    // The new data file holds only N1. The .bad file is not read back.
    saved->LoadPickLstFromFile(zt::S(DataPath()));
    ASSERT_EQ(saved->Count(), 1);
    EXPECT_EQ(saved->PickupList()[0]->PickupID, u"N1");
    EXPECT_EQ(zt::test::ReadBytes(dir.file(kept[0])), r.bytes);
  }
}

TEST_F(KeptDataFileTest, ListsAndMissingFilesAreNotKept) {
  struct Row {
    const char* name;
    const char* bytes;  // nullptr: no file
    int count;
  } rows[] = {
      {"no file", nullptr, 0},
      {"empty list", R"({"header":{"version":1},"items":[]})", 0},
      // Items that are not pickups are read as the list always read them.
      {"odd items", R"({"header":{},"items":[1,"x",{"id_pickup":"A","state":"nonsense"}]})", 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove(DataPath());
    log.Reset();
    if (r.bytes) zt::test::WriteBytes(DataPath(), r.bytes);
    TPickupListThrSafe list;
    Load(list);
    auto copy = zt::MakeObj<TPickupItemSet>();
    list.GetPickItemListCopy(*copy);
    EXPECT_EQ(copy->Count(), r.count);
    // A valid file, even an empty list, stays at the data path.
    EXPECT_EQ(std::filesystem::exists(DataPath()), r.bytes != nullptr);
    EXPECT_TRUE(KeptFiles().empty());
    EXPECT_TRUE(KeptLines().empty());
  }
}

// Each bad start keeps its own file, also within the same millisecond.
TEST_F(KeptDataFileTest, EveryBadFileIsKeptUnderANewName) {
  // The truncated, binary, empty and array files each fail in their own way.
  const std::vector<std::string> bad = {"{\"header\":", "\x01\x02", "", "[]"};
  for (const auto& b : bad) {
    zt::test::WriteBytes(DataPath(), b);
    TPickupListThrSafe list;
    // Loads come in quick succession, so distinct names must hold even when the time matches.
    Load(list);
  }
  const auto kept = KeptFiles();
  ASSERT_EQ(kept.size(), bad.size());
  std::vector<std::string> contents;
  for (const auto& k : kept) contents.push_back(zt::test::ReadBytes(dir.file(k)));
  std::vector<std::string> want = bad;
  std::sort(contents.begin(), contents.end());
  std::sort(want.begin(), want.end());
  // Each bad content appears exactly once among the kept files.
  EXPECT_EQ(contents, want);
  EXPECT_EQ(KeptLines().size(), bad.size());
}

// Only the auto-save file is at risk of being written over; a set, or the
// live list loading another file, leaves a file where it is.
TEST_F(KeptDataFileTest, OtherLoadsLeaveTheFile) {
  const std::string other = dir.file("other.json");
  zt::test::WriteBytes(other, "{\"header\":");
  TPickupListThrSafe list;
  list.SetLocalDataPickupFileName(zt::S(DataPath()));
  // The list's data file name is set, but it loads other.json, so the bad other.json stays where
  // it is.
  list.LoadPickLstFromFile(zt::S(other), false, -1);
  auto set = zt::MakeObj<TPickupItemSet>();
  zt::test::WriteBytes(DataPath(), "{\"header\":");
  // A plain set has no data file of its own. Loading the bad data path gives 0 items and leaves
  // the file in place.
  set->LoadPickLstFromFile(zt::S(DataPath()));
  EXPECT_EQ(set->Count(), 0);
  EXPECT_EQ(KeptFiles(), (std::vector<std::string>{"other.json"}));
  EXPECT_EQ(zt::test::ReadBytes(DataPath()), "{\"header\":");
  // No log lines name a data file.
  EXPECT_TRUE(KeptLines().empty());
}

// ---- a listener that fails ----

// The change is saved before listeners hear of it: when one of them fails,
// the change stands and is answered as done.
TEST_F(PickupTest, ListenerFailureAfterTheSaveLeavesTheChange) {
  // The two listener failures are of different types: zt::Exception and std::runtime_error.
  zt::test::TempDir dir;
  const String path = zt::S(dir.file("wurloboarddata.json"));
  TPickupListThrSafe list;
  list.SetLocalDataPickupFileName(path);
  int calls = 0;
  list.OnListChanged = [&](zt::TObject*, TPickupItemSet&) {
    if (++calls == 1) throw zt::Exception(u"board feed failed");
    throw std::runtime_error("out of something");
  };
  // The first call's listener throws zt::Exception, but the call still returns chpisrAdded.
  EXPECT_EQ(list.ChangePickupState(nullptr, u"A1", psPreparing), chpisrAdded);
  // The second call's listener throws std::runtime_error, and the call still returns its result.
  EXPECT_EQ(list.ChangePickupState(nullptr, u"B2", psReadyForPickup), chpisrAdded);
  EXPECT_EQ(calls, 2);
  auto saved = zt::MakeObj<TPickupItemSet>();
  saved->LoadPickLstFromFile(path);
  ASSERT_EQ(saved->Count(), 2);
  // Both additions reached the file despite the failing listeners.
  EXPECT_EQ(saved->PickupList()[1]->PickupID, u"B2");
}

// ---- failed saves ----

struct FailCase {
  // Either a folder sits at the data path, or the path's parent folder does not exist.
  const char* name;
  bool targetIsFolder;  // else the parent folder is missing
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class PickupSaveFailure : public PickupTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(PickupSaveFailure, ChangeIsUndoneAndReported) {
  zt::test::TempDir dir;
  std::string target;
  if (GetParam().targetIsFolder) {
    target = dir.file("wurloboarddata.json");
    std::filesystem::create_directory(target);
  } else {
    target = dir.file("missing/wurloboarddata.json");
  }
  TPickupListThrSafe list;
  auto start = zt::MakeObj<TPickupItemSet>();
  Fill(*start, kStart);
  // The start list is set while no file name is set, so it cannot fail here.
  list.SetFromPickupList(nullptr, *start);
  int events = 0;
  list.OnListChanged = [&](zt::TObject*, TPickupItemSet&) { ++events; };
  list.SetLocalDataPickupFileName(zt::S(target));
  // The hash before the failing calls, to show that they leave nothing behind.
  const String hash = list.GetPickupsHash();

  // Every operation that must save throws when the save fails: a change, a removal, an addition, a
  // replacement and a clear.
  EXPECT_THROW(list.ChangePickupState(nullptr, u"A1", psReadyForPickup), zt::Exception);
  EXPECT_THROW(list.ChangePickupState(nullptr, u"B2", psFinished), zt::Exception);
  EXPECT_THROW(list.ChangePickupState(nullptr, u"N1", psPreparing), zt::Exception);
  auto other = zt::MakeObj<TPickupItemSet>();
  EXPECT_THROW(list.SetFromPickupList(nullptr, *other), zt::Exception);
  EXPECT_THROW(list.ClearPickups(), zt::Exception);

  // A failed save means no announcement and an undone change. Hash and items match the start.
  EXPECT_EQ(events, 0);
  EXPECT_EQ(list.GetPickupsHash(), hash);
  auto copy = zt::MakeObj<TPickupItemSet>();
  list.GetPickItemListCopy(*copy);
  auto got = SpecsOf(*copy);
  ASSERT_EQ(got.size(), kStart.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, kStart[i].id);
    EXPECT_EQ(got[i].state, kStart[i].state);
    EXPECT_EQ(got[i].created, kStart[i].created);
  }
  // an unchanged state needs no save, so it does not fail
  EXPECT_EQ(list.ChangePickupState(nullptr, u"A1", psPreparing), chpisrNoChange);
  // nothing but the folder itself is left behind
  int entries = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // Counts 1 when the target folder exists and 0 when the parent is missing, so no temporary file
  // remains.
  EXPECT_EQ(entries, GetParam().targetIsFolder ? 1 : 0);

  // once the file can be written again, changes go through
  list.SetLocalDataPickupFileName(zt::S(dir.file("ok.json")));
  // Saving to a writable file works again, and the event count reaches 1.
  EXPECT_EQ(list.ChangePickupState(nullptr, u"A1", psReadyForPickup), chpisrChanged);
  EXPECT_EQ(events, 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, PickupSaveFailure,
                         ::testing::Values(FailCase{"target is a folder", true},
                                           FailCase{"parent folder missing", false}));

// ---- threads ----

TEST_F(PickupTest, ConcurrentChangesKeepTheFileEqualToTheList) {
  // Eight threads change one shared list that saves to a single file. The file must end up equal
  // to the list.
  zt::test::TempDir dir;
  const std::string path = dir.file("wurloboarddata.json");
  TPickupListThrSafe list;
  list.SetLocalDataPickupFileName(zt::S(path));
  std::atomic<int> events{0};
  list.OnListChanged = [&](zt::TObject*, TPickupItemSet& l) {
    // Counted with an atomic because the handler runs on several threads.
    ++events;
    // the handler runs under the list's lock, so re-entering is allowed
    EXPECT_EQ(list.GetPickupsHash(), l.GetPickupsHash());
  };
  // Orders 0, 3 and 6 of each thread are finished, that is (8 + 2) / 3 = 3 of 8.
  constexpr int kThreads = 8, kOrders = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&list, t] {
      for (int i = 0; i < kOrders; ++i) {
        const String id = u"T" + zt::IntToStr(t) + u"-" + zt::IntToStr(i);
        // Each id is new, so each step is announced: add, ready, and for every third order a
        // removal.
        list.ChangePickupState(nullptr, id, psPreparing);
        list.ChangePickupState(nullptr, id, psReadyForPickup);
        if (i % 3 == 0) list.ChangePickupState(nullptr, id, psFinished);
      }
    });
  }
  for (auto& th : threads) th.join();

  auto copy = zt::MakeObj<TPickupItemSet>();
  list.GetPickItemListCopy(*copy);
  // 8 * (8 - 3) = 40 items remain, all ready for pickup.
  int expectedCount = kThreads * (kOrders - (kOrders + 2) / 3);
  EXPECT_EQ(copy->Count(), expectedCount);
  EXPECT_EQ(copy->GetItemsCountOfState(psReadyForPickup), expectedCount);
  // 8 * (2 * 8 + 3) = 152 announcements.
  EXPECT_EQ(events.load(), kThreads * (2 * kOrders + (kOrders + 2) / 3));

  const std::string bytes = zt::test::ReadBytes(path);
  // Parsed without exceptions; a file that failed to parse shows up as discarded.
  TJSONValue parsed = TJSONValue::parse(bytes, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  TJSONValue expected = TJSONValue::object();
  list.AddPickupItemsToJSON(expected);
  EXPECT_EQ(parsed, expected);
  // Both as parsed JSON and byte for byte, the file equals the final list.
  EXPECT_EQ(bytes, FileBytesOf(SpecsOf(*copy)));
}

TEST_F(PickupTest, InvokeAnnouncesWithoutSaving) {
  zt::test::TempDir dir;
  TPickupListThrSafe list;
  int events = 0;
  list.OnListChanged = [&](zt::TObject* sender, TPickupItemSet&) {
    // The wrapper passes itself as sender.
    EXPECT_EQ(sender, &list);
    ++events;
  };
  list.SetLocalDataPickupFileName(zt::S(dir.file("d.json")));
  // Announces the current list without writing the data file.
  list.InvokePickItemListChanged();
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("d.json")));
  // Saving to an explicit path writes the list, here empty, to that path.
  list.SavePickLstToFile(zt::S(dir.file("other.json")));
  EXPECT_EQ(zt::test::ReadBytes(dir.file("other.json")), FileBytesOf({}));
}

TEST_F(PickupTest, SetCopyAndCount) {
  auto a = zt::MakeObj<TPickupItemSet>();
  Fill(*a, kStart);
  auto b = zt::MakeObj<TPickupItemSet>();
  b->AddItemSimple(u"X", psFinished);
  // AddItemsFromList appends to the existing items: X plus the two start items gives 3.
  b->AddItemsFromList(*a);
  EXPECT_EQ(b->Count(), 3);
  EXPECT_EQ(b->GetItemsCountOfState(psReadyForPickup), 1);
  EXPECT_EQ(b->GetItemsCountOfState(psFinished), 1);
  // SetItemsFromList replaces the items, so the hashes become equal.
  b->SetItemsFromList(*a);
  EXPECT_EQ(b->GetPickupsHash(), a->GetPickupsHash());
  b->AddItemsFromList(*b);  // a list appended to itself doubles
  EXPECT_EQ(b->Count(), 4);
  // With these flags an absent id is not added and the call reports chpisrNotFound.
  EXPECT_EQ(a->ChangePickupIdState(u"nope", psPreparing, false, true), chpisrNotFound);
  // With these flags finishing an item reports chpisrChanged and keeps it, so the count stays 2.
  EXPECT_EQ(a->ChangePickupIdState(u"A1", psFinished, false, false), chpisrChanged);
  EXPECT_EQ(a->Count(), 2);
}

}  // namespace
