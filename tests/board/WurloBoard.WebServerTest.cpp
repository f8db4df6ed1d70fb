/*
 * Tests the board web server: content types by extension, the mapping of /media/ routes to files
 * in the media folder, the client allow-list, the cached pickups JSON, which page and playlist are
 * served, and the callback hook. Pages and playlists come from the built-in template, a page data
 * file, or developer files. WebServerFolders points the process's user-data folder at a temporary
 * folder for each test and restores it afterwards, so derived fixtures must chain to its SetUp and
 * TearDown. Page data files are written with the same encoded XML the server reads. The socket
 * tests bind a loopback port found free and exchange real HTTP or TLS requests with the running
 * server.
 */
#include "WurloBoard.WebServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "HttpTestClient.h"
#include "NetTestCerts.h"
#include "Indy.ZTHttpServer.h"
#include "ZTColors.h"
#include "ZTSSLHelperCommon.h"
#include "ZTResources.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"
#include "ZTXMLEx.h"
#include "wurbrdmediascript.h"

using namespace wurbrd;
using zt::String;
namespace fs = std::filesystem;

namespace {


// Copies the bytes unchanged, so s must already be UTF-8.
zt::TBytes Utf8Bytes(const std::string& s) { return zt::TBytes(s.begin(), s.end()); }

// Writes a page data file with the given items (empty: left out).
void WritePageDataFile(const std::string& afile, const std::string& apage, const std::string& ascript) {
  zt::TEncodedXmlBase enc;
  String items;
  if (!apage.empty()) enc.AddEncodedTagBytes(u"pickupsweb", Utf8Bytes(apage), items);
  if (!ascript.empty()) enc.AddEncodedTagBytes(u"yamlscript", Utf8Bytes(ascript), items);
  String doc, err;
  enc.GetXMLDocEncRaw(u"wbwebserver", items, doc, true);
  ASSERT_TRUE(zt::WriteEncodedXmlFile(zt::S(afile), doc, err)) << zt::U8(err);
}

// A data folder with a media folder beside a secret file, made the
// process's user-data folder for the test.
class WebServerFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old folder is saved before it is switched, so TearDown can put it back.
    fOldDataDir = zt::GetUserDataDir();
    zt::SetUserDataDir(zt::S(fTmp.dir() + "data/"));
    fs::create_directories(fTmp.path() / "data" / "media" / "sub");
    // secret.txt sits in the temporary root, two levels above media/. The links "../../secret.txt"
    // made from media/ point at it.
    zt::test::WriteBytes(fTmp.file("secret.txt"), "top secret");
  }
  void TearDown() override { zt::SetUserDataDir(fOldDataDir); }

  std::string DataDir() const { return fTmp.dir() + "data/"; }
  std::string MediaDir() const { return fTmp.dir() + "data/media/"; }
  void Media(const std::string& name, const std::string& bytes = "x") {
    zt::test::WriteBytes(MediaDir() + name, bytes);
  }
  void MediaLink(const std::string& name, const std::string& target) {
    // A relative target is resolved from the link's own folder, media/.
    fs::create_symlink(target, MediaDir() + name);
  }

  zt::test::TempDir fTmp;
  String fOldDataDir;
};

// ---------------------------------------------------------------------------
// Content types

struct MimeCase {
  const char* name;
  const char* type;
};

// The extension is matched without regard to case. An unknown extension or none gives
// application/octet-stream. "dir.jpg/file" shows that only the last path part counts.
const MimeCase kMimeCases[] = {
    {"a.jpg", "image/jpeg"},        {"a.JPEG", "image/jpeg"},         {"a.png", "image/png"},
    {"a.gif", "image/gif"},         {"a.webp", "image/webp"},         {"a.svg", "image/svg+xml"},
    {"a.avif", "image/avif"},       {"a.BMP", "image/bmp"},           {"a.mp4", "video/mp4"},
    {"a.webm", "video/webm"},       {"a.MOV", "video/quicktime"},     {"a.mkv", "video/x-matroska"},
    {"a.avi", "video/x-msvideo"},   {"menu.pdf", "application/octet-stream"},
    {"noext", "application/octet-stream"}, {"dir.jpg/file", "application/octet-stream"},
};

TEST(WebServerMimeType, ByLowerCasedExtension) {
  for (const MimeCase& c : kMimeCases) {
    EXPECT_EQ(zt::U8(MimeTypeOfFile(zt::S(c.name))), c.type) << c.name;
  }
}

// Every extension accepted as image or video must have a content type of its own, or browsers
// would get octet-stream for playable files.
TEST(WebServerMimeType, EveryPlayableExtensionHasItsOwnType) {
  for (const char* ext : {"jpg", "jpeg", "png", "webp", "gif", "svg", "avif", "bmp", "mp4", "avi", "mov", "mkv",
                          "webm"}) {
    const String name = zt::S(std::string("x.") + ext);
    ASSERT_TRUE(IsImageFileName(name) || IsVideoFileName(name)) << ext;
    EXPECT_NE(zt::U8(MimeTypeOfFile(name)), "application/octet-stream") << ext;
  }
}

// ---------------------------------------------------------------------------
// Media file lookup

