#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QStandardPaths>
#include <QVariantMap>

#include <map>
#include <set>

#include "desktop/app_icon.h"
#include "desktop/notifications.h"
#include "support/log.h"

namespace {

// The notification's own image, the "image-data" hint: width, height, row stride, alpha, bits per sample, samples
// per pixel, the pixels (RGBA, 8 bits each).
struct ImageData {
    QImage image;  // Format_RGBA8888
};

QDBusArgument& operator<<(QDBusArgument& out, const ImageData& data) {
    const QImage& image = data.image;
    out.beginStructure();
    out << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char*>(image.constBits()), static_cast<qsizetype>(image.sizeInBytes()));
    out.endStructure();
    return out;
}

// Never read here; Qt's D-Bus type system wants both ways.
const QDBusArgument& operator>>(const QDBusArgument& in, ImageData&) {
    return in;
}

}  // namespace

Q_DECLARE_METATYPE(ImageData)

namespace tirvel::desktop {

namespace {

using logging::Level;
constexpr std::string_view kTarget = "tirvel_lib::notifications";

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), method);
}

// org.freedesktop.Notifications: Notify answers the notification's id, which CloseNotification takes. A withdrawal
// that comes before the id is kept and carried out when the id arrives.
class FreedesktopNotifications final : public Notifications {
  public:
    // On the GUI thread (the image is drawn).
    FreedesktopNotifications() {
        qDBusRegisterMetaType<ImageData>();
        if (theme_has_icon(kIconName)) {
            icon_name_ = kIconName;
        } else {
            image_.image = app_icon().pixmap(kImageSize, kImageSize).toImage().convertToFormat(QImage::Format_RGBA8888);
        }
    }

    ~FreedesktopNotifications() override {
        // Glows on screen at quit end with the program: their notifications go with them.
        for (const auto& [firing, id] : ids_) close(id, true);
    }

    void show(std::int64_t firing_id, const std::string& title) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            say_missing("no session bus");
            return;
        }
        QDBusMessage notify = call(QStringLiteral("Notify"));
        QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)},
                          {QStringLiteral("desktop-entry"), QStringLiteral("tirvel")}};
        if (icon_name_.isEmpty()) hints.insert(QStringLiteral("image-data"), QVariant::fromValue(image_));
        notify.setArguments({QStringLiteral("Tirvel"), 0U, icon_name_, QString::fromStdString(title), QString(),
                             QStringList(), hints, -1});
        pending_.insert(firing_id);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [this, firing_id](auto* w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            bool withdrawn = !pending_.erase(firing_id);
            if (reply.isError()) {
                say_missing(reply.error().message().toStdString());
                return;
            }
            logging::log(kTarget, Level::info, "notification: ", reply.value(), " for firing ", firing_id);
            if (withdrawn) {
                close(reply.value());
            } else {
                ids_[firing_id] = reply.value();
            }
        });
    }

    void withdraw(std::int64_t firing_id) override {
        if (pending_.erase(firing_id)) return;  // closed when its id arrives
        auto it = ids_.find(firing_id);
        if (it == ids_.end()) return;
        close(it->second);
        ids_.erase(it);
    }

  private:
    static constexpr int kImageSize = 64;
    static inline const QString kIconName = QStringLiteral("tirvel");

    // Whether the icon themes have the program's icon by `name`: installed, it lies in hicolor (every theme's
    // fallback) in a data folder ($XDG_DATA_HOME, $XDG_DATA_DIRS); a build or a portable folder has none there.
    static bool theme_has_icon(const QString& name) {
        for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            QDir hicolor(dir + QStringLiteral("/icons/hicolor"));
            for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                for (const QString& file : {name + QStringLiteral(".png"), name + QStringLiteral(".svg")}) {
                    if (QFileInfo::exists(hicolor.filePath(size + QStringLiteral("/apps/") + file))) return true;
                }
            }
        }
        return false;
    }

    // `wait`: at quit, where the process ends right after and an unsent message would be lost.
    static void close(uint id, bool wait = false) {
        QDBusMessage message = call(QStringLiteral("CloseNotification"));
        message.setArguments({id});
        QDBusConnection::sessionBus().call(message, wait ? QDBus::Block : QDBus::NoBlock, 250);
        logging::log(kTarget, Level::info, "notification: ", id, " withdrawn");
    }

    void say_missing(const std::string& why) {
        if (said_missing_) return;
        said_missing_ = true;
        logging::log(kTarget, Level::warn, "notification: the desktop's notification service cannot be reached (", why,
                     "); glows show without notifications");
    }

    QString icon_name_;                 // the installed theme icon's name, or "" when the image goes instead
    ImageData image_;                   // the program's icon drawn, sent where no theme has it
    QObject context_;                   // answers that come after this object is gone go nowhere
    std::set<std::int64_t> pending_;    // sent, id not yet known; gone again when withdrawn meanwhile
    std::map<std::int64_t, uint> ids_;  // firing → the service's id
    bool said_missing_ = false;
};

}  // namespace

std::unique_ptr<Notifications> make_notifications(Tray&) {
    return std::make_unique<FreedesktopNotifications>();
}

}  // namespace tirvel::desktop
