// Filling device buffers from a voice's sound, the update thread's view of a
// voice (poll, service, worker), and the play position and range.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/max_distance.h"
#include "engine/voice.h"

namespace tavrik::engine {

using namespace tavrik::platform;

namespace {

Channel& At(Engine& engine, int32_t slot) { return engine.channels[static_cast<size_t>(slot)]; }

uint32_t ReadFrames(Channel& channel, uint8_t* out, uint32_t firstFrame, uint32_t frameCount) {
  return channel.Is3D() ? channel.sound->ReadMono(out, firstFrame, frameCount)
                        : channel.sound->ReadStereo(out, firstFrame, frameCount);
}

uint32_t WriteSilence(Channel& channel, uint8_t* out, uint32_t frameCount) {
  return channel.Is3D() ? channel.sound->SilenceMono(out, frameCount)
                        : channel.sound->SilenceStereo(out, frameCount);
}

// Reads frameCount frames from firstFrame on; a decoder that falls short
// leaves no stale bytes behind it.
bool ReadWhole(Channel& channel, uint8_t* out, uint32_t firstFrame, uint32_t frameCount) {
  const uint32_t bytesPerFrame = channel.BytesPerFrame();
  const uint32_t bytes = ReadFrames(channel, out, firstFrame, frameCount);
  if (bytes == 0) return false;
  const uint32_t wholeFrames = std::min(bytes / bytesPerFrame, frameCount);
  return wholeFrames == frameCount ||
         WriteSilence(channel, out + size_t{wholeFrames} * bytesPerFrame, frameCount - wholeFrames) != 0;
}

// A looping range that wraps inside one fill would be read again from its
// start at every wrap, each a seek of the decoder (thousands a fill for a
// range of a few frames): it is decoded once, at most a fill's worth, and
// replayed from memory.
bool HoldLoopRange(Channel& channel) {
  LoopRangeFrames& held = channel.loopRange;
  const uint32_t bytesPerFrame = channel.BytesPerFrame();
  if (!held.bytes.empty() && held.startFrames == channel.rangeStartFrames &&
      held.endFrames == channel.rangeEndFrames && held.bytesPerFrame == bytesPerFrame) {
    return true;
  }
  const uint32_t rangeFrames = channel.rangeEndFrames - channel.rangeStartFrames;
  held.bytes.resize(size_t{rangeFrames} * bytesPerFrame);
  if (!ReadWhole(channel, held.bytes.data(), channel.rangeStartFrames, rangeFrames)) {
    held.bytes.clear();
    return false;
  }
  held.startFrames = channel.rangeStartFrames;
  held.endFrames = channel.rangeEndFrames;
  held.bytesPerFrame = bytesPerFrame;
  return true;
}

// Writes frameCount frames at out: the sound from the read position, wrapping
// to the range start when looping, silence after the range end otherwise.
bool FillSpan(Channel& channel, uint8_t* out, uint32_t frameCount) {
  const uint32_t bytesPerFrame = channel.BytesPerFrame();
  const bool looping = channel.Has(status::kLoop) && channel.rangeStartFrames < channel.rangeEndFrames;
  const bool replay = looping && channel.rangeEndFrames - channel.rangeStartFrames < frameCount &&
                      channel.readPositionFrames >= channel.rangeStartFrames;
  if (replay && !HoldLoopRange(channel)) return false;
  while (frameCount > 0) {
    const uint32_t available =
        channel.readPositionFrames < channel.rangeEndFrames ? channel.rangeEndFrames - channel.readPositionFrames : 0;
    if (available != 0) {
      const uint32_t n = std::min(available, frameCount);
      if (replay) {
        const size_t heldOffset = size_t{channel.readPositionFrames - channel.rangeStartFrames} * bytesPerFrame;
        std::memcpy(out, channel.loopRange.bytes.data() + heldOffset, size_t{n} * bytesPerFrame);
      } else if (!ReadWhole(channel, out, channel.readPositionFrames, n)) {
        return false;
      }
      out += static_cast<size_t>(n) * bytesPerFrame;
      channel.readPositionFrames += n;
      frameCount -= n;
    } else if (looping) {
      channel.readPositionFrames = channel.rangeStartFrames;
    } else {
      return WriteSilence(channel, out, frameCount) != 0;
    }
  }
  return true;
}

}  // namespace

bool VoiceRefill(Engine& engine, int32_t slot, uint32_t half) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer || !channel.sound || channel.BytesPerFrame() == 0) return false;
  // A read position moved past the range end (a play position beyond the
  // length) is at the end too: else the voice would play silence for ever.
  if (channel.readPositionFrames >= channel.rangeEndFrames && !channel.Has(status::kLoop)) {
    if (channel.endMark) {
      VoiceStop(engine, slot);
      return true;
    }
    channel.endMark = true;
  }

  uint32_t offsetBytes = 0;
  uint32_t spanBytes = channel.bufferBytes;
  if (channel.Has(status::kStreaming)) {
    spanBytes = channel.bufferBytes / 2;
    offsetBytes = half != 0 ? spanBytes : 0;
  }
  void* region = nullptr;
  uint32_t regionBytes = 0;
  if (!Succeeded(channel.buffer->Lock(offsetBytes, spanBytes, &region, &regionBytes)) || region == nullptr) {
    return false;
  }
  const uint32_t frames = std::min(spanBytes, regionBytes) / channel.BytesPerFrame();
  if (channel.Has(status::kStreaming)) {
    channel.halfStartFrames[half != 0 ? 1 : 0] = channel.readPositionFrames;
  } else {
    channel.fillStartFrames = channel.readPositionFrames;
  }
  const bool filled = FillSpan(channel, static_cast<uint8_t*>(region), frames);
  const bool unlocked = Succeeded(channel.buffer->Unlock(region, regionBytes));
  return filled && unlocked;
}