class WebServerMediaPath : public WebServerFolders {
 protected:
  void SetUp() override {
    WebServerFolders::SetUp();
    // These names need decoding or case folding: a literal '+', a '%', a space, a '#', an
    // upper-case extension, and a.jpg next to aA.jpg.
    Media("a.jpg");
    Media("Photo.JPG");
    Media("sub/clip.MP4");
    Media("a+b.jpg");
    Media("50%.png");
    Media("x y.jpg");
    Media("a#b.jpg");
    Media("aA.jpg");
    // Three kinds of link: one out to the secret file, one to a file inside the folder, and one
    // whose target is missing.
    MediaLink("link.jpg", "../../secret.txt");
    MediaLink("inlink.jpg", "a.jpg");
    MediaLink("dangling.jpg", "nothing-here.jpg");
    // The directory link leads to the temporary root. Both files reached through it must be
    // refused, even the one that lands back inside the media folder.
    fs::create_directory_symlink(fTmp.path(), MediaDir() + "outdir");
  }
  String Folder() const { return zt::S(MediaDir()); }
};

struct RouteCase {
  const char* route;
  const char* found;  // relative to the media folder; nullptr: not served
};

// Routes match names without regard to case. Decoding happens exactly once, and '+' stays a '+'.
// "%5C" acts as a separator, and ".." that stays inside the folder is allowed. A link to a file
// inside is served under the link's own name.
const RouteCase kServedRoutes[] = {
    {"/media/a.jpg", "a.jpg"},
    {"/media/photo.jpg", "Photo.JPG"},
    {"/MEDIA/SUB/CLIP.MP4", "sub/clip.MP4"},
    {"/media/a+b.jpg", "a+b.jpg"},
    {"/media/50%25.png", "50%.png"},
    {"/media/x%20y.jpg", "x y.jpg"},
    {"/media/a%23b.jpg", "a#b.jpg"},
    {"/media/a%2541.jpg", nullptr},  // decoded once: the name "a%41.jpg"
    {"/media/sub/../a.jpg", "a.jpg"},
    {"/media/./sub//clip.mp4", "sub/clip.MP4"},
    {"/media/sub%5Cclip.mp4", "sub/clip.MP4"},
    {"/media/inlink.jpg", "inlink.jpg"},
    {"/media/missing.jpg", nullptr},
    {"/media/dangling.jpg", nullptr},
    {"/media/sub", nullptr},
    {"/media/", nullptr},
    {"/media/missing/a.jpg", nullptr},
};

TEST_F(WebServerMediaPath, FoundIgnoringCaseInsideTheFolder) {
  for (const RouteCase& c : kServedRoutes) {
    // For served routes the result must be the folder plus the name as stored on disk, with its
    // own case. Otherwise only "not a regular file" is required, so the function may return a
    // missing path instead of throwing.
    const String full = ResolveMediaPath(Folder(), zt::S(c.route));
    if (c.found) {
      EXPECT_EQ(zt::U8(full), MediaDir() + c.found) << c.route;
      EXPECT_TRUE(MediaFileServable(Folder(), full.substr(Folder().size()))) << c.route;
    } else {
      EXPECT_FALSE(fs::is_regular_file(zt::U8(full))) << c.route;
    }
  }
}

// Any route leaving the folder must throw zt::Exception with exactly "Invalid path" rather than
// return a path. This includes encoded dots and slashes, absolute paths, a link out by any case,
// the directory link, and an embedded NUL.
TEST_F(WebServerMediaPath, EscapesRaiseInvalidPath) {
  for (const char* route : {"/media/../secret.txt", "/media/..%2F..%2Fsecret.txt", "/media/..%2f..%2fsecret.txt",
                            "/media/%2e%2e/%2e%2e/secret.txt", "/media/%2E%2E%5C%2E%2E%5Csecret.txt",
                            "/media/sub/../../secret.txt", "/media//etc/passwd", "/media/%2Fetc%2Fpasswd",
                            "/media/%5Cetc%5Cpasswd", "/media/link.jpg", "/media/LINK.JPG",
                            "/media/outdir/secret.txt", "/media/outdir/data/media/a.jpg", "/media/a.jpg%00.png"}) {
    try {
      ResolveMediaPath(Folder(), zt::S(route));
      ADD_FAILURE() << "no exception for " << route;
    } catch (const zt::Exception& e) {
      EXPECT_EQ(zt::U8(e.Message()), "Invalid path") << route;
    }
  }
}

TEST_F(WebServerMediaPath, ServableOnlyInsideAndRegular) {
  // Names are relative to the folder. Links to files inside pass, while links out, dangling links,
  // directories, "..", and backslashes do not.
  EXPECT_TRUE(MediaFileServable(Folder(), u"a.jpg"));
  EXPECT_TRUE(MediaFileServable(Folder(), u"inlink.jpg"));
  EXPECT_FALSE(MediaFileServable(Folder(), u"link.jpg"));
  EXPECT_FALSE(MediaFileServable(Folder(), u"dangling.jpg"));
  EXPECT_FALSE(MediaFileServable(Folder(), u"sub"));
  EXPECT_FALSE(MediaFileServable(Folder(), u"../secret.txt"));
  EXPECT_FALSE(MediaFileServable(Folder(), u"a\\b.jpg"));
}

TEST_F(WebServerMediaPath, MissingFolderServesNothing) {
  // A missing media folder gives a path that does not exist instead of an exception.
  EXPECT_FALSE(fs::exists(zt::U8(ResolveMediaPath(zt::S(DataDir() + "nomedia/"), u"/media/a.jpg"))));
  EXPECT_FALSE(MediaFileServable(zt::S(DataDir() + "nomedia/"), u"a.jpg"));
}

TEST_F(WebServerMediaPath, ExactNamePreferredOverOtherCase) {
  // When names differ only in case, the exact spelling wins over a case-folded match.
  EXPECT_EQ(zt::U8(ResolveMediaPath(Folder(), u"/media/aA.jpg")), MediaDir() + "aA.jpg");
  EXPECT_EQ(zt::U8(ResolveMediaPath(Folder(), u"/media/a.jpg")), MediaDir() + "a.jpg");
}

