// Windows: the system URL handler, "rundll32 url.dll,FileProtocolHandler <url>", started without waiting.
// Compiled on Windows only.
#include <windows.h>

#include <string>
#include <system_error>

#include "desktop/platform_launcher.h"

namespace tirvel::desktop {

namespace {

std::wstring widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

class RunDllLauncher final : public Launcher {
  public:
    Status open_url(const std::string& url) override {
        // The URL is parsed and re-serialised, so it holds no quote or blank that could split the argument.
        std::wstring command = L"rundll32 url.dll,FileProtocolHandler \"" + widen(url) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            return fail(std::system_category().message(static_cast<int>(GetLastError())));
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return {};
    }
};

}  // namespace

std::unique_ptr<Launcher> make_launcher(const Environment&) {
    return std::make_unique<RunDllLauncher>();
}

}  // namespace tirvel::desktop
