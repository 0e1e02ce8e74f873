// Key presses for the end-to-end suite on KDE Plasma's compositor, through KWin's fake-input protocol (which KWin
// offers only to a program whose desktop entry asks for it). Usage: tirvel_e2e_kwin_keys ctrl+shift+d — pressed in
// order, released in reverse; exits 0 once KWin has them, 1 (with the reason) otherwise.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include "fake-input-client.h"
#include "key_codes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CHORD\n", argv[0]);
        return 2;
    }
    auto codes = e2e::chord_codes(argv[1]);
    if (!codes) {
        std::fprintf(stderr, "a key of %s has no name here\n", argv[1]);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    org_kde_kwin_fake_input* input = nullptr;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
            if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
                *static_cast<org_kde_kwin_fake_input**>(data) = static_cast<org_kde_kwin_fake_input*>(
                    wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
            }
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(wl_display_get_registry(display), &listener, &input);
    wl_display_roundtrip(display);
    if (!input) {
        std::fprintf(stderr, "the compositor offers no fake input to this program\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "Tirvel's tests", "key presses for the end-to-end suite");
    for (uint32_t code : *codes) org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    for (auto it = codes->rbegin(); it != codes->rend(); ++it)
        org_kde_kwin_fake_input_keyboard_key(input, *it, WL_KEYBOARD_KEY_STATE_RELEASED);
    bool done = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return done ? 0 : 1;
}
