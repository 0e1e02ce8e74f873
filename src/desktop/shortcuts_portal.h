#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shortcuts/action_shortcut.h"

namespace tirvel::desktop {

// A system-wide shortcut through the desktop's GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts: KDE
// Plasma, GNOME 48 and later), for Wayland sessions, where no program may grab keys. Each registration is a portal
// session binding one shortcut, `id`, with the chord as its preferred trigger; the desktop may ask the user, or
// bind another trigger, and says so in its answer. Methods may be called from any thread; the D-Bus work is done on
// the GUI thread, and the answer comes later: outcome() says "waiting" until then. Where the portal refuses (an
// answer that is not 0, or no session at all: GNOME 43 with KDE's portal backend installed answers 2), the chord goes
// to `fallback` (an X11 key grab) instead, and note() says so.
class PortalShortcuts final : public QObject, public GlobalShortcuts {
    Q_OBJECT
  public:
    PortalShortcuts(QString id, QString description, std::unique_ptr<GlobalShortcuts> fallback);
    ~PortalShortcuts() override;

    // Whether the session bus has a portal offering global shortcuts.
    static bool available();

    Status register_shortcut(const Accelerator& accelerator, std::function<void()> on_press) override;
    Status unregister_all() override;
    Outcome outcome() const override;
    std::string limit() const override;
    std::string note() const override;

  private slots:
    void on_response(const QDBusMessage& message);
    void on_activated(const QDBusMessage& message);

  private:
    enum class Stage { none, creating, binding, bound, refused, fallen_back };
    QString request_path(const QString& token) const;
    QString watch_request(const QString& token);
    void bind(const QString& session);
    void close_session();
    void set_stage(Stage stage, std::string problem = {});
    // The portal refused (`why`): the chord goes to the fallback.
    Status fall_back(const std::string& why);

    const QString id_;
    const QString description_;
    const std::unique_ptr<GlobalShortcuts> fallback_;
    std::optional<Accelerator> accelerator_;  // the chord asked for
    QString trigger_;                         // the preferred trigger asked for
    QString request_;                         // the request whose answer is awaited
    QString session_;                         // the portal session, once created
    std::function<void()> on_press_;
    unsigned serial_ = 0;  // for request and session tokens

    mutable std::mutex mutex_;  // guards what outcome() reads
    Stage stage_ = Stage::none;
    std::string problem_;
    std::string note_;
};

}  // namespace tirvel::desktop
