#pragma once

#include <string>
#include <string_view>

#include "overlay/glow_style.h"

namespace tirvel {

// The overlay page's query: color, size, opacity (three decimals), edges, pulse, [pulse_ms], fade_in_ms,
// fade_out_ms, effect, — unless the name position is "off" — name, name_position, [name_color], and "sound=1" for
// the one window of a glow that plays its sound when shown; application/x-www-form-urlencoded.
std::string overlay_query(const GlowStyle& style, std::string_view name, bool sound = false);

// "/overlay/?<query>", or "/overlay/" for an empty query.
std::string overlay_url(const GlowStyle& style, std::string_view name, bool sound = false);

}  // namespace tirvel
