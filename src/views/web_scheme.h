#pragma once

#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace tirvel::views {

// The program's own URL scheme: "tirvel://app/…" serves the embedded pages and nothing else.
inline constexpr char kScheme[] = "tirvel";
inline const QString kOrigin = QStringLiteral("tirvel://app");

// Must run before the application object exists.
void register_web_scheme();

// Answers GET requests from the embedded resources under ":/web". A directory path serves its index.html;
// an unknown path serves the root page, which shows the error view for it.
class WebSchemeHandler final : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// The embedded resource for an app path, or an empty text when there is none.
QString resource_for_path(const QString& path);

}  // namespace tirvel::views
