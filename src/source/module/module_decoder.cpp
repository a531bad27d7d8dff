/*
 * Loads the module's whole file into the player and reports 44100 Hz 16-bit stereo.
 * RenderRemaining is the one path to the player: it caps each request at the frames the length
 * leaves and pads with silence once libmodplug ends early. Both reads build on it and silence
 * whatever lies past the length.
 */
#include "source/module/module_decoder.h"

#include <algorithm>
#include <vector>

namespace tavrik::source {

ModuleDecoder::ModuleDecoder(PcmFormat& format, bool& success, ModuleContainer& container)
    : Int16OutputDecoder(container) {
  success = false;
  std::vector<uint8_t> file(container.DataSize);
  // An empty data window fails here, before libmodplug sees it.
  if (file.empty() || container.ReadData(file.data(), container.DataSize) != container.DataSize) return;
  if (!Player.Load(file.data(), container.DataSize)) return;
  format = MakePcm16Format(2, ModplugPlayer::kSamplesPerSec);
  success = true;
}

uint32_t ModuleDecoder::RenderRemaining(int16_t* out, uint32_t frameCount) {
  // A song whose order list loops back on itself would play for ever; it
  // ends where its length says.
  const uint32_t wanted = std::min(frameCount, GetLength() - FramesRendered);
  const uint32_t rendered = PlayerEnded ? 0 : Player.RenderStereo(out, wanted);
  if (rendered < wanted) {
    PlayerEnded = true;
    std::fill(out + size_t{rendered} * 2, out + size_t{wanted} * 2, int16_t{0});
  }
  // Padded silence counts too, so the length is reached even after libmodplug ends.
  FramesRendered += wanted;
  return wanted;
}

uint32_t ModuleDecoder::ReadStereo(void* out, uint32_t, uint32_t frameCount) {
  auto* samples = static_cast<int16_t*>(out);
  const uint32_t rendered = RenderRemaining(samples, frameCount);
  std::fill(samples + size_t{rendered} * 2, samples + size_t{frameCount} * 2, int16_t{0});
  // Four bytes per stereo frame.
  return rendered * 4;
}

uint32_t ModuleDecoder::ReadMono(void* out, uint32_t, uint32_t frameCount) {
  auto* samples = static_cast<int16_t*>(out);
  constexpr uint32_t kBlockFrames = 1024;
  int16_t block[kBlockFrames * 2];
  uint32_t done = 0;
  while (done < frameCount) {
    const uint32_t rendered = RenderRemaining(block, std::min(kBlockFrames, frameCount - done));
    for (uint32_t i = 0; i < rendered; ++i) {
      // Summed in 32 bits: 32767 + 32767 = 65534 fits, and halving gives 32767.
      samples[done + i] = static_cast<int16_t>((int32_t{block[2 * i]} + block[2 * i + 1]) >> 1);
    }
    done += rendered;
    // Zero means the length is used up; without the break the loop would never end.
    if (rendered == 0) break;
  }
  std::fill(samples + done, samples + frameCount, int16_t{0});
  return done * 2;
}

}  // namespace tavrik::source
