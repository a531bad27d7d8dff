// Decoding allocates nothing after construction: reads run on the update
// thread under the engine lock, where a heap call could stall the mix. This
// binary counts every operator new (containers, strings, make_unique), and
// the reads and seeks below must leave the count unchanged. (The decoder's
// two calloc blocks are made in its constructor.)
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_support.h"

namespace {
std::atomic<uint64_t> g_allocationCount{0};
}  // namespace

void* operator new(std::size_t size) {
  ++g_allocationCount;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// Paired with the operator new above, which takes its blocks from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace tavrik::mpeg {
namespace {

using namespace test;

TEST(AllocationTest, ReadsAndSeeksAllocateNothing) {
  TAVRIK_NEED_MPEG_VECTORS();
  for (const char* name : {"l1-fl8", "l2-fl10", "l3-hecommon", "l3-si_block", "M2L3_noise"}) {
    SCOPED_TRACE(name);
    OpenedStream opened = OpenMpeg(kVectorsDir + "/conformance/" + name + ".bit", 0);
    ASSERT_TRUE(opened.success);
    const uint32_t length = opened.decoder->GetLength();
    std::vector<int16_t> out(6000 * 2);
    std::mt19937 random(11);
    const uint64_t before = g_allocationCount;
    for (uint32_t position = 0; position < length; position += 6000) {
      opened.decoder->ReadStereo(out.data(), position, std::min(6000u, length - position));
    }
    for (int i = 0; i < 30; ++i) {
      const uint32_t first = random() % length;
      opened.decoder->ReadMono(out.data(), first, std::min(6000u, length - first));
    }
    EXPECT_EQ(g_allocationCount - before, 0u);
  }
}

}  // namespace
}  // namespace tavrik::mpeg
