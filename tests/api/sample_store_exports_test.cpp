/*
 * Tests the sample store's exports through the library fixture: each test writes small WAVE files
 * into its current directory, calls the TAVRIK_Sample_* exports, and checks both the return values
 * and the lines the call log holds, read through CallLines. Sample handles count up from
 * 0x00010000 with each load, and ResetLibrary ends that count along with every loaded sample. Each
 * logged call starts with a stamped header line, which WithoutStamp strips for comparison,
 * followed by tab-indented detail lines and a result or error line.
 */
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../source/wave_bytes.h"
#include "library_fixture.h"

namespace tavrik {
namespace {

using namespace tavrik::test;
using testing::LibraryTest;
using testing::PlainDevice;
using testing::WithoutStamp;

class SampleStoreExports : public LibraryTest {
 protected:
  // Writes a file into the test's current directory and returns its name.
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    // An empty Bytes still leaves a file of zero length behind, so a load of it can be tested.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return name;
  }
  // 8-bit mono at rate, frameCount frames.
  std::string Mono8(const std::string& name, uint32_t rate, uint32_t frameCount) {
    // Mono 8-bit is one byte per frame, so frameCount bytes of 0x80, the midpoint of unsigned
    // 8-bit PCM, make frameCount silent frames.
    return Write(name, PcmWave(1, rate, 8, Bytes(frameCount, 0x80)));
  }
};

TEST_F(SampleStoreExports, LoadWorksBeforeInitAndWithoutAnyDevice) {
  // No device is listed and TAVRIK_Init is never called, so the load depends on neither.
  UseDevices({});
  const std::string name = Mono8("shot.wav", 44100, 10);
  EXPECT_EQ(TAVRIK_Sample_LoadFile(name.c_str(), 0, nullptr), 0x00010000);
  const auto lines = CallLines();
  // One header line and one result line are logged, with no [in] lines when the record pointer is
  // null.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(WithoutStamp(lines[0]), "TAVRIK_Sample_LoadFile(shot.wav, 0, 0x0)");
  EXPECT_EQ(lines[1], "\t\tresult = 0x10000");
  EXPECT_EQ(TAVRIK_Sample_GetFileLength(0x00010000), 10);
}

// The detail lines follow a fixed field order (group, frequency, volume, pan, priority,
// distances), not the order given to the initialiser. Out-of-range values such as Pan 101,
// Frequency 0 and a negative MinDist are logged exactly as passed.
TEST_F(SampleStoreExports, LoadLogsTheRecordAsReceivedAndReportsFailuresAsSampleBad) {
  UseDevices({PlainDevice("Card")});
  const std::string name = Mono8("a.wav", 22050, 4);
  const SampleDefault given{3, 7, 0, 150, 101, -1.0f, 2.5f};
  EXPECT_EQ(TAVRIK_Sample_LoadFile(name.c_str(), 1, &given), 0x00010000);
  EXPECT_EQ(TAVRIK_Sample_LoadFile(nullptr, 0, nullptr), TAVRIK_ERROR_SAMPLE_BAD);
  EXPECT_EQ(TAVRIK_Sample_LoadFile("missing.wav", 0, nullptr), TAVRIK_ERROR_SAMPLE_BAD);
  EXPECT_EQ(TAVRIK_Sample_LoadFile(Write("text.wav", Text("not a sound")).c_str(), 1, nullptr),
            TAVRIK_ERROR_SAMPLE_BAD);

  std::vector<std::string> lines = CallLines();
  // The count is 9 lines for a.wav (header, 7 fields, result), then 2 for each of the three
  // failures.
  ASSERT_EQ(lines.size(), 15u);
  // Only the prefix is compared, because the record's address varies from run to run.
  EXPECT_EQ(WithoutStamp(lines[0]).rfind("TAVRIK_Sample_LoadFile(a.wav, 1, 0x", 0), 0u);
  const std::vector<std::string> detail(lines.begin() + 1, lines.begin() + 9);
  EXPECT_EQ(detail, (std::vector<std::string>{
                        "\t\t[in]Default->SampleGroupID = 3",
                        "\t\t[in]Default->Frequency     = 0",
                        "\t\t[in]Default->Volume        = 150",
                        "\t\t[in]Default->Pan           = 101",
                        "\t\t[in]Default->Priority      = 7",
                        "\t\t[in]Default->MinDist       = -1.000000",
                        "\t\t[in]Default->MaxDist       = 2.500000",
                        "\t\tresult = 0x10000",
                    }));
  // A null file name is logged as "error FileName" instead of a path.
  EXPECT_EQ(WithoutStamp(lines[9]), "TAVRIK_Sample_LoadFile(error FileName, 0, 0x0)");
  EXPECT_EQ(lines[10], "\t\terror = TAVRIK_ERROR_SAMPLE_BAD");
  EXPECT_EQ(WithoutStamp(lines[11]), "TAVRIK_Sample_LoadFile(missing.wav, 0, 0x0)");
  EXPECT_EQ(lines[12], "\t\terror = TAVRIK_ERROR_SAMPLE_BAD");
}

// WAVE files whose layout cannot be decoded faithfully are refused at the
// load instead of loading as noise or silence.
TEST_F(SampleStoreExports, UndecodableWaveLayoutsAreSampleBad) {
  UseDevices({PlainDevice("Card")});
  // The table is built apart from the list so that resize can set its size to exactly 256 bytes,
  // padding or cutting whatever Join produced.
  Bytes msLongTable = Join({FmtBody(2, 1, 8000, 4, 16), Le16(238), Le16(20), Le16(59), Bytes(236)});
  msLongTable.resize(256);
  // Every layout is paired with the same 2048-byte data chunk, so only the fmt chunk decides the
  // outcome.
  const Bytes formats[] = {
      Join({FmtBody(0x11, 1, 8000, 4, 512), Le16(2), Le16(1016)}),  // IMA: not 1 + 8k samples per block
      Join({FmtBody(2, 1, 8000, 4, 7), Le16(4), Le16(1), Le16(1), Le32(256)}),  // Microsoft: 1 sample per block
      msLongTable,                                                               // coefficients past the block
      FmtBody(1, 2, 44100, 20, 6),                                               // 20-bit PCM
      FmtBody(1, 2, 0xFFFFFFFF, 16),                                             // rate
      FmtBody(1, 3, 44100, 16, 4),                                               // block alignment
      FmtBody(0x161, 2, 44100, 16),                                              // a tag not decoded
  };
  int index = 0;
  for (const Bytes& fmt : formats) {
    // The trace shows the layout's position in formats. index is incremented only afterwards, in
    // the file name.
    SCOPED_TRACE(index);
    const std::string name = Write("bad" + std::to_string(index++) + ".wav",
                                   Riff({Chunk("fmt ", fmt), Chunk("data", Bytes(2048, 0x11))}));
    EXPECT_EQ(TAVRIK_Sample_LoadFile(name.c_str(), 0, nullptr), TAVRIK_ERROR_SAMPLE_BAD);
  }
}

TEST_F(SampleStoreExports, FileQueries) {
  UseDevices({PlainDevice("Card")});
  // Length is in frames and milliseconds are frames * 1000 / rate truncated: 88200 gives 2000,
  // 22050 gives 500, and 1 frame gives 1000 / 44100 = 0.
  const int32_t twoSeconds = TAVRIK_Sample_LoadFile(Mono8("two.wav", 44100, 88200).c_str(), 0, nullptr);
  const int32_t half = TAVRIK_Sample_LoadFile(Mono8("half.wav", 44100, 22050).c_str(), 0, nullptr);
  const int32_t oneFrame = TAVRIK_Sample_LoadFile(Mono8("one.wav", 44100, 1).c_str(), 0, nullptr);
  // A file with an fmt chunk but no data chunk still loads. Its length queries fail with
  // SAMPLE_BAD, while its rate is still reported.
  const int32_t noData =
      TAVRIK_Sample_LoadFile(Write("nodata.wav", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8))})).c_str(), 0, nullptr);
  // A rate of 0 is refused at the load.
  EXPECT_EQ(TAVRIK_Sample_LoadFile(Mono8("norate.wav", 0, 100).c_str(), 0, nullptr), TAVRIK_ERROR_SAMPLE_BAD);
  // More than 2^31 frames at 1 Hz; sparse, only the header is written.
  const std::string hugeName =
      Write("huge.wav", Riff({Chunk("fmt ", FmtBody(1, 1, 1, 8)), ChunkHeader("data", 0x90000000u)}));
  // 44 bytes is the 12-byte RIFF header, the fmt chunk's 8-byte header and 16-byte body, and the
  // data chunk's 8-byte header. Growing the file makes its size match the declared 0x90000000 data
  // bytes without writing them.
  std::filesystem::resize_file(hugeName, 44 + uint64_t{0x90000000u});
  const int32_t huge = TAVRIK_Sample_LoadFile(hugeName.c_str(), 0, nullptr);
  const int32_t unloaded = TAVRIK_Sample_LoadFile(Mono8("gone.wav", 8000, 8).c_str(), 0, nullptr);
  // After an unload, every query on the handle answers INVALID_PARAM, the same as for a handle
  // that was never issued.
  TAVRIK_Sample_Unload(unloaded);

  struct Case {
    const char* what;
    int32_t handle;
    int32_t frames, milliseconds, rate;
  } cases[] = {
      {"88200 frames at 44100 Hz", twoSeconds, 88200, 2000, 44100},
      {"22050 frames", half, 22050, 500, 44100},
      {"one frame is 0 ms", oneFrame, 1, 0, 44100},
      {"no data", noData, TAVRIK_ERROR_SAMPLE_BAD, TAVRIK_ERROR_SAMPLE_BAD, 8000},
      {"beyond 32 bits: the largest value", huge, INT32_MAX, INT32_MAX, 1},
      {"unloaded", unloaded, TAVRIK_ERROR_INVALID_PARAM, TAVRIK_ERROR_INVALID_PARAM, TAVRIK_ERROR_INVALID_PARAM},
      {"never issued", 0x00000005, TAVRIK_ERROR_INVALID_PARAM, TAVRIK_ERROR_INVALID_PARAM, TAVRIK_ERROR_INVALID_PARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TAVRIK_Sample_GetFileLength(c.handle), c.frames);
    EXPECT_EQ(TAVRIK_Sample_GetFileLengthMs(c.handle), c.milliseconds);
    EXPECT_EQ(TAVRIK_Sample_GetFileFrequency(c.handle), c.rate);
  }

  ResetLibrary();
  UseDevices({PlainDevice("Card")});
  const int32_t handle = TAVRIK_Sample_LoadFile("one.wav", 0, nullptr);
  TAVRIK_Sample_GetFileLengthMs(handle);
  TAVRIK_Sample_GetFileLength(0x00070000);
  const auto lines = CallLines();
  // Six lines: the load, the millisecond query (result 0 for one frame), and the failed query on
  // 0x70000.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(WithoutStamp(lines[2]), "TAVRIK_Sample_GetFileLengthMs(0x10000)");
  EXPECT_EQ(lines[3], "\t\tresult = 0");
  EXPECT_EQ(WithoutStamp(lines[4]), "TAVRIK_Sample_GetFileLength(0x70000)");
  EXPECT_EQ(lines[5], "\t\terror = TAVRIK_ERROR_INVALID_PARAM");
}

