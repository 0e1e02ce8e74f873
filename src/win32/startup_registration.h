#pragma once

#include <optional>
#include <string>

#include "support/error.h"

namespace tirvel::win32 {

// The per-user log-on registration: a value in HKEY_CURRENT_USER's Run key holding the command line, and the
// switch the system's start-up list (Task Manager, Settings › Apps › Startup) keeps for it under StartupApproved.
// The key paths are members so that tests can point them at a scratch key.
struct StartupKeys {
    std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    std::wstring approved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    std::wstring value = L"Tirvel";
};

// The command line stored for `keys.value`, or nothing when there is none.
Result<std::optional<std::wstring>> read_run_command(const StartupKeys& keys);
// Stores the command line and clears a "disabled" switch the user set in the system's start-up list.
Status write_run_command(const StartupKeys& keys, const std::wstring& command);
// Removes the value (and its switch); a value already absent is not an error.
Status delete_run_command(const StartupKeys& keys);
// False when the user switched the entry off in the system's start-up list; true when it is on or was never set.
Result<bool> approved_at_startup(const StartupKeys& keys);

// `"<program>" --minimized`: how the registration starts `program`.
std::wstring run_command_for(const std::wstring& program);
// Whether `command` starts `program` (its first, possibly quoted, word; file names compare without case).
bool command_starts(const std::wstring& command, const std::wstring& program);

}  // namespace tirvel::win32
