// Reading whole files and opening readers over them for the MPEG tests;
// temporary directories come from the sound source tests' support library.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "source/io_callbacks.h"
#include "source/source_reader.h"
#include "test_files.h"

namespace tavrik::mpeg::test {

using tavrik::test::TempDir;

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// memoryFlag 0 reads through the file on demand, as streamed sounds do.
inline std::unique_ptr<source::SourceReader> OpenReader(const std::string& path, int32_t memoryFlag = 1,
                                                        const source::IoCallbacks& callbacks = source::DefaultCallbacks()) {
  return std::make_unique<source::SourceReader>(path.c_str(), memoryFlag, callbacks);
}

}  // namespace tavrik::mpeg::test
