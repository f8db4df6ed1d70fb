// Embedded resources (the system's RCDATA): bytes built from resources/ in
// the encoding the programs read them in.
#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace zt {

std::optional<std::span<const unsigned char>> FindResourceData(std::string_view name);

}  // namespace zt
