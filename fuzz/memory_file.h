// I/O callbacks over one block of memory, so a harness hands its input to the
// library as a file without touching the disk. The callbacks are plain
// function pointers, so the block they serve is global: one harness run at a
// time, which is how libFuzzer and the corpus replay call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "source/io_callbacks.h"

namespace tavrik::fuzz {

// Every name opens the block given here; it must outlive the reads.
void ServeMemoryFile(const uint8_t* data, size_t sizeInBytes);
// Open, read, seek and close over the served block, with the default memory
// callbacks. Handle 0 is the open file.
source::IoCallbacks MemoryFileCallbacks();
// Opens still not closed: a harness checks it is 0 after each run.
int OpenMemoryFiles();

}  // namespace tavrik::fuzz
