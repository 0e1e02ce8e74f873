/*
 * Updates the program in its own folder and passes control to the new version. `install` swaps the
 * files first, then has `hand_over` start the new program, and either finishes the swap or undoes
 * it. `make_installer` clears leftovers before any install begins.
 */
#include <QCoreApplication>
#include <QFileInfo>

#include "desktop/platform_installer.h"
#include "support/log.h"
#include "support/spawn_posix.h"
#include "updater/portable_install.h"

namespace tirvel::desktop {

namespace {

class PortableInstaller final : public Installer {
  public:
    explicit PortableInstaller(Handover handover) : handover_(std::move(handover)) {}

    Status install(const std::string& package, const UpdateOffer& offer) override {
        // Folder and file name are read before the swap and used again to start the new version
        // from the same path.
        QFileInfo exe(QCoreApplication::applicationFilePath());
        std::filesystem::path dir = exe.absolutePath().toStdString();
        std::string name = exe.fileName().toStdString();
        auto swap = install_portable(package, dir, name);
        if (!swap) return std::unexpected(swap.error());
        auto handed_over = hand_over(
            handover_, [&] { return spawn_detached((dir / name).string(), {"--minimized"}, handover_.environment); },
            [&] {
                // The swap is finished only in this callback, not right after `install_portable`,
                // because `undo` below needs it still open when the start fails.
                swap->finish();
                logging::log("tirvel_lib::commands::updates", logging::Level::info, "updated to version ",
                             offer.version, "; the new version takes over");
            });
        if (!handed_over) {
            // If undoing fails too, the message carries both errors, the failed start first.
            auto undone = swap->undo();
            return fail("could not start version " + offer.version + ": " + handed_over.error().what() +
                        (undone ? "" : "; putting the old version back failed: " + undone.error().what()));
        }
        return {};
    }

  private:
    Handover handover_;
};

}  // namespace

std::unique_ptr<Installer> make_installer(Handover handover) {
    // An update that a crash interrupted leaves its staging folder beside the program folder.
    std::filesystem::path dir = QCoreApplication::applicationDirPath().toStdString();
    if (int removed = remove_stale_staging(dir); removed > 0) {
        logging::log("tirvel_lib::commands::updates", logging::Level::info, "removed ", removed,
                     " unfinished update folder(s)");
    }
    return std::make_unique<PortableInstaller>(std::move(handover));
}

}  // namespace tirvel::desktop
