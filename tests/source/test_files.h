// Real files for the tests: a fresh temporary directory per fixture, and I/O
// callbacks that go to the real defaults while counting every call and
// failing the step a test names. They are plain function pointers, so their
// state is global; tests reset it.
#pragma once

#include <cstdint>
#include <string>

#include "source/io_callbacks.h"
#include "wave_bytes.h"

namespace tavrik::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Writes bytes to name inside the directory; returns the full path.
  std::string Write(const std::string& name, const Bytes& bytes) const;
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct CallRecord {
  int Opens = 0;        // successful FileOpen calls
  int Closes = 0;
  int Reads = 0;
  int Seeks = 0;
  int Allocations = 0;  // non-null MemAlloc results
  int Frees = 0;        // MemFree of non-null blocks

  // Failure injection; 0 means never. Counted over all calls of that kind.
  bool FailOpen = false;
  int FailSeekNumber = 0;       // that FileSeek call returns -1
  int ShortReadNumber = 0;      // that FileRead call returns one byte less
  int NullAllocNumber = 0;      // that MemAlloc call returns null
};

// The record of the counting callbacks below, reset by ResetRecord. Their
// file handles count up from 0, so every test also checks that 0 is taken as
// an open file.
CallRecord& Record();
void ResetRecord();
// Counting callbacks over the defaults. Two sets, A and B, share the record
// but count their reads separately, so a test can tell which set a sound
// streams through.
source::IoCallbacks CountingCallbacks();
int ReadsThroughSecondSet();
source::IoCallbacks SecondCountingCallbacks();

}  // namespace tavrik::test
