// Input for the end-to-end suite on Wayland, as a person's mouse and keyboard give it: a virtual pointer and a
// virtual keyboard (the wlroots protocols that sway offers) with the standard "us" keymap.
//
// Its devices stay on the seat while it runs (a client sees a pointer or keyboard only once the seat has one), and it
// reads one line per action from its standard input, answering "done" (or "failed: …") once the compositor has it:
//
//   click <x> <y>          a left click at (x, y) of a 1600×900 layout
//   keys <chord>           e.g. ctrl+shift+d: pressed in order, released in reverse
//
// The two protocols are small and not packaged for Debian 12, so their interfaces are written out here.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "key_codes.h"

namespace {

// Both are declared ahead of their definitions because the tables below start with the managers,
// whose create requests must point at the interface of the object they make.
extern const wl_interface virtual_pointer_interface;
extern const wl_interface virtual_keyboard_interface;

// One entry for each argument of the create request: the seat object, then the new pointer. The
// "?" in the signature "?on" lets the seat be null.
const wl_interface* pointer_create_types[] = {&wl_seat_interface, &virtual_pointer_interface};
const wl_message pointer_manager_requests[] = {{"create_virtual_pointer", "?on", pointer_create_types},
                                               {"destroy", "", nullptr}};
// The counts must match the tables: two requests here and no events. libwayland finds a request by
// its position in the table, so the order of entries is the wire protocol.
const wl_interface pointer_manager_interface = {"zwlr_virtual_pointer_manager_v1", 1, 2,
                                                pointer_manager_requests,          0, nullptr};
// libwayland looks up a type for each argument, even plain numbers, so this shared table needs as
// many nulls as the longest signature using it: five, for "uuuuu".
const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
// The positions are the opcodes that click() sends as bare numbers: 1 is motion_absolute, 2 is
// button and 4 is frame. Unused requests stay listed so that the later ones keep their numbers.
const wl_message pointer_requests[] = {{"motion", "uff", no_types},   {"motion_absolute", "uuuuu", no_types},
                                       {"button", "uuu", no_types},   {"axis", "uuf", no_types},
                                       {"frame", "", no_types},       {"axis_source", "u", no_types},
                                       {"axis_stop", "uu", no_types}, {"axis_discrete", "uufi", no_types},
                                       {"destroy", "", no_types}};
const wl_interface virtual_pointer_interface = {"zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, nullptr};

const wl_interface* keyboard_create_types[] = {&wl_seat_interface, &virtual_keyboard_interface};
const wl_message keyboard_manager_requests[] = {{"create_virtual_keyboard", "on", keyboard_create_types}};
const wl_interface keyboard_manager_interface = {"zwp_virtual_keyboard_manager_v1", 1, 1,
                                                 keyboard_manager_requests,         0, nullptr};
// Opcodes again by position: keymap 0, key 1, modifiers 2. The "h" in "uhu" is a file descriptor,
// passed alongside the message.
const wl_message keyboard_requests[] = {
    {"keymap", "uhu", no_types}, {"key", "uuu", no_types}, {"modifiers", "uuuu", no_types}, {"destroy", "", no_types}};
const wl_interface virtual_keyboard_interface = {"zwp_virtual_keyboard_v1", 1, 4, keyboard_requests, 0, nullptr};

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* pointer_manager = nullptr;
    wl_proxy* keyboard_manager = nullptr;
};

// Called once for each global the compositor announces. It keeps the first seat and binds at
// version 1, the version the tables above describe; whatever is not announced stays null for
// main() to find.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, pointer_manager_interface.name) == 0) {
        g->pointer_manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &pointer_manager_interface, 1));
    } else if (std::strcmp(interface, keyboard_manager_interface.name) == 0) {
        g->keyboard_manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &keyboard_manager_interface, 1));
    }
}
// Does nothing, but the listener needs an entry here, since libwayland aborts on an event whose
// handler is null.
void global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener = {global, global_remove};

uint32_t now_ms() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days; event times have
    // no fixed starting point.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct Devices {
    wl_display* display = nullptr;
    wl_proxy* pointer = nullptr;
    wl_proxy* keyboard = nullptr;
    // A local copy of the keyboard's state, from which keys() works out the modifiers to report.
    xkb_state* state = nullptr;
};

