// Runs the board's web server for browser tests, with a pickup list and an
// appearance that the test changes through standard input.
//
//   wbwebharness --data <folder> [--settings <ini file>] [--yamlfile] [--port <n>]
//
// --data is the data folder (media files in its "media/" folder), --settings
// the settings file whose appearance the page shows, --yamlfile takes the
// media script from "media/media.yaml". Without --port a free port is chosen.
// Prints "READY <port>" once the server listens, then reads one command a
// line and answers "OK" (or "ERR <text>"):
//   set <state> <id>   change a pickup as the point-of-sale server would
//                      (the id is the rest of the line; "finished" removes it)
//   setmany <state> <id> [<state> <id> ...]
//                      several changes as one, as a point-of-sale's new list
//                      of items: the page sees all of them in one poll (ids
//                      without blanks here)
//   clear              empty the list
//   appearance         read the appearance from the settings file again
//   quit               stop the server and end (so does end of input)
// A media callback of the page is printed as "CALLBACK <mediaid>|<mediacmd>".
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "WurloBoard.WebServer.h"
#include "ZTString.h"
#include "ZTSysUtils.h"
#include "wurbrdappcfg.h"
#include "wurbrdappclasses.h"
#include "wurbrdpickuplist.h"
#include "wurbrdtypes.h"

using namespace wurbrd;

namespace {

// Answers and callback lines come from different threads.
std::mutex gOutLock;

void PrintLine(const std::string& aline) {
  std::lock_guard<std::mutex> lock(gOutLock);
  std::cout << aline << std::endl;
}

struct TOptions {
  std::string DataFolder;
  std::string SettingsFile;
  bool YamlFile = false;
  int Port = 0;
};

[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "wbwebharness: " << why << "\n"
            << "usage: wbwebharness --data <folder> [--settings <ini file>] [--yamlfile] [--port <n>]\n";
  std::exit(2);
}

TOptions ParseArgs(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--data")
      o.DataFolder = value();
    else if (a == "--settings")
      o.SettingsFile = value();
    else if (a == "--yamlfile")
      o.YamlFile = true;
    else if (a == "--port")
      o.Port = std::atoi(value().c_str());
    else
      Usage("unknown argument " + a);
  }
  if (o.DataFolder.empty()) Usage("--data is required");
  if (o.Port < 0 || o.Port > 65535) Usage("--port out of range");
  return o;
}

// A port nobody listens on now; the server binds it right after.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// The live appearance: replaced as a whole, so a page request always sees
// one consistent snapshot.
class TAppearance {
 public:
  explicit TAppearance(std::string afile) : FFile(std::move(afile)) { Reload(); }

  void Reload() {
    TWurloBoardSrvCfg cfg;
    if (!FFile.empty() && zt::FileExists(zt::UTF8ToString(FFile))) cfg.LoadConfig(zt::UTF8ToString(FFile));
    auto next = std::make_shared<TWurBrdAppConfig>();
    next->Assign(*cfg.WBSettings);
    std::lock_guard<std::mutex> lock(FLock);
    FCurrent = std::move(next);
  }

  std::shared_ptr<const TWurBrdAppConfig> Current() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCurrent;
  }

 private:
  std::string FFile;
  mutable std::mutex FLock;
  std::shared_ptr<const TWurBrdAppConfig> FCurrent;
};

bool StartServer(TWurloBoardWebServer& web, const TOptions& o, int& aport) {
  // A chosen free port can be taken by someone else before we bind it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    aport = o.Port ? o.Port : FreeLoopbackPort();
    try {
      web.InitWebServer(aport, false);
      web.SetActive(true);
      if (web.GetActive()) return true;
    } catch (const std::exception& e) {
      std::cerr << "wbwebharness: port " << aport << ": " << e.what() << "\n";
    }
    if (o.Port) break;
  }
  return false;
}

// Runs one command line; false for quit.
bool RunCommand(const std::string& line, TPickupListThrSafe& list, TAppearance& appearance) {
  const size_t blank = line.find(' ');
  const std::string cmd = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  if (cmd == "quit") return false;
  if (cmd == "set") {
    const size_t b = rest.find(' ');
    if (b == std::string::npos) {
      PrintLine("ERR set needs a state and an id");
      return true;
    }
    const TPickupState state = PickupStateFromName(zt::UTF8ToString(rest.substr(0, b)), psUnknown);
    list.ChangePickupState(nullptr, zt::UTF8ToString(rest.substr(b + 1)), state);
  } else if (cmd == "setmany") {
    std::istringstream in(rest);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty() || words.size() % 2) {
      PrintLine("ERR setmany needs pairs of a state and an id");
      return true;
    }
    auto next = zt::MakeObj<TPickupItemSet>();
    list.GetPickItemListCopy(*next);
    for (size_t i = 0; i < words.size(); i += 2) {
      const TPickupState state = PickupStateFromName(zt::UTF8ToString(words[i]), psUnknown);
      next->ChangePickupIdState(zt::UTF8ToString(words[i + 1]), state, true, true);
    }
    list.SetFromPickupList(nullptr, *next);
  } else if (cmd == "clear") {
    list.ClearPickups();
  } else if (cmd == "appearance") {
    appearance.Reload();
  } else {
    PrintLine("ERR unknown command " + cmd);
    return true;
  }
  PrintLine("OK");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions o = ParseArgs(argc, argv);
  zt::SetUserDataDir(zt::UTF8ToString(o.DataFolder));

  TAppearance appearance(o.SettingsFile);
  TWurloBoardWebServer web;
  web.AllowYamlMediaFromFile_Devel = o.YamlFile;
  web.WurBrdAppConfigLink = [&appearance] { return appearance.Current(); };
  web.OnCallBackMedia = [](const zt::String& amediaid, const zt::String& amediacmd) {
    PrintLine("CALLBACK " + zt::U8(amediaid) + "|" + zt::U8(amediacmd));
  };

  TPickupListThrSafe list;
  list.OnListChanged = [&web](zt::TObject*, TPickupItemSet& alist) { web.UpdatePickupItems(&alist); };

  int port = 0;
  if (!StartServer(web, o, port)) {
    std::cerr << "wbwebharness: the web server did not start\n";
    return 1;
  }
  // The page gets an empty list, not "{}", from the start, as on the board.
  list.InvokePickItemListChanged();
  PrintLine("READY " + std::to_string(port));

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!RunCommand(line, list, appearance)) break;
  }
  web.SetActive(false);
  return 0;
}
