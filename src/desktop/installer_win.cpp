// Windows updates go through the package's installer. The Linux way (unpack beside the running copy, swap the
// folders) is not open here: Windows does not rename a folder while a program runs from it. Compiled on Windows only.
#include <QDir>
#include <QProcess>
#include <QTemporaryFile>

#include "desktop/platform_installer.h"

namespace tirvel::desktop {

namespace {

// The package (already checked against the release key by the updater) is a per-user installer
// (packaging/windows/tirvel.iss). It is written to a new file of its own in the user's temporary folder and started
// silently; it closes this program through the Restart Manager if it is still running, replaces the installed copy
// (rolling back on any failure, so the old copy stays runnable) and starts the new version with "--minimized".
class SetupInstaller final : public Installer {
  public:
    explicit SetupInstaller(Handover handover) : handover_(std::move(handover)) {}

    Status install(const std::string& package, const UpdateOffer& offer) override {
        QTemporaryFile file(QDir::temp().filePath(
            QStringLiteral("tirvel-%1-setup-XXXXXX.exe").arg(QString::fromStdString(offer.version))));
        file.setAutoRemove(false);
        if (!file.open() ||
            file.write(package.data(), static_cast<qint64>(package.size())) != static_cast<qint64>(package.size())) {
            file.remove();
            return fail("could not write the installer " + file.fileName().toStdString() + ": " +
                        file.errorString().toStdString());
        }
        file.close();
        QString path = file.fileName();
        return hand_over(
            handover_,
            [&]() -> Status {
                const QStringList arguments{QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                                            QStringLiteral("/NORESTART"), QStringLiteral("/CLOSEAPPLICATIONS")};
                if (QProcess::startDetached(path, arguments)) return {};
                QFile::remove(path);
                return fail("could not start the installer " + path.toStdString());
            },
            [] {});
    }

  private:
    Handover handover_;
};

}  // namespace

std::unique_ptr<Installer> make_installer(Handover handover) {
    return std::make_unique<SetupInstaller>(std::move(handover));
}

}  // namespace tirvel::desktop
