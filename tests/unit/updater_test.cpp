/*
 * Follows an update from the server's manifest to the installer: version order, signature checks,
 * manifest reading and finally the commands that tie them together. An offer has to be newer than
 * the running version, and its package has to carry a signature by the configured key whose
 * trusted comment names the offered version and target. Only then does the installer receive it.
 * The command tests replace the network and the installer with fakes, so they can also assert that
 * no request or installation took place. Keys and signatures come from fixture files.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

#include "app/startup.h"
#include "commands/commands.h"
#include "support/command_fakes.h"
#include "support/log_capture.h"
#include "support/test_app.h"

namespace tirvel {
namespace {

// Reads a fixture byte for byte, as signatures cover the exact bytes. A file that cannot be opened
// yields an empty string, so the mistake shows up later, in the parsing or comparison that uses
// it.
std::string fixture(const std::string& name) {
    std::ifstream in(TIRVEL_SOURCE_DIR "/tests/fixtures/minisign/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Encodes without line breaks. EVP_EncodeBlock writes four characters for every three bytes begun,
// plus a terminating NUL, which the extra byte makes room for. Five bytes need 4 * 2 + 1 = 9
// characters, and the returned length of 8 then cuts off the NUL.
std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// --- versions ---

TEST(SemVer, ParsesStrictlyAndOrdersByPrecedence) {
    for (const char* bad :
         {"", "26.5", "26.5.10.1", "v26.5.10", "026.5.10", "26.05.10", "26.5.x", "26.5.10-", "26.5.10-01",
          "26.5.10-a..b", "26.5.10+", "26.5.10-ä", " 26.5.10", "99999999999999999999.0.0"}) {
        // Refused are, among others, leading zeros in numbers, empty identifiers, and a number too
        // large for 64 bits.
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
    // Each is below the next.
    const char* ordered[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",       "26.5.9",        "26.5.10",          "26.5.11",    "26.6.0-rc.1",  "26.6.0",        "27.0.0"};
    // Comparing neighbours in both directions is enough to pin the list. It holds the less obvious
    // rules: a pre-release comes before its release, numeric identifiers come before words, and
    // beta.2 comes before beta.11 because they compare as numbers.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = parse_semver(ordered[i]).value();
        auto b = parse_semver(ordered[i + 1]).value();
        EXPECT_LT(a, b) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(b, a) << ordered[i + 1] << " > " << ordered[i];
    }
    EXPECT_EQ(parse_semver("26.5.10+build.7").value(), parse_semver("26.5.10").value()) << "build metadata";
}

// --- signatures ---

TEST(Minisign, Base64IsStrict) {
    EXPECT_EQ(decode_base64("VGlydmVs"), "Tirvel");
    EXPECT_EQ(decode_base64("VGlydmU="), "Tirve");
    EXPECT_EQ(decode_base64("VGlydg=="), "Tirv");
    EXPECT_EQ(decode_base64(""), "");
    EXPECT_EQ(decode_base64("QQ=="), "A");
    EXPECT_EQ(decode_base64("QUI="), "AB");
    // Non-zero bits left over by the padding: not the canonical form of any bytes.
    for (const char* bad : {"VGlydmV", "VGly dmVs", "VGlyd=Vs", "VG=ydmVs", "VGlyd===", "VGlydmVs\n",
                            "V=l=", "QR==", "QUJ=", "VGlydh=="}) {
        // "QR==" would give the same byte as "QQ==" with a stray low bit in the unused four, so
        // accepting it would allow two spellings of one value. The seven-character text fails
        // because its length is not a multiple of four.
        EXPECT_FALSE(decode_base64(bad)) << bad;
    }
}

class Signatures : public ::testing::Test {
  protected:
    // The parser expects the whole key file, comment line included, wrapped once more in base64.
    // The same holds for signature files.
    MinisignPublicKey key_ = parse_minisign_public_key(base64(fixture("a.pub"))).value();
    std::string data_ = fixture("data.bin");

    // Takes the signature file as plain text and adds the base64 layer itself, so tests can edit
    // the text first. A parse error and a failed verification come back through the same Status.
    Status verify(const std::string& signature_file, const std::string& data) {
        auto sig = parse_minisign_signature(base64(signature_file));
        if (!sig) return std::unexpected(sig.error());
        return verify_minisign(key_, *sig, data);
    }
};

TEST_F(Signatures, PrehashedAndLegacySignaturesVerify) {
    // 152 characters stand for 112 to 114 bytes, which is the complete two-line key file and not
    // just its key line.
    EXPECT_EQ(base64(fixture("a.pub")).size(), 152u) << "the size of the key build setting";
    EXPECT_TRUE(verify(fixture("data.ed.minisig"), data_));
    EXPECT_TRUE(verify(fixture("data.legacy.minisig"), data_));
    // The algorithm is read from the signature itself: a prehashed one signs a BLAKE2b digest of
    // the data, a legacy one the data directly. Verification has to follow this flag.
    EXPECT_TRUE(parse_minisign_signature(base64(fixture("data.ed.minisig")))->prehashed);
    EXPECT_FALSE(parse_minisign_signature(base64(fixture("data.legacy.minisig")))->prehashed);
    EXPECT_EQ(parse_minisign_signature(base64(fixture("data.ed.minisig")))->trusted_comment,
              "tirvel 26.6.0 linux-x86_64");
}

TEST_F(Signatures, TamperingIsCaught) {
    std::string changed = data_;
    // One flipped bit must be enough to fail both kinds of signature.
    changed[0] ^= 1;
    EXPECT_EQ(verify(fixture("data.ed.minisig"), changed).error().what(), "the package's signature does not verify");
    EXPECT_EQ(verify(fixture("data.legacy.minisig"), changed).error().what(),
              "the package's signature does not verify");

    std::string comment = fixture("data.ed.minisig");
    // Only the comment changes, and the replacement has the same 13 characters. The signature over
    // the package still matches, so the failure has to come from the second signature, which
    // covers the trusted comment.
    comment.replace(comment.find("tirvel 26.6.0"), 13, "tirvel 99.0.0");
    EXPECT_EQ(verify(comment, data_).error().what(), "the signature's trusted comment does not verify");

    // A different key id is reported as such and not as a damaged package. Only the start of the
    // message is compared, since the key id follows.
    auto other = verify(fixture("data.other.minisig"), data_);
    ASSERT_FALSE(other);
    EXPECT_TRUE(other.error().what().starts_with("the package was signed with another key (key id "))
        << other.error().what();
}

TEST_F(Signatures, MalformedFilesAreRefused) {
    std::string good = fixture("data.ed.minisig");
    // Returns line n of the intact signature file, counted from 0, so that each case below can
    // rebuild the file with one part spoiled.
    auto line = [&](int n) {
        std::istringstream in(good);
        std::string l;
        for (int i = 0; i <= n; ++i) std::getline(in, l);
        return l;
    };
    struct Case {
        std::string base64_file;
        std::string error;
    };
    const Case cases[] = {
        {"not base64!", "not base64"},
        {base64(line(0) + "\n" + line(1) + "\n"), "it must have four lines"},
        {base64("comment\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n"), "comment lines missing"},
        {base64(line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3) + "\n"), "wrong signature length"},
        {base64(line(0) + "\n" + base64(std::string(74, 'x')) + "\n" + line(2) + "\n" + line(3) + "\n"),
         "unknown signature algorithm"},
        {base64(line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + base64("short") + "\n"),
         "wrong trusted comment signature length"},
    };
    // A minisign signature line holds 74 bytes: 2 for the algorithm, 8 for the key id and 64 for
    // the signature. Cutting four base64 characters removes three bytes and gives a wrong length,
    // while 74 times 'x' has the right length and gets as far as the algorithm check.
    for (const auto& c : cases) {
        auto parsed = parse_minisign_signature(c.base64_file);
        ASSERT_FALSE(parsed) << c.error;
        EXPECT_EQ(parsed.error().what(), "the signature is not a minisign signature: " + c.error);
    }
    // The three inputs are text that is not base64, a file without its key line, and a key of 41
    // bytes where 42 are needed. They share one message.
    for (const std::string& bad : {std::string("x"), base64("untrusted comment: k\n"),
                                   base64("untrusted comment: k\n" + base64(std::string(41, 'x')) + "\n")}) {
        EXPECT_EQ(parse_minisign_public_key(bad).error().what(), "the update public key is not a minisign public key");
    }
}

// --- the manifest ---

const SemVer kCurrent = parse_semver("26.5.10").value();

// Builds a manifest with one linux-x86_64 package. The text in extra goes in front of "platforms",
// so it has to bring its own trailing comma. The signature is a placeholder, because read_manifest
// hands it on without verifying it.
std::string manifest(const std::string& version, const std::string& extra = "",
                     const std::string& url = "https://example.com/tirvel.tar.gz") {
    return R"({"version":")" + version + R"(",)" + extra + R"("platforms":{"linux-x86_64":{"url":")" + url +
           R"(","signature":"c2ln"}}})";
}

TEST(Manifest, OffersOnlyANewerVersionWithItsFields) {
    auto offer = read_manifest(manifest("26.6.0", R"("notes":"Faster.","pub_date":"2026-06-01T09:30:00Z",)",
                                        "HTTPS://Example.COM/a/../tirvel.tar.gz"),
                               "linux-x86_64", kCurrent);
    // Two layers are checked: the outer result fails for a bad manifest, while the inner optional
    // is empty when there is nothing newer to offer.
    ASSERT_TRUE(offer && *offer);
    EXPECT_EQ((*offer)->version, "26.6.0");
    EXPECT_EQ((*offer)->notes, "Faster.");
    EXPECT_EQ(format_release_date(*(*offer)->pub_date), "2026-06-01 9:30:00.0 +00:00:00");
    // The address comes back normalised: scheme and host in lower case and "a/.." resolved.
    EXPECT_EQ((*offer)->url, "https://example.com/tirvel.tar.gz");
    EXPECT_EQ((*offer)->signature, "c2ln");

    auto bare = read_manifest(manifest("26.5.11", R"("notes":null,)"), "linux-x86_64", kCurrent).value();
    // A null field counts as absent, the same as leaving it out.
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->notes);
    EXPECT_FALSE(bare->pub_date);

    // Build metadata does not make a version newer, so 26.5.10+rebuild ranks equal to the current
    // one, and 26.5.10-rc.1 ranks below it. Neither is an error.
    for (const char* same_or_older : {"26.5.10", "26.5.10+rebuild", "26.5.10-rc.1", "26.5.9", "1.0.0"}) {
        auto none = read_manifest(manifest(same_or_older), "linux-x86_64", kCurrent);
        ASSERT_TRUE(none) << same_or_older;
        EXPECT_FALSE(*none) << same_or_older;
    }
    EXPECT_TRUE(*read_manifest(manifest("26.6.0-rc.1"), "linux-x86_64", kCurrent)) << "a newer pre-release";
    // The version is judged before the platforms are read, so a manifest without them passes here,
    // although the same gap is an error for 26.6.0.
    EXPECT_FALSE(*read_manifest(R"({"version":"26.5.10"})", "linux-x86_64", kCurrent))
        << "nothing else is needed when nothing is offered";
}

TEST(Manifest, MalformedManifestsAreRefusedWithTheirReason) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "it is not JSON"},
        {"[1]", "it is not a JSON object"},
        {"{}", "\"version\" is missing"},
        {R"({"version":26})", "\"version\" is not text"},
        {R"({"version":"latest"})", "invalid version 'latest'"},
        {manifest("26.6.0", R"("notes":5,)"), "\"notes\" is not text"},
        {manifest("26.6.0", R"("pub_date":"yesterday",)"), "invalid RFC 3339 time 'yesterday'"},
        {R"({"version":"26.6.0"})", "\"platforms\" is missing"},
        {R"({"version":"26.6.0","platforms":{"windows-x86_64":{}}})", "version 26.6.0 has no package for linux-x86_64"},
        {R"({"version":"26.6.0","platforms":{"linux-x86_64":[]}})", "the entry for linux-x86_64 is not an object"},
        {R"({"version":"26.6.0","platforms":{"linux-x86_64":{"signature":"x"}}})", "\"url\" is missing"},
        {manifest("26.6.0", "", "http://example.com/p.tar.gz"),
         "the package address is not https: http://example.com/p.tar.gz"},
        {manifest("26.6.0", "", "file:///etc/passwd"), "the package address is not https: file:///etc/passwd"},
        {manifest("26.6.0", "", "https://exa mple.com/"), "the package address is not a URL: invalid domain character"},
        {R"({"version":"26.6.0","platforms":{"linux-x86_64":{"url":"https://e.com/"}}})", "\"signature\" is missing"},
        {R"({"version":"26.6.0","notes":")" + std::string(kMaxManifestBytes, 'x') + "\"}", "it is larger than 64 KiB"},
    };
    for (const auto& c : cases) {
        auto r = read_manifest(c.text, "linux-x86_64", kCurrent);
        // Only the first 80 characters are printed, because the last case is longer than
        // kMaxManifestBytes.
        ASSERT_FALSE(r) << c.text.substr(0, 80);
        EXPECT_EQ(r.error().what(), "invalid update manifest: " + c.error);
    }
}

TEST(Manifest, ReleaseDatesReadAsTheSettingsPageShowsThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"2026-05-07T09:30:00Z", "2026-05-07 9:30:00.0 +00:00:00"},
        {"2026-05-07T00:00:00+00:00", "2026-05-07 0:00:00.0 +00:00:00"},
        {"2026-05-07T21:05:03.250+02:00", "2026-05-07 21:05:03.25 +02:00:00"},
        {"2026-12-31t23:59:59.000000001-05:30", "2026-12-31 23:59:59.000000001 -05:30:00"},
    };
    for (const auto& [text, shown] : cases) {
        // The offset of the text is kept here instead of being turned into UTC. Hours have no
        // leading zero, and the fraction loses trailing zeros but keeps at least one digit: .250
        // becomes .25 and a whole second .0.
        EXPECT_EQ(format_release_date(parse_rfc3339_with_offset(text).value()), shown) << text;
    }
}

// --- the two commands ---

class UpdateCommands : public ::testing::Test {
  protected:
    static constexpr const char* kEndpoint = "https://updates.example/updates/latest.json";
    static constexpr const char* kPackage = "https://updates.example/tirvel-26.6.0.tar.gz";

    UpdateCommands() {
        // The current version is fixed at 26.5.10, so the 26.6.0 that offer() announces is newer
        // whatever version this build has.
        config_ = UpdaterConfig{kEndpoint, base64(fixture("a.pub")), "linux-x86_64", "26.5.10", std::nullopt};
    }

    // Registers the commands afresh for each call, so a test may change config_ between calls. The
    // reply has to arrive before router.call returns, which the inline executor provides; without
    // a reply, value() throws.
    Reply call(std::string_view name) {
        CommandRouter router(executor_);
        register_update_commands(router, fakes_.context(app_, executor_, config_));
        std::optional<Reply> reply;
        router.call(name, Json::object(), [&](Reply r) { reply = std::move(r); });
        return reply.value();
    }

    // Sets the server's answers for the manifest and the package, replacing earlier ones. The
    // status applies to the package alone, as the manifest is always answered with 200.
    void offer(const std::string& signature_file, const std::string& package, long status = 200) {
        http_.answers[kEndpoint] = {200, R"({"version":"26.6.0","notes":"Calmer.","pub_date":"2026-06-01T09:30:00Z",
            "platforms":{"linux-x86_64":{"url":")" +
                                             std::string(kPackage) + R"(","signature":")" + base64(signature_file) +
                                             R"("}}})"};
        http_.answers[kPackage] = {status, package};
    }

    testing::TestApp app_;
    testing::CommandFakes fakes_;
    // This and installer_ refer into fakes_, which has to be declared before them.
    testing::FakeHttp& http_ = fakes_.http;
    testing::FakeInstaller& installer_ = fakes_.installer;
    testing::InlineExecutor executor_;
    std::optional<UpdaterConfig> config_;
};

TEST_F(UpdateCommands, TheVersionIsAnsweredWithoutAnyServer) {
    config_.reset();  // not even an updater in this build
    EXPECT_EQ(call("get_version").value, std::string(kVersion));
    EXPECT_TRUE(http_.requests.empty());
}

TEST_F(UpdateCommands, CheckAnswersUpdateInfo) {
    offer(fixture("data.ed.minisig"), fixture("data.bin"));
    // Comparing the dumped text pins the order of the keys and the explicit nulls as well as the
    // values.
    EXPECT_EQ(call("check_for_updates").value.dump(),
              R"({"current_version":"26.5.10","latest_version":"26.6.0","update_available":true,)"
              R"("notes":"Calmer.","pub_date":"2026-06-01 9:30:00.0 +00:00:00"})");
    EXPECT_EQ(http_.requests.back(), (std::pair<std::string, std::string>{kEndpoint, "application/json"}));

    // With nothing newer, latest_version is null and does not repeat the version that the manifest
    // names.
    http_.answers[kEndpoint] = {200, R"({"version":"26.5.10"})"};
    EXPECT_EQ(call("check_for_updates").value.dump(),
              R"({"current_version":"26.5.10","latest_version":null,"update_available":false,)"
              R"("notes":null,"pub_date":null})");
}

TEST_F(UpdateCommands, CheckFailuresAreReportedAndLogged) {
    testing::LogCapture log;
    // No answer is set for the endpoint yet, and the fake then fails as an unresolvable host
    // would.
    EXPECT_EQ(
        call("check_for_updates").value.dump(),
        R"({"kind":"UpdateCheck","message":"https://updates.example/updates/latest.json: Could not resolve host"})");
    http_.answers[kEndpoint] = {404, "Not Found"};
    EXPECT_EQ(call("check_for_updates").value.dump(),
              R"({"kind":"UpdateCheck","message":"the update server answered with status 404"})");
    EXPECT_EQ(log.messages(logging::Level::warn),
              (std::vector<std::string>{
                  "update check failed: https://updates.example/updates/latest.json: Could not resolve host",
                  "update check failed: the update server answered with status 404"}));
}

TEST_F(UpdateCommands, WithoutTheUpdaterUpdatesComeFromThePackageManager) {
    config_ = std::nullopt;
    for (const char* command : {"check_for_updates", "install_update"}) {
        EXPECT_EQ(call(command).value,
                  (Json{{"kind", "UpdatesFromPackageManager"}, {"message", "Updates come from your package manager"}}))
            << command;
    }
    EXPECT_TRUE(http_.requests.empty());
}

TEST_F(UpdateCommands, ABrokenConfigurationIsUpdaterInit) {
    const std::pair<std::optional<UpdaterConfig>, std::string> cases[] = {
        {UpdaterConfig{"http://updates.example/updates/latest.json", base64(fixture("a.pub")), "linux-x86_64",
                       "26.5.10", std::nullopt},
         "the update endpoint 'http://updates.example/updates/latest.json' is not an https address ending in "
         "/updates/latest.json"},
        {UpdaterConfig{"https://updates.example/latest.json", base64(fixture("a.pub")), "linux-x86_64", "26.5.10",
                       std::nullopt},
         "the update endpoint 'https://updates.example/latest.json' is not an https address ending in "
         "/updates/latest.json"},
        {UpdaterConfig{kEndpoint, "bm9wZQ==", "linux-x86_64", "26.5.10", std::nullopt},
         "the update public key is not a minisign public key"},
    };
    for (const auto& [config, message] : cases) {
        config_ = config;
        for (const char* command : {"check_for_updates", "install_update"}) {
            EXPECT_EQ(call(command).value, (Json{{"kind", "UpdaterInit"}, {"message", message}})) << command;
        }
    }
    // The configuration is checked before anything is fetched, so neither command reaches the
    // server.
    EXPECT_TRUE(http_.requests.empty());
}

TEST_F(UpdateCommands, InstallHandsOnlyAVerifiedPackageToTheInstaller) {
    offer(fixture("data.ed.minisig"), fixture("data.bin"));
    EXPECT_EQ(call("install_update").value, nullptr);
    ASSERT_EQ(installer_.installed.size(), 1u);
    // The installer gets the downloaded bytes unchanged, together with the version from the
    // manifest.
    EXPECT_EQ(installer_.installed[0], (std::pair<std::string, std::string>{fixture("data.bin"), "26.6.0"}));
    EXPECT_EQ(http_.requests.back(), (std::pair<std::string, std::string>{kPackage, "application/octet-stream"}));

    // The package still verifies, so this error comes from the installer itself and is passed on
    // under the kind "Install".
    installer_.broken = true;
    EXPECT_EQ(call("install_update").value.dump(), R"({"kind":"Install","message":"the disk is full"})");
}

TEST_F(UpdateCommands, AValidlySignedOlderOrForeignReleaseIsNeverInstalled) {
    // All three signatures below are valid under this key. What differs is the trusted comment,
    // which has to equal "tirvel", the offered version and the target, so that a manifest cannot
    // pass off an old or foreign package as the new one.
    config_->public_key = base64(fixture("c.pub"));
    const std::pair<std::string, std::string> cases[] = {
        {"data.c.older.minisig",
         "the package is signed as 'tirvel 26.4.0 linux-x86_64', not as 'tirvel 26.6.0 linux-x86_64'"},
        {"data.c.windows.minisig",
         "the package is signed as 'tirvel 26.6.0 windows-x86_64', not as 'tirvel 26.6.0 linux-x86_64'"},
    };
    for (const auto& [signature, message] : cases) {
        offer(fixture(signature), fixture("data.bin"));
        EXPECT_EQ(call("install_update").value, (Json{{"kind", "Install"}, {"message", message}})) << signature;
    }
    EXPECT_TRUE(installer_.installed.empty());
    // The counterpart with the matching comment is installed, which shows that the refusals above
    // were not caused by the key or the data.
    offer(fixture("data.c.minisig"), fixture("data.bin"));
    EXPECT_EQ(call("install_update").value, nullptr);
    EXPECT_EQ(installer_.installed.size(), 1u);
}

TEST(Updater, NeverDownloadsAVersionThatIsNotNewer) {
    testing::FakeHttp http;
    auto updater = Updater::create(UpdaterConfig{"https://updates.example/updates/latest.json",
                                                 base64(fixture("a.pub")), "linux-x86_64", "26.5.10", std::nullopt},
                                   http);
    ASSERT_TRUE(updater);
    for (std::string version : {"26.5.10", "26.5.9", "1.0.0"}) {
        UpdateOffer offer{version, std::nullopt, std::nullopt, "https://updates.example/p.tar.gz",
                          base64(fixture("data.ed.minisig"))};
        // The offer is built by hand and so bypasses read_manifest. This shows that download()
        // compares the versions itself, before it makes a request.
        auto r = updater->download(offer);
        ASSERT_FALSE(r) << version;
        EXPECT_EQ(r.error().what(), "the offered version " + version + " is not newer than 26.5.10");
    }
    EXPECT_TRUE(http.requests.empty());
}

TEST_F(UpdateCommands, InstallFailuresLeaveTheInstallerUntouched) {
    std::string tampered = fixture("data.bin");
    tampered.back() = '!';
    std::string comment = fixture("data.ed.minisig");
    // The same length again, so only the version inside the trusted comment changes.
    comment.replace(comment.find("26.6.0"), 6, "26.9.9");
    struct Case {
        std::string signature_file;
        std::string package;
        long status;
        std::string kind;
        std::string message_start;
    };
    const Case cases[] = {
        {fixture("data.ed.minisig"), tampered, 200, "Install", "the package's signature does not verify"},
        {fixture("data.other.minisig"), fixture("data.bin"), 200, "Install", "the package was signed with another key"},
        {comment, fixture("data.bin"), 200, "Install", "the signature's trusted comment does not verify"},
        {fixture("data.ed.minisig"), "Not Found", 404, "Install", "Download request failed with status: 404"},
        {fixture("data.ed.minisig").substr(0, 20), fixture("data.bin"), 200, "Install",
         "the signature is not a minisign signature: "},
    };
    // In the 404 case the signature file is good and the message names the status, so the answer's
    // status is judged before its body is verified.
    for (const auto& c : cases) {
        offer(c.signature_file, c.package, c.status);
        Json answer = call("install_update").value;
        EXPECT_EQ(answer["kind"], c.kind) << c.message_start;
        EXPECT_TRUE(answer["message"].get<std::string>().starts_with(c.message_start)) << answer.dump();
    }
    EXPECT_TRUE(installer_.installed.empty());

    // Now even the manifest cannot be fetched. Installing reports this as "Network", while
    // check_for_updates reports the same failure as "UpdateCheck".
    http_.answers.clear();
    EXPECT_EQ(call("install_update").value.dump(),
              R"({"kind":"Network","message":"https://updates.example/updates/latest.json: Could not resolve host"})");
    http_.answers[kEndpoint] = {200, R"({"version":"26.5.10"})"};
    // A successful installation answers null as well, so only the empty installer list tells the
    // two apart.
    EXPECT_EQ(call("install_update").value, nullptr) << "nothing newer: nothing to do";
    EXPECT_TRUE(installer_.installed.empty());
}

}  // namespace
}  // namespace tirvel