bool VoicePoll(Engine& engine, int32_t slot) {
  Channel& channel = At(engine, slot);
  channel.status &= ~(status::kPollFailed | status::kPollScratch | status::kPollSucceeded);
  if (!channel.buffer) {
    channel.status |= status::kPollFailed;
    return false;
  }
  uint32_t deviceStatus = 0;
  if (!Succeeded(channel.buffer->GetStatus(&deviceStatus))) {
    channel.status |= status::kPollFailed;
    return false;
  }
  if (deviceStatus & DSBSTATUS_BUFFERLOST) {
    // A buffer that cannot be restored yet is tried again on the next pass;
    // waiting here would hold every caller on the engine lock.
    if (!Succeeded(channel.buffer->Restore())) return true;
    if (!Succeeded(channel.buffer->GetStatus(&deviceStatus)) || (deviceStatus & DSBSTATUS_BUFFERLOST)) {
      return true;
    }
  }
  channel.status |= status::kPollSucceeded;
  const uint32_t state = channel.State();
  if (state == status::kPaused || state == status::kPrepared) return true;
  channel.SetState((deviceStatus & DSBSTATUS_PLAYING) ? status::kPlaying : status::kStopped);
  return true;
}

bool VoiceService(Engine& engine, int32_t slot, const DsVector& listenerPosition) {
  if (!VoicePoll(engine, slot)) return false;
  Channel& channel = At(engine, slot);
  if (channel.State() == status::kStopped) {
    VoiceRelease(engine, slot);
    return true;
  }
  bool result = true;
  if (channel.Has(status::kPollSucceeded) && channel.Has(status::kStreaming) &&
      channel.State() == status::kPlaying) {
    uint32_t play = 0, write = 0;
    if (!Succeeded(channel.buffer->GetCurrentPosition(&play, &write))) {
      result = false;
    } else {
      // The half the cursor is in plays now; the other one is refilled.
      const uint32_t next = play <= channel.bufferBytes / 2 ? 1 : 0;
      if (next != channel.lastHalf) {
        channel.lastHalf = next;
        result = VoiceRefill(engine, slot, next);
      }
    }
  }
  if (channel.buffer3D && channel.buffer) {
    const DS3DBUFFER& p = channel.settings.parameters3D;
    (void)channel.buffer->SetVolume(BeyondMaxDistance(listenerPosition, p.vPosition, p.flMaxDistance)
                                        ? DSBVOLUME_MIN
                                        : channel.settings.volumeHundredthsDb);
  }
  return result;
}

void VoiceRunWorker(Engine& engine, int32_t slot, uint32_t nowMilliseconds) {
  Channel& channel = At(engine, slot);
  // The clock is cut to 32 bits and wraps every 49.7 days: only the unsigned
  // difference stays right across the wrap.
  const uint32_t elapsed = nowMilliseconds - channel.workerLastCallMilliseconds;
  if (elapsed <= channel.workerIntervalMilliseconds) return;
  channel.workerLastCallMilliseconds = nowMilliseconds;
  if (channel.worker == nullptr) return;
  const uint8_t generation = channel.generation;
  const int32_t keep = channel.worker(static_cast<int32_t>(channel.handle), channel.workerUser);
  // The worker may have called exports that ended this voice and started
  // another in the same slot, or closed the engine: only the voice it was
  // called for is ended.
  if (keep != 0 || static_cast<size_t>(slot) >= engine.channels.size()) return;
  Channel& after = At(engine, slot);
  if (after.generation == generation && !after.IsFree()) VoiceRelease(engine, slot);
}

