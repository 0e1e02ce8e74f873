/*
 * Replaces the running program's folder with an update package, starts the new version from it and
 * ends this process. The file swap runs on the calling thread; the handover then runs on the
 * application object's thread. Until the new process has started, a failure leads back to the old
 * version.
 */
#include <QCoreApplication>
#include <QFileInfo>

#include "shell/qt/gui_thread.h"
#include "shell/qt/platform_installer.h"
#include "support/log.h"
#include "support/spawn_posix.h"
#include "updater/portable_install.h"

namespace tirvel::qt {

namespace {

class PortableInstaller final : public Installer {
  public:
    explicit PortableInstaller(Handover handover) : handover_(std::move(handover)) {}

    Status install(const std::string& package, const UpdateOffer& offer) override {
        QFileInfo exe(QCoreApplication::applicationFilePath());
        std::filesystem::path dir = exe.absolutePath().toStdString();
        std::string name = exe.fileName().toStdString();
        auto swap = install_portable(package, dir, name);
        if (!swap) return std::unexpected(swap.error());
        return on_thread_of(QCoreApplication::instance(), [&]() -> Status {
            // The claim has to be free before the new process starts, or that process would hand
            // over to this one.
            handover_.release();
            if (auto started = spawn_detached((dir / name).string(), {"--minimized"}); !started) {
                // This process keeps running, so it takes its claim back before the old files are
                // restored.
                handover_.reclaim();
                auto undone = swap->undo();
                return fail("could not start version " + offer.version + ": " + started.error().what() +
                            (undone ? "" : "; putting the old version back failed: " + undone.error().what()));
            }
            // Comes only after a successful start, as undo() may be needed until then.
            swap->finish();
            logging::log("tirvel_lib::updater", logging::Level::info, "updated to version ", offer.version,
                         "; the new version takes over");
            handover_.quit();
            return {};
        });
    }

  private:
    Handover handover_;
};

}  // namespace

std::unique_ptr<Installer> make_installer(Handover handover) {
    // An update that a crash interrupted leaves its staging folder beside the program folder.
    std::filesystem::path dir = QCoreApplication::applicationDirPath().toStdString();
    // Runs while the installer is being made, before its install() can be called.
    if (int removed = remove_stale_staging(dir); removed > 0) {
        logging::log("tirvel_lib::updater", logging::Level::info, "removed ", removed, " unfinished update folder(s)");
    }
    return std::make_unique<PortableInstaller>(std::move(handover));
}

}  // namespace tirvel::qt
