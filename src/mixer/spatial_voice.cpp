#include "mixer/spatial_voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/vector_kernels.h"
#include "mixer/spatializer.h"
#include "mixer/zoomfx_geometry.h"

namespace tavrik::platform {
namespace {

// The low band MacroFX lifts: below about 250 Hz, one pole.
constexpr double kNearFieldLowHz = 250.0;

struct Direction {
  double x, y, z;
};

// The two directions a box is heard from: the leftmost and rightmost ones
// within the azimuths it covers, centre ± spread, at the centre's elevation.
// A box that covers the side at +90 (or -90) degrees is heard from there.
void LateralExtremes(Direction centre, double spreadDegrees, Direction* leftmost, Direction* rightmost) {
  const double horizontal = std::sqrt(centre.x * centre.x + centre.z * centre.z);
  const double middle = horizontal > 0.0 ? std::atan2(centre.x, centre.z) * (180.0 / M_PI) : 0.0;
  const double low = middle - spreadDegrees;
  const double high = middle + spreadDegrees;
  auto covers = [&](double azimuth) {
    double offset = std::fmod(azimuth - low, 360.0);
    if (offset < 0.0) offset += 360.0;
    return offset <= high - low;
  };
  auto sine = [](double degrees) { return std::sin(degrees * (M_PI / 180.0)); };
  const double right = covers(90.0) ? 90.0 : (sine(low) >= sine(high) ? low : high);
  const double left = covers(-90.0) ? -90.0 : (sine(low) < sine(high) ? low : high);
  auto towards = [&](double azimuth) {
    const double a = azimuth * (M_PI / 180.0);
    return Direction{horizontal * std::sin(a), centre.y, horizontal * std::cos(a)};
  };
  *leftmost = towards(left);
  *rightmost = towards(right);
}

// The taps of a source, for the direction, weight and lag it already holds.
void SetSource(const HrtfDataSet* hrtf, HrtfLength length, HrtfFilter* filter, SpatialSource* source) {
  const double* d = source->towards;
  const float weight = source->weight;
  if (hrtf) {
    hrtf->FilterFor(d[0], d[1], d[2], length, filter);
    const std::vector<float>* taps[2] = {&filter->left, &filter->right};
    const uint32_t delays[2] = {filter->leftDelayFrames, filter->rightDelayFrames};
    for (int ear = 0; ear < 2; ++ear) {
      source->reversedTaps[ear].assign(taps[ear]->rbegin(), taps[ear]->rend());
      for (float& tap : source->reversedTaps[ear]) tap *= weight;
      source->delayFrames[ear] = delays[ear] + source->extraDelayFrames;
    }
    return;
  }
  float left;
  float right;
  EqualPowerPan(static_cast<float>(d[0]), &left, &right);
  source->reversedTaps[0].assign(1, left * weight);
  source->reversedTaps[1].assign(1, right * weight);
  source->delayFrames[0] = source->extraDelayFrames;
  source->delayFrames[1] = source->extraDelayFrames;
}

// Where a source is heard from, as a unit vector; nowhere in particular
// (the listener's own place) is straight ahead.
void Aim(Direction d, float weight, uint32_t extraDelayFrames, SpatialSource* source) {
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (length > 0.0) {
    source->towards[0] = d.x / length;
    source->towards[1] = d.y / length;
    source->towards[2] = d.z / length;
  } else {
    source->towards[0] = source->towards[1] = 0.0;
    source->towards[2] = 1.0;
  }
  source->weight = weight;
  source->extraDelayFrames = extraDelayFrames;
}

// Whether the plan in force was made from the same responses for sources
// that have moved too little to be heard.
bool KeepsSources(const SpatialVoicePlan& plan, const SpatialVoicePlan* inForce) {
  if (!inForce || !plan.hrtf || inForce->hrtf != plan.hrtf || inForce->length != plan.length ||
      inForce->sourceCount != plan.sourceCount) {
    return false;
  }
  for (uint32_t s = 0; s < plan.sourceCount; ++s) {
    const SpatialSource& now = plan.sources[s];
    const SpatialSource& was = inForce->sources[s];
    if (now.weight != was.weight || now.extraDelayFrames != was.extraDelayFrames) return false;
    const double cosine =
        now.towards[0] * was.towards[0] + now.towards[1] * was.towards[1] + now.towards[2] * was.towards[2];
    const double limitDegrees = kHrtfKeepDegrees + kHrtfKeepSideDegrees * std::fabs(was.towards[0]);
    if (cosine < std::cos(limitDegrees * (M_PI / 180.0))) return false;
  }
  return true;
}

// The plan's sources take new taps, or those in force stay.
void SetSources(const SpatialVoicePlan* inForce, SpatialVoicePlan* plan, HrtfFilter* filterScratch) {
  plan->keepsSources = KeepsSources(*plan, inForce);
  if (plan->keepsSources) return;
  plan->spectraReady = plan->hrtf && plan->length == HrtfLength::Full && plan->sourceCount == 1;
  plan->earDelayFrames[0] = plan->earDelayFrames[1] = 0;
  if (plan->spectraReady) {
    const double* d = plan->sources[0].towards;
    plan->hrtf->SpectraFor(d[0], d[1], d[2], &plan->spectralFilter, plan->earDelayFrames);
    return;
  }
  HrtfFilter* filter = filterScratch;
  if (!filter) {
    thread_local HrtfFilter threadFilter;  // its taps' memory kept from one plan to the next
    filter = &threadFilter;
  }
  for (uint32_t s = 0; s < plan->sourceCount; ++s) SetSource(plan->hrtf, plan->length, filter, &plan->sources[s]);
  if (plan->hrtf && plan->sourceCount == 1) {
    // A single source's delays move to the ears' outputs, so both ears
    // filter the same input together.
    for (int ear = 0; ear < 2; ++ear) {
      plan->earDelayFrames[ear] = plan->sources[0].delayFrames[ear];
      plan->sources[0].delayFrames[ear] = 0;
    }
  }
}

}  // namespace

void PlanSpatialVoice(const DS3DBUFFER& buffer, const ZoomFxBox& box, const DS3DLISTENER& listener,
                      bool muteAtMaxDistance, const HrtfDataSet* hrtf, HrtfLength length, uint32_t outputRateHz,
                      const SpatialVoicePlan* inForce, SpatialVoicePlan* plan, HrtfFilter* filterScratch) {
  const bool headRelative = buffer.dwMode == DS3DMODE_HEADRELATIVE;
  const bool point = IsPointBox(box);
  // A point has no view to work out: it is heard from where it is.
  const ZoomFxView view = point ? ZoomFxView{} : ViewZoomFxBox(box, buffer.vPosition, listener, headRelative);
  // Attenuation, cone and Doppler follow the box's nearest point; for a
  // point that is the voice's own position.
  DS3DBUFFER nearest = buffer;
  if (!point) nearest.vPosition = view.nearestPoint;
  const SpatialGains spatial = Spatialize(nearest, listener, muteAtMaxDistance);
  plan->gain = spatial.gain;
  plan->pitchRatio = spatial.pitchRatio;
  plan->nearFieldGain[0] = plan->nearFieldGain[1] = 1.0f;
  plan->nearFieldLowLift[0] = plan->nearFieldLowLift[1] = 0.0f;
  plan->hrtf = hrtf;
  plan->length = length;

  if (point) {
    plan->sourceCount = 1;
    Aim({spatial.local.x, spatial.local.y, spatial.local.z}, 1.0f, 0, &plan->sources[0]);
    SetSources(inForce, plan, filterScratch);
    return;
  }

  // A box is heard from two sources at the left and right edges of what it
  // covers (the two sides when the listener is inside), the second a few
  // milliseconds late so the two do not sound as one. Their weights keep
  // the power of a point: 1/√2 each for two sounds that no longer add up as
  // one, 1/2 for a box so small that the lag rounds to nothing.
  const double share = view.listenerInside ? 1.0 : std::min(view.spreadDegrees / 90.0, 1.0);
  Direction leftmost;
  Direction rightmost;
  LateralExtremes({view.centre[0], view.centre[1], view.centre[2]}, std::min(view.spreadDegrees, 180.0), &leftmost,
                  &rightmost);
  const uint32_t lag = static_cast<uint32_t>(std::lround(share * kSpreadDecorrelationSeconds * outputRateHz));
  const float weight = lag == 0 ? 0.5f : static_cast<float>(M_SQRT1_2);
  plan->sourceCount = 2;
  Aim(leftmost, weight, 0, &plan->sources[0]);
  Aim(rightmost, weight, lag, &plan->sources[1]);
  SetSources(inForce, plan, filterScratch);

  if (box.macroFx != 0) {
    // Closer than a metre, the near ear hears the box louder and fuller in
    // its low band, up to +6 dB and a low band lifted by 9.5 dB at the ear.
    const double metres = std::sqrt(spatial.local.x * spatial.local.x + spatial.local.y * spatial.local.y +
                                    spatial.local.z * spatial.local.z) *
                          listener.flDistanceFactor;
    if (metres < kNearFieldMetres) {
      const float closeness = static_cast<float>(1.0 - metres / kNearFieldMetres);
      // Inside the box both ears are near.
      const bool bothNear = view.listenerInside || spatial.local.x == 0.0f;
      for (int ear = 0; ear < 2; ++ear) {
        const bool near = bothNear || (ear == 1) == (spatial.local.x > 0.0f);
        if (!near) continue;
        plan->nearFieldGain[ear] = 1.0f + closeness;
        plan->nearFieldLowLift[ear] = 2.0f * closeness;
      }
    }
  }
}

SpatialVoiceRenderer::SpatialVoiceRenderer(uint32_t passFrames, uint32_t outputRateHz)
    : passFrames_(passFrames),
      outputRateHz_(outputRateHz),
      lowPassCoefficient_(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * kNearFieldLowHz / outputRateHz))),
      history_(passFrames, 0.0f),
      scratch_(std::make_shared<SpatialRenderScratch>()) {
  scratch_->Reserve(passFrames, nullptr);
}

