// The render pass must neither allocate nor free: a free or a malloc on the
// audio thread can wait on the allocator's lock while another thread holds
// it, and the output drops out. This program replaces the global allocation
// functions and counts every allocation and free made while a thread is
// inside Mixer::Render; under a sanitizer it counts malloc and free as well,
// through the sanitizer's allocator hooks.
//
// The render pass takes the device lock to copy parameters in and positions
// out, so engine code must not allocate or free while it holds that lock
// either: the hooks also count what a thread outside the pass allocates or
// frees while the device lock is taken (nothing else runs meanwhile, so it
// is that thread's).
//
// One device lives through a game's worth of changes, each a step of the
// table: the step's engine calls run, watched for the lock, then a few passes
// are rendered and counted. Every step must count nothing, its first pass
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>

#include <pthread.h>
#include <string>
#include <vector>

#include "device_records/eax_records.h"
#include "device_records/zoomfx_box.h"
#include "hrtf/hrtf_data.h"
#include "mixer/eax_environments.h"
#include "platform/mixer_device.h"
#include "platform/render_driver.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' hook interface; its header is not always installed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" void __sanitizer_print_stack_trace();
#define TAVRIK_COUNT_THROUGH_SANITIZER 1
#else
#define TAVRIK_COUNT_THROUGH_SANITIZER 0
#endif

namespace {

thread_local bool tInsideRender = false;
thread_local bool tWatchingEngine = false;
std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gFrees{0};
std::atomic<uint64_t> gUnderDeviceLock{0};
std::atomic<pthread_mutex_t*> gDeviceLock{nullptr};

// A trylock that fails while only this thread runs: it holds the lock.
void NoteIfUnderDeviceLock() {
  pthread_mutex_t* lock = gDeviceLock.load();
  if (!tWatchingEngine || !lock) return;
  if (pthread_mutex_trylock(lock) == 0) {
    pthread_mutex_unlock(lock);
  } else {
    gUnderDeviceLock.fetch_add(1, std::memory_order_relaxed);
  }
}
void NoteAllocation() {
  if (tInsideRender) gAllocations.fetch_add(1, std::memory_order_relaxed);
  NoteIfUnderDeviceLock();
}
void NoteFree(const void* p) {
  if (!p) return;
  if (tInsideRender) gFrees.fetch_add(1, std::memory_order_relaxed);
  NoteIfUnderDeviceLock();
}

#if TAVRIK_COUNT_THROUGH_SANITIZER
// Every allocation of the sanitizer's allocator comes here, operator new's
// included.
// TAVRIK_TRACE_RENDER_ALLOCATIONS=1 prints where each counted one was made.
void OnSanitizerMalloc(const volatile void*, size_t) {
  NoteAllocation();
  static const bool trace = std::getenv("TAVRIK_TRACE_RENDER_ALLOCATIONS") != nullptr;
  if (trace && tInsideRender) {
    tInsideRender = false;  // the trace's own memory is not the pass's
    __sanitizer_print_stack_trace();
    tInsideRender = true;
  }
}
void OnSanitizerFree(const volatile void* p) { NoteFree(const_cast<const void*>(p)); }
const int gHooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnSanitizerMalloc, OnSanitizerFree);
#endif

void* Allocate(size_t bytes, bool nothrow) {
  if (!TAVRIK_COUNT_THROUGH_SANITIZER) NoteAllocation();
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p && !nothrow) throw std::bad_alloc();
  return p;
}
void* AllocateAligned(size_t bytes, std::align_val_t alignment, bool nothrow) {
  if (!TAVRIK_COUNT_THROUGH_SANITIZER) NoteAllocation();
  const size_t align = static_cast<size_t>(alignment);
  void* p = std::aligned_alloc(align, (std::max<size_t>(bytes, 1) + align - 1) / align * align);
  if (!p && !nothrow) throw std::bad_alloc();
  return p;
}
void Release(void* p) {
  if (!TAVRIK_COUNT_THROUGH_SANITIZER) NoteFree(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t bytes) { return Allocate(bytes, false); }
void* operator new[](size_t bytes) { return Allocate(bytes, false); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes, true); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes, true); }
void* operator new(size_t bytes, std::align_val_t a) { return AllocateAligned(bytes, a, false); }
void* operator new[](size_t bytes, std::align_val_t a) { return AllocateAligned(bytes, a, false); }
void* operator new(size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(bytes, a, true);
}
void* operator new[](size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(bytes, a, true);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }

