#include "commands/args.h"
#include "commands/commands.h"
#include "commands/glow_style_input.h"

namespace tirvel {

namespace {

// Overlay failures reach the page by their outermost message only ("loading reminder 7").
CommandResult overlay_outcome(const Status& status) {
    if (!status) return std::unexpected(CommandError{"error", status.error().message()});
    return nullptr;
}

std::string trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

void register_reminder_commands(CommandRouter& router, const CommandContext& ctx) {
    auto state = ctx.state;

    router.add("preview_reminder", CommandRouter::Runs::on_executor,
               [state](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto id = args::get<std::int64_t>(a, "id", "preview_reminder");
                   if (!id) return std::unexpected(id.error());
                   return [state, id = *id]() -> CommandResult {
                       auto loaded = load_reminder_with_style(*state.db, id);
                       if (!loaded) return overlay_outcome(std::unexpected(loaded.error()));
                       return overlay_outcome(
                           state.overlay->spawn_preview(loaded->second, loaded->first.name, std::to_string(id)));
                   };
               });

    router.add("preview_glow_style", CommandRouter::Runs::on_executor,
               [state](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto raw = args::get<Json>(a, "style", "preview_glow_style");
                   if (!raw) return std::unexpected(raw.error());
                   auto style = read_new_glow_style(*raw, "style", "preview_glow_style");
                   if (!style) return std::unexpected(style.error());
                   auto name = args::get<std::optional<std::string>>(a, "name", "preview_glow_style");
                   if (!name) return std::unexpected(name.error());
                   return [state, style = *style, name = *name]() -> CommandResult {
                       if (!is_name_position(style.name_position)) {
                           return std::unexpected(
                               CommandError{"InvalidGlowStyle", "invalid name_position: " + style.name_position});
                       }
                       std::string shown = trimmed(name.value_or(""));
                       if (shown.empty()) shown = "Preview";
                       return overlay_outcome(state.overlay->spawn_preview(style, shown, "draft"));
                   };
               });

    router.add("stop_preview", CommandRouter::Runs::on_executor,
               [state](const Json&) -> std::expected<BoundCall, std::string> {
                   return [state]() -> CommandResult {
                       state.overlay->stop_preview();
                       return nullptr;
                   };
               });
}

}  // namespace tirvel
