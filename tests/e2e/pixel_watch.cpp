// Watches one pixel of the X screen as a person sees it (the root window, composited), and prints a line
// "<milliseconds since 1970> <rrggbb>" at start and whenever its colour changes, polling every `interval` ms.
//
//   tirvel_pixel_watch <x> <y> [interval_ms]
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <x> <y> [interval_ms]\n", argv[0]);
        return 2;
    }
    auto x = static_cast<std::int16_t>(std::atoi(argv[1]));
    auto y = static_cast<std::int16_t>(std::atoi(argv[2]));
    auto interval = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 2);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot reach the X server\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    long last = -1;
    for (;;) {
        xcb_get_image_reply_t* image =
            xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), nullptr);
        if (!image) return 1;
        const std::uint8_t* p = xcb_get_image_data(image);
        long colour = (long{p[2]} << 16) | (long{p[1]} << 8) | p[0];  // 24-bit depth, BGRX
        std::free(image);
        if (colour != last) {
            auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
            std::printf("%lld %06lx\n", static_cast<long long>(now), colour);
            std::fflush(stdout);
            last = colour;
        }
        std::this_thread::sleep_for(interval);
    }
}
