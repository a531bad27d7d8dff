// The 3D voices the equal-power pan cannot render: those heard through the
// measured head responses (3D algorithms 2 and 3) and those with a ZoomFX box.
// Such a voice is first mixed to a mono signal at the output rate, with its
// volume, distance, cone and Doppler as every 3D voice; this renders that
// signal through one or two virtual sources, each a filter pair per ear with
// a delay (an HRTF response pair, or a single tap per ear for a pan), into the
// stereo mix. A change of sources crossfades over about one convolution
// block, so a moving voice never steps from one filter to the next, and the
// old filters run for that long only. A source that moved too little to be
// heard keeps the responses in force. Short responses are filtered
// directly, both ears in one pass; whole measured responses are convolved by
// FFT, the voice's signal transformed once per block for both ears, both
// sources and, during a crossfade, both plans. A single HRTF source's delays
// are applied to each ear's output (a change of delay crossfades with the
// filters), so its filter is the same for any delay: for whole responses, a
// blend of the data set's kept spectra. A box's two sources are summed, with
// their delays, into one response per ear.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device_records/device_types.h"
#include "device_records/zoomfx_box.h"
#include "dsp/partitioned_convolver.h"
#include "hrtf/hrtf_data.h"
#include "mixer/ear_bus.h"

namespace tavrik::platform {

struct SpatialSource {
  std::vector<float> reversedTaps[2];  // left, right; last tap first
  uint32_t delayFrames[2] = {0, 0};
  // What the taps were made for: the unit direction in the listener's
  // frame, the share of the voice and the lag on top of the response's.
  double towards[3] = {0.0, 0.0, 1.0};
  float weight = 1.0f;
  uint32_t extraDelayFrames = 0;
};

struct SpatialVoicePlan {
  float gain = 1.0f;  // distance and cone, before the filters
  double pitchRatio = 1.0;
  SpatialSource sources[2];
  uint32_t sourceCount = 1;
  // Near field (MacroFX): a level per ear, and how much of the ear's low
  // band is added again on top of it.
  float nearFieldGain[2] = {1.0f, 1.0f};
  float nearFieldLowLift[2] = {0.0f, 0.0f};
  // The responses the sources were taken from (null: panned).
  const HrtfDataSet* hrtf = nullptr;
  HrtfLength length = HrtfLength::Full;
  // The sources are those of the plan in force, moved too little to be heard:
  // Commit takes only the gains, and the filters stay as they are.
  bool keepsSources = false;
  // Set at Commit: the sources summed into one response per ear (delays
  // included) for the FFT convolution, when their taps are too many to
  // filter directly.
  bool spectral = false;
  SpectralFilter spectralFilter;
  // A single source through whole responses takes its filter ready made
  // from the data set's spectra (spectraReady). A single HRTF source's
  // responses come without their delays: those delay each ear's output.
  bool spectraReady = false;
  uint32_t earDelayFrames[2] = {0, 0};
};

// Responses longer than this many taps are convolved by FFT.
inline constexpr uint32_t kMostDirectTaps = 64;

// A source whose direction moved less than kHrtfKeepDegrees, plus
// kHrtfKeepSideDegrees times the sine of its angle off the median plane,
// from the one its responses were made for keeps them: about the smallest
// change of direction listeners tell apart, 1 degree ahead and behind
// (where hearing is sharpest, and a fifth of the data set's spacing),
// growing to 4 at the sides. A source moving steadily gets new responses
// each time it has moved that far, each crossfaded in.
inline constexpr double kHrtfKeepDegrees = 1.0;
inline constexpr double kHrtfKeepSideDegrees = 3.0;

// Frames a box's second source lags the first at full spread, so the two
// decorrelate: 7 milliseconds.
inline constexpr double kSpreadDecorrelationSeconds = 0.007;
// Distance in metres under which MacroFX brings in the near-field effect.
inline constexpr double kNearFieldMetres = 1.0;

// Whether a 3D voice needs this path: an HRTF set to filter with, or a box
// that is not a point.
inline bool NeedsSpatialVoice(const HrtfDataSet* hrtf, const ZoomFxBox& box) {
  return hrtf != nullptr || !IsPointBox(box);
}

// The plan of a voice at its parameters: hrtf null pans its sources.
// inForce, when not null, is the plan the voice is heard with: sources close
// enough to its own keep them (plan->keepsSources). filterScratch holds the
// blended responses on their way into the plan (null: the thread's own,
// which grows on first use).
void PlanSpatialVoice(const DS3DBUFFER& buffer, const ZoomFxBox& box, const DS3DLISTENER& listener,
                      bool muteAtMaxDistance, const HrtfDataSet* hrtf, HrtfLength length, uint32_t outputRateHz,
                      const SpatialVoicePlan* inForce, SpatialVoicePlan* plan, HrtfFilter* filterScratch = nullptr);

// What a renderer works in during one Render and while its plan is made:
// shared by the renderers of one render thread, which render one after
// another, so that the memory they touch stays in cache.
struct SpatialRenderScratch {
  std::vector<float> newLeft, newRight, oldLeft, oldRight, extra;
  std::vector<float> reachedBack;  // an ear's output after the past its delays reach back to
  HrtfFilter filter;               // the blended responses on their way into a plan
  // Room for passes of passFrames with responses from hrtf (null: panned
  // sources only), so that no render grows it.
  void Reserve(uint32_t passFrames, const HrtfDataSet* hrtf);
};

class SpatialVoiceRenderer {
 public:
  // Fill the plan returned by NextPlan, then Commit it: restart (a voice that
  // starts from stopped) drops the history and takes the plan at once;
  // otherwise the next Render crossfades from the plan in force.
  SpatialVoicePlan& NextPlan() { return next_; }
  void Commit(bool restart);
  // The plan heard at the end of the last Render (null before the first Commit).
  const SpatialVoicePlan* PlanInForce() const { return hasPlan_ ? &current_ : nullptr; }

