// Input and pixels for the end-to-end suite on GNOME (Mutter, GNOME Shell), as a person's mouse and keyboard give them
// and as the screen shows them: a session of Mutter's remote-desktop D-Bus interface, which lives as long as this
// program's connection, and GNOME Shell's screenshot interface. It reads one line per action from its standard input
// and answers "done" (or "failed: …") once GNOME has it:
//
//   click <x> <y>          a left click at (x, y) of the layout (the pointer is pushed to the top left corner
//                          first, then moved by (x, y): without a screen-cast stream Mutter takes relative motion only)
//   keys <chord>           e.g. ctrl+shift+d: pressed in order, released in reverse
//   screenshot <file>      the screen as GNOME Shell draws it, into a PNG file (GNOME Shell only; it answers the
//                          screen-shot tool's bus name alone, which this program takes)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <iostream>
#include <sstream>
#include <string>

#include "key_codes.h"

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusMessage created =
        call(kService, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kService, QStringLiteral("CreateSession"));
    if (created.type() == QDBusMessage::ErrorMessage || created.arguments().isEmpty()) {
        std::cout << "failed: " << created.errorMessage().toStdString() << std::endl;
        return 1;
    }
    const QString session = created.arguments()[0].value<QDBusObjectPath>().path();
    const QString interface = kService + QStringLiteral(".Session");
    if (QDBusMessage started = call(kService, session, interface, QStringLiteral("Start"));
        started.type() == QDBusMessage::ErrorMessage) {
        std::cout << "failed: " << started.errorMessage().toStdString() << std::endl;
        return 1;
    }
    // GNOME Shell takes screenshots for a few programs only, known by their bus names; this is one of them.
    QDBusConnection::sessionBus().registerService(QStringLiteral("org.gnome.Screenshot"));
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string action;
        words >> action;
        bool ok = true;
        auto step = [&](const QString& method, const QVariantList& args) {
            ok = ok && call(kService, session, interface, method, args).type() != QDBusMessage::ErrorMessage;
        };
        if (action == "click") {
            double x = 0, y = 0;
            words >> x >> y;
            step(QStringLiteral("NotifyPointerMotionRelative"), {-100000.0, -100000.0});
            step(QStringLiteral("NotifyPointerMotionRelative"), {x, y});
            step(QStringLiteral("NotifyPointerButton"), {BTN_LEFT, true});
            step(QStringLiteral("NotifyPointerButton"), {BTN_LEFT, false});
        } else if (action == "keys") {
            std::string chord;
            words >> chord;
            auto codes = e2e::chord_codes(chord);
            if (!codes) {
                std::cout << "failed: a key has no name here" << std::endl;
                continue;
            }
            for (std::uint32_t code : *codes) step(QStringLiteral("NotifyKeyboardKeycode"), {code, true});
            for (auto it = codes->rbegin(); it != codes->rend(); ++it)
                step(QStringLiteral("NotifyKeyboardKeycode"), {*it, false});
        } else if (action == "screenshot") {
            std::string file;
            words >> file;
            QDBusMessage shot =
                call(QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
                     QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"),
                     {false, false, QString::fromStdString(file)});
            if (shot.type() == QDBusMessage::ErrorMessage) {
                std::cout << "failed: " << shot.errorMessage().toStdString() << std::endl;
                continue;
            }
            ok = !shot.arguments().isEmpty() && shot.arguments()[0].toBool();
        } else {
            std::cout << "failed: unknown action" << std::endl;
            continue;
        }
        std::cout << (ok ? "done" : "failed: GNOME refused") << std::endl;
    }
    return 0;
}
