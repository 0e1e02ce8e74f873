// The view host: every web view of the program (the settings window, the overlay windows) lives in this process,
// which the resident process starts when a view is needed and speaks to over this process's standard input and
// output. It ends when that channel closes.
#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QStringList>
#include <QWebEngineProfile>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "desktop/app_icon.h"
#include "tirvel_version.h"
#include "views/channel.h"
#include "views/platform.h"
#include "views/view_windows.h"
#include "views/web_scheme.h"

namespace {

QtMessageHandler qt_handler = nullptr;

// Qt's Wayland platform says that it loaded no client buffer integration when told to load none: that is no news.
void without_buffer_integration_notes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::strcmp(context.category, "qt.qpa.wayland") == 0 &&
        message.contains(QLatin1String("client buffer integration"))) {
        return;
    }
    qt_handler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tirvel::views;
    Channel channel;
    register_web_scheme();
    // Every page here comes from the program itself: they share one renderer process, so that a window asked for at
    // short notice (and each blank one kept for that) loads without starting a process of its own.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--process-per-site")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --process-per-site");
    // A few translucent bands and a plain page are drawn in software, without OpenGL: where no graphics driver runs
    // (a virtual machine, a remote or headless session) OpenGL is emulated on the processor, at twice the processor
    // time per frame of a fade and some 45 MiB more, and loading it at all (the X11 platform's GLX) maps another
    // 40 MiB. Each can be asked for all the same through Qt's own variables.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Natively on Wayland likewise: windows are drawn into shared memory; EGL and the graphics driver it loads cost
    // the view host some 30 MiB.
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION")) {
        qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
        qt_handler = qInstallMessageHandler(without_buffer_integration_notes);
    }
#ifdef __linux__
    const Platform platform = choose_platform();
    // The layer-shell integration lives in the plugin folder beside this program.
    QApplication::addLibraryPath(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + "/plugins");
#else
    const Platform platform{ViewWindows::Waiting::OutOfSight, {}};
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirvel"));
    QApplication::setWindowIcon(tirvel::desktop::app_icon());
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList args = QApplication::arguments();
    auto option = [&args](const QString& name) {
        qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    bool ok = false;
    long long release_ms = option(QStringLiteral("--release-after-ms")).toLongLong(&ok);
    if (!ok || release_ms <= 0) release_ms = 5 * 60'000;

    // Off the record unless given a folder: nothing of the pages is kept on disk then.
    QString profile_dir = option(QStringLiteral("--profile-dir"));
    auto* profile =
        profile_dir.isEmpty() ? new QWebEngineProfile(&app) : new QWebEngineProfile(QStringLiteral("tirvel"), &app);
    if (!profile_dir.isEmpty()) profile->setPersistentStoragePath(profile_dir);
    profile->installUrlSchemeHandler(kScheme, new WebSchemeHandler(profile));

    ViewWindows windows(
        profile, [&channel](const Json& m) { channel.send(m); }, std::chrono::milliseconds(release_ms),
        platform.waiting);
    channel.listen(
        &windows, [&windows](const Json& m) { windows.handle(m); }, [] { QApplication::exit(0); });
    QObject::connect(&app, &QApplication::aboutToQuit, [&windows] { windows.close_all(); });
    QObject::connect(&app, &QGuiApplication::screenAdded, &windows, [&windows] { windows.keep_blanks(); });
    channel.send(Json{{"type", "ready"}, {"version", std::string(tirvel::kVersion)}});
    if (!platform.why.empty())
        channel.send(Json{{"type", "log"}, {"level", "info"}, {"message", "on " + platform.why}});
    int code = QApplication::exec();
    // The input reader may still be blocked; the process ends here without unwinding it.
    std::_Exit(code);
}
