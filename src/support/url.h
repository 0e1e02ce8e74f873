#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tirvel {

// A URL parsed as the WHATWG URL Standard parses it without a base. http and https are parsed fully
// (special-scheme rules, IDNA, IPv4 and IPv6 hosts, default ports, percent-encoding, dot segments); any other
// scheme is only recognised, with `href` left empty.
struct Url {
    std::string scheme;  // lower case
    std::string href;    // the serialisation, for http and https
};

// The parsed URL, or the failure's text: "relative URL without a base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid international domain name", "invalid domain character",
// "invalid credentials".
std::expected<Url, std::string> parse_url(std::string_view input);

}  // namespace tirvel