void SpatialRenderScratch::Reserve(uint32_t passFrames, const HrtfDataSet* hrtf) {
  for (std::vector<float>* v : {&newLeft, &newRight, &oldLeft, &oldRight, &extra})
    if (v->size() < passFrames) v->resize(passFrames);
  const uint32_t mostTaps = hrtf ? hrtf->TapCount(HrtfLength::Full) : 1;
  reachedBack.reserve((hrtf ? hrtf->MaxDelayFrames() : 0) + passFrames);
  filter.left.reserve(mostTaps);
  filter.right.reserve(mostTaps);
}

namespace {
// Frames from a frame of input to the last output it reaches through the
// plan's sources: the longest of their delays plus taps.
uint32_t SourcesExtentFrames(const SpatialVoicePlan& plan) {
  uint32_t extent = 0;
  for (uint32_t s = 0; s < plan.sourceCount; ++s)
    for (int ear = 0; ear < 2; ++ear)
      extent = std::max<uint32_t>(extent, plan.sources[s].delayFrames[ear] +
                                              static_cast<uint32_t>(plan.sources[s].reversedTaps[ear].size()));
  return extent;
}

uint32_t PlanTailFrames(const SpatialVoicePlan& plan) {
  const uint32_t response = plan.spectral ? plan.spectralFilter.partitionCount * kConvolutionBlockFrames
                                          : SourcesExtentFrames(plan);
  return response + std::max(plan.earDelayFrames[0], plan.earDelayFrames[1]);
}
}  // namespace

