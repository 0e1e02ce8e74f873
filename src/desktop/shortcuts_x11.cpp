/*
 * Turns a chord into X11 key grabs on the root window and calls back when it is pressed.
 * register_shortcut() drops the old grabs, has grab() translate key and modifiers into key codes
 * and masks, and keeps the callback and chord once that worked. Qt then passes raw X events to
 * nativeEventFilter(), which matches them against grabs_, filters out key repeat and grabs again
 * when the keyboard mapping changes. All of this state belongs to the GUI thread.
 */
#include "desktop/shortcuts_x11.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <map>
#include <memory>
#include <string>

#include "desktop/gui_thread.h"
#include "support/log.h"

namespace tirvel::desktop {

namespace {

constexpr std::uint16_t kLock = XCB_MOD_MASK_LOCK;
// The modifiers a chord can ask for. Masking an event's state with this removes Lock, NumLock and
// mouse button bits before the comparison.
constexpr std::uint16_t kRelevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// The X protocol's error code for a grab that another client already holds.
constexpr std::uint8_t kBadAccess = 10;

// Returns 0 for a name it does not know, which grab() reports as a missing key.
xcb_keysym_t keysym_for(const std::string& key) {
    // Letters map to their lower-case keysym, the one the key gives without Shift: "A" becomes
    // 0x61.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return 'a' + (key[0] - 'A');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return static_cast<xcb_keysym_t>(key[0]);
    // A lone "F" was taken as a letter above; here digits must follow, since std::stoi throws
    // otherwise. "F5" gives 0xffbe + 5 - 1 = 0xffc2.
    if (key.size() >= 2 && key[0] == 'F') return 0xffbe + std::stoi(key.substr(1)) - 1;  // F1 …
    static const std::map<std::string, xcb_keysym_t> named = {
        {"Up", 0xff52},      {"Down", 0xff54},    {"Left", 0xff51},      {"Right", 0xff53},      {"Space", 0x20},
        {"Enter", 0xff0d},   {"Tab", 0xff09},     {"Escape", 0xff1b},    {"Backspace", 0xff08},  {"Delete", 0xffff},
        {"Insert", 0xff63},  {"Home", 0xff50},    {"End", 0xff57},       {"PageUp", 0xff55},     {"PageDown", 0xff56},
        {"Minus", 0x2d},     {"Equal", 0x3d},     {"BracketLeft", 0x5b}, {"BracketRight", 0x5d}, {"Semicolon", 0x3b},
        {"Quote", 0x27},     {"Backquote", 0x60}, {"Comma", 0x2c},       {"Period", 0x2e},       {"Slash", 0x2f},
        {"Backslash", 0x5c},
    };
    auto it = named.find(key);
    return it == named.end() ? 0 : it->second;
}

std::uint16_t modifiers_for(unsigned m) {
    std::uint16_t x = 0;
    if (m & Accelerator::control) x |= XCB_MOD_MASK_CONTROL;
    if (m & Accelerator::shift) x |= XCB_MOD_MASK_SHIFT;
    // Alt and Super are taken to be Mod1 and Mod4, the usual X assignment.
    if (m & Accelerator::alt) x |= XCB_MOD_MASK_1;
    if (m & Accelerator::super) x |= XCB_MOD_MASK_4;
    return x;
}

// Owns a symbol table of the connection. It is built anew for each use, so lookups follow the
// current keyboard mapping. The destructor frees the table, so an instance must not be copied.
struct KeySymbols {
    explicit KeySymbols(xcb_connection_t* c) : symbols(xcb_key_symbols_alloc(c)) {}
    ~KeySymbols() { xcb_key_symbols_free(symbols); }
    std::vector<xcb_keycode_t> keycodes(xcb_keysym_t keysym) const {
        std::vector<xcb_keycode_t> out;
        // The library returns an allocated array ended by XCB_NO_SYMBOL, or null when no key
        // carries the symbol; the loop handles both, and null gives an empty list.
        std::unique_ptr<xcb_keycode_t, decltype(&free)> codes(xcb_key_symbols_get_keycode(symbols, keysym), &free);
        for (auto* k = codes.get(); k && *k != XCB_NO_SYMBOL; ++k) out.push_back(*k);
        return out;
    }
    xcb_key_symbols_t* symbols;
};

}  // namespace

X11Shortcuts::X11Shortcuts() {
    // Null when Qt does not run on X11. connection_ then stays null, no filter is installed, and
    // register_shortcut() fails with a reason.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) connection_ = x11->connection();
    if (connection_) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        qGuiApp->installNativeEventFilter(this);
    }
}

X11Shortcuts::~X11Shortcuts() {
    if (connection_) {
        qGuiApp->removeNativeEventFilter(this);
        ungrab_all();
    }
}

// Looks up which modifier bit NumLock sits on, as the keyboard mapping decides that. Mod2 is
// assumed when the mapping cannot be read or has no such key.
std::uint16_t X11Shortcuts::num_lock_mask() const {
    KeySymbols symbols(connection_);
    auto num_lock = symbols.keycodes(0xff7f);
    auto* reply = xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (!reply) return static_cast<std::uint16_t>(XCB_MOD_MASK_2);
    std::uint16_t mask = 0;
    xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < reply->keycodes_per_modifier; ++i) {
            // The reply is a table of eight rows, one per modifier, each keycodes_per_modifier
            // long. A hit in row 4 gives 1 << 4 = 0x10, which is Mod2.
            xcb_keycode_t code = codes[modifier * reply->keycodes_per_modifier + i];
            for (auto k : num_lock) {
                if (code != XCB_NO_SYMBOL && code == k) mask = static_cast<std::uint16_t>(1 << modifier);
            }
        }
    }
    free(reply);
    return mask ? mask : static_cast<std::uint16_t>(XCB_MOD_MASK_2);
}

