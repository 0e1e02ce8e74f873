/*
 * Parses an http or https URL and rebuilds it in the normalised form of the URL Standard.
 * parse_url cuts the text from the outside in: scheme, authority, credentials and port, then
 * fragment, query and path. The host goes to parse_host, which reads a bracketed IPv6 address or
 * converts the name to ASCII and then decides whether that is an IPv4 address. Each remaining text
 * component is percent-encoded with its own set, and href is put together at the end from the
 * finished pieces. Failures come back as text in std::expected.
 */
#include "support/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace tirvel {

namespace {

using Failure = std::unexpected<std::string>;

// Takes an unsigned char so that bytes above 0x7F are not negative, which would make them pass as
// controls.
bool is_c0_or_space(unsigned char c) {
    return c <= 0x20;
}
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Valid only for characters that is_hex accepts. The 0x20 bit folds upper case to lower: 'B'
// becomes 'b', giving 11.
int hex_value(char c) {
    return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
// ASCII only and independent of the locale; bytes of UTF-8 sequences pass through unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Percent-encode sets, as predicates on a byte.
bool fragment_set(unsigned char c) {
    return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool query_set(unsigned char c) {
    return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
// Adds the apostrophe for http and https, the schemes whose query is written here.
bool special_query_set(unsigned char c) {
    return query_set(c) || c == '\'';
}
// '%' is in none of these sets, so an escape already in the input stays as it is: "%20" does not
// turn into "%2520".
bool path_set(unsigned char c) {
    return query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
// The range from '[' to '^' also takes in the backslash and ']'.
bool userinfo_set(unsigned char c) {
    return path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
           c == '|';
}

// Works byte by byte, so a two-byte UTF-8 character becomes two escapes: C3 A9 gives "%C3%A9".
std::string encode(std::string_view s, bool (*in_set)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (in_set(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An incomplete or non-hexadecimal escape is copied as it stands. Decoded output is not
        // looked at again, so "%2541" becomes "%41" and not "A".
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// IPv4 number: decimal, 0x hexadecimal or 0-prefixed octal; none on failure.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    // A bare "0x" counts as zero. A lone "0" does not get here; it is read as decimal.
    if (s.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : s) {
        int d = radix == 16 ? (is_hex(c) ? hex_value(c) : -1) : (is_digit(c) ? c - '0' : -1);
        // Also refuses 8 and 9 in octal, so "08" is an error and not eight.
        if (d < 0 || d >= radix) return std::nullopt;
        value = value * radix + d;
        if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;  // stays too large without overflowing
    }
    return value;
}

// Returns at least one part, even for empty text, so callers may use back() unchecked; "a..b"
// gives "a", "" and "b". The parts are views into s, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = s.find(sep, start)) != std::string_view::npos; start = at + 1) {
        parts.push_back(s.substr(start, at - start));
    }
    parts.push_back(s.substr(start));
    return parts;
}

// Whether the host's last label (ignoring one trailing dot) is a number, which makes the host an IPv4 address.
bool ends_in_number(std::string_view host) {
    auto labels = split(host, '.');
    if (labels.back().empty()) {
        if (labels.size() == 1) return false;
        labels.pop_back();
    }
    std::string_view last = labels.back();
    // Digits alone are enough, whatever their radix: "09" counts as a number here and is then
    // refused by parse_ipv4, instead of passing as a name.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           std::all_of(last.begin() + 2, last.end(), is_hex);
}

// Accepts one to four numbers, each in its own radix, and writes them as four decimal ones. An
// empty part in the middle fails in ipv4_number.
std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return Failure("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n) return Failure("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return Failure("invalid IPv4 address");
    }
    // The last number fills all the bytes the others leave: with two numbers it may take 8 * (5 -
    // 2) = 24 bits, with four just 8.
    std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return Failure("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    // The leading numbers take the top bytes in turn, with shifts of 24, 16 and 8.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Expects the text between the brackets. index is the next piece to fill, and compress the piece
// index just after "::", or -1 while none has been seen. Pieces are first stored from the left;
// those after "::" are moved to the right end later.
std::expected<std::string, std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> pieces{};
    int index = 0;
    int compress = -1;
    std::size_t i = 0;
    auto bad = [] { return Failure("invalid IPv6 address"); };
    if (i < in.size() && in[i] == ':') {
        if (in.size() < 2 || in[1] != ':') return bad();
        i += 2;
        // The "::" uses up one piece itself, which stays zero, so it stands for at least one.
        compress = ++index;
    }
    while (i < in.size()) {
        // More text after eight pieces is an error; the test also keeps pieces[index] within the
        // array.
        if (index == 8) return bad();
        // The separator after a piece is consumed with that piece, so a colon here is the second
        // one of "::".
        if (in[i] == ':') {
            // A second "::" would leave open how many zeros each stands for.
            if (compress != -1) return bad();
            ++i;
            compress = ++index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && i < in.size() && is_hex(in[i])) {
            value = value * 16 + hex_value(in[i]);
            ++i;
            ++length;
        }
        if (i < in.size() && in[i] == '.') {
            if (length == 0) return bad();
            // The digits just read were the first decimal number of an IPv4 tail, so go back and
            // read them again in base 10.
            i -= length;
            // The tail fills two pieces, so it can start at piece 6 at the latest.
            if (index > 6) return bad();
            int seen = 0;
            while (i < in.size()) {
                int ipv4_piece = -1;
                if (seen > 0) {
                    // From the second number on, a dot has to come first, and nothing may follow
                    // the fourth.
                    if (in[i] == '.' && seen < 4) {
                        ++i;
                    } else {
                        return bad();
                    }
                }
                if (i >= in.size() || !is_digit(in[i])) return bad();
                while (i < in.size() && is_digit(in[i])) {
                    int n = in[i] - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = n;
                    } else if (ipv4_piece == 0) {
                        return bad();
                    } else {
                        ipv4_piece = ipv4_piece * 10 + n;
                    }
                    if (ipv4_piece > 255) return bad();
                    ++i;
                }
                // Two numbers share a piece: 1 and 2 give 1 * 0x100 + 2 = 0x0102. index therefore
                // moves on after the second and the fourth.
                pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + ipv4_piece);
                ++seen;
                if (seen == 2 || seen == 4) ++index;
            }
            if (seen != 4) return bad();
            break;
        }
        if (i < in.size() && in[i] == ':') {
            ++i;
            // A single colon at the end is an error; in "1::" the second colon is still to come
            // and is handled at the top of the loop.
            if (i >= in.size()) return bad();
        } else if (i < in.size()) {
            return bad();
        }
        pieces[index++] = static_cast<std::uint16_t>(value);
    }
    if (compress != -1) {
        // The number of pieces after "::". For "1::2" index is 3 and compress 2, so one swap
        // brings the 2 from piece 2 to piece 7 and leaves zeros between.
        int swaps = index - compress;
        index = 7;
        while (index != 0 && swaps > 0) {
            std::swap(pieces[index], pieces[compress + swaps - 1]);
            --index;
            --swaps;
        }
    } else if (index != 8) {
        // Without "::" all eight pieces have to be written out.
        return bad();
    }
    // Serialise: the first longest run of two or more zero pieces becomes "::".
    int best = -1, best_length = 1;
    for (int s = 0; s < 8;) {
        int e = s;
        while (e < 8 && pieces[e] == 0) ++e;
        // Strictly greater, so the first of equally long runs stays; best_length starts at 1, so a
        // single zero piece is not shortened.
        if (e - s > best_length) best = s, best_length = e - s;
        s = e == s ? s + 1 : e;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    for (int p = 0; p < 8; ++p) {
        if (p == best) {
            // The piece before has already added its colon, so one more completes "::"; at the
            // very start both are needed.
            out += p == 0 ? "::" : ":";
            p += best_length - 1;
            continue;
        }
        std::string piece;
        // Puts the low digit in first and each higher one in front, so there are no leading zeros;
        // a zero piece stays empty and is written as "0".
        for (unsigned v = pieces[p]; v; v >>= 4) piece.insert(piece.begin(), kHex[v & 15]);
        out += piece.empty() ? "0" : piece;
        if (p != 7) out += ':';
    }
    return out + "]";
}

// The URL Standard's domain to ASCII: UTS #46 processing, nontransitional, with CheckBidi and CheckJoiners on and
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off. ASCII names without a Punycode label are only
// lower-cased. The name is handed over with its length, so bytes after a NUL are never dropped.
std::expected<std::string, std::string> domain_to_ascii(const std::string& domain) {
    constexpr auto kInvalid = "invalid international domain name";
    bool all_ascii =
        std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (all_ascii) {
        std::string lowered;
        for (char c : domain) lowered += lower(c);
        bool punycode = false;
        // A label with "xn--" goes through the full processing even in an ASCII name, because its
        // encoded content has to be checked.
        for (auto label : split(lowered, '.')) punycode = punycode || label.starts_with("xn--");
        if (!punycode) return lowered.empty() ? Failure(kInvalid) : std::expected<std::string, std::string>(lowered);
    }
    // Opened on first use and kept for the life of the process; the language makes this
    // initialisation safe between threads. A failure is kept too, as null, and later names that
    // need ICU are then refused.
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    // The bound also keeps the lengths below well within the 32-bit integers ICU takes.
    if (!idna || domain.size() > 0xFFFF) return Failure(kInvalid);
    // Errors that only the checks the standard turns off would raise.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                                     out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
        // On overflow ICU reports the length it needs, so the second attempt runs with a buffer of
        // that size.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length <= 0) return Failure(kInvalid);
        // Cuts off the unused NULs, which parse_host would otherwise refuse as invalid characters.
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return Failure(kInvalid);
}

// Percent-decoding comes first, so an escaped character is judged just like a plain one by the
// steps that follow.
std::expected<std::string, std::string> parse_host(std::string_view input) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return Failure("invalid IPv6 address");
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    auto converted = domain_to_ascii(percent_decode(input));
    if (!converted) return std::unexpected(converted.error());
    const std::string& ascii = *converted;
    // Checked on the converted name, whatever the way there: a percent-encoded NUL, blank or slash ends here.
    for (unsigned char c : ascii) {
        if (c <= 0x20 || c == 0x7F || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' || c == '>' ||
            c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|') {
            return Failure("invalid domain character");
        }
    }
    // Tested on the converted name, so a digit written as "%31" counts as a digit.
    if (ends_in_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
bool is_double_dot(std::string_view s) {
    // Of the accepted spellings only ".." has two characters; the others are compared in lower
    // case, as "%2E" and "%2e" mean the same.
    if (s.size() == 2) return s == "..";
    std::string l;
    for (char c : s) l += lower(c);
    return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
    while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
    // The string views below point into this copy, so it must not change after it is filled.
    std::string input;
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    }

    // A scheme is a letter followed by letters, digits, '+', '-' or '.' up to a colon; otherwise
    // the text is refused as relative.
    std::size_t colon = std::string::npos;
    if (!input.empty() && is_alpha(input[0])) {
        std::size_t i = 1;
        while (i < input.size() &&
               (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' || input[i] == '.')) {
            ++i;
        }
        if (i < input.size() && input[i] == ':') colon = i;
    }
    if (colon == std::string::npos) return Failure("relative URL without a base");
    Url url;
    for (char c : std::string_view(input).substr(0, colon)) url.scheme += lower(c);
    // For other schemes the rest is neither parsed nor checked, and href is not filled in.
    if (url.scheme != "http" && url.scheme != "https") return url;

    std::string_view rest = std::string_view(input).substr(colon + 1);
    auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);

    std::size_t authority_end = 0;
    while (authority_end < rest.size() && !is_slash(rest[authority_end]) && rest[authority_end] != '?' &&
           rest[authority_end] != '#') {
        ++authority_end;
    }
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);

    std::string username, password;
    // The last '@' ends the credentials, so "a@b@h" has the user "a%40b" and the host "h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view credentials = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        // The first colon separates the password; later ones belong to it and are encoded.
        auto sep = credentials.find(':');
        username = encode(credentials.substr(0, sep), userinfo_set);
        if (sep != std::string_view::npos) password = encode(credentials.substr(sep + 1), userinfo_set);
        if (authority.empty()) return Failure("invalid credentials");
    }

    std::string_view host_text = authority, port_text;
    bool has_port = false;
    {
        // Colons between brackets belong to an IPv6 address and do not start a port.
        bool in_brackets = false;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[') in_brackets = true;
            if (authority[i] == ']') in_brackets = false;
            if (authority[i] == ':' && !in_brackets) {
                host_text = authority.substr(0, i);
                port_text = authority.substr(i + 1);
                has_port = true;
                // Stops at the first such colon, so "h:1:2" leaves "1:2" as the port, which fails
                // the digit test.
                break;
            }
        }
    }
    if (host_text.empty()) return Failure("empty host");
    std::string port;
    // A colon with nothing after it is the same as no port.
    if (has_port && !port_text.empty()) {
        if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return Failure("invalid port number");
        // Leading zeros go before the length is tested: "00080" becomes "80", and "000" becomes
        // "0".
        std::size_t first = port_text.find_first_not_of('0');
        std::string_view digits = first == std::string_view::npos ? "0" : port_text.substr(first);
        // Five digits at most reach std::stoul, so it cannot throw for a number that is too large.
        if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) return Failure("invalid port number");
        port = std::string(digits);
        // The scheme's default port is left out of href.
        if ((url.scheme == "http" && port == "80") || (url.scheme == "https" && port == "443")) port.clear();
    }
    auto host = parse_host(host_text);
    if (!host) return std::unexpected(host.error());

    // Path, query and fragment.
    std::string_view path_text = rest, query_text, fragment_text;
    bool has_query = false, has_fragment = false;
    // The fragment is cut off before the query, because a '?' after '#' is part of the fragment.
    if (auto hash = path_text.find('#'); hash != std::string_view::npos) {
        fragment_text = path_text.substr(hash + 1);
        path_text = path_text.substr(0, hash);
        has_fragment = true;
    }
    if (auto q = path_text.find('?'); q != std::string_view::npos) {
        query_text = path_text.substr(q + 1);
        path_text = path_text.substr(0, q);
        has_query = true;
    }
    std::vector<std::string> segments;
    if (!path_text.empty()) {
        path_text.remove_prefix(1);  // the slash that ended the authority
        // A copy in which backslashes can become slashes; the query and fragment keep theirs.
        // parts holds views into it.
        std::string normalised(path_text);
        for (char& c : normalised) {
            if (c == '\\') c = '/';
        }
        auto parts = split(normalised, '/');
        for (std::size_t i = 0; i < parts.size(); ++i) {
            bool last = i + 1 == parts.size();
            if (is_double_dot(parts[i])) {
                // At the root there is nothing to remove, so surplus ".." segments are dropped.
                if (!segments.empty()) segments.pop_back();
                // An empty last segment keeps the trailing slash: "/a/b/.." becomes "/a/".
                if (last) segments.emplace_back();
            } else if (is_single_dot(parts[i])) {
                if (last) segments.emplace_back();
            } else {
                // Empty segments are kept, so "/a//b" is not shortened.
                segments.push_back(encode(parts[i], path_set));
            }
        }
    }
    std::string path;
    for (const auto& s : segments) path += "/" + s;
    if (path.empty()) path = "/";

    url.href = url.scheme + "://";
    // Empty credentials, as in "@h" or ":@h", leave no '@' behind.
    if (!username.empty() || !password.empty()) {
        url.href += username;
        if (!password.empty()) url.href += ":" + password;
        url.href += "@";
    }
    url.href += *host;
    if (!port.empty()) url.href += ":" + port;
    url.href += path;
    // Depends on the mark and not on the text, so a lone '?' survives; the same goes for '#'.
    if (has_query) url.href += "?" + encode(query_text, special_query_set);
    if (has_fragment) url.href += "#" + encode(fragment_text, fragment_set);
    return url;
}

}  // namespace tirvel
