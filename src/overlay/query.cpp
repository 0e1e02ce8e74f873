/*
 * Turns a glow style into the address of the overlay page that draws it. overlay_query() clamps
 * the style, then appends key and value pairs through add(), which encodes both sides;
 * overlay_url() puts the page's path in front. Values that do not apply are left out instead of
 * being sent empty.
 */
#include "overlay/query.h"

#include "support/text.h"

namespace tirvel {

namespace {

// The form-urlencoded byte serialiser: unreserved bytes as they are, space as "+", everything else as %XX.
void append_encoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The unsigned type matters: as a negative char, a byte above 127 would give a negative index
    // into kHex. UTF-8 text is encoded byte by byte, so "é" becomes "%C3%A9".
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                     c == '-' || c == '.' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

void add(std::string& out, std::string_view key, std::string_view value) {
    // The separator depends on `out` being empty, so the string must hold nothing but earlier
    // pairs.
    if (!out.empty()) out += '&';
    append_encoded(out, key);
    out += '=';
    append_encoded(out, value);
}

}  // namespace

std::string overlay_query(const GlowStyle& stored, std::string_view name, bool sound) {
    GlowStyle s = clamped_for_rendering(stored);
    std::string q;
    add(q, "color", s.color);
    add(q, "size", std::to_string(s.size_px));
    add(q, "opacity", fixed_decimals(s.opacity, 3));
    add(q, "edges", s.edges);
    // Only the stored value 1 means pulsing; any other number is sent as "0".
    add(q, "pulse", s.pulse == 1 ? "1" : "0");
    if (s.pulse_period_ms) add(q, "pulse_ms", std::to_string(*s.pulse_period_ms));
    add(q, "fade_in_ms", std::to_string(s.fade_in_ms));
    add(q, "fade_out_ms", std::to_string(s.fade_out_ms));
    add(q, "effect", s.completion_effect);
    if (s.name_position != "off") {
        add(q, "name", name);
        add(q, "name_position", s.name_position);
        if (s.name_color && !s.name_color->empty()) add(q, "name_color", *s.name_color);
    }
    if (sound) add(q, "sound", "1");
    return q;
}

std::string overlay_url(const GlowStyle& style, std::string_view name, bool sound) {
    std::string q = overlay_query(style, name, sound);
    return q.empty() ? "/overlay/" : "/overlay/?" + q;
}

}  // namespace tirvel
