/*
 * Checks that OpenSound gives a valid SoundObject only for recognised wave formats, each file
 * tried in both file mode and memory mode. It also checks that every failed or closed open gives
 * back each file handle and allocation, judged by the CountingCallbacks tallies. The same tallies
 * are compared once more after the object is destroyed. Further tests cover a SoundObject that
 * never opened, Close, the holder count, and HasMediaStreamExtension, which decides from the
 * reader's name alone. Each test resets the tallies first, then compares Opens with Closes and
 * Allocations with Frees.
 */
#include "source/sound_object.h"

#include <gtest/gtest.h>

#include <string>

#include "detection/format_detection.h"
#include "test_files.h"
#include "wave_bytes.h"

namespace tavrik::source {
namespace {

using namespace tavrik::test;

// formatName is the exact string GetFormatName must return when detection succeeds.
struct DetectionCase {
  const char* what;
  Bytes file;
  const char* formatName;  // null: detection fails
};

// The truncation rows cut a 16-bit PCM file at set sizes. 6 bytes is inside the 12-byte RIFF
// header. 20 is just after the fmt chunk's 8-byte header, and 27 is 7 bytes into the fmt body. 100
// is past both chunk headers with part of the data, and that file still detects.
const DetectionCase kDetectionCases[] = {
    {"8-bit PCM", PcmWave(1, 11025, 8, Bytes(10, 0x80)), "RIFF WAVE PCM 8-bit"},
    {"16-bit PCM", PcmWave(2, 44100, 16, Bytes(8)), "RIFF WAVE PCM 16-bit"},
    {"24-bit PCM", PcmWave(2, 48000, 24, Bytes(12)), "RIFF WAVE PCM 24-bit"},
    {"32-bit float", Riff({Chunk("fmt ", FmtBody(3, 1, 8000, 32)), Chunk("data", Bytes(8))}),
     "RIFF WAVE IEEE float 32-bit"},
    {"PCM without data", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16))}), "RIFF WAVE PCM 16-bit"},
    {"unknown format tag", Riff({Chunk("fmt ", FmtBody(0x161, 2, 44100, 16)), Chunk("data", Bytes(8))}), nullptr},
    {"WAVE without fmt (tag 0)", Riff({Chunk("data", Bytes(8))}), nullptr},
    {"fmt over 256 bytes before any fmt", Riff({Chunk("fmt ", Bytes(300, 1)), Chunk("data", Bytes(8))}), nullptr},
    {"truncated in the RIFF header", Bytes{'R', 'I', 'F', 'F', 0, 0}, nullptr},
    {"truncated after the fmt header", Prefix(PcmWave(1, 8000, 16, Bytes(8)), 20), nullptr},
    // A cut fmt body is read as far as it goes: no width, no block alignment.
    {"truncated inside fmt", Prefix(PcmWave(1, 8000, 16, Bytes(8)), 27), nullptr},
    {"truncated inside data", Prefix(PcmWave(1, 8000, 16, Bytes(800)), 100), "RIFF WAVE PCM 16-bit"},
    {"garbage", Text("this is not a sound file at all, just text\n"), nullptr},
    {"one byte", Bytes{0}, nullptr},
};

TEST(SoundObjectTest, DetectionTakesRecognisedWaveFilesAndRefusesTheRestCleanly) {
  TempDir dir;
  for (const DetectionCase& c : kDetectionCases) {
    const std::string path = dir.Write("detect.wav", c.file);
    for (int32_t memoryFlag : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (memoryFlag ? ", memory mode" : ", file mode"));
      // The record is reset for each file and mode, so the tallies checked below belong to this
      // one open.
      ResetRecord();
      {
        SoundObject sound;
        EXPECT_EQ(OpenSound(sound, path.c_str(), memoryFlag, CountingCallbacks()), c.formatName != nullptr);
        EXPECT_EQ(sound.IsValid(), c.formatName != nullptr);
        if (c.formatName != nullptr) {
          EXPECT_STREQ(sound.GetFormatName(), c.formatName);
          EXPECT_STREQ(sound.GetFileName(), path.c_str());
        } else {
          // A failed open keeps nothing open.
          EXPECT_EQ(Record().Opens, Record().Closes);
          EXPECT_EQ(Record().Allocations, Record().Frees);
        }
      }
      // The inner scope has destroyed the SoundObject by now. These checks see the state after
      // destruction, while the ones inside see it straight after a failed open.
      EXPECT_EQ(Record().Opens, Record().Closes);
      EXPECT_EQ(Record().Allocations, Record().Frees);
    }
  }
}

