/*
 * Reads a glow style from JSON and checks styles and reminder fields against the allowed values.
 * The work is in two steps: read_new_glow_style() settles types and defaults only, so its result
 * may still hold an unknown effect or a size of 0, and check_glow_style() then tests the content.
 * Both report the first problem they meet. The checks return an empty optional when all is well
 * and a CommandError with the rejected value or the broken rule otherwise; they change nothing and
 * keep no state.
 */
#include "commands/glow_style_input.h"

#include <algorithm>

#include "commands/args.h"
#include "support/json_text.h"
#include "support/text.h"

namespace tirvel {

std::expected<GlowStyle, std::string> read_new_glow_style(const nlohmann::ordered_json& value, std::string_view key,
                                                          std::string_view command) {
    if (!value.is_object()) {
        return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                               "`: expected an object, found " + json_text(value));
    }
    std::string failure;  // the first rejection
    // Lets the members be read one after another without a test after each. A failed read yields
    // an empty T as filler and only the first message is kept: with both size_px and color wrong,
    // the error is about size_px.
    auto take = [&]<class T>(std::expected<T, std::string> result) {
        if (!result && failure.empty()) failure = std::move(result.error());
        return result ? std::move(*result) : T{};
    };
    GlowStyle s;
    // The struct keeps the edges as compact JSON text, such as ["top","left"], which edges_valid()
    // parses again.
    s.edges = nlohmann::ordered_json(take(args::get<std::vector<std::string>>(value, "edges", command))).dump();
    s.size_px = take(args::get<std::int64_t>(value, "size_px", command));
    s.color = take(args::get<std::string>(value, "color", command));
    s.opacity = take(args::get<double>(value, "opacity", command));
    // Defaults from get_or() apply to absent members only: without fade_in_ms the value is 250,
    // but a null there is an error. For the optional members pulse_period_ms and name_color, null
    // and absence both mean none.
    s.pulse = take(args::get_or<bool>(value, "pulse", command, false)) ? 1 : 0;
    s.pulse_period_ms = take(args::get<std::optional<std::int64_t>>(value, "pulse_period_ms", command));
    s.completion_effect = take(args::get_or<std::string>(value, "completion_effect", command, "none"));
    s.fade_in_ms = take(args::get_or<std::int64_t>(value, "fade_in_ms", command, 250));
    s.fade_out_ms = take(args::get_or<std::int64_t>(value, "fade_out_ms", command, 250));
    s.name_position = take(args::get_or<std::string>(value, "name_position", command, "off"));
    s.name_color = take(args::get<std::optional<std::string>>(value, "name_color", command));
    // Must come before the return of `s`, which holds filler values once a read has failed.
    if (!failure.empty()) return std::unexpected(failure);
    return s;
}

namespace {

constexpr std::string_view kNamePositions[] = {"off",       "ribbon",    "corner-tl",  "corner-tr",
                                               "corner-bl", "corner-br", "edge-center"};
constexpr std::string_view kEdges[] = {"top", "right", "bottom", "left"};
constexpr std::string_view kEffects[] = {"none", "flash", "ripple", "slide", "dissolve", "sparkle"};

template <std::size_t N>
bool one_of(const std::string_view (&allowed)[N], std::string_view value) {
    return std::find(std::begin(allowed), std::end(allowed), value) != std::end(allowed);
}

// Exactly seven bytes, in either letter case: #1a2B3c passes, #abc and a form with alpha do not.
// The length test comes first so that c[0] is not read from an empty view.
bool is_hex_colour(std::string_view c) {
    return c.size() == 7 && c[0] == '#' && std::all_of(c.begin() + 1, c.end(), [](char x) {
               return (x >= '0' && x <= '9') || (x >= 'a' && x <= 'f') || (x >= 'A' && x <= 'F');
           });
}

bool edges_valid(const std::string& edges_json) {
    auto edges = nlohmann::ordered_json::parse(edges_json, nullptr, false);
    // Text that does not parse gives a discarded value, which is not an array and so fails here
    // too.
    if (!edges.is_array() || edges.empty()) return false;
    std::vector<std::string> seen;
    for (const auto& e : edges) {
        if (!e.is_string() || !one_of(kEdges, e.get_ref<const std::string&>())) return false;
        // A repeated edge fails, so ["top","top"] is rejected. As only four names are allowed,
        // `seen` stays tiny and a linear search is enough.
        if (std::find(seen.begin(), seen.end(), e.get<std::string>()) != seen.end()) return false;
        seen.push_back(e.get<std::string>());
    }
    return true;
}

// Builds messages of one shape, for example "invalid size_px: 0 (1 to ... pixels)". Numbers and
// strings convert to JSON on the way in, so callers pass the member as it is.
CommandError invalid(std::string_view kind, std::string_view member, const nlohmann::ordered_json& value,
                     std::string_view allowed) {
    return {std::string(kind),
            "invalid " + std::string(member) + ": " + json_excerpt(value) + " (" + std::string(allowed) + ")"};
}

// Both ends are included.
bool in_range(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return v >= lo && v <= hi;
}

// Code points of valid UTF-8 text, and whether any is a control character (C0, DEL or C1).
std::pair<std::size_t, bool> scan_text(std::string_view text) {
    std::size_t count = 0;
    bool control = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Skipping these bytes makes the count one per character: é is the two bytes C3 A9 and
        // counts once.
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        ++count;
        if (c < 0x20 || c == 0x7F) control = true;
        // C1 controls, U+0080 to U+009F, are encoded as C2 followed by 80 to 9F. U+0085 is C2 85
        // and is caught, while the no-break space, C2 A0, is not.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) control = true;
    }
    return {count, control};
}

}  // namespace

