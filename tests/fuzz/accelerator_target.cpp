// Shortcut texts such as "CommandOrControl+Shift+D".
#include "shortcuts/accelerator.h"
#include "target.h"

// The dictionary mixes modifiers and keys from shortcut texts, so a few insertions can build a
// whole chord; inputs stop at 256 bytes and no time limit applies.
FuzzTarget fuzz_target() {
    return {
        {"+", "CommandOrControl", "Ctrl", "Alt", "Shift", "Super", "Meta", "F24", "F1", "Space", "PageUp", "D", "\""},
        256,
        0};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = tirvel::parse_accelerator(text);
    // Texts of modifiers alone must be refused, not returned with an empty key.
    if (parsed && parsed->key.empty()) fuzz_failure("a shortcut without a key");
    (void)tirvel::shortcut_text(text, "");
    return 0;
}
