/*
 * Manages the slots of the engine's channel table: turning a handle back into its slot, choosing a
 * slot for a new voice by priority, and building 2D and 3D voices in it. CreateVoice2D and
 * CreateVoice3D pass through BuildOrRelease to a builder. The builder claims a slot with TakeSlot,
 * which looks up the sample, calls ChooseSlot, writes a fresh record and calls NextHandle. It then
 * creates the device buffer, does the first fill and applies the start settings. Any failure after
 * a slot is claimed gives the slot back through Fail or the catch in BuildOrRelease.
 */
#include "engine/channel_table.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/max_distance.h"
#include "engine/voice.h"
#include "engine/volume_curve.h"
#include "sample/sample_store.h"

namespace tavrik::engine {

using namespace tavrik::platform;

// Bits 8 and up of the handle must equal the slot's 8-bit generation. Handle 0x0305 names slot 5
// at generation 3. Once a new voice in slot 5 raises the generation to 4, that handle yields -1. A
// handle with bits above 15 set, such as 0x10305, never matches.
int32_t FindChannel(const Engine& engine, uint32_t handle) {
  const uint32_t slot = handle & 0xFF;
  if (slot >= engine.channels.size()) return -1;
  const Channel& channel = engine.channels[slot];
  if (channel.generation != (handle >> 8) || channel.IsFree()) return -1;
  return static_cast<int32_t>(slot);
}

// lowest starts at the requested priority, so a slot busy at a higher priority is never taken. The
// test uses >=, so among equals the later slot wins. Example: a request at priority 5 over busy
// slots of priorities 3, 7 and 3 picks slot 2.
int32_t ChooseSlot(Engine& engine, int32_t priority) {
  int32_t lowest = priority;
  int32_t candidate = -1;
  int32_t ended = -1;
  for (int32_t slot = 0; slot < engine.ChannelCount(); ++slot) {
    const Channel& channel = engine.channels[static_cast<size_t>(slot)];
    if (channel.IsFree()) return slot;
    // Only the first stopped slot is remembered; it beats the priority candidate below.
    if (ended < 0 && channel.State() == status::kStopped) ended = slot;
    if (lowest >= channel.priority) {
      lowest = channel.priority;
      candidate = slot;
    }
  }
  // A stopped voice only waits for the update pass to give its slot back:
  // taking it ends nothing that plays, whereas a steal would, and a voice of
  // any priority may have it.
  if (ended >= 0) candidate = ended;
  // A free slot returns above with nothing to release; a taken busy slot has its old voice
  // released here, before the caller writes the new record.
  if (candidate >= 0) VoiceRelease(engine, candidate);
  return candidate;
}

// generation is 8 bits wide and wraps from 255 to 0. For slot 0 that would give handle 0, so it
// moves on to 1 and the handle is 0x100. For any other slot, generation 0 still gives a nonzero
// handle equal to the slot.
uint32_t NextHandle(Engine& engine, int32_t slot) {
  Channel& channel = engine.channels[static_cast<size_t>(slot)];
  ++channel.generation;
  // Slot 0 at generation 0 would be the handle 0, which callers read as a
  // failure: that generation is stepped over.
  if (slot == 0 && channel.generation == 0) ++channel.generation;
  return static_cast<uint32_t>(slot) | (uint32_t{channel.generation} << 8);
}

namespace {

// Steps shared by both kinds: the sound, the slot, and a fresh record.
CreateFailure TakeSlot(Engine& engine, const VoiceRequest& request, uint32_t kind, int32_t& slot,
                       uint32_t& handle) {
  // slot stays -1 on this early return, so Fail releases nothing.
  std::shared_ptr<source::SoundObject> sound = sample::Find(request.sample);
  if (!sound || sound->GetFormat() == nullptr) return CreateFailure::SampleBad;
  slot = ChooseSlot(engine, request.priority);
  if (slot < 0) return CreateFailure::NoFreeChannel;

  Channel& channel = engine.channels[static_cast<size_t>(slot)];
  const uint8_t generation = channel.generation;
  // The whole record is replaced so that no field of the previous voice carries over. The
  // generation is saved and put back, so handles to the old voice stop matching.
  channel = Channel{};
  channel.generation = generation;
  handle = NextHandle(engine, slot);
  channel.handle = handle;
  // Only bit 0 of loop counts: a loop of 2 gives a sound that does not repeat.
  channel.status = kind | ((request.loop & 1) ? status::kLoop : 0);
  channel.channelGroupId = request.channelGroupId;
  channel.sample = request.sample;
  channel.lengthFrames = sound->GetLength();
  // The range starts as the whole sound.
  channel.rangeEndFrames = channel.lengthFrames;
  channel.sourceRateHz = static_cast<int32_t>(sound->GetFormat()->nSamplesPerSec);
  // Plays pass the caller's priority unchecked; it is kept as given, so that
  // later slot choices weigh it as this one did.
  channel.priority = request.priority;
  channel.sound = std::move(sound);
  channel.SetState(status::kPrepared);
  return CreateFailure::None;
}

// Volume, frequency, pan (2D) and start, in that order.
bool ApplyStartSettings(Engine& engine, int32_t slot, const VoiceRequest& request, bool withPan) {
  if (!VoiceSetVolume(engine, slot, VolumeToDevice(request.volumePercent))) return false;
  if (request.frequencyHz != 0 && !VoiceSetFrequency(engine, slot, request.frequencyHz)) return false;
  if (withPan && !VoiceSetPan(engine, slot, request.pan)) return false;
  if (request.start != 0 && !VoiceStart(engine, slot)) return false;
  return true;
}

// slot is -1 when no slot was claimed; otherwise the half-made voice is released. The handle
// reported is always 0.
CreateResult Fail(Engine& engine, int32_t slot, CreateFailure failure) {
  if (slot >= 0) VoiceRelease(engine, slot);
  return {0, failure};
}

// slot is an out-parameter so that BuildOrRelease can release the slot if anything below throws.
CreateResult BuildVoice2D(Engine& engine, const VoiceRequest& request, int32_t& slot) {
  uint32_t handle = 0;
  if (CreateFailure f = TakeSlot(engine, request, status::kKind2D, slot, handle); f != CreateFailure::None) {
    return Fail(engine, slot, f);
  }
  Channel& channel = engine.channels[static_cast<size_t>(slot)];
  if (!CreateBuffer2D(engine, slot, *channel.sound->GetFormat(), channel.lengthFrames, engine.bufferSizeMilliseconds,
                      engine.useHardware2D)) {
    return Fail(engine, slot, CreateFailure::CreateChannel);
  }
  // The first fill comes before ApplyStartSettings, whose last step may start the voice.
  if (!VoiceRefill(engine, slot, 0)) return Fail(engine, slot, CreateFailure::SetChannelParam);
  if (!ApplyStartSettings(engine, slot, request, true)) return Fail(engine, slot, CreateFailure::SetChannelParam);
  return {handle, CreateFailure::None};
}

CreateResult BuildVoice3D(Engine& engine, const VoiceRequest& request, int32_t& slot) {
  // Both checks come before TakeSlot: a request without a position, or a sound beyond its maximum
  // distance, claims no slot and steals no playing voice.
  if (!request.position) return {0, CreateFailure::InvalidParam};
  if (BeyondMaxDistance(engine.listenerParameters.vPosition, *request.position, request.maxDistance)) {
    return {0, CreateFailure::CreateChannel};
  }

  uint32_t handle = 0;
  if (CreateFailure f = TakeSlot(engine, request, status::kKind3D, slot, handle); f != CreateFailure::None) {
    return Fail(engine, slot, f);
  }
  Channel& channel = engine.channels[static_cast<size_t>(slot)];
  if (!CreateBuffer3D(engine, slot, *channel.sound->GetFormat(), channel.lengthFrames, engine.bufferSizeMilliseconds,
                      engine.useAlgorithm, engine.eaxLevel, engine.useHardware3D)) {
    return Fail(engine, slot, CreateFailure::CreateChannel);
  }
  Voice3DChange change;
  change.position = request.position;
  change.velocity = request.velocity;
  change.minDistance = request.minDistance;
  change.maxDistance = request.maxDistance;
  // The 3D position, velocity and distances go to the device before the first fill and the start
  // settings.
  if (!VoiceSet3D(engine, slot, change, static_cast<uint32_t>(engine.listenerMode))) {
    return Fail(engine, slot, CreateFailure::SetChannelParam);
  }
  if (!VoiceRefill(engine, slot, 0)) return Fail(engine, slot, CreateFailure::SetChannelParam);
  // withPan is false: the request's pan is not applied to a 3D voice.
  if (!ApplyStartSettings(engine, slot, request, false)) return Fail(engine, slot, CreateFailure::SetChannelParam);
  return {handle, CreateFailure::None};
}

// A voice whose making throws (memory ran out in the device's buffer, say)
// gives its slot back before the failure travels on: no half-made voice stays
// in the table.
template <typename Build>
CreateResult BuildOrRelease(Engine& engine, const VoiceRequest& request, Build build) {
  // Starts at -1, so a throw before ChooseSlot returns a slot releases nothing.
  int32_t slot = -1;
  try {
    return build(engine, request, slot);
  } catch (...) {
    if (slot >= 0) VoiceRelease(engine, slot);
    throw;
  }
}

}  // namespace

CreateResult CreateVoice2D(Engine& engine, const VoiceRequest& request) {
  return BuildOrRelease(engine, request, BuildVoice2D);
}

CreateResult CreateVoice3D(Engine& engine, const VoiceRequest& request) {
  return BuildOrRelease(engine, request, BuildVoice3D);
}

// Stopped and free slots are not counted. Any voice without the 3D bit is counted as 2D.
VoiceCounts CountVoices(const Engine& engine) {
  VoiceCounts counts;
  for (const Channel& channel : engine.channels) {
    const bool is3D = channel.Is3D();
    switch (channel.State()) {
      case status::kPlaying: ++(is3D ? counts.playing3D : counts.playing2D); break;
      case status::kPaused: ++(is3D ? counts.paused3D : counts.paused2D); break;
      case status::kPrepared: ++(is3D ? counts.prepared3D : counts.prepared2D); break;
      default: break;
    }
  }
  return counts;
}

}  // namespace tavrik::engine
