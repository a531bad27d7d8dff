#include "mixer/listener_reverb.h"

#include <algorithm>
#include <cmath>

namespace tavrik::platform {
namespace {

// Reference room for the lengths below: the generic environment's size.
constexpr float kReferenceSizeMetres = 7.5f;
// Line lengths of the late reverb in a 7.5 m room, milliseconds: spread over
// about an octave and mutually prime once in frames.
constexpr std::array<float, ListenerReverb::kLines> kLineMilliseconds{29.3f, 32.9f, 37.1f, 41.3f,
                                                                      45.9f, 50.9f, 55.3f, 61.1f};
// Early reflection taps after ReflectionsDelay in a 7.5 m room, milliseconds;
// the first falls on ReflectionsDelay itself.
constexpr std::array<float, ListenerReverb::kTaps> kTapMilliseconds{0.0f, 2.3f, 4.1f, 6.7f, 9.2f, 11.9f, 15.3f, 18.8f};
// Signs of each tap and each line in the two output channels, so left and
// right are uncorrelated.
constexpr std::array<float, 8> kLeftSigns{1, -1, 1, 1, -1, 1, -1, -1};
constexpr std::array<float, 8> kRightSigns{1, 1, -1, 1, -1, -1, 1, -1};
constexpr std::array<float, ListenerReverb::kDiffusers> kDiffuserMilliseconds{1.7f, 2.9f, 4.3f, 6.1f};
// Each line takes the diffused input this much later than the one before,
// milliseconds, so the lines start out uncorrelated.
constexpr float kInjectionStepMilliseconds = 0.23f;
constexpr float kLongestSizeScale = 100.0f / kReferenceSizeMetres;

uint32_t Frames(double seconds, uint32_t rateHz) {
  return static_cast<uint32_t>(std::max(0.0, std::lround(seconds * rateHz) + 0.0));
}

// Energy-preserving placement of an uncorrelated stereo pair: direction's
// sideways share, weighted by its length (0: all around).
void PanGains(const DsVector& pan, float* left, float* right) {
  const double length = std::sqrt(double{pan.x} * pan.x + double{pan.y} * pan.y + double{pan.z} * pan.z);
  double lateral = 0.0;
  if (length > 0.0) lateral = std::clamp(pan.x / length, -1.0, 1.0) * std::min(length, 1.0);
  *left = static_cast<float>(std::sqrt(1.0 - lateral));
  *right = static_cast<float>(std::sqrt(1.0 + lateral));
}

// 8-point Walsh-Hadamard transform scaled to be orthogonal.
inline void Hadamard8(float* v) {
  for (int span = 1; span < 8; span <<= 1) {
    for (int i = 0; i < 8; i += 2 * span) {
      for (int j = i; j < i + span; ++j) {
        const float a = v[j];
        const float b = v[j + span];
        v[j] = a + b;
        v[j + span] = a - b;
      }
    }
  }
  constexpr float kScale = 0.35355339059f;  // 1/√8
  for (int i = 0; i < 8; ++i) v[i] *= kScale;
}

}  // namespace

void ListenerReverb::Ring::Allocate(uint32_t minimumFrames) {
  uint32_t size = 16;
  while (size < minimumFrames) size <<= 1;
  data.assign(size, 0.0f);
  mask = size - 1;
}

void ListenerReverb::Allocate(uint32_t rateHz) {
  rateHz_ = rateHz;
  // Reflections 0.3 s plus reverb 0.1 s plus the widest tap spread.
  input_.Allocate(Frames(0.3 + 0.1 + 4.0 * 0.0188 + 0.01, rateHz));
  echo_.Allocate(Frames(0.26, rateHz));
  for (int i = 0; i < kDiffusers; ++i) diffusers_[i].Allocate(Frames(kDiffuserMilliseconds[i] / 1000.0, rateHz) + 2);
  injection_.Allocate(Frames(kLines * kInjectionStepMilliseconds / 1000.0, rateHz) + 2);
  for (int i = 0; i < kLines; ++i)
    lines_[i].Allocate(Frames(kLineMilliseconds[i] * kLongestSizeScale / 1000.0, rateHz) + kLines + 2);
  modulationLeft_.Allocate(Frames(0.011, rateHz) + 4);
  modulationRight_.Allocate(Frames(0.011, rateHz) + 4);
  for (int i = 0; i < kDiffusers; ++i) diffuserDelay_[i] = std::max(1u, Frames(kDiffuserMilliseconds[i] / 1000.0, rateHz));
  for (int i = 0; i < kLines; ++i) injectionDelay_[i] = Frames(i * kInjectionStepMilliseconds / 1000.0, rateHz);
  Clear();
}

void ListenerReverb::Clear() {
  for (Ring* ring : {&input_, &echo_, &injection_, &modulationLeft_, &modulationRight_})
    std::fill(ring->data.begin(), ring->data.end(), 0.0f);
  for (Ring& ring : diffusers_) std::fill(ring.data.begin(), ring.data.end(), 0.0f);
  for (Ring& ring : lines_) std::fill(ring.data.begin(), ring.data.end(), 0.0f);
  inputHFState_ = inputLFState_ = BiquadState{};
  lineHFState_.fill(BiquadState{});
  lineLFState_.fill(BiquadState{});
  modulationPhase_ = 0.0f;
}

void ListenerReverb::Configure(const EaxListener3& room, uint32_t rateHz, uint32_t rampFrames) {
  if (rateHz != rateHz_) {
    Allocate(rateHz);
    rampFrames = 0;
  }
  const double rate = rateHz;
  const float hfReference = ClampReferenceHz(room.hfReference, static_cast<float>(rate));
  const float lfReference = ClampReferenceHz(room.lfReference, static_cast<float>(rate));

  // Room's own shelves on the way in.
  inputHFSplit_ = HighShelfSplit(hfReference, static_cast<float>(rate));
  inputLFSplit_ = LowShelfSplit(lfReference, static_cast<float>(rate));
  inputHF_ = HighShelfGain(AmplitudeOfMillibels(static_cast<float>(room.roomHF)));
  inputLF_ = LowShelfGain(AmplitudeOfMillibels(static_cast<float>(room.roomLF)));
  inputLFActive_ = room.roomLF != 0;
  const float roomGain = AmplitudeOfMillibels(static_cast<float>(room.room));

  const float sizeScale = room.environmentSize / kReferenceSizeMetres;

  // Early reflections: decaying taps whose energies add up to Reflections.
  const float tapScale = std::clamp(sizeScale, 0.2f, 4.0f);
  const uint32_t reflectionsFrames = Frames(room.reflectionsDelay, rateHz);
  std::array<float, kTaps> weights{};
  float weightEnergy = 0.0f;
  for (int k = 0; k < kTaps; ++k) {
    weights[k] = std::pow(0.87f, static_cast<float>(k));
    weightEnergy += weights[k] * weights[k];
  }
  // Each tap goes to both channels at 1/√2, so its energy is its weight².
  const float tapNorm = 1.0f / std::sqrt(2.0f * weightEnergy);
  for (int k = 0; k < kTaps; ++k) {
    tapDelay_[k] = reflectionsFrames + Frames(kTapMilliseconds[k] * tapScale / 1000.0, rateHz);
    tapLeft_[k] = weights[k] * tapNorm * kLeftSigns[k];
    tapRight_[k] = weights[k] * tapNorm * kRightSigns[k];
  }
  float panLeft, panRight;
  PanGains(room.reflectionsPan, &panLeft, &panRight);
  const float earlyLevel = roomGain * AmplitudeOfMillibels(static_cast<float>(room.reflections));
  earlyLeft_.Retarget(earlyLevel * panLeft, rampFrames);
  earlyRight_.Retarget(earlyLevel * panRight, rampFrames);

  lateDelay_ = reflectionsFrames + Frames(room.reverbDelay, rateHz);

  // Decay times; air absorption may cap the highs' one.
  const double decay = std::clamp(room.decayTime, 0.1f, 100.0f);
  double hfRatio = room.decayHFRatio;
  if ((room.flags & kEaxListenerDecayHFLimit) && room.airAbsorptionHF < 0.0f) {
    // Time for the air to take 60 dB off the highs.
    const double limit = 6000.0 / (-room.airAbsorptionHF * 343.3);
    hfRatio = std::clamp(std::min(hfRatio, limit / decay), 0.1, 2.0);
  }
  const double lfRatio = room.decayLFRatio;

  // Echo: a comb at EchoTime that decays with the room, normalised so it
  // adds no energy of its own.
  echoDelay_ = std::max(1u, Frames(room.echoTime, rateHz));
  const bool echoWasOff = echoFeedback_ == 0.0f;
  echoFeedback_ =
      room.echoDepth * static_cast<float>(std::pow(10.0, -3.0 * echoDelay_ / (rate * decay))) * 0.98f;
  echoInput_ = std::sqrt(1.0f - echoFeedback_ * echoFeedback_);
  // The comb's line is written only while it is on: start it from silence.
  if (echoWasOff && echoFeedback_ > 0.0f) std::fill(echo_.data.begin(), echo_.data.end(), 0.0f);

  diffusion_ = 0.6f * room.environmentDiffusion;

  // The lines: gains for the decay, shelves for the highs and lows.
  loopHFSplit_ = HighShelfSplit(hfReference, static_cast<float>(rate));
  loopLFSplit_ = LowShelfSplit(lfReference, static_cast<float>(rate));
  loopLFActive_ = lfRatio != 1.0;
  const float lineScale = std::clamp(sizeScale, 0.15f, kLongestSizeScale);
  for (int i = 0; i < kLines; ++i) {
    const uint32_t frames = std::max<uint32_t>(Frames(kLineMilliseconds[i] * lineScale / 1000.0, rateHz), 8 + i);
    lineDelay_[i] = std::min<uint32_t>(frames, lines_[i].mask);
    const double seconds = lineDelay_[i] / rate;
    const double mid = std::pow(10.0, -3.0 * seconds / decay);
    const double high = std::pow(10.0, -3.0 * seconds / (decay * hfRatio));
    const double low = std::pow(10.0, -3.0 * seconds / (decay * lfRatio));
    lineGain_[i] = static_cast<float>(mid);
    lineHF_[i] = HighShelfGain(static_cast<float>(high / mid));
    lineLF_[i] = loopLFActive_ ? LowShelfGain(static_cast<float>(low / mid)) : 1.0f;
  }

  // Power gain of line i in one pass at a frequency (its warped ratio to the
  // references).
  constexpr int kBands = 128;
  const double hfWarped = WarpedFrequency(hfReference, rate);
  const double lfWarped = WarpedFrequency(lfReference, rate);
  std::array<double, kBands> bandWarped{};
  for (int band = 0; band < kBands; ++band) bandWarped[band] = WarpedFrequency((band + 0.5) / kBands * 0.5 * rate, rate);
  auto passPower = [&](int i, double warped) {
    double p = double{lineGain_[i]} * lineGain_[i] * HighShelfPower(lineHF_[i], static_cast<float>(warped / hfWarped));
    if (loopLFActive_) p *= LowShelfPower(lineLF_[i], static_cast<float>(warped / lfWarped));
    return p;
  };
  // Highs or lows that decay slower than the middle raise their shelves above
  // 1, and two raised shelves overlapping (or a raised shelf's overshoot at
  // its corner) could make a pass gain more than it loses. No line may keep
  // more than kMostPassPower of its energy at any frequency.
  constexpr double kMostPassPower = 0.97;
  for (int i = 0; i < kLines; ++i) {
    auto peak = [&] {
      double most = 0.0;
      for (double warped : bandWarped) most = std::max(most, passPower(i, warped));
      return most;
    };
    for (int tries = 0; tries < 16 && peak() > kMostPassPower; ++tries) {
      lineHF_[i] = 1.0f + 0.5f * (lineHF_[i] - 1.0f);
      lineLF_[i] = 1.0f + 0.5f * (lineLF_[i] - 1.0f);
    }
    const double most = peak();
    if (most > kMostPassPower) lineGain_[i] *= static_cast<float>(std::sqrt(kMostPassPower / most));
  }

  // Energy the lines write for a white input of unit energy, band by band:
  // each pass keeps the lines' mean power gain of the energy.
  double written = 0.0;
  for (double warped : bandWarped) {
    double meanPower = 0.0;
    for (int i = 0; i < kLines; ++i) meanPower += passPower(i, warped);
    meanPower = std::min(meanPower / kLines, 0.999999);
    written += 1.0 / (1.0 - meanPower);
  }
  written /= kBands;
  // Both outputs read every line at ±c: their energies add to 2·c²·written.
  const float lateLevel = roomGain * AmplitudeOfMillibels(static_cast<float>(room.reverb)) /
                          static_cast<float>(std::sqrt(2.0 * written));
  PanGains(room.reverbPan, &panLeft, &panRight);
  lateLeft_.Retarget(lateLevel * panLeft, rampFrames);
  lateRight_.Retarget(lateLevel * panRight, rampFrames);

  // Modulation: a slow sine on the tail's delay, up to 5 ms and at most a 1%
  // pitch swing.
  const double period = std::clamp(room.modulationTime, 0.04f, 4.0f);
  const bool modulationWasOff = modulationFrames_ == 0.0f;
  modulationFrames_ = static_cast<float>(
      room.modulationDepth * std::min(0.005 * rate, 0.01 * period * rate / (2.0 * M_PI)));
  modulationStep_ = static_cast<float>(2.0 * M_PI / (period * rate));
  if (modulationWasOff && modulationFrames_ > 0.0f) {
    std::fill(modulationLeft_.data.begin(), modulationLeft_.data.end(), 0.0f);
    std::fill(modulationRight_.data.begin(), modulationRight_.data.end(), 0.0f);
  }

  if (earlyLeft_.target == 0.0f && earlyRight_.target == 0.0f && lateLeft_.target == 0.0f &&
      lateRight_.target == 0.0f && earlyLeft_.current == 0.0f && earlyRight_.current == 0.0f &&
      lateLeft_.current == 0.0f && lateRight_.current == 0.0f) {
    // Nothing to hear; Process stays idle.
  } else if (idle_) {
    Clear();
    idle_ = false;
  }
}

void ListenerReverb::FadeOut(uint32_t frameCount) {
  for (RampedValue* level : {&earlyLeft_, &earlyRight_, &lateLeft_, &lateRight_}) level->Retarget(0.0f, frameCount);
}

void ListenerReverb::Process(const float* send, uint32_t frameCount, float* mix) {
  if (idle_) return;
  const float b = 0.35355339059f;  // 1/√8 into each line
  for (uint32_t n = 0; n < frameCount; ++n) {
    float x = send[n];
    const float highSplit = RunBiquad(inputHFSplit_, inputHFState_, x);
    x = highSplit + inputHF_ * (x - highSplit);
    if (inputLFActive_) {
      const float lowSplit = RunBiquad(inputLFSplit_, inputLFState_, x);
      x = inputLF_ * lowSplit + (x - lowSplit);
    }
    const uint32_t p = position_;
    input_.At(p) = x;

    float earlyL = 0.0f, earlyR = 0.0f;
    for (int k = 0; k < kTaps; ++k) {
      const float tap = input_.At(p - tapDelay_[k]);
      earlyL += tapLeft_[k] * tap;
      earlyR += tapRight_[k] * tap;
    }

    float late = input_.At(p - lateDelay_);
    if (echoFeedback_ > 0.0f) {
      late = echoInput_ * late + echoFeedback_ * echo_.At(p - echoDelay_);
      echo_.At(p) = late;
    }
    for (int d = 0; d < kDiffusers; ++d) {
      // Schroeder all-pass: flat in energy, smeared in time.
      const float delayed = diffusers_[d].At(p - diffuserDelay_[d]);
      const float y = delayed - diffusion_ * late;
      diffusers_[d].At(p) = late + diffusion_ * y;
      late = y;
    }
    injection_.At(p) = late;

    float v[kLines];
    for (int i = 0; i < kLines; ++i) {
      float s = lines_[i].At(p - lineDelay_[i]);
      const float low = RunBiquad(loopHFSplit_, lineHFState_[i], s);
      s = low + lineHF_[i] * (s - low);
      if (loopLFActive_) {
        const float lowLF = RunBiquad(loopLFSplit_, lineLFState_[i], s);
        s = lineLF_[i] * lowLF + (s - lowLF);
      }
      v[i] = lineGain_[i] * s;
    }
    Hadamard8(v);
    float lateL = 0.0f, lateR = 0.0f;
    for (int i = 0; i < kLines; ++i) {
      const float w = v[i] + b * injection_.At(p - injectionDelay_[i]);
      lines_[i].At(p) = w;
      lateL += kLeftSigns[i] * w;
      lateR += kRightSigns[i] * w;
    }
    if (modulationFrames_ > 0.0f) {
      modulationLeft_.At(p) = lateL;
      modulationRight_.At(p) = lateR;
      const float delay = modulationFrames_ * (1.0f + std::sin(modulationPhase_));
      modulationPhase_ += modulationStep_;
      if (modulationPhase_ > 6.2831853f) modulationPhase_ -= 6.2831853f;
      const uint32_t whole = static_cast<uint32_t>(delay);
      const float fraction = delay - static_cast<float>(whole);
      lateL = modulationLeft_.At(p - whole) + fraction * (modulationLeft_.At(p - whole - 1) - modulationLeft_.At(p - whole));
      lateR = modulationRight_.At(p - whole) + fraction * (modulationRight_.At(p - whole - 1) - modulationRight_.At(p - whole));
    }
    mix[2 * n] += earlyLeft_.Next() * earlyL + lateLeft_.Next() * lateL;
    mix[2 * n + 1] += earlyRight_.Next() * earlyR + lateRight_.Next() * lateR;
    position_ = p + 1;
  }
  // Room turned off and faded out: clear the tail and rest.
  if (earlyLeft_.current == 0.0f && earlyRight_.current == 0.0f && lateLeft_.current == 0.0f &&
      lateRight_.current == 0.0f && earlyLeft_.framesLeft == 0 && lateLeft_.framesLeft == 0 &&
      earlyRight_.framesLeft == 0 && lateRight_.framesLeft == 0) {
    idle_ = true;
    Clear();
  }
  // Whatever the parameters, a state that went non-finite starts again silent.
  if (!std::isfinite(lines_[0].At(position_ - 1)) || !std::isfinite(input_.At(position_ - 1))) Clear();
}

}  // namespace tavrik::platform
