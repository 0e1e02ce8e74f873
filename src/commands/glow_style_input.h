#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/router.h"
#include "overlay/glow_style.h"

namespace tirvel {

// A NewGlowStyle argument as a GlowStyle (id 0, edges as compact JSON text, pulse as 1 or 0), with the defaults
// for absent optional members; a plain-text rejection for missing or mistyped members.
std::expected<GlowStyle, std::string> read_new_glow_style(const nlohmann::ordered_json& value, std::string_view key,
                                                          std::string_view command);

// Kind "InvalidGlowStyle", "invalid name_position: <value>" unless one of off, ribbon, corner-tl, corner-tr,
// corner-bl, corner-br, edge-center.
std::optional<CommandError> check_name_position(const GlowStyle& style);

// The checks of a style's values, in order: name_position, then edges, size_px, color, opacity, pulse_period_ms,
// completion_effect, fade_in_ms, fade_out_ms and name_color, each with the same kind and a message "invalid <member>:
// <value> (<what is allowed>)".
std::optional<CommandError> check_glow_style(const GlowStyle& style);

// A reminder's own values: the name (trimmed, not blank, at most 200 characters, no control characters) and the
// timeout (null, or 1 s to one day); kind "error", messages "invalid name: …" and "invalid timeout_seconds: …".
std::optional<CommandError> check_reminder_fields(std::string_view name, std::optional<std::int64_t> timeout_seconds);

}  // namespace tirvel
