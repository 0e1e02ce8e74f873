#pragma once

#include <string>
#include <string_view>

namespace tirvel::win32 {

// UTF-8 ↔ UTF-16, the two encodings the program and the Win32 "W" functions speak.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for a Win32 error code, in UTF-8.
std::string error_text(unsigned long code);

}  // namespace tirvel::win32
