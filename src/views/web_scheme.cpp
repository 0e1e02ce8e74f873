/*
 * Answers the web engine's requests from Qt resources: the request's path is mapped to a resource
 * name, the resource is read whole into memory and goes back with a type chosen by its suffix.
 */
#include "views/web_scheme.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace tirvel::views {

namespace {

QByteArray mime_type(const QString& resource) {
    if (resource.endsWith(".html")) return "text/html";
    if (resource.endsWith(".js")) return "text/javascript";  // module scripts are refused as text/plain
    if (resource.endsWith(".css")) return "text/css";
    if (resource.endsWith(".svg")) return "image/svg+xml";
    if (resource.endsWith(".json")) return "application/json";
    if (resource.endsWith(".png")) return "image/png";
    if (resource.endsWith(".wav")) return "audio/wav";
    return "application/octet-stream";
}

}  // namespace

void register_web_scheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString resource_for_path(const QString& path) {
    // The path arrives fully decoded, so "%2e%2e" is already ".." here and cannot climb out of
    // ":/web".
    if (!path.startsWith('/') || path.contains("..") || path.contains('\\')) return {};
    // Qt's own script lives outside ":/web", so it is mapped by hand.
    if (path == "/qt/qwebchannel.js") return QStringLiteral(":/qtwebchannel/qwebchannel.js");
    QString resource = ":/web" + path;
    // "/a/" becomes ":/web/a/index.html".
    if (resource.endsWith('/')) resource += "index.html";
    return QFile::exists(resource) ? resource : QString();
}

void WebSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job->requestMethod() != "GET" || job->requestUrl().host() != "app") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QString resource = resource_for_path(job->requestUrl().path(QUrl::FullyDecoded));
    // Replacing the name, not just the content, also makes mime_type() answer text/html.
    if (resource.isEmpty()) resource = QStringLiteral(":/web/index.html");
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the body after this function returns; as the job's child, the buffer lives
    // until the job is deleted.
    auto* body = new QBuffer(job);
    body->setData(file.readAll());
    job->reply(mime_type(resource), body);
}

}  // namespace tirvel::views
