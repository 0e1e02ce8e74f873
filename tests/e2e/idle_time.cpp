// Prints how long the X server has seen no input from a person, in milliseconds (its screen-saver extension).
//
//   tirvel_idle_time
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot reach the X server\n");
        return 1;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!extension || !extension->present) {
        std::fprintf(stderr, "the X server has no screen-saver extension\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* info = xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr);
    if (!info) return 1;
    std::printf("%u\n", info->ms_since_user_input);
    std::free(info);
    xcb_disconnect(c);
    return 0;
}
