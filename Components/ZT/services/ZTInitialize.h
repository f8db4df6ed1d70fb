// Start and end of the framework in every program: folders and the private
// temporary folder, error tables, the program's ini file, behaviour
// switches and logging; the start banner, the "startwait" and "closewait"
// switches, and the framework's fatal exits.
#pragma once
#include <cstdint>

#include "ZTIniFiles.h"
#include "ZTSysUtils.h"

namespace zt {

// Core flags.
constexpr uint16_t icfFolders = 0x01;
constexpr uint16_t icfMessageCallback = 0x02;
constexpr uint16_t icfLocale = 0x08;
constexpr uint16_t icfErrorTexts = 0x10;
constexpr uint16_t icfBanner = 0x20;
constexpr uint16_t icfStartWait = 0x40;
constexpr uint16_t icfDllFolder1 = 0x80;
constexpr uint16_t icfLocaleCzech = 0x100;
constexpr uint16_t icfDllFolder2 = 0x200;
// Log flags (the other bits go to SetupLogProviders).
constexpr uint16_t ilfCompatSwitches = 0x01;
constexpr uint16_t ilfLogProviders = 0x02;

void InitFrameworkCore(const TDefFileLocations& aLocations, uint16_t aCoreFlags, uint16_t aLogFlags);
void DoneFrameworkCore();

void CreateDirIfNotExists(const String& aDir, int aFlags);
bool CheckFolderWritable(const String& aDir, bool aLog);
bool InitTempFolder(bool aLog);
// Whether aFolder is the framework's own temporary folder of this program,
// the only one the shut-down empties.
bool IsOwnTempFolder(const String& aFolder);

[[noreturn]] void FatalAppExitZT(int aLogKind, int aIndex, const String& aText);
[[noreturn]] void FatalExitZT(int aLogKind, int aIndex, const String& aText);

// The locale set last (1029 here: the settings texts are Czech).
uint32_t ProgramLocale();
// The behaviour switches from the ini value "options" of section
// "Application".
void ReadCompatSwitchesFromIni(const TCustomIniFile& aIni);

}  // namespace zt
