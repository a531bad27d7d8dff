#include "source/source_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_files.h"

namespace tavrik::source {
namespace {

using test::Bytes;
using test::Record;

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
      EXPECT_EQ(reader.Seek(7), 7);
      EXPECT_EQ(reader.Read(buffer, 3), 3u);
      EXPECT_EQ(buffer[0], 7);
      EXPECT_EQ(reader.Read(buffer, 0), 0u);
    }
    ExpectNothingHeld();
  }
}

TEST_F(SourceReaderTest, CloseFileKeepsTheNameAndStopsReading) {
  const std::string path = dir.Write("keep.bin", Bytes(10, 1));
  SourceReader reader(path.c_str(), 0, test::CountingCallbacks());
  ASSERT_TRUE(reader.IsOpen());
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
  struct Case {
    const char* step;
    int32_t memoryFlag;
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
        EXPECT_EQ(reader.GetSize(), 0u);
      }
    }
    ExpectNothingHeld();
  }
}

TEST_F(SourceReaderTest, MissingAndEmptyFiles) {
  const std::string missing = dir.PathOf("missing.wav");
  const std::string empty = dir.Write("empty.wav", {});
  const IoCallbacks defaults = DefaultCallbacks();
  EXPECT_FALSE(SourceReader(missing.c_str(), 0, defaults).IsOpen());
  EXPECT_FALSE(SourceReader(missing.c_str(), 1, defaults).IsOpen());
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
  Record().ShortReadNumber = 1;
  uint8_t buffer[16];
  EXPECT_EQ(reader.Read(buffer, 16), 0u);
  EXPECT_EQ(reader.Tell(), 0u);
  // A Seek puts the file back where Position says; reading works again.
  EXPECT_EQ(reader.Seek(8), 8);
  EXPECT_EQ(reader.Read(buffer, 16), 16u);
  EXPECT_EQ(reader.Tell(), 24u);
}

TEST_F(SourceReaderTest, AFailingFileSeekFailsSeekAndPeek) {
  const std::string path = dir.Write("seek.bin", Bytes(64, 3));
  SourceReader reader(path.c_str(), 0, test::CountingCallbacks());
  ASSERT_TRUE(reader.IsOpen());
  Record().FailSeekNumber = Record().Seeks + 1;
  EXPECT_EQ(reader.Seek(40), -1);
  EXPECT_EQ(reader.Tell(), 40u);  // Position is set all the same
  ASSERT_EQ(reader.Seek(40), 40);
  Record().FailSeekNumber = Record().Seeks + 1;  // the seek back after the read
  uint8_t buffer[4];
  EXPECT_EQ(reader.Peek(buffer, 4), 0u);
  EXPECT_EQ(reader.Tell(), 40u);
}

TEST_F(SourceReaderTest, PeekInFileModePutsTheFileBack) {
  Bytes content(32);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i);
  const std::string path = dir.Write("peek.bin", content);
  SourceReader reader(path.c_str(), 0, test::CountingCallbacks());
  uint8_t first[4], second[4];
  ASSERT_EQ(reader.Seek(10), 10);
  ASSERT_EQ(reader.Peek(first, 4), 4u);
  ASSERT_EQ(reader.Read(second, 4), 4u);
  EXPECT_EQ(0, std::memcmp(first, second, 4));
  EXPECT_EQ(second[0], 10);
}

}  // namespace
}  // namespace tavrik::source