// ---------------------------------------------------------------------------
// Allow-list

struct AllowCase {
  std::vector<const char*> list;
  bool compulsory;
  const char* ip;
  bool allowed;
};

// An empty list admits everyone unless it is compulsory. "*" admits everyone only as an entry with
// no spaces around it. Other entries and the client address are trimmed and compared without
// regard to case. A partial address admits nobody.
const AllowCase kAllowCases[] = {
    {{}, false, "10.0.0.1", true},
    {{}, true, "127.0.0.1", false},
    {{"*"}, true, "10.0.0.1", true},
    {{"10.0.0.2", "*"}, true, "10.0.0.1", true},
    {{" * "}, true, "10.0.0.1", false},
    {{" 127.0.0.1 "}, true, "127.0.0.1", true},
    {{"127.0.0.1"}, true, " 127.0.0.1 ", true},
    {{"FE80::1"}, true, "fe80::1", true},
    {{"127.0.0.1"}, false, "127.0.0.2", false},
    {{"127.0.0"}, false, "127.0.0.1", false},
};

TEST(WebServerAllowList, SameRuleAsTheEndpoint) {
  for (const AllowCase& c : kAllowCases) {
    // A new server for each case, so entries never carry over between cases.
    TWurloBoardWebServer srv;
    for (const char* e : c.list) srv.AllowedClients().Add(zt::S(e));
    if (c.compulsory) srv.WurloBoardWebServerOpts.Include(wbwsClientsAllowedCompulsory);
    EXPECT_EQ(srv.IsClientAllowed(zt::S(c.ip)), c.allowed) << c.ip << " list size " << c.list.size();
  }
}

// The platform server learns the allow-list, so that hosts off it never
// hold places or threads, keeps descriptors for the rest of the server, and
// takes connections as their requests arrive.
TEST(WebServerAllowList, StrangersAndTheDescriptorReserveReachThePlatformServer) {
  TWurloBoardWebServer srv;
  srv.WurloBoardWebServerOpts.Include(wbwsClientsAllowedCompulsory);
  srv.AllowedClients().Add(u"127.0.0.1");
  zt::TIdHTTPServerEx& platform = srv.HttpServer().IdHTTPServer();
  ASSERT_TRUE(platform.OnQueryClientKnown);
  EXPECT_TRUE(platform.OnQueryClientKnown(u"127.0.0.1"));
  EXPECT_FALSE(platform.OnQueryClientKnown(u"127.0.0.2"));
  EXPECT_EQ(platform.DescriptorReserve, 64);
  EXPECT_TRUE(platform.DeferAccept);
}

// ---------------------------------------------------------------------------
// Pickups

TEST(WebServerPickups, EmptyObjectUntilTheFirstList) {
  TWurloBoardWebServer srv;
  // "{}" is answered before any list, and a null set does not change it.
  EXPECT_EQ(zt::U8(srv.GetPickupsJson()), "{}");
  srv.UpdatePickupItems(nullptr);
  EXPECT_EQ(zt::U8(srv.GetPickupsJson()), "{}");
}

TEST(WebServerPickups, CachedJsonIsPureAscii) {
  TWurloBoardWebServer srv;
  auto set = zt::MakeObj<TPickupItemSet>();
  // The id is sent unescaped as "<b>x</b>", so the page has to show ids as text, not markup.
  set->AddItemSimple(u"<b>x</b>", psPreparing);
  set->AddItemSimple(u"Čaj 7", psReadyForPickup);
  srv.UpdatePickupItems(set.get());
  const std::string json = zt::U8(srv.GetPickupsJson());
  EXPECT_EQ(json.rfind(R"({"header":{"version":1},"items":[{"id_pickup":"<b>x</b>","state":"preparing")", 0), 0u)
      << json;
  EXPECT_NE(json.find(R"("id_pickup":"\u010caj 7","state":"readyforpickup")"), std::string::npos) << json;
  for (unsigned char ch : json) EXPECT_LT(ch, 128);

  srv.UpdatePickupItems(nullptr);  // a missing set keeps the last list
  EXPECT_EQ(zt::U8(srv.GetPickupsJson()), json);
  set->Clear();
  srv.UpdatePickupItems(set.get());
  // An empty set gives a header with an empty items array, which differs from the "{}" shown
  // before the first list.
  EXPECT_EQ(zt::U8(srv.GetPickupsJson()), R"({"header":{"version":1},"items":[]})");
}

// ---------------------------------------------------------------------------
// Page and playlist

class WebServerPages : public WebServerFolders {
 protected:
  void SetUp() override {
    WebServerFolders::SetUp();
    fConfig = zt::MakeObj<TWurBrdAppConfig>();
    // The server reads the configuration through this link on each render.
    fSrv.WurBrdAppConfigLink = [this] { return fConfig; };
    fSrv.WebServerSecuredDataFileName = zt::S(DataFile());
  }
  std::string DataFile() const { return DataDir() + "wbwebserver.dat"; }
  // The server sees the configuration only as const, so a change is made by copying it into a new
  // object and swapping the pointer.
  void SetBackColor(zt::TAlphaColor c) {
    auto cfg = zt::MakeObj<TWurBrdAppConfig>();
    cfg->Assign(*fConfig);
    cfg->WBBackColor = c;
    fConfig = std::move(cfg);
  }
  std::string BuiltInPage() {
    return zt::U8(fSrv.DefaultIndexHtmlTemplate());  // template itself: compared only without placeholders
  }
  std::string Html() { return zt::U8(fSrv.GetIndexHtml()); }
  std::string MediaJson() { return zt::U8(fSrv.GetMediaJson()); }
  static std::string ScriptJson(const std::string& script) {
    String json;
    // EXPECT inside the helper: a script that fails to convert marks the calling test failed, and
    // the helper returns whatever json holds.
    EXPECT_TRUE(MediaScriptToJson(zt::S(script), json));
    return zt::U8(json);
  }

  std::shared_ptr<const TWurBrdAppConfig> fConfig;
  TWurloBoardWebServer fSrv;
};

// kPageA carries a placeholder to show that data-file pages are filled too. kPageB uses upper-case
// tags and a "//" run that stripping removes up to the end of its line.
const char kPageA[] = "<html><body style=\"background:%bgcolor%\">PAGE-A</body></html>";
const char kPageB[] = "<HTML><body>PAGE-B // gone\n</HTML>";
// One media item and one callback whose mediacmd is the only command the server may run for this
// script.
const char kScriptA[] =
    "settings:\n  defaultduration: 4000\nitems:\n- item: media\n  file: a.jpg\n"
    "- item: callback\n  mediaid: m1\n  mediacmd: \"pickup;0;7;;\"\n";
// The playlist built from an empty media folder, given whenever no script is in use.
const char kEmptyFolderPlaylist[] = R"({"intervalms":8000,"shuffle":false,"reloadintervalmin":0,"items":[]})";

TEST_F(WebServerPages, BuiltInTemplateFromTheProgram) {
  const std::string tmpl = BuiltInPage();
  if (zt::FindResourceData("HTML_PICKUPSWEB")) {
    EXPECT_NE(tmpl.find("</html>"), std::string::npos);
    EXPECT_NE(tmpl.find("%bgcolor%"), std::string::npos);
    EXPECT_NE(tmpl.rfind("\xEF\xBB\xBF", 0), 0u) << "the byte-order mark is not part of the text";
  } else {
    // The fallback text used when the program carries no built-in page. GetIndexHtml must start
    // with it.
    EXPECT_EQ(tmpl, "<html><body>NO_CONTENT<body></html>");
    EXPECT_EQ(Html().rfind(tmpl, 0), 0u);
  }
}

TEST_F(WebServerPages, BuiltInPageShowsTheLiveAppearance) {
  if (!zt::FindResourceData("HTML_PICKUPSWEB")) GTEST_SKIP() << "the program carries no built-in page yet";
  SetBackColor(0xFF123456);
  EXPECT_NE(Html().find(zt::U8(zt::AlphaColorToText(0xFF123456))), std::string::npos);
  SetBackColor(0xFF654321);
  const std::string html = Html();
  EXPECT_NE(html.find(zt::U8(zt::AlphaColorToText(0xFF654321))), std::string::npos);
  EXPECT_EQ(html.find("%bgcolor%"), std::string::npos);
}

TEST_F(WebServerPages, PageDataFileRenderedOnceAndReloadedOnChange) {
  WritePageDataFile(DataFile(), kPageA, "");
  SetBackColor(0xFF112233);
  // The page is filled at load, so the colour set before this request is the one shown.
  std::string html = Html();
  EXPECT_NE(html.find("PAGE-A"), std::string::npos);
  EXPECT_NE(html.find("background:#112233FF"), std::string::npos) << html;

  // Unchanged file: the page rendered at loading stays.
  SetBackColor(0xFF445566);
  EXPECT_EQ(Html(), html);
  EXPECT_EQ(Html(), html);

  // A new version right away (same second) is noticed.
  WritePageDataFile(DataFile(), kPageB, "");
  html = Html();
  EXPECT_NE(html.find("PAGE-B"), std::string::npos);
  EXPECT_EQ(html.find("gone"), std::string::npos) << "line comments are stripped";

  // A deleted file gives the built-in page on the next request.
  fs::remove(DataFile());
  html = Html();
  EXPECT_EQ(html.find("PAGE-B"), std::string::npos);
  if (!zt::FindResourceData("HTML_PICKUPSWEB")) {
    EXPECT_EQ(html.rfind(BuiltInPage(), 0), 0u);
  }

  // Restoring it brings its page back.
  WritePageDataFile(DataFile(), kPageA, "");
  EXPECT_NE(Html().find("PAGE-A"), std::string::npos);
}

TEST_F(WebServerPages, PageWithoutHtmlTagsOrUnreadableFileGivesBuiltIn) {
  WritePageDataFile(DataFile(), "<body>no html element</body>", kScriptA);
  EXPECT_EQ(Html().find("no html element"), std::string::npos);
  // A page without an html element is not used, but the script from the same file still is.
  EXPECT_EQ(MediaJson(), ScriptJson(kScriptA)) << "the script is used without a page";

  // A truncated document cannot be read, so neither its page nor its script is used.
  zt::test::WriteBytes(DataFile(), "<root><data type=\"pickupsweb\"><part1>");
  EXPECT_EQ(Html().find("no html element"), std::string::npos);
  EXPECT_EQ(MediaJson(), kEmptyFolderPlaylist) << "an unreadable file gives no script";
}

TEST_F(WebServerPages, ScriptLoadedAtActivationBeforeAnyPageRequest) {
  WritePageDataFile(DataFile(), kPageA, kScriptA);
  // Activation loads the script, so its callback is accepted before any page or media request.
  fSrv.SetActive(true);
  EXPECT_TRUE(fSrv.IsPlaylistCallback(u"pickup;0;7;;"));
  EXPECT_EQ(MediaJson(), ScriptJson(kScriptA));
  fSrv.SetActive(false);
}

TEST_F(WebServerPages, ScriptFollowsTheDataFile) {
  WritePageDataFile(DataFile(), kPageA, kScriptA);
  fSrv.ReloadPageSources();
  EXPECT_EQ(MediaJson(), ScriptJson(kScriptA));

  const char kScriptB[] = "items:\n- item: media\n  file: b.png\n";
  WritePageDataFile(DataFile(), kPageA, kScriptB);
  EXPECT_EQ(MediaJson(), ScriptJson(kScriptB));
  // Loading a new script drops the old script's callbacks.
  EXPECT_FALSE(fSrv.IsPlaylistCallback(u"pickup;0;7;;"));

  fs::remove(DataFile());
  // Without the data file the playlist falls back to the media folder, which is empty here.
  EXPECT_EQ(MediaJson(), kEmptyFolderPlaylist);
}

TEST_F(WebServerPages, OnlyCallbacksOfTheCurrentPlaylistRun) {
  EXPECT_FALSE(fSrv.IsPlaylistCallback(u"pickup;0;7;;")) << "the folder playlist has no callbacks";
  WritePageDataFile(DataFile(), "", kScriptA);
  EXPECT_TRUE(fSrv.IsPlaylistCallback(u"pickup;0;7;;"));
  // Commands must match a callback of the current script exactly: a different command, different
  // case, or empty text is refused.
  EXPECT_FALSE(fSrv.IsPlaylistCallback(u"pickup;0;clear;;"));
  EXPECT_FALSE(fSrv.IsPlaylistCallback(u"PICKUP;0;7;;"));
  EXPECT_FALSE(fSrv.IsPlaylistCallback(u""));
  fs::remove(DataFile());
  EXPECT_FALSE(fSrv.IsPlaylistCallback(u"pickup;0;7;;"));
}

TEST_F(WebServerPages, BlankScriptIsAScriptWithoutItems) {
  WritePageDataFile(DataFile(), kPageA, "   ");
  // A whitespace-only script counts as an empty script, not as no script, so the folder playlist
  // is not used.
  EXPECT_EQ(MediaJson(), ScriptJson(""));
}

TEST_F(WebServerPages, FolderPlaylistListsOnlyServableFiles) {
  Media("b.png");
  Media("A.JPG");
  Media("clip.mp4");
  Media("Movie.MP4");
  Media("doc.pdf");
  Media("x.svg");
  Media("a#b.jpg");
  Media("sub/deep.jpg");
  MediaLink("link.jpg", "../../secret.txt");
  MediaLink("dangling.png", "none.png");
  fs::create_directory(MediaDir() + "dir.jpg");
  // Items come in name order regardless of case, with '#' percent-encoded in src. Images get the
  // default duration; videos play once, muted. PDF, SVG, files in sub-folders, links out, dangling
  // links, and a folder named like an image are left out.
  EXPECT_EQ(MediaJson(),
            R"({"intervalms":8000,"shuffle":false,"reloadintervalmin":0,"items":[)"
            R"({"type":"image","durationMs":8000,"src":"/media/a%23b.jpg","caption":""},)"
            R"({"type":"image","durationMs":8000,"src":"/media/A.JPG","caption":""},)"
            R"({"type":"image","durationMs":8000,"src":"/media/b.png","caption":""},)"
            R"({"type":"video","loop":false,"muted":true,"src":"/media/clip.mp4","caption":""},)"
            R"({"type":"video","loop":false,"muted":true,"src":"/media/Movie.MP4","caption":""}]})");
}

TEST_F(WebServerPages, DeveloperFilesReplaceDataFileAndFallBack) {
  WritePageDataFile(DataFile(), kPageA, "");
  // With this option, media.dat and media.yaml in the media folder replace the page and the
  // script. Each falls back on its own when removed, and media.dat is read as plain HTML.
  fSrv.AllowYamlMediaFromFile_Devel = true;
  Media("media.dat", "<html><body>DEV-PAGE</body></html>");
  Media("media.yaml", "items:\n- item: media\n  file: dev.jpg\n");
  EXPECT_NE(Html().find("DEV-PAGE"), std::string::npos);
  EXPECT_EQ(MediaJson(), ScriptJson("items:\n- item: media\n  file: dev.jpg\n"));

  fs::remove(MediaDir() + "media.dat");
  EXPECT_NE(Html().find("PAGE-A"), std::string::npos) << "back to the data file's page";
  fs::remove(MediaDir() + "media.yaml");
  EXPECT_EQ(MediaJson(), kEmptyFolderPlaylist);

  Media("media.dat", "<html><body>DEV-PAGE</body></html>");
  EXPECT_NE(Html().find("DEV-PAGE"), std::string::npos);
  fSrv.AllowYamlMediaFromFile_Devel = false;
  EXPECT_NE(Html().find("PAGE-A"), std::string::npos) << "the option off ignores the developer files";
}

TEST(WebServerPageData, ReadsBothItems) {
  zt::test::TempDir tmp;
  const std::string file = tmp.file("wbwebserver.dat");
  // The leading mark in the stored page is dropped on reading.
  WritePageDataFile(file, "\xEF\xBB\xBF<html>Připraveno</html>", "items:\n");
  String page, script;
  EXPECT_TRUE(ReadSecuredWebData(zt::S(file), page, script));
  EXPECT_EQ(zt::U8(page), "<html>Připraveno</html>");
  EXPECT_EQ(zt::U8(script), "items:\n");

  // A missing or malformed file returns false and leaves the outputs empty, even after an earlier
  // successful read.
  EXPECT_FALSE(ReadSecuredWebData(zt::S(tmp.file("missing.dat")), page, script));
  EXPECT_TRUE(page.empty());
  zt::test::WriteBytes(file, "not xml");
  EXPECT_FALSE(ReadSecuredWebData(zt::S(file), page, script));
  EXPECT_TRUE(page.empty() && script.empty());
}