TEST_F(SampleStoreExports, UnloadAlwaysSucceedsAndWritesNoResultLine) {
  UseDevices({PlainDevice("Card")});
  const int32_t handle = TAVRIK_Sample_LoadFile(Mono8("u.wav", 8000, 4).c_str(), 0, nullptr);
  // Unloading a handle that is already gone still returns 1.
  EXPECT_EQ(TAVRIK_Sample_Unload(handle), 1);
  EXPECT_EQ(TAVRIK_Sample_Unload(handle), 1);
  EXPECT_EQ(TAVRIK_Sample_UnloadAll(), 1);
  EXPECT_EQ(TAVRIK_Sample_GetFileLength(handle), TAVRIK_ERROR_INVALID_PARAM);
  const auto lines = CallLines();
  // A successful Unload or UnloadAll logs only its header, so the three headers sit on consecutive
  // lines.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(WithoutStamp(lines[2]), "TAVRIK_Sample_Unload(0x10000)");
  EXPECT_EQ(WithoutStamp(lines[3]), "TAVRIK_Sample_Unload(0x10000)");
  EXPECT_EQ(WithoutStamp(lines[4]), "TAVRIK_Sample_UnloadAll()");
}

TEST_F(SampleStoreExports, DefaultsReadBackNormalised) {
  UseDevices({PlainDevice("Card")});
  const int32_t handle = TAVRIK_Sample_LoadFile(Mono8("d.wav", 32000, 4).c_str(), 0, nullptr);
  // Frequency 0 and Pan 101 are stored in normalised form: they read back as the file's 32000 Hz
  // and 50.
  const SampleDefault given{5, 2, 0, 30, 101, 3.0f, 40.0f};
  EXPECT_EQ(TAVRIK_Sample_SetDefault(handle, &given), 1);
  SampleDefault read{};
  EXPECT_EQ(TAVRIK_Sample_GetDefault(handle, &read), 1);
  EXPECT_EQ(read.SampleGroupID, 5);
  EXPECT_EQ(read.Priority, 2);
  EXPECT_EQ(read.Frequency, 32000);
  EXPECT_EQ(read.Volume, 30);
  EXPECT_EQ(read.Pan, 50);
  EXPECT_EQ(read.MinDist, 3.0f);
  EXPECT_EQ(read.MaxDist, 40.0f);

  EXPECT_EQ(TAVRIK_Sample_SetDefault(handle, nullptr), TAVRIK_ERROR_INVALID_PARAM);
  EXPECT_EQ(TAVRIK_Sample_GetDefault(handle, nullptr), TAVRIK_ERROR_INVALID_PARAM);
  EXPECT_EQ(TAVRIK_Sample_SetDefault(0x00020000, &given), TAVRIK_ERROR_INVALID_PARAM);
  EXPECT_EQ(TAVRIK_Sample_GetDefault(0x00020000, &read), TAVRIK_ERROR_INVALID_PARAM);

  const auto lines = CallLines();
  ASSERT_GE(lines.size(), 19u);
  EXPECT_EQ(WithoutStamp(lines[2]).rfind("TAVRIK_Sample_SetDefault(0x10000, 0x", 0), 0u);
  EXPECT_EQ(lines[3], "\t\t[in]Default->SampleGroupID = 5");
  EXPECT_EQ(WithoutStamp(lines[10]).rfind("TAVRIK_Sample_GetDefault(0x10000, 0x", 0), 0u);
  const std::vector<std::string> out(lines.begin() + 11, lines.begin() + 18);
  EXPECT_EQ(out, (std::vector<std::string>{
                     "\t\t[out]Default->SampleGroupID = 5",
                     "\t\t[out]Default->Frequency     = 32000",
                     "\t\t[out]Default->Volume        = 30",
                     "\t\t[out]Default->Pan           = 50",
                     "\t\t[out]Default->Priority      = 2",
                     "\t\t[out]Default->MinDist       = 3.000000",
                     "\t\t[out]Default->MaxDist       = 40.000000",
                 }));
  // A null record fails with INVALID_PARAM and logs an error line after its header.
  EXPECT_EQ(WithoutStamp(lines[18]), "TAVRIK_Sample_SetDefault(0x10000, 0x0)");
  EXPECT_EQ(lines[19], "\t\terror = TAVRIK_ERROR_INVALID_PARAM");
}

TEST_F(SampleStoreExports, TheStoreEndsWithTheLibrarysPeriodOfUse) {
  UseDevices({PlainDevice("Card")});
  EXPECT_EQ(TAVRIK_Sample_LoadFile(Mono8("p.wav", 8000, 4).c_str(), 0, nullptr), 0x00010000);
  // The second load in the same period gets the next handle.
  EXPECT_EQ(TAVRIK_Sample_LoadFile(Mono8("q.wav", 8000, 4).c_str(), 0, nullptr), 0x00010001);
  ResetLibrary();
  UseDevices({PlainDevice("Card")});
  // After the reset the old handle is unknown, and the first new load reuses 0x00010000.
  EXPECT_EQ(TAVRIK_Sample_GetFileLength(0x00010001), TAVRIK_ERROR_INVALID_PARAM);
  EXPECT_EQ(TAVRIK_Sample_LoadFile("q.wav", 0, nullptr), 0x00010000);
}

}  // namespace
}  // namespace tavrik
