/*
 * Answers list_glow_styles with the stored glow styles as a JSON array, empty when there are none.
 * Arguments are ignored, so binding cannot fail; a failed load becomes the call's error and no
 * partial list is sent.
 */
#include "commands/commands.h"

namespace tirvel {

void register_glow_style_commands(CommandRouter& router, const CommandContext& ctx) {
    router.add("list_glow_styles", CommandRouter::Runs::on_executor,
               [pool = ctx.state.db](const Json&) -> std::expected<BoundCall, std::string> {
                   return [pool] {
                       return with_connection(*pool, [](db::Connection& c) -> CommandResult {
                           auto styles = load_all_glow_styles(c);
                           if (!styles) return std::unexpected(CommandError::from(styles.error()));
                           Json out = Json::array();
                           for (const auto& style : *styles) out.push_back(to_json(style));
                           return out;
                       });
                   };
               });
}

}  // namespace tirvel