TEST(WebServerCallBack, FiresTheOwnersHandler) {
  TWurloBoardWebServer srv;
  // Without a handler the call does nothing and throws nothing.
  srv.DoCallBackMedia(u"m", u"c");  // no handler: nothing happens
  String id, cmd;
  srv.OnCallBackMedia = [&](const String& aid, const String& acmd) {
    id = aid;
    cmd = acmd;
  };
  srv.DoCallBackMedia(u"m1", u"pickup;0;7;;");
  EXPECT_EQ(zt::U8(id), "m1");
  EXPECT_EQ(zt::U8(cmd), "pickup;0;7;;");
}

// ---------------------------------------------------------------------------
// Over real sockets

using zt::test::HttpAnswer;

std::string RequestText(const std::string& target) {
  // "Connection: close" makes the server end the connection, so reading to the close captures the
  // whole answer.
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// One GET on a new connection, read until the server closes; nothing may
// follow the answer.
HttpAnswer GetOver(uint16_t port, bool tls, const std::string& target) {
  HttpAnswer a = zt::test::Exchange(port, tls, RequestText(target));
  // Any bytes after the answer, such as a second response, fail the request's check.
  EXPECT_EQ(a.rest, "") << target;
  return a;
}

HttpAnswer HttpGet(uint16_t port, const std::string& target) { return GetOver(port, false, target); }
HttpAnswer HttpsGet(uint16_t port, const std::string& target) { return GetOver(port, true, target); }

// A running web server on 127.0.0.1 with a media folder, a page data file
// with a playlist that holds one callback, and the loopback address allowed.
class WebServerSockets : public WebServerFolders {
 protected:
  void SetUp() override {
    WebServerFolders::SetUp();
    // Distinct bodies for each file let each test tell which file was served.
    Media("a.jpg", "JPEG-BYTES");
    Media("Photo.PNG", "PNG-BYTES");
    Media("sub/clip.webm", "WEBM-BYTES");
    Media("a+b.jpg", "PLUS-BYTES");
    Media("50%.gif", "GIF-BYTES");
    Media("menu.pdf", "PDF-BYTES");
    for (const char* ext : {"svg", "avif", "bmp", "mp4", "mov", "mkv", "avi", "webp", "jpeg"}) {
      Media(std::string("t.") + ext, std::string("T-") + ext);
    }
    MediaLink("link.jpg", "../../secret.txt");
    WritePageDataFile(DataDir() + "wbwebserver.dat",
                      "<html><body style=\"color:%textcolor%\">BOARD-PAGE</body></html>",
                      "items:\n- item: media\n  file: a.jpg\n"
                      "- item: callback\n  mediaid: m1\n  mediacmd: \"pickup;0;7;;\"\n");
    fSrv.WebServerSecuredDataFileName = zt::S(DataDir() + "wbwebserver.dat");
    fSrv.WurloBoardWebServerOpts.Include(wbwsClientsAllowedCompulsory);
    fSrv.AllowedClients().Add(u"127.0.0.1");
    // Requests run on server threads, so the recorded calls are guarded by fCallsLock.
    fSrv.OnCallBackMedia = [this](const String& aid, const String& acmd) {
      std::lock_guard<std::mutex> l(fCallsLock);
      fCalls.emplace_back(zt::U8(aid), zt::U8(acmd));
    };
  }
  void TearDown() override {
    // Stopped before the data folder is restored, so no request thread still sees the temporary
    // folder.
    fSrv.SetActive(false);
    WebServerFolders::TearDown();
  }
  // Runs the server on a port found free (another test can take that port
  // before the server binds it: then another is tried); aprepare runs after
  // InitWebServer.
  void Start(bool ausessl = false, const std::function<void()>& aprepare = {}) {
    std::string failure;
    // Returning false asks for another port. That happens only when the failure text says the port
    // is taken; any other error stops, and the ASSERT reports it.
    fPort = zt::test::StartOnFreePort([&](uint16_t aport) {
      fSrv.InitWebServer(aport, ausessl);
      if (aprepare) aprepare();
      try {
        fSrv.SetActive(true);
        return true;
      } catch (const zt::Exception& e) {
        failure = zt::U8(e.Message());
        return !zt::test::PortTakenText(failure);
      }
    });
    ASSERT_TRUE(fSrv.GetActive()) << failure;
  }
  HttpAnswer Get(const std::string& target) { return HttpGet(fPort, target); }
  std::vector<std::pair<std::string, std::string>> Calls() {
    std::lock_guard<std::mutex> l(fCallsLock);
    return fCalls;
  }

  TWurloBoardWebServer fSrv;
  uint16_t fPort = 0;
  std::mutex fCallsLock;
  std::vector<std::pair<std::string, std::string>> fCalls;
};

TEST_F(WebServerSockets, PageRoutes) {
  Start();
  for (const char* target : {"/", "/index.html", "/INDEX.HTML"}) {
    const HttpAnswer a = Get(target);
    EXPECT_EQ(a.status, 200) << target;
    // Routes match without regard to case. The page is sent as UTF-8 HTML with its placeholder
    // filled.
    EXPECT_EQ(a.Header("content-type").rfind("text/html", 0), 0u) << target << " " << a.Header("content-type");
    EXPECT_NE(a.Header("content-type").find("utf-8"), std::string::npos) << target;
    EXPECT_NE(a.body.find("BOARD-PAGE"), std::string::npos) << target;
    EXPECT_EQ(a.body.find("%textcolor%"), std::string::npos) << target;
  }
}

TEST_F(WebServerSockets, PickupsRoute) {
  Start();
  HttpAnswer a = Get("/api/pickups");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("content-type").rfind("application/json", 0), 0u) << a.Header("content-type");
  EXPECT_EQ(a.body, "{}");

  auto set = zt::MakeObj<TPickupItemSet>();
  set->AddItemSimple(u"12", psReadyForPickup);
  fSrv.UpdatePickupItems(set.get());
  a = Get("/API/PICKUPS");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body.rfind(R"({"header":{"version":1},"items":[{"id_pickup":"12","state":"readyforpickup")", 0), 0u)
      << a.body;
}

