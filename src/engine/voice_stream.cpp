// Filling device buffers from a voice's sound, the update thread's view of a
// voice (poll, service, worker), and the play position and range.
#include <algorithm>
#include <cmath>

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

// Writes frameCount frames at out: the sound from the read position, wrapping
// to the range start when looping, silence after the range end otherwise.
bool FillSpan(Channel& channel, uint8_t* out, uint32_t frameCount) {
  const uint32_t bytesPerFrame = channel.BytesPerFrame();
  while (frameCount > 0) {
    const uint32_t available =
        channel.readPositionFrames < channel.rangeEndFrames ? channel.rangeEndFrames - channel.readPositionFrames : 0;
    if (available != 0) {
      const uint32_t n = std::min(available, frameCount);
      const uint32_t bytes = ReadFrames(channel, out, channel.readPositionFrames, n);
      if (bytes == 0) return false;
      // A decoder that falls short leaves no stale bytes behind it.
      const uint32_t wholeFrames = std::min(bytes / bytesPerFrame, n);
      if (wholeFrames < n && WriteSilence(channel, out + wholeFrames * bytesPerFrame, n - wholeFrames) == 0) {
        return false;
      }
      out += static_cast<size_t>(n) * bytesPerFrame;
      channel.readPositionFrames += n;
      frameCount -= n;
    } else if (channel.Has(status::kLoop) && channel.rangeStartFrames < channel.rangeEndFrames) {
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
  if (!channel.Has(status::kStreaming)) channel.fillStartFrames = channel.readPositionFrames;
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
  const int32_t elapsed = static_cast<int32_t>(nowMilliseconds - channel.workerLastCallMilliseconds);
  if (static_cast<int64_t>(elapsed) <= static_cast<int64_t>(channel.workerIntervalMilliseconds)) return;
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
    default: frames = 0; return true;  // prepared: at the buffer's start; stopped: nothing plays
  }
  const uint32_t bytesPerFrame = channel.BytesPerFrame();
  if (bytesPerFrame == 0 || channel.bufferFrames == 0) return false;
  const int64_t cursorFrame = cursorBytes / bytesPerFrame;
  int64_t position;
  if (channel.Has(status::kStreaming)) {
    // The frames between the cursor and the point the next refill writes at
    // are already in the buffer, ahead of what is heard.
    const int64_t bufferFrames = channel.bufferFrames;
    const int64_t writeFrame = channel.lastHalf == 0 ? bufferFrames / 2 : 0;
    const int64_t queued = (writeFrame - cursorFrame + bufferFrames) % bufferFrames;
    position = int64_t{channel.readPositionFrames} - queued;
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
  channel.rangeStartFrames = std::min(a, b);
  channel.rangeEndFrames = std::max(a, b);
  if (channel.readPositionFrames <= channel.rangeStartFrames || channel.readPositionFrames >= channel.rangeEndFrames) {
    return VoiceSetPlayPosition(engine, slot, 0);
  }
  return true;
}

}  // namespace tavrik::engine
