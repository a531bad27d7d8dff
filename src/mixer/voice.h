// One secondary buffer as the mixer sees it: its sound data, the parameters
// the engine sets through the buffer (guarded by the device lock) and the
// state only the render thread touches.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "device_records/device_types.h"
#include "device_records/zoomfx_box.h"
#include "dsp/catmull_rom.h"
#include "hrtf/hrtf_data.h"
#include "mixer/eax_properties.h"
#include "mixer/ramped_value.h"

namespace tavrik::platform {

// The gains of a voice's two output sides, ramped together, so a changed
// volume, pan or 3D placement is heard without zipper noise.
struct GainRamp {
  RampedValue side[2];
};

// Render-thread ramps of a voice on the EAX paths: the low side of its
// direct path (stereo) and its room send (full side, low side).
struct VoiceEaxMix {
  GainRamp lowRamp;
  GainRamp sendRamp;
};

// What the engine controls; read and written only under the device lock.
struct VoiceControl {
  bool playing = false;
  bool looping = false;
  // Set when the voice starts from stopped: its gains jump to their targets
  // instead of ramping from whatever they were when it last played.
  bool restarted = false;
  uint64_t positionFixed = 0;
  // Bumped by every command that changes whether or how the voice plays
  // (Play, Stop, SetCurrentPosition), so the render thread stops a one-shot
  // voice it saw end only when no such command came after its snapshot.
  // Volume, pan, frequency and 3D settings have paramVersion instead.
  uint32_t commandGeneration = 0;
  // Bumped whenever the engine moves the cursor or starts the voice, so the
  // render thread does not write back a position computed before that.
  uint32_t cursorGeneration = 0;
  // While resampling, the interpolator still reads the frame before the
  // position: the play cursor reports that frame, so the engine never
  // rewrites a frame the mixer will read again.
  uint32_t cursorLagFrames = 0;
  int32_t volumeHundredthsDb = 0;
  int32_t pan = 0;
  uint32_t frequencyHz = 0;
  DS3DBUFFER applied3D{};  // what the mixer renders
  DS3DBUFFER pending3D{};  // what the engine last set; equals applied3D unless deferred
  bool hasDeferred3D = false;
  ZoomFxBox zoomFx{};  // applied at once; a change bumps paramVersion
  // Bumped on every change of volume, pan, frequency or applied 3D settings,
  // so the render thread recomputes gains and pitch only when they changed.
  uint32_t paramVersion = 1;
  // The voice's EAX buffer values; a change bumps paramVersion.
  EaxBufferState eax;
};

class SpatialVoiceRenderer;

// Render-thread state: the gains in force and the cached targets.
struct VoiceMixState {
  GainRamp ramp;
  uint32_t paramVersion = 0;
  uint32_t listenerVersion = 0;
  uint64_t stepFixed = kPositionOne;
  bool started = false;
  // A 3D voice on a device whose room is engaged takes the EAX paths.
  bool eaxActive = false;
  VoiceEaxMix eax;
  // Set while the voice is heard through its spatial renderer (HRTF or a
  // ZoomFX box) instead of the pan.
  bool spatialActive = false;
  // Lent by the mixer's renderer stock of this kind; freed with the voice.
  std::unique_ptr<SpatialVoiceRenderer> spatial;
  uint64_t spatialKind = 0;
};

struct Voice {
  WAVEFORMATEX format{};
  uint32_t flags = 0;
  uint32_t sizeInBytes = 0;
  uint32_t frameCount = 0;
  std::unique_ptr<uint8_t[]> data;
  // Held by the render thread while it mixes the voice, and by Unlock while
  // it copies a region written during play into data: a pass never reads
  // half of a refill.
  std::mutex dataMutex;
  bool is3D = false;
  // The HRTF response length of a voice created with 3D algorithm 2 or 3.
  std::optional<HrtfLength> hrtf;

  VoiceControl control;  // device lock
  VoiceMixState mix;     // render thread
};

DS3DBUFFER Default3DBuffer();
DS3DLISTENER DefaultListener();

}  // namespace tavrik::platform
