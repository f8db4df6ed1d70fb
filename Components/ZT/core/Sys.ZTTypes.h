// The three-valued Boolean of settings that may be left unset.
#pragma once

namespace zt {

enum TTristate { tsFalse, tsTrue, tsNotSet };

constexpr TTristate BoolToTristate(bool b) { return b ? tsTrue : tsFalse; }

}  // namespace zt