TEST_F(WebServerSockets, MediaRouteAnswersThePlaylistLoadedAtStart) {
  Start();
  // The query string is ignored. The playlist is the script loaded at start, including its
  // callback item.
  const HttpAnswer a = Get("/api/media?t=123");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("content-type").rfind("application/json", 0), 0u);
  EXPECT_NE(a.body.find(R"("src":"/media/a.jpg")"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find(R"("type":"callback","mediaid":"m1","mediacmd":"pickup;0;7;;")"), std::string::npos) << a.body;
}

TEST_F(WebServerSockets, CallbackRunsOnlyPlaylistCommands) {
  Start();
  // The handler is called only for the playlist's command. An unknown command and a missing
  // command still get 200 but do not reach it.
  HttpAnswer a = Get("/api/callback?mediaid=m1&mediacmd=pickup%3B0%3B7%3B%3B");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("content-type").find("json"), std::string::npos);
  a = Get("/api/callback?mediaid=m1&mediacmd=pickup%3B0%3Bclear%3B%3B");
  EXPECT_EQ(a.status, 200);
  a = Get("/api/callback?mediaid=m1");
  EXPECT_EQ(a.status, 200);
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "m1");
  EXPECT_EQ(calls[0].second, "pickup;0;7;;");
}

struct MediaRouteCase {
  const char* target;
  const char* type;
  const char* body;
};

// Route, folder, and file names match regardless of case. "%25" decodes to '%', and '+' stays
// literal. Files with unknown extensions are still served, as octet-stream.
const MediaRouteCase kMediaRoutes[] = {
    {"/media/a.jpg", "image/jpeg", "JPEG-BYTES"},
    {"/media/A.JPG", "image/jpeg", "JPEG-BYTES"},
    {"/media/photo.png", "image/png", "PNG-BYTES"},
    {"/MEDIA/Sub/Clip.WEBM", "video/webm", "WEBM-BYTES"},
    {"/media/a+b.jpg", "image/jpeg", "PLUS-BYTES"},
    {"/media/50%25.gif", "image/gif", "GIF-BYTES"},
    {"/media/menu.pdf", "application/octet-stream", "PDF-BYTES"},
    {"/media/t.svg", "image/svg+xml", "T-svg"},
    {"/media/t.avif", "image/avif", "T-avif"},
    {"/media/t.bmp", "image/bmp", "T-bmp"},
    {"/media/t.mp4", "video/mp4", "T-mp4"},
    {"/media/t.mov", "video/quicktime", "T-mov"},
    {"/media/t.mkv", "video/x-matroska", "T-mkv"},
    {"/media/t.avi", "video/x-msvideo", "T-avi"},
    {"/media/t.webp", "image/webp", "T-webp"},
    {"/media/t.jpeg", "image/jpeg", "T-jpeg"},
};

TEST_F(WebServerSockets, MediaFilesWithTheirContentTypes) {
  Start();
  for (const MediaRouteCase& c : kMediaRoutes) {
    const HttpAnswer a = Get(c.target);
    EXPECT_EQ(a.status, 200) << c.target;
    EXPECT_EQ(a.Header("content-type"), c.type) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
  }
}

TEST_F(WebServerSockets, UnknownRoutesAndMissingFilesAre404) {
  Start();
  // No route matches by prefix, so "/api/pickups/x" and "/mediax/" get 404 with the reason "Not
  // found" and no file bytes.
  for (const char* target : {"/nothing", "/api", "/api/pickups/x", "/media/missing.jpg", "/media/sub", "/media/",
                             "/mediax/a.jpg"}) {
    const HttpAnswer a = Get(target);
    EXPECT_EQ(a.status, 404) << target;
    EXPECT_EQ(a.reason, "Not found") << target;
    EXPECT_EQ(a.body.find("BYTES"), std::string::npos) << target;
  }
}

TEST_F(WebServerSockets, TraversalAttemptsLeakNothing) {
  Start();
  const std::string tmp = fTmp.path().string();
  // Covers double-encoded dots, encoded separators, absolute paths, the link out, and NUL. Each
  // must get some answer other than 200, without the secret text, passwd-like lines, or the
  // temporary folder's path.
  for (const char* target :
       {"/media/../secret.txt", "/media/../../secret.txt", "/media/..%2F..%2Fsecret.txt", "/media/..%2f..%2fsecret.txt",
        "/media/%2e%2e/%2e%2e/secret.txt", "/media/%2E%2E%5C%2E%2E%5Csecret.txt", "/media/%252e%252e%252fsecret.txt",
        "/media//etc/passwd", "/media/%2Fetc%2Fpasswd", "/media/link.jpg", "/media/sub/..%2F..%2F..%2Fsecret.txt",
        "/media/a.jpg%00", "/%2e%2e/secret.txt"}) {
    const HttpAnswer a = Get(target);
    EXPECT_NE(a.status, 200) << target;
    EXPECT_NE(a.status, 0) << target << ": no answer";
    EXPECT_EQ(a.raw.find("top secret"), std::string::npos) << target;
    EXPECT_EQ(a.raw.find("root:"), std::string::npos) << target;
    EXPECT_EQ(a.raw.find(tmp), std::string::npos) << target;
  }
  EXPECT_EQ(Get("/media/a.jpg").status, 200) << "the server still serves after the attempts";
}

