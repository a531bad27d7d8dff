#include <fcntl.h>
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../source/wave_bytes.h"
#include "library_fixture.h"
#include "sample/sample_store.h"

namespace tavrik {
namespace {

using namespace tavrik::test;
using testing::LibraryTest;
using testing::PlainDevice;
using testing::WithoutStamp;

// A caller's own callbacks, as a game reading from its archive would write
// them; two sets so a test can tell which one a sound reads through.
struct Counts {
  int opens = 0, reads = 0, seeks = 0, closes = 0, allocations = 0, frees = 0;
};
Counts g_first, g_second;

template <Counts* C>
intptr_t Open(const char* name) {
  ++C->opens;
  const int fd = ::open(name, O_RDONLY);
  return fd < 0 ? -1 : fd;
}
template <Counts* C>
uint32_t Read(intptr_t handle, void* buffer, uint32_t byteCount) {
  ++C->reads;
  const ssize_t got = ::read(static_cast<int>(handle), buffer, byteCount);
  return got < 0 ? 0 : static_cast<uint32_t>(got);
}
template <Counts* C>
int32_t Seek(intptr_t handle, int32_t offset, int32_t origin) {
  ++C->seeks;
  return static_cast<int32_t>(::lseek(static_cast<int>(handle), offset, origin == 2 ? SEEK_END : SEEK_SET));
}
template <Counts* C>
void Close(intptr_t handle) {
  ++C->closes;
  ::close(static_cast<int>(handle));
}
template <Counts* C>
void* Alloc(uint32_t byteCount) {
  ++C->allocations;
  return std::malloc(byteCount == 0 ? 1 : byteCount);
}
template <Counts* C>
void Free(void* block) {
  if (block != nullptr) ++C->frees;
  std::free(block);
}

class CallbackExports : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    g_first = g_second = Counts{};
    UseDevices({PlainDevice("Card")});
    std::FILE* file = std::fopen("loop.wav", "wb");
    // Longer than the reader's read-ahead window, so a read far into it must
    // reach the file through the callbacks.
    const Bytes wave = PcmWave(2, 44100, 16, Bytes(64 * 1024));
    std::fwrite(wave.data(), 1, wave.size(), file);
    std::fclose(file);
  }
  static int32_t InstallFirst() {
    return TAVRIK_SetFileCallbacks(Open<&g_first>, Seek<&g_first>, Read<&g_first>, Close<&g_first>);
  }
};

TEST_F(CallbackExports, ANullCallbackIsRefusedAndNothingIsInstalled) {
  ASSERT_EQ(InstallFirst(), 1);
  ASSERT_EQ(TAVRIK_SetMemoryCallbacks(Alloc<&g_first>, Free<&g_first>), 1);
  struct Case {
    const char* what;
    int32_t (*call)();
  } cases[] = {
      {"open", [] { return TAVRIK_SetFileCallbacks(nullptr, Seek<&g_second>, Read<&g_second>, Close<&g_second>); }},
      {"seek", [] { return TAVRIK_SetFileCallbacks(Open<&g_second>, nullptr, Read<&g_second>, Close<&g_second>); }},
      {"read", [] { return TAVRIK_SetFileCallbacks(Open<&g_second>, Seek<&g_second>, nullptr, Close<&g_second>); }},
      {"close", [] { return TAVRIK_SetFileCallbacks(Open<&g_second>, Seek<&g_second>, Read<&g_second>, nullptr); }},
      {"alloc", [] { return TAVRIK_SetMemoryCallbacks(nullptr, Free<&g_second>); }},
      {"free", [] { return TAVRIK_SetMemoryCallbacks(Alloc<&g_second>, nullptr); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), TAVRIK_ERROR_INVALID_PARAM) << c.what;

  // Every refusal left the first set in force.
  const int32_t handle = TAVRIK_Sample_LoadFile("loop.wav", 1, nullptr);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(g_first.opens, 1);
  EXPECT_EQ(g_first.allocations, 2);  // the name and the whole file
  EXPECT_EQ(g_second.opens + g_second.allocations, 0);
  TAVRIK_Sample_Unload(handle);
  EXPECT_EQ(g_first.frees, 2);

  const auto lines = CallLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(WithoutStamp(lines[0]).rfind("TAVRIK_SetFileCallbacks(0x", 0), 0u);
  EXPECT_EQ(WithoutStamp(lines[2]).rfind("TAVRIK_SetFileCallbacks(0x0, 0x", 0), 0u);
  EXPECT_EQ(lines[3], "\t\terror = TAVRIK_ERROR_INVALID_PARAM");
}

TEST_F(CallbackExports, ALoadedSoundKeepsStreamingThroughItsOwnCallbacks) {
  ASSERT_EQ(InstallFirst(), 1);
  const int32_t handle = TAVRIK_Sample_LoadFile("loop.wav", 0, nullptr);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(TAVRIK_SetFileCallbacks(Open<&g_second>, Seek<&g_second>, Read<&g_second>, Close<&g_second>), 1);

  const std::shared_ptr<source::SoundObject> sound = sample::Find(static_cast<uint32_t>(handle));
  ASSERT_NE(sound, nullptr);
  const int readsBefore = g_first.reads;
  uint8_t out[400];
  EXPECT_EQ(sound->ReadStereo(out, 12000, 100), 400u);
  EXPECT_GT(g_first.reads, readsBefore);
  EXPECT_EQ(g_second.reads, 0);

  // A later load of another name opens through the new set, and unloading
  // the first sound closes it through the old one.
  const int32_t later = TAVRIK_Sample_LoadFile("./loop.wav", 0, nullptr);
  ASSERT_GT(later, 0);
  EXPECT_EQ(g_second.opens, 1);
  TAVRIK_Sample_UnloadAll();
  EXPECT_EQ(g_first.closes, 0);  // the reference above still holds the sound
  EXPECT_EQ(g_second.closes, 1);
}

TEST_F(CallbackExports, TheEndOfThePeriodOfUseRestoresTheDefaults) {
  ASSERT_EQ(InstallFirst(), 1);
  ResetLibrary();
  UseDevices({PlainDevice("Card")});
  EXPECT_GT(TAVRIK_Sample_LoadFile("loop.wav", 0, nullptr), 0);
  EXPECT_EQ(g_first.opens, 0);
}

}  // namespace
}  // namespace tavrik
