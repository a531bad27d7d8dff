/*
 * Pools spatial voice renderers and moves them between vectors without allocating. Make fills the
 * idle vector on an engine thread, with room reserved for capacity entries. On the render thread,
 * Lend pops from it and TakeBack pushes only while room is left. TakeOver drains another stock of
 * the same kind into this one and swaps their ear buses.
 */
#include "mixer/spatial_renderer_stock.h"

#include <algorithm>

namespace tavrik::platform {

std::unique_ptr<SpatialRendererStock> SpatialRendererStock::Make(uint64_t kind, uint32_t rateHz,
                                                                 std::shared_ptr<const HrtfDataSet> hrtf,
                                                                 uint32_t passFrames,
                                                                 const std::shared_ptr<SpatialRenderScratch>& scratch,
                                                                 uint32_t freshCount, uint32_t capacity) {
  auto stock = std::make_unique<SpatialRendererStock>();
  stock->kind = kind;
  stock->rateHz = rateHz;
  stock->hrtf = std::move(hrtf);
  // Raising capacity to at least freshCount keeps the fresh renderers within the reserved room.
  capacity = std::max(capacity, freshCount);
  stock->idle.reserve(capacity);
  stock->ringing.reserve(capacity);
  stock->earBus = std::make_unique<EarBus>(passFrames);
  // With no data set the bus reserves no delay room.
  stock->earBus->Reserve(stock->hrtf ? stock->hrtf->MaxDelayFrames() : 0);
  for (uint32_t i = 0; i < freshCount; ++i) {
    auto renderer = std::make_unique<SpatialVoiceRenderer>(passFrames, rateHz);
    renderer->Reserve(stock->hrtf.get(), scratch);
    stock->idle.push_back(std::move(renderer));
  }
  return stock;
}

std::unique_ptr<SpatialVoiceRenderer> SpatialRendererStock::Lend() {
  // Callers check HasIdle first: back on an empty vector is undefined.
  std::unique_ptr<SpatialVoiceRenderer> renderer = std::move(idle.back());
  idle.pop_back();
  return renderer;
}

bool SpatialRendererStock::TakeBack(std::unique_ptr<SpatialVoiceRenderer>& renderer) {
  // Refusing at capacity instead of growing keeps push_back from allocating.
  if (idle.size() == idle.capacity()) return false;
  idle.push_back(std::move(renderer));
  return true;
}

void SpatialRendererStock::TakeOver(SpatialRendererStock& other) {
  for (std::unique_ptr<SpatialVoiceRenderer>& renderer : other.idle) {
    // The first renderer that does not fit stops the loop; it and those after it stay with other.
    if (!TakeBack(renderer)) break;
  }
  for (RingingTail& tail : other.ringing) {
    if (ringing.size() == ringing.capacity()) break;
    ringing.push_back(std::move(tail));
  }
  // This stock takes the bus other carried; other leaves with this stock's old bus.
  std::swap(earBus, other.earBus);
  // Whatever did not fit stays with other, freed with it on an engine thread.
  std::erase_if(other.idle, [](const auto& renderer) { return !renderer; });
  std::erase_if(other.ringing, [](const RingingTail& tail) { return !tail.renderer; });
}

}  // namespace tavrik::platform
