// The framework's behaviour switches: process-wide Booleans named by short
// codes, all off at start. Each selects an alternative behaviour at its point
// of use; SetCompatSwitches sets them all at once, at start-up only, and
// afterwards they are only read (from any thread, without a lock).
#pragma once
#include <array>
#include <functional>

#include "ZTString.h"

// Every code in the order in which SetCompatSwitches asks about them.
#define ZT_COMPAT_SWITCHES(X) \
  X(lsql) \
  X(nocertcheck) \
  X(3t4) \
  X(3tb) \
  X(3tg) \
  X(3tl) \
  X(3tm) \
  X(3tn) \
  X(3tq) \
  X(3ts) \
  X(3tt) \
  X(3tum) \
  X(3tu1) \
  X(3tu2a) \
  X(3tu2m) \
  X(3tv) \
  X(3tw2) \
  X(3tw3) \
  X(3tw4) \
  X(3tz) \
  X(3u4) \
  X(3u7) \
  X(6b33) \
  X(6b34) \
  X(n1) \
  X(r5) \
  X(zh6) \
  X(zh7) \
  X(zu2) \
  X(zu74) \
  X(zu9) \
  X(zud1) \
  X(zufx) \
  X(zuh) \
  X(zuii) \
  X(zuj) \
  X(zun) \
  X(zur) \
  X(zvd2) \
  X(zwz1t) \
  X(zzb) \
  X(zzbn) \
  X(zzy) \
  X(zt1) \
  X(zt1a) \
  X(zt1n) \
  X(zt2) \
  X(zt3) \
  X(zt3a) \
  X(zt3b) \
  X(zt4) \
  X(zt5) \
  X(zt5p) \
  X(zt5r) \
  X(zt6) \
  X(zt7) \
  X(zt8a) \
  X(zt9) \
  X(zt9t) \
  X(zt9u) \
  X(zt10) \
  X(zt11) \
  X(zt12) \
  X(zt12a) \
  X(zt12c) \
  X(zt13) \
  X(zt14) \
  X(zt15) \
  X(zt17) \
  X(zt19) \
  X(zt20a) \
  X(zt20b) \
  X(zt20c) \
  X(zt21a) \
  X(zt21b) \
  X(zt21c) \
  X(zt22a) \
  X(zt22b) \
  X(zt22c) \
  X(zt22d) \
  X(zt22e) \
  X(zt22f) \
  X(zt22g) \
  X(zt22h) \
  X(zt22i) \
  X(zt22j) \
  X(zt23j) \
  X(zt23k) \
  X(zt23kn) \
  X(zt23ko) \
  X(zt24) \
  X(zt25) \
  X(zt26) \
  X(zt27) \
  X(zt281) \
  X(zt282) \
  X(zt29) \
  X(zt30) \
  X(zt31) \
  X(zt32a) \
  X(zt32b) \
  X(zt32c1) \
  X(zt32c2) \
  X(zt32d) \
  X(zt32e) \
  X(zt32f) \
  X(zt32g) \
  X(zt32h) \
  X(zt32i) \
  X(zt32j) \
  X(zt32k) \
  X(zt32m) \
  X(zt32n) \
  X(zt32o) \
  X(zt32p) \
  X(zt32r) \
  X(zt32s) \
  X(zt32t) \
  X(zt32t2) \
  X(zt32u) \
  X(zt33) \
  X(zt34) \
  X(zt35p) \
  X(zt35h) \
  X(zt36a) \
  X(zt36b) \
  X(zt38b) \
  X(zt39) \
  X(zt40) \
  X(zt41) \
  X(zt42) \
  X(zt43) \
  X(zt44) \
  X(zt45a) \
  X(zt45b) \
  X(zt46) \
  X(zt47) \
  X(zt48) \
  X(zt49) \
  X(zt50) \
  X(zt51) \
  X(zt52) \
  X(zt541) \
  X(zt542) \
  X(zt55) \
  X(zt56) \
  X(zt57) \
  X(zt58a) \
  X(zt58b) \
  X(zt58c) \
  X(zt58d) \
  X(zt58e) \
  X(zt58fe) \
  X(zt59) \
  X(zt60) \
  X(zt61) \
  X(zt62) \
  X(zt63a) \
  X(zt63b) \
  X(zt64a1) \
  X(zt64a2) \
  X(zt64b1) \
  X(zt65) \
  X(zt66) \
  X(zt67) \
  X(zt68) \
  X(zt69) \
  X(zt70) \
  X(zt71) \
  X(zt72) \
  X(zt73) \
  X(zt74) \
  X(zt75) \
  X(zt76a) \
  X(zt76b) \
  X(zt76c) \
  X(zt76d) \
  X(zt76e) \
  X(zt76f) \
  X(zt76g) \
  X(zt76h) \
  X(zt76i) \
  X(zt76j) \
  X(zt76k) \
  X(zt76m) \
  X(zt76n) \
  X(zt76o) \
  X(zt76p) \
  X(zt76q) \
  X(zt76r) \
  X(zt76s) \
  X(zt76t) \
  X(dbutf8) \
  X(dbutf82) \
  X(zt76u1) \
  X(zt76u2) \
  X(zt76v) \
  X(zt76x) \
  X(zt76z) \
  X(zt77a) \
  X(zt77b) \
  X(zt77c) \
  X(zt77d)

namespace zt {

#define ZT_COMPAT_DECLARE(code) inline bool compat_##code = false;
ZT_COMPAT_SWITCHES(ZT_COMPAT_DECLARE)
#undef ZT_COMPAT_DECLARE

// True when any of "zt23k", "zt23kn" and "zt23ko" is on: loading XML from
// text cleans it up first.
inline bool compatXmlCleanUp = false;

constexpr int CompatSwitchCount = 203;
extern const std::array<const char16_t*, CompatSwitchCount> CompatSwitchCodes;

// Asks aLookup about every code, in order, and stores each answer, so a
// second call replaces the whole set. An exception from aLookup passes on,
// leaving the switches asked before it set.
void SetCompatSwitches(const std::function<bool(const String&)>& aLookup);

}  // namespace zt
