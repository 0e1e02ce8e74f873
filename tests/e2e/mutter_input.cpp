// Input for the end-to-end suite on GNOME's compositor (Mutter), as a person's mouse and keyboard give it: a session
// of Mutter's remote-desktop D-Bus interface, which lives as long as this program's connection. It reads one line per
// action from its standard input and answers "done" (or "failed: …") once Mutter has it:
//
//   click <x> <y>          a left click at (x, y) of the layout (the pointer is pushed to the top left corner
//                          first, then moved by (x, y): without a screen-cast stream Mutter takes relative motion only)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <linux/input-event-codes.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusMessage created =
        call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kService, QStringLiteral("CreateSession"));
    if (created.type() == QDBusMessage::ErrorMessage || created.arguments().isEmpty()) {
        std::cout << "failed: " << created.errorMessage().toStdString() << std::endl;
        return 1;
    }
    const QString session = created.arguments()[0].value<QDBusObjectPath>().path();
    const QString interface = kService + QStringLiteral(".Session");
    if (QDBusMessage started = call(session, interface, QStringLiteral("Start"));
        started.type() == QDBusMessage::ErrorMessage) {
        std::cout << "failed: " << started.errorMessage().toStdString() << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string action;
        double x = 0, y = 0;
        words >> action >> x >> y;
        if (action != "click") {
            std::cout << "failed: unknown action" << std::endl;
            continue;
        }
        bool ok = true;
        auto step = [&](const QString& method, const QVariantList& args) {
            ok = ok && call(session, interface, method, args).type() != QDBusMessage::ErrorMessage;
        };
        step(QStringLiteral("NotifyPointerMotionRelative"), {-100000.0, -100000.0});
        step(QStringLiteral("NotifyPointerMotionRelative"), {x, y});
        step(QStringLiteral("NotifyPointerButton"), {BTN_LEFT, true});
        step(QStringLiteral("NotifyPointerButton"), {BTN_LEFT, false});
        std::cout << (ok ? "done" : "failed: Mutter refused") << std::endl;
    }
    return 0;
}