  // The voice's signal for the next Render: frameCount <= passFrames frames,
  // cleared, for the mixer to add the voice into.
  float* StartInput(uint32_t frameCount);
  // Adds frameCount frames of the voice, from its input, into the ears' bus,
  // each ear's frames as far on as that ear hears them late.
  void Render(uint32_t frameCount, EarBus& bus);

  // Working memory for frameCount frames per render; callers pass their pass size.
  explicit SpatialVoiceRenderer(uint32_t passFrames, uint32_t outputRateHz);
  uint32_t OutputRateHz() const { return outputRateHz_; }
  // Takes at once all the memory that any plan at this rate will need, with
  // responses from hrtf (null: panned sources only), so that no later
  // Commit, Render or planning into FilterScratch() allocates; from then on
  // it works in scratch, reserved for the same, which renderers rendered by
  // the same thread may share. Engine threads, before the renderer is handed
  // to the render thread.
  void Reserve(const HrtfDataSet* hrtf, std::shared_ptr<SpatialRenderScratch> scratch);
  HrtfFilter* FilterScratch() { return &scratch_->filter; }
  // Frames the filters and delays ring on after the last frame of input:
  // a voice that ends is rendered on with silence for that long.
  uint32_t TailFrames() const;

 private:
  void RenderPlan(const SpatialVoicePlan& plan, uint32_t frameCount, float* left, float* right);
  void EnsureHistory(const SpatialVoicePlan& plan);
  // Adds each ear's output into the bus at the plan's delay, fading from
  // the delay heard before over fadeFrames (a block when no filter fades).
  void DelayIntoBus(uint32_t frameCount, uint32_t fadeFrames, const float* const ears[2], EarBus& bus);
  void BuildSpectralFilter(SpatialVoicePlan* plan);
  uint32_t FadeFrames() const;

  uint32_t passFrames_;
  uint32_t outputRateHz_;
  float lowPassCoefficient_;
  SpatialVoicePlan current_;
  SpatialVoicePlan previous_;
  SpatialVoicePlan next_;
  bool hasPlan_ = false;
  bool fading_ = false;
  // The mono signal: from historyStartFrames_ on, keepFrames_ frames of the
  // past, then the frames of this pass; room for up to kMostHistoryPasses passes.
  static constexpr uint32_t kMostHistoryPasses = 3;
  float* PassStart() { return history_.data() + historyStartFrames_ + keepFrames_; }
  uint32_t keepFrames_ = 0;
  size_t historyStartFrames_ = 0;
  std::vector<float> history_;
  float lowBand_[2] = {0.0f, 0.0f};
  // The near field as heard at the end of the last Render, where the next ramps from.
  float heardNearFieldGain_[2] = {1.0f, 1.0f};
  float heardNearFieldLowLift_[2] = {0.0f, 0.0f};
  // Each ear's last recentFrames_ frames of output before its delay, oldest
  // first: what a change of delay fades from.
  uint32_t recentFrames_ = 0;
  std::vector<float> recent_[2];
  uint32_t heardDelayFrames_[2] = {0, 0};
  PartitionedConvolver convolver_;
  std::vector<float> summedResponse_[2];
  // Its own until Reserve gives it a shared one.
  std::shared_ptr<SpatialRenderScratch> scratch_;
};

}  // namespace tavrik::platform
