#pragma once

namespace tirvel {

// Hands memory that the allocator keeps for reuse back to the system, for when the program has gone quiet after a
// burst of work. Does nothing where the allocator offers no way to.
void return_free_memory();

}  // namespace tirvel
