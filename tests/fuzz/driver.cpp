// A small coverage-guided fuzzer for the parsers of outside input, and the replay of their corpora.
//
//   fuzz_<target> <corpus dir>...                        runs every file once (what `make test` does)
//   fuzz_<target> --seconds N --out DIR <corpus dir>...  mutates for N seconds; new inputs go to DIR/corpus,
//                                                         crashes, hangs and slow inputs to DIR/findings
//
// Coverage comes from GCC's -fsanitize-coverage=trace-pc (the fuzz build compiles the code under test with it):
// every basic block calls __sanitizer_cov_trace_pc, which counts the edge from the previous block in a map; an
// input is kept when it reaches an edge, or an edge count class, that no earlier input did. This file itself is
// built without that flag. Crashes are caught through the sanitizers' death callback, hangs by an alarm.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "target.h"

namespace fs = std::filesystem;

// Present only in a sanitizer build.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// A power of two, so that masking with kMapSize - 1 keeps an index inside the map.
constexpr std::size_t kMapSize = 1 << 16;
// Zeroed at compile time, so instrumented code that runs before main() can already count into it.
std::array<std::uint8_t, kMapSize> edges{};
std::uintptr_t previous_block = 0;

// The input being run and where a crash would keep it (plain C strings: read in signal and death handlers).
const std::uint8_t* current_data = nullptr;
// These two describe a borrowed buffer: it must stay alive and unchanged until the run ends, or
// the handlers would save the wrong bytes.
std::size_t current_size = 0;
char crash_path[4096] = "";
char hang_path[4096] = "";

// Uses only open, write and close, which are allowed in a signal handler; streams and allocation
// are not. An empty path means that nothing is kept, and an existing file is overwritten.
void keep_current(const char* path) {
    if (!*path) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (current_size > 0) (void)!::write(fd, current_data, current_size);
    ::close(fd);
}

void on_death() {
    keep_current(crash_path);
}

// Ends the process with status 3, since a hung parser cannot be resumed. _exit skips destructors
// and exit handlers, which could block on state the interrupted code holds.
void on_alarm(int) {
    keep_current(hang_path);
    static const char message[] = "fuzz: an input ran longer than the time limit\n";
    (void)!::write(2, message, sizeof message - 1);
    ::_exit(3);
}

// A file that cannot be opened reads as an empty string and is then run as the empty input.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The name depends on the content alone, so finding the same input again rewrites its file instead
// of adding another. The buffer holds 16 hex digits and the final NUL.
std::string hex_name(const std::string& data) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// AFL's count classes: 1, 2, 3, 4-7, 8-15, 16-31, 32-127, 128+.
std::uint8_t count_class(std::uint8_t n) {
    // Each class is a bit of its own, so one byte per edge can remember every class seen. Counts
    // are bytes that wrap at 256, so the class reflects the count modulo 256.
    if (n == 0) return 0;
    if (n <= 3) return static_cast<std::uint8_t>(1 << (n - 1));
    if (n <= 7) return 8;
    if (n <= 15) return 16;
    if (n <= 31) return 32;
    if (n <= 127) return 64;
    return 128;
}

// Runs one input and returns its time in milliseconds. Afterwards the edge map describes this
// input alone, until the next call clears it. An input still running after two seconds triggers
// on_alarm().
double run_one(const std::string& input) {
    current_data = reinterpret_cast<const std::uint8_t*>(input.data());
    current_size = input.size();
    edges.fill(0);
    // Without this the first edge would depend on the last block of the input before.
    previous_block = 0;
    ::alarm(2);
    auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(current_data, current_size);
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::alarm(0);
    return ms;
}

