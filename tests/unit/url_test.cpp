#include "support/url.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

namespace tirvel {
namespace {

using Json = nlohmann::json;

// Runs Node's URL (the standard's reference behaviour here) over the corpus; one verdict per input.
std::vector<Json> node_verdicts(const std::string& corpus) {
    std::string command = "node " TIRVEL_SOURCE_DIR "/tests/fixtures/url_expected.mjs < " + corpus;
#ifdef _WIN32
    std::FILE* pipe = _popen(command.c_str(), "r");
#else
    std::FILE* pipe = ::popen(command.c_str(), "r");
#endif
    std::vector<Json> out;
    if (!pipe) return out;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        out.push_back(Json::parse(line));
        line.clear();
    }
#ifdef _WIN32
    _pclose(pipe);
#else
    ::pclose(pipe);
#endif
    return out;
}

TEST(Url, AgreesWithTheStandardOnTheCorpus) {
    std::string corpus = TIRVEL_SOURCE_DIR "/tests/fixtures/url_corpus.jsonl";
    std::vector<std::string> inputs;
    std::ifstream in(corpus);
    for (std::string line; std::getline(in, line);) inputs.push_back(Json::parse(line).get<std::string>());
    auto verdicts = node_verdicts(corpus);
    ASSERT_EQ(verdicts.size(), inputs.size()) << "node must be installed";
    ASSERT_GT(inputs.size(), 250u);

    int compared = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& input = inputs[i];
        const auto& expected = verdicts[i];
        auto ours = parse_url(input);
        if (expected.contains("error")) {
            // Other schemes are only recognised by us; the standard may still refuse them.
            if (ours && ours->scheme != "http" && ours->scheme != "https") continue;
            EXPECT_FALSE(ours) << "accepted \"" << input << "\" as " << ours->href;
            ++compared;
            continue;
        }
        ASSERT_TRUE(ours) << "refused \"" << input << "\": " << ours.error() << " (standard: " << expected["href"]
                          << ")";
        EXPECT_EQ(ours->scheme, expected["scheme"].get<std::string>()) << input;
        if (ours->scheme == "http" || ours->scheme == "https") {
            EXPECT_EQ(ours->href, expected["href"].get<std::string>()) << input;
        }
        ++compared;
    }
    EXPECT_GT(compared, 250);
}

TEST(Url, NamesWhatIsWrong) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"example.com", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"http://", "empty host"},
        {"http://example.com:99999/", "invalid port number"},
        {"http://example.com:8a/", "invalid port number"},
        {"http://1.2.3.4.5/", "invalid IPv4 address"},
        {"http://[1:::2]/", "invalid IPv6 address"},
        {"http://exa mple.com/", "invalid domain character"},
        {"http://a\xe2\x80\x8d"
         "b.com/",
         "invalid international domain name"},
        {"http://user@/", "invalid credentials"},
        // A percent-encoded NUL never cuts the host short, on the ASCII and the international path alike.
        {"https://bank.com%00.m\xc3\xbcnchen.de/login", "invalid domain character"},
        {"https://bank.com%00.example/login", "invalid domain character"},
        // A right-to-left label must not start with a digit (the Bidi rule, which the standard checks; Node's URL
        // lets this one through, Chromium refuses it).
        {"http://1\xd7\x90.com/", "invalid international domain name"},
    };
    for (auto [input, message] : cases) {
        auto r = parse_url(input);
        ASSERT_FALSE(r) << input;
        EXPECT_EQ(r.error(), message) << input;
    }
}

TEST(Url, OtherSchemesAreOnlyRecognised) {
    EXPECT_EQ(parse_url("mailto:someone@example.com")->scheme, "mailto");
    EXPECT_EQ(parse_url("JavaScript:alert(1)")->scheme, "javascript");
    EXPECT_EQ(parse_url("HTTPS://Example.COM")->href, "https://example.com/");
}

}  // namespace
}  // namespace tirvel
