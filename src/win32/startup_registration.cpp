/*
 * Keeps the program's log-on entry in the registry as two values of the same name: the command
 * line under `run` and the on/off switch under `approved`. Writing or deleting the command also
 * drops the switch, so no old "off" outlives it. run_command_for() builds the command line, and
 * command_starts() checks whether a stored one belongs to a given program.
 */
#include "win32/startup_registration.h"

#include <windows.h>

#include <vector>

#include "win32/wide.h"

namespace tirvel::win32 {

namespace {

std::unexpected<Error> registry_error(const char* what, const std::wstring& key, LSTATUS code) {
    return fail(std::string(what) + " HKEY_CURRENT_USER\\" + narrow(key) + ": " +
                error_text(static_cast<unsigned long>(code)));
}

}  // namespace

Result<std::optional<std::wstring>> read_run_command(const StartupKeys& keys) {
    DWORD bytes = 0;
    LSTATUS rc =
        RegGetValueW(HKEY_CURRENT_USER, keys.run.c_str(), keys.value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    // A missing key or value means "not registered", which callers can tell apart from a failed
    // read.
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) return registry_error("could not read", keys.run, rc);
    // The size is in bytes and includes the terminator: "ab" takes 6 bytes, hence 3 characters.
    std::wstring command(bytes / sizeof(wchar_t), L'\0');
    rc = RegGetValueW(HKEY_CURRENT_USER, keys.run.c_str(), keys.value.c_str(), RRF_RT_REG_SZ, nullptr, command.data(),
                      &bytes);
    if (rc != ERROR_SUCCESS) return registry_error("could not read", keys.run, rc);
    // The second call reports the bytes really copied, which can be fewer than the first call
    // announced; the terminator is then trimmed.
    command.resize(bytes / sizeof(wchar_t));
    while (!command.empty() && command.back() == L'\0') command.pop_back();
    return command;
}

Status write_run_command(const StartupKeys& keys, const std::wstring& command) {
    // The stored size must count the terminator: (2 + 1) * 2 = 6 bytes for "ab".
    LSTATUS rc = RegSetKeyValueW(HKEY_CURRENT_USER, keys.run.c_str(), keys.value.c_str(), REG_SZ, command.c_str(),
                                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) return registry_error("could not write", keys.run, rc);
    // Turning it on here overrides an earlier "disabled" in the system's list: the user asked for it again.
    rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, keys.approved.c_str(), keys.value.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return registry_error("could not write", keys.approved, rc);
    return {};
}

Status delete_run_command(const StartupKeys& keys) {
    LSTATUS rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, keys.run.c_str(), keys.value.c_str());
    // Absence counts as success, so a call that failed halfway can simply be repeated.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return registry_error("could not remove from", keys.run, rc);
    rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, keys.approved.c_str(), keys.value.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        return registry_error("could not remove from", keys.approved, rc);
    }
    return {};
}

Result<bool> approved_at_startup(const StartupKeys& keys) {
    // A binary value whose first byte is even when the entry is on (2, 6) and odd when the user turned it off (3, 7).
    std::vector<BYTE> data(64);
    DWORD bytes = static_cast<DWORD>(data.size());
    LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, keys.approved.c_str(), keys.value.c_str(), RRF_RT_REG_BINARY, nullptr,
                              data.data(), &bytes);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    // A value longer than the 64-byte buffer also ends here, as an error.
    if (rc != ERROR_SUCCESS) return registry_error("could not read", keys.approved, rc);
    // 3 & 1 is 1, so off; 2 & 1 is 0, so on. An empty value counts as on.
    return bytes == 0 || (data[0] & 1) == 0;
}

std::wstring run_command_for(const std::wstring& program) {
    // The quotes keep a path with spaces together as the first word.
    return L"\"" + program + L"\" --minimized";
}

bool command_starts(const std::wstring& command, const std::wstring& program) {
    std::wstring first;
    if (!command.empty() && command.front() == L'"') {
        auto close = command.find(L'"', 1);
        // An unclosed quote matches no program.
        if (close == std::wstring::npos) return false;
        first = command.substr(1, close - 1);
    } else {
        // Without quotes the word ends at the first space, or at the end of the text if there is
        // none.
        first = command.substr(0, command.find(L' '));
    }
    // TRUE ignores case; the ordinal comparison does not depend on the user's language.
    return CompareStringOrdinal(first.data(), static_cast<int>(first.size()), program.data(),
                                static_cast<int>(program.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace tirvel::win32
