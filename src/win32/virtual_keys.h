#pragma once

#include <string_view>

namespace tirvel::win32 {

// The virtual-key code of an accelerator's key name ("A", "7", "F12", "PageUp", "Slash"), or 0 when the key
// cannot be used in a hot key.
unsigned virtual_key(std::string_view key);

}  // namespace tirvel::win32
