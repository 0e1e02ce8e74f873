// minisign public keys and signature files (base64 of the files, as the build settings and the manifest carry
// them); a signature that reads is also checked against a fixed key and message.
#include "target.h"
#include "updater/minisign.h"

FuzzTarget fuzz_target() {
    return {{"untrusted comment: ", "trusted comment: ", "\n", "RWQ", "RUQ", "Ed", "ED", "=", "==", "QR==", "dW50"},
            1024,
            0};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        (void)tirvel::parse_minisign_public_key(text);
        return 0;
    }
    auto signature = tirvel::parse_minisign_signature(text);
    if (!signature) return 0;
    static const auto key =
        tirvel::parse_minisign_public_key(
            "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTc1RTREOTVCMURBNTk3OQpSV1I1V2RxeGxVMWVG"
            "NHZ0TERNTUdDUXJ1NklrYTVHZDZubkRtZ0x5eGNWbThkcU1ySEFBdkxrNAo=")
            .value();
    (void)tirvel::verify_minisign(key, *signature, "data");
    return 0;
}