bool VoiceSetPlayPosition(Engine& engine, int32_t slot, uint32_t frames) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer) return false;
  const uint32_t state = channel.State();
  if (state == status::kPlaying) {
    if (!Succeeded(channel.buffer->Stop()) || !Succeeded(channel.buffer->SetCurrentPosition(0))) return false;
  } else if (state == status::kPaused) {
    channel.pauseCursorBytes = 0;
  }
  channel.readPositionFrames =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{channel.rangeStartFrames} + frames, UINT32_MAX));
  // The end has not been written from the new position yet.
  channel.endMark = false;
  const bool refilled = VoiceRefill(engine, slot, 0);
  channel.lastHalf = 0;
  if (!refilled) return false;
  if (channel.State() == status::kPlaying &&
      !Succeeded(channel.buffer->Play(channel.Has(status::kDeviceLooping) ? DSBPLAY_LOOPING : 0))) {
    return false;
  }
  return true;
}

bool VoiceGetPlayPosition(Engine& engine, int32_t slot, uint32_t& frames) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer) {
    frames = channel.savedPositionFrames;
    return true;
  }
  uint32_t cursorBytes = 0;
  switch (channel.State()) {
    case status::kPlaying: {
      uint32_t write = 0;
      if (!Succeeded(channel.buffer->GetCurrentPosition(&cursorBytes, &write))) return false;
      break;
    }
    case status::kPaused: cursorBytes = channel.pauseCursorBytes; break;
    case status::kPrepared: break;  // starts from the buffer's first byte, where a moved position was written
    default: frames = 0; return true;  // stopped: nothing plays
  }
  const uint32_t bytesPerFrame = channel.BytesPerFrame();
  if (bytesPerFrame == 0 || channel.bufferFrames == 0) return false;
  const int64_t cursorFrame = cursorBytes / bytesPerFrame;
  int64_t position;
  if (channel.Has(status::kStreaming)) {
    const int64_t halfFrames = channel.bufferFrames / 2;
    const size_t half = cursorFrame < halfFrames ? 0 : 1;
    position = int64_t{channel.halfStartFrames[half]} + cursorFrame - static_cast<int64_t>(half) * halfFrames;
  } else {
    position = int64_t{channel.fillStartFrames} + cursorFrame;
  }
  // Back into the play range: a looping voice wraps, one that has run out is
  // at its end.
  const int64_t rangeStart = channel.rangeStartFrames;
  const int64_t rangeEnd = channel.rangeEndFrames;
  const int64_t rangeFrames = rangeEnd - rangeStart;
  if (channel.Has(status::kLoop) && rangeFrames > 0) {
    if (position < rangeStart || position >= rangeEnd) {
      position = rangeStart + ((position - rangeStart) % rangeFrames + rangeFrames) % rangeFrames;
    }
  } else if (position > rangeEnd) {
    position = rangeEnd;
  }
  frames = static_cast<uint32_t>(std::max<int64_t>(position, 0));
  return true;
}

bool VoiceSetFragment(Engine& engine, int32_t slot, uint32_t a, uint32_t b) {
  Channel& channel = At(engine, slot);
  if (!channel.buffer) return false;
  a = std::min(a, channel.lengthFrames);
  b = std::min(b, channel.lengthFrames);
  if (a == b) return false;
  // A looping static buffer is written whole from the position it was at
  // (the range start when that lies outside the new range).
  const bool staticLoop = !channel.Has(status::kStreaming) && channel.Has(status::kLoop);
  uint32_t heard = 0;
  if (staticLoop && !VoiceGetPlayPosition(engine, slot, heard)) return false;
  channel.rangeStartFrames = std::min(a, b);
  channel.rangeEndFrames = std::max(a, b);
  if (staticLoop) {
    const uint32_t from =
        heard >= channel.rangeStartFrames && heard < channel.rangeEndFrames ? heard - channel.rangeStartFrames : 0;
    if (channel.bufferFrames == channel.rangeEndFrames - channel.rangeStartFrames) {
      return VoiceSetPlayPosition(engine, slot, from);
    }
    return VoiceFitStaticBuffer(engine, slot, from);
  }
  if (channel.readPositionFrames <= channel.rangeStartFrames || channel.readPositionFrames >= channel.rangeEndFrames) {
    return VoiceSetPlayPosition(engine, slot, 0);
  }
  return true;
}

}  // namespace tavrik::engine