void SpatialVoiceRenderer::Reserve(const HrtfDataSet* hrtf, std::shared_ptr<SpatialRenderScratch> scratch) {
  scratch_ = std::move(scratch);
  // The longest a response gets: a box's lagging source, through the whole
  // measured response at its largest onset delay.
  const uint32_t mostTaps = hrtf ? hrtf->TapCount(HrtfLength::Full) : 1;
  const uint32_t mostEarDelay = hrtf ? hrtf->MaxDelayFrames() : 0;
  const uint32_t mostLag = static_cast<uint32_t>(std::lround(kSpreadDecorrelationSeconds * outputRateHz_));
  const uint32_t mostExtent = mostEarDelay + mostLag + mostTaps;
  const uint32_t mostPartitions = std::max<uint32_t>(1, (mostExtent + kConvolutionBlockFrames - 1) / kConvolutionBlockFrames);
  const uint32_t mostHistory = std::max(PartitionedConvolver::HistoryFrames(mostPartitions), mostExtent);
  history_.reserve(mostHistory + kMostHistoryPasses * passFrames_);
  for (SpatialVoicePlan* plan : {&current_, &previous_, &next_}) {
    for (SpatialSource& source : plan->sources)
      for (std::vector<float>& taps : source.reversedTaps) taps.reserve(mostTaps);
    SpectralFilter& filter = plan->spectralFilter;
    filter.re.reserve(static_cast<size_t>(mostPartitions) * kConvolutionFftSize);
    filter.im.reserve(static_cast<size_t>(mostPartitions) * kConvolutionFftSize);
    for (int ear = 0; ear < 2; ++ear) {
      filter.reversedHead[ear].reserve(kConvolutionBlockFrames);
      filter.tail[ear].reserve(kConvolutionBlockFrames);
    }
  }
  for (int ear = 0; ear < 2; ++ear) {
    recent_[ear].reserve(mostEarDelay);
    summedResponse_[ear].reserve(mostExtent);
  }
  convolver_.Reserve(mostPartitions);
}

