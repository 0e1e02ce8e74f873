// WHATWG URLs for http and https: a parsed address parses again to itself, and its host holds no byte the host
// parser refuses (a NUL, a blank, a slash, …), whatever the input decoded to.
#include "support/url.h"
#include "target.h"

FuzzTarget fuzz_target() {
    return {{"http://",
             "https://",
             "%00",
             "%2e",
             "%",
             "[",
             "]",
             "::",
             ":",
             "@",
             ".",
             "/",
             "?",
             "#",
             "\\",
             "xn--",
             "xn--ls8h",
             "\xc3\xbc",
             "\xef\xbc\x85",
             "\xe2\x80\x8d",
             "\xd7\x90",
             "0x",
             "127.0.0.1",
             "..",
             "%ff"},
            512,
            0};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = tirvel::parse_url(text);
    if (!url || (url->scheme != "http" && url->scheme != "https")) return 0;
    auto again = tirvel::parse_url(url->href);
    if (!again || again->href != url->href) fuzz_failure("a serialised address does not parse to itself");
    std::string_view rest = std::string_view(url->href).substr(url->scheme.size() + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view host =
        authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    for (char c : host) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || b >= 0x80 || c == '%' || c == '\\' || c == '/' || c == '?' || c == '#' ||
            c == '<' || c == '>' || c == '^' || c == '|' || c == '@') {
            fuzz_failure("a forbidden byte in a serialised host");
        }
    }
    return 0;
}