TEST_F(WebServerSockets, ClientNotAllowedGets403OnEveryRoute) {
  // An empty compulsory list refuses everyone with 403 on every route, and the callback never
  // runs.
  fSrv.AllowedClients().Clear();
  Start();
  for (const char* target : {"/", "/api/pickups", "/api/media", "/api/callback?mediacmd=pickup%3B0%3B7%3B%3B",
                             "/media/a.jpg", "/nothing"}) {
    const HttpAnswer a = Get(target);
    EXPECT_EQ(a.status, 403) << target;
    EXPECT_EQ(a.reason, "Forbidden") << target;
    EXPECT_EQ(a.body.find("BOARD-PAGE"), std::string::npos) << target;
    EXPECT_EQ(a.body.find("JPEG"), std::string::npos) << target;
  }
  EXPECT_TRUE(Calls().empty());
}

TEST_F(WebServerSockets, OtherAddressOnTheListGets403) {
  fSrv.AllowedClients().Clear();
  fSrv.AllowedClients().Add(u"10.1.2.3");
  Start();
  EXPECT_EQ(Get("/").status, 403);
}

TEST_F(WebServerSockets, StarAdmitsEveryone) {
  fSrv.AllowedClients().Clear();
  fSrv.AllowedClients().Add(u"*");
  Start();
  EXPECT_EQ(Get("/api/pickups").status, 200);
}

TEST_F(WebServerSockets, DeletedPageDataFileGivesTheBuiltInPageNextTime) {
  Start();
  EXPECT_NE(Get("/").body.find("BOARD-PAGE"), std::string::npos);
  fs::remove(DataDir() + "wbwebserver.dat");
  const HttpAnswer a = Get("/");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body.find("BOARD-PAGE"), std::string::npos);
  EXPECT_NE(Get("/api/media").body.find(R"("intervalms":8000)"), std::string::npos) << "folder playlist";
}

TEST_F(WebServerSockets, DeactivationStopsListening) {
  Start();
  EXPECT_EQ(Get("/api/pickups").status, 200);
  fSrv.SetActive(false);
  EXPECT_FALSE(fSrv.GetActive());
  // Status 0 means no answer at all, because nothing listens on the port.
  EXPECT_EQ(Get("/api/pickups").status, 0);
  fSrv.SetActive(true);
  EXPECT_EQ(Get("/api/pickups").status, 200);
}

TEST_F(WebServerSockets, Https) {
  const String store = zt::S(fTmp.file("security_server.xml"));
  zt::test::WriteCertStore(fTmp, store);

  Start(true, [&] {
    // InitWebServer with TLS points the certificate store at the settings folder. aprepare
    // replaces it before activation.
    EXPECT_EQ(zt::U8(fSrv.HttpServer().IndySSL().SSL().SSLSettingsZT().SecurityXMLFile),
              zt::U8(zt::GetSettingsDir()) + "security_server.xml");
    // The test keeps its store in its own folder.
    fSrv.HttpServer().IndySSL().SSL().SSLSettingsZT().SecurityXMLFile = store;
  });
  HttpAnswer a = HttpsGet(fPort, "/");
  EXPECT_EQ(a.status, 200);
  EXPECT_NE(a.body.find("BOARD-PAGE"), std::string::npos);
  a = HttpsGet(fPort, "/media/a.jpg");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "JPEG-BYTES");
  EXPECT_EQ(Get("/").status, 0) << "no plain HTTP on the TLS port";
  fSrv.SetActive(false);

  // Back to plain HTTP: no store is used.
  fSrv.InitWebServer(fPort, false);
  EXPECT_TRUE(fSrv.HttpServer().IndySSL().SSL().SSLSettingsZT().SecurityXMLFile.empty());
  fSrv.SetActive(true);
  EXPECT_EQ(Get("/api/pickups").status, 200);
}

TEST_F(WebServerSockets, ConcurrentRequestsWhileListAndPageChange) {
  Start();
  std::atomic<int> bad{0};
  std::vector<std::thread> clients;
  // Three clients send 20 requests each across four routes. Meanwhile the list changes 100 times
  // and the page file is rewritten at i = 0, 25, 50 and 75, so the final state is page 75 and id
  // 99.
  for (int t = 0; t < 3; ++t) {
    clients.emplace_back([this, &bad, t] {
      const char* targets[] = {"/", "/api/pickups", "/api/media", "/media/a.jpg"};
      for (int i = 0; i < 20; ++i) {
        if (Get(targets[(i + t) % 4]).status != 200) ++bad;
      }
    });
  }
  auto set = zt::MakeObj<TPickupItemSet>();
  for (int i = 0; i < 100; ++i) {
    set->AddItemSimple(zt::IntToStr(i), i % 2 ? psPreparing : psReadyForPickup);
    fSrv.UpdatePickupItems(set.get());
    if (i % 25 == 0) {
      WritePageDataFile(DataDir() + "wbwebserver.dat", "<html><body>BOARD-PAGE " + std::to_string(i) + "</body></html>",
                        "items:\n- item: media\n  file: a.jpg\n");
    }
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_NE(Get("/").body.find("BOARD-PAGE 75"), std::string::npos);
  EXPECT_NE(Get("/api/pickups").body.find(R"("id_pickup":"99")"), std::string::npos);
}

}  // namespace