uint32_t SpatialVoiceRenderer::TailFrames() const {
  if (!hasPlan_) return 0;
  uint32_t tail = std::max({PlanTailFrames(current_), heardDelayFrames_[0], heardDelayFrames_[1]});
  if (fading_) tail = std::max(tail, PlanTailFrames(previous_));
  return tail;
}

void SpatialVoiceRenderer::BuildSpectralFilter(SpatialVoicePlan* plan) {
  if (plan->spectraReady) {
    plan->spectral = true;
    return;
  }
  uint32_t longest = 0;
  for (uint32_t s = 0; s < plan->sourceCount; ++s)
    for (int ear = 0; ear < 2; ++ear)
      longest = std::max<uint32_t>(longest, static_cast<uint32_t>(plan->sources[s].reversedTaps[ear].size()));
  const uint32_t extent = SourcesExtentFrames(*plan);
  plan->spectral = longest > kMostDirectTaps;
  if (!plan->spectral) return;
  for (int ear = 0; ear < 2; ++ear) {
    summedResponse_[ear].assign(extent, 0.0f);
    for (uint32_t s = 0; s < plan->sourceCount; ++s) {
      const SpatialSource& source = plan->sources[s];
      const std::vector<float>& reversed = source.reversedTaps[ear];
      float* dest = summedResponse_[ear].data() + source.delayFrames[ear];
      const size_t count = reversed.size();
      for (size_t i = 0; i < count; ++i) dest[i] += reversed[count - 1 - i];
    }
  }
  const float* responses[2] = {summedResponse_[0].data(), summedResponse_[1].data()};
  convolver_.BuildFilter(responses, extent, &plan->spectralFilter);
}

