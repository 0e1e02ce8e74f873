#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

namespace tirvel::testing {

// A fresh directory under the system's temporary folder, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::random_device random;
        do {
            path_ = std::filesystem::temp_directory_path() / ("tirvel-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A shell script that writes `fields` (e.g. "\"$#\" \"$@\""), one per line, to `record`: beside it first, then
// renamed into place, so that a reader sees the whole record or none.
inline std::string recorder_script(const std::filesystem::path& record, const std::string& fields) {
    std::string r = record.string();
    return "#!/bin/sh\nprintf '%s\\n' " + fields + " > '" + r + ".tmp' && mv '" + r + ".tmp' '" + r + "'\n";
}

// Sets an environment variable of this process.
inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// The file's text once it exists (waiting up to five seconds), else empty.
inline std::string wait_and_read(const std::filesystem::path& path) {
    for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return read_file(path);
}

}  // namespace tirvel::testing
