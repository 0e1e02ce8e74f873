// The per-user Run key (win32/startup_registration.h). Compiled on Windows only.
#include <QCoreApplication>
#include <QDir>

#include "desktop/platform_autostart.h"
#include "win32/startup_registration.h"

namespace tirvel::desktop {

namespace {

class RunKeyAutostart final : public Autostart {
  public:
    // On only when the stored command starts this program and the user has not switched it off in the system's
    // start-up list; a command left by a copy elsewhere is rewritten by enable().
    Result<bool> is_enabled() override {
        auto command = win32::read_run_command(keys_);
        if (!command) return std::unexpected(command.error());
        if (!*command || !win32::command_starts(**command, program())) return false;
        return win32::approved_at_startup(keys_);
    }
    Status enable() override { return win32::write_run_command(keys_, win32::run_command_for(program())); }
    Status disable() override { return win32::delete_run_command(keys_); }

  private:
    static std::wstring program() {
        return QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdWString();
    }

    win32::StartupKeys keys_;
};

}  // namespace

std::unique_ptr<Autostart> make_autostart() {
    return std::make_unique<RunKeyAutostart>();
}

}  // namespace tirvel::desktop
