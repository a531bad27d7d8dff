// Fails one chosen heap allocation of the calling thread. The test program
// replaces the global operator new (and its array, aligned and nothrow
// forms): while a countdown is armed, the Nth allocation of the thread that
// armed it throws std::bad_alloc (the nothrow forms return null), exactly as
// an exhausted heap would. Other threads (the update thread, the render
// thread) allocate as usual, so a run fails at the same place every time.
#pragma once

#include <cstdint>

namespace tavrik::test {

// The next allocationNumber-th allocation on this thread fails (1 = the very
// next one). Only one allocation fails per arming.
void ArmAllocationFailure(uint64_t allocationNumber);
// Disarms; true when the armed allocation was reached and failed.
bool DisarmAllocationFailure();

}  // namespace tavrik::test
