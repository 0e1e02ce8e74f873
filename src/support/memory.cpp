#include "support/memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tirvel {

void return_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);  // every arena, not only the main one
#endif
}

}  // namespace tirvel