void SpatialVoiceRenderer::Commit(bool restart) {
  if (next_.keepsSources && hasPlan_ && !restart) {
    // Only the gains move: the near field ramps in the next Render.
    current_.gain = next_.gain;
    current_.pitchRatio = next_.pitchRatio;
    for (int ear = 0; ear < 2; ++ear) {
      current_.nearFieldGain[ear] = next_.nearFieldGain[ear];
      current_.nearFieldLowLift[ear] = next_.nearFieldLowLift[ear];
    }
    return;
  }
  BuildSpectralFilter(&next_);
  if (restart || !hasPlan_) {
    std::swap(current_, next_);
    hasPlan_ = true;
    fading_ = false;
    std::fill(history_.begin(), history_.end(), 0.0f);
    lowBand_[0] = lowBand_[1] = 0.0f;
    for (int ear = 0; ear < 2; ++ear) {
      heardNearFieldGain_[ear] = current_.nearFieldGain[ear];
      heardNearFieldLowLift_[ear] = current_.nearFieldLowLift[ear];
      heardDelayFrames_[ear] = current_.earDelayFrames[ear];
      std::fill(recent_[ear].begin(), recent_[ear].end(), 0.0f);
    }
    convolver_.MarkStale();
  } else {
    // A plan committed while a crossfade is still due replaces its target:
    // the fade starts from what was heard last, the plan in force.
    if (!fading_) std::swap(previous_, current_);
    std::swap(current_, next_);
    fading_ = true;
  }
  EnsureHistory(current_);
  uint32_t partitions = current_.spectral ? current_.spectralFilter.partitionCount : 0;
  if (fading_ && previous_.spectral) partitions = std::max(partitions, previous_.spectralFilter.partitionCount);
  if (partitions > 0) convolver_.Prepare(partitions, PassStart());
}

void SpatialVoiceRenderer::EnsureHistory(const SpatialVoicePlan& plan) {
  uint32_t need = 0;
  if (plan.spectral) {
    need = PartitionedConvolver::HistoryFrames(plan.spectralFilter.partitionCount);
  } else {
    // The frames before the first output that its taps reach back to.
    need = std::max<uint32_t>(SourcesExtentFrames(plan), 1) - 1;
  }
  if (need <= keepFrames_ && !history_.empty()) return;
  need = std::max(need, keepFrames_);
  // Room for a few passes when the past kept is long, so that it moves back
  // to the start only every few passes. The kept frames move to just before
  // the new start of the pass, in the memory Reserve took; older frames than
  // were kept are unknown: silence.
  const uint32_t passes = 1 + std::min(kMostHistoryPasses - 1, need / passFrames_);
  const size_t keptFrom = historyStartFrames_;
  history_.resize(std::max(history_.size(), static_cast<size_t>(need) + passes * passFrames_), 0.0f);
  std::memmove(history_.data() + (need - keepFrames_), history_.data() + keptFrom, keepFrames_ * sizeof(float));
  std::fill(history_.begin(), history_.begin() + (need - keepFrames_), 0.0f);
  historyStartFrames_ = 0;
  keepFrames_ = need;
}

void SpatialVoiceRenderer::RenderPlan(const SpatialVoicePlan& plan, uint32_t frameCount, float* left, float* right) {
  const SpatialSource& first = plan.sources[0];
  if (plan.sourceCount == 1 && first.delayFrames[0] == first.delayFrames[1] &&
      first.reversedTaps[0].size() == first.reversedTaps[1].size()) {
    const uint32_t tapCount = static_cast<uint32_t>(first.reversedTaps[0].size());
    Kernels().hrtfFirPair(PassStart() - first.delayFrames[0] - (tapCount - 1), first.reversedTaps[0].data(),
                           first.reversedTaps[1].data(), tapCount, frameCount, left, right);
    return;
  }
  const auto fir = Kernels().hrtfFir;
  float* outputs[2] = {left, right};
  for (uint32_t s = 0; s < plan.sourceCount; ++s) {
    const SpatialSource& source = plan.sources[s];
    for (int ear = 0; ear < 2; ++ear) {
      const std::vector<float>& taps = source.reversedTaps[ear];
      const uint32_t tapCount = static_cast<uint32_t>(taps.size());
      const float* input = PassStart() - source.delayFrames[ear] - (tapCount - 1);
      if (s == 0) {
        fir(input, taps.data(), tapCount, frameCount, outputs[ear]);
      } else {
        float* extra = scratch_->extra.data();
        fir(input, taps.data(), tapCount, frameCount, extra);
        for (uint32_t i = 0; i < frameCount; ++i) outputs[ear][i] += extra[i];
      }
    }
  }
}

