/*
 * Shows the tray icon with a menu built from a list of entries, and passes menu choices and left
 * clicks on to the context given at construction. The menu is built once, in the constructor,
 * while the tooltip is rebuilt whenever the holding or problem text changes. The icon stays hidden
 * until install() is called.
 */
#include "desktop/tray.h"

#include <QApplication>

namespace tirvel::desktop {

Tray::Tray(TrayContext context) : context_(std::move(context)), menu_(std::make_unique<QMenu>()) {
    icon_.setObjectName(QString::fromUtf8(kTrayId.data(), kTrayId.size()));
    icon_.setToolTip(QString::fromUtf8(kTrayTooltip.data(), kTrayTooltip.size()));
    icon_.setIcon(QApplication::windowIcon());
    add_entries(*menu_, tray_menu());
    // The icon does not take ownership of the menu, so menu_ must stay alive while the icon uses
    // it.
    icon_.setContextMenu(menu_.get());
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) context_.show_settings();  // the left button
    });
}

// Calls itself for submenus, so entries may nest to any depth.
void Tray::add_entries(QMenu& menu, const std::vector<TrayMenuEntry>& entries) {
    for (const auto& entry : entries) {
        switch (entry.kind) {
            case TrayMenuEntry::Kind::separator:
                menu.addSeparator();
                break;
            case TrayMenuEntry::Kind::submenu: {
                QMenu* sub = menu.addMenu(QString::fromStdString(entry.label));
                sub->setObjectName(QString::fromStdString(entry.id));
                add_entries(*sub, entry.children);
                break;
            }
            case TrayMenuEntry::Kind::item: {
                QAction* action = menu.addAction(QString::fromStdString(entry.label));
                action->setObjectName(QString::fromStdString(entry.id));
                // The id is copied into the handler, because the entries may be gone by the time
                // the item is chosen.
                connect(action, &QAction::triggered, this, [this, id = entry.id] { handle_tray_menu(id, context_); });
                break;
            }
        }
    }
}

void Tray::set_problem(const std::string& problem) {
    problem_ = problem;
    show_tooltip();
}

void Tray::set_holding(const std::string& holding) {
    holding_ = holding;
    show_tooltip();
}

void Tray::show_message(const std::string& title) {
    icon_.showMessage(QString::fromStdString(title), QStringLiteral("Tirvel reminder"));
}

// Empty parts are left out, so clearing both texts restores the plain tooltip; otherwise the
// holding text comes before the problem.
void Tray::show_tooltip() {
    QString tooltip = QString::fromUtf8(kTrayTooltip.data(), kTrayTooltip.size());
    for (const auto* part : {&holding_, &problem_}) {
        if (!part->empty()) tooltip += QStringLiteral(" — ") + QString::fromStdString(*part);
    }
    icon_.setToolTip(tooltip);
}

Status Tray::install() {
    // Shown before the check, so Qt can still add the icon if a tray appears later, even though
    // this call reports failure.
    icon_.show();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return fail("no system tray is available");
    return {};
}

}  // namespace tirvel::desktop
