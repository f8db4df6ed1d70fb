// A program's folders (settings, data with its media folder, local data, log)
// inside a test's temporary folder, put back when the test ends.
#pragma once
#include <filesystem>

#include "ZTString.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

namespace zt::test {

class ProgramFolders {
 public:
  // The settings and local-data folders derive from the user-data folder,
  // which is set last.
  explicit ProgramFolders(const TempDir& aDir) : fOldDataDir(GetUserDataDir()) {
    SetUserDataDir(S(aDir.dir()));
    TDefFileLocations loc;
    loc.Clear();
    loc.UsrDatDirDefaultLocationX = cdpUsrDat_LocalData;
    loc.SetDatDirDefaultLocationX = cdpUsrDat_Settings;
    loc.LocalDataDefaultLocationX = cdpUsrDat_LocalData;
    InitAppFolders(loc, 0);
    SetUserDataDir(S(aDir.dir() + "Data/"));
    SetLogDir(S(aDir.dir() + "Log/"));
    std::filesystem::create_directories(U8(GetSettingsDir()));
    std::filesystem::create_directories(U8(GetUserDataDir()) + "media");
  }
  ~ProgramFolders() {
    TDefFileLocations loc;
    loc.Clear();
    InitAppFolders(loc, 0);
    SetUserDataDir(fOldDataDir);
  }
  ProgramFolders(const ProgramFolders&) = delete;
  ProgramFolders& operator=(const ProgramFolders&) = delete;

 private:
  String fOldDataDir;
};

}  // namespace zt::test