void SpatialVoiceRenderer::DelayIntoBus(uint32_t frameCount, uint32_t fadeFrames, const float* const ears[2],
                                        EarBus& bus) {
  const uint32_t* target = current_.earDelayFrames;
  const uint32_t longest = std::max({target[0], target[1], heardDelayFrames_[0], heardDelayFrames_[1]});
  bus.StartAdding(longest);
  if (longest > recentFrames_) {
    // Older output than was kept is unknown: silence.
    for (std::vector<float>& past : recent_) past.insert(past.begin(), longest - recentFrames_, 0.0f);
    recentFrames_ = longest;
  }
  if (fadeFrames == 0) fadeFrames = std::min(frameCount, kConvolutionBlockFrames);
  for (int ear = 0; ear < 2; ++ear) {
    const float* const output = ears[ear];
    float* __restrict const out = bus.Ear(ear);
    const uint32_t heard = heardDelayFrames_[ear];
    const uint32_t delay = target[ear];
    std::vector<float>& past = recent_[ear];
    if (heard == delay) {
      float* __restrict to = out + delay;
      for (uint32_t i = 0; i < frameCount; ++i) to[i] += output[i];
    } else {
      // The output read at both delays, crossfaded as the filters are. The
      // bus's first `heard` frames hold the output at the old delay already,
      // added whole in the passes before; what is added makes them the fade.
      std::vector<float>& reachedBack = scratch_->reachedBack;
      reachedBack.resize(recentFrames_ + frameCount);
      std::copy(past.begin(), past.end(), reachedBack.begin());
      std::copy(output, output + frameCount, reachedBack.begin() + recentFrames_);
      const float* const frame = reachedBack.data() + recentFrames_;  // frame[-recentFrames_] is the oldest
      const float* const was = frame - heard;   // the output at the old delay: was[n] is heard at n
      const float* const now = frame - delay;   // and at the new one
      const uint32_t fade = std::min(fadeFrames, frameCount);
      const uint32_t end = frameCount + delay;  // the furthest frame the new delay reaches
      const float step = 1.0f / static_cast<float>(fade);
      const uint32_t fadeBeforeHeard = std::min(heard, fade);
      for (uint32_t n = 0; n < fadeBeforeHeard; ++n) {
        out[n] += step * static_cast<float>(n + 1) * (now[n] - was[n]);
      }
      for (uint32_t n = fadeBeforeHeard; n < fade; ++n) {
        out[n] += was[n] + step * static_cast<float>(n + 1) * (now[n] - was[n]);
      }
      const uint32_t wholeBeforeHeard = std::clamp(heard, fade, end);
      for (uint32_t n = fade; n < wholeBeforeHeard; ++n) out[n] += now[n] - was[n];
      for (uint32_t n = wholeBeforeHeard; n < end; ++n) out[n] += now[n];
    }
    // The last frames, for the next change of delay.
    if (frameCount >= recentFrames_) {
      std::copy(output + frameCount - recentFrames_, output + frameCount, past.begin());
    } else {
      std::move(past.begin() + frameCount, past.end(), past.begin());
      std::copy(output, output + frameCount, past.end() - frameCount);
    }
    heardDelayFrames_[ear] = delay;
  }
}

uint32_t SpatialVoiceRenderer::FadeFrames() const {
  if (!current_.spectral && !previous_.spectral) return kConvolutionBlockFrames;
  // To the end of a block, so the old filter costs the convolution of one
  // block only; a block and a bit when the end is too near for a smooth fade.
  const uint32_t toBlockEnd = convolver_.FramesToBlockEnd();
  return toBlockEnd >= kConvolutionBlockFrames / 2 ? toBlockEnd : toBlockEnd + kConvolutionBlockFrames;
}

float* SpatialVoiceRenderer::StartInput(uint32_t frameCount) {
  float* fresh = PassStart();
  std::fill(fresh, fresh + std::min(frameCount, passFrames_), 0.0f);
  return fresh;
}