bool click(const Devices& d, uint32_t x, uint32_t y) {
    if (!d.pointer) return false;
    // The position is a fraction of the given extent: (800, 450) of 1600×900 is the middle of the
    // layout, whatever its real size. The arguments are variadic, so each must already have the
    // 32-bit type its signature names.
    wl_proxy_marshal(d.pointer, 1, now_ms(), x, y, 1600u, 900u);
    wl_proxy_marshal(d.pointer, 4);
    // Press and release each get their own frame, so that they arrive as two separate pointer
    // events.
    for (uint32_t state : {1u, 0u}) {
        wl_proxy_marshal(d.pointer, 2, now_ms(), static_cast<uint32_t>(BTN_LEFT), state);
        wl_proxy_marshal(d.pointer, 4);
    }
    // The round trip returns only after the compositor has handled everything sent before it,
    // which is what "done" promises. It is negative if the connection failed.
    return wl_display_roundtrip(d.display) >= 0;
}

bool keys(const Devices& d, const std::string& chord) {
    auto codes = e2e::chord_codes(chord);
    if (!d.keyboard || !codes) return false;
    auto send = [&d](uint32_t code, bool down) {
        wl_proxy_marshal(d.keyboard, 1, now_ms(), code, down ? 1u : 0u);
        // XKB keycodes are the evdev codes plus 8: d is 32 in evdev and 40 here. The key request
        // carries no modifiers, so the state is advanced first and its new masks are sent in a
        // request of their own.
        xkb_state_update_key(d.state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        wl_proxy_marshal(d.keyboard, 2, xkb_state_serialize_mods(d.state, XKB_STATE_MODS_DEPRESSED),
                         xkb_state_serialize_mods(d.state, XKB_STATE_MODS_LATCHED),
                         xkb_state_serialize_mods(d.state, XKB_STATE_MODS_LOCKED),
                         xkb_state_serialize_layout(d.state, XKB_STATE_LAYOUT_EFFECTIVE));
    };
    for (uint32_t code : *codes) send(code, true);
    // Releasing in reverse keeps the modifiers held until the main key is up, and leaves no key of
    // the chord down for the next action.
    for (auto it = codes->rbegin(); it != codes->rend(); ++it) send(*it, false);
    return wl_display_roundtrip(d.display) >= 0;
}

// The standard "us" keymap, given to the compositor with the virtual keyboard.
xkb_state* us_keymap(wl_proxy* keyboard) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (!keymap) return nullptr;
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The size counts the terminating NUL, which is part of the keymap text handed over.
    size_t size = std::strlen(text) + 1;
    // The protocol takes the keymap as a file descriptor to map, so the text goes into an
    // anonymous in-memory file.
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    // A short write counts as a failure, since the compositor would otherwise get a truncated
    // keymap.
    bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (written) {
        wl_proxy_marshal(keyboard, 0, static_cast<uint32_t>(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1), fd,
                         static_cast<uint32_t>(size));
    }
    // libwayland duplicates the descriptor when it queues the request, so this one can be closed
    // before anything is flushed.
    if (fd >= 0) close(fd);
    // The state holds its own reference to the keymap, which may therefore be released below. Null
    // tells main() that no keymap was sent.
    xkb_state* state = written ? xkb_state_new(keymap) : nullptr;
    xkb_keymap_unref(keymap);
    return state;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return std::fprintf(stderr, "cannot reach the Wayland display\n"), 1;
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &g);
    // The globals arrive as events, so the fields of g are filled only once this round trip has
    // run the listener.
    wl_display_roundtrip(display);
    if (!g.seat || !g.pointer_manager || !g.keyboard_manager) {
        return std::fprintf(stderr, "the compositor offers no virtual pointer or keyboard\n"), 1;
    }
    Devices d{display};
    // Opcode 0 is the create request on both managers. The final null holds the place of the new
    // object's id, which libwayland fills in.
    d.pointer = wl_proxy_marshal_constructor(g.pointer_manager, 0, &virtual_pointer_interface, g.seat, nullptr);
    d.keyboard = wl_proxy_marshal_constructor(g.keyboard_manager, 0, &virtual_keyboard_interface, g.seat, nullptr);
    // The keymap must go out before any key, because the compositor refuses keys from a virtual
    // keyboard without one.
    d.state = us_keymap(d.keyboard);
    if (!d.state || wl_display_roundtrip(display) < 0) return std::fprintf(stderr, "no keyboard\n"), 1;
    std::puts("ready");
    // Output to a pipe is buffered in blocks, so without a flush the reader would wait for this
    // line, and for each answer below.
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        std::stringstream words(line);
        std::string what, a, b;
        words >> what >> a >> b;
        // "click 800 450" gives a = "800" and b = "450"; a chord has no blanks, so it is a alone.
        // An unknown word answers "failed" and the loop goes on.
        bool done = what == "click"
                        ? click(d, static_cast<uint32_t>(std::stoul(a)), static_cast<uint32_t>(std::stoul(b)))
                    : what == "keys" ? keys(d, a)
                                     : false;
        std::puts(done ? "done" : "failed");
        std::fflush(stdout);
    }
    xkb_state_unref(d.state);
    wl_display_disconnect(display);
    return 0;
}
