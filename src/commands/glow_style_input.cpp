#include "commands/glow_style_input.h"

#include "commands/args.h"

namespace tirvel {

std::expected<GlowStyle, std::string> read_new_glow_style(const nlohmann::ordered_json& value, std::string_view key,
                                                          std::string_view command) {
    if (!value.is_object()) {
        return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                               "`: expected an object, found " + value.dump());
    }
    std::string failure;  // the first rejection
    auto take = [&]<class T>(std::expected<T, std::string> result) {
        if (!result && failure.empty()) failure = std::move(result.error());
        return result ? std::move(*result) : T{};
    };
    GlowStyle s;
    s.edges = nlohmann::ordered_json(take(args::get<std::vector<std::string>>(value, "edges", command))).dump();
    s.size_px = take(args::get<std::int64_t>(value, "size_px", command));
    s.color = take(args::get<std::string>(value, "color", command));
    s.opacity = take(args::get<double>(value, "opacity", command));
    s.pulse = take(args::get_or<bool>(value, "pulse", command, false)) ? 1 : 0;
    s.pulse_period_ms = take(args::get<std::optional<std::int64_t>>(value, "pulse_period_ms", command));
    s.completion_effect = take(args::get_or<std::string>(value, "completion_effect", command, "none"));
    s.fade_in_ms = take(args::get_or<std::int64_t>(value, "fade_in_ms", command, 250));
    s.fade_out_ms = take(args::get_or<std::int64_t>(value, "fade_out_ms", command, 250));
    s.name_position = take(args::get_or<std::string>(value, "name_position", command, "off"));
    s.name_color = take(args::get<std::optional<std::string>>(value, "name_color", command));
    if (!failure.empty()) return std::unexpected(failure);
    return s;
}

bool is_name_position(std::string_view p) {
    return p == "off" || p == "ribbon" || p == "corner-tl" || p == "corner-tr" || p == "corner-bl" ||
           p == "corner-br" || p == "edge-center";
}

}  // namespace tirvel
