// Update packages (tar.gz in memory) through the checks made before anything is unpacked.
#include "target.h"
#include "updater/portable_install.h"

FuzzTarget fuzz_target() {
    return {{"tirvel/", "../", "/", "ustar", "\x1f\x8b\x08"}, 1 << 16, 0};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto top = tirvel::check_portable_package(std::string_view(reinterpret_cast<const char*>(data), size));
    if (top && (top->empty() || top->find('/') != std::string::npos || *top == ".." || *top == ".")) {
        fuzz_failure("a package accepted with an unsafe top folder");
    }
    return 0;
}
