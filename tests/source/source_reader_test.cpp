/*
 * Exercises SourceReader, which opens a named file in one of two modes. File mode reads through
 * FileRead and FileSeek with a read-ahead window. Memory mode loads the whole file into an
 * allocated buffer and closes the file before the constructor returns. Every test routes the calls
 * through CountingCallbacks, whose shared record counts opens, closes, seeks, reads, allocations
 * and frees, and can make the Nth call of a kind fail. The fixture resets that record before each
 * test. Tests cover clamping at the end of the data, failure at each open step, recovery after a
 * failed read or seek, and both modes returning the same bytes.
 */
#include "source/source_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_files.h"

namespace tavrik::source {
namespace {

using test::Bytes;
using test::Record;

// Each test gets a fresh call record and its own temporary directory.
class SourceReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetRecord(); }
  // Every open handle closed and every block freed.
  void ExpectNothingHeld() {
    EXPECT_EQ(Record().Opens, Record().Closes);
    EXPECT_EQ(Record().Allocations, Record().Frees);
  }
  test::TempDir dir;
};

TEST_F(SourceReaderTest, ExtensionIsTheTextAfterTheLastDotNotCountingTheFirstCharacter) {
  struct Case {
    const char* name;
    const char* extension;  // null: none
  } cases[] = {
      {"shot.wav", "wav"},       {"sound.old.wav", "wav"}, {"dir.d\\sound", "d\\sound"},
      {"noextension", nullptr},  {".wma", nullptr},        {"trailing.", ""},
      {"..wma", "wma"},
  };
  for (const Case& c : cases) {
    // The constructor keeps the name and derives the extension even when the open fails.
    SourceReader reader(c.name, 0, test::CountingCallbacks());
    EXPECT_FALSE(reader.IsOpen()) << c.name;  // none of these files exists
    ASSERT_STREQ(reader.GetFileName(), c.name);
    if (c.extension == nullptr) {
      EXPECT_EQ(reader.GetExtension(), nullptr) << c.name;
    } else {
      EXPECT_STREQ(reader.GetExtension(), c.extension) << c.name;
    }
  }
  ExpectNothingHeld();
}

TEST_F(SourceReaderTest, ReadsClampAtTheEndInBothModes) {
  // The 130 bytes hold the values 0 to 129, so each byte equals its offset and a buffer's first
  // byte shows where a read began.
  Bytes content(130);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i);
  const std::string path = dir.Write("clamp.bin", content);

  for (int32_t memoryFlag : {0, 1}) {
    SCOPED_TRACE(memoryFlag);
    {
      SourceReader reader(path.c_str(), memoryFlag, test::CountingCallbacks());
      ASSERT_TRUE(reader.IsOpen());
      EXPECT_EQ(reader.GetMode(), memoryFlag ? SourceReader::ReaderMode::Memory : SourceReader::ReaderMode::File);
      EXPECT_EQ(reader.GetSize(), 130u);
      // The file is closed before the open returns in memory mode only.
      EXPECT_EQ(Record().Opens - Record().Closes, memoryFlag ? 0 : 1);

      uint8_t buffer[100] = {};
      // From 100, a Peek of 100 bytes gets the 30 that are left and leaves Tell at 100. The Read
      // after it gets the same 30 and moves to 130, and a further Read returns 0.
      EXPECT_EQ(reader.Seek(100), 100);
      EXPECT_EQ(reader.Peek(buffer, 100), 30u);
      EXPECT_EQ(reader.Tell(), 100u);
      EXPECT_EQ(buffer[0], 100);
      std::memset(buffer, 0, sizeof buffer);
      EXPECT_EQ(reader.Read(buffer, 100), 30u);
      EXPECT_EQ(buffer[29], 129);
      EXPECT_EQ(reader.Tell(), 130u);
      EXPECT_EQ(reader.Read(buffer, 100), 0u);

      EXPECT_EQ(reader.Seek(5000), 130);  // beyond the end: the end
      EXPECT_EQ(reader.Tell(), 130u);
      // After the clamp, seeking back inside the data works as before, and a zero-length Read
      // returns 0.
      EXPECT_EQ(reader.Seek(7), 7);
      EXPECT_EQ(reader.Read(buffer, 3), 3u);
      EXPECT_EQ(buffer[0], 7);
      EXPECT_EQ(reader.Read(buffer, 0), 0u);
    }
    // Checked after the inner scope, so the destructor has released the handle in file mode and
    // the buffer in memory mode.
    ExpectNothingHeld();
  }
}

