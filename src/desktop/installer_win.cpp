#include <QDir>
#include <QFile>
#include <QProcess>

#include "desktop/platform_installer.h"

namespace tirvel::desktop {

namespace {

// The Windows package is an installer program: it is written to the temporary folder and started; it replaces
// the program and starts it again, and this process ends.
class SetupInstaller final : public Installer {
  public:
    explicit SetupInstaller(Handover handover) : handover_(std::move(handover)) {}

    Status install(const std::string& package, const UpdateOffer& offer) override {
        QString path =
            QDir::temp().filePath(QStringLiteral("tirvel-%1-setup.exe").arg(QString::fromStdString(offer.version)));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(package.data(), static_cast<qint64>(package.size())) != static_cast<qint64>(package.size())) {
            return fail("could not write " + path.toStdString() + ": " + file.errorString().toStdString());
        }
        file.close();
        return hand_over(
            handover_,
            [&]() -> Status {
                if (QProcess::startDetached(path, {})) return {};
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
