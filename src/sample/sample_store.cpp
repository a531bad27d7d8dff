#include "sample/sample_store.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <deque>

#include "detection/format_detection.h"

namespace tavrik::sample {
namespace {

struct Sample {
  uint8_t Generation = 0;  // counts loads into this slot, modulo 256
  std::shared_ptr<source::SoundObject> Sound;  // null: the slot is free
  SampleDefault Default;
};

struct StoreState {
  // Entries are created on first use and never removed before teardown, so
  // Slots.size() is the entry count and never falls. A deque never moves its
  // entries; Capacity keeps the table's growth in steps of 128.
  std::deque<Sample> Slots;
  int32_t Capacity = 0;
  int32_t FreeSlotCount = 0;
  std::array<uint16_t, kMaxGroupMembers> GroupMembers{};
  // Teardowns so far; it survives the teardown that empties the table.
  uint64_t Teardowns = 0;
};

// Both live until the process ends and are never destroyed: a destructor run
// after main returns would close each loaded sound through the caller's
// FileClose and MemFree, which may be gone by then. Only TAVRIK_Free tears the
// store down; what is still loaded at exit is left to the system.
std::recursive_mutex& StoreLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

StoreState& State() {
  static auto* state = new StoreState;
  return *state;
}

SampleHandle MakeHandle(uint32_t slotIndex, uint8_t generation) {
  return slotIndex | (uint32_t{generation} << 16);
}

// The entry a handle names, or null. Lookup is constant time.
Sample* Resolve(SampleHandle handle) {
  StoreState& state = State();
  const uint32_t slotIndex = handle & 0xFFFF;
  const uint8_t generation = static_cast<uint8_t>(handle >> 16);
  if (slotIndex >= state.Slots.size()) return nullptr;
  Sample& entry = state.Slots[slotIndex];
  if (entry.Generation != generation || entry.Sound == nullptr) return nullptr;
  return &entry;
}


void Release(Sample& entry) {
  entry.Sound->DropHolder();
  // The object goes when the last holder and the last voice let it go.
  entry.Sound.reset();
  ++State().FreeSlotCount;
}

}  // namespace

std::unique_lock<std::recursive_mutex> LockSampleStore() { return std::unique_lock(StoreLock()); }

void InitSampleStore() {
  auto lock = LockSampleStore();
  if (State().Capacity < kSlotGrowth) State().Capacity = kSlotGrowth;
}

void TeardownSampleStore() {
  auto lock = LockSampleStore();
  UnloadAll();
  const uint64_t teardowns = State().Teardowns;
  State() = StoreState{};
  State().Teardowns = teardowns + 1;
}

namespace {

// Where a load goes: the first entry that shares the name (if any) and the
// slot for the new entry. Each free slot met replaces the one remembered, and
// the scan stops once both are known: with a match, the last free slot before
// it or else the first after it; without one, the last free slot of the table.
struct LoadTarget {
  std::shared_ptr<source::SoundObject> Shared;
  int32_t FreeSlot = -1;
};

LoadTarget FindLoadTarget(const char* fileName) {
  StoreState& state = State();
  const int32_t count = static_cast<int32_t>(state.Slots.size());
  LoadTarget target;
  for (int32_t i = 0; i < count; ++i) {
    const Sample& entry = state.Slots[static_cast<size_t>(i)];
    if (entry.Sound == nullptr) {
      target.FreeSlot = i;
      if (target.Shared != nullptr) break;
    } else if (target.Shared == nullptr) {
      const char* name = entry.Sound->GetFileName();
      if (name != nullptr && std::strcmp(name, fileName) == 0) {
        target.Shared = entry.Sound;
        // Nothing further can change the choice when no slot is free.
        if (target.FreeSlot >= 0 || state.FreeSlotCount == 0) break;
      }
    }
  }
  return target;
}

// A new free slot at the end of the table, or -1 when the table is full.
int32_t AppendFreeSlot() {
  StoreState& state = State();
  const int32_t count = static_cast<int32_t>(state.Slots.size());
  if (count >= kMaxSampleCount) return -1;
  if (count == state.Capacity) state.Capacity += kSlotGrowth;
  state.Slots.emplace_back();
  ++state.FreeSlotCount;
  return count;
}

// Under the store lock: puts sound into freeSlot, or into a new slot when
// there is none. 0 when the table is full.
SampleHandle Publish(int32_t freeSlot, std::shared_ptr<source::SoundObject> sound, const SampleDefault* defaults) {
  StoreState& state = State();
  if (freeSlot < 0) freeSlot = AppendFreeSlot();
  if (freeSlot < 0) return 0;
  Sample& target = state.Slots[static_cast<size_t>(freeSlot)];
  target.Sound = std::move(sound);
  target.Sound->AddHolder();
  --state.FreeSlotCount;
  target.Default = NormaliseDefault(defaults, target.Sound->GetFormat()->nSamplesPerSec);
  ++target.Generation;
  // Slot 0 at generation 0 would make the handle 0, which callers read as a
  // failure: that slot steps over 0.
  if (freeSlot == 0 && target.Generation == 0) ++target.Generation;
  return MakeHandle(static_cast<uint32_t>(freeSlot), target.Generation);
}

}  // namespace

SampleHandle Load(const char* fileName, int32_t memoryFlag, const SampleDefault* defaults) {
  if (fileName == nullptr) return 0;
  source::IoCallbacks callbacks;
  uint64_t teardowns = 0;
  try {
    {
      auto lock = LockSampleStore();
      LoadTarget target = FindLoadTarget(fileName);
      if (target.FreeSlot < 0 && static_cast<int32_t>(State().Slots.size()) >= kMaxSampleCount) return 0;
      if (target.Shared != nullptr) return Publish(target.FreeSlot, std::move(target.Shared), defaults);
      callbacks = source::CurrentCallbacks();
      teardowns = State().Teardowns;
    }

    // Opening, probing and (in memory mode) decoding run outside the store
    // lock: a play of another sample, which waits for that lock while it
    // holds the engine lock, must not wait for this file.
    auto sound = std::make_shared<source::SoundObject>();
    if (!source::OpenSound(*sound, fileName, memoryFlag, callbacks)) {
      // As when the whole load held the lock: a failed load that found no
      // free slot leaves one appended, free, for the next.
      auto lock = LockSampleStore();
      if (State().Teardowns == teardowns && FindLoadTarget(fileName).FreeSlot < 0) AppendFreeSlot();
      return 0;
    }

    // The table may have changed meanwhile: the slot is chosen again, and a
    // load of the same name that finished first is shared (this sound then
    // closes, outside the lock, when the last reference goes).
    auto lock = LockSampleStore();
    // The library was torn down (TAVRIK_Free) while the file was opening: the
    // new table must not receive a sound opened for the old one.
    if (State().Teardowns != teardowns) return 0;
    LoadTarget target = FindLoadTarget(fileName);
    return Publish(target.FreeSlot, target.Shared != nullptr ? std::move(target.Shared) : sound, defaults);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void Unload(SampleHandle handle) {
  auto lock = LockSampleStore();
  if (Sample* entry = Resolve(handle)) Release(*entry);
}

void UnloadAll() {
  auto lock = LockSampleStore();
  for (Sample& entry : State().Slots) {
    if (entry.Sound != nullptr) Release(entry);
  }
}

std::shared_ptr<source::SoundObject> Find(SampleHandle handle) {
  auto lock = LockSampleStore();
  const Sample* entry = Resolve(handle);
  return entry != nullptr ? entry->Sound : nullptr;
}

bool GetDefault(SampleHandle handle, SampleDefault& out) {
  auto lock = LockSampleStore();
  const Sample* entry = Resolve(handle);
  if (entry == nullptr) return false;
  out = entry->Default;
  return true;
}

bool SetDefault(SampleHandle handle, const SampleDefault& given) {
  auto lock = LockSampleStore();
  Sample* entry = Resolve(handle);
  if (entry == nullptr) return false;
  entry->Default = NormaliseDefault(&given, entry->Sound->GetFormat()->nSamplesPerSec);
  return true;
}

SampleHandle ChooseFromGroup(int32_t groupId) {
  auto lock = LockSampleStore();
  StoreState& state = State();
  size_t memberCount = 0;
  for (size_t i = 0; i < state.Slots.size(); ++i) {
    const Sample& entry = state.Slots[i];
    if (entry.Sound == nullptr || entry.Default.SampleGroupID != groupId) continue;
    if (memberCount == state.GroupMembers.size()) break;
    state.GroupMembers[memberCount++] = static_cast<uint16_t>(i);
  }
  if (memberCount == 0) return 0;
  const uint16_t slotIndex = state.GroupMembers[static_cast<size_t>(std::rand()) % memberCount];
  return MakeHandle(slotIndex, state.Slots[slotIndex].Generation);
}

int32_t GetSampleCount() {
  auto lock = LockSampleStore();
  return static_cast<int32_t>(State().Slots.size());
}

int32_t GetSampleCapacity() {
  auto lock = LockSampleStore();
  return State().Capacity;
}

}  // namespace tavrik::sample
