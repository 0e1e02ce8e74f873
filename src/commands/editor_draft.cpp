// The reminder editor's unsaved fields, kept by the resident process while the editor is open, so that a settings
// page built again after its view host crashed opens the editor as it was.
#include "commands/args.h"
#include "commands/commands.h"
#include "support/json_text.h"

namespace tirvel {

namespace {
constexpr std::size_t kMaxDraftBytes = 64 * 1024;
}  // namespace

void register_editor_draft_commands(CommandRouter& router) {
    // Both run on the caller's thread, the one the pages' calls arrive on.
    auto draft = std::make_shared<Json>(nullptr);

    // `draft`: the editor's fields as the page wants them back (any JSON value), or null when the editor closed.
    router.add("keep_editor_draft", CommandRouter::Runs::on_caller,
               [draft](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto value = args::get<Json>(a, "draft", "keep_editor_draft");
                   if (!value) return std::unexpected(value.error());
                   if (json_text(*value).size() > kMaxDraftBytes) {
                       return std::unexpected("invalid args `draft` for command `keep_editor_draft`: over " +
                                              std::to_string(kMaxDraftBytes) + " bytes");
                   }
                   return [draft, value = std::move(*value)]() -> CommandResult {
                       *draft = value;
                       return nullptr;
                   };
               });

    // The draft kept last; null when none is.
    router.add("take_editor_draft", CommandRouter::Runs::on_caller,
               [draft](const Json&) -> std::expected<BoundCall, std::string> {
                   return [draft]() -> CommandResult { return *draft; };
               });
}

}  // namespace tirvel
