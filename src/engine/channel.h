// One slot of the channel table: the voice that plays one sound on one device
// buffer, its status word and its settings. Every field is guarded by the
// engine lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/voice_control.h"
#include "platform/sound_device.h"
#include "source/sound_object.h"

namespace tavrik::engine {

// Status word bits.
namespace status {
inline constexpr uint32_t kStateMask = 0x7;
inline constexpr uint32_t kFree = 0;
inline constexpr uint32_t kPlaying = 1;
inline constexpr uint32_t kStopped = 2;
inline constexpr uint32_t kPaused = 3;
inline constexpr uint32_t kPrepared = 4;
inline constexpr uint32_t kPollFailed = 1u << 3;   // the last poll failed or found no buffer
inline constexpr uint32_t kPollScratch = 3u << 4;  // cleared by every poll, no other use
inline constexpr uint32_t kKind3D = 1u << 6;
inline constexpr uint32_t kKind2D = 1u << 7;
inline constexpr uint32_t kLoop = 1u << 8;           // the sound repeats
inline constexpr uint32_t kDeviceLooping = 1u << 9;  // the buffer plays with the looping flag
inline constexpr uint32_t kStreaming = 1u << 10;     // a double buffer refilled by halves
inline constexpr uint32_t kPollSucceeded = 1u << 11;
}  // namespace status

// The EAX and ZoomFX settings a voice was given; kept in memory across a
// rebuild, given meaning by the environment exports.
struct EnvironmentState {
  std::array<uint8_t, 124> bytes{};
};

// The part of a voice that a rebuild saves and puts back as one block.
struct VoiceSettings {
  platform::DS3DBUFFER parameters3D{};  // all zeros for a 2D voice
  // The last record the device took: parameters3D may hold a value it
  // refused, which a rebuild could not apply either.
  platform::DS3DBUFFER accepted3D{};
  EnvironmentState environment;
  int32_t volumeHundredthsDb = 0;  // last volume the device took
  int32_t pan = 50;                // last pan the device took, 0..100 (2D)
  int32_t frequencyHz = 0;         // last frequency the device took
};

// The frames of a short looping range, decoded once in the buffer's format,
// so that replaying it costs no decoding and no seek of the decoder.
struct LoopRangeFrames {
  std::vector<uint8_t> bytes;  // empty: nothing held
  uint32_t startFrames = 0;
  uint32_t endFrames = 0;
  uint32_t bytesPerFrame = 0;
};

struct Channel {
  uint8_t generation = 0;  // counts voices created in this slot; survives clearing
  std::shared_ptr<platform::SoundBuffer> buffer;
  std::shared_ptr<platform::PropertySet> bufferPropertySet;  // 3D voices only
  std::shared_ptr<platform::Buffer3D> buffer3D;              // 3D voices only
  std::shared_ptr<platform::PropertySet> propertySet3D;      // 3D voices, with EAX only
  uint32_t bufferFrames = 0;
  uint32_t bufferBytes = 0;
  int32_t sourceRateHz = 0;
  uint32_t lastHalf = 0;  // half of a streaming buffer most recently filled
  bool endMark = false;   // the sound's end has been written once
  uint32_t rangeStartFrames = 0;
  uint32_t rangeEndFrames = 0;
  uint32_t readPositionFrames = 0;  // next frame of the sound to write into the buffer
  uint32_t lengthFrames = 0;
  uint32_t pauseCursorBytes = 0;
  // The sound frame a static buffer's first byte holds (its last fill began
  // there).
  uint32_t fillStartFrames = 0;
  // The sound frame each half of a streaming buffer starts with (its last
  // fill began there): what is heard follows from the half the cursor is in,
  // whatever was written after the sound's end.
  std::array<uint32_t, 2> halfStartFrames{};
  // The position a voice had when a rebuild took its buffer away; what it
  // reports while it has none.
  uint32_t savedPositionFrames = 0;
  uint32_t handle = 0;  // 0 once stopped
  int32_t channelGroupId = 0;
  int32_t priority = 0;
  uint32_t status = 0;
  uint32_t sample = 0;
  // The voice's own reference: unloading the sample while it plays is safe.
  std::shared_ptr<source::SoundObject> sound;
  VoiceSettings settings;
  uint32_t workerIntervalMilliseconds = 0;
  uint32_t workerLastCallMilliseconds = 0;
  ChannelWorkerProc worker = nullptr;
  int32_t workerUser = 0;
  LoopRangeFrames loopRange;

  uint32_t State() const { return status & status::kStateMask; }
  void SetState(uint32_t state) { status = (status & ~status::kStateMask) | state; }
  bool IsFree() const { return State() == status::kFree; }
  bool Is3D() const { return (status & status::kKind3D) != 0; }
  bool Is2D() const { return (status & status::kKind2D) != 0; }
  bool Has(uint32_t bit) const { return (status & bit) != 0; }
  void Set(uint32_t bit, bool on) { status = on ? (status | bit) : (status & ~bit); }
  uint32_t BytesPerFrame() const { return bufferFrames == 0 ? 0 : bufferBytes / bufferFrames; }
};

}  // namespace tavrik::engine