TEST(SoundObjectTest, MissingEmptyAndUnallocatableFilesFailTheOpen) {
  TempDir dir;
  const std::string good = dir.Write("good.wav", PcmWave(1, 8000, 16, Bytes(8)));
  const std::string empty = dir.Write("empty.wav", {});
  // nullAllocNumber picks which allocation returns null. 1 is the reader's copy of the name, 2 is
  // the memory-mode buffer that holds the file, and 0 injects nothing.
  struct Case {
    const char* what;
    std::string path;
    int32_t memoryFlag;
    int nullAllocNumber;
  } cases[] = {
      {"missing", dir.PathOf("missing.wav"), 0, 0},
      {"empty, file mode", empty, 0, 0},
      {"empty, memory mode", empty, 1, 0},
      {"name not allocated", good, 0, 1},
      {"buffer not allocated", good, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRecord();
    Record().NullAllocNumber = c.nullAllocNumber;
    {
      SoundObject sound;
      EXPECT_FALSE(OpenSound(sound, c.path.c_str(), c.memoryFlag, CountingCallbacks()));
      EXPECT_FALSE(sound.IsValid());
    }
    EXPECT_EQ(Record().Opens, Record().Closes);
    EXPECT_EQ(Record().Allocations, Record().Frees);
  }
}

// A SoundObject that never opened answers every query with 0 or null, including reads and silence
// requests given a real buffer.
TEST(SoundObjectTest, AnObjectWithoutPartsAnswersZeroToEveryQuery) {
  SoundObject sound;
  uint8_t out[8] = {};
  EXPECT_FALSE(sound.IsValid());
  EXPECT_EQ(sound.GetFormat(), nullptr);
  EXPECT_EQ(sound.GetFileName(), nullptr);
  EXPECT_EQ(sound.ReadMono(out, 0, 2), 0u);
  EXPECT_EQ(sound.ReadStereo(out, 0, 2), 0u);
  EXPECT_EQ(sound.SilenceMono(out, 2), 0u);
  EXPECT_EQ(sound.SilenceStereo(out, 2), 0u);
  EXPECT_EQ(sound.GetLength(), 0u);
  EXPECT_EQ(sound.GetMonoBytes(), 0u);
  EXPECT_EQ(sound.GetStereoBytes(), 0u);
}

TEST(SoundObjectTest, CloseReleasesThePartsAndTheFile) {
  TempDir dir;
  ResetRecord();
  SoundObject sound;
  ASSERT_TRUE(OpenSound(sound, dir.Write("close.wav", PcmWave(1, 8000, 16, Bytes(8))).c_str(), 0, CountingCallbacks()));
  // In file mode the handle stays open after OpenSound returns, so exactly one is held until
  // Close.
  EXPECT_EQ(Record().Opens - Record().Closes, 1);
  sound.Close();
  EXPECT_FALSE(sound.IsValid());
  EXPECT_EQ(Record().Opens, Record().Closes);
  EXPECT_EQ(Record().Allocations, Record().Frees);
}

// DropHolder returns the new count and stays at 0 when no holder is left.
TEST(SoundObjectTest, HoldersCountButNeverFallBelowZero) {
  SoundObject sound;
  EXPECT_EQ(sound.AddHolder(), 1);
  EXPECT_EQ(sound.AddHolder(), 2);
  EXPECT_EQ(sound.DropHolder(), 1);
  EXPECT_EQ(sound.DropHolder(), 0);
  EXPECT_EQ(sound.DropHolder(), 0);
}

TEST(FormatDetectionTest, OnlyExtensionsBeginningWithLowerCaseWmaGoToTheMediaStream) {
  struct Case {
    const char* name;
    bool mediaStream;
  } cases[] = {{"music.wma", true}, {"music.wmav2", true}, {"music.WMA", false}, {"music", false},
               {".wma", false},     {"a.wm", false}};
  for (const Case& c : cases) {
    // Mode 0 on a missing file leaves the reader closed, but its name and extension are still set,
    // and they are all this check reads.
    SourceReader reader(c.name, 0, DefaultCallbacks());  // the files need not exist
    EXPECT_EQ(HasMediaStreamExtension(reader), c.mediaStream) << c.name;
  }
}

}  // namespace
}  // namespace tavrik::source
