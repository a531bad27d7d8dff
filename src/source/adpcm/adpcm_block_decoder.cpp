#include "source/adpcm/adpcm_block_decoder.h"

#include <algorithm>
#include <cstring>

#include "source/wave/wave_format.h"

namespace tavrik::source {
namespace {

void StoreSample(uint8_t* bytes, int16_t sample) { std::memcpy(bytes, &sample, 2); }

}  // namespace

bool AdpcmBlockDecoder::Start(PcmFormat& format, uint32_t channelCount, uint32_t samplesPerBlock,
                              uint32_t blockSizeInBytes, uint32_t samplesPerSec) {
  if (!IsUsableSampleRate(samplesPerSec)) return false;
  ChannelCount = channelCount;
  SamplesPerBlock = samplesPerBlock;
  BlockSizeInBytes = blockSizeInBytes;
  BlockCount = DataContainer.DataSize / BlockSizeInBytes;
  TailBytes = DataContainer.DataSize % BlockSizeInBytes;
  TailFrames = std::min(FramesInShortBlock(TailBytes), SamplesPerBlock);

  // The sample buffers start on an 8-byte boundary after the raw block, whose
  // size may be odd. Zero-filled: frames of a block that fails before any good
  // one read as silence.
  const size_t sampleOffset = (size_t{BlockSizeInBytes} + 7) & ~size_t{7};
  WorkBlock.reset(static_cast<uint8_t*>(std::calloc(sampleOffset + size_t{2} * ChannelCount * SamplesPerBlock, 1)));
  if (!WorkBlock) return false;
  Samples[0] = reinterpret_cast<int16_t*>(WorkBlock.get() + sampleOffset);
  Samples[1] = ChannelCount == 2 ? Samples[0] + SamplesPerBlock : Samples[0];

  format = MakePcm16Format(static_cast<uint16_t>(ChannelCount), samplesPerSec);
  HeldBlockOffset = 0;
  LoadHeldBlock();
  return true;
}

void AdpcmBlockDecoder::LoadHeldBlock() {
  const uint32_t bytes = DataContainer.ReadData(WorkBlock.get(), BlockSizeInBytes);
  if (bytes == BlockSizeInBytes) {
    DecodeBlock(WorkBlock.get(), Samples);
  } else if (TailFrames > 0 && bytes == TailBytes && HeldBlockOffset == uint64_t{BlockCount} * BlockSizeInBytes) {
    // The short last block: its missing bytes decode as zero codes, into
    // frames past the length that are never handed out.
    std::memset(WorkBlock.get() + bytes, 0, BlockSizeInBytes - bytes);
    DecodeBlock(WorkBlock.get(), Samples);
  }
  // Any other block cut short (a failed read) is not decoded.
}

void AdpcmBlockDecoder::HoldBlock(uint64_t blockOffset) {
  if (blockOffset == HeldBlockOffset) return;
  HeldBlockOffset = blockOffset;
  // Reading on in order finds the reader standing right after the held block;
  // only a jump (or a read that failed) makes it move.
  if (DataContainer.DataPos != blockOffset) {
    DataContainer.PositionData(static_cast<uint32_t>(std::min<uint64_t>(blockOffset, UINT32_MAX)));
  }
  LoadHeldBlock();
}

uint32_t AdpcmBlockDecoder::Read(uint8_t* out, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels) {
  if (frameCount == 0) return 0;
  uint64_t blockIndex = firstFrame / SamplesPerBlock;
  uint32_t frameInBlock = firstFrame % SamplesPerBlock;
  const bool monoSource = ChannelCount == 1;
  for (uint32_t done = 0; done < frameCount;) {
    HoldBlock(blockIndex * BlockSizeInBytes);
    const uint32_t n = std::min(frameCount - done, SamplesPerBlock - frameInBlock);
    const int16_t* left = Samples[0] + frameInBlock;
    const int16_t* right = Samples[1] + frameInBlock;
    uint8_t* frameOut = out + size_t{done} * 2 * outChannels;
    if (outChannels == 1) {
      if (monoSource) {
        std::memcpy(frameOut, left, size_t{n} * 2);
      } else {
        // Arithmetic shift of the signed sum; it cannot leave the 16-bit range.
        for (uint32_t i = 0; i < n; ++i) {
          StoreSample(frameOut + 2 * i, static_cast<int16_t>((int32_t{left[i]} + right[i]) >> 1));
        }
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        StoreSample(frameOut + 4 * i, left[i]);
        StoreSample(frameOut + 4 * i + 2, right[i]);
      }
    }
    done += n;
    ++blockIndex;
    frameInBlock = 0;
  }
  return frameCount * 2 * outChannels;
}

uint32_t AdpcmBlockDecoder::ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return Read(static_cast<uint8_t*>(out), firstFrame, frameCount, 1);
}

uint32_t AdpcmBlockDecoder::ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return Read(static_cast<uint8_t*>(out), firstFrame, frameCount, 2);
}

uint32_t AdpcmBlockDecoder::GetLength() {
  const uint64_t frames = uint64_t{BlockCount} * SamplesPerBlock + TailFrames;
  return frames > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frames);
}

}  // namespace tavrik::source
