#pragma once

#include <string>

#include "support/error.h"

namespace tirvel::win32 {

// Hands `target` (an address) to the handler the user chose for it, the way Explorer does (ShellExecuteExW):
// no command line is built, no program is looked up in the current folder. Does not wait for the handler.
Status shell_open(const std::wstring& target);

}  // namespace tirvel::win32