void SpatialVoiceRenderer::Render(uint32_t frameCount, EarBus& bus) {
  if (!hasPlan_ || frameCount == 0) return;
  frameCount = std::min(frameCount, passFrames_);
  const float* fresh = PassStart();
  float* const newLeft = scratch_->newLeft.data();
  float* const newRight = scratch_->newRight.data();
  float* const oldLeft = scratch_->oldLeft.data();
  float* const oldRight = scratch_->oldRight.data();

  // The old plan is heard for the fade's first frames only.
  const uint32_t fadeFrames = fading_ ? std::min(frameCount, FadeFrames()) : 0;
  const bool oldSpectral = fading_ && previous_.spectral;
  if (current_.spectral || oldSpectral) {
    // The FFT convolution runs once for the plans that use it, both of them
    // sharing the signal's spectra during the fade.
    SpectralFilter* filters[2];
    float* filterOutputs[2][2];
    uint32_t filterCount = 0;
    if (current_.spectral) {
      filters[filterCount] = &current_.spectralFilter;
      filterOutputs[filterCount][0] = newLeft;
      filterOutputs[filterCount++][1] = newRight;
    }
    if (oldSpectral) {
      filters[filterCount] = &previous_.spectralFilter;
      filterOutputs[filterCount][0] = oldLeft;
      filterOutputs[filterCount++][1] = oldRight;
    }
    const uint32_t bothFrames = oldSpectral ? fadeFrames : 0;
    if (bothFrames > 0) convolver_.Render(fresh, bothFrames, filters, filterCount, filterOutputs);
    if (bothFrames < frameCount) {
      if (current_.spectral) {
        float* const rest[1][2] = {{newLeft + bothFrames, newRight + bothFrames}};
        convolver_.Render(fresh + bothFrames, frameCount - bothFrames, filters, 1, rest);
      } else {
        convolver_.MarkStale();
      }
    }
  } else {
    convolver_.MarkStale();
  }
  if (!current_.spectral) RenderPlan(current_, frameCount, newLeft, newRight);
  if (fading_) {
    if (!previous_.spectral) RenderPlan(previous_, fadeFrames, oldLeft, oldRight);
    const float step = 1.0f / static_cast<float>(fadeFrames);
    for (uint32_t i = 0; i < fadeFrames; ++i) {
      const float w = step * static_cast<float>(i + 1);
      newLeft[i] = oldLeft[i] + w * (newLeft[i] - oldLeft[i]);
      newRight[i] = oldRight[i] + w * (newRight[i] - oldRight[i]);
    }
    fading_ = false;
  }
  float* const ears[2] = {newLeft, newRight};
  for (int ear = 0; ear < 2; ++ear) {
    float* out = ears[ear];
    const float startGain = heardNearFieldGain_[ear];
    const float startLift = heardNearFieldLowLift_[ear];
    const float endGain = current_.nearFieldGain[ear];
    const float endLift = current_.nearFieldLowLift[ear];
    heardNearFieldGain_[ear] = endGain;
    heardNearFieldLowLift_[ear] = endLift;
    if (startGain == 1.0f && endGain == 1.0f && startLift == 0.0f && endLift == 0.0f) {
      // No near field: the low band is not followed (a serial loop per
      // frame); a lift that comes later ramps in from nothing anyway.
      lowBand_[ear] = 0.0f;
    } else {
      float low = lowBand_[ear];
      const float step = 1.0f / static_cast<float>(frameCount);
      for (uint32_t i = 0; i < frameCount; ++i) {
        const float w = step * static_cast<float>(i + 1);
        low += lowPassCoefficient_ * (out[i] - low);
        const float gain = startGain + w * (endGain - startGain);
        const float lift = startLift + w * (endLift - startLift);
        out[i] = gain * (out[i] + lift * low);
      }
      lowBand_[ear] = low;
    }
  }
  DelayIntoBus(frameCount, fadeFrames, ears, bus);
  // The last keepFrames_ frames stay for the next pass's delays and taps,
  // moved back to the start only when the next pass would not fit.
  historyStartFrames_ += frameCount;
  if (historyStartFrames_ + keepFrames_ + passFrames_ > history_.size()) {
    std::memmove(history_.data(), PassStart() - keepFrames_, keepFrames_ * sizeof(float));
    historyStartFrames_ = 0;
  }
}

}  // namespace tavrik::platform