namespace tavrik::platform::testing {
namespace {

constexpr uint32_t kRateHz = 48000;

struct Counts {
  uint64_t allocations = 0;
  uint64_t frees = 0;
};

// Runs engine calls, counting what they allocate and free under the device lock.
uint64_t UnderDeviceLock(const std::function<void()>& engine) {
  const uint64_t before = gUnderDeviceLock.load();
  tWatchingEngine = true;
  engine();
  tWatchingEngine = false;
  return gUnderDeviceLock.load() - before;
}

class RenderAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = std::make_shared<RenderDriver>();
    ASSERT_EQ(driver_->Open(std::nullopt, 0, DSSCL_EXCLUSIVE, &device_), kDsOk);
    BufferDescription primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    ASSERT_EQ(device_->CreateSoundBuffer(primary, &primary_), kDsOk);
    ASSERT_EQ(primary_->SetFormat(MakePcmFormat(kRateHz, 16, 2)), kDsOk);
    listener_ = primary_->QueryListener();
    ASSERT_TRUE(listener_);
    // Room for a pass of the widest output format.
    output_.resize(static_cast<size_t>(Mixer::kPassFrames) * 8);
    gDeviceLock = GetMixer().DeviceLock().native_handle();
  }

  void TearDown() override { gDeviceLock = nullptr; }

  Mixer& GetMixer() { return dynamic_cast<MixerDevice&>(*device_).Core()->GetMixer(); }

  // Renders passes of the device's mixer, as its render thread does, and
  // counts what they allocate and free.
  Counts RenderCounted(uint32_t passCount, uint32_t framesPerPass = Mixer::kPassFrames) {
    Mixer& mixer = GetMixer();
    const uint64_t allocationsBefore = gAllocations.load();
    const uint64_t freesBefore = gFrees.load();
    for (uint32_t pass = 0; pass < passCount; ++pass) {
      tInsideRender = true;
      mixer.Render(output_.data(), framesPerPass);
      tInsideRender = false;
      if (eachPass_) {
        EXPECT_EQ(UnderDeviceLock([&] { eachPass_(pass); }), 0u);
      }
    }
    return {gAllocations.load() - allocationsBefore, gFrees.load() - freesBefore};
  }

  std::shared_ptr<SoundBuffer> Voice(uint32_t frameCount, const Guid& algorithm, bool is3D, uint16_t channels = 1) {
    WAVEFORMATEX format = MakePcmFormat(kRateHz, 16, channels);
    BufferDescription d;
    d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | (is3D ? DSBCAPS_CTRL3D : DSBCAPS_CTRLPAN);
    d.dwBufferBytes = frameCount * format.nBlockAlign;
    d.lpwfxFormat = &format;
    d.guid3DAlgorithm = algorithm;
    std::shared_ptr<SoundBuffer> buffer;
    EXPECT_EQ(device_->CreateSoundBuffer(d, &buffer), kDsOk);
    if (!buffer) return nullptr;
    void* region = nullptr;
    uint32_t bytes = 0;
    EXPECT_EQ(buffer->Lock(0, d.dwBufferBytes, &region, &bytes), kDsOk);
    auto* samples = static_cast<int16_t*>(region);
    for (uint32_t i = 0; i < bytes / 2; ++i) samples[i] = static_cast<int16_t>((i * 7919u) % 16000u) - 8000;
    EXPECT_EQ(buffer->Unlock(region, bytes), kDsOk);
    return buffer;
  }

  // A 3D voice at a place, looping or one-shot, with a box unless none.
  std::shared_ptr<SoundBuffer> Play3D(uint32_t frameCount, const Guid& algorithm, DsVector at, bool looping,
                                      const ZoomFxBox* box = nullptr) {
    auto voice = Voice(frameCount, algorithm, true);
    if (!voice) return nullptr;
    EXPECT_EQ(voice->Query3DBuffer()->SetPosition(at.x, at.y, at.z, DS3D_IMMEDIATE), kDsOk);
    if (box) {
      EXPECT_EQ(voice->QueryPropertySet()->Set(DSPROPSETID_ZOOMFX_BufferProperties, 0, nullptr, 0, box, sizeof(*box)),
                kDsOk);
    }
    EXPECT_EQ(voice->Play(looping ? DSBPLAY_LOOPING : 0), kDsOk);
    return voice;
  }

  void SetRoom(SoundBuffer& voice, const EaxListener3& room) {
    EXPECT_EQ(voice.QueryPropertySet()->Set(DSPROPSETID_EAX30_ListenerProperties, 1, nullptr, 0, &room, sizeof(room)),
              kDsOk);
  }

  std::shared_ptr<RenderDriver> driver_;
  std::unique_ptr<SoundDevice> device_;
  std::shared_ptr<SoundBuffer> primary_;
  std::shared_ptr<Listener3D> listener_;
  std::vector<uint8_t> output_;
  std::function<void(uint32_t)> eachPass_;  // engine calls between counted passes
};

ZoomFxBox Box(float halfWidth) {
  ZoomFxBox box{};
  box.min = {-halfWidth, -0.5f, -0.5f};
  box.max = {halfWidth, 0.5f, 0.5f};
  box.front = {0.0f, 0.0f, 1.0f};
  box.top = {0.0f, 1.0f, 0.0f};
  box.macroFx = 1;
  return box;
}