std::optional<CommandError> check_name_position(const GlowStyle& s) {
    if (one_of(kNamePositions, s.name_position)) return std::nullopt;
    return CommandError{"InvalidGlowStyle", "invalid name_position: " + s.name_position};
}

std::optional<CommandError> check_glow_style(const GlowStyle& s) {
    using namespace limits;
    constexpr std::string_view kind = "InvalidGlowStyle";
    if (auto position = check_name_position(s)) return position;
    if (!edges_valid(s.edges)) {
        // Parsed again so that the message shows the array itself and not a quoted string of JSON.
        return invalid(kind, "edges", nlohmann::ordered_json::parse(s.edges, nullptr, false),
                       "one or more of top, right, bottom, left, each at most once");
    }
    if (!in_range(s.size_px, 1, kSizeMaxPx)) {
        return invalid(kind, "size_px", s.size_px, "1 to " + std::to_string(kSizeMaxPx) + " pixels");
    }
    if (!is_hex_colour(s.color)) return invalid(kind, "color", s.color, "#RRGGBB");
    // Written as a negated range because every comparison with NaN is false: this form rejects
    // NaN, where testing for below 0 or above 1 would let it through.
    if (!(s.opacity >= 0.0 && s.opacity <= 1.0)) return invalid(kind, "opacity", s.opacity, "0 to 1");
    // An absent period is allowed, and a present one must be in range even when pulse is off.
    if (s.pulse_period_ms && !in_range(*s.pulse_period_ms, kPulseMinMs, kPulseMaxMs)) {
        return invalid(kind, "pulse_period_ms", *s.pulse_period_ms,
                       "null, or " + std::to_string(kPulseMinMs) + " to " + std::to_string(kPulseMaxMs) + " ms");
    }
    if (!one_of(kEffects, s.completion_effect)) {
        return invalid(kind, "completion_effect", s.completion_effect,
                       "none, flash, ripple, slide, dissolve or sparkle");
    }
    auto fade = "0 to " + std::to_string(kFadeMaxMs) + " ms";
    if (!in_range(s.fade_in_ms, 0, kFadeMaxMs)) return invalid(kind, "fade_in_ms", s.fade_in_ms, fade);
    if (!in_range(s.fade_out_ms, 0, kFadeMaxMs)) return invalid(kind, "fade_out_ms", s.fade_out_ms, fade);
    // An empty colour is accepted like null; other text has to be a full hex colour.
    if (s.name_color && !s.name_color->empty() && !is_hex_colour(*s.name_color)) {
        return invalid(kind, "name_color", *s.name_color, "null or #RRGGBB");
    }
    return std::nullopt;
}

std::optional<CommandError> check_reminder_fields(std::string_view name, std::optional<std::int64_t> timeout) {
    using namespace limits;
    // Trimming serves this test only. The length below is that of the name as given, with its
    // outer blanks.
    if (trim_blanks(name).empty()) return CommandError{"error", "invalid name: it must not be blank"};
    auto [length, control] = scan_text(name);
    // The limit is in code points and not bytes, so a name in a non-Latin script may be as long as
    // an English one.
    if (length > kNameMaxChars) {
        return CommandError{"error", "invalid name: " + std::to_string(length) + " characters (at most " +
                                         std::to_string(kNameMaxChars) + ")"};
    }
    if (control) return CommandError{"error", "invalid name: it must not contain control characters"};
    // No timeout is valid and skips the range; whatever that absence means is decided elsewhere.
    if (timeout && !in_range(*timeout, kTimeoutMinSeconds, kTimeoutMaxSeconds)) {
        return invalid("error", "timeout_seconds", *timeout,
                       "null, or " + std::to_string(kTimeoutMinSeconds) + " to " + std::to_string(kTimeoutMaxSeconds) +
                           " seconds");
    }
    return std::nullopt;
}

}  // namespace tirvel