TEST_F(SourceReaderTest, CloseFileKeepsTheNameAndStopsReading) {
  const std::string path = dir.Write("keep.bin", Bytes(10, 1));
  SourceReader reader(path.c_str(), 0, test::CountingCallbacks());
  ASSERT_TRUE(reader.IsOpen());
  // CloseFile releases only the handle. The name and extension stay, while Read returns 0 and Seek
  // returns -1.
  reader.CloseFile();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(Record().Closes, 1);
  EXPECT_STREQ(reader.GetFileName(), path.c_str());
  EXPECT_STREQ(reader.GetExtension(), "bin");
  uint8_t byte;
  EXPECT_EQ(reader.Read(&byte, 1), 0u);
  EXPECT_EQ(reader.Seek(0), -1);
}

// Each row fails one step of the open; the reader must report failure and
// give back everything it had taken.
TEST_F(SourceReaderTest, EveryFailingStepOfTheOpenFailsItAndReleasesEverything) {
  const std::string path = dir.Write("ten.bin", Bytes(10, 7));
  // Counters are kept per kind. In file mode, seek 1 is the seek to the end that measures the
  // size, and seek 2 is the rewind after it, whose failure the open ignores. In memory mode,
  // allocation 2 is the buffer and read 1 is the load of the whole file.
  struct Case {
    const char* step;
    int32_t memoryFlag;
    // A captureless lambda converted to a function pointer. It sets the failure on the fresh
    // record before the constructor runs.
    void (*inject)(test::CallRecord&);
    bool open;
  } cases[] = {
      {"no failure, file mode", 0, [](test::CallRecord&) {}, true},
      {"no failure, memory mode", 1, [](test::CallRecord&) {}, true},
      {"name copy not allocated", 0, [](test::CallRecord& r) { r.NullAllocNumber = 1; }, false},
      {"FileOpen refuses", 0, [](test::CallRecord& r) { r.FailOpen = true; }, false},
      {"seek to the end fails", 0, [](test::CallRecord& r) { r.FailSeekNumber = 1; }, false},
      {"rewind fails (not looked at)", 0, [](test::CallRecord& r) { r.FailSeekNumber = 2; }, true},
      {"buffer not allocated", 1, [](test::CallRecord& r) { r.NullAllocNumber = 2; }, false},
      {"FileRead comes up short", 1, [](test::CallRecord& r) { r.ShortReadNumber = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    test::ResetRecord();
    c.inject(Record());
    {
      SourceReader reader(path.c_str(), c.memoryFlag, test::CountingCallbacks());
      EXPECT_EQ(reader.IsOpen(), c.open);
      if (!c.open) {
        // A failed open reports a size of 0.
        EXPECT_EQ(reader.GetSize(), 0u);
      }
    }
    // Each failing step must still free the name copy and close any handle it opened.
    ExpectNothingHeld();
  }
}

TEST_F(SourceReaderTest, MissingAndEmptyFiles) {
  const std::string missing = dir.PathOf("missing.wav");
  const std::string empty = dir.Write("empty.wav", {});
  const IoCallbacks defaults = DefaultCallbacks();
  EXPECT_FALSE(SourceReader(missing.c_str(), 0, defaults).IsOpen());
  EXPECT_FALSE(SourceReader(missing.c_str(), 1, defaults).IsOpen());
  // A null name fails the open too.
  EXPECT_FALSE(SourceReader(nullptr, 0, defaults).IsOpen());
  // The default MemAlloc gives null for 0 bytes, so an empty file fails in
  // memory mode; in file mode it opens and simply has nothing to read.
  EXPECT_FALSE(SourceReader(empty.c_str(), 1, defaults).IsOpen());
  SourceReader reader(empty.c_str(), 0, defaults);
  ASSERT_TRUE(reader.IsOpen());
  uint8_t byte;
  EXPECT_EQ(reader.Read(&byte, 1), 0u);
}

TEST_F(SourceReaderTest, AShortFileReadFailsTheReadAndKeepsThePosition) {
  const std::string path = dir.Write("short.bin", Bytes(64, 3));
  SourceReader reader(path.c_str(), 0, test::CountingCallbacks());
  ASSERT_TRUE(reader.IsOpen());
  // Targets FileRead number 1, which is this Read's own, since the file-mode open made none. A
  // short FileRead makes Read return 0, not a partial count, and Tell stays at 0.
  Record().ShortReadNumber = 1;
  uint8_t buffer[16];
  EXPECT_EQ(reader.Read(buffer, 16), 0u);
  EXPECT_EQ(reader.Tell(), 0u);
  // A Seek puts the file back where Position says; reading works again.
  EXPECT_EQ(reader.Seek(8), 8);
  // After Seek(8), a 16-byte read moves Tell to 24.
  EXPECT_EQ(reader.Read(buffer, 16), 16u);
  EXPECT_EQ(reader.Tell(), 24u);
}

TEST_F(SourceReaderTest, AFailingFileSeekFailsSeekAndPeek) {
  const std::string path = dir.Write("seek.bin", Bytes(64, 3));
  SourceReader reader(path.c_str(), 0, test::CountingCallbacks());
  ASSERT_TRUE(reader.IsOpen());
  // Setting Seeks + 1 makes the very next FileSeek fail.
  Record().FailSeekNumber = Record().Seeks + 1;
  EXPECT_EQ(reader.Seek(40), -1);
  EXPECT_EQ(reader.Tell(), 40u);  // Position is set all the same
  // The file stands nowhere known, so the Peek must place it and fails too.
  Record().FailSeekNumber = Record().Seeks + 1;
  uint8_t buffer[4];
  EXPECT_EQ(reader.Peek(buffer, 4), 0u);
  EXPECT_EQ(reader.Tell(), 40u);
  const int seeksBefore = Record().Seeks;
  // With seeking working again, the Peek costs exactly one FileSeek and still leaves Tell at 40.
  EXPECT_EQ(reader.Peek(buffer, 4), 4u);
  EXPECT_EQ(Record().Seeks, seeksBefore + 1);
  EXPECT_EQ(reader.Tell(), 40u);
}

// A walk of reads, peeks and seeks forwards, backwards, across the window's
// edge and past the end gives in file mode exactly the bytes memory mode
// gives, while sequential small reads cost one FileRead per window.
TEST_F(SourceReaderTest, FileModeReadsAheadAndGivesTheBytesMemoryModeGives) {
  // Three windows plus 1234 bytes, so reads cross several window edges and the last window is
  // partial.
  const uint32_t fileBytes = SourceReader::kReadAheadBytes * 3 + 1234;
  Bytes content(fileBytes);
  // i*7 alone repeats every 256 bytes. Adding i/251 breaks that period, so a read from a wrong
  // offset is unlikely to match by chance.
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + i / 251);
  const std::string path = dir.Write("walk.bin", content);
  {
    SourceReader file(path.c_str(), 0, test::CountingCallbacks());
    // Only the file-mode reader uses CountingCallbacks, so the Reads and Seeks counts measure that
    // reader alone.
    SourceReader memory(path.c_str(), 1, DefaultCallbacks());
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(memory.IsOpen());

    // Sequential frames of 417 bytes through the whole file.
    const int readsBefore = Record().Reads, seeksBefore = Record().Seeks;
    // One window plus 10 bytes, so a single read in the walk can span more than a whole window.
    uint8_t fromFile[SourceReader::kReadAheadBytes + 10], fromMemory[sizeof fromFile];
    uint32_t frames = 0;
    for (uint32_t at = 0; at < fileBytes; at += 417, ++frames) {
      // Each Seek lands where the previous read ended, and Seek returns the position reached.
      ASSERT_EQ(file.Seek(at), at);
      const uint32_t got = file.Read(fromFile, 417);
      ASSERT_EQ(got, std::min(417u, fileBytes - at));
      ASSERT_EQ(0, std::memcmp(fromFile, content.data() + at, got)) << at;
    }
    // Four windows cover the file, so at most four FileReads are allowed. Seeking to where the
    // reader already stands must cost no FileSeek at all.
    EXPECT_LE(Record().Reads - readsBefore, 4);
    EXPECT_EQ(Record().Seeks, seeksBefore);
    EXPECT_GT(frames, 200u);

    struct Step {
      bool seek, peek;
      uint32_t value;  // position to seek to, or bytes to read
    } walk[] = {
        {true, false, 10},      {false, false, 100},   {false, true, 50},  {true, false, 5},
        {false, false, 3},      {true, false, 32760},  {false, false, 20}, {false, false, 40000},
        {true, false, 4},       {false, true, 32768},  {true, false, 98300}, {false, false, 9000},
        {true, false, fileBytes - 3}, {false, false, 10}, {false, false, 1}, {true, false, 999999},
        {false, true, 4},       {true, false, 1},      {false, false, 32767}, {false, false, 1},
        {true, false, 0},       {false, false, 1},
    };
    for (const Step& step : walk) {
      SCOPED_TRACE(testing::Message() << (step.seek ? "seek " : step.peek ? "peek " : "read ") << step.value);
      if (step.seek) {
        ASSERT_EQ(file.Seek(step.value), memory.Seek(step.value));
      } else {
        // Both buffers start as 0xEE and are compared whole, so any difference past the bytes
        // returned also fails.
        std::memset(fromFile, 0xEE, sizeof fromFile);
        std::memset(fromMemory, 0xEE, sizeof fromMemory);
        // Each request is cut to the buffer size before both readers get it.
        const uint32_t count = std::min<uint32_t>(step.value, sizeof fromFile);
        ASSERT_EQ(step.peek ? file.Peek(fromFile, count) : file.Read(fromFile, count),
                  step.peek ? memory.Peek(fromMemory, count) : memory.Read(fromMemory, count));
        ASSERT_EQ(0, std::memcmp(fromFile, fromMemory, sizeof fromFile));
      }
      // Positions must agree after every step, including clamped seeks past the end such as
      // 999999.
      ASSERT_EQ(file.Tell(), memory.Tell());
    }
  }
  ExpectNothingHeld();
}

// Without the window (its allocation refused) file mode still reads, one
// FileRead a read.
TEST_F(SourceReaderTest, FileModeWithoutTheWindowReadsDirectly) {
  Bytes content(100);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i);
  const std::string path = dir.Write("direct.bin", content);
  Record().NullAllocNumber = 2;  // the name copy is the first
  {
    SourceReader reader(path.c_str(), 0, test::CountingCallbacks());
    ASSERT_TRUE(reader.IsOpen());
    uint8_t buffer[10];
    ASSERT_EQ(reader.Seek(20), 20);
    ASSERT_EQ(reader.Read(buffer, 10), 10u);
    EXPECT_EQ(buffer[0], 20);
    ASSERT_EQ(reader.Read(buffer, 10), 10u);
    EXPECT_EQ(buffer[9], 39);
    // Two 10-byte Reads cost exactly two FileReads, which also shows the open itself made none.
    EXPECT_EQ(Record().Reads, 2);
  }
  ExpectNothingHeld();
}

TEST_F(SourceReaderTest, PeekInFileModePutsTheFileBack) {
  Bytes content(32);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i);
  const std::string path = dir.Write("peek.bin", content);
  SourceReader reader(path.c_str(), 0, test::CountingCallbacks());
  uint8_t first[4], second[4];
  ASSERT_EQ(reader.Seek(10), 10);
  // A Peek at 10 followed by a Read must give the same bytes, which shows the Peek left the
  // position at 10.
  ASSERT_EQ(reader.Peek(first, 4), 4u);
  ASSERT_EQ(reader.Read(second, 4), 4u);
  EXPECT_EQ(0, std::memcmp(first, second, 4));
  EXPECT_EQ(second[0], 10);
}

}  // namespace
}  // namespace tavrik::source
