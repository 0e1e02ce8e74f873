#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What one fuzz target tells the driver about itself; each target also defines LLVMFuzzerTestOneInput.
struct FuzzTarget {
    std::vector<std::string> dictionary;  // tokens the mutator inserts
    std::size_t max_length = 4096;
    double slow_ms = 0;  // inputs slower than this are reported; 0: no limit
};

FuzzTarget fuzz_target();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A broken property: reported like a crash, with the input kept.
[[noreturn]] void fuzz_failure(const char* what);
