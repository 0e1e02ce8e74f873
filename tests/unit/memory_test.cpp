#include "support/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Resident memory of this process, KiB.
long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

TEST(Memory, FreedBlocksGoBackToTheSystem) {
    // 32 MiB in small blocks, all freed but the last, which keeps the allocator from giving them back at the top of
    // its heap by itself: they stay resident until handed back.
    std::vector<char*> blocks;
    for (int i = 0; i < 32 * 1024; ++i) {
        auto* block = static_cast<char*>(std::malloc(1000));
        std::memset(block, 1, 1000);
        blocks.push_back(block);
    }
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) std::free(blocks[i]);
    long before = resident_kib();
    tirvel::return_free_memory();
    long after = resident_kib();
    std::free(blocks.back());
    EXPECT_GT(before - after, 16 * 1024) << "resident " << before << " KiB before, " << after << " KiB after";
}

#else

TEST(Memory, FreedBlocksGoBackToTheSystem) {
    GTEST_SKIP() << "only glibc's own allocator hands freed memory back";
}

#endif
