// What the IMA and Microsoft ADPCM decoders share: the data is a run of
// fixed-size blocks that each decode on their own, so any frame is reached by
// decoding the block that holds it. One block is held decoded at a time, one
// 16-bit sample buffer per channel; a run of frames is served from it block
// after block. Reading on from where the last read stopped decodes each block
// once and never seeks the reader.
//
// No lock: reads run under the engine lock, from the caller's thread or the
// update thread. Nothing is allocated after construction.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "source/container.h"
#include "source/decoder.h"
#include "source/pcm_format.h"

namespace tavrik::source {

class AdpcmBlockDecoder : public Int16OutputDecoder {
 public:
  uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  // Whole blocks, and the frames a short last block holds where the format
  // can tell them.
  uint32_t GetLength() override;

 protected:
  explicit AdpcmBlockDecoder(Container& container) : Int16OutputDecoder(container) {}

  // Called by the derived constructor once it has checked its layout:
  // allocates the block and sample buffers, fills format and decodes the first
  // block (the container stands at the start of the data). False when the
  // rate is unusable or the buffers cannot be had.
  bool Start(PcmFormat& format, uint32_t channelCount, uint32_t samplesPerBlock, uint32_t blockSizeInBytes,
             uint32_t samplesPerSec);

  // Decodes one whole block of BlockSizeInBytes into samples[0] (left or
  // only channel) and samples[1] (right), SamplesPerBlock each. A block whose
  // header is invalid returns false and must leave both buffers untouched.
  virtual bool DecodeBlock(const uint8_t* block, int16_t* const samples[2]) = 0;
  // The whole frames a last block of only byteCount bytes holds; 0 drops it.
  virtual uint32_t FramesInShortBlock(uint32_t /*byteCount*/) const { return 0; }

  uint32_t ChannelCount = 0;
  uint32_t SamplesPerBlock = 0;
  uint32_t BlockSizeInBytes = 0;

 private:
  struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
  };

  // Makes the block at byte offset blockOffset (inside the data) the held
  // one, reading it from the file unless it is held already.
  void HoldBlock(uint64_t blockOffset);
  // Reads and decodes the block at HeldBlockOffset, where the reader stands.
  void LoadHeldBlock();
  // outChannels is 1 or 2.
  uint32_t Read(uint8_t* out, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels);

  uint32_t BlockCount = 0;  // whole blocks
  uint32_t TailBytes = 0;   // of a short last block
  uint32_t TailFrames = 0;  // the frames it holds
  // The raw block bytes, then SamplesPerBlock samples of each channel.
  std::unique_ptr<uint8_t[], FreeDeleter> WorkBlock;
  int16_t* Samples[2] = {};
  // Byte offset inside the data of the block the sample buffers hold. A
  // block that fails to decode is still the held one: its frames read as
  // what the buffers kept (the previous block, or silence before the first).
  uint64_t HeldBlockOffset = 0;
};

}  // namespace tavrik::source
