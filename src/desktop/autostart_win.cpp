// The per-user Run key, through QSettings' native format. Compiled on Windows only.
#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include "desktop/platform_autostart.h"

namespace tirvel::desktop {

namespace {

const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kValueName = QStringLiteral("Tirvel");

class RunKeyAutostart final : public Autostart {
  public:
    Result<bool> is_enabled() override {
        QSettings run(kRunKey, QSettings::NativeFormat);
        return run.contains(kValueName);
    }
    Status enable() override {
        QSettings run(kRunKey, QSettings::NativeFormat);
        run.setValue(kValueName, command());
        run.sync();
        if (run.status() != QSettings::NoError) return fail("the Run key cannot be written");
        return {};
    }
    Status disable() override {
        QSettings run(kRunKey, QSettings::NativeFormat);
        run.remove(kValueName);
        run.sync();
        if (run.status() != QSettings::NoError) return fail("the Run key cannot be written");
        return {};
    }

  private:
    static QString command() {
        return '"' + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) +
               QStringLiteral("\" --minimized");
    }
};

}  // namespace

std::unique_ptr<Autostart> make_autostart() {
    return std::make_unique<RunKeyAutostart>();
}

}  // namespace tirvel::desktop
