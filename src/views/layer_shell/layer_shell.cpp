// The view host's Wayland shell integration: a Qt plugin that makes every window flagged "transparent for input" (the
// glow windows) a layer surface on the overlay layer of its output — above every window, full screen or not, never
// focused, clicks passing through it — and leaves every other window (the settings window, the file dialog) to Qt's
// own xdg-shell integration. The compositor must offer the wlroots layer-shell protocol (sway and the other wlroots
// compositors, KDE Plasma, Hyprland, COSMIC); the view host asks for this plugin only then.
//
// The protocol is small and not packaged for Debian 12, so its interfaces are written out here.
#include <QtWaylandClient/private/qwaylandshellintegration_p.h>
#include <QtWaylandClient/private/qwaylandshellintegrationplugin_p.h>
#include <QtWaylandClient/private/qwaylandshellsurface_p.h>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QScreen>
#include <QWindow>

#include <wayland-client.h>

#include <memory>

namespace {

using QtWaylandClient::QWaylandShellIntegration;
using QtWaylandClient::QWaylandShellSurface;
using QtWaylandClient::QWaylandWindow;

extern const wl_interface layer_surface_interface;

const wl_interface* get_layer_surface_types[] = {&layer_surface_interface, &wl_surface_interface, &wl_output_interface,
                                                 nullptr, nullptr};
const wl_message layer_shell_requests[] = {{"get_layer_surface", "no?ous", get_layer_surface_types}};
const wl_interface layer_shell_interface = {"zwlr_layer_shell_v1", 1, 1, layer_shell_requests, 0, nullptr};

const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message layer_surface_requests[] = {{"set_size", "uu", no_types},
                                             {"set_anchor", "u", no_types},
                                             {"set_exclusive_zone", "i", no_types},
                                             {"set_margin", "iiii", no_types},
                                             {"set_keyboard_interactivity", "u", no_types},
                                             {"get_popup", "o", no_types},
                                             {"ack_configure", "u", no_types},
                                             {"destroy", "", no_types}};
const wl_message layer_surface_events[] = {{"configure", "uuu", no_types}, {"closed", "", no_types}};
const wl_interface layer_surface_interface = {"zwlr_layer_surface_v1", 1, 8,
                                              layer_surface_requests,  2, layer_surface_events};

enum LayerSurfaceRequest : uint32_t {
    SetSize,
    SetAnchor,
    SetExclusiveZone,
    SetMargin,
    SetKeyboardInteractivity,
    GetPopup,
    AckConfigure,
    Destroy
};
constexpr uint32_t kOverlayLayer = 3;
constexpr uint32_t kAnchorTop = 1, kAnchorLeft = 4;

// The output a window belongs on: the screen its geometry lies in (the view host places each glow window on its
// screen), else the window's own screen.
wl_output* output_for(QWindow* window) {
    QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen) screen = window->screen();
    auto* native = QGuiApplication::platformNativeInterface();
    return screen ? static_cast<wl_output*>(native->nativeResourceForScreen("output", screen)) : nullptr;
}

class LayerSurface final : public QWaylandShellSurface {
  public:
    LayerSurface(QWaylandWindow* window, wl_proxy* shell) : QWaylandShellSurface(window) {
        QWindow* w = platformWindow()->window();
        wl_surface* surface = wlSurface();
        layer_ = wl_proxy_marshal_flags(shell, 0, &layer_surface_interface, wl_proxy_get_version(shell), 0, nullptr,
                                        surface, output_for(w), kOverlayLayer, "tirvel-glow");
        static const struct {
            void (*configure)(void*, wl_proxy*, uint32_t, uint32_t, uint32_t);
            void (*closed)(void*, wl_proxy*);
        } listener = {[](void* self, wl_proxy*, uint32_t serial, uint32_t width, uint32_t height) {
                          static_cast<LayerSurface*>(self)->configure(serial, QSize(int(width), int(height)));
                      },
                      [](void*, wl_proxy*) {}};
        wl_proxy_add_listener(
            layer_, reinterpret_cast<void (**)()>(const_cast<void*>(static_cast<const void*>(&listener))), this);
        place(w->geometry());
        request(SetExclusiveZone, -1);         // over panels too, moving nothing
        request(SetKeyboardInteractivity, 0);  // never given the keyboard
        // An empty input region: every click goes to the window beneath.
        auto* native = QGuiApplication::platformNativeInterface();
        auto* compositor = static_cast<wl_compositor*>(native->nativeResourceForIntegration("compositor"));
        wl_region* nothing = wl_compositor_create_region(compositor);
        wl_surface_set_input_region(surface, nothing);
        wl_region_destroy(nothing);
        wl_surface_commit(surface);  // the compositor answers with the first configure
    }

