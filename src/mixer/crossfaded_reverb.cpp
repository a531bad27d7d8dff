#include "mixer/crossfaded_reverb.h"

#include <algorithm>

namespace tavrik::platform {
namespace {

constexpr double kCrossfadeSeconds = 0.05;
// Room at this level or below is silence (millibels).
constexpr int32_t kRoomOff = -10000;

}  // namespace

CrossfadedReverb::CrossfadedReverb(uint32_t maxFrames)
    : outgoing_(2 * maxFrames), incoming_(2 * maxFrames), rampedSend_(maxFrames) {}

void CrossfadedReverb::Configure(const EaxListener3& room, uint32_t rateHz, uint32_t rampFrames) {
  if (rateHz != rateHz_) {
    // A new rate starts the room afresh: the old tail is not heard at it.
    fading_ = false;
    hasPending_ = false;
    for (ListenerReverb& reverb : reverbs_) reverb.Configure(room, rateHz, 0);
    rateHz_ = rateHz;
    room_ = room;
    return;
  }
  if (fading_) {
    pending_ = room;
    pendingRampFrames_ = rampFrames;
    hasPending_ = true;
    return;
  }
  Apply(room, rampFrames);
}

void CrossfadedReverb::Apply(const EaxListener3& room, uint32_t rampFrames) {
  ListenerReverb& active = reverbs_[active_];
  if (active.Idle()) {
    // Nothing rings: the new levels ramp in from silence.
    active.Configure(room, rateHz_, rampFrames);
    room_ = room;
  } else if (room.room <= kRoomOff) {
    // The tail rings on with the values it had and fades out over its decay.
    const double seconds = std::clamp(static_cast<double>(room_.decayTime), kCrossfadeSeconds, 2.0);
    active.FadeOut(std::max<uint32_t>(1, static_cast<uint32_t>(seconds * rateHz_)));
  } else {
    // The new room starts from silence, its input fading in: a ringing state
    // carried over to new delay lengths would jump where each line's read
    // crosses the change, and the jump would circulate with the tail.
    ListenerReverb& incoming = reverbs_[1 - active_];
    incoming.Clear();
    incoming.Configure(room, rateHz_, 0);
    fadeFrames_ = std::max<uint32_t>(1, static_cast<uint32_t>(kCrossfadeSeconds * rateHz_));
    fadeDone_ = 0;
    fading_ = true;
    room_ = room;
  }
}

void CrossfadedReverb::Process(const float* send, uint32_t frameCount, float* mix) {
  if (!fading_) {
    reverbs_[active_].Process(send, frameCount, mix);
    return;
  }
  frameCount = std::min<uint32_t>(frameCount, static_cast<uint32_t>(outgoing_.size() / 2));
  std::fill(outgoing_.begin(), outgoing_.begin() + 2 * frameCount, 0.0f);
  std::fill(incoming_.begin(), incoming_.begin() + 2 * frameCount, 0.0f);
  reverbs_[active_].Process(send, frameCount, outgoing_.data());
  const float step = 1.0f / static_cast<float>(fadeFrames_);
  for (uint32_t i = 0; i < frameCount; ++i) {
    rampedSend_[i] = send[i] * std::min(1.0f, static_cast<float>(fadeDone_ + i + 1) * step);
  }
  reverbs_[1 - active_].Process(rampedSend_.data(), frameCount, incoming_.data());
  for (uint32_t i = 0; i < frameCount; ++i) {
    const float share = std::min(1.0f, static_cast<float>(fadeDone_ + i + 1) * step);
    for (uint32_t c = 0; c < 2; ++c) {
      mix[2 * i + c] += outgoing_[2 * i + c] + share * (incoming_[2 * i + c] - outgoing_[2 * i + c]);
    }
  }
  fadeDone_ += frameCount;
  if (fadeDone_ < fadeFrames_) return;
  fading_ = false;
  active_ = 1 - active_;
  if (hasPending_) {
    hasPending_ = false;
    Apply(pending_, pendingRampFrames_);
  }
}

}  // namespace tavrik::platform
