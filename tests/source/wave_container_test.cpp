/*
 * Checks, over a table of hand-built files, how WaveContainer walks the RIFF chunks of a
 * SourceReader: the format tag and channel count it keeps, and where the data starts and ends and
 * how long it is. Each file is opened both with memory flag 0 and 1, and both must give the same
 * answers. A second test copies the stored format block into a PcmFormat to check that cbSize is
 * read only when the chunk holds one.
 */
#include "source/wave/wave_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "source/pcm_format.h"
#include "source/source_reader.h"
#include "test_files.h"
#include "wave_bytes.h"

namespace tavrik::source {
namespace {

using namespace tavrik::test;

const Bytes kFmtStereo16 = FmtBody(1, 2, 44100, 16);
const Bytes kFmtMono8 = FmtBody(1, 1, 8000, 8);

// The expected results for one file; a rejected file expects zero in every field, and a file
// without a data chunk expects zero for the data position and size.
struct ContainerCase {
  const char* what;
  Bytes file;
  uint16_t formatTag;
  uint16_t channelCount;
  // The offset of the data body, with no pad bytes between chunks: fmt then data gives 12 + 8 + 16
  // + 8 = 44, and a 3-byte LIST first gives 12 + 11 + 24 + 8 = 55.
  uint32_t dataStart;
  // The data bytes actually present in the file: a size field of 0xFFFFFFF0 followed by 8 bytes
  // expects 8, and a data header with nothing after it expects 0.
  uint32_t dataSize;
};

// Offsets: "RIFF" header 12 bytes, then each chunk is 8 + its body.
const ContainerCase kContainerCases[] = {
    {"fmt then data", Riff({Chunk("fmt ", kFmtStereo16), Chunk("data", Bytes(8))}), 1, 2, 44, 8},
    {"data before fmt", Riff({Chunk("data", Bytes(8)), Chunk("fmt ", kFmtStereo16)}), 1, 2, 20, 8},
    {"odd chunk without pad byte",
     Riff({Chunk("LIST", Bytes(3, 'x')), Chunk("fmt ", kFmtStereo16), Chunk("data", Bytes(4))}), 1, 2, 55, 4},
    {"later fmt replaces earlier",
     Riff({Chunk("fmt ", kFmtStereo16), Chunk("data", Bytes(6)), Chunk("fmt ", kFmtMono8)}), 1, 1, 44, 6},
    {"later data replaces earlier",
     Riff({Chunk("fmt ", kFmtStereo16), Chunk("data", Bytes(4)), Chunk("data", Bytes(12))}), 1, 2, 56, 12},
    {"fmt over 256 bytes ends the walk before later chunks",
     Riff({Chunk("fmt ", kFmtStereo16), Chunk("fmt ", Bytes(257, 9)), Chunk("data", Bytes(4))}), 1, 2, 0, 0},
    {"fmt of exactly 256 bytes is read",
     Riff({Chunk("fmt ", Join({kFmtMono8, Bytes(240, 0)})), Chunk("data", Bytes(4))}), 1, 1, 284, 4},
    {"no data chunk", Riff({Chunk("fmt ", kFmtStereo16)}), 1, 2, 0, 0},
    {"RIFF size field ignored",
     Join({Text("RIFF"), Le32(4), Text("WAVE"), Chunk("fmt ", kFmtStereo16), Chunk("data", Bytes(8))}), 1, 2, 44, 8},
    // Written through a pipe, files claim sizes they cannot hold: the data
    // ends where the file does.
    {"data size past the end of the file",
     Riff({Chunk("fmt ", kFmtStereo16), ChunkHeader("data", 0xFFFFFFF0u), Bytes(8)}), 1, 2, 44, 8},
    {"piped data size 0xFFFFFFFF", Riff({Chunk("fmt ", kFmtStereo16), ChunkHeader("data", 0xFFFFFFFFu), Bytes(12)}),
     1, 2, 44, 12},
    {"piped data size 0x7FFFF000", Riff({Chunk("fmt ", kFmtStereo16), ChunkHeader("data", 0x7FFFF000u), Bytes(6)}),
     1, 2, 44, 6},
    {"data header at the very end", Riff({Chunk("fmt ", kFmtStereo16), ChunkHeader("data", 100)}), 1, 2, 44, 0},
    {"truncated chunk header ends the walk",
     Join({Riff({Chunk("fmt ", kFmtStereo16), Chunk("data", Bytes(8))}), Bytes{'L', 'I', 'S'}}), 1, 2, 44, 8},
    {"not WAVE", Join({Text("RIFF"), Le32(4), Text("AVI "), Chunk("fmt ", kFmtStereo16)}), 0, 0, 0, 0},
    {"not RIFF", Join({Text("RIFX"), Le32(4), Text("WAVE"), Chunk("fmt ", kFmtStereo16)}), 0, 0, 0, 0},
    {"shorter than the RIFF header", Text("RIFF"), 0, 0, 0, 0},
    {"empty", Bytes{}, 0, 0, 0, 0},
};

TEST(WaveContainerTest, WalksEveryChunkAndKeepsTheLastFormatAndData) {
  TempDir dir;
  for (const ContainerCase& c : kContainerCases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("case.wav", c.file);
    for (int32_t memoryFlag : {0, 1}) {
      SourceReader reader(path.c_str(), memoryFlag, DefaultCallbacks());
      // An empty file opens in file mode but not in memory mode, so only file mode reaches the
      // container in that case.
      if (c.file.empty() && memoryFlag == 1) {
        EXPECT_FALSE(reader.IsOpen());
        continue;
      }
      ASSERT_TRUE(reader.IsOpen());
      // Constructing the container performs the whole chunk walk.
      WaveContainer container(reader);
      EXPECT_EQ(container.GetFormatTag(), c.formatTag);
      EXPECT_EQ(container.GetChannelCount(), c.channelCount);
      EXPECT_EQ(container.DataStart, c.dataStart);
      EXPECT_EQ(container.DataSize, c.dataSize);
      // Even for rejected files, DataEnd must equal start plus size, and reading must start at
      // DataPos 0.
      EXPECT_EQ(container.DataEnd, c.dataStart + c.dataSize);
      EXPECT_EQ(container.DataPos, 0u);
    }
  }
}

TEST(WaveContainerTest, FormatBlockKeepsCbSizeOnlyWhenTheChunkHasIt) {
  TempDir dir;
  // The 16-byte PCM body followed by cbSize 22 and its 22 extension bytes, which makes a 40-byte
  // chunk.
  const Bytes withCbSize = Join({FmtBody(1, 1, 8000, 8), Le16(22), Bytes(22, 0)});
  struct Case {
    Bytes fmt;
    uint16_t cbSize;
  } cases[] = {{FmtBody(1, 1, 8000, 8), 0}, {withCbSize, 22}};
  for (const Case& c : cases) {
    const std::string path = dir.Write("cb.wav", Riff({Chunk("fmt ", c.fmt), Chunk("data", Bytes(2))}));
    SourceReader reader(path.c_str(), 1, DefaultCallbacks());
    WaveContainer container(reader);
    PcmFormat format;
    // This copies sizeof(PcmFormat) bytes, so the stored block must be at least that large even
    // when the chunk is only 16 bytes.
    std::memcpy(&format, container.GetFormat(), sizeof format);
    EXPECT_EQ(format.cbSize, c.cbSize);
    EXPECT_EQ(format.nSamplesPerSec, 8000u);
  }
}

}  // namespace
}  // namespace tavrik::source