TEST_F(RenderAllocationTest, NoPassAllocatesOrFreesNorDoesTheEngineUnderTheDeviceLock) {
  const bool hasHrtf = HrtfDataSet::ForRate(kRateHz) && HrtfDataSet::ForRate(44100);
  if (!hasHrtf) GTEST_SKIP() << "no HRTF data at " << HrtfDataSet::DataPath();
  const ZoomFxBox wide = Box(4.0f);
  std::vector<std::shared_ptr<SoundBuffer>> held;  // voices kept playing from step to step
  std::shared_ptr<SoundBuffer> roomVoice;

  struct Step {
    const char* name;
    std::function<void()> engine;  // outside the count
    uint32_t passes;
    uint32_t framesPerPass = Mixer::kPassFrames;
  };
  const Step steps[] = {
      {"the first passes of the open device", [] {}, 2},
      {"the first 2D voice",
       [&] {
         held.push_back(Voice(20000, DS3DALG_DEFAULT, false, 2));
         EXPECT_EQ(held.back()->Play(DSBPLAY_LOOPING), kDsOk);
       },
       3},
      {"the first 3D voice", [&] { held.push_back(Play3D(20000, DS3DALG_DEFAULT, {2, 0, 3}, true)); }, 3},
      {"the first HRTF voice (full responses)",
       [&] { held.push_back(Play3D(20000, DS3DALG_HRTF_FULL, {-1, 0.5f, 2}, true)); }, 3},
      {"the first HRTF voice (light responses)",
       [&] { held.push_back(Play3D(20000, DS3DALG_HRTF_LIGHT, {3, -1, -2}, true)); }, 3},
      {"the first ZoomFX voice", [&] { held.push_back(Play3D(20000, DS3DALG_DEFAULT, {0, 0, 6}, true, &wide)); }, 3},
      {"ZoomFX boxes heard through both HRTF lengths",
       [&] {
         held.push_back(Play3D(20000, DS3DALG_HRTF_FULL, {1, 0, 5}, true, &wide));
         held.push_back(Play3D(20000, DS3DALG_HRTF_LIGHT, {-4, 0, 1}, true, &wide));
         // Near the listener: MacroFX's near field.
         held.push_back(Play3D(20000, DS3DALG_HRTF_FULL, {0.3f, 0, 0.2f}, true, &wide));
       },
       3},
      {"voices moving every pass",
       [&] {
         eachPass_ = [&](uint32_t pass) {
           const float angle = 0.3f * static_cast<float>(pass);
           for (size_t i = 2; i < held.size(); ++i) {
             EXPECT_EQ(held[i]->Query3DBuffer()->SetPosition(3.0f * std::sin(angle + i), 0.0f,
                                                             3.0f * std::cos(angle + i), DS3D_IMMEDIATE),
                       kDsOk);
           }
         };
       },
       12},
      {"voices that end by themselves, their filters ringing on",
       [&] {
         eachPass_ = nullptr;
         for (const Guid& algorithm : {DS3DALG_HRTF_FULL, DS3DALG_HRTF_LIGHT, DS3DALG_DEFAULT}) {
           // Ends inside the first pass, and again after a few passes.
           held.push_back(Play3D(300, algorithm, {-2, 0, 1}, false, &wide));
           held.push_back(Play3D(1500, algorithm, {2, 1, -1}, false));
         }
       },
       8},
      {"the same voices played again", [&] {
         for (size_t i = held.size() - 6; i < held.size(); ++i) EXPECT_EQ(held[i]->Play(0), kDsOk);
       }, 8},
      {"the room engaged",
       [&] {
         roomVoice = Play3D(20000, DS3DALG_DEFAULT, {1, 0, 1}, true);
         SetRoom(*roomVoice, EaxEnvironment(0));
       },
       3},
      {"every EAX preset in turn",
       [&] {
         eachPass_ = [&](uint32_t pass) {
           if (pass < kEaxEnvironmentCount) SetRoom(*roomVoice, EaxEnvironment(pass));
         };
       },
       kEaxEnvironmentCount + 4},
      {"the room turned off",
       [&] {
         eachPass_ = nullptr;
         EaxListener3 off = EaxEnvironment(22);
         off.room = -10000;
         SetRoom(*roomVoice, off);
       },
       200},
      {"the room back on", [&] { SetRoom(*roomVoice, EaxEnvironment(9)); }, 3},
      {"a new primary format", [&] { ASSERT_EQ(primary_->SetFormat(MakePcmFormat(44100, 16, 2)), kDsOk); }, 4},
      {"HRTF voices started at the new rate",
       [&] {
         held.push_back(Play3D(20000, DS3DALG_HRTF_FULL, {-1, 0, 1}, true, &wide));
         held.push_back(Play3D(400, DS3DALG_HRTF_LIGHT, {1, 0, 1}, false));
       },
       4},
      {"an 8-bit mono output", [&] { ASSERT_EQ(primary_->SetFormat(MakePcmFormat(22050, 8, 1)), kDsOk); }, 4},
      {"voices released while others play", [&] { held.erase(held.begin() + 1, held.begin() + 6); }, 4},
      {"passes of odd lengths", [] {}, 5, 173},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(UnderDeviceLock(step.engine), 0u);
    const Counts counts = RenderCounted(step.passes, step.framesPerPass);
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
  }
}

}  // namespace
}  // namespace tavrik::platform::testing
