#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "overlay/glow_style.h"

namespace tirvel {

// A NewGlowStyle argument as a GlowStyle (id 0, edges as compact JSON text, pulse as 1 or 0), with the defaults
// for absent optional members; a plain-text rejection for missing or mistyped members.
std::expected<GlowStyle, std::string> read_new_glow_style(const nlohmann::ordered_json& value, std::string_view key,
                                                          std::string_view command);

// One of off, ribbon, corner-tl, corner-tr, corner-bl, corner-br, edge-center.
bool is_name_position(std::string_view position);

}  // namespace tirvel