    ~LayerSurface() override {
        if (layer_)
            wl_proxy_marshal_flags(layer_, Destroy, nullptr, wl_proxy_get_version(layer_), WL_MARSHAL_FLAG_DESTROY);
    }

    bool isExposed() const override { return configured_; }

    bool handleExpose(const QRegion& region) override {
        if (configured_ || region.isEmpty()) return false;
        pending_expose_ = true;  // sent once the compositor has configured the surface
        return true;
    }

    void applyConfigure() override { resizeFromApplyConfigure(size_); }

    void setWindowGeometry(const QRect& rect) override {
        QWindow* w = platformWindow()->window();
        place(QRect(w->geometry().topLeft(), rect.size()));
    }

    void setWindowPosition(const QPoint& position) override {
        place(QRect(position, platformWindow()->window()->geometry().size()));
    }

    bool requestActivate() override { return false; }

  private:
    template <typename... Args>
    void request(uint32_t opcode, Args... args) {
        wl_proxy_marshal_flags(layer_, opcode, nullptr, wl_proxy_get_version(layer_), 0, args...);
    }

    // Anchored to the output's top left corner, at the window's place within that output and of its size.
    void place(const QRect& rect) {
        QScreen* screen = QGuiApplication::screenAt(rect.center());
        QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
        QPoint at = screen ? rect.topLeft() - origin : QPoint();
        request(SetAnchor, kAnchorTop | kAnchorLeft);
        request(SetMargin, at.y(), 0, 0, at.x());
        request(SetSize, uint32_t(std::max(rect.width(), 1)), uint32_t(std::max(rect.height(), 1)));
    }

    void configure(uint32_t serial, QSize size) {
        request(AckConfigure, serial);
        if (!size.isEmpty()) size_ = size;
        if (!configured_) {
            configured_ = true;
            applyConfigure();
            QWindow* w = platformWindow()->window();
            if (pending_expose_ || w->isVisible())
                QWindowSystemInterface::handleExposeEvent(w, QRect(QPoint(), w->geometry().size()));
            pending_expose_ = false;
        } else {
            applyConfigureWhenPossible();
        }
    }

    wl_proxy* layer_ = nullptr;
    QSize size_;
    bool configured_ = false;
    bool pending_expose_ = false;
};

// Layer surfaces for the windows that let input through; Qt's xdg-shell integration, loaded here, for the rest.
class LayerShellIntegration final : public QtWaylandClient::QWaylandShellIntegrationTemplate<LayerShellIntegration> {
  public:
    explicit LayerShellIntegration(std::unique_ptr<QWaylandShellIntegration> toplevels)
        : QWaylandShellIntegrationTemplate(1), toplevels_(std::move(toplevels)) {}

    ~LayerShellIntegration() override {
        if (shell_) wl_proxy_destroy(shell_);
    }

    static const wl_interface* interface() { return &layer_shell_interface; }

    // Called with the compositor's layer shell when it offers one.
    void init(wl_registry* registry, int id, int version) {
        shell_ =
            static_cast<wl_proxy*>(wl_registry_bind(registry, uint32_t(id), &layer_shell_interface, uint32_t(version)));
    }

    bool initialize(QtWaylandClient::QWaylandDisplay* display) override {
        if (!QWaylandShellIntegrationTemplate::initialize(display) || !toplevels_->initialize(display)) return false;
        qApp->setProperty("tirvel_layer_shell", true);  // the view host reports what it runs on
        return true;
    }

    QWaylandShellSurface* createShellSurface(QWaylandWindow* window) override {
        QWaylandShellSurface probe(window);
        if (probe.platformWindow()->window()->flags() & Qt::WindowTransparentForInput)
            return new LayerSurface(window, shell_);
        return toplevels_->createShellSurface(window);
    }

    void* nativeResourceForWindow(const QByteArray& resource, QWindow* window) override {
        return toplevels_->nativeResourceForWindow(resource, window);
    }

  private:
    std::unique_ptr<QWaylandShellIntegration> toplevels_;
    wl_proxy* shell_ = nullptr;
};

class LayerShellPlugin final : public QtWaylandClient::QWaylandShellIntegrationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QWaylandShellIntegrationFactoryInterface_iid FILE "layer_shell.json")

  public:
    QWaylandShellIntegration* create(const QString&, const QStringList& args) override {
        // Qt's own xdg-shell integration, from Qt's plugin folder.
        QPluginLoader loader(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                             QStringLiteral("/wayland-shell-integration/libxdg-shell.so"));
        auto* xdg = qobject_cast<QtWaylandClient::QWaylandShellIntegrationPlugin*>(loader.instance());
        if (!xdg) return nullptr;
        std::unique_ptr<QWaylandShellIntegration> toplevels(xdg->create(QStringLiteral("xdg-shell"), args));
        return toplevels ? new LayerShellIntegration(std::move(toplevels)) : nullptr;
    }
};

}  // namespace

#include "layer_shell.moc"