// A directory that cannot be opened is skipped, and subdirectories are not entered. Sorting makes
// the order independent of how the file system lists its entries.
std::vector<fs::path> files_in(const std::vector<std::string>& dirs) {
    std::vector<fs::path> out;
    for (const auto& d : dirs) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(d, ec)) {
            if (e.is_regular_file()) out.push_back(e.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Keeps a reference to the target, which must outlive it. The same seed and the same sequence of
// calls give the same mutations.
class Mutator {
  public:
    Mutator(const FuzzTarget& target, std::uint64_t seed) : target_(target), rng_(seed) {}

    std::string mutate(std::string s, const std::vector<std::string>& corpus) {
        // Between 1 and 16 steps, doubling: pick(5) gives 0 to 4, so 3 means 8 steps.
        int rounds = 1 << pick(5);
        for (int i = 0; i < rounds; ++i) step(s, corpus);
        // Cut only after the last step, so an input may grow past the limit in between.
        if (s.size() > target_.max_length) s.resize(target_.max_length);
        return s;
    }

  private:
    // Returns an index from 0 to n - 1. Zero is handled apart because n - 1 would wrap to the
    // largest std::size_t.
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    void step(std::string& s, const std::vector<std::string>& corpus) {
        static const char interesting[] = {0,
                                           1,
                                           0x7f,
                                           static_cast<char>(0x80),
                                           static_cast<char>(0xff),
                                           ' ',
                                           '0',
                                           '9',
                                           '-',
                                           '.',
                                           '/',
                                           ':',
                                           '%',
                                           '\n',
                                           '"',
                                           '\\',
                                           '[',
                                           '{'};
        // An empty string gets only the first three cases, which insert; the others index a byte
        // and need at least one.
        switch (pick(s.empty() ? 3 : 9)) {
            case 0: {  // insert a dictionary token
                if (target_.dictionary.empty()) break;
                s.insert(pick(s.size() + 1), target_.dictionary[pick(target_.dictionary.size())]);
                break;
            }
            case 1:  // insert random bytes
                // Draws one byte value and repeats it 1 to 4 times.
                s.insert(pick(s.size() + 1), std::string(1 + pick(4), static_cast<char>(pick(256))));
                break;
            case 2: {  // splice with another input
                if (corpus.empty()) break;
                const std::string& other = corpus[pick(corpus.size())];
                // May equal the size of the other input, in which case the piece taken is empty.
                std::size_t from = pick(other.size() + 1);
                s.insert(pick(s.size() + 1), other.substr(from, pick(other.size() - from + 1)));
                break;
            }
            case 3:
                s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
                break;
            case 4:
                s[pick(s.size())] = static_cast<char>(pick(256));
                break;
            case 5:
                s[pick(s.size())] = interesting[pick(sizeof interesting)];
                break;
            case 6: {  // delete a chunk
                std::size_t at = pick(s.size());
                // Removes at least one byte and never runs past the end: with 5 bytes and at = 3,
                // the bound is min(16, 2), so 1 or 2 bytes go.
                s.erase(at, 1 + pick(std::min<std::size_t>(16, s.size() - at)));
                break;
            }
            case 7: {  // duplicate a chunk
                std::size_t at = pick(s.size());
                std::string chunk = s.substr(at, 1 + pick(std::min<std::size_t>(32, s.size() - at)));
                s.insert(pick(s.size() + 1), chunk);
                break;
            }
            default: {  // replace a byte by a dictionary token's first byte, or a digit
                s[pick(s.size())] = static_cast<char>('0' + pick(10));
                break;
            }
        }
    }

    const FuzzTarget& target_;
    std::mt19937_64 rng_;
};

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
    // The return address lies in the block that made the call, so it identifies that block.
    auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::uintptr_t block = (pc ^ (pc >> 16)) & (kMapSize - 1);
    ++edges[(block ^ previous_block) & (kMapSize - 1)];
    // The shift gives an edge a direction. With blocks 6 and 5, going 6 to 5 counts at 5 ^ 3 = 6,
    // and 5 to 6 at 6 ^ 2 = 4. It also keeps a block that loops to itself from always landing on
    // index 0.
    previous_block = block >> 1;
}

// AddressSanitizer asks for these at start-up. handle_abort makes it treat an abort as a crash, so
// that fuzz_failure() also reaches the death callback and its input is kept.
extern "C" const char* __asan_default_options() {
    return "handle_abort=1:abort_on_error=1:detect_leaks=0";
}

void fuzz_failure(const char* what) {
    std::fprintf(stderr, "fuzz: property broken: %s\n", what);
    std::abort();
}

int main(int argc, char** argv) {
    // Stays negative unless --seconds is given, which selects replay.
    double seconds = -1;
    std::string out;
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            dirs.push_back(a);
        }
    }
    FuzzTarget target = fuzz_target();
    // The weak symbol is null without a sanitizer, so its address is tested before the call.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_death);
    ::signal(SIGALRM, on_alarm);
    std::string program = fs::path(argv[0]).filename().string();
    const char* name = program.c_str();

    auto seeds = files_in(dirs);
    if (seconds < 0) {  // replay
        for (const auto& f : seeds) {
            std::string input = read_file(f);
            // Replay leaves both paths empty, so the handlers write nothing; the file name printed
            // before each run tells which input failed.
            std::snprintf(crash_path, sizeof crash_path, "%s", "");
            std::fprintf(stderr, "%s: %s\n", name, f.filename().c_str());
            run_one(input);
        }
        std::printf("%s: replayed %zu inputs\n", name, seeds.size());
        // No inputs counts as a failure, so a wrong corpus directory does not pass unnoticed.
        return seeds.empty() ? 1 : 0;
    }

    fs::path corpus_out = fs::path(out) / "corpus", findings = fs::path(out) / "findings";
    fs::create_directories(corpus_out);
    fs::create_directories(findings);
    // Both paths are formatted now because the handlers cannot build them. One fixed name each is
    // enough for a run, as the first crash or hang ends the process.
    std::snprintf(crash_path, sizeof crash_path, "%s", (findings / "crash").c_str());
    std::snprintf(hang_path, sizeof hang_path, "%s", (findings / "hang").c_str());

    std::array<std::uint8_t, kMapSize> seen{};
    // Tells whether the last run added anything and records it in the same pass, so a second call
    // for the same run returns false. The scan goes on after a hit, or later edges would look new
    // again.
    auto novel = [&] {
        bool found = false;
        for (std::size_t i = 0; i < kMapSize; ++i) {
            std::uint8_t c = count_class(edges[i]);
            // For example, an edge hit 5 times sets bit 8; 20 hits in a later run give 32, which
            // is not in 8, so the input is novel and seen becomes 40.
            if (c & ~seen[i]) {
                seen[i] |= c;
                found = true;
            }
        }
        return found;
    };
    std::vector<std::string> corpus;
    std::size_t slow = 0;
    // Repeats a slow input up to three times and judges the fastest run, which filters out delays
    // from a busy machine. With a limit of 1 ms, 1.4 followed by 0.7 is not reported. The repeats
    // refill the edge map from the same input, so novel() can still follow.
    auto check_slow = [&](const std::string& input, double ms) {
        if (target.slow_ms <= 0 || ms <= target.slow_ms) return;
        double best = ms;
        for (int i = 0; i < 3 && best > target.slow_ms; ++i) best = std::min(best, run_one(input));
        if (best <= target.slow_ms) return;
        ++slow;
        std::ofstream(findings / ("slow-" + hex_name(input)), std::ios::binary) << input;
        std::fprintf(stderr, "%s: an input took %.2f ms (limit %.2f ms), kept as slow-%s\n", name, best, target.slow_ms,
                     hex_name(input).c_str());
    };
    for (const auto& f : seeds) {
        std::string input = read_file(f);
        check_slow(input, run_one(input));
        // Called only to mark what the seeds reach; they join the corpus whether or not they add
        // anything.
        novel();
        corpus.push_back(std::move(input));
    }
    // The choice of a parent below needs at least one entry; the mutator can grow an empty string
    // by inserting.
    if (corpus.empty()) corpus.emplace_back();
    std::size_t seeded = corpus.size();

    Mutator mutator(target, std::random_device{}());
    std::mt19937_64 choose(std::random_device{}());
    std::uint64_t runs = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // The clock is read once per 256 runs, so the loop can pass the deadline by up to one
        // batch.
        for (int batch = 0; batch < 256; ++batch) {
            const std::string& parent =
                corpus[std::uniform_int_distribution<std::size_t>(0, corpus.size() - 1)(choose)];
            std::string input = mutator.mutate(parent, corpus);
            double ms = run_one(input);
            ++runs;
            check_slow(input, ms);
            if (novel()) {
                std::ofstream(corpus_out / hex_name(input), std::ios::binary) << input;
                // Done last: the file is written before the input is moved away, and growing the
                // corpus may invalidate the parent reference.
                corpus.push_back(std::move(input));
            }
        }
    }
    // The zeros are literal because a crash or a hang ends the process before this line.
    std::printf("%s: %llu runs in %.0f s, corpus %zu -> %zu, 0 crashes, 0 hangs, %zu slow\n", name,
                static_cast<unsigned long long>(runs), seconds, seeded, corpus.size(), slow);
    return slow > 0 ? 2 : 0;
}