// All or nothing with respect to other programs: a chord held elsewhere in even one variant is
// released again entirely and reported as taken.
Status X11Shortcuts::grab(const Accelerator& accelerator) {
    xcb_keysym_t keysym = keysym_for(accelerator.key);
    KeySymbols symbols(connection_);
    auto keycodes = symbols.keycodes(keysym);
    if (keysym == 0 || keycodes.empty()) return fail("the key " + accelerator.key + " is not on this keyboard");

    std::uint16_t modifiers = modifiers_for(accelerator.modifiers);
    // Remembered because ungrab_all() must name the same masks later, when the mapping may already
    // have changed.
    std::uint16_t num_lock = grabbed_num_lock_ = num_lock_mask();
    // X matches a grab's modifiers exactly, so with Caps Lock or NumLock on, a single grab would
    // not fire. Ctrl+Shift (0x05) with NumLock at 0x10 is grabbed as 0x05, 0x07, 0x15 and 0x17.
    const std::uint16_t variants[] = {0, kLock, num_lock, static_cast<std::uint16_t>(kLock | num_lock)};
    bool refused = false;
    for (auto keycode : keycodes) {
        for (auto variant : variants) {
            auto cookie = xcb_grab_key_checked(connection_, 1, root_, modifiers | variant, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC);
            // Waits for the server's verdict on this one grab. Access denied stops everything;
            // after another error only this variant is skipped.
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                refused = refused || error->error_code == kBadAccess;
                free(error);
                if (!refused) continue;
                break;
            }
            // Pushed once per variant that succeeded, so one key code can appear up to four times;
            // this is harmless to the loops that search or release them.
            grabs_.push_back({keycode, modifiers});
        }
        if (refused) break;
    }
    if (refused || grabs_.empty()) {
        ungrab_all();
        return fail(std::string(kShortcutTaken));
    }
    return {};
}

void X11Shortcuts::ungrab_all() {
    std::uint16_t num_lock = grabbed_num_lock_;
    for (const auto& g : grabs_) {
        for (std::uint16_t variant :
             {std::uint16_t{0}, kLock, num_lock, static_cast<std::uint16_t>(kLock | num_lock)}) {
            xcb_ungrab_key(connection_, g.keycode, root_, g.modifiers | variant);
        }
    }
    // The ungrab requests are merely queued until now; without the flush the keys could stay taken
    // for a while.
    xcb_flush(connection_);
    grabs_.clear();
}

Status X11Shortcuts::register_shortcut(const Accelerator& accelerator, std::function<void()> on_press) {
    return on_thread_of(this, [&]() -> Status {
        if (!connection_ && qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
            return fail(
                "this Wayland desktop offers no GlobalShortcuts portal, and a program not on XWayland cannot "
                "take keys of its own");
        }
        if (!connection_) return fail("system-wide shortcuts need an X11 session");
        // The old chord goes first, so after a failed registration there is no shortcut at all
        // rather than the previous one.
        ungrab_all();
        on_press_ = nullptr;
        registered_.reset();
        if (auto r = grab(accelerator); !r) return r;
        on_press_ = std::move(on_press);
        registered_ = accelerator;
        return {};
    });
}

Status X11Shortcuts::unregister_all() {
    return on_thread_of(this, [&]() -> Status {
        if (connection_) ungrab_all();
        on_press_ = nullptr;
        registered_.reset();
        return {};
    });
}

// Through XWayland, the compositor gives X11 programs the keys only while one of their windows has the focus.
std::string X11Shortcuts::limit() const {
    if (!connection_ || !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) return {};
    return "On this Wayland desktop it is heard only while a window of an X11 program has the focus.";
}

// Needs registered_ to be set, which the event filter checks. On failure the chord and callback
// are kept, so the next mapping change tries again.
void X11Shortcuts::grab_again() {
    ungrab_all();
    if (auto r = grab(*registered_); !r) {
        logging::log("tirvel_lib::shortcuts", logging::Level::warn,
                     "shortcut lost after a keyboard change: ", r.error().what());
    }
}

bool X11Shortcuts::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is not part of the type.
    std::uint8_t kind = event->response_type & ~0x80;
    if (kind == XCB_MAPPING_NOTIFY) {
        auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        // A change of the mouse button mapping moves no keys, so the grabs stay.
        if (registered_ && mapping->request != XCB_MAPPING_POINTER) grab_again();
        return false;  // Qt updates its own key map from the same event
    }
    if (grabs_.empty() || (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    bool ours = false;
    for (const auto& g : grabs_) ours = ours || key->detail == g.keycode;
    if (!ours) return false;

    if (kind == XCB_KEY_RELEASE) {
        // Releases may come without modifiers (the modifiers were let go first): match by key while it is down. A
        // release this chord did not press is left to the other registrations, which may hold the same key.
        bool pressed = down_;
        down_ = false;
        // Kept to recognise auto-repeat. A release and a press of the same key both stamped 5000
        // are one held key; a press stamped 5120 is a new one.
        last_release_ = {key->detail, key->time};
        return pressed;
    }
    // Held keys repeat: as repeated presses, or as release/press pairs with one time stamp. Only the first counts.
    bool repeat = down_ || (last_release_.first == key->detail && last_release_.second == key->time);
    for (const auto& g : grabs_) {
        // With Ctrl+Shift grabbed and NumLock on, the state 0x15 is masked to 0x05 and matches.
        if (key->detail == g.keycode && (key->state & kRelevant) == g.modifiers) {
            down_ = true;
            if (!repeat && on_press_) on_press_();
            // Repeats are swallowed as well, though they do not call back; otherwise Qt would see
            // them as ordinary typing.
            return true;
        }
    }
    return false;
}

}  // namespace tirvel::desktop
