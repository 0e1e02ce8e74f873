#include "db/settings.h"
#include "commands/args.h"
#include "commands/commands.h"

namespace tirvel {

void register_settings_commands(CommandRouter& router, const CommandContext& ctx) {
    auto pool = ctx.state.db;

    router.add("get_setting", CommandRouter::Runs::on_executor,
               [pool](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto key = args::get<std::string>(a, "key", "get_setting");
                   if (!key) return std::unexpected(key.error());
                   return [pool, key = *key] {
                       return with_connection(
                           *pool, [&](db::Connection& c) { return to_command_result(db::read_setting(c, key)); });
                   };
               });

    router.add("set_setting", CommandRouter::Runs::on_executor,
               [pool](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto key = args::get<std::string>(a, "key", "set_setting");
                   if (!key) return std::unexpected(key.error());
                   auto value = args::get<Json>(a, "value", "set_setting");
                   if (!value) return std::unexpected(value.error());
                   return [pool, key = *key, value = *value] {
                       return with_connection(*pool, [&](db::Connection& c) -> CommandResult {
                           if (auto r = db::write_setting(c, key, value); !r) {
                               return std::unexpected(CommandError::from(r.error()));
                           }
                           return nullptr;
                       });
                   };
               });

    router.add("get_all_settings", CommandRouter::Runs::on_executor,
               [pool](const Json&) -> std::expected<BoundCall, std::string> {
                   return [pool] {
                       return with_connection(*pool, [&](db::Connection& c) -> CommandResult {
                           auto all = db::list_settings(c);
                           if (!all) return std::unexpected(CommandError::from(all.error()));
                           Json out = Json::array();
                           for (auto& [key, value] : *all) out.push_back(Json::array({key, value}));
                           return out;
                       });
                   };
               });
}

}  // namespace tirvel
