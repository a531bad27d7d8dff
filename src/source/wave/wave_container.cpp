#include "source/wave/wave_container.h"

#include <algorithm>
#include <cstring>

#include "source/pcm_format.h"

namespace tavrik::source {
namespace {

constexpr uint32_t kRiffHeaderSize = 12;
constexpr uint32_t kChunkHeaderSize = 8;

}  // namespace

WaveContainer::WaveContainer(SourceReader& source) : Container(source) {
  uint8_t riffHeader[kRiffHeaderSize];
  if (Source.Read(riffHeader, kRiffHeaderSize) != kRiffHeaderSize) return;
  if (std::memcmp(riffHeader, "RIFF", 4) != 0 || std::memcmp(riffHeader + 8, "WAVE", 4) != 0) return;
  RiffWave = true;
  WalkChunks();
}

// The RIFF size is not trusted: the walk runs to the end of the file, visits
// chunks after "data", and a later "fmt " or "data" replaces an earlier one.
void WaveContainer::WalkChunks() {
  for (;;) {
    const uint32_t chunkStart = Source.Tell();
    uint8_t chunkHeader[kChunkHeaderSize];
    if (Source.Read(chunkHeader, kChunkHeaderSize) != kChunkHeaderSize) break;
    const uint32_t bodySizeInBytes = LoadLe32(chunkHeader + 4);

    if (std::memcmp(chunkHeader, "fmt ", 4) == 0) {
      // A format block larger than ours ends the walk where it stands.
      if (bodySizeInBytes > kFormatBlockSize) return;
      Source.Read(FormatBlock, bodySizeInBytes);
      DeriveMissingBlockAlign();
    } else if (std::memcmp(chunkHeader, "data", 4) == 0) {
      // Files written through a pipe cannot go back to fill in the size and
      // claim 0x7FFFF000 or 0xFFFFFFFF bytes: the data ends where the file
      // does, so a 0.1 s sound is not taken for hours of silence.
      DataStart = chunkStart + kChunkHeaderSize;
      DataSize = std::min(bodySizeInBytes, Source.GetSize() - std::min(DataStart, Source.GetSize()));
      DataEnd = DataStart + DataSize;
    }

    // Odd sizes get no pad byte here: the next header is read right after the
    // body as its size gives it. A huge size lands at the end of the file.
    const uint64_t nextChunk = uint64_t{chunkStart} + kChunkHeaderSize + bodySizeInBytes;
    Source.Seek(static_cast<uint32_t>(std::min<uint64_t>(nextChunk, UINT32_MAX)));
    if (Source.Tell() == Source.GetSize()) break;
  }
  Source.Seek(DataStart);
  DataPos = 0;
}

// Some writers leave an uncompressed file's block align 0. Its frame size
// follows from channels and sample width (as other players take it), and
// everything that reads the format block sees that value.
void WaveContainer::DeriveMissingBlockAlign() {
  const uint16_t tag = GetFormatTag();
  if (GetBlockAlign() != 0 || (tag != kFormatTagPcm && tag != kFormatTagIeeeFloat && tag != kFormatTagExtensible)) {
    return;
  }
  const uint32_t blockAlign = GetChannelCount() * ((GetBitsPerSample() + 7u) / 8u);
  if (blockAlign == 0 || blockAlign > UINT16_MAX) return;
  FormatBlock[kBlockAlignOffset] = static_cast<uint8_t>(blockAlign);
  FormatBlock[kBlockAlignOffset + 1] = static_cast<uint8_t>(blockAlign >> 8);
}

}  // namespace tavrik::source
