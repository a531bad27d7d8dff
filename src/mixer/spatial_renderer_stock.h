// The spatial voice renderers of one output rate and HRTF data set, made on
// an engine thread and handed whole to the render thread, which takes a
// renderer from the stock for a voice that starts to be heard through one,
// lends it to a ringing tail when the voice ends, and puts it back when the
// tail has rung out: a pass never makes or frees one. Every vector here has
// room for every renderer of the stock's kind, so moving renderers between
// them never allocates either.
//
// A stock replaced by a bigger one of the same kind hands its renderers over;
// a stock of another rate or data set takes back every renderer of its own
// (the voices' too) and goes back whole to an engine thread to be freed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hrtf/hrtf_data.h"
#include "mixer/ear_bus.h"
#include "mixer/spatial_voice.h"

namespace tavrik::platform {

struct SpatialRendererStock {
  // Renderers of one kind: made for the same rate and data set.
  uint64_t kind = 0;
  uint32_t rateHz = 0;
  // The data set the renderers were sized for, kept alive while the render
  // thread plans with it (null: panned sources only).
  std::shared_ptr<const HrtfDataSet> hrtf;
  std::vector<std::unique_ptr<SpatialVoiceRenderer>> idle;
  struct RingingTail {
    std::unique_ptr<SpatialVoiceRenderer> renderer;
    uint32_t framesLeft = 0;
  };
  // Renderers of voices that played their last frame, heard on with silence
  // until their filters have rung out.
  std::vector<RingingTail> ringing;
  // Where the renderers leave the ears' output, with room for the longest
  // delay of the data set; a bigger stock of the same kind takes over the
  // one in use, with what it carries.
  std::unique_ptr<EarBus> earBus;

  // Engine threads: freshCount renderers, each with all the memory any plan
  // at the rate needs, working in scratch (reserved for the same rate and
  // data set, shared by every renderer of the kind), and room for capacity
  // renderers in each vector.
  static std::unique_ptr<SpatialRendererStock> Make(uint64_t kind, uint32_t rateHz,
                                                    std::shared_ptr<const HrtfDataSet> hrtf, uint32_t passFrames,
                                                    const std::shared_ptr<SpatialRenderScratch>& scratch,
                                                    uint32_t freshCount, uint32_t capacity);

  // Render thread: whether a renderer can be lent, and lending it.
  bool HasIdle() const { return !idle.empty(); }
  std::unique_ptr<SpatialVoiceRenderer> Lend();
  // Render thread: takes a renderer back; false when it does not fit (it is
  // then left with the caller).
  bool TakeBack(std::unique_ptr<SpatialVoiceRenderer>& renderer);
  // Render thread: moves what other (a stock of the same kind) holds into
  // this one, which has room for it, its ear bus included.
  void TakeOver(SpatialRendererStock& other);
};

}  // namespace tavrik::platform
