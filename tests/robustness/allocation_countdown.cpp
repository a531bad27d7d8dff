/*
 * Replaces every global operator new and delete form with versions backed by malloc or
 * aligned_alloc that consult a per-thread countdown. ArmAllocationFailure sets the countdown, each
 * allocation on that thread lowers it, and the allocation that brings it to zero throws
 * std::bad_alloc (the nothrow forms return null) and records that it failed.
 * DisarmAllocationFailure clears the countdown and reports whether that failure happened. Since
 * both variables are thread_local, allocations on other threads never move the countdown.
 */
#include "allocation_countdown.h"

#include <cstdlib>
#include <new>

namespace tavrik::test {
namespace {

// 0: disarmed. Otherwise the number of allocations left before the failing one.
thread_local uint64_t t_allocationsBeforeFailure = 0;
// Set only by FailsNow when the armed allocation fails, and cleared by both arming and disarming,
// so each arming reports only its own failure.
thread_local bool t_failed = false;

// True when this allocation is the armed one.
bool FailsNow() {
  if (t_allocationsBeforeFailure == 0) return false;
  // Arming with 3: the calls leave 2, then 1, then 0, and the third one fails; the counter then
  // stays 0, which reads as disarmed, so no later allocation fails.
  if (--t_allocationsBeforeFailure != 0) return false;
  t_failed = true;
  return true;
}

void* Allocate(std::size_t byteCount) {
  if (FailsNow()) throw std::bad_alloc();
  // malloc may return null for zero bytes, so a zero-size new asks for one byte and does not
  // throw.
  if (void* block = std::malloc(byteCount != 0 ? byteCount : 1)) return block;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t byteCount, std::align_val_t alignment) {
  if (FailsNow()) throw std::bad_alloc();
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (byteCount + align - 1) / align * align;
  // A zero-byte request rounds to 0, so one alignment unit is requested instead.
  if (void* block = std::aligned_alloc(align, rounded != 0 ? rounded : align)) return block;
  throw std::bad_alloc();
}

}  // namespace

// Passing 0 arms nothing, because FailsNow treats 0 as disarmed.
void ArmAllocationFailure(uint64_t allocationNumber) {
  t_failed = false;
  t_allocationsBeforeFailure = allocationNumber;
}

bool DisarmAllocationFailure() {
  t_allocationsBeforeFailure = 0;
  const bool failed = t_failed;
  // Clearing the flag makes a second disarm without a new arming return false.
  t_failed = false;
  return failed;
}

}  // namespace tavrik::test

using tavrik::test::Allocate;
using tavrik::test::AllocateAligned;

void* operator new(std::size_t byteCount) { return Allocate(byteCount); }
void* operator new[](std::size_t byteCount) { return Allocate(byteCount); }
void* operator new(std::size_t byteCount, std::align_val_t alignment) { return AllocateAligned(byteCount, alignment); }
void* operator new[](std::size_t byteCount, std::align_val_t alignment) {
  return AllocateAligned(byteCount, alignment);
}
// The injected failure arrives as the same bad_alloc as a real one and becomes a null result here.
void* operator new(std::size_t byteCount, const std::nothrow_t&) noexcept {
  try {
    return Allocate(byteCount);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t byteCount, const std::nothrow_t&) noexcept {
  try {
    return Allocate(byteCount);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Every form above takes its blocks from malloc or aligned_alloc, which free
// releases.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop
