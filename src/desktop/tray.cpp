/*
 * Keeps one menu and tooltip in step with the latest NowState: the constructor builds the actions
 * and records them by entry id, and later states are laid over those same actions. A new state
 * enters through show_now(), which moves to this object's thread before storing it. The tooltip is
 * rebuilt in full from the stored state and problem text whenever either changes, so neither
 * update loses the other's part. The icon stays hidden until install() shows it.
 */
#include "desktop/tray.h"

#include <QApplication>

#include "commands/reminder_records.h"

namespace tirvel::desktop {

Tray::Tray(TrayContext context) : context_(std::move(context)), menu_(std::make_unique<QMenu>()) {
    icon_.setObjectName(QString::fromUtf8(kTrayId.data(), kTrayId.size()));
    icon_.setIcon(QApplication::windowIcon());
    add_entries(*menu_, tray_menu(now_, context_.clock->utc_now(), computer_zone()));
    icon_.setContextMenu(menu_.get());
    show_tooltip();
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) context_.show_settings();  // the left button
    });
}

void Tray::add_entries(QMenu& menu, const std::vector<TrayMenuEntry>& entries) {
    for (const auto& entry : entries) {
        switch (entry.kind) {
            case TrayMenuEntry::Kind::separator:
                menu.addSeparator();
                break;
            case TrayMenuEntry::Kind::submenu: {
                QMenu* sub = menu.addMenu(QString::fromStdString(entry.label));
                sub->setObjectName(QString::fromStdString(entry.id));
                // A sub-menu is recorded through its menuAction(), so apply() can relabel it just
                // like an item.
                actions_[entry.id] = sub->menuAction();
                add_entries(*sub, entry.children);
                break;
            }
            case TrayMenuEntry::Kind::item: {
                QAction* action = menu.addAction(QString::fromStdString(entry.label));
                action->setObjectName(QString::fromStdString(entry.id));
                actions_[entry.id] = action;
                // The lambda owns a copy of the id, since `entry` only refers into the caller's
                // list and a click comes later.
                connect(action, &QAction::triggered, this, [this, id = entry.id] { handle_tray_menu(id, context_); });
                break;
            }
        }
    }
    apply(entries);
}

// The menu keeps its entries; only their labels and check marks change.
void Tray::apply(const std::vector<TrayMenuEntry>& entries) {
    for (const auto& entry : entries) {
        // Separators were not recorded, so they are passed over here.
        auto found = actions_.find(entry.id);
        if (found == actions_.end()) continue;
        QAction* action = found->second;
        action->setText(QString::fromStdString(entry.label));
        action->setCheckable(entry.checked);
        action->setChecked(entry.checked);
        apply(entry.children);
    }
}

void Tray::show_now(const NowState& state) {
    // Called from another thread this is queued, so the state is captured by value.
    QMetaObject::invokeMethod(this, [this, state] {
        now_ = state;
        apply(tray_menu(now_, context_.clock->utc_now(), computer_zone()));
        show_tooltip();
    });
}

void Tray::set_problem(const std::string& problem) {
    problem_ = problem;
    show_tooltip();
}

void Tray::show_message(const std::string& title) {
    icon_.showMessage(QString::fromStdString(title), QStringLiteral("Tirvel reminder"));
}

void Tray::show_tooltip() {
    std::string tooltip = now_tooltip(now_, context_.clock->utc_now(), computer_zone());
    if (!problem_.empty()) tooltip += " — " + problem_;
    icon_.setToolTip(QString::fromStdString(tooltip));
}

std::string Tray::presence() const {
    return tray_presence(available_, qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString());
}

Status Tray::install() {
    // show() comes before the check and is not undone on failure.
    icon_.show();
    available_ = QSystemTrayIcon::isSystemTrayAvailable();
    if (!available_) return fail("no system tray is available");
    return {};
}

}  // namespace tirvel::desktop
