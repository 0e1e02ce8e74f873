#!/usr/bin/env bash
# Checks, from Linux, what can be checked of the Windows build:
#  1. every C++ file a Windows build compiles (the list CMake writes to <build>/windows-sources.txt) passes MinGW-w64's
#     compiler with the project's warnings as errors, against Debian's Qt, SQLite, OpenSSL, curl, ICU, JSON and
#     GoogleTest headers (syntax and types only: these libraries are not built for Windows here);
#  2. both programs' resource scripts (icon, version) compile with windres;
#  3. the Win32 helpers that need no Qt are built with MinGW-w64 and their tests run under Wine.
# What only a Windows machine can check is listed in README.md ("Building on Windows").
# Usage: scripts/windows-check.sh [build folder, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work="$build/windows-check"
cxx=x86_64-w64-mingw32-g++-posix
mkdir -p "$work/include/openssl"

# Only the libraries' own header folders: never /usr/include itself, whose glibc headers would hide what Windows
# lacks (dlfcn.h, sys/mman.h) behind a passing check.
ln -sfn /usr/include/sqlite3.h /usr/include/nlohmann /usr/include/unicode /usr/include/gtest /usr/include/gmock \
    /usr/include/benchmark \
    /usr/include/x86_64-linux-gnu/curl "$work/include/"
ln -sf /usr/include/openssl/* /usr/include/x86_64-linux-gnu/openssl/* "$work/include/openssl/"
qt=/usr/include/x86_64-linux-gnu/qt6
flags=(-std=c++23 -Wall -Wextra -Wpedantic -Werror -DNOMINMAX -DWIN32_LEAN_AND_MEAN -DUNICODE -D_UNICODE
    -D_WIN32_WINNT=0x0A00 "-DTIRVEL_SOURCE_DIR=\"$root\"" -I"$root/src" -I"$root/tests" -I"$build/generated"
    -isystem "$work/include")
for module in "" QtCore QtGui QtWidgets QtNetwork QtWebEngineCore QtWebEngineWidgets QtWebChannel; do
    flags+=(-isystem "$qt/$module")
done

echo "windows-check: compiling $(wc -l < "$build/windows-sources.txt") files with $cxx"
export cxx root
printf '%s\0' "${flags[@]}" > "$work/flags"
failed=0
xargs -a "$build/windows-sources.txt" -P "$(nproc)" -I{} bash -c '
    mapfile -d "" flags < "$0"
    if ! out=$("$cxx" "${flags[@]}" -fsyntax-only "$root/{}" 2>&1); then printf "%s\n" "--- {}" "$out"; exit 1; fi
' "$work/flags" || failed=1
for rc in "$build"/generated/tirvel.rc "$build"/generated/tirvel-views.rc; do
    x86_64-w64-mingw32-windres -I"$root" "$rc" -O coff -o "$work/$(basename "$rc").o" || failed=1
done
[[ $failed -eq 0 ]] || { echo "windows-check: the Windows build does not compile (above)"; exit 1; }

echo "windows-check: building the Win32 helper tests"
"$cxx" "${flags[@]}" -O1 -static -o "$work/tirvel_win32_tests.exe" "$root/tests/win32/win32_test.cpp" \
    "$root"/src/win32/*.cpp "$root/src/support/error.cpp" "$root/src/support/log_file.cpp" \
    "$root/src/shortcuts/accelerator.cpp" -lshell32 -lole32 -luuid -luser32 -ladvapi32

# A prefix of our own; an address opened through the shell goes to winebrowser, told here to run `true` instead of
# a browser.
export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
"$wine" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d true /f > /dev/null 2>&1
"$wine" "$work/tirvel_win32_tests.exe"
