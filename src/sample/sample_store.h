// The sample store: every loaded sound as a Sample entry with its own default
// play parameters, reached through sample handles (slot index in bits 0-15,
// the slot's Generation in bits 16-23; bits 24-31 are ignored). Entries that
// load the same file name share one SoundObject.
//
// Threading: every operation takes the store lock, a recursive mutex that
// also guards the table of I/O callbacks (source/io_callbacks.h). A load
// holds it only to look up the table and to publish its entry: the file is
// opened, probed and decoded between the two, so loads never hold up plays
// and several loads may run at once. Lock order:
// the engine lock, then the store lock, then the log lock; nothing here takes
// the engine lock or logs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "sample/sample_default.h"
#include "source/sound_object.h"

namespace tavrik::sample {

using SampleHandle = uint32_t;

// The most entries the table holds; slot index 0xFFFF is never issued.
inline constexpr int32_t kMaxSampleCount = 65535;
inline constexpr int32_t kSlotGrowth = 128;
// Members of a group that ChooseFromGroup can pick from, in slot order.
inline constexpr int32_t kMaxGroupMembers = 256;

// Takes the store lock. The setters of the I/O callbacks run under it.
std::unique_lock<std::recursive_mutex> LockSampleStore();

// Step of the library's one-time initialisation: the store's first 128 slots.
// (The lock itself always exists, so nothing can race its creation.)
void InitSampleStore();
// Last step of TAVRIK_Free: unloads everything and frees every entry; the
// next InitSampleStore (or load) starts from an empty table.
void TeardownSampleStore();

// A handle, or 0 when the file cannot be opened or recognised, the table is
// full or memory runs out. memoryFlag goes to the source reader; defaults may
// be null. A handle is never 0.
SampleHandle Load(const char* fileName, int32_t memoryFlag, const SampleDefault* defaults);
void Unload(SampleHandle handle);
void UnloadAll();
// The sound of a valid handle, or null. Voices keep the pointer they get: the
// sound stays readable after the sample is unloaded, until they let it go.
std::shared_ptr<source::SoundObject> Find(SampleHandle handle);
bool GetDefault(SampleHandle handle, SampleDefault& out);
bool SetDefault(SampleHandle handle, const SampleDefault& given);
// A random member (C rand(), never seeded) among the first 256 occupied slots
// whose SampleGroupID is groupId, or 0 when there is none.
SampleHandle ChooseFromGroup(int32_t groupId);

// For tests and diagnostics: entries created so far, and slots allocated.
int32_t GetSampleCount();
int32_t GetSampleCapacity();

}  // namespace tavrik::sample
